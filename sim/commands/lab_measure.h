// The governor lab's measures: the oracle (per stretch of the route, the
// prettiest tier that held the target when held fixed) and how a run's
// tiers and frame rates compare with it.
#pragma once

#include "lab_run.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace sim::lab {

// Each stretch's average frame rate: the frames that ended in it ÷ its
// length. The last stretch ends with the run; less than a second left over
// belongs to the one before it.
std::vector<double> stretch_fps(const std::vector<std::pair<double, float>>& frames, double length_s,
                                double stretch_s);

// The stretch (of `count`) that a moment `t` seconds into the run falls in.
size_t stretch_of(double t, double stretch_s, size_t count);

// Whether a run's second (from `from` to row.t) was at a tier lighter than
// the oracle's for the stretch its middle falls in.
bool lighter_than_oracle(const SecondRow& row, double from, const std::vector<int>& oracle, double stretch_s);

// Per stretch, the prettiest tier whose fixed run (`fps_by_tier[tier][stretch]`)
// averaged at least `target_fps`; the lightest tier when none did.
std::vector<int> oracle_tiers(const std::array<std::vector<double>, kTiers.size()>& fps_by_tier, double target_fps);

// Each whole second's average frame rate (the frames that ended in it), by
// the second's number from the start.
std::vector<double> second_fps(const PlayedRun& run);

// The frame rate per second of each tier held fixed (second_fps of its run).
using FixedSeconds = std::array<std::vector<double>, kTiers.size()>;

// A change undone within this long is a flip; a stretch this long at a tier
// lighter than the oracle's while the next prettier one held the target in
// every second of it is stuck.
inline constexpr double kFlipWithinS = 20;
inline constexpr double kStuckAtLeastS = 30;

struct Measures {
    double length_s = 0;
    std::array<double, kTiers.size()> at_tier{};  // seconds in effect
    double lighter_s = 0;     // seconds at a tier lighter than the oracle's for that stretch
    uint32_t below_s = 0;     // whole seconds whose average frame rate is under the target
    uint32_t prettier_below_s = 0;  // of those, the seconds at a tier prettier than the oracle's
    double average_fps = 0;
    double low1_fps = 0;      // 1000 / the mean of the slowest 1% of frame times
    uint32_t changes = 0;     // tier changes after the run's starting tier took effect
    uint32_t flips = 0;       // changes undone (back to the tier before) within kFlipWithinS
    // Seconds of the stretches of kStuckAtLeastS or more at a tier lighter
    // than the oracle's whose next prettier tier, held fixed, held the target
    // in each of those seconds.
    double stuck_s = 0;
};

// How a run compares with the oracle; `start_tier` is the tier its settings
// start it at (the game shows ULTRA until the mod has set it, which is no
// change). Without `fixed` there is no stuck time.
Measures measure(const PlayedRun& run, const std::vector<int>& oracle, double stretch_s, double target_fps,
                 int start_tier, const FixedSeconds* fixed = nullptr);

// The oracle's own time at each tier over a run of `length_s` (its stretches
// as stretch_fps makes them).
std::array<double, kTiers.size()> oracle_time(const std::vector<int>& oracle, double stretch_s, double length_s);

// Whether the steady mode met each of its goals against the standard mode in
// one scenario.
struct SteadyCheck {
    bool lighter = false;  // at least 30% less time lighter than the oracle (none where standard has none)
    bool below = false;    // at most 2% of the run more seconds below target
    bool changes = false;  // no more tier changes
    bool all() const { return lighter && below && changes; }
};
SteadyCheck check_steady(const Measures& standard, const Measures& steady);

}  // namespace sim::lab
