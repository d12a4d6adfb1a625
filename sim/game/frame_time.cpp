/*
 * Turns what the world holds during a frame into a duration in milliseconds. A machine profile
 * supplies the unit costs. The model prices the frame's parts from them, then adds noise, heat,
 * bursts and random hitches, and adds the result to the played time that drives the heat and
 * bursts of later frames. Each call therefore depends on the calls before it, and the same seed,
 * profile and inputs give the same sequence. The fixed list ignores its inputs and replays its
 * entries in a circle.
 */
#include "frame_time.h"

#include <algorithm>
#include <cmath>

namespace sim {

// Built once, on first use, and not changed afterwards, so pointers into the list stay valid. None
// of the four sets the heat or burst fields, which stay at 0 and switch both effects off.
const std::vector<MachineProfile>& machine_profiles() {
    static const std::vector<MachineProfile> profiles = [] {
        std::vector<MachineProfile> p;
        MachineProfile high;
        high.name = "high";
        high.base_ms = 6.0;
        high.postfx_ms = 2.4;
        high.vehicle_ms = 0.022;
        high.ped_ms = 0.011;
        high.object_ms = 0.002;
        high.rain_ms = 1.2;
        high.storm_ms = 1.0;
        high.fog_ms = 0.8;
        high.light_ms = 0.011;
        high.night_ms = 0.6;
        high.interior_ms = 0.9;
        high.hitch_ms = 45;
        high.hitch_rate = 0.6;
        high.noise = 0.04;
        p.push_back(high);

        MachineProfile mid;  // the defaults
        mid.name = "mid";
        p.push_back(mid);

        MachineProfile low;
        low.name = "low";
        low.base_ms = 12.5;
        low.postfx_ms = 5.8;
        low.vehicle_ms = 0.05;
        low.ped_ms = 0.026;
        low.object_ms = 0.005;
        low.rain_ms = 3.0;
        low.storm_ms = 2.4;
        low.fog_ms = 1.9;
        low.light_ms = 0.025;
        low.night_ms = 1.5;
        low.interior_ms = 2.2;
        low.hitch_ms = 90;
        low.hitch_rate = 1.4;
        low.noise = 0.06;
        p.push_back(low);

        MachineProfile weak;
        weak.name = "weak";
        weak.base_ms = 14.0;
        weak.postfx_ms = 7.5;
        weak.vehicle_ms = 0.06;
        weak.ped_ms = 0.035;
        weak.object_ms = 0.007;
        weak.rain_ms = 3.5;
        weak.storm_ms = 3.0;
        weak.fog_ms = 2.5;
        weak.light_ms = 0.03;
        weak.night_ms = 2.0;
        weak.interior_ms = 3.0;
        weak.hitch_ms = 130;
        weak.hitch_rate = 2.0;
        weak.noise = 0.08;
        p.push_back(weak);
        return p;
    }();
    return profiles;
}

// The name must match exactly; an unknown one gives null.
const MachineProfile* find_profile(const std::string& name) {
    for (const MachineProfile& p : machine_profiles())
        if (p.name == name) return &p;
    return nullptr;
}

double heat_factor(const MachineProfile& p, double played_s) {
    const double minutes = std::max(0.0, played_s) / 60.0;
    if (p.heat_per_minute <= 0) return 1.0;
    const double rise_min = p.heat_max / p.heat_per_minute;
    if (p.cool_per_minute <= 0 || p.heat_max <= 0) return 1.0 + std::min(p.heat_per_minute * minutes, p.heat_max);
    // Rise to the limit, fall back to none, again and again.
    const double cycle = rise_min + p.heat_max / p.cool_per_minute;
    // With 0.02 up and 0.03 down a minute and a limit of 0.3, the rise takes 15 minutes and the
    // fall 10. Minute 45 is then 20 into its cycle: 0.3 - 0.03 * 5 = 0.15, a factor of 1.15.
    const double in = std::fmod(minutes, cycle);
    return 1.0 + (in < rise_min ? p.heat_per_minute * in : p.heat_max - p.cool_per_minute * (in - rise_min));
}

double burst_cost_ms(const MachineProfile& p, double played_s) {
    if (p.burst_every_s <= 0 || p.burst_s <= 0) return 0.0;
    // The burst opens each period: with 10 s in every 60, second 65 pays it and second 75 does
    // not.
    return std::fmod(std::max(0.0, played_s), p.burst_every_s) < p.burst_s ? p.burst_ms : 0.0;
}

FrameTimeModel::FrameTimeModel(MachineProfile profile, uint64_t seed)
    : m_profile(std::move(profile)), m_rng(seed ^ 0xF7A3E5D1C2B49687ull) {}

// Leaves the burst and hitch at 0 and both factors at 1; next_ms fills them in.
FrameCost FrameTimeModel::price(const FrameInputs& in) const {
    const MachineProfile& p = m_profile;
    FrameCost c;
    c.base = p.base_ms;
    c.postfx = p.postfx_ms * std::clamp(in.postfx_share, 0.0, 1.0);
    c.entities = in.vehicles * p.vehicle_ms + in.peds * p.ped_ms + in.objects * p.object_ms;
    c.weather = in.rain * p.rain_ms + in.storm * p.storm_ms + in.fog * p.fog_ms;
    c.night = in.night * (p.night_ms + in.vehicles * p.light_ms);
    c.interior = in.interior ? p.interior_ms : 0;
    // Streaming in new parts of the map costs a little all the time while
    // moving fast or looking around quickly, and now and then a lot (below).
    c.streaming = (std::max(0.0, in.speed - 15.0) * 0.03 + std::max(0.0, in.camera_turn - 60.0) * 0.004) *
                  p.hitch_rate;
    return c;
}

double FrameTimeModel::next_ms(const FrameInputs& in) {
    FrameCost c = price(in);
    // Every frame draws the same five numbers, so a change in one part of the
    // world never shifts the noise of later frames.
    double n = m_rng.unit() + m_rng.unit() + m_rng.unit() - 1.5;  // spread 0.5
    double roll = m_rng.unit();
    double size = m_rng.unit();
    c.noise_factor = std::max(0.5, 1.0 + m_profile.noise * 2.0 * n);
    // Heat and burst go by the time before this frame, so the first frame is priced cold.
    c.heat_factor = heat_factor(m_profile, m_played_ms / 1000.0);
    c.burst = burst_cost_ms(m_profile, m_played_ms / 1000.0);

    double p = 0.0004;  // shader compiles, the odd disk stall
    // At speed 40 this adds 0.012; from 50 up it stays at 0.018.
    if (in.speed > 20) p += 0.006 * std::min((in.speed - 20) / 10, 3.0);
    if (in.camera_turn > 90) p += 0.008 * std::min((in.camera_turn - 90) / 90, 3.0);
    p += in.hotspot / 1000;  // a part of the map that streams badly
    p *= m_profile.hitch_rate;
    if (roll < p) {
        // A size of 0.25 makes a 70 ms hitch last 52.5 ms.
        c.hitch = m_profile.hitch_ms * (0.5 + size);
        ++m_hitches;
    }
    // Kept before the clamp, so its total can differ from the time returned.
    m_last = c;
    double ms = std::clamp(c.total(), 1.0, 900.0);
    m_played_ms += ms;
    return ms;
}

std::string FrameTimeModel::describe() const { return "frame-time model, " + m_profile.name + " machine"; }

FixedFrameTimes::FixedFrameTimes(std::vector<double> times_ms) : m_times(std::move(times_ms)) {
    // One entry at least keeps the modulo in next_ms from dividing by zero.
    if (m_times.empty()) m_times.push_back(16.667);
}

double FixedFrameTimes::next_ms(const FrameInputs&) {
    double t = m_times[m_next];
    m_next = (m_next + 1) % m_times.size();
    return t;
}

std::string FixedFrameTimes::describe() const {
    return "a list of " + std::to_string(m_times.size()) + " frame times";
}

}  // namespace sim
