// Where the game's frame times come from. The model prices each frame from
// what the world holds at that moment; a fixed list replays given times. The
// session asks its source once per frame and knows nothing else about it.
#pragma once

#include "rng.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// What one kind of machine pays, in milliseconds.
struct MachineProfile {
    std::string name = "mid";
    double base_ms = 10.5;      // the frame's fixed cost: the empty world
    double postfx_ms = 4.5;     // all post-processing, at the game's own look
    double vehicle_ms = 0.04;   // per live vehicle
    double ped_ms = 0.02;       // per live pedestrian
    double object_ms = 0.004;   // per live object
    double rain_ms = 2.5;       // at full rain
    double storm_ms = 2.0;      // at a full storm, on top of its rain
    double fog_ms = 1.5;        // in thick fog
    double night_ms = 1.2;      // lights after dark
    double light_ms = 0.02;     // per live vehicle after dark: its headlights
    double interior_ms = 1.8;   // an interior's extra lighting and props
    double hitch_ms = 70.0;     // the typical size of a streaming hitch
    double hitch_rate = 1.0;    // scales how often hitches come
    double noise = 0.05;        // relative size of the frame-to-frame noise
    // A machine that heats as it plays (a laptop whose clocks sink): every
    // frame's cost but its hitch grows by `heat_per_minute` (0.02: 2%) for
    // each minute of frames drawn, up to `heat_max` (0.3: 30% more).
    double heat_per_minute = 0;
    double heat_max = 0;
    // A machine that cools again (its fan catches up): once the heat has
    // reached `heat_max` it falls by `cool_per_minute` a minute back to none,
    // then rises again, and so on. 0: it stays hot.
    double cool_per_minute = 0;
    // Load that comes and goes (a background task, a scripted scene): every
    // `burst_every_s` seconds of frames, for `burst_s` seconds, every frame
    // costs `burst_ms` more (before the heat). 0: none.
    double burst_every_s = 0;
    double burst_s = 0;
    double burst_ms = 0;
};

// The factor on a frame's cost after `played_s` seconds of frames.
double heat_factor(const MachineProfile& p, double played_s);

// The burst's extra cost per frame after `played_s` seconds of frames.
double burst_cost_ms(const MachineProfile& p, double played_s);

// The named machines: "high", "mid", "low" and "weak".
const std::vector<MachineProfile>& machine_profiles();
const MachineProfile* find_profile(const std::string& name);

// What the world looks like while a frame is drawn.
struct FrameInputs {
    uint64_t frame = 0;
    uint32_t vehicles = 0;       // live entries of the vehicle pool
    uint32_t peds = 0;
    uint32_t objects = 0;
    double rain = 0;             // 0..1, what falls (after any hold)
    double storm = 0;            // 0..1
    double fog = 0;              // 0..1
    double night = 0;            // 0 day .. 1 night, blended at dusk and dawn
    bool interior = false;
    double speed = 0;            // m/s of the player or his vehicle
    double camera_turn = 0;      // degrees per second
    double hotspot = 0;          // extra hitches per 1000 frames where the player is (Hotspot)
    double postfx_share = 1.0;   // share of post-processing still paid (Timecycle)
};

// One frame's price, by part, for reports and tests.
struct FrameCost {
    double base = 0, postfx = 0, entities = 0, weather = 0, night = 0, interior = 0, streaming = 0, burst = 0, hitch = 0;
    double noise_factor = 1;
    double heat_factor = 1;  // the machine's heat (MachineProfile::heat_per_minute)
    double total() const {
        return (base + postfx + entities + weather + night + interior + streaming + burst) * noise_factor * heat_factor +
               hitch;
    }
};

class FrameTimeSource {
public:
    virtual ~FrameTimeSource() = default;
    // The duration of the next frame in milliseconds (> 0).
    virtual double next_ms(const FrameInputs& in) = 0;
    virtual std::string describe() const = 0;
};

class FrameTimeModel final : public FrameTimeSource {
public:
    FrameTimeModel(MachineProfile profile, uint64_t seed);
    double next_ms(const FrameInputs& in) override;
    std::string describe() const override;
    // The price without noise or hitches, deterministic for given inputs.
    FrameCost price(const FrameInputs& in) const;
    const FrameCost& last() const { return m_last; }
    uint64_t hitches() const { return m_hitches; }
    const MachineProfile& profile() const { return m_profile; }

private:
    MachineProfile m_profile;
    Rng m_rng;
    FrameCost m_last;
    double m_played_ms = 0;  // the frames priced so far: how long the machine has been heating
    uint64_t m_hitches = 0;
};

// Replays a list of frame times; after its end it starts over.
class FixedFrameTimes final : public FrameTimeSource {
public:
    explicit FixedFrameTimes(std::vector<double> times_ms);
    double next_ms(const FrameInputs& in) override;
    std::string describe() const override;

private:
    std::vector<double> m_times;
    size_t m_next = 0;
};

}  // namespace sim
