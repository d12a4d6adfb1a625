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
    std::vector<SecondRow> seconds;  // for the plot's timelines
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
    std::vector<ModeResult> modes;

    const ModeResult* mode(const std::string& name) const;
};

std::string scenario_table(const ScenarioResult& r);
std::string summary_table(const std::vector<ScenarioResult>& results);
std::string summary_markdown(const std::vector<ScenarioResult>& results);

}  // namespace sim::lab
