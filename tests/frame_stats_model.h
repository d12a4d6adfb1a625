// An independent model of the frame statistics for tests: the rules written
// out plainly with std::sort and single-precision arithmetic in list order,
// to check figures the mod printed against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace statsmodel {

// The mean and spread come from the values in list order, since float sums depend on it, while the
// percentiles and lows come from a sorted copy.
struct Figures {
    uint64_t samples = 0;
    float avg_fps = 0, mean_ms = 0, low1_fps = 0, low01_fps = 0, median_ms = 0, p99_ms = 0, min_ms = 0, max_ms = 0,
          jitter_ms = 0, stutter_pct = 0;
};

// The jitter is the correctly rounded square root of the variance; none of
// a negative or NaN one.
inline float jitter_of(float variance) { return variance > 0.0f ? std::sqrt(variance) : 0.0f; }

// Sorted in the total order of the bits: negative NaNs first, -0 before +0,
// positive NaNs last (for lists with any of those; plain frame times sort the
// same either way).
inline bool total_less(float a, float b) {
    auto key = [](float f) {
        uint32_t u;
        __builtin_memcpy(&u, &f, 4);
        return (u & 0x80000000u) != 0 ? ~u : u ^ 0x80000000u;
    };
    return key(a) < key(b);
}

inline Figures figures(const std::vector<float>& list, bool total_order = false) {
    Figures f;
    const size_t n = list.size();
    if (n == 0) return f;
    const float nf = static_cast<float>(n);
    float sum = 0;
    for (float x : list) sum += x;
    const float mean = sum / nf;
    float sq = 0;
    for (float x : list) sq += (x - mean) * (x - mean);
    std::vector<float> sorted = list;
    if (total_order)
        std::sort(sorted.begin(), sorted.end(), total_less);
    else
        std::sort(sorted.begin(), sorted.end());
    auto index = [&](float share) {
        size_t i = static_cast<size_t>(static_cast<float>(n - 1) * share + 0.5f);
        return std::min(i, n - 1);
    };
    auto low = [&](float share) {
        size_t k = std::clamp<size_t>(static_cast<size_t>(nf * share), 1, n);
        float s = 0;
        for (size_t i = n - k; i < n; ++i) s += sorted[i];
        float m = s / static_cast<float>(k);
        return m > 0 ? 1000.0f / m : 0.0f;
    };
    f.samples = n;
    f.mean_ms = mean;
    f.avg_fps = mean > 0 ? 1000.0f / mean : 0.0f;
    f.median_ms = sorted[index(0.5f)];
    f.p99_ms = sorted[index(0.99f)];
    f.min_ms = sorted.front();
    f.max_ms = sorted.back();
    f.low1_fps = low(0.01f);
    f.low01_fps = low(0.001f);
    f.jitter_ms = jitter_of(sq / nf);
    size_t stutters = 0;
    for (float x : list) stutters += x > 2.0f * f.median_ms;
    f.stutter_pct = static_cast<float>(stutters) * 100.0f / nf;
    return f;
}

}  // namespace statsmodel
