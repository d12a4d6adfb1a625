// The main frame window of a long session, the input of the FrameStats
// measurements (stats_bench and stats_driver): a third more frames than it
// holds, so that it has wrapped, of 5 to 60 ms each from a 64-bit LCG.
#pragma once

#include "stats.h"

#include <stdint.h>

namespace bench {

inline void fill_as_in_a_long_session(fps::FrameWindow& w, uint64_t capacity) {
    uint64_t x = 1;
    for (uint64_t i = 0; i < capacity + capacity / 3; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        w.push(5.0f + static_cast<float>((x >> 40) % 55000) / 1000.0f);
    }
}

}  // namespace bench
