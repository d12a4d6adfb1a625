// The steady mode's seconds, cut from the frames' own frame times: a second
// closes with the frame that brings its frames to 1000 ms, so that the same
// frames make the same seconds however the mod's timers fall between them.
// The steady mode's clock counts the seconds' time.
#pragma once

#include "fw_governor_steady.h"

#include <stdint.h>

#include <optional>

namespace fps {

inline constexpr float kSteadySecondMs = 1000.0f;

struct SteadyFeed {
    // The second under way: its frames and their time, and whether they
    // were played at more than one tier.
    SteadySecond under_way;
    bool mixed = false;
    // The tier the frames since the last call were played at.
    uint32_t tier = 0;
    // The governor window's lifetime count at the last call: the frames
    // pushed since are the newest.
    uint64_t seen = 0;
    // The steady mode's clock, in ms: the mod's clock at the first call, and
    // the time of every second closed since (the fraction of a ms not yet
    // counted aside).
    uint64_t clock_ms = 0;
    float clock_carry_ms = 0.0f;
    bool started = false;
};

// Adds one frame of `ms`; `mixed`: it may have been played at another tier
// than the second's frames before it. Returns the second this frame closes,
// if any, with the clock moved to its end; a second of more than one tier is
// returned without frames (it counts for the clock only).
std::optional<SteadySecond> steady_feed_frame(SteadyFeed& f, float ms, bool mixed);


}  // namespace fps
