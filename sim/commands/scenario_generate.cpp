/*
 * Builds a random scenario as one TOML string, drawing its figures from a single generator seeded
 * from the set's seed and the scenario's number. That generator is passed by reference to the
 * helpers, so the sequence of draws decides the text: a draw added, removed or moved shifts what
 * later ones give. The machine comes first, then the world, route, weather and hotspots. The route
 * must precede the hotspots, because its legs are also traced into a path from which the hotspots
 * take their places.
 */
#include "scenario_generate.h"

#include "frame_time.h"
#include "rng.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Four decimals at most, trailing zeros cut. The decimal point stops the loop, so 240 goes
// "240.0000", "240.", "240" and keeps its own zero.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// Even in ratio, not in difference: for 0.2 to 3.2 a unit draw of 0.5 gives 0.8, as far in ratio
// from one end as from the other. Both bounds must be above zero.
double log_uniform(Rng& r, double lo, double hi) { return lo * std::exp(r.unit() * std::log(hi / lo)); }
// Needs unit() below 1, or the index would reach N. An item listed twice is twice as likely.
template <size_t N>
const char* pick(Rng& r, const char* const (&items)[N]) {
    return items[static_cast<size_t>(r.unit() * N)];
}

// An interior of 0 means outdoors. A speed, turn, spin or interior of 0 is left out of the
// scenario text; camera is always written.
struct Leg {
    const char* travel;
    const char* area;
    double seconds, speed, turn, camera, spin;
    uint32_t interior;
};

// One leg of the route: a kind of travel, then its figures.
Leg draw_leg(Rng& r) {
    Leg l{"drive", "city", std::round(r.range(15, 90)), 0, 0, r.range(0, 60), 0, 0};
    const double kind = r.unit();
    // The limits are cumulative: 20% walks, 12% stops, 8% tunnels, and the remaining 60% drives.
    if (kind < 0.2) {  // a walk, now and then indoors
        l.travel = "walk";
        l.speed = r.range(1.0, 2.5);
        l.area = r.unit() < 0.7 ? "city" : "suburb";
        if (r.unit() < 0.2) l.interior = 1 + static_cast<uint32_t>(r.unit() * 60);
    } else if (kind < 0.32) {  // a stop, often indoors
        l.travel = "stop";
        l.area = r.unit() < 0.7 ? "city" : "suburb";
        l.seconds = std::round(r.range(8, 40));
        if (r.unit() < 0.5) l.interior = 1 + static_cast<uint32_t>(r.unit() * 60);
    } else if (kind < 0.40) {  // a tunnel: driving inside an interior
        // Travel stays "drive" from the initial values. Tunnel interiors are numbered from 100,
        // apart from the 1 to 60 of walks and stops.
        l.area = r.unit() < 0.5 ? "city" : "highway";
        l.speed = r.range(14, 30);
        l.seconds = std::round(r.range(8, 30));
        l.camera = r.range(0, 15);
        l.interior = 100 + static_cast<uint32_t>(r.unit() * 20);
    } else {  // a drive through one of the areas
        static const char* const kAreas[] = {"city", "city", "suburb", "highway", "countryside"};
        l.area = pick(r, kAreas);
        const std::string a = l.area;
        l.speed = a == "city" ? r.range(8, 18) : a == "suburb" ? r.range(10, 22) : a == "highway" ? r.range(22, 42)
                                                                                                   : r.range(12, 30);
    }
    // A stop keeps speed and turn at 0, though it can still get a spin below.
    if (std::string(l.travel) != "stop") l.turn = r.range(-12, 12);
    if (r.unit() < 0.1) l.spin = r.range(100, 250);
    return l;
}

}  // namespace

std::string generated_name(uint64_t seed, uint32_t index) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "gen-%llu-%03u", static_cast<unsigned long long>(seed), index);
    return buf;
}

std::string generate_scenario(uint64_t seed, uint32_t index) {
    // Unsigned 64-bit arithmetic wraps by definition, so large seeds are fine here.
    Rng r(seed * 0x9E3779B97F4A7C15ull + index * 0xD1B54A32D192ED03ull + 0x5EED);
    const double seconds = 10 * std::round(r.range(24, 48));
    std::string t = "name = \"" + generated_name(seed, index) + "\"\n";
    t += "description = \"Generated: set " + std::to_string(seed) + ", number " + std::to_string(index) + ".\"\n";
    // The remainder plus 1 keeps the written seed within 1 to 1000000, never 0.
    t += "seconds = " + num(seconds) + "\nseed = " + std::to_string(1 + (r.next() % 1000000)) + "\n\n";

    // The machine: any profile with all its costs scaled by one speed factor,
    // spread so that 30, 60 and 144 fps each fall at different tiers on
    // different machines, at none on the slowest and at all on the fastest.
    static const char* const kProfiles[] = {"high", "mid", "low", "weak"};
    // Each name in kProfiles must be one that find_profile knows, since the result is dereferenced
    // at once.
    const MachineProfile& p = *find_profile(pick(r, kProfiles));
    const double k = log_uniform(r, 0.2, 3.2);
    const double base_ms = p.base_ms * k;
    t += "[machine]\nprofile = \"" + p.name + "\"\n";
    const std::pair<const char*, double> costs[] = {
        {"base_ms", p.base_ms},   {"postfx_ms", p.postfx_ms}, {"vehicle_ms", p.vehicle_ms}, {"ped_ms", p.ped_ms},
        {"object_ms", p.object_ms}, {"rain_ms", p.rain_ms},   {"storm_ms", p.storm_ms},     {"fog_ms", p.fog_ms},
        {"night_ms", p.night_ms}, {"light_ms", p.light_ms},   {"interior_ms", p.interior_ms}};
    for (const auto& [key, ms] : costs) t += std::string(key) + " = " + num(ms * k) + "\n";
    t += "hitch_rate = " + num(p.hitch_rate * log_uniform(r, 0.3, 3)) + "\n";
    if (r.unit() < 0.35) {
        t += "heat_per_minute = " + num(r.range(0.02, 0.12)) + "\nheat_max = " + num(r.range(0.1, 0.4)) + "\n";
        if (r.unit() < 0.6) t += "cool_per_minute = " + num(r.range(0.03, 0.15)) + "\n";
    }
    if (r.unit() < 0.25) {
        const double every = std::round(r.range(12, 60));
        // With `every` at least 12, a third of it is at least 4, so the range from 2 never turns
        // over. The burst's cost is a share of the scaled base_ms, so it follows the machine's
        // speed.
        t += "burst_every_s = " + num(every) + "\nburst_s = " + num(std::round(r.range(2, every / 3))) +
             "\nburst_ms = " + num(base_ms * r.range(0.2, 0.8)) + "\n";
    }

    t += "\n[world]\nstart_hour = " + num(std::floor(r.range(0, 24))) + "\ntime_scale = 30\n";
    t += "vehicles = " + std::to_string(static_cast<int>(r.range(30, 120))) + "\n";
    t += "parked = " + std::to_string(static_cast<int>(r.range(20, 60))) + "\n";
    t += "peds = " + std::to_string(static_cast<int>(r.range(20, 100))) + "\n";

    // The route, and where it goes (the world starts the player at the origin
    // heading north), so that hotspots lie on it.
    const int legs = 3 + static_cast<int>(r.unit() * 6);
    std::vector<std::pair<double, double>> path;
    double x = 0, y = 0, heading = 0;
    for (int i = 0; i < legs; ++i) {
        Leg l = draw_leg(r);
        t += "\n[[route]]\ntravel = \"" + std::string(l.travel) + "\"\nseconds = " + num(l.seconds) +
             "\narea = \"" + l.area + "\"\n";
        if (l.speed > 0) t += "speed = " + num(l.speed) + "\n";
        if (l.turn != 0) t += "turn = " + num(l.turn) + "\n";
        t += "camera = " + num(l.camera) + "\n";
        if (l.spin > 0) t += "spin = " + num(l.spin) + "\n";
        if (l.interior) t += "interior = " + std::to_string(l.interior) + "\n";
        // One point per second, turning before moving. From heading 0, speed 10 and turn 12 the
        // first step is about (-2.08, 9.78): north is +y, and a positive turn bears towards -x.
        for (double s = 0; s < l.seconds; s += 1) {
            heading += l.turn * kPi / 180;
            x += -std::sin(heading) * l.speed;
            y += std::cos(heading) * l.speed;
            path.push_back({x, y});
        }
    }

    static const char* const kWeather[] = {"clear", "clear", "bright", "cloudy", "overcast", "hazy", "rain",
                                           "drizzle", "showers", "storm", "thunder", "fog", "mist"};
    t += "\n[[weather]]\nat = 0\ntype = \"" + std::string(pick(r, kWeather)) + "\"\n";
    const int changes = static_cast<int>(r.unit() * 4);
    // Change i falls in its own equal slice of the scenario, so the times come out in order: with
    // 300 s and 3 changes, the second lands between 100 and 200. The floor of 5 keeps the first
    // off the opening entry at 0.
    for (int i = 0; i < changes; ++i)
        t += "\n[[weather]]\nat = " + num(std::max(5.0, std::round(seconds * (i + r.unit()) / changes))) + "\ntype = \"" +
             pick(r, kWeather) + "\"\ntransition = " + num(std::round(r.range(5, 40))) + "\n";

    const int hotspots = r.unit() < 0.5 ? 0 : 1 + static_cast<int>(r.unit() * 3);
    for (int i = 0; i < hotspots && !path.empty(); ++i) {
        // Points are per second, so a place's chance follows the time spent there, not the
        // distance covered: a 40 s stop adds the same point 40 times.
        const auto& at = path[static_cast<size_t>(r.unit() * path.size())];
        t += "\n[[hotspots]]\nx = " + num(std::round(at.first)) + "\ny = " + num(std::round(at.second)) +
             "\nradius = " + num(std::round(r.range(50, 150))) + "\nhitches_per_1000 = " +
             num(std::round(r.range(5, 40))) + "\n";
    }
    return t;
}

}  // namespace sim
