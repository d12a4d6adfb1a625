// A session with one of the small test mods (tests/mods/), at a fixed frame
// time, and the log lines it wrote: the fixture of the tick, hotkey and
// start-up tests.
#pragma once

#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// A test mod built beside quorl_fps.
inline std::string test_mod_path(const std::string& name) {
    std::filesystem::path beside = std::filesystem::path(mod_path()).parent_path();
#ifdef _WIN32
    return (beside / (name + ".dll")).string();
#else
    return (beside / (name + ".so")).string();
#endif
}

struct ModSession {
    sim::Session s;
    std::string dir;

    // Starts `mods` (test mod names) in a fresh game folder holding
    // `quorl_toml` (none when empty), 10 ms per frame unless told.
    void start(const std::string& test, std::vector<std::string> mods, const std::string& quorl_toml = "",
               double frame_ms = 10, bool early = false) {
        dir = fresh_game_dir(test);
        if (!quorl_toml.empty()) write_file(dir + "/quorl.toml", quorl_toml);
        sim::SessionOptions o;
        o.game_dir = dir;
        for (const std::string& m : mods) o.mods.push_back(test_mod_path(m));
        o.frame_ms = frame_ms;
        o.early_init = early;
        std::string err;
        ASSERT_TRUE(s.start(o, &err)) << err;
    }
    void start(const std::string& test, const std::string& mod, const std::string& quorl_toml = "",
               double frame_ms = 10, bool early = false) {
        start(test, std::vector<std::string>{mod}, quorl_toml, frame_ms, early);
    }

    std::vector<std::string> log(const std::string& file = "quorl.log") const { return log_lines(dir + "/" + file); }
    // The lines from the first one that begins with `from` on.
    std::vector<std::string> log_from(const std::string& from) const {
        std::vector<std::string> all = log();
        auto it = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(from, 0) == 0; });
        return std::vector<std::string>(it, all.end());
    }
    // The lines without the start-up's closing bus line ("bus: at …", "bus:
    // not available …", "bus: every mod slot …"): its slot, generation and
    // count of other mods depend on the mods this process loaded before.
    static std::vector<std::string> without_bus_join(std::vector<std::string> lines) {
        std::vector<std::string> out;
        for (std::string& l : lines)
            if (!is_bus_join(l)) out.push_back(std::move(l));
        return out;
    }
    static bool is_bus_join(const std::string& l) {
        return l.rfind("bus: at ", 0) == 0 || l.rfind("bus: not available", 0) == 0 ||
               l.rfind("bus: every mod slot", 0) == 0;
    }
    // What happened after the start-up, without tick_mod's own start hooks
    // and timers (which every tick_mod session logs).
    std::vector<std::string> activity() const {
        std::vector<std::string> all = log(), out;
        bool started = false;
        for (const std::string& l : all) {
            if (!started) {
                started = l.rfind("running actions on thread", 0) == 0 || l.rfind("registered early", 0) == 0;
                continue;
            }
            bool own = is_bus_join(l) || l == "tick_mod: start hook" || l == "start hook failed: failed: the second hook fails" ||
                       l.rfind("tick_mod: every 250 ms", 0) == 0 ||
                       l == "repeating timer stopped: invalid argument: the body gave up";
            if (!own) out.push_back(l);
        }
        return out;
    }
    // The lines that begin with `prefix`, in order.
    std::vector<std::string> lines_with(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : log())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    size_t count(const std::string& line) const {
        std::vector<std::string> all = log();
        return static_cast<size_t>(std::count(all.begin(), all.end(), line));
    }

    // A press at `at_s` seconds of session time.
    void press(double at_s, const std::string& binding, double hold_s = 0.1) {
        std::string err;
        ASSERT_TRUE(s.input().add_press(sim::KeyPress{at_s, binding, hold_s}, &err)) << err;
    }
    int32_t queue(const std::string& name) { return s.mod(0).queue_action(name.data(), name.size()); }
    // Runs until `until_s` seconds of session time.
    void run_until(double until_s) {
        while (s.simulated_ms() < until_s * 1000.0 - 1e-6) s.frame();
    }
};

}  // namespace e2e
