// The steady auto-tune mode: its rates over the newest seconds, when it steps
// lighter (clearly low, a little low for long, often slow) and when not (one
// hitch, a burst on its period, slow seconds that are over), prettier steps on
// the ratio of a step learned in this scene, climbing on from a tier that
// holds, several tiers in one step, a sudden rise and the wait after a step
// lighter, what a failed one teaches and its lock, the range, and
// the update step's dispatch on the mode.
#include "fps_state.h"
#include "fw_fake_game.h"
#include "fw_governor.h"
#include "runtime.h"

#include <array>
#include <cmath>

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

// 62 fps but for three seconds at 55 (slow, not clearly low) that lie in the
// nine seconds judged from the ninth second on, the rate not rising.
std::vector<SteadySecond> slow_then_holds() {
    std::vector<SteadySecond> seconds = repeat(second_at(62), 30);
    seconds[4] = seconds[5] = seconds[6] = second_at(55);
    return seconds;
}

// 62 fps, one second of it with a 400 ms hitch.
std::vector<SteadySecond> one_ruined_second() {
    std::vector<SteadySecond> seconds = repeat(second_at(62), 30);
    seconds[12] = second_at(62, 400.0f);
    return seconds;
}

// From 55 fps up by 0.5 a second to `fps`, then there: a tier still settling.
std::vector<SteadySecond> rising_to(float fps) {
    std::vector<SteadySecond> seconds;
    for (float f = 55.0f; f < fps; f += 0.5f) seconds.push_back(second_at(f));
    while (seconds.size() < 30) seconds.push_back(second_at(fps));
    return seconds;
}

TEST(SteadyEvaluate, StepsLighterOnlyForALowRateThatLasts) {
    struct Case {
        const char* what;
        std::vector<SteadySecond> seconds;
        std::optional<uint64_t> step_at;  // seconds after the start
    } cases[] = {
        {"50 fps at 60 is clearly low: two seconds", repeat(second_at(50), 30), 2},
        {"53.9 fps is clearly low", repeat(second_at(53.9f), 30), 2},
        {"57 fps is a little low: from the ninth second, the rate not rising", repeat(second_at(57), 30), 9},
        {"59.5 fps: every second slow, from the ninth second", repeat(second_at(59.5f), 30), 9},
        {"rising from 55 to 59.5 over nine seconds: once the tier has settled", rising_to(59.5f),
         fps::kSteadySeconds},
        {"62 fps holds", repeat(second_at(62), 30), std::nullopt},
        {"three slow seconds of the nine, but over: the newest two hold", slow_then_holds(), std::nullopt},
        {"one second a 400 ms hitch ruined (two at 51.7 fps): not clearly low", one_ruined_second(),
         std::nullopt},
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

TEST(SteadyEvaluate, StepsPrettierWhereTheRatioOfThisSceneSaysThePrettierTierHolds) {
    struct Case {
        const char* what;
        float ratio;          // MEDIUM's rate over LOW's; 0: not learned
        float scene_fps;      // LOW's rate when it was learned
        uint64_t learned_ms;  // when
        float fps;            // at LOW now
        bool steps;
    } cases[] = {
        {"0.95 x 70 = 66.5 holds with the margin (61.2)", 0.95f, 70.0f, 290000, 70.0f, true},
        {"0.85 x 70 = 59.5 does not", 0.85f, 70.0f, 290000, 70.0f, false},
        {"0.95 x 64 = 60.8 lacks the margin for a hitch", 0.95f, 64.0f, 290000, 64.0f, false},
        {"unlearned, LOW to MEDIUM's typical step: 0.86 x 72 = 61.9", 0.0f, 0.0f, 0, 72.0f, true},
        {"unlearned: 0.86 x 71 = 61.1 does not", 0.0f, 0.0f, 0, 71.0f, false},
        {"0.85 learned at 70, within 12% of 75: 0.85 x 75 = 63.8", 0.85f, 70.0f, 290000, 75.0f, true},
        {"0.8 learned at 70, within 12% of 76: 60.8 does not", 0.8f, 70.0f, 290000, 76.0f, false},
        {"0.8 learned at 60: another scene, 0.86 x 76 = 65.4", 0.8f, 60.0f, 290000, 76.0f, true},
        {"0.8 learned a minute before LOW has settled: too old, 0.86 x 76", 0.8f, 76.0f, 254000, 76.0f, true},
        {"0.8 learned 45 s before LOW has settled: it counts, 60.8 does not", 0.8f, 76.0f, 270000, 76.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Governor g = fresh();
        g.steady.tier = 3;
        g.steady.step_ratio[3] = c.ratio;
        g.steady.ratio_scene_fps[3] = c.scene_fps;
        g.steady.ratio_ms[3] = c.learned_ms;
        uint64_t now = 300000;
        Played p = play(g, 3, now, repeat(second_at(c.fps), 20));
        if (!c.steps) {
            EXPECT_TRUE(p.steps.empty());
            continue;
        }
        // The ring settles (14 s), then three evaluations with room in a row.
        ASSERT_EQ(p.steps.size(), 1u);
        EXPECT_EQ(p.steps[0], (std::pair<uint64_t, uint32_t>{300000 + (fps::kSteadySeconds + 2) * 1000, 2u}));
        EXPECT_EQ(g.headroom_step_valid, 1u);
    }
}

TEST(SteadyEvaluate, APrettierTierThatHoldsIsClimbedFromSoon) {
    // The same rate at LOW, MEDIUM and HIGH: the first step once LOW has
    // settled, to the prettiest tier that the steps' costs say holds; each
    // next one once the new tier has held from its fourth second, three
    // seconds in a row, 6 s on. On the typical steps (LOW to
    // MEDIUM 0.86, to HIGH 0.87, to ULTRA 0.96) and a margin of 3% (61.8):
    struct Case {
        const char* what;
        float fps;
        std::vector<uint32_t> tiers;  // where the steps go, 6 s apart
    } cases[] = {
        {"73 fps: room for one step at each", 73.0f, {2, 1, 0}},
        {"80 fps: at MEDIUM, 80 x 0.87 x 0.96 = 66.8, ULTRA in one step", 80.0f, {2, 0}},
        {"95 fps: 95 x 0.86 x 0.87 x 0.96 = 68.2, ULTRA from LOW in one step", 95.0f, {0}},
        {"84 fps: 84 x 0.86 x 0.87 = 62.8, HIGH in one step, and ULTRA 6 s on", 84.0f, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Governor g = fresh();
        uint64_t now = 100000;
        Played p = play(g, 3, now, repeat(second_at(c.fps), 40));
        ASSERT_EQ(p.steps.size(), c.tiers.size());
        uint64_t at = 100000 + (fps::kSteadySeconds + 2) * 1000;
        for (size_t i = 0; i < c.tiers.size(); ++i, at += 6000)
            EXPECT_EQ(p.steps[i], (std::pair<uint64_t, uint32_t>{at, c.tiers[i]}));
    }
}

// MEDIUM settled at 66 fps, then 57 (slow, not sudden): LOW on the third
// slow second; LOW at 57 for five seconds, then a sudden rise to 80 (room
// for MEDIUM: 0.86 x 80 = 68.8, not for HIGH: 59.9). Returns the time of the
// step lighter and that of the step back to MEDIUM, if taken.
std::pair<uint64_t, uint64_t> stepped_lighter_then_rose(Governor& g, uint64_t& now, uint32_t rise_s = 20) {
    Played p = play(g, 2, now, repeat(second_at(66), fps::kSteadySeconds));
    p = play(g, 2, now, repeat(second_at(57), 3));
    EXPECT_EQ(p.steps, (std::vector<std::pair<uint64_t, uint32_t>>{{now, 3u}}));
    const uint64_t lighter = now;
    std::vector<SteadySecond> seconds = repeat(second_at(57), 5);
    for (uint32_t i = 0; i < rise_s; ++i) seconds.push_back(second_at(80));
    p = play(g, 3, now, seconds);
    if (p.steps.empty()) return {lighter, 0};
    EXPECT_EQ(p.steps[0].second, 2u);
    return {lighter, p.steps[0].first};
}

TEST(SteadyEvaluate, AfterAStepLighterTheTierLeftWaits20sHoweverTheRateRises) {
    // The rise is the sixth second at LOW and room comes from its ninth, but
    // MEDIUM is tried again only 20 s after the step lighter.
    Governor g = fresh();
    uint64_t now = 100000;
    auto [lighter, back] = stepped_lighter_then_rose(g, now);
    EXPECT_EQ(back, lighter + 20000);
}

TEST(SteadyEvaluate, ASuddenRiseStartsTheTiersSecondsAgain) {
    // POTATO at 50 fps for 20 s (nowhere lighter to go), then 78: the slow
    // seconds before the rise are not held against the room; the new
    // scene's seconds are judged once nine of them are in.
    Governor g = fresh();
    uint64_t now = 100000;
    std::vector<SteadySecond> seconds = repeat(second_at(50), 20);
    for (int i = 0; i < 20; ++i) seconds.push_back(second_at(78));
    Played p = play(g, 4, now, seconds);
    ASSERT_FALSE(p.steps.empty());
    // The rise is the 21st second; its ninth is the 29th, room three times.
    EXPECT_EQ(p.steps[0], (std::pair<uint64_t, uint32_t>{100000 + 31 * 1000, 3u}));
}

TEST(SteadyEvaluate, SecondsThePrettierTierWouldMissHoldTheStepBack) {
    struct Case {
        const char* what;
        std::vector<size_t> hitched;  // of 30 seconds at 75 fps, those with a hitch
        float hitch_ms;
        uint64_t step_at;  // seconds after the start
    } cases[] = {
        {"no hitch: settled at 14, room three times", {}, 0.0f, fps::kSteadySeconds + 2},
        {"75 frames in 1.05 s, 0.9 x 71.4 = 64.3: the prettier tier holds it", {12}, 50.0f, fps::kSteadySeconds + 2},
        {"one second the prettier tier would miss: a hitch cluster, let through", {12}, 150.0f,
         fps::kSteadySeconds + 2},
        {"two such seconds: held back while the ring holds them", {11, 12}, 150.0f, 12 + 14 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SteadySecond> seconds = repeat(second_at(75), 28);
        for (size_t i : c.hitched) seconds[i] = second_at(75, c.hitch_ms);
        Governor g = fresh();
        uint64_t now = 100000;
        Played p = play(g, 3, now, seconds);
        ASSERT_FALSE(p.steps.empty());
        EXPECT_EQ(p.steps[0], (std::pair<uint64_t, uint32_t>{100000 + c.step_at * 1000, 2u}));
    }
}

TEST(SteadyEvaluate, AStepBetweenNeighboursInAStillSceneTeachesTheirRatio) {
    Governor g = fresh();
    uint64_t now = 100000;
    // MEDIUM settled at 62 fps, then LOW (whoever stepped) runs at 66.
    Played p = play(g, 2, now, repeat(second_at(62), fps::kSteadySeconds));
    ASSERT_EQ(p.tier, 2u);
    p = play(g, 3, now, repeat(second_at(66), 1));
    EXPECT_EQ(g.steady.step_ratio[3], 0.0f) << "not before LOW has settled";
    // LOW's seconds at 66, two of them with a streaming hitch: the median
    // second is LOW's rate, whatever the hitches cost.
    std::vector<SteadySecond> low = repeat(second_at(66), fps::kSteadySeconds - 1);
    low[5] = low[9] = second_at(66, 100.0f);
    p = play(g, 3, now, low);
    ASSERT_EQ(p.tier, 3u);
    EXPECT_NEAR(g.steady.step_ratio[3], 62.0f / 66.0f, 1e-4f);
    EXPECT_NEAR(fps::steady_step_ratio(g.steady, 3, 66.0f, now), 62.0f / 66.0f, 1e-4f);
    // Otherwise the typical step: LOW to MEDIUM 0.86, MEDIUM to HIGH 0.87.
    EXPECT_EQ(fps::steady_step_ratio(g.steady, 3, 80.0f, now), 0.86f) << "another scene";
    EXPECT_EQ(fps::steady_step_ratio(g.steady, 3, 66.0f, now + 60000), 0.86f) << "a minute on";
    EXPECT_EQ(fps::steady_step_ratio(g.steady, 2, 66.0f, now), 0.87f) << "HIGH over MEDIUM: never measured";

    struct Case {
        const char* what;
        float older, newer;  // the rate of LOW's first and last seven seconds
        float ratio;         // learned; 0: none
    } cases[] = {
        {"LOW held still", 66.0f, 66.0f, 62.0f / 66.0f},
        {"LOW 4% faster in its last seconds: still enough", 66.0f, 68.6f, 62.0f / 67.3f},
        {"the scene lightened while LOW settled: nothing learned", 60.0f, 70.0f, 0.0f},
        {"the scene grew heavier: nothing learned", 70.0f, 60.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Governor h = fresh();
        uint64_t t = 100000;
        play(h, 2, t, repeat(second_at(62), fps::kSteadySeconds));
        std::vector<SteadySecond> seconds = repeat(second_at(c.older), fps::kSteadySeconds / 2);
        for (size_t i = 0; i < fps::kSteadySeconds / 2; ++i) seconds.push_back(second_at(c.newer));
        play(h, 3, t, seconds);
        EXPECT_NEAR(h.steady.step_ratio[3], c.ratio, 0.01f);
    }

    // A scene that changed across the step yet held still on both sides gives
    // a ratio kept within bounds.
    Governor h = fresh();
    h.steady.tier = 3;
    h.steady.filled = fps::kSteadySeconds;
    for (SteadySecond& s : h.steady.seconds) s = second_at(90);
    now = 200000;
    play(h, 4, now, repeat(second_at(60), fps::kSteadySeconds));
    EXPECT_EQ(h.steady.step_ratio[4], 0.98f) << "the prettier tier measured faster";
    // ... and one that would cost more than a step can teaches nothing.
    h = fresh();
    h.steady.tier = 3;
    h.steady.filled = fps::kSteadySeconds;
    for (SteadySecond& s : h.steady.seconds) s = second_at(50);
    play(h, 4, now, repeat(second_at(70), fps::kSteadySeconds));
    EXPECT_EQ(h.steady.step_ratio[4], 0.0f) << "50 over 70: a burst began or ended with the step";
}

// LOW at 70 with room (a ratio of 0.95 learned there), a step to MEDIUM that
// falls short at 57 from its fourth second (`failed`), and the next second,
// back at LOW at 70, which is `now` on return.
Governor after_a_failed_step(uint64_t& now, uint64_t* up, uint64_t* failed) {
    Governor g = fresh();
    g.steady.tier = 3;
    g.steady.step_ratio[3] = 0.95f;
    g.steady.ratio_scene_fps[3] = 70.0f;
    g.steady.ratio_ms[3] = now;
    Played p = play(g, 3, now, repeat(second_at(70), 16));
    EXPECT_EQ(p.tier, 2u);
    *up = p.steps.at(0).first;
    p = play(g, 2, now, repeat(second_at(57), 4));
    EXPECT_EQ(p.steps.size(), 1u);
    EXPECT_EQ(p.tier, 3u);
    *failed = now;
    play(g, 3, now, repeat(second_at(70), 1));
    return g;
}

TEST(SteadyEvaluate, AFailedPrettierStepTeachesTheRatioAndLocksTheTier) {
    uint64_t now = 100000, up = 0, failed = 0;
    Governor g = after_a_failed_step(now, &up, &failed);
    EXPECT_EQ(failed, up + 4000) << "from the fourth second a low rate counts";
    EXPECT_EQ(g.lock_active, 1u);
    EXPECT_EQ(g.locked_tier, 2u);
    EXPECT_EQ(g.lock_until, failed + 60000);
    // MEDIUM's four seconds against LOW's rate it was taken from, learned
    // as the governor finds itself back at LOW.
    EXPECT_NEAR(g.steady.step_ratio[3], 57.0f / 70.0f, 1e-4f);
    EXPECT_EQ(g.steady.ratio_scene_fps[3], 70.0f);
    EXPECT_EQ(fps::steady_step_ratio(g.steady, 3, 72.0f, now), g.steady.step_ratio[3]);
}

// A prettier tier whose traffic is still filling in runs slower each
// second: its newest seconds teach the cost when they are slower than the
// median, and a step that failed costs at least the most a step can.
TEST(SteadyEvaluate, AFailedPrettierStepTeachesFromItsNewestSeconds) {
    struct Case {
        const char* what;
        float low;  // LOW's rate, where the step is taken from
        std::vector<float> medium;
        float ratio;
    } cases[] = {
        {"falling: the newest two, 55.5 over 70", 70, {60, 57, 56, 55}, 55.5f / 70.0f},
        {"steady: all four, 57 over 70", 70, {57, 57, 57, 57}, 57.0f / 70.0f},
        {"far short: 56 over 76 counts as the most a step costs", 76, {56, 56, 56, 56}, 0.78f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t now = 100000;
        Governor g = fresh();
        g.best = 2;  // MEDIUM at most: one step
        g.steady.tier = 3;
        g.steady.step_ratio[3] = 0.95f;
        g.steady.ratio_scene_fps[3] = c.low;
        g.steady.ratio_ms[3] = now;
        ASSERT_EQ(play(g, 3, now, repeat(second_at(c.low), 16)).tier, 2u);
        std::vector<SteadySecond> seconds;
        for (float fps : c.medium) seconds.push_back(second_at(fps));
        ASSERT_EQ(play(g, 2, now, seconds).tier, 3u);
        play(g, 3, now, repeat(second_at(c.low), 1));
        EXPECT_NEAR(g.steady.step_ratio[3], c.ratio, 2e-3f);
    }
}

TEST(SteadyEvaluate, ALockLastsAMinuteAtMostAndEndsWhenTheLighterTierRunsClearlyFaster) {
    struct Case {
        const char* what;
        float fps;         // at LOW after the failure
        uint64_t step_at;  // seconds after the failure: the lock's end, or 20 s after the lighter step
    } cases[] = {
        {"72 fps, 3% faster than before: the minute runs out", 72.0f, 60},
        {"75 fps, 7% faster: the reason is gone once LOW has settled; 20 s after the step lighter", 75.0f, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t now = 100000, up = 0, failed = 0;
        Governor g = after_a_failed_step(now, &up, &failed);
        // Room at LOW on a step's ratio near what it was before the failure
        // (room for one step only: 0.93 x 0.87 x 75 = 60.7).
        g.steady.step_ratio[3] = 0.93f;
        Played p = play(g, 3, now, repeat(second_at(c.fps), 69));
        ASSERT_FALSE(p.steps.empty());
        EXPECT_EQ(p.steps[0], (std::pair<uint64_t, uint32_t>{failed + c.step_at * 1000, 2u}));
        EXPECT_EQ(g.lock_active, 0u);
    }
}

TEST(SteadyEvaluate, ASuddenRiseEndsALock) {
    // After the failed step to MEDIUM, LOW falls to 50 (POTATO after two
    // seconds) and POTATO runs at 55; then the rate rises to 80 for two
    // seconds, for one among slow ones (a noisy scene), or not.
    struct Case {
        const char* what;
        std::vector<float> then;
        uint32_t lock;
    } cases[] = {
        {"rises", {80, 80}, 0},
        {"one fast second", {80, 55}, 1},
        {"stays", {55, 55}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t now = 100000, up = 0, failed = 0;
        Governor g = after_a_failed_step(now, &up, &failed);
        Played p = play(g, 3, now, repeat(second_at(50), 2));
        ASSERT_EQ(p.tier, 4u);
        std::vector<SteadySecond> seconds = repeat(second_at(55), 6);
        for (float fps : c.then) seconds.push_back(second_at(fps));
        p = play(g, 4, now, seconds);
        EXPECT_TRUE(p.steps.empty());
        EXPECT_EQ(g.lock_active, c.lock) << "the scene that made MEDIUM fail is behind, or not";
    }
}

TEST(SteadyEvaluate, ADropThatComesOnItsPeriodIsABurstNotTheTiersRate) {
    // MEDIUM at 66 fps (no room: 0.9 x 66 = 59.4), a drop to 45 for four
    // seconds; the drops before began 20 s apart and lasted four seconds.
    struct Case {
        const char* what;
        uint64_t last_drop_ago_s, period_s;
        size_t drop_s;
        std::optional<uint64_t> step_at;  // seconds into the drop
    } cases[] = {
        {"on its period: held through it", 20, 20, 4, std::nullopt},
        {"3 s late on a period of 20: still the burst", 23, 20, 4, std::nullopt},
        {"no period known yet: clearly low for two seconds", 20, 0, 4, 2},
        {"off the period: the tier's rate", 31, 20, 4, 2},
        {"on its period but lasting longer than the last and 2 s", 20, 20, 10, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Governor g = fresh();
        uint64_t now = 100000;
        play(g, 2, now, repeat(second_at(66), fps::kSteadySeconds));
        g.steady.drop_ms = now + 1000 - c.last_drop_ago_s * 1000;
        g.steady.drop_period_ms = c.period_s * 1000;
        g.steady.drop_length_ms = 4000;
        const uint64_t start = now;
        std::vector<SteadySecond> seconds = repeat(second_at(45), c.drop_s);
        for (int i = 0; i < 10; ++i) seconds.push_back(second_at(66));
        Played p = play(g, 2, now, seconds);
        if (!c.step_at) {
            EXPECT_TRUE(p.steps.empty());
            EXPECT_EQ(g.steady.drop_from_fps, 0.0f) << "back";
            EXPECT_EQ(g.steady.drop_length_ms, 4000u) << "from its first second to the first one back";
            continue;
        }
        ASSERT_FALSE(p.steps.empty());
        EXPECT_EQ(p.steps[0], (std::pair<uint64_t, uint32_t>{start + *c.step_at * 1000, 3u}));
    }

    // At POTATO the period is learned from the drops themselves.
    Governor g = fresh();
    uint64_t now = 100000;
    std::vector<SteadySecond> seconds;
    for (int period = 0; period < 3; ++period) {
        for (int i = 0; i < 16; ++i) seconds.push_back(second_at(64));
        for (int i = 0; i < 4; ++i) seconds.push_back(second_at(45));
    }
    play(g, 4, now, seconds);
    EXPECT_EQ(g.steady.drop_period_ms, 20000u);
    EXPECT_TRUE(g.steady.drop_expected);
}

TEST(SteadyStart, TheStoreSaysWhereToStartOnlyWhenItKnowsEnough) {
    constexpr uint64_t kMin = 60 * 1000;
    using Stored = fps::StoredTier;
    struct Case {
        const char* what;
        std::array<Stored, 5> stored;
        uint32_t tier, best, lightest;
        std::optional<uint32_t> start;
    } cases[] = {
        {"ULTRA and HIGH short of 60, MEDIUM 70: MEDIUM",
         {{{45, 20 * kMin}, {52, 15 * kMin}, {70, 30 * kMin}, {80, 10 * kMin}, {90, 10 * kMin}}}, 0, 0, 4, 2u},
        {"MEDIUM only 64: near the target, the seconds tell",
         {{{45, 20 * kMin}, {52, 15 * kMin}, {64, 30 * kMin}, {80, 10 * kMin}, {90, 10 * kMin}}}, 0, 0, 4, std::nullopt},
        {"HIGH played 5 minutes: not enough to say it falls short",
         {{{45, 20 * kMin}, {52, 5 * kMin}, {70, 30 * kMin}, {80, 10 * kMin}, {90, 10 * kMin}}}, 0, 0, 4, std::nullopt},
        {"ULTRA holds: stay", {{{75, 20 * kMin}, {80, 15 * kMin}, {90, 30 * kMin}, {95, 10 * kMin}, {99, 10 * kMin}}},
         0, 0, 4, std::nullopt},
        {"none holds: the lightest allowed",
         {{{20, 20 * kMin}, {25, 15 * kMin}, {30, 30 * kMin}, {35, 10 * kMin}, {40, 10 * kMin}}}, 0, 0, 3, std::nullopt},
        {"the range starts at HIGH", {{{0, 0}, {52, 15 * kMin}, {70, 30 * kMin}, {80, 10 * kMin}, {90, 10 * kMin}}}, 0,
         1, 4, 2u},
        {"already at MEDIUM", {{{45, 20 * kMin}, {52, 15 * kMin}, {70, 30 * kMin}, {80, 10 * kMin}, {90, 10 * kMin}}},
         2, 0, 4, std::nullopt},
        {"an empty store", {}, 0, 0, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stored stored[5];
        for (size_t t = 0; t < 5; ++t) stored[t] = c.stored[t];
        EXPECT_EQ(fps::steady_start_tier(stored, 60.0f, c.tier, c.best, c.lightest), c.start);
    }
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
    play(g, 3, now, repeat(second_at(62), 10));
    EXPECT_EQ(g.steady.filled, 10u);
    // The player picks MEDIUM in the menu: the seconds at LOW are no measure of it.
    Played p = play(g, 2, now, repeat(second_at(57), 1));
    EXPECT_TRUE(p.steps.empty());
    EXPECT_EQ(g.steady.tier, 2u);
    EXPECT_EQ(g.steady.filled, 1u);
}

TEST(SteadyFeed, SecondsFollowTheFramesOwnTime) {
    // A second closes with the frame that brings its frames to 1000 ms, and
    // the clock moves by the second's time.
    fps::SteadyFeed f;
    f.clock_ms = 5000;
    constexpr uint32_t kNone = uint32_t(-1);
    struct Case {
        float ms;
        bool mixed;
        uint32_t frames;  // of the second the frame closes (kNone: it closes none)
        float second_ms;
        uint64_t clock_ms;
    };
    const Case cases[] = {
        {300.0f, false, kNone, 0, 0},
        {300.0f, false, kNone, 0, 0},
        {300.0f, false, kNone, 0, 0},
        {400.5f, false, 4, 1300.5f, 6300},  // the half ms waits for the next
        {500.0f, false, kNone, 0, 0},
        {500.5f, false, 2, 1000.5f, 7301},  // two halves make a ms
        {100.0f, true, kNone, 0, 0},        // played at another tier
        {900.0f, false, 0, 1000.0f, 8301},  // of two tiers: time, no frames
        {1000.0f, false, 1, 1000.0f, 9301},
        {250.0f, false, kNone, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::optional<SteadySecond> closed = fps::steady_feed_frame(f, c.ms, c.mixed);
        ASSERT_EQ(closed.has_value(), c.frames != kNone) << "frame " << i;
        if (!closed) continue;
        EXPECT_EQ(closed->frames, c.frames) << "frame " << i;
        EXPECT_FLOAT_EQ(closed->ms, c.second_ms) << "frame " << i;
        EXPECT_EQ(f.clock_ms, c.clock_ms) << "frame " << i;
    }
    EXPECT_EQ(f.under_way.frames, 1u);
    EXPECT_FALSE(f.mixed);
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

TEST_F(SteadyGovernorTest, StartsAtTheTierTheStoreSaysHoldsTheTarget) {
    // Twenty minutes at each tier on this machine: ULTRA 40 fps, HIGH 50,
    // MEDIUM 70, LOW 80, POTATO 90.
    const float fps_at[] = {40, 50, 70, 80, 90};
    for (uint32_t t = 0; t < 5; ++t) {
        fps::TierRecord& rec = s.insights.tiers[t];
        rec.time_ms = 20 * 60 * 1000;
        rec.stat.frames = static_cast<uint64_t>(fps_at[t] * 1200);
        rec.stat.sum_ms = 1200000.0;
    }
    second(1000.0f / 80.0f, 1000);
    EXPECT_EQ(s.tier, 2u);
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: tier ULTRA -> MEDIUM (auto: below target)"});
    // Only at the start: then the seconds judge, as ever.
    for (uint64_t t = 2; t <= 30; ++t) second(1000.0f / 64.0f, t * 1000);
    EXPECT_EQ(s.tier, 2u);
    // The standard mode walks as it always has.
    s.settings.auto_mode = fps::AutoMode::Standard;
    s.tier = 0;
    fps::reset_governor(s);
    second(1000.0f / 80.0f, 31000);
    EXPECT_EQ(s.tier, 0u);
}

TEST_F(SteadyGovernorTest, ASustained50FpsStepsLighterWithTheSetter) {
    second(20.0f, 1000);
    EXPECT_EQ(s.tier, 0u) << "one second is not enough";
    second(20.0f, 2000);
    EXPECT_EQ(s.tier, 1u);
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: tier ULTRA -> HIGH (auto: below target)"});
    EXPECT_EQ(s.governor_window.filled(), 0u);
    EXPECT_EQ(s.governor.steady_feed.seen, s.governor_window.lifetime_count());
}

TEST_F(SteadyGovernorTest, TheStepCountsOnlyTheFramesSinceTheLastEvaluation) {
    second(20.0f, 1000);  // 50 frames
    second(10.0f, 2000);  // 100 frames
    EXPECT_EQ(s.governor.steady.filled, 2u);
    EXPECT_FLOAT_EQ(fps::steady_rate(s.governor.steady, 1), 100.0f);
    EXPECT_FLOAT_EQ(fps::steady_rate(s.governor.steady, 2), 75.0f);
}

TEST_F(SteadyGovernorTest, EachFrameGoesToTheSecondItEndsAndASecondOfTwoTiersIsOnlyTime) {
    // The sampler hands on each frame; a second is judged with the frame
    // that brings it to 1000 ms, the steady clock a second on.
    auto frames = [this](uint32_t n, float ms, uint64_t now) {
        for (uint32_t i = 0; i < n; ++i) {
            s.governor_window.push(ms);
            fps::governor_frame(s, r, now);
        }
    };
    frames(62, 16.0f, 1000);
    EXPECT_EQ(s.governor.steady.filled, 0u) << "992 ms";
    frames(1, 16.0f, 1000);
    EXPECT_EQ(s.governor.steady.filled, 1u);
    EXPECT_EQ(s.governor.steady_feed.clock_ms, 1000u + 1008u);
    // The update step finds nothing left to judge.
    fps::governor_step(s, r, 1250);
    EXPECT_EQ(s.governor.steady.filled, 1u);
    // The player picks MEDIUM in the menu within the next second: that second
    // holds frames of both tiers, and the seconds at MEDIUM start after it.
    frames(30, 16.0f, 2000);
    ASSERT_TRUE(fps::set_tier(s, r, 2000, 2, "menu"));
    frames(33, 16.0f, 2500);
    EXPECT_EQ(s.governor.steady.tier, 2u);
    EXPECT_EQ(s.governor.steady.filled, 0u);
    frames(63, 16.0f, 3500);
    EXPECT_EQ(s.governor.steady.filled, 1u);
    EXPECT_FLOAT_EQ(fps::steady_rate(s.governor.steady, 1), 62.5f);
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
    s.governor.steady_feed.seen = 99;
    fps::reset_governor(s);
    EXPECT_EQ(s.governor.steady.filled, 0u);
    EXPECT_EQ(s.governor.steady.step_ratio[3], 0.0f);
    EXPECT_EQ(s.governor.steady_feed.seen, 0u);
}

// The frames of a machine whose rate at each tier drifts up and down, with
// noise, and the mod's timers as the runtime runs them: the sampler after
// every frame, the update step at the first frame 250 ms of the mod's clock
// after the last one. The mod's clock reads whole ms of the frames' time
// `offset_ms` later. Returns the tier after each frame.
std::vector<uint32_t> play_frames(float offset_ms, uint64_t frames) {
    fps::FpsState st;
    st.settings.smooth_fades = false;
    st.settings.auto_tune = true;
    st.settings.auto_mode = fps::AutoMode::Steady;
    st.settings.overlay = true;
    fps::reset_governor(st);
    quorl::Runtime r;
    const double fps_at[] = {50, 56, 63, 70, 78};
    std::vector<uint32_t> tiers;
    double t_ms = 0;
    uint64_t due = 0;
    uint32_t noise = 12345;
    for (uint64_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double jitter = 0.8 + 0.4 * static_cast<double>(noise >> 8) / 16777216.0;
        const double load = 1.0 + 0.15 * std::sin(t_ms / 40000.0 * 6.2831853);
        const float ms = static_cast<float>(1000.0 / (fps_at[st.tier] * load) * jitter);
        t_ms += ms;
        const uint64_t now = 100000 + static_cast<uint64_t>(t_ms + offset_ms);
        st.governor_window.push(ms);
        fps::governor_frame(st, r, now);
        if (now >= due) {
            fps::governor_step(st, r, now);
            due = now + 250;
        }
        tiers.push_back(st.tier);
    }
    return tiers;
}

TEST_F(SteadyGovernorTest, TheSameFramesGiveTheSameStepsAtEveryPhaseOfTheClock) {
    // Four minutes, in which the governor steps both ways several times.
    const uint64_t frames = 4 * 60 * 60;
    const std::vector<uint32_t> at_zero = play_frames(0.0f, frames);
    uint32_t changes = 0;
    for (size_t i = 1; i < at_zero.size(); ++i) changes += at_zero[i] != at_zero[i - 1];
    ASSERT_GE(changes, 4u);
    for (float offset : {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 37.5f, 130.0f}) {
        const std::vector<uint32_t> at = play_frames(offset, frames);
        size_t first = 0;
        while (first < frames && at[first] == at_zero[first]) ++first;
        EXPECT_EQ(first, frames) << "offset " << offset << " ms: the tiers part at frame " << first;
    }
}

}  // namespace
