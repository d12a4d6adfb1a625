/*
 * Plays one scenario in a simulated session under given mod settings and collects its figures.
 * play_run writes the text from settings_toml into a new game folder, sets the host's clock back,
 * runs the session and fills `out`; lab_scenario prepares a scenario for this. The host state
 * outlives each run, so the clock must be reset before a session starts. When play_run fails, it
 * returns before touching `out`.
 */
#include "lab_run.h"

#include "host.h"
#include "session.h"
#include "text.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace sim::lab {

int tier_index(const std::string& name) {
    for (size_t i = 0; i < kTiers.size(); ++i)
        if (name == kTiers[i]) return static_cast<int>(i);
    // Callers have to deal with -1 before they use the result as an index.
    return -1;
}

std::string settings_toml(const RunSettings& s) {
    // Every value is written in quotes, the frame rate and true or false included.
    auto line = [](const char* key, const std::string& value) { return std::string(key) + " = \"" + value + "\"\n"; };
    std::string text = "[mod]\n";
    text += line("auto", s.auto_tune ? "true" : "false");
    text += line("tier", kTiers[s.tier]);
    if (s.auto_tune) {
        text += line("auto_best", kTiers[0]);
        text += line("auto_lightest", kTiers[kLightest]);
        text += line("auto_mode", s.mode);
    }
    text += line("target_fps", fixed(s.target_fps, 2));
    return text;
}

// Works on its own copy, so the caller's scenario keeps its keys, pads, actions and reloads.
Scenario lab_scenario(Scenario s, double seconds) {
    s.seconds = seconds;
    s.keys.clear();
    s.pads.clear();
    s.actions.clear();
    s.reloads.clear();
    s.world.interiors_drop_modifier = false;
    return s;
}

bool play_run(const Scenario& scenario, uint64_t seed, const std::string& mod_path, const std::string& game_dir,
              const RunSettings& settings, PlayedRun* out, std::string* error) {
    std::error_code ec;
    // Deletes the whole folder, to keep an earlier run's files out of this one, so game_dir must
    // hold nothing worth keeping.
    fs::remove_all(game_dir, ec);
    fs::create_directories(fs::path(game_dir) / "mods" / "quorl_fps", ec);
    if (ec) {
        *error = "can't create " + game_dir + ": " + ec.message();
        return false;
    }
    {
        // The enclosing block closes the file, and so writes it out, before the session starts.
        std::ofstream f(fs::path(game_dir) / "mods" / "quorl_fps" / "settings.toml", std::ios::binary);
        f << settings_toml(settings);
        if (!f) {
            *error = "can't write the settings in " + game_dir;
            return false;
        }
    }
    SessionOptions o;
    o.game_dir = game_dir;
    o.mods = {mod_path};
    o.seed = seed;
    o.frame_ms = 0;  // the scenario's frame-time model
    o.scenario = scenario;
    // Every run starts from the same clock reading, so that its figures do not
    // depend on the runs played before it in this process (the mod's timers
    // keep their phase to the clock, and with it to the frames).
    HostState& host = host_state();
    host.virtual_counter = HostState{}.virtual_counter.load();
    host.clock_offset_us = 0;
    // Comes after the reset, so that the offset counts from the same zero in each run; 2.5 ms
    // becomes 2500 us.
    advance_clock_us(std::llround(settings.clock_offset_ms * 1000));
    Session session;
    if (!session.start(o, error)) return false;
    session.run_seconds(scenario.seconds);
    if (!session.failure().empty()) {
        *error = session.failure();
        return false;
    }
    const Timeline& tl = session.timeline();
    out->length_s = session.simulated_ms() / 1000.0;
    out->seconds = tl.seconds();
    out->frames = tl.frames();
    // The loop below appends, so events from an earlier use of `out` have to go first.
    out->tier_events.clear();
    for (const Event& e : tl.events())
        if (e.kind == EventKind::Tier) out->tier_events.push_back(e);
    session.unload_all();
    SessionReport r = session.report();
    out->average_fps = r.average_fps;
    out->low1_fps = r.low1_fps;
    return true;
}

}  // namespace sim::lab
