// Frame statistics over a list of frame times, and the frame window ring.
#include "stats.h"

namespace fps {

namespace {

using quorl::rt::Vec;

// Maps a float's bits to an unsigned key whose order is the numeric order
// (negative values below positive ones, NaN at the ends), so that an integer
// radix sort yields an ascending list without any comparison of NaNs.
inline uint32_t float_key(float f) {
    // 1.0f (0x3F800000) becomes 0xBF800000 and -1.0f (0xBF800000) becomes 0x407FFFFF. Negative
    // values are inverted whole because their bits grow as the value falls.
    uint32_t b;
    __builtin_memcpy(&b, &f, 4);
    return (b & 0x80000000u) != 0 ? ~b : b ^ 0x80000000u;
}

// The exact inverse of float_key: a set top bit in the key marks a value that had no sign bit.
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
    // One read of the keys fills the counts for all four passes, since moving keys about doesn't
    // change how often a digit occurs.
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
        // Reads src[0], so n must be at least 1; compute_frame_stats returns early on an empty
        // list.
        if (c[(src[0] >> shift) & 0xFF] == n) continue;
        uint32_t total = 0;
        // Turns counts into start positions: counts of 3 and 2 become 0 and 3.
        for (int d = 0; d < 256; ++d) {
            uint32_t here = c[d];
            c[d] = total;
            total += here;
        }
        // Going front to back keeps keys with equal digits in their earlier order, on which the
        // later passes depend.
        for (size_t i = 0; i < n; ++i) {
            uint32_t k = src[i];
            dst[c[(k >> shift) & 0xFF]++] = k;
        }
        // The buffers swap only after a pass that ran, so the result can end in either one and the
        // caller must use the returned pointer.
        uint32_t* t = src;
        src = dst;
        dst = t;
    }
    return src;
}

// Sorts n keys in place: by insertion when few, else by the radix sort (the
// spare buffer holds at least n).
void sort_keys(uint32_t* keys, uint32_t* spare, size_t n) {
    if (n <= 32) {
        for (size_t i = 1; i < n; ++i) {
            uint32_t k = keys[i];
            size_t j = i;
            for (; j > 0 && keys[j - 1] > k; --j) keys[j] = keys[j - 1];
            keys[j] = k;
        }
        return;
    }
    const uint32_t* sorted = radix_sort(keys, spare, n);
    if (sorted != keys) __builtin_memcpy(keys, sorted, n * sizeof *keys);
}

inline void swap_keys(uint32_t* a, uint32_t* b) {
    uint32_t t = *a;
    *a = *b;
    *b = t;
}

// Puts into keys[k] the key that a sort of keys[0, n) would put there, with
// no larger key before it and no smaller one after it (quickselect with a
// median-of-three pivot; a range that keeps failing to shrink is sorted).
void select_key(uint32_t* keys, uint32_t* spare, size_t n, size_t k) {
    size_t lo = 0, hi = n;  // the wanted position lies in [lo, hi)
    int rounds_left = 64;
    while (hi - lo > 16) {
        if (--rounds_left == 0) return sort_keys(keys + lo, spare, hi - lo);
        size_t mid = lo + (hi - lo) / 2;
        uint32_t* a = keys + lo;
        uint32_t* b = keys + mid;
        uint32_t* c = keys + hi - 1;
        if (*b < *a) swap_keys(a, b);
        if (*c < *b) swap_keys(b, c);
        if (*b < *a) swap_keys(a, b);
        const uint32_t pivot = *b;
        // Hoare partition of (lo, hi - 1): the ends already lie on their sides.
        size_t i = lo, j = hi - 1;
        for (;;) {
            do ++i;
            while (keys[i] < pivot);
            do --j;
            while (keys[j] > pivot);
            if (i >= j) break;
            swap_keys(keys + i, keys + j);
        }
        // [lo, j] holds keys <= pivot, (j, hi) keys >= pivot.
        if (k <= j)
            hi = j + 1;
        else
            lo = j + 1;
    }
    sort_keys(keys + lo, spare, hi - lo);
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
    // 900 samples give 9 for the 1% share. For 0.1% the product 0.9 truncates to 0 and is raised
    // to 1, which keeps top_mean from dividing by zero.
    uint64_t k = static_cast<uint64_t>(static_cast<float>(n) * share);
    if (k < 1) k = 1;
    if (k > n) k = n;
    return k;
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
    double g = __builtin_bit_cast(double, (__builtin_bit_cast(uint64_t, x) >> 1) + (uint64_t{1023} << 51));
    for (int i = 0; i < 5; ++i) g = 0.5 * (g + x / g);
    // Round to float, then move to the float whose rounding interval holds
    // the root: r is correct when (r - ulp/2)^2 <= x < (r + ulp/2)^2. No root
    // of a float lies on a midpoint, so there are no ties.
    float r = static_cast<float>(g);
    for (int i = 0; i < 4; ++i) {
        const float up = __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, r) + 1);
        const double hi = (static_cast<double>(r) + static_cast<double>(up)) * 0.5;
        if (hi * hi < x) {
            r = up;
            continue;
        }
        const float down = __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, r) - 1);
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
#pragma GCC unroll 16
    for (float x : first) sum += x;
#pragma GCC unroll 16
    for (float x : second) sum += x;
    const float mean = sum / nf;

    // Only a few places of the sorted list are read: the median, the P99 and
    // the slowest 1 % (summed in ascending order), and the minimum. From
    // `top` on, the list is needed sorted; `tail` values.
    uint64_t m = rounded_index(n - 1, 0.5f);
    if (m > n - 1) m = n - 1;
    uint64_t p = rounded_index(n - 1, 0.99f);
    if (p > n - 1) p = n - 1;
    const uint64_t low1 = low_count(n, 0.01f);
    const uint64_t low01 = low_count(n, 0.001f);
    const uint64_t top = p < n - low1 ? p : n - low1;
    const uint64_t tail = n - top;
    // How far from the median and the top the next guesses are put.
    const uint64_t reach = 16 + n / 64, top_reach = 8 + n / 256;

    scratch.keys.resize(2 * n);
    scratch.spare.resize(n);
    uint32_t* keys = scratch.keys.data();
    uint32_t* spare = scratch.spare.data();
    float squares = 0.0f;
    uint32_t min_key = 0xFFFFFFFFu;
    uint32_t median_key = 0;
    const uint32_t* sorted_top = nullptr;  // `tail` keys, ascending
    bool ordered = false;

    if (scratch.hint_samples == n) {
        // One pass: the values below the guess of the median counted (their
        // minimum kept), those from the guess of the top on set aside, those
        // between the median's two guesses set aside; the guesses held when
        // the median and the whole sorted tail lie where they were put.
        const uint32_t lo = scratch.hint_low, hi = scratch.hint_high, first_top = scratch.hint_top;
        uint32_t* mid = keys;
        uint32_t* tops = keys + n;
        size_t below = 0, nm = 0, nt = 0;
        auto place = [&](uint32_t k) {
            if (k < lo) {
                ++below;
                min_key = k < min_key ? k : min_key;
            } else if (k >= first_top) {
                tops[nt++] = k;
            } else if (k <= hi) {
                mid[nm++] = k;
            }
        };
        if (lo >= 0x80000000u) {
            // The key of a value without its sign bit is its bits with that
            // bit set; a value with it (negative, or a NaN of that sign) has
            // a key below 0x80000000 by either reckoning, below lo: only the
            // minimum needs true keys, taken again when such a value came.
            auto take = [&](float x) {
                squares += (x - mean) * (x - mean);
                place(__builtin_bit_cast(uint32_t, x) ^ 0x80000000u);
            };
#pragma GCC unroll 8
            for (float x : first) take(x);
#pragma GCC unroll 8
            for (float x : second) take(x);
            if (min_key < 0x80000000u) {
                min_key = 0xFFFFFFFFu;
                for (float x : first) min_key = float_key(x) < min_key ? float_key(x) : min_key;
                for (float x : second) min_key = float_key(x) < min_key ? float_key(x) : min_key;
            }
        } else {
            auto take = [&](float x) {
                squares += (x - mean) * (x - mean);
                place(float_key(x));
            };
            for (float x : first) take(x);
            for (float x : second) take(x);
        }
        if (below > 0 && below <= m && m < below + nm && nt >= tail) {
            const size_t r = m - below;
            select_key(mid, spare, nm, r);
            median_key = mid[r];
            sort_keys(tops, spare, nt);
            sorted_top = tops + (nt - tail);
            ordered = true;
            // The guesses stay while the median lies well inside the values
            // set aside and those are few; else the next ones are put
            // `reach` places either side of it (or where the values set
            // aside end sooner). Likewise the top's, `top_reach` before it.
            const size_t above = nm - r - 1;
            if (r < reach / 2 || above < reach / 2 || nm > 4 * reach + 8) {
                if (r >= reach) {
                    select_key(mid, spare, r, r - reach);
                    scratch.hint_low = mid[r - reach];
                }
                if (above >= reach) {
                    select_key(mid + r + 1, spare, above, reach - 1);
                    scratch.hint_high = mid[r + reach];
                }
            }
            const size_t before_top = nt - tail;
            if (before_top < top_reach / 2 || before_top > 3 * top_reach + 4)
                scratch.hint_top = tops[before_top >= top_reach ? before_top - top_reach : 0];
        }
    }

    if (!ordered) {
        // Every key, then selection: the median, the top, the tail sorted.
        uint32_t max_key = 0;
        const bool summed = scratch.hint_samples == n;
        squares = summed ? squares : 0.0f;
        min_key = 0xFFFFFFFFu;
        size_t at = 0;
        auto take = [&](float x) {
            if (!summed) squares += (x - mean) * (x - mean);
            const uint32_t k = float_key(x);
            keys[at++] = k;
            min_key = k < min_key ? k : min_key;
            max_key = k > max_key ? k : max_key;
        };
        for (float x : first) take(x);
        for (float x : second) take(x);
        scratch.hint_samples = 0;
        if (min_key != max_key) {  // a list of one value is sorted already
            select_key(keys, spare, n, m);
            if (top > m) {
                select_key(keys + m + 1, spare, n - m - 1, top - m - 1);
                sort_keys(keys + top + 1, spare, n - top - 1);
                // Guesses for the next list of this size: `reach` places
                // either side of the median, `top_reach` before the top.
                if (m >= reach && top >= m + 1 + top_reach + reach) {
                    select_key(keys, spare, m, m - reach);
                    scratch.hint_low = keys[m - reach];
                    const uint64_t first_top = top - top_reach;
                    select_key(keys + m + 1, spare, top - m - 1, first_top - m - 1);
                    scratch.hint_top = keys[first_top];
                    select_key(keys + m + 1, spare, first_top - m - 1, reach - 1);
                    scratch.hint_high = keys[m + reach];
                    scratch.hint_samples = n;
                }
            } else if (top == m) {
                sort_keys(keys + m + 1, spare, n - m - 1);
            } else {
                sort_keys(keys, spare, n);
            }
        }
        median_key = keys[m];
        sorted_top = keys + top;
    }
    const float variance = squares / nf;
    const float median = key_float(median_key);

    // A frame longer than twice the median has a key above that of twice
    // the median; when that key is at least the first of the sorted tail,
    // all such frames lie in the tail.
    const float twice_median = 2.0f * median;
    uint64_t stutters = 0;
    if (float_key(twice_median) >= sorted_top[0]) {
        for (uint64_t i = 1; i < tail; ++i) stutters += key_float(sorted_top[i]) > twice_median;
    } else {
        for (float x : first) stutters += x > twice_median;
        for (float x : second) stutters += x > twice_median;
    }

    const float low1_mean = top_mean(sorted_top, tail, low1);
    const float low01_mean = top_mean(sorted_top, tail, low01);

    s.samples = n;
    s.mean_ms = mean;
    s.avg_fps = mean > 0.0f ? 1000.0f / mean : 0.0f;
    s.low1_fps = low1_mean > 0.0f ? 1000.0f / low1_mean : 0.0f;
    s.low01_fps = low01_mean > 0.0f ? 1000.0f / low01_mean : 0.0f;
    s.median_ms = median;
    s.p99_ms = key_float(sorted_top[p - top]);
    s.min_ms = key_float(min_key);
    s.max_ms = key_float(sorted_top[tail - 1]);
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
    // The ring is filled to its full size at once, so push can write at any head position without
    // growing it.
    m_size = requested < kMinSize ? kMinSize : requested > kMaxSize ? kMaxSize : requested;
    m_samples.resize(m_size, 0.0f);
}

void FrameWindow::recent(uint64_t count, std::span<const float>* first, std::span<const float>* second) const {
    // With size 16, head 3, a full ring and count 5, start is 14: the first span takes slots 14
    // and 15, the second slots 0 to 2. Adding m_size before subtracting k keeps the unsigned sum
    // from going below zero.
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
