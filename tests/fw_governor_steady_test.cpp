// The steady auto-tune mode: its rates over the newest seconds, when it steps
// lighter (clearly low, a little low for long, often slow) and when not (one
// hitch), prettier steps on the learned ratio of a step, the lock after a
// failed one and its doubling, the range, and the update step's dispatch on the mode.
#include "fps_state.h"
#include "fw_fake_game.h"
#include "fw_governor.h"
#include "runtime.h"

namespace {

using fps::Governor;
using fps::SteadySecond;
using fps::TierStep;
using fwtest::FakeGameTest;
using Calls = std::vector<std::string>;

// One second of frames at `fps`, with `hitch_ms` more in one of them.
SteadySecond second_at(float fps, float hitch_ms = 0.0f) {
    const uint32_t frames = static_cast<uint32_t>(fps + 0.5f);
    return SteadySecond{frames, 1000.0f * static_cast<float>(frames) / fps + hitch_ms};
}

// Plays evaluations a second apart from `now`, following the steps; returns
// the times of the steps taken, each with the tier it went to.
struct Played {
    std::vector<std::pair<uint64_t, uint32_t>> steps;
    uint32_t tier;
};
Played play(Governor& g, uint32_t tier, uint64_t& now, const std::vector<SteadySecond>& seconds) {
    Played p{{}, tier};
    for (const SteadySecond& s : seconds) {
        now += 1000;
        std::optional<TierStep> step = fps::steady_evaluate(g, s, p.tier, now);
        if (!step) continue;
        EXPECT_EQ(std::string(step->reason), step->tier > p.tier ? "auto: below target" : "auto: headroom");
        p.steps.push_back({now, step->tier});
        p.tier = step->tier;
    }
    return p;
}
std::vector<SteadySecond> repeat(SteadySecond s, size_t n) { return std::vector<SteadySecond>(n, s); }

Governor fresh(uint64_t last_change = 0) {
    Governor g;
    g.last_change = last_change;
    return g;
}

TEST(SteadyRate, CountsFramesOverTimeOfTheNewestSeconds) {
    fps::SteadyMemory m;
    EXPECT_EQ(fps::steady_rate(m, 8), 0.0f) << "no frames";
    Governor g = fresh();
    uint64_t now = 100000;
    // At POTATO, where even a clearly low rate has nowhere lighter to go.
    play(g, 4, now, {{60, 1000.0f}, {30, 1000.0f}, {90, 1000.0f}});
    EXPECT_FLOAT_EQ(fps::steady_rate(g.steady, 1), 90.0f);
    EXPECT_FLOAT_EQ(fps::steady_rate(g.steady, 2), 60.0f);
    EXPECT_FLOAT_EQ(fps::steady_rate(g.steady, 8), 60.0f) << "the three there are";
    EXPECT_EQ(fps::steady_slow_seconds(g.steady, 8, 60.0f), 1u);
    EXPECT_EQ(fps::steady_slow_seconds(g.steady, 1, 60.0f), 0u);
}

TEST(SteadyEvaluate, StepsLighterOnlyForALowRateThatLasts) {
    struct Case {
        const char* what;
        std::vector<SteadySecond> seconds;
        std::optional<uint64_t> step_at;  // seconds after the start
    } cases[] = {
        {"50 fps at 60 is clearly low: two seconds", repeat(second_at(50), 30), 2},
        {"53.9 fps is clearly low", repeat(second_at(53.9f), 30), 2},
        {"57 fps is a little low: once the tier has settled", repeat(second_at(57), 30), fps::kSteadySeconds},
        {"59.5 fps: every second slow, once settled", repeat(second_at(59.5f), 30), fps::kSteadySeconds},
        {"62 fps holds", repeat(second_at(62), 30), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Governor g = fresh();
        uint64_t now = 100000;
        Played p = play(g, 2, now, c.seconds);
        if (!c.step_at) {
            EXPECT_TRUE(p.steps.empty());
            continue;
        }
        ASSERT_FALSE(p.steps.empty());
        EXPECT_EQ(p.steps[0].first, 100000 + *c.step_at * 1000);
        EXPECT_EQ(p.steps[0].second, 3u);
    }
}

TEST(SteadyEvaluate, OneHitchDoesNotStepLighterButOftenSlowSecondsDo) {
    struct Case {
        const char* what;
        std::vector<size_t> hitch_seconds;  // seconds (of 30 at 62 fps) with a 100 ms hitch
        bool steps;
    } cases[] = {
        {"one hitch", {12}, false},
        {"one hitch early, while the tier settles", {1}, false},
        {"two hitches in nine seconds", {15, 20}, false},
        {"hitches far apart", {14, 23}, false},
        {"three hitches in nine seconds", {15, 18, 21}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SteadySecond> seconds = repeat(second_at(62), 30);
        for (size_t i : c.hitch_seconds) seconds[i] = second_at(62, 100.0f);
        Governor g = fresh();
        uint64_t now = 100000;
        Played p = play(g, 3, now, seconds);
        EXPECT_EQ(!p.steps.empty(), c.steps);
        if (c.steps && !p.steps.empty()) {
            EXPECT_EQ(p.steps[0], (std::pair<uint64_t, uint32_t>{100000 + 22 * 1000, 4u}));
        }
    }
}

TEST(SteadyEvaluate, StepsPrettierWhereTheLearnedRatioSaysThePrettierTierHolds) {
    struct Case {
        const char* what;
        float ratio;  // MEDIUM's rate over LOW's; 0: not learned
        float fps;    // at LOW
        bool steps;
    } cases[] = {
        {"0.95 x 70 = 66.5 holds with the margin", 0.95f, 70.0f, true},
        {"0.85 x 70 = 59.5 does not", 0.85f, 70.0f, false},
        {"0.95 x 66 = 62.7 lacks the margin for a hitch", 0.95f, 66.0f, false},
        {"unlearned, a typical step: 0.9 x 73 = 65.7", 0.0f, 73.0f, true},
        {"unlearned: 0.9 x 70 = 63 does not", 0.0f, 70.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Governor g = fresh();
        g.steady.tier = 3;
        g.steady.step_ratio[3] = c.ratio;
        uint64_t now = 100000;
        Played p = play(g, 3, now, repeat(second_at(c.fps), 30));
        if (!c.steps) {
            EXPECT_TRUE(p.steps.empty());
            continue;
        }
        // The ring settles (14 s), then three evaluations with room in a row.
        ASSERT_EQ(p.steps.size(), 1u);
        EXPECT_EQ(p.steps[0], (std::pair<uint64_t, uint32_t>{100000 + (fps::kSteadySeconds + 2) * 1000, 2u}));
        EXPECT_EQ(g.headroom_step_valid, 1u);
    }
}

TEST(SteadyEvaluate, ASecondThePrettierTierWouldMissHoldsTheStepBack) {
    struct Case {
        const char* what;
        float hitch_ms;    // added to the 13th of 30 seconds at 75 fps
        uint64_t step_at;  // seconds after the start
    } cases[] = {
        {"no hitch: settled at 14, room three times", 0.0f, fps::kSteadySeconds + 2},
        {"75 frames in 1.05 s, 0.9 x 71.4 = 64.3: the prettier tier holds it", 50.0f, fps::kSteadySeconds + 2},
        {"75 frames in 1.15 s, 0.9 x 65.2 = 58.7: held back while the ring holds it", 150.0f, 13 + 14 + 2},
        {"75 frames in 1.3 s: slow at this tier too", 300.0f, 13 + 14 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SteadySecond> seconds = repeat(second_at(75), 30);
        seconds[12] = second_at(75, c.hitch_ms);
        Governor g = fresh();
        uint64_t now = 100000;
        Played p = play(g, 3, now, seconds);
        ASSERT_EQ(p.steps.size(), 1u);
        EXPECT_EQ(p.steps[0], (std::pair<uint64_t, uint32_t>{100000 + c.step_at * 1000, 2u}));
    }
}

TEST(SteadyEvaluate, AStepBetweenNeighboursTeachesTheirRatio) {
    Governor g = fresh();
    uint64_t now = 100000;
    // MEDIUM at 57 fps: a lighter step once settled; LOW then runs at 66.
    Played p = play(g, 2, now, repeat(second_at(57), fps::kSteadySeconds));
    ASSERT_EQ(p.tier, 3u);
    EXPECT_EQ(g.steady.step_ratio[3], 0.0f) << "not before LOW has settled";
    // LOW's seconds at 66, two of them with a streaming hitch: the median
    // second is LOW's rate, whatever the hitches cost.
    std::vector<SteadySecond> low = repeat(second_at(66), fps::kSteadySeconds);
    low[5] = low[9] = second_at(66, 100.0f);
    p = play(g, 3, now, low);
    ASSERT_EQ(p.tier, 3u);
    EXPECT_NEAR(g.steady.step_ratio[3], 57.0f / 66.0f, 1e-4f);
    EXPECT_NEAR(fps::steady_step_ratio(g.steady, 3), 57.0f / 66.0f, 1e-4f);
    EXPECT_EQ(fps::steady_step_ratio(g.steady, 2), 0.9f) << "HIGH over MEDIUM: never measured";

    // A scene that changed across the step gives a ratio kept within bounds.
    Governor h = fresh();
    h.steady.tier = 3;
    h.steady.filled = fps::kSteadySeconds;
    for (SteadySecond& s : h.steady.seconds) s = second_at(90);
    now = 200000;
    play(h, 4, now, repeat(second_at(60), fps::kSteadySeconds));
    EXPECT_EQ(h.steady.step_ratio[4], 0.98f) << "the prettier tier measured faster";
}

TEST(SteadyEvaluate, AFailedPrettierStepLocksThatTierForAMinute) {
    Governor g = fresh();
    g.steady.tier = 3;
    g.steady.step_ratio[3] = 0.95f;
    uint64_t now = 100000;
    Played p = play(g, 3, now, repeat(second_at(70), 16));
    ASSERT_EQ(p.steps.size(), 1u);
    ASSERT_EQ(p.tier, 2u);
    const uint64_t up = p.steps[0].first;

    // MEDIUM falls short: from the fourth second a low rate counts.
    p = play(g, 2, now, repeat(second_at(57), 6));
    ASSERT_EQ(p.steps.size(), 1u);
    EXPECT_EQ(p.steps[0].first, up + 4000);
    EXPECT_EQ(p.tier, 3u);
    EXPECT_EQ(g.lock_active, 1u);
    EXPECT_EQ(g.locked_tier, 2u);
    EXPECT_EQ(g.lock_until, up + 4000 + 60000);

    // Room at LOW again: no step while the lock holds, one once it has run out.
    p = play(g, 3, now, repeat(second_at(75), 55));
    EXPECT_TRUE(p.steps.empty()) << "until " << now;
    p = play(g, 3, now, repeat(second_at(75), 10));
    ASSERT_EQ(p.steps.size(), 1u);
    EXPECT_EQ(p.steps[0].first, g.lock_until);
    EXPECT_EQ(g.lock_active, 0u);
}

TEST(SteadyEvaluate, ATierThatFailsAgainIsLockedTwiceAsLongUntilAStepToItHolds) {
    Governor g = fresh();
    g.steady.tier = 3;
    g.steady.step_ratio[3] = 0.95f;
    uint64_t now = 100000;
    uint32_t tier = play(g, 3, now, repeat(second_at(70), 16)).tier;
    ASSERT_EQ(tier, 2u);
    // MEDIUM falls short each time; LOW has room each time.
    for (uint64_t lock_s : {60, 120, 240, 240}) {
        SCOPED_TRACE(lock_s);
        Played p = play(g, 2, now, repeat(second_at(57), 6));
        ASSERT_EQ(p.tier, 3u);
        EXPECT_EQ(g.lock_until, p.steps[0].first + lock_s * 1000);
        // Seconds up to the lock's end: the step comes with the last.
        const uint64_t until = g.lock_until;
        p = play(g, 3, now, repeat(second_at(75), static_cast<size_t>((until - now) / 1000)));
        ASSERT_EQ(p.steps.size(), 1u);
        EXPECT_EQ(p.steps[0].first, until);
        ASSERT_EQ(p.tier, 2u);
    }
    // This time MEDIUM holds while its seconds settle; when it later falls
    // short, the tier is locked for a minute again.
    Played p = play(g, 2, now, repeat(second_at(62), fps::kSteadySeconds));
    ASSERT_TRUE(p.steps.empty());
    p = play(g, 2, now, repeat(second_at(50), 2));
    ASSERT_EQ(p.tier, 3u);
    EXPECT_EQ(g.lock_until, p.steps[0].first + 60000);
}

TEST(SteadyEvaluate, StaysWithinTheAllowedRange) {
    struct Case {
        const char* what;
        uint32_t best, lightest, tier;
        float fps;
    } cases[] = {
        {"clearly low at the lightest allowed", 0, 3, 3, 40.0f},
        {"clearly low at POTATO", 0, 4, 4, 40.0f},
        {"room at the best allowed", 2, 4, 2, 90.0f},
        {"room at ULTRA", 0, 4, 0, 90.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Governor g = fresh();
        g.best = c.best;
        g.lightest = c.lightest;
        uint64_t now = 100000;
        EXPECT_TRUE(play(g, c.tier, now, repeat(second_at(c.fps), 40)).steps.empty());
    }
}

TEST(SteadyEvaluate, ATierChangedByAnyoneStartsItsSecondsAgain) {
    Governor g = fresh();
    uint64_t now = 100000;
    play(g, 3, now, repeat(second_at(57), 10));
    EXPECT_EQ(g.steady.filled, 10u);
    // The player picks MEDIUM in the menu: the seconds at LOW are no measure of it.
    Played p = play(g, 2, now, repeat(second_at(57), 1));
    EXPECT_TRUE(p.steps.empty());
    EXPECT_EQ(g.steady.tier, 2u);
    EXPECT_EQ(g.steady.filled, 1u);
}

class SteadyGovernorTest : public FakeGameTest {
protected:
    void SetUp() override {
        FakeGameTest::SetUp();
        s.settings.smooth_fades = false;
        s.settings.auto_tune = true;
        s.settings.auto_mode = fps::AutoMode::Steady;
        fps::reset_governor(s);
    }
    // One second of frames of `ms` each, then the update step's evaluation.
    void second(float ms, uint64_t now, float hitch_ms = 0.0f) {
        const uint64_t n = static_cast<uint64_t>(1000.0f / ms + 0.5f);
        for (uint64_t i = 0; i < n; ++i) s.governor_window.push(i == n / 2 && hitch_ms > 0.0f ? hitch_ms : ms);
        fps::governor_step(s, r, now);
    }
    fps::FpsState s;
    quorl::Runtime r;
};

TEST_F(SteadyGovernorTest, AHundredMillisecondHitchAt62FpsDoesNotStepLighter) {
    s.tier = 3;
    s.governor.steady.tier = 3;
    for (uint64_t t = 1; t <= 40; ++t) second(1000.0f / 62.0f, t * 1000, t == 20 ? 100.0f : 0.0f);
    EXPECT_EQ(s.tier, 3u);
    EXPECT_EQ(new_log_lines(), Calls{});
    // The standard mode steps on that hitch: its 1% low is the two slowest frames.
    s.settings.auto_mode = fps::AutoMode::Standard;
    fps::reset_governor(s);
    for (uint64_t t = 41; t <= 50; ++t) second(1000.0f / 62.0f, t * 1000, t == 45 ? 100.0f : 0.0f);
    EXPECT_EQ(s.tier, 4u);
}

TEST_F(SteadyGovernorTest, ASustained50FpsStepsLighterWithTheSetter) {
    second(20.0f, 1000);
    EXPECT_EQ(s.tier, 0u) << "one second is not enough";
    second(20.0f, 2000);
    EXPECT_EQ(s.tier, 1u);
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: tier ULTRA -> HIGH (auto: below target)"});
    EXPECT_EQ(s.governor_window.filled(), 0u);
    EXPECT_EQ(s.governor.steady.seen, s.governor_window.lifetime_count());
}

TEST_F(SteadyGovernorTest, TheStepCountsOnlyTheFramesSinceTheLastEvaluation) {
    second(20.0f, 1000);  // 50 frames
    second(10.0f, 2000);  // 100 frames
    EXPECT_EQ(s.governor.steady.filled, 2u);
    EXPECT_FLOAT_EQ(fps::steady_rate(s.governor.steady, 1), 100.0f);
    EXPECT_FLOAT_EQ(fps::steady_rate(s.governor.steady, 2), 75.0f);
}

TEST_F(SteadyGovernorTest, NothingIsJudgedWhileABenchmarkRunsOrAutoIsOff) {
    s.benchmark.emplace();
    for (uint64_t t = 1; t <= 5; ++t) second(20.0f, t * 1000);
    s.benchmark.reset();
    s.settings.auto_tune = false;
    for (uint64_t t = 6; t <= 10; ++t) second(20.0f, t * 1000);
    EXPECT_EQ(s.tier, 0u);
    EXPECT_EQ(s.governor.steady.filled, 0u);
    EXPECT_EQ(s.governor.below, 0u);
}

TEST_F(SteadyGovernorTest, ResetForgetsWhatTheSteadyModeMeasured) {
    s.governor.steady.filled = 5;
    s.governor.steady.step_ratio[3] = 0.8f;
    s.governor.steady.seen = 99;
    fps::reset_governor(s);
    EXPECT_EQ(s.governor.steady.filled, 0u);
    EXPECT_EQ(s.governor.steady.step_ratio[3], 0.0f);
    EXPECT_EQ(s.governor.steady.seen, 0u);
}

}  // namespace
