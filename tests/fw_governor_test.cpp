// The governor's counts, delays, range and lock, its evaluation on the
// governor window, and the tier setter with its log line and message.
#include "fps_state.h"
#include "fw_fake_game.h"
#include "fw_governor.h"
#include "runtime.h"

namespace {

using fps::Governor;
using fps::TierStep;
using fwtest::FakeGameTest;
using Calls = std::vector<std::string>;

struct Eval {
    uint64_t now;
    float avg, low1;
    uint32_t below, headroom;   // counts after the evaluation
    std::optional<uint32_t> to;  // the step it asks for
};

// Runs evaluations in order from `tier`, following every step it asks for.
uint32_t run(Governor& g, uint32_t tier, std::initializer_list<Eval> evals) {
    for (const Eval& e : evals) {
        std::optional<TierStep> step = fps::governor_evaluate(g, e.avg, e.low1, tier, e.now);
        EXPECT_EQ(g.below, e.below) << "at " << e.now;
        EXPECT_EQ(g.headroom, e.headroom) << "at " << e.now;
        EXPECT_EQ(step ? std::optional<uint32_t>(step->tier) : std::nullopt, e.to) << "at " << e.now;
        if (step) {
            EXPECT_EQ(std::string(step->reason), *e.to > tier ? "auto: below target" : "auto: headroom");
            tier = step->tier;
        }
    }
    return tier;
}

TEST(GovernorEvaluate, ClassifiesAgainstTheTarget) {
    struct Case {
        float avg, low1;
        uint32_t below, headroom;
    } cases[] = {
        {55.0f, 50.0f, 1, 0},  // average below 0.93 × 60
        {62.0f, 30.0f, 1, 0},  // 1% low below 0.55 × 60
        {72.0f, 45.0f, 0, 0},  // 1% low not above 0.8 × 60: neither
        {70.0f, 49.0f, 0, 1},  // both clearly above
        {69.0f, 60.0f, 0, 0},  // average not above 1.15 × 60
        {60.0f, 40.0f, 0, 0},  // on target
    };
    for (const Case& c : cases) {
        Governor g;
        g.below = 1;  // a run in progress is cut by anything but below
        g.headroom = 1;
        g.last_change = 0;
        std::optional<TierStep> step = fps::governor_evaluate(g, c.avg, c.low1, 2, 1000);
        EXPECT_FALSE(step.has_value());
        EXPECT_EQ(g.below, c.below == 1 ? 2u : 0u) << c.avg << "/" << c.low1;
        EXPECT_EQ(g.headroom, c.headroom == 1 ? 2u : 0u) << c.avg << "/" << c.low1;
    }
}

TEST(GovernorEvaluate, StepsLighterAfterThreeBelowAndFourSeconds) {
    Governor g;
    g.last_change = 10000;
    uint32_t tier = run(g, 1, {
        {11000, 55, 50, 1, 0, {}},
        {12000, 55, 50, 2, 0, {}},
        {13000, 55, 50, 3, 0, {}},  // three, but only 3 s since the last step
        {14000, 55, 50, 0, 0, 2},   // 4 s: one lighter, counts cleared
        {15000, 55, 50, 1, 0, {}},
        {16000, 55, 50, 2, 0, {}},
        {17000, 55, 50, 3, 0, {}},
        {18000, 55, 50, 0, 0, 3},
    });
    EXPECT_EQ(tier, 3u);
    EXPECT_EQ(g.last_change, 18000u);
}

TEST(GovernorEvaluate, StaysWithinTheAllowedRange) {
    Governor g;
    g.best = 1;
    g.lightest = 3;
    // At the lightest allowed tier the below count grows without a step.
    run(g, 3, {{10000, 30, 20, 1, 0, {}}, {11000, 30, 20, 2, 0, {}}, {12000, 30, 20, 3, 0, {}}, {13000, 30, 20, 4, 0, {}}});
    Governor h;
    h.best = 1;
    for (int i = 1; i <= 14; ++i) {
        std::optional<TierStep> step = fps::governor_evaluate(h, 100, 90, 1, 20000 + i * 1000);
        EXPECT_FALSE(step.has_value()) << "the best allowed tier does not step prettier";
    }
    EXPECT_EQ(h.headroom, 14u);
}

TEST(GovernorEvaluate, StepsPrettierAfterTwelveHeadroomAndFifteenSeconds) {
    Governor g;
    g.last_change = 0;
    for (uint64_t i = 1; i <= 11; ++i) ASSERT_FALSE(fps::governor_evaluate(g, 80, 60, 3, 5000 + i * 1000));
    std::optional<TierStep> step = fps::governor_evaluate(g, 80, 60, 3, 17000);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->tier, 2u);
    EXPECT_EQ(g.headroom_step_valid, 1u);
    EXPECT_EQ(g.headroom_step_tier, 2u);
    EXPECT_EQ(g.headroom_step_time, 17000u);

    // Twelve more at once are not enough: 15 s must pass since that step.
    for (uint64_t i = 1; i <= 14; ++i) ASSERT_FALSE(fps::governor_evaluate(g, 80, 60, 2, 17000 + i * 1000)) << i;
    EXPECT_TRUE(fps::governor_evaluate(g, 80, 60, 2, 32000));
}

TEST(GovernorEvaluate, AFailedHeadroomStepLocksThatTierAndPrettierOnes) {
    Governor g;
    // MEDIUM -> HIGH on headroom at 20 s.
    g.last_change = 0;
    g.headroom = 11;
    std::optional<TierStep> step = fps::governor_evaluate(g, 80, 60, 2, 20000);
    ASSERT_TRUE(step && step->tier == 1);
    // HIGH cannot hold it: back to MEDIUM at 25 s, within 30 s: HIGH is locked.
    uint32_t tier = run(g, 1, {{23000, 50, 40, 1, 0, {}}, {24000, 50, 40, 2, 0, {}}, {25000, 50, 40, 0, 0, 2}});
    ASSERT_EQ(tier, 2u);
    EXPECT_EQ(g.lock_active, 1u);
    EXPECT_EQ(g.locked_tier, 1u);
    EXPECT_EQ(g.lock_until, 145000u);

    // Headroom at MEDIUM does not step while the lock holds; the counts stay.
    g.headroom = 11;
    EXPECT_FALSE(fps::governor_evaluate(g, 80, 60, 2, 60000));
    EXPECT_EQ(g.headroom, 12u);
    EXPECT_FALSE(fps::governor_evaluate(g, 80, 60, 2, 61000));
    EXPECT_EQ(g.headroom, 13u);

    // A headroom step from LOW to MEDIUM is not blocked.
    Governor low = g;
    step = fps::governor_evaluate(low, 80, 60, 3, 62000);
    ASSERT_TRUE(step && step->tier == 2);
    EXPECT_EQ(low.lock_active, 1u);

    // Once the lock has run out the step is taken and the lock ends.
    step = fps::governor_evaluate(g, 80, 60, 2, 145000);
    ASSERT_TRUE(step && step->tier == 1);
    EXPECT_EQ(g.lock_active, 0u);
}

TEST(GovernorEvaluate, ALighterStepLongAfterTheHeadroomStepDoesNotLock) {
    Governor g;
    g.headroom = 11;
    ASSERT_TRUE(fps::governor_evaluate(g, 80, 60, 2, 20000));
    run(g, 1, {{48000, 50, 40, 1, 0, {}}, {49000, 50, 40, 2, 0, {}}, {50000, 50, 40, 0, 0, 2}});
    EXPECT_EQ(g.lock_active, 0u) << "30 s or more at the tier is no failure";
}

class GovernorTest : public FakeGameTest {
protected:
    void SetUp() override {
        FakeGameTest::SetUp();
        s.settings.smooth_fades = false;
    }
    void frames(uint64_t n, float ms) {
        for (uint64_t i = 0; i < n; ++i) s.governor_window.push(ms);
    }
    fps::FpsState s;
    quorl::Runtime r;
};

TEST_F(GovernorTest, ResetTakesRangeAndTargetAndClearsTheLock) {
    s.settings.auto_best = 1;
    s.settings.auto_lightest = 3;
    s.settings.target_fps = 45.0f;
    s.governor.lock_active = 1;
    s.governor.headroom_step_valid = 1;
    s.governor.below = 2;
    s.governor.headroom = 5;
    s.governor.last_change = 9999;
    fps::reset_governor(s);
    EXPECT_EQ(s.governor.lock_active, 0u);
    EXPECT_EQ(s.governor.headroom_step_valid, 0u);
    EXPECT_EQ(s.governor.best, 1u);
    EXPECT_EQ(s.governor.lightest, 3u);
    EXPECT_EQ(s.governor.target, 45.0f);
    EXPECT_EQ(s.governor.below + s.governor.headroom, 0u);
    EXPECT_EQ(s.governor.last_change, 0u);
}

TEST_F(GovernorTest, TargetAndRangeChangesReachSettingsAndGovernor) {
    s.governor.below = 2;
    s.governor.headroom = 3;
    fps::set_governor_target(s, 90.0f);
    EXPECT_EQ(s.settings.target_fps, 90.0f);
    EXPECT_EQ(s.governor.target, 90.0f);
    EXPECT_EQ(s.governor.below + s.governor.headroom, 0u);

    fps::set_governor_range(s, 4, 2);
    EXPECT_EQ(s.settings.auto_best, 2u);
    EXPECT_EQ(s.settings.auto_lightest, 4u);
    EXPECT_EQ(s.governor.best, 2u);
    EXPECT_EQ(s.governor.lightest, 4u);
}

TEST_F(GovernorTest, StepRunsOnceASecondOnThirtyFramesOrMore) {
    s.settings.auto_tune = true;
    fps::reset_governor(s);
    frames(29, 20.0f);  // 50 fps: below 60
    fps::governor_step(s, r, 5000);
    EXPECT_EQ(s.governor.below, 0u) << "fewer than 30 frames";
    EXPECT_EQ(s.marks.governor, 5000u);
    frames(1, 20.0f);
    fps::governor_step(s, r, 5999);
    EXPECT_EQ(s.governor.below, 0u) << "less than a second since the last";
    fps::governor_step(s, r, 6000);
    EXPECT_EQ(s.governor.below, 1u);

    s.benchmark.emplace();
    fps::governor_step(s, r, 7000);
    EXPECT_EQ(s.governor.below, 1u) << "held while a benchmark runs";
    s.benchmark.reset();
    s.settings.auto_tune = false;
    fps::governor_step(s, r, 8000);
    EXPECT_EQ(s.governor.below, 1u) << "off with auto off";
    s.settings.auto_tune = true;

    fps::governor_step(s, r, 9000);
    fps::governor_step(s, r, 10000);
    EXPECT_EQ(s.tier, 1u);
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: tier ULTRA -> HIGH (auto: below target)"});
    EXPECT_EQ(s.governor_window.filled(), 0u) << "the new tier is judged on new frames";
    EXPECT_EQ(world.notes, Calls{}) << "the overlay shows the tier";
}

TEST_F(GovernorTest, SetTierLogsShowsAndApplies) {
    frames(100, 16.0f);
    s.governor.below = 2;
    s.settings.overlay = false;
    ASSERT_TRUE(fps::set_tier(s, r, 1000, 3, "hotkey").ok());
    EXPECT_EQ(s.tier, 3u);
    EXPECT_EQ(s.settings.tier, 3u);
    EXPECT_EQ(s.governor_window.filled(), 0u);
    EXPECT_EQ(s.governor_window.lifetime_count(), 100u);
    EXPECT_EQ(s.governor.below, 0u);
    EXPECT_EQ(world.traffic, std::optional<float>(0.5f));
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: tier ULTRA -> LOW (hotkey)"});
    EXPECT_EQ(world.notes, Calls{"FPS: LOW (hotkey)"});

    // The same tier changes nothing; past POTATO is POTATO.
    world.take_calls();
    ASSERT_TRUE(fps::set_tier(s, r, 2000, 3, "menu").ok());
    EXPECT_EQ(world.take_calls(), Calls{});
    ASSERT_TRUE(fps::set_tier(s, r, 3000, 9, "menu").ok());
    EXPECT_EQ(s.tier, 4u);
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: tier LOW -> POTATO (menu)"});
}

TEST_F(GovernorTest, AFailedApplyStillChangesTheTierSilently) {
    world.reject_documents = true;
    s.settings.overlay = false;
    quorl::rt::Status st = fps::set_tier(s, r, 1000, 2, "menu");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(std::string(quorl::rt::display(st.error()).view()), "nothing found");
    EXPECT_EQ(s.tier, 2u);
    EXPECT_EQ(s.settings.tier, 2u);
    EXPECT_EQ(new_log_lines(), Calls{});
    EXPECT_EQ(world.notes, Calls{});
}

}  // namespace
