// The time the mod keeps for what it does to the world in the steady
// auto-tune mode.
//
// The runtime's clock counts whole milliseconds of the performance counter,
// so a job due every 250 ms runs in the frame that crosses its mark, and
// which frame that is depends on where the frames fall between the
// counter's millisecond ticks: an accident of the moment the game started.
// One frame earlier or later, a density change or a culler pass leaves the
// traffic a little different, and the frame rates with it, from then on.
// In steady mode the mod reads the counter's microseconds and counts whole
// milliseconds from the sub-millisecond phase of its first reading, and runs
// its update step and the culler's pass on that count from the per-frame
// timer, so that the same frames make the same world wherever they fall.
// The count is never more than 1 ms behind the runtime's clock. The
// standard mode keeps the runtime's clock and timers.
#pragma once

#include <stdint.h>

namespace fps {

struct FpsSettings;

struct WorldClock {
    uint64_t phase_us = 0;  // the sub-millisecond part of the first reading
    bool phase_known = false;
    // The per-frame timer runs the update step and the culler's pass (the
    // runtime's timers for them stand aside), each last run at its mark.
    bool beating = false;
    uint64_t update_mark = 0;
    uint64_t culler_mark = 0;
};

// Auto-tune on in steady mode.
bool keeps_world_clock(const FpsSettings& s);

// The time of this tick for the world's jobs from the counter's reading in
// microseconds: whole milliseconds counted from the phase of the first.
uint64_t world_time_ms(WorldClock& c, uint64_t now_us);

}  // namespace fps
