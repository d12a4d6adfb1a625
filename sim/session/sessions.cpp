/*
 * Plans sessions so that a scenario played again picks up where it stopped. plan_sessions walks
 * the list round and round, sums the seconds the current scenario has been played without a break,
 * and hands that sum to continued, which moves the clock and rebuilds the weather schedule. Each
 * session is worked out from the unshifted scenario plus the sum, so shifts don't pile up.
 */
#include "sessions.h"

#include <algorithm>
#include <cmath>

namespace sim {

Scenario continued(const Scenario& s, double played_s) {
    Scenario out = s;
    if (!(played_s > 0)) return out;
    // Hour 22 after 600 s at a scale of 30 is 22 + 5 = 27, which wraps to 3.
    out.world.start_hour = std::fmod(s.world.start_hour + played_s * s.world.time_scale / 3600.0, 24.0);
    if (s.weather.empty()) return out;

    // The world starts its schedule over after this long (World::step_weather).
    const WeatherChange& last = s.weather.back();
    double period = std::max(s.seconds, last.at + last.transition + 1);
    double into = std::fmod(played_s, period);
    bool wrapped = played_s >= period;

    // The weather of that moment: the last change made by then, in this
    // round of the schedule or, before its first change, the last round's.
    std::optional<uint32_t> now;
    if (wrapped) now = last.type;
    std::vector<WeatherChange> later, next_round;
    // With a period of 600 and changes at 0 and 300, 700 s played gives into = 100: the change at
    // 300 moves to 200, the one at 0 comes round again at 500.
    for (const WeatherChange& w : s.weather) {
        if (w.at <= into) {
            now = w.type;
            WeatherChange again = w;
            again.at = w.at + period - into;
            next_round.push_back(again);
        } else {
            WeatherChange soon = w;
            soon.at = w.at - into;
            later.push_back(soon);
        }
    }
    out.weather.clear();
    if (now) out.weather.push_back({0, *now, 0});
    out.weather.insert(out.weather.end(), later.begin(), later.end());
    out.weather.insert(out.weather.end(), next_round.begin(), next_round.end());
    return out;
}

std::vector<PlannedSession> plan_sessions(const std::vector<Scenario>& scenarios, size_t count,
                                          std::optional<uint64_t> seed, std::optional<double> seconds) {
    std::vector<Scenario> list = scenarios;
    if (list.empty()) list.push_back(default_scenario());
    if (count == 0) count = list.size();
    std::vector<PlannedSession> plan;
    double same_for = 0;  // seconds the scenario of the session before has been played in a row
    for (size_t i = 0; i < count; ++i) {
        const Scenario& base = list[i % list.size()];
        bool again = i > 0 && list.size() == 1;
        if (!again && i > 0) {
            const Scenario& before = list[(i - 1) % list.size()];
            again = before.name == base.name && before.source == base.source;
        }
        if (!again) same_for = 0;
        PlannedSession p;
        p.scenario = continued(base, same_for);
        p.seed = seed.value_or(base.seed.value_or(1)) + i;
        p.seconds = seconds.value_or(base.seconds);
        // Added after continued has used the sum, so a session starts at the end of the ones
        // before it.
        same_for += p.seconds;
        plan.push_back(std::move(p));
    }
    return plan;
}

std::string indexed_path(const std::string& path, size_t index) {
    size_t name = path.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    size_t dot = path.rfind('.');
    // A dot in a folder name or at the start of the file name is no extension: "runs.d/log"
    // becomes "runs.d/log-2".
    if (dot == std::string::npos || dot <= name) dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(index) + path.substr(dot);
}

}  // namespace sim
