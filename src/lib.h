// The parts of the mod's definition that benchmarks and tests reach: the
// 250-ms update step.
#pragma once

#include <stdint.h>

namespace quorl {
class Runtime;
}

namespace fps {

struct FpsState;

// One run of the update step, the state already taken. Kept out of line so
// that instruction counts can name it.
__attribute__((noinline)) void update_step(FpsState& s, quorl::Runtime& r, uint64_t now_ms);

}  // namespace fps
