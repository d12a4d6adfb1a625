// What the governor lab prints: a table per scenario (the fixed tiers, the
// oracle and each auto-tune mode), a summary over all scenarios with the
// steady mode's checks, and the summary as a Markdown table.
#pragma once

#include "lab_measure.h"

#include <string>
#include <vector>

namespace sim::lab {

struct FixedResult {
    double average_fps = 0, low1_fps = 0;
    uint32_t below_s = 0, changes = 0;
};

struct ModeResult {
    std::string mode;                // "standard", "steady"
    Measures measures;
    std::vector<SecondRow> seconds;  // for the plot's timelines (its first clock phase only)
    double phase_ms = 0;             // the run's clock offset (--phases)
};

struct ScenarioResult {
    std::string name;
    double length_s = 0;
    uint64_t seed = 1;
    double stretch_s = 10;
    double target_fps = 60;
    std::array<FixedResult, kTiers.size()> fixed;
    std::vector<int> oracle;  // per stretch
    std::array<double, kTiers.size()> oracle_at{};
    std::vector<ModeResult> modes;  // each mode at each clock phase, the first phase first

    // The mode's run at the first clock phase.
    const ModeResult* mode(const std::string& name) const;
};

// How much a mode's seconds below target, lighter than the oracle, prettier
// than it while below, and stuck differ between the clock phases of one
// scenario: the largest difference of the four, in seconds.
double phase_spread(const ScenarioResult& r, const std::string& mode);

std::string scenario_table(const ScenarioResult& r);
std::string summary_table(const std::vector<ScenarioResult>& results);
std::string summary_markdown(const std::vector<ScenarioResult>& results);

// Per run (the first clock phase): the measures a player would sign, and the
// spread over the clock phases.
std::string measures_table(const std::vector<ScenarioResult>& results);

// The measures summed over the set, per target and mode, with their median and
// worst tenth (the value the worst 10% of scenarios reach), and the steady
// mode's checks against the standard mode over the set.
struct SetCheck {
    bool lighter = false;  // total lighter than the oracle at most 40% of standard's
    bool below = false;    // total below target at most standard's + 1% of the total run time
    bool stuck = false;    // no stuck time in any run (every phase)
    bool flips = false;    // total flips at most standard's
    bool spread = false;   // every scenario's measures within 2% of its run time over the phases
    bool all() const { return lighter && below && stuck && flips && spread; }
};
SetCheck check_set(const std::vector<const ScenarioResult*>& results);
std::string set_table(const std::vector<ScenarioResult>& results);
std::string set_markdown(const std::vector<ScenarioResult>& results);

}  // namespace sim::lab
