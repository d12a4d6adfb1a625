// What the store's own files (insights.cpp, insights_data.cpp) share and no
// one else needs.
#pragma once

#include "insights.h"

#include <stdint.h>

namespace fps {

inline constexpr uint64_t kLastTier = kInsightTiers - 1;

// A tier number as the store keeps it: anything past the last tier counts as the last.
inline uint64_t tier_index(uint64_t tier) { return tier < kLastTier ? tier : kLastTier; }

}  // namespace fps
