// The steady auto-tune mode. It judges the frame rate of the last seconds at
// the current tier, hitches and all, so that one long frame moves it little:
// it steps lighter only when that rate stays low, and prettier (as many tiers
// at once as would hold) when the prettier tier is expected to hold the
// target, from the cost of one step as measured at the steps it has taken
// (the median seconds on either side) in the scene it is in now; a figure
// from another scene, or an old one, gives way to the step's typical cost.
// A sudden rise of the rate starts the tier's seconds again and ends a lock.
#pragma once

#include "fw_tiers.h"

#include <stdint.h>

#include <optional>

namespace fps {

// The frames of one evaluation: how many and their total time.
struct SteadySecond {
    uint32_t frames = 0;
    float ms = 0.0f;
};

inline constexpr uint32_t kSteadySeconds = 14;

struct SteadyMemory {
    // The newest evaluations at `tier`, a ring; a change of tier starts it
    // again.
    SteadySecond seconds[kSteadySeconds] = {};
    uint32_t head = 0;
    uint32_t filled = 0;
    uint32_t tier = 0;
    // The tier was reached by a step prettier.
    bool entered_prettier = false;
    // The rate at the tier left last, kept until the new tier's is known.
    uint32_t left_tier = 0;
    float left_fps = 0.0f;
    bool left_valid = false;
    // step_ratio[t]: the frame rate at tier t - 1 over the rate at tier t, as
    // measured across the last step between the two; 0 until then. It holds
    // for the scene it was measured in: tier t's rate then, and when.
    float step_ratio[kTierCount] = {};
    float ratio_scene_fps[kTierCount] = {};
    uint64_t ratio_ms[kTierCount] = {};
    // The settled rate at the lighter tier that the last prettier step was
    // taken from: what the prettier tier's seconds are compared with when it
    // is left soon, and what a lock waits for the rate to clearly exceed.
    float step_from_fps = 0.0f;
    float lock_from_fps = 0.0f;
    // Sudden drops of the rate at one tier, and whether they come back on a
    // period: a load that comes and goes (a burst) rather than the tier's rate.
    // The rate before the drop under way (0: none), when the last two began,
    // and how long the last one lasted.
    float drop_from_fps = 0.0f;
    uint64_t drop_ms = 0;
    uint64_t drop_period_ms = 0;
    uint64_t drop_length_ms = 0;
    bool drop_expected = false;  // the drop under way came on the period
    // The ring started again at this tier on a sudden rise of the rate: the
    // scene lightened, and the seconds before it are no measure of the tier.
    bool lightened = false;
    // The first evaluation since the reset has looked at the insight store.
    bool started = false;
};

struct Governor;
struct TierStep;

// The frame rate of the newest `count` evaluations (fewer when the ring holds
// fewer); 0 without frames.
float steady_rate(const SteadyMemory& m, uint32_t count);

// How many of the newest `count` evaluations ran below `target` fps.
uint32_t steady_slow_seconds(const SteadyMemory& m, uint32_t count, float target);

// The expected rate at tier - 1 over the rate at `tier`, running at `fps`
// now: the step's measured ratio while the scene is the one it was measured
// in (tier's rate within a share of what it was) and not old, else a typical one.
float steady_step_ratio(const SteadyMemory& m, uint32_t tier, float fps, uint64_t now_ms);

// What the insight store knows of one tier on this machine: its average
// frame rate and the play time behind it.
struct StoredTier {
    float avg_fps = 0.0f;
    uint64_t time_ms = 0;
};

// The tier to start auto-tune at instead of walking down from `tier`: the
// prettiest in best..lightest whose stored rate clears `target` by a margin
// while every prettier one in the range, down to `tier`, falls short of it,
// each with enough stored play time; none when the store can't tell or the
// answer is no lighter than `tier`.
std::optional<uint32_t> steady_start_tier(const StoredTier (&stored)[kTierCount], float target, uint32_t tier,
                                          uint32_t best, uint32_t lightest);

}  // namespace fps
