// The frame sampler against a stand-in game: frame de-duplication and the
// validity range, smoothing, the hitch test with its warm-up and adaptive
// threshold, the recent-hitch list with the damper, hitch rows; the pool and
// play-context probes; exclusive access to the state.
#include "fps_state.h"
#include "fw_fake_game.h"
#include "fw_tiers.h"
#include "host.h"
#include "sampler.h"

#include <cmath>
#include <limits>

namespace {

using fps::FpsState;
using fwtest::FakeGameTest;
using Calls = std::vector<std::string>;

// The frame time in seconds whose product with 1000 in single precision is
// exactly `ms`, as the game would report it.
float seconds_for(float ms) {
    float s = ms / 1000.0f;
    // The division rounds and so does the product, so s * 1000 can miss `ms` by a last bit. Each
    // pass moves s to the neighbouring float, up if the product is too small and down if it is too
    // large.
    for (int i = 0; i < 8 && s * 1000.0f != ms; ++i) s = std::nextafter(s, s * 1000.0f < ms ? 1.0f : 0.0f);
    // Eight steps may run out without a match. This check then fails the test, so a limit case
    // never runs quietly on a value beside the limit.
    EXPECT_EQ(s * 1000.0f, ms);
    return s;
}

class SamplerTest : public FakeGameTest {
protected:
    // One new game frame of `ms`, sampled at `now`.
    void frame(float ms, uint64_t now) {
        // Plain division, without the correction of seconds_for: a test that compares exactly
        // needs a value that survives the round trip through seconds, as 20, 50 and 120 do below.
        world.frame_seconds = ms / 1000.0f;
        // Without a new counter, a second frame of equal length would be taken for the one already
        // seen.
        ++world.frame_counter;
        fps::sample_frame_body(s, now);
    }
    void warm_up(uint64_t now = 0) {
        // All these frames may share one `now`, since frames are told apart by counter and time
        // and not by the clock. After them the next frame can be a hitch.
        for (uint64_t i = 0; i < fps::kHitchWarmup; ++i) frame(16.0f, now);
    }
    // Fresh for each test, as googletest builds a new fixture every time. Its member s.world is
    // the mod's own record; the plain `world` in the tests is the fake game.
    FpsState s;
};

TEST_F(SamplerTest, SameFrameTwiceIsSampledOnce) {
    frame(16.0f, 0);
    // Only `now` differs from the call before, and that alone does not make a new frame.
    fps::sample_frame_body(s, 1);
    EXPECT_EQ(s.main_window.lifetime_count(), 1u);

    // A new counter with the same time is a new frame, and so is a new time.
    ++world.frame_counter;
    fps::sample_frame_body(s, 2);
    world.frame_seconds = 0.017f;
    fps::sample_frame_body(s, 3);
    EXPECT_EQ(s.main_window.lifetime_count(), 3u);
    EXPECT_EQ(s.governor_window.lifetime_count(), 3u);
}

TEST_F(SamplerTest, OnlyFramesOfHalfAMillisecondToOneSecondCount) {
    struct Case {
        float seconds;
        bool sampled;
    } cases[] = {
        {seconds_for(0.5f), true},
        {seconds_for(1000.0f), true},
        {seconds_for(0.49f), false},
        {std::nextafter(seconds_for(1000.0f), 2.0f), false},
        {0.0f, false},
        {-0.016f, false},
        {std::numeric_limits<float>::infinity(), false},
        {std::numeric_limits<float>::quiet_NaN(), false},
    };
    // Both limits are inclusive. One float above 1 s is about 1.00000012 s, which becomes about
    // 1000.00012 ms and is refused. The state carries over between cases, so each one checks the
    // growth of the count and not its total.
    for (const Case& c : cases) {
        uint64_t before = s.main_window.lifetime_count();
        world.frame_seconds = c.seconds;
        ++world.frame_counter;
        fps::sample_frame_body(s, 10);
        EXPECT_EQ(s.main_window.lifetime_count() - before, c.sampled ? 1u : 0u) << c.seconds;
        EXPECT_EQ(s.last_frame_counter, world.frame_counter) << "an ignored frame stays the last seen";
    }
}

TEST_F(SamplerTest, SmoothingStartsAtTheFirstFrame) {
    // Empty and not zero before the first frame, so the first time is taken whole instead of being
    // blended up from 0.
    EXPECT_FALSE(s.smoothed_ms.has_value());
    frame(20.0f, 0);
    EXPECT_EQ(s.smoothed_ms, std::optional<float>(20.0f));
    frame(45.0f, 0);
    // 20 + (45 - 20) * 0.08 = 22 ms. It is written as the same float operations because the
    // comparison is exact.
    EXPECT_EQ(s.smoothed_ms, std::optional<float>(20.0f + 25.0f * 0.08f));
}

TEST_F(SamplerTest, HitchesNeedSpikeWarmUpAndTwiceTheMedian) {
    // The first 120 frames are never hitches, whatever their time.
    for (int i = 0; i < 120; ++i) frame(200.0f, 0);
    EXPECT_EQ(s.hitch_frames, 0u);
    frame(200.0f, 0);
    EXPECT_EQ(s.hitch_frames, 1u) << "the 121st can be";

    struct Case {
        const char* what;
        bool adaptive;
        float median;
        float spike;
        float ms;
        bool hitch;
    } cases[] = {
        {"below twice the median", true, 30.0f, 50.0f, 55.0f, false},
        {"twice the median", true, 30.0f, 50.0f, 60.0f, true},
        {"no snapshot yet: spike alone", true, 0.0f, 50.0f, 55.0f, true},
        {"adaptive off", false, 30.0f, 50.0f, 55.0f, true},
        {"below the spike", true, 10.0f, 50.0f, 49.9f, false},
        {"exactly the spike", false, 0.0f, 50.0f, 50.0f, true},
    };
    // With the adaptive test on, a hitch must reach both the spike and twice the median. Median 30
    // and spike 50 need 60 ms, so 55 fails; median 10 gives only 20, so the spike decides and 49.9
    // fails. A median of 0 adds no demand.
    for (const Case& c : cases) {
        s.settings.adaptive_hitch = c.adaptive;
        s.stats.median_ms = c.median;
        s.settings.spike_ms = c.spike;
        uint64_t before = s.hitch_frames;
        frame(c.ms, 0);
        EXPECT_EQ(s.hitch_frames - before, c.hitch ? 1u : 0u) << c.what;
    }
}

TEST_F(SamplerTest, BurstsStartTheDamperAndRowsAreSpacedOut) {
    warm_up();
    s.settings.adaptive_hitch = false;
    // Hitches at 1.0, 1.1 and 3.0 s start damping; at 7.0 s the 1.0-s one is
    // exactly 6 s old and stays; at 12.5 s only the 7-s one is left, so two do
    // not extend the damping; at 12.6 s three do.
    struct Hitch {
        uint64_t at;
        size_t in_list;
        // 0 until damping first starts; afterwards 25 s past the latest hitch that made three or
        // more in the list, as in 3000 + 25000 = 28000.
        uint64_t damping_until;
        // Total rows so far. The hitches at 1100 and 12600 come only 100 ms after a row, so they
        // join the list but add no row.
        size_t rows;
    } hitches[] = {
        {1000, 1, 0, 1},      {1100, 2, 0, 1},      {3000, 3, 28000, 2},
        {7000, 4, 32000, 3},  {12500, 2, 32000, 4}, {12600, 3, 37600, 4},
    };
    for (const Hitch& h : hitches) {
        frame(80.0f, h.at);
        EXPECT_EQ(s.recent_hitches.size(), h.in_list) << h.at;
        EXPECT_EQ(s.damping_until, h.damping_until) << h.at;
        EXPECT_EQ(s.hitch_rows.size(), h.rows) << h.at;
    }
    // One line for the whole test: the hitches at 7000 and 12600 extend a damping that is still
    // running, and an extension logs nothing.
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: hitch burst (3 in 6 s): damping traffic"});
    for (size_t i = 1; i < s.hitch_rows.size(); ++i)
        EXPECT_GE(s.hitch_rows[i].time_ms - s.hitch_rows[i - 1].time_ms, 250u);
    EXPECT_EQ(s.rows_taken, 4u);
    EXPECT_TRUE(s.hitch_rows_pending);
}

TEST_F(SamplerTest, HitchRowsHoldPlaceContextAndFreshPools) {
    warm_up();
    s.tier = 3;
    s.context.speed = 31.0f;
    s.context.valid = true;
    world.pool_counts[0] = 51;
    world.pool_counts[1] = 22;
    world.pool_counts[2] = 333;
    frame(120.0f, 1000);
    ASSERT_EQ(s.hitch_rows.size(), 1u);
    // Used only until the next frame: adding a row may move the elements, so the checks after it
    // index the list again.
    const fps::HitchRecord& row = s.hitch_rows[0];
    EXPECT_EQ(row.time_ms, 1000u);
    EXPECT_EQ(row.peds, 51u);
    EXPECT_EQ(row.vehicles, 22u);
    EXPECT_EQ(row.objects, 333u);
    EXPECT_EQ(row.tier, 3u);
    EXPECT_EQ(row.frame_ms, 120.0f);
    EXPECT_EQ(row.context.speed, 31.0f);
    EXPECT_EQ(row.x, 100.0f);
    EXPECT_EQ(row.y, 200.0f);
    EXPECT_EQ(row.z, 30.0f);
    EXPECT_EQ(s.pools.peds, 0u) << "the row's counts are its own";

    // Without a player the row is still taken, but its position is zero and not the last known
    // place.
    world.player = false;
    frame(120.0f, 2000);
    ASSERT_EQ(s.hitch_rows.size(), 2u);
    EXPECT_EQ(s.hitch_rows[1].x, 0.0f);
    EXPECT_EQ(s.hitch_rows[1].y, 0.0f);
    EXPECT_EQ(s.hitch_rows[1].z, 0.0f);
}

TEST_F(SamplerTest, TheThousandAndFirstRowDropsTheFirst) {
    warm_up();
    s.settings.hitch_damper = false;
    // Rows may be 250 ms apart at the closest, so every frame here gives one: 1001 rows from 250
    // to 250250 ms. The list holds 1000, so the row of 250 goes and 500 becomes the first.
    for (uint64_t i = 1; i <= 1001; ++i) frame(100.0f, i * 250);
    ASSERT_EQ(s.hitch_rows.size(), 1000u);
    EXPECT_EQ(s.hitch_rows[0].time_ms, 500u);
    EXPECT_EQ(s.hitch_rows[999].time_ms, 1001u * 250);
}

TEST_F(SamplerTest, NewFramesStepARunningFade) {
    // Starts at 1000 and lasts 1500 ms, from strength 0 to 1. At 1750 it is 750 / 1500 = 0.5; at
    // 2600 it is past its end at 2500, so the strength stays at 1 and the fade is removed.
    s.world.fade = fps::PostFxFade{"quorl_fps_high", 1000, 1500, 0.0f, 1.0f};
    s.world.active_modifier = fps::kTiers[1].modifier;
    frame(16.0f, 1750);
    EXPECT_EQ(world.strength, 0.5f);
    fps::sample_frame_body(s, 2600);  // the same frame: nothing
    EXPECT_EQ(world.strength, 0.5f);
    frame(16.0f, 2600);
    EXPECT_EQ(world.strength, 1.0f);
    EXPECT_FALSE(s.world.fade.has_value());
}

TEST_F(SamplerTest, SteadySamplingDoesNotAllocate) {
    warm_up();
    s.settings.adaptive_hitch = false;
    s.recent_hitches.reserve(fps::kRecentHitchCapacity);  // as the start hook does
    s.hitch_rows.reserve(fps::kMaxHitchRows);
    // Hitches every 800 ms keep one damping running (its start logs once).
    auto run = [&](uint64_t from, uint64_t count) {
        for (uint64_t i = from; i < from + count; ++i) frame(i % 50 == 0 ? 90.0f : 16.0f, 1000 + i * 16);
    };
    // Takes the start of the damping and its log line out of the measured part. The second run
    // goes on from frame 500, so the clock has no gap.
    run(0, 500);
    uint64_t before = sim::host_state().alloc_calls.load();
    run(500, 2000);
    EXPECT_EQ(sim::host_state().alloc_calls.load(), before);
    // Shows that the measured path did take hitches: one in 50 frames over 2500 frames is 50, each
    // far enough from the last for a row.
    EXPECT_GT(s.hitch_rows.size(), 10u);
}

TEST_F(SamplerTest, AHitchOnEveryFrameAtTheLowestSpikeDoesNotAllocate) {
    // spike_ms at its lowest and the adaptive test off: every 10-ms frame is
    // a hitch, and the 6-s list is as long as it can get.
    warm_up();
    s.settings.adaptive_hitch = false;
    s.settings.spike_ms = 10.0f;
    s.recent_hitches.reserve(fps::kRecentHitchCapacity);  // as the start hook does
    s.hitch_rows.reserve(fps::kMaxHitchRows);
    // Must come out as exactly 10 ms: a product one float lower would be below the spike, and no
    // frame would be a hitch.
    world.frame_seconds = seconds_for(10.0f);
    uint64_t now = 1000;
    auto run = [&](uint64_t frames) {
        for (uint64_t i = 0; i < frames; ++i) {
            ++world.frame_counter;
            fps::sample_frame_body(s, now += 10);
        }
    };
    run(100);
    uint64_t before = sim::host_state().alloc_calls.load();
    // The list holds about 100 entries when measuring starts, so this run covers both its growth
    // to full length and the steady dropping of old entries.
    run(1200);
    EXPECT_EQ(sim::host_state().alloc_calls.load(), before);
    // 6 s of 10-ms frames is 600 steps, and an entry exactly 6 s old stays, which makes 601. The
    // reserved capacity must be no less than this.
    EXPECT_EQ(s.recent_hitches.size(), 601u);
}

TEST_F(SamplerTest, PoolCountsAreTheLiveEntries) {
    fps::count_pools(s);
    EXPECT_EQ(s.pools.peds, 40u);
    EXPECT_EQ(s.pools.vehicles, 25u);
    EXPECT_EQ(s.pools.objects, 300u);
}

TEST_F(SamplerTest, WeatherClassesByTypeHash) {
    struct Case {
        uint32_t hash;
        uint8_t cls;
    } cases[] = {
        {0x36A83D84, 0}, {0x614A1F91, 0}, {0x19D4F1D9, 1}, {0x30FDAF5C, 1}, {0xBB898D2D, 1},
        {0x54A69840, 2}, {0x995C7F44, 2}, {0xE72679D5, 2}, {0x320D0951, 3}, {0x75A9E268, 3},
        {0x7C1C4A13, 3}, {0xB677829F, 3}, {0x5974E8E5, 4}, {0xD61BDE01, 4}, {0, 5}, {0x12345678, 5},
    };
    // The last two hashes, zero and an unknown one, fall to class 5.
    for (const Case& c : cases) EXPECT_EQ(fps::weather_class(c.hash), c.cls) << std::hex << c.hash;
}

TEST_F(SamplerTest, ContextTakesPlaceSpeedTimeWeatherAndDamping) {
    // Unlike a hitch row, a context sample does not count the pools itself. It copies these stored
    // numbers, which differ from the fake game's 40, 25 and 300 to show it.
    s.pools = {11, 22, 33};
    struct Case {
        const char* what;
        bool in_vehicle;
        uint32_t hour;
        quorl::WeatherTransition weather;
        uint32_t interior;
        float speed;
        bool night;
        uint8_t weather_class;
    } cases[] = {
        {"on foot at noon", false, 12, {0x36A83D84, 0x54A69840, 0.49f}, 0, 1.5f, false, 0},
        {"driving at 20:00 into rain", true, 20, {0x36A83D84, 0x54A69840, 0.5f}, 0, 20.0f, true, 2},
        {"05:00 inside", false, 5, {0x5974E8E5, 0x36A83D84, 0.0f}, 9, 1.5f, true, 4},
        {"06:00", false, 6, {0x12345678, 0x12345678, 1.0f}, 0, 1.5f, false, 5},
    };
    uint64_t now = 1000;
    // The weather blend switches at one half: 0.49 still gives the class of the first type, 0.5
    // that of the second. Hours 20 and 5 are night, 6 is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.in_vehicle = c.in_vehicle;
        world.hour = c.hour;
        world.weather = c.weather;
        world.interior = c.interior;
        fps::sample_context(s, now += 500);
        const fps::ContextSample& x = s.context;
        EXPECT_TRUE(x.valid);
        EXPECT_EQ(s.marks.context, now);
        EXPECT_EQ(x.in_vehicle, c.in_vehicle);
        EXPECT_EQ(x.speed, c.speed);
        EXPECT_EQ(x.night, c.night);
        EXPECT_EQ(x.weather_class, c.weather_class);
        EXPECT_EQ(x.inside, c.interior != 0);
        EXPECT_EQ(x.x, 100.0f);
        EXPECT_EQ(x.y, 200.0f);
        EXPECT_EQ(x.vehicles, 22u);
        EXPECT_EQ(x.peds, 11u);
        EXPECT_EQ(x.objects, 33u);
        EXPECT_FALSE(x.damper_active);
    }

    s.damping_until = now + 1000;
    fps::sample_context(s, now += 500);
    EXPECT_TRUE(s.context.damper_active);
    s.settings.hitch_damper = false;
    fps::sample_context(s, now += 500);
    EXPECT_FALSE(s.context.damper_active);

    // No player: not valid, the rest as it was.
    world.player = false;
    world.hour = 12;
    fps::sample_context(s, now += 500);
    EXPECT_FALSE(s.context.valid);
    EXPECT_EQ(s.context.weather_class, 5);
    EXPECT_EQ(s.context.x, 100.0f);
}

TEST_F(SamplerTest, CameraTurnIsDegreesPerSecondTheShortWayRound) {
    struct Step {
        uint64_t now;
        float heading;
        float turn;
    } steps[] = {
        {1000, 0.0f, 0.0f},                           // no earlier heading
        {1500, 0.5f, 0.5f * 57.29578f * 1000 / 500},  // 57.3 degrees in half a second
        {2000, 3.0f, 2.5f * 57.29578f * 1000 / 500},
        {2500, -3.0f, (6.28318531f - 6.0f) * 57.29578f * 1000 / 500},  // across the back
        {2500, -2.0f, 0.0f},                                         // no time passed
    };
    // Each step turns from the heading the step before left, so their order matters. From 3.0 to
    // -3.0 the short way is 2π - 6 = 0.283 rad, or 16.2 degrees; over 500 ms that is 32.4 degrees
    // per second. With no time passed the turn is 0 and nothing is divided by zero.
    for (const Step& st : steps) {
        world.heading = st.heading;
        fps::sample_context(s, st.now);
        // The relative part follows the size of the turn; the fixed part leaves some room where
        // the expected turn is 0.
        EXPECT_NEAR(s.context.camera_turn, st.turn, st.turn * 1e-5f + 1e-6f) << st.now;
    }
}

TEST_F(SamplerTest, TheTimerBodyCountsItsCostAndTakesTheStateAlone) {
    fps::FpsShared shared = fps::FpsShared::create();
    // A copy is a second handle to the same state, so what is sampled through `shared` is read
    // through `second` below.
    fps::FpsShared second = shared;
    EXPECT_EQ(shared.refs(), 2u);
    // Moves the simulated clock by 7 µs, so that the timed body has a cost that can be checked.
    sim::host_state().counter_hook = [] { sim::advance_clock_us(7); };
    quorl::Runtime r;
    fps::sample_frame(shared, r, 1000);
    // The host state is global; a hook left in place would go on moving the clock in later tests.
    sim::host_state().counter_hook = nullptr;
    {
        fps::FpsAccess a = second.take();
        EXPECT_EQ(a->main_window.lifetime_count(), 1u);
        EXPECT_GE(a->insights.cost_us, 7u);
        EXPECT_EQ(a->insights.cost_us, a->cost_this_second_us);
    }
    EXPECT_FALSE(shared.held());
    // The statement runs in a child process, so neither the abort nor the access held by `outer`
    // reaches this one. Taking the state while it is held, even through another handle on the same
    // thread, aborts instead of waiting.
    EXPECT_EXIT(
        {
            fps::FpsAccess outer = shared.take();
            fps::sample_frame(second, r, 2000);
        },
        ::testing::ExitedWithCode(134), "the mod called abort");
}

}  // namespace
