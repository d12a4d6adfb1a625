// Frame statistics over a list of frame times, and the frame window ring.
#include "stats.h"

namespace fps {

namespace {

using quorl::rt::Vec;

// Maps a float's bits to an unsigned key whose order is the numeric order
// (negative values below positive ones, NaN at the ends), so that an integer
// radix sort yields an ascending list without any comparison of NaNs.
inline uint32_t float_key(float f) {
    uint32_t b;
    __builtin_memcpy(&b, &f, 4);
    return (b & 0x80000000u) != 0 ? ~b : b ^ 0x80000000u;
}

inline float key_float(uint32_t k) {
    uint32_t b = (k & 0x80000000u) != 0 ? k ^ 0x80000000u : ~k;
    float f;
    __builtin_memcpy(&f, &b, 4);
    return f;
}

// Least-significant-digit radix sort in four byte passes; a pass whose digit
// is the same for every key is skipped. Returns the buffer holding the result.
uint32_t* radix_sort(uint32_t* keys, uint32_t* spare, size_t n) {
    uint32_t counts[4][256];
    __builtin_memset(counts, 0, sizeof counts);
    for (size_t i = 0; i < n; ++i) {
        uint32_t k = keys[i];
        ++counts[0][k & 0xFF];
        ++counts[1][(k >> 8) & 0xFF];
        ++counts[2][(k >> 16) & 0xFF];
        ++counts[3][k >> 24];
    }
    uint32_t* src = keys;
    uint32_t* dst = spare;
    for (int pass = 0; pass < 4; ++pass) {
        uint32_t* c = counts[pass];
        unsigned shift = static_cast<unsigned>(pass) * 8;
        if (c[(src[0] >> shift) & 0xFF] == n) continue;
        uint32_t total = 0;
        for (int d = 0; d < 256; ++d) {
            uint32_t here = c[d];
            c[d] = total;
            total += here;
        }
        for (size_t i = 0; i < n; ++i) {
            uint32_t k = src[i];
            dst[c[(k >> shift) & 0xFF]++] = k;
        }
        uint32_t* t = src;
        src = dst;
        dst = t;
    }
    return src;
}

// trunc(a × b + 0.5) with the product and the sum in single precision.
inline uint64_t rounded_index(uint64_t a, float b) {
    float v = static_cast<float>(a) * b + 0.5f;
    return static_cast<uint64_t>(v);
}

// The mean of the k largest of n sorted keys, summed upward in single precision.
inline float top_mean(const uint32_t* sorted, uint64_t n, uint64_t k) {
    float sum = 0.0f;
    for (uint64_t i = n - k; i < n; ++i) sum += key_float(sorted[i]);
    return sum / static_cast<float>(k);
}

inline uint64_t low_count(uint64_t n, float share) {
    uint64_t k = static_cast<uint64_t>(static_cast<float>(n) * share);
    if (k < 1) k = 1;
    if (k > n) k = n;
    return k;
}

}  // namespace

namespace {

inline uint32_t float_bits(float f) {
    uint32_t b;
    __builtin_memcpy(&b, &f, 4);
    return b;
}

inline float bits_float(uint32_t b) {
    float f;
    __builtin_memcpy(&f, &b, 4);
    return f;
}

inline double double_from_bits(uint64_t b) {
    double d;
    __builtin_memcpy(&d, &b, 8);
    return d;
}

inline uint64_t double_bits(double d) {
    uint64_t b;
    __builtin_memcpy(&b, &d, 8);
    return b;
}

}  // namespace

float stats_sqrt(float v) {
    if (!(v > 0.0f)) return 0.0f;  // zero, negative, NaN
    if (v > 3.4028235e38f) return v;  // infinite
    // In double: every float, subnormals included, is a normal double, and
    // the square of a float's neighbour midpoint (25 significant bits) is
    // exact there, which makes the final check below exact.
    const double x = v;
    // Halving the exponent gives a start within 6% of the root; five Newton
    // steps square that error down to the double's own precision.
    double g = double_from_bits((double_bits(x) >> 1) + (uint64_t{1023} << 51));
    for (int i = 0; i < 5; ++i) g = 0.5 * (g + x / g);
    // Round to float, then move to the float whose rounding interval holds
    // the root: r is correct when (r - ulp/2)^2 <= x < (r + ulp/2)^2. No root
    // of a float lies on a midpoint, so there are no ties.
    float r = static_cast<float>(g);
    for (int i = 0; i < 4; ++i) {
        const float up = bits_float(float_bits(r) + 1);
        const double hi = (static_cast<double>(r) + static_cast<double>(up)) * 0.5;
        if (hi * hi < x) {
            r = up;
            continue;
        }
        const float down = bits_float(float_bits(r) - 1);
        const double lo = (static_cast<double>(r) + static_cast<double>(down)) * 0.5;
        if (lo * lo > x) {
            r = down;
            continue;
        }
        break;
    }
    return r;
}

FrameStats compute_frame_stats(std::span<const float> first, std::span<const float> second, StatsScratch& scratch) {
    FrameStats s;
    const uint64_t n = first.size() + second.size();
    if (n == 0) return s;
    const float nf = static_cast<float>(n);

    float sum = 0.0f;
    for (float x : first) sum += x;
    for (float x : second) sum += x;
    const float mean = sum / nf;

    float squares = 0.0f;
    for (float x : first) squares += (x - mean) * (x - mean);
    for (float x : second) squares += (x - mean) * (x - mean);
    const float variance = squares / nf;

    scratch.keys.resize(n);
    scratch.spare.resize(n);
    uint32_t* keys = scratch.keys.data();
    size_t at = 0;
    for (float x : first) keys[at++] = float_key(x);
    for (float x : second) keys[at++] = float_key(x);
    const uint32_t* sorted = radix_sort(keys, scratch.spare.data(), n);

    uint64_t m = rounded_index(n - 1, 0.5f);
    if (m > n - 1) m = n - 1;
    const float median = key_float(sorted[m]);

    const float twice_median = 2.0f * median;
    uint64_t stutters = 0;
    for (float x : first) stutters += x > twice_median;
    for (float x : second) stutters += x > twice_median;

    const float low1_mean = top_mean(sorted, n, low_count(n, 0.01f));
    const float low01_mean = top_mean(sorted, n, low_count(n, 0.001f));

    uint64_t p = rounded_index(n - 1, 0.99f);
    if (p > n - 1) p = n - 1;

    s.samples = n;
    s.mean_ms = mean;
    s.avg_fps = mean > 0.0f ? 1000.0f / mean : 0.0f;
    s.low1_fps = low1_mean > 0.0f ? 1000.0f / low1_mean : 0.0f;
    s.low01_fps = low01_mean > 0.0f ? 1000.0f / low01_mean : 0.0f;
    s.median_ms = median;
    s.p99_ms = key_float(sorted[p]);
    s.min_ms = key_float(sorted[0]);
    s.max_ms = key_float(sorted[n - 1]);
    s.jitter_ms = stats_sqrt(variance);
    s.stutter_pct = static_cast<float>(stutters) * 100.0f / nf;
    return s;
}

FrameStats compute_frame_stats(std::span<const float> list, StatsScratch& scratch) {
    return compute_frame_stats(list, {}, scratch);
}

FrameStats compute_frame_stats(std::span<const float> list) {
    StatsScratch scratch;
    return compute_frame_stats(list, {}, scratch);
}

FrameWindow::FrameWindow(uint64_t requested) {
    m_size = requested < kMinSize ? kMinSize : requested > kMaxSize ? kMaxSize : requested;
    m_samples.resize(m_size, 0.0f);
}

void FrameWindow::recent(uint64_t count, std::span<const float>* first, std::span<const float>* second) const {
    uint64_t k = count < m_filled ? count : m_filled;
    uint64_t start = (m_head + m_size - k) % m_size;
    const float* data = m_samples.data();
    if (start + k <= m_size) {
        *first = {data + start, k};
        *second = {};
    } else {
        *first = {data + start, m_size - start};
        *second = {data, k - (m_size - start)};
    }
}

void FrameWindow::recent(uint64_t count, quorl::rt::Vec<float>& out) const {
    std::span<const float> a, b;
    recent(count, &a, &b);
    out.clear();
    out.append(a.data(), a.size());
    out.append(b.data(), b.size());
}

FrameStats FrameWindow::snapshot(StatsScratch& scratch) const {
    std::span<const float> a, b;
    recent(m_filled, &a, &b);
    return compute_frame_stats(a, b, scratch);
}

}  // namespace fps
