// A quorl_fps session in quorl-sim for the end-to-end tests of the mod's
// own features: a fresh game folder with the mod's settings and files, the
// log's lines by prefix (with or without their times), what the mod set in
// the world, and a plain city scenario to vary.
#pragma once

#include "e2e_support.h"

#include "game_build.h"

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fpsrun {

namespace gb = quorl::game_build;

inline uint32_t weather_hash(const char* name) {
    for (const gb::WeatherType& w : gb::kWeatherTable)
        if (std::string(w.label) == name) return w.hash;
    ADD_FAILURE() << name;
    return 0;
}

struct TimedLine {
    double at;  // seconds on the log's clock
    std::string text;
};

struct Run {
    sim::Session s;
    std::string dir;

    // `files` are (path below mods/quorl_fps, text) put there first.
    void start(const std::string& test, const sim::Scenario& scenario, const std::string& settings_toml,
               std::vector<std::pair<std::string, std::string>> files = {}, double frame_ms = 0) {
        dir = e2e::fresh_game_dir(test);
        std::filesystem::create_directories(dir + "/mods/quorl_fps");
        if (!settings_toml.empty()) e2e::write_file(dir + "/mods/quorl_fps/settings.toml", settings_toml);
        for (auto& [path, text] : files) e2e::write_file(dir + "/mods/quorl_fps/" + path, text);
        sim::SessionOptions o;
        o.game_dir = dir;
        o.mods = {e2e::mod_path()};
        o.scenario = scenario;
        o.frame_ms = frame_ms;
        std::string err;
        ASSERT_TRUE(s.start(o, &err)) << err;
    }
    void run_to(double seconds) { s.run_seconds(seconds - s.simulated_ms() / 1000.0); }
    std::string file(const std::string& path) const { return e2e::read_file(dir + "/mods/quorl_fps/" + path); }

    // The log's lines that begin with `prefix`.
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : e2e::log_lines(dir + "/quorl.log"))
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    // The same with their time stamps.
    std::vector<TimedLine> timed(const std::string& prefix) const {
        std::vector<TimedLine> out;
        std::string raw = e2e::read_file(dir + "/quorl.log");
        size_t at = 0;
        while (at < raw.size()) {
            size_t end = raw.find("\r\n", at);
            if (end == std::string::npos) end = raw.size();
            std::string line = raw.substr(at, end - at);
            at = end + 2;
            size_t close = line.find("] ");
            if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
            std::string text = line.substr(close + 2);
            if (text.rfind(prefix, 0) == 0) out.push_back({std::stod(line.substr(1, close - 1)), text});
        }
        return out;
    }

    // The timecycle modifier in effect ("" for none) and the densities set.
    std::string modifier() {
        const sim::Modifier* m = s.world().timecycle().active();
        return m ? m->name : "";
    }
    std::optional<float> traffic() { return s.world().traffic_density(); }
    std::optional<float> parked() { return s.world().parked_density(); }
};

// A city at midday with the world's clock running at real time.
inline sim::Scenario city(double seconds, sim::Travel travel = sim::Travel::Drive) {
    sim::Scenario sc;
    sc.name = "fps_city";
    sc.seconds = seconds;
    sc.world.start_hour = 13.0;
    sc.world.time_scale = 1.0;
    sim::RouteLeg leg;
    leg.travel = travel;
    leg.seconds = 3600;
    leg.speed = travel == sim::Travel::Drive ? 13 : 0;
    leg.turn = 2;
    leg.camera = 20;
    sc.route = {leg};
    sc.weather = {{0, weather_hash("clear"), 0}};
    return sc;
}

// Frame times of `steady_ms` frames with one 90-ms frame at each of the given
// seconds (in order), for `seconds` of play.
inline std::vector<double> frames_with_hitches(double seconds, const std::vector<double>& hitches,
                                               double steady_ms) {
    std::vector<double> out;
    double t = 0;
    size_t next = 0;
    while (t < seconds) {
        double ms = steady_ms;
        if (next < hitches.size() && t >= hitches[next]) {
            ms = 90.0;
            ++next;
        }
        out.push_back(ms);
        t += ms / 1000.0;
    }
    return out;
}

// Splits text at line feeds; the last line must end in one.
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "no final line feed";
            end = text.size();
        }
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

inline std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t end = line.find(sep, at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

// A value with fixed decimals, rounded exactly from its binary value.
inline std::string fixed(double v, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

}  // namespace fpsrun
