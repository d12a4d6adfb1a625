// One session of the governor lab: a scenario played in a fresh game folder
// with the mod's settings for one tier held fixed or for auto-tune in one of
// its modes, and what the game saw of it.
#pragma once

#include "record.h"
#include "scenario.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::lab {

// The mod's tiers, prettiest first: a larger index is lighter.
inline constexpr std::array<const char*, 5> kTiers = {"ULTRA", "HIGH", "MEDIUM", "LOW", "POTATO"};
inline constexpr int kLightest = 4;
// The tier's index, or -1 for a name that is none of them.
int tier_index(const std::string& name);

struct RunSettings {
    bool auto_tune = false;
    int tier = 0;          // the tier held, or the one auto-tune starts from
    std::string mode;      // auto-tune's `auto_mode`: "standard", "steady"
    double target_fps = 60;
    // How much later than the usual reading the run's virtual clock starts, so
    // that the mod's timers fall at another phase to the frames. The mod reads
    // whole milliseconds and times from its first frame, so only the fraction
    // of a millisecond moves them.
    double clock_offset_ms = 0;
};

// The `settings.toml` the mod reads for the run.
std::string settings_toml(const RunSettings& s);

// The scenario as the lab plays it: its machine, world, route, weather and
// hotspots, without the key presses, gamepad presses, queued actions and
// reloads that would change the tier or pause the governor, and with the
// game keeping the mod's modifier at interior doors, so that the tier in
// effect is the one the settings or the governor chose.
Scenario lab_scenario(Scenario s, double seconds);

struct PlayedRun {
    double length_s = 0;
    std::vector<SecondRow> seconds;
    std::vector<Event> tier_events;  // the timeline's tier changes, in order
    std::vector<std::pair<double, float>> frames;  // each frame's end time and time in ms
    double average_fps = 0, low1_fps = 0;
};

// Plays `scenario` (made with lab_scenario) for its length with the mod at
// `mod_path` in a fresh game folder `game_dir`.
bool play_run(const Scenario& scenario, uint64_t seed, const std::string& mod_path, const std::string& game_dir,
              const RunSettings& settings, PlayedRun* out, std::string* error);

}  // namespace sim::lab
