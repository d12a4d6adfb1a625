// The steady auto-tune mode. It judges the frame rate of the last seconds at
// the current tier, hitches and all, so that one long frame moves it little:
// it steps lighter only when that rate stays low, and prettier when the
// prettier tier is expected to hold the target, from the cost of one step as
// measured at the steps it has taken (the median seconds on either side).
#pragma once

#include "fw_tiers.h"

#include <stdint.h>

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
    // The governor window's lifetime count at the last evaluation: the frames
    // pushed since are the newest evaluation's.
    uint64_t seen = 0;
    // The rate at the tier left last, kept until the new tier's is known.
    uint32_t left_tier = 0;
    float left_fps = 0.0f;
    bool left_valid = false;
    // step_ratio[t]: the frame rate at tier t - 1 over the rate at tier t, as
    // measured across the last step between the two; 0 until then.
    float step_ratio[kTierCount] = {};
    // The tier the last failed prettier step went to, and how many times in a
    // row it failed (each lock on it lasts twice the one before).
    uint32_t failed_tier = 0;
    uint32_t failures = 0;
};

struct Governor;
struct TierStep;

// The frame rate of the newest `count` evaluations (fewer when the ring holds
// fewer); 0 without frames.
float steady_rate(const SteadyMemory& m, uint32_t count);

// How many of the newest `count` evaluations ran below `target` fps.
uint32_t steady_slow_seconds(const SteadyMemory& m, uint32_t count, float target);

// The expected rate at tier - 1 over the rate at `tier`: the step's measured
// ratio, or a typical one before the first step between the two.
float steady_step_ratio(const SteadyMemory& m, uint32_t tier);

}  // namespace fps
