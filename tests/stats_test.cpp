// Frame statistics and the frame window: the exact single-precision figures,
// the index and count rules at their edges, and the ring's order.
#include "frame_stats_model.h"
#include "stats.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using fps::compute_frame_stats;
using fps::FrameStats;
using fps::FrameWindow;
using fps::StatsScratch;

class StatsTest : public ::testing::Test {
protected:
    void SetUp() override { quorl::test::install_test_host(); }
};

// Frame times of 5 to 60 ms with a tripled one every 97th frame, from a
// 64-bit LCG; the expected figures below were computed independently with
// emulated single-precision arithmetic.
std::vector<float> frames(size_t count, uint64_t seed) {
    std::vector<float> out;
    uint64_t x = seed;
    for (size_t i = 0; i < count; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        float ms = 5.0f + static_cast<float>((x >> 40) % 55000) / 1000.0f;
        if (i % 97 == 0) ms *= 3.0f;
        out.push_back(ms);
    }
    return out;
}

void expect_stats(const FrameStats& got, const FrameStats& want) {
    EXPECT_EQ(got.samples, want.samples);
    EXPECT_EQ(got.avg_fps, want.avg_fps);
    EXPECT_EQ(got.mean_ms, want.mean_ms);
    EXPECT_EQ(got.low1_fps, want.low1_fps);
    EXPECT_EQ(got.low01_fps, want.low01_fps);
    EXPECT_EQ(got.median_ms, want.median_ms);
    EXPECT_EQ(got.p99_ms, want.p99_ms);
    EXPECT_EQ(got.min_ms, want.min_ms);
    EXPECT_EQ(got.max_ms, want.max_ms);
    EXPECT_EQ(got.jitter_ms, want.jitter_ms);
    EXPECT_EQ(got.stutter_pct, want.stutter_pct);
}

TEST_F(StatsTest, FiguresMatchSinglePrecisionToTheLastDigit) {
    struct Case {
        size_t count;
        uint64_t seed;
        FrameStats want;
    } cases[] = {
        // Sums past 2^24 ulps: a double-precision sum would give 33.0814819 here.
        {20000, 1, {20000, 30.2284889f, 33.0813751f, 9.62215424f, 5.85167503f, 32.5970001f, 59.9000015f, 5.00500011f, 178.307999f, 17.7055321f, 0.735000014f}},
        {900, 3, {900, 30.3714809f, 32.9256248f, 10.9751148f, 7.75500345f, 32.8440018f, 59.9379997f, 5.02299976f, 128.949005f, 17.4354858f, 0.777777791f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<float> list = frames(c.count, c.seed);
        expect_stats(compute_frame_stats(list), c.want);
    }
}

TEST_F(StatsTest, SmallListsAndIndexEdges) {
    struct Case {
        const char* what;
        std::vector<float> list;
        FrameStats want;
    } cases[] = {
        {"empty", {}, {}},
        {"one frame is every figure", {16.0f}, {1, 62.5f, 16.0f, 62.5f, 62.5f, 16.0f, 16.0f, 16.0f, 16.0f, 0.0f, 0.0f}},
        // Median index trunc(2.0) = 2 (the upper middle), p99 index trunc(3.47) = 3,
        // k1 = 1; 40 > 2 × 10 is a stutter; variance 168.75.
        {"four frames", {10.0f, 40.0f, 10.0f, 10.0f}, {4, 57.1428566f, 17.5f, 25.0f, 25.0f, 10.0f, 40.0f, 10.0f, 40.0f, 12.9903812f, 25.0f}},
        // Exactly twice the median is not a stutter.
        {"twice the median", {10.0f, 10.0f, 20.0f}, {3, 75.0f, 13.333333f, 50.0f, 50.0f, 10.0f, 20.0f, 10.0f, 20.0f, 4.71404552f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_stats(compute_frame_stats(c.list), c.want);
    }
}

// The figures read a few places of the sorted list (the median, the P99, the
// slowest 1 %); they must be those of a full sort for every size and shape
// of list: few or many equal values, sorted either way, one spike, signed
// zeros, negatives and NaNs (in the bits' total order).
TEST_F(StatsTest, FiguresEqualThoseOfAFullSortForEveryShape) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto shape = [&](int kind, size_t n, uint64_t seed) {
        std::vector<float> out;
        uint64_t x = seed;
        for (size_t i = 0; i < n; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            uint64_t r = x >> 33;
            float v = 0;
            switch (kind) {
            case 0: v = 5.0f + static_cast<float>(r % 55000) / 1000.0f; break;  // spread
            case 1: v = static_cast<float>(r % 3) + 16.0f; break;              // three values
            case 2: v = 16.6f; break;                                           // all equal
            case 3: v = static_cast<float>(i) * 0.25f; break;                   // ascending
            case 4: v = static_cast<float>(n - i) * 0.25f; break;               // descending
            case 5: v = i == n / 3 ? 900.0f : 16.0f + static_cast<float>(r % 7) * 0.01f; break;  // one spike
            case 6: v = r % 4 == 0 ? -0.0f : r % 4 == 1 ? 0.0f : static_cast<float>(r % 100) - 50.0f; break;
            case 7: v = r % 50 == 0 ? (r % 100 == 0 ? nan : -nan) : static_cast<float>(r % 1000) / 10.0f; break;
            }
            out.push_back(v);
        }
        return out;
    };
    StatsScratch scratch;
    const size_t sizes[] = {1, 2, 3, 5, 16, 17, 33, 99, 100, 101, 250, 899, 900, 901, 2000, 20000};
    for (int kind = 0; kind < 8; ++kind)
        for (size_t n : sizes)
            for (uint64_t seed = 1; seed <= 3; ++seed) {
                std::vector<float> list = shape(kind, n, seed);
                statsmodel::Figures want = statsmodel::figures(list, true);
                // Split as a wrapped ring would give it.
                size_t cut = n / 3;
                FrameStats got = compute_frame_stats(std::span<const float>(list.data(), cut),
                                                     std::span<const float>(list.data() + cut, n - cut), scratch);
                auto same = [](float a, float b) { return __builtin_memcmp(&a, &b, 4) == 0; };
                SCOPED_TRACE(::testing::Message() << "shape " << kind << ", " << n << " samples, seed " << seed);
                EXPECT_EQ(got.samples, want.samples);
                EXPECT_TRUE(same(got.mean_ms, want.mean_ms));
                EXPECT_TRUE(same(got.avg_fps, want.avg_fps));
                EXPECT_TRUE(same(got.median_ms, want.median_ms));
                EXPECT_TRUE(same(got.p99_ms, want.p99_ms));
                EXPECT_TRUE(same(got.min_ms, want.min_ms));
                EXPECT_TRUE(same(got.max_ms, want.max_ms));
                EXPECT_TRUE(same(got.low1_fps, want.low1_fps));
                EXPECT_TRUE(same(got.low01_fps, want.low01_fps));
                EXPECT_TRUE(same(got.jitter_ms, want.jitter_ms));
                EXPECT_TRUE(same(got.stutter_pct, want.stutter_pct));
            }
}

// Snapshots of one window every 15 frames, as the update step takes them:
// the later ones start from where the last one's median and slowest lay.
// Every figure must still be that of a full sort, when the frame times stay
// alike, drift, jump to another level, or spike, and the guess must carry
// most snapshots of a full window while the times stay alike or drift.
TEST_F(StatsTest, SnapshotsOfASlidingWindowMatchAFullSort) {
    for (uint64_t size : {240u, 900u, 5000u}) {
        FrameWindow w(size);
        StatsScratch scratch;
        uint64_t x = size;
        int guessed = 0, snapshots = 0;
        for (int frame = 0; frame < 12000; ++frame) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            const float noise = static_cast<float>((x >> 40) % 1000) / 1000.0f;
            float ms = 16.0f + noise;                                   // steady
            if (frame > 3000) ms = 16.0f + noise + static_cast<float>(frame - 3000) * 0.002f;  // drifting
            if (frame > 6000) ms = 33.0f + noise * 4.0f;                // another level
            if (frame > 8000 && frame % 37 == 0) ms = 120.0f + noise;   // spikes
            if (frame > 10000 && frame % 501 == 0) ms = -std::numeric_limits<float>::quiet_NaN();
            if (frame > 9000 && frame < 10000 && frame % 97 == 0) ms = -2.5f - noise;  // negatives, the minimum
            w.push(ms);
            if (frame % 15 != 14) continue;
            const bool had_guess = scratch.hint_samples == w.filled();
            FrameStats got = w.snapshot(scratch);
            std::vector<float> list;
            {
                std::span<const float> a, b;
                w.recent(w.filled(), &a, &b);
                list.assign(a.begin(), a.end());
                list.insert(list.end(), b.begin(), b.end());
            }
            statsmodel::Figures want = statsmodel::figures(list, true);
            auto same = [](float u, float v) { return __builtin_memcmp(&u, &v, 4) == 0; };
            SCOPED_TRACE(::testing::Message() << size << " samples, frame " << frame);
            ASSERT_TRUE(same(got.median_ms, want.median_ms) && same(got.p99_ms, want.p99_ms) &&
                        same(got.min_ms, want.min_ms) && same(got.max_ms, want.max_ms) &&
                        same(got.low1_fps, want.low1_fps) && same(got.low01_fps, want.low01_fps) &&
                        same(got.stutter_pct, want.stutter_pct) && same(got.jitter_ms, want.jitter_ms) &&
                        same(got.mean_ms, want.mean_ms));
            if (frame < 6000 && w.filled() == size) {  // steady or drifting, the window full
                ++snapshots;
                guessed += had_guess && scratch.hint_samples == w.filled();
            }
        }
        EXPECT_GE(guessed * 10, snapshots * 9) << size << " samples: the guess held in " << guessed << " of "
                                                << snapshots << " snapshots of a steady or drifting stretch";
    }
}

TEST_F(StatsTest, LowsTakeOnePercentAndOnePermilleOfTheSlowest) {
    // 900 frames: k1 = 9, k01 = trunc(0.9) raised to 1. 891 frames of 10 ms
    // fill sorted[0..890], so the p99 index trunc(890.51) = 890 still reads 10.
    std::vector<float> list(891, 10.0f);
    for (int i = 2; i <= 10; ++i) list.insert(list.begin() + i * 37, static_cast<float>(i * 10));
    FrameStats s = compute_frame_stats(list);
    EXPECT_EQ(s.samples, 900u);
    EXPECT_EQ(s.low1_fps, 1000.0f / 60.0f);  // mean of 20..100
    EXPECT_EQ(s.low01_fps, 10.0f);           // the 100-ms frame alone
    EXPECT_EQ(s.p99_ms, 10.0f);
    EXPECT_EQ(s.median_ms, 10.0f);
    EXPECT_EQ(s.stutter_pct, 800.0f / 900.0f);  // 30..100 ms are above 20
}

TEST_F(StatsTest, UnorderedInputSortsWithoutHarm) {
    // Negative, zero and NaN values never reach the computation from the
    // sampler, but a list that holds them must still sort and never read
    // outside the list.
    std::vector<float> list = {5.0f, -3.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f};
    FrameStats s = compute_frame_stats(list);
    EXPECT_EQ(s.min_ms, -3.0f);
    EXPECT_EQ(s.median_ms, 2.0f);
    EXPECT_TRUE(s.max_ms != s.max_ms) << "NaN sorts last";
    EXPECT_EQ(s.jitter_ms, 0.0f) << "a NaN variance gives no jitter";
}

TEST_F(StatsTest, SquareRootIsCorrectlyRoundedOrZero) {
    // The jitter of a hand-edited data.txt can be any float: 1e20 must give
    // 1e10, an infinite variance an infinite jitter; only what has no square
    // root (negative, NaN) gives 0.
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float min_normal = std::numeric_limits<float>::min();
    struct Case {
        float v, want;
    } cases[] = {
        {0.0f, 0.0f}, {-0.0f, 0.0f}, {-4.0f, 0.0f}, {-inf, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {inf, inf}, {1.0f, 1.0f}, {0.25f, 0.5f}, {168.75f, std::sqrt(168.75f)}, {250000.0f, 500.0f},
        {1e20f, std::sqrt(1e20f)}, {1e13f, std::sqrt(1e13f)}, {max, std::sqrt(max)}, {tiny, std::sqrt(tiny)},
        {min_normal, std::sqrt(min_normal)}, {2.0f, std::sqrt(2.0f)}, {16777215.0f, std::sqrt(16777215.0f)},
    };
    for (const Case& c : cases) EXPECT_EQ(fps::stats_sqrt(c.v), c.want) << c.v;
    EXPECT_EQ(fps::stats_sqrt(1e20f), 1e10f);

    // Every positive finite float in a stride that visits all exponents and
    // many significands (both parities of the exponent), bit for bit.
    const uint32_t last = 0x7F7FFFFFu;
    uint64_t wrong = 0, first_wrong = 0;
    for (uint64_t b = 1; b <= last; b += 509) {
        float v = std::bit_cast<float>(static_cast<uint32_t>(b));
        if (std::bit_cast<uint32_t>(fps::stats_sqrt(v)) != std::bit_cast<uint32_t>(std::sqrt(v)) && wrong++ == 0)
            first_wrong = b;
    }
    EXPECT_EQ(wrong, 0u) << "first at bits " << std::hex << first_wrong;
    // And the floats next to every power of two and every perfect square of
    // a few sizes, where a last-bit error would show first.
    for (int e = -149; e <= 127; ++e) {
        uint32_t p = std::bit_cast<uint32_t>(std::ldexp(1.0f, e));
        for (uint32_t b = p > 8 ? p - 8 : 1; b <= p + 8 && b <= last; ++b) {
            float v = std::bit_cast<float>(b);
            ASSERT_EQ(fps::stats_sqrt(v), std::sqrt(v)) << v;
        }
    }
    for (uint32_t r = 1; r < 5000; r += 7) {
        uint32_t p = std::bit_cast<uint32_t>(static_cast<float>(r) * static_cast<float>(r));
        for (uint32_t b = p - 2; b <= p + 2; ++b) {
            float v = std::bit_cast<float>(b);
            ASSERT_EQ(fps::stats_sqrt(v), std::sqrt(v)) << v;
        }
    }
}

TEST_F(StatsTest, WindowSizeIsClamped) {
    struct Case {
        uint64_t requested, size;
    } cases[] = {{0, 16}, {5, 16}, {16, 16}, {900, 900}, {65536, 65536}, {70000, 65536}};
    for (const Case& c : cases) {
        FrameWindow w(c.requested);
        EXPECT_EQ(w.size(), c.size) << c.requested;
        EXPECT_EQ(w.filled(), 0u);
        for (float x : w.ring()) ASSERT_EQ(x, 0.0f);
    }
}

TEST_F(StatsTest, WindowKeepsTheNewestInOrderAcrossTheWrap) {
    FrameWindow w(900);
    for (int i = 0; i < 1000; ++i) w.push(static_cast<float>(i));
    EXPECT_EQ(w.filled(), 900u);
    EXPECT_EQ(w.lifetime_count(), 1000u);
    EXPECT_EQ(w.head(), 100u);

    quorl::rt::Vec<float> out;
    struct Case {
        uint64_t count;
        size_t size;
        float first;
    } cases[] = {{0, 0, 0}, {1, 1, 999}, {50, 50, 950}, {150, 150, 850}, {900, 900, 100}, {5000, 900, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        w.recent(c.count, out);
        ASSERT_EQ(out.size(), c.size);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.first + static_cast<float>(i));
    }

    // Clearing keeps the lifetime count; new pushes start at the front.
    w.clear();
    EXPECT_EQ(w.filled(), 0u);
    EXPECT_EQ(w.lifetime_count(), 1000u);
    StatsScratch scratch;
    EXPECT_EQ(w.snapshot(scratch).samples, 0u);
    w.push(7.0f);
    w.recent(10, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(w.lifetime_count(), 1001u);
}

TEST_F(StatsTest, SnapshotSumsInTimeOrderNotRingOrder) {
    // After 1234 pushes into a ring of 1000 the oldest sample sits at index
    // 234; summing the ring from index 0 would change the mean and jitter.
    std::vector<float> list = frames(1234, 7);
    FrameWindow w(1000);
    for (float x : list) w.push(x);
    StatsScratch scratch;
    expect_stats(w.snapshot(scratch), {1000, 30.2185402f, 33.0922661f, 9.13861275f, 5.87257671f, 32.6210022f, 59.7999992f,
                                       5.02600002f, 170.283005f, 17.8921013f, 0.800000012f});
}

}  // namespace
