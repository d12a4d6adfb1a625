// The steady mode's seconds cut from the frames.
#include "fw_governor_steady_feed.h"

namespace fps {

// Adds frames to the second under way until it reaches 1000 ms, then returns it whole, overshoot
// included, and starts an empty one.
std::optional<SteadySecond> steady_feed_frame(SteadyFeed& f, float ms, bool mixed) {
    SteadySecond& u = f.under_way;
    ++u.frames;
    u.ms += ms;
    f.mixed = f.mixed || mixed;
    if (u.ms < kSteadySecondMs) return std::nullopt;
    const SteadySecond closed = f.mixed ? SteadySecond{0, u.ms} : u;
    f.clock_carry_ms += u.ms;
    const uint32_t whole = static_cast<uint32_t>(f.clock_carry_ms);
    f.clock_ms += whole;
    // Closing at 1000.5 ms moves the clock 1000 and carries 0.5 over.
    f.clock_carry_ms -= static_cast<float>(whole);
    u = SteadySecond{};
    f.mixed = false;
    return closed;
}

}  // namespace fps
