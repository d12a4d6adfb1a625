// Frame statistics: the ring of recent frame times and the record computed
// from any list of them. All arithmetic is single precision in a fixed order,
// so that every figure the mod prints or writes is reproducible to the digit.
#pragma once

#include "vec.h"

#include <stdint.h>

#include <span>

namespace fps {

struct FrameStats {
    uint64_t samples = 0;
    float avg_fps = 0;
    float mean_ms = 0;
    float low1_fps = 0;
    float low01_fps = 0;
    float median_ms = 0;
    float p99_ms = 0;
    float min_ms = 0;
    float max_ms = 0;
    float jitter_ms = 0;
    float stutter_pct = 0;
};

// Reusable buffers for the computation, so that a snapshot taken every 250 ms
// allocates only while the window grows.
// They also keep, as sort keys, where the last list's median and slowest
// lay: the next snapshot of the same window is mostly the same list, so that
// one pass can set aside the few values near those places (a list for which
// the guess fails is ordered without it). Each window takes its own.
struct StatsScratch {
    quorl::rt::Vec<uint32_t> keys;
    quorl::rt::Vec<uint32_t> spare;
    uint64_t hint_samples = 0;  // 0: no guess
    uint32_t hint_low = 0;      // at most the median
    uint32_t hint_high = 0;     // at least the median
    uint32_t hint_top = 0;      // at most the first of the sorted slowest
};

// The statistics of the frame times `first` followed by `second` (one list
// in chronological order, split where a ring wraps). An empty list gives all
// zeros.
FrameStats compute_frame_stats(std::span<const float> first, std::span<const float> second, StatsScratch& scratch);
FrameStats compute_frame_stats(std::span<const float> list, StatsScratch& scratch);
FrameStats compute_frame_stats(std::span<const float> list);

// The square root, correctly rounded for every finite float; infinite for
// an infinite value, 0 for zero, negative values and NaN.
float stats_sqrt(float v);

class FrameWindow {
public:
    static constexpr uint64_t kMinSize = 16;
    static constexpr uint64_t kMaxSize = 65536;

    explicit FrameWindow(uint64_t requested = 900);
    FrameWindow(FrameWindow&&) noexcept = default;
    FrameWindow& operator=(FrameWindow&&) noexcept = default;

    void push(float ms) {
        m_samples.data()[m_head] = ms;
        m_head = m_head + 1 == m_size ? 0 : m_head + 1;
        if (m_filled < m_size) ++m_filled;
        ++m_lifetime;
    }

    // The newest min(count, filled) samples, oldest first, as at most two
    // spans of the ring.
    void recent(uint64_t count, std::span<const float>* first, std::span<const float>* second) const;
    // The same, copied into out (emptied first).
    void recent(uint64_t count, quorl::rt::Vec<float>& out) const;

    // Forgets the samples; the lifetime count remains.
    void clear() {
        m_head = 0;
        m_filled = 0;
    }

    FrameStats snapshot(StatsScratch& scratch) const;

    uint64_t size() const { return m_size; }
    uint64_t head() const { return m_head; }
    uint64_t filled() const { return m_filled; }
    uint64_t lifetime_count() const { return m_lifetime; }
    std::span<const float> ring() const { return m_samples.span(); }

private:
    quorl::rt::Vec<float> m_samples;
    uint64_t m_size = 0;
    uint64_t m_head = 0;
    uint64_t m_filled = 0;
    uint64_t m_lifetime = 0;
};

}  // namespace fps
