// The frame sampler: once per tick it takes the game's last frame into the
// frame windows, smooths it, tests it for a hitch, feeds the hitch damper and
// the hitch rows, records it for a running benchmark and hands it to the
// insight store. The pool counts and the play context are its slower
// probes, run from the update step.
#pragma once

#include <stdint.h>

namespace quorl {
class Runtime;
}

namespace fps {

struct FpsState;
class FpsShared;

inline constexpr float kMinFrameMs = 0.5f;
inline constexpr float kMaxFrameMs = 1000.0f;
inline constexpr float kSmoothing = 0.08f;
inline constexpr uint64_t kHitchWarmup = 120;
inline constexpr uint64_t kRowSpacingMs = 250;

// The 1-ms timer body: the cost clock and exclusive access around one frame,
// and the governor's work on it.
void sample_frame(const FpsShared& shared, quorl::Runtime& r, uint64_t now_ms);
// The frame itself, with the state already taken.
void sample_frame_body(FpsState& s, uint64_t now_ms);

// The live entries of the pedestrian, vehicle and object pools.
void count_pools(FpsState& s);
// The play context; the caller decides when (every 500 ms).
void sample_context(FpsState& s, uint64_t now_ms);

// 0 clear, 1 cloud, 2 rain, 3 storm, 4 fog, 5 any other type.
uint8_t weather_class(uint32_t type_hash);

}  // namespace fps
