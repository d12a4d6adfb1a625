// The advice rules: percentages, band labels and condition comparisons at
// their edges, each rule's thresholds, texts and scores, and the ranking.
#include "insights.h"
#include "insights_stores.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using fps::Advice;
using fps::build_advice;
using fps::compare_conditions;
using fps::InsightStore;
using insights_test::count_titled;
using insights_test::find_title;
using insights_test::put_cell;
using insights_test::put_condition;
using insights_test::set_tier;
using insights_test::stat;
using insights_test::titles;

// A shared base for the tests below that holds no data of its own. Each test fills a fresh
// InsightStore, hands it to `build_advice` or `compare_conditions`, and checks the returned
// entries, so no test depends on what another left behind.
class AdviceTest : public ::testing::Test {
protected:
    // googletest calls this before each test body, so the host is installed anew for every test,
    // whichever tests are run and in whatever order.
    void SetUp() override { quorl::test::install_test_host(); }
};

// Enough frames overall that the store is past collecting data, none of them
// hitches and all equally long, so that no rule about the whole store fires.
void settle(InsightStore& s) { s.overall = stat(3000, 60.0, 0); }

// Looks one entry up by title and checks its body and score. It says nothing about other entries
// in the list, so tests that must rule those out also check the size or the titles. A temporary
// list may be passed, since it lives until the whole call has finished.
void expect_entry(const quorl::rt::Vec<Advice>& list, const std::string& title, const std::string& body,
                  float score) {
    const Advice* a = find_title(list, title);
    // An ASSERT leaves only this helper, not the calling test. It must stay ahead of the two lines
    // below, which read through the pointer.
    ASSERT_NE(a, nullptr) << "no entry titled " << title;
    EXPECT_EQ(std::string(a->body.view()), body) << title;
    // Compared with float tolerance because many expected scores are themselves written as sums
    // and quotients, such as 10 * (1 - 50/60) + 1.5, and may round differently in the last digits.
    EXPECT_FLOAT_EQ(a->score, score) << title;
}

// What the rule of a table case gave: nothing where `title` is null, else one
// entry of that title, body and score; beside it only the `others` entries
// that every case of the table has. (`body` is only read with a title.)
template <class Body>
void expect_rule(const quorl::rt::Vec<Advice>& list, const char* title, const Body& body, float score,
                 size_t others = 0) {
    // `body` may be a null `const char*` in these cases, so this branch has to return before
    // anything turns it into a string.
    if (title == nullptr) {
        EXPECT_EQ(list.size(), others) << testing::PrintToString(titles(list));
        return;
    }
    // The count catches a second rule firing on the same data, which the lookup by title would not
    // notice. It is an EXPECT, so the entry itself is still checked when the count is off.
    EXPECT_EQ(list.size(), others + 1) << title;
    expect_entry(list, title, body, score);
}

// ---- helpers -------------------------------------------------------------------

TEST_F(AdviceTest, PercentRoundsHalfAwayFromZeroAndSaturates) {
    // The extremes matter because 1e10 times 100 is 1e12, far outside `int32_t`, and a plain cast
    // of such a float, an infinity or a NaN is undefined in C++. The table wants the ends of the
    // range for the first two and 0 for NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int32_t want;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {0.25f, 25},
        {0.125f, 13},  // 12.5 goes up
        {-0.125f, -13},  // and -12.5 down
        {0.0167f, 2},
        {-0.0167f, -2},
        {0.004f, 0},
        {-0.004f, 0},
        {1.0f, 100},
        {-1.0f, -100},
        {1e10f, INT32_MAX},
        {-1e10f, INT32_MIN},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {nan, 0},
    };
    // 0.125 and -0.125 are exact in binary, so both scale to true ties at 12.5 and -12.5. The
    // values at 0.0167 and 0.004 lie well off a tie and only show ordinary rounding.
    for (const Case& c : cases) EXPECT_EQ(fps::percent(c.value), c.want) << c.value;
}

// Band n starts at n times the family's width: 100 vehicles, 50 peds or 2K objects. So "veh13"
// gives 13 * 100 = 1300 up to 1399. Band 3 alone is written as open-ended, while larger numbers
// get a closed range again. Object ranges name the next band's start as their end, the other two
// stop one short of it.
TEST_F(AdviceTest, ConditionLabelsNameTheBands) {
    struct Case {
        const char* key;
        const char* want;
    } cases[] = {
        {"veh0", "0-99 VEHICLES"},
        {"veh1", "100-199 VEHICLES"},
        {"veh3", "300+ VEHICLES"},
        {"veh4", "400-499 VEHICLES"},
        {"veh13", "1300-1399 VEHICLES"},
        {"ped0", "0-49 PEDS"},
        {"ped2", "100-149 PEDS"},
        {"ped3", "150+ PEDS"},
        {"ped4", "200-249 PEDS"},
        {"obj0", "0K-2K OBJECTS"},
        {"obj3", "6K+ OBJECTS"},
        {"obj4", "8K-10K OBJECTS"},
        {"veh+3", "300+ VEHICLES"},  // a leading "+" is skipped
        {"veh", "0-99 VEHICLES"},    // no number reads as 0
        {"vehx", "0-99 VEHICLES"},   // nor does a bad one
        {"veh3x", "0-99 VEHICLES"},
        {"veh+", "0-99 VEHICLES"},
        {"veh99999999999999999999", "0-99 VEHICLES"},  // past 64 bits
        {"obj1234567", "2469134K-2469136K OBJECTS"},
        {"wx_rain", "wx_rain"},  // other keys come back as they are
        {"night", "night"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(fps::condition_label(c.key).view()), c.want) << c.key;
}

// The limit is inclusive: 600 frames pass and 599 do not. A side that is short of frames or absent
// gives an empty result, not a comparison filled with zeros.
TEST_F(AdviceTest, ComparisonsNeedSixHundredFramesOnBothSides) {
    InsightStore s;
    put_condition(s, "a600", stat(600, 50.0, 0));
    put_condition(s, "b600", stat(600, 60.0, 0));
    put_condition(s, "a599", stat(599, 50.0, 0));
    // The short side is tried in both positions, since a check on only the first or only the
    // second argument would pass one of these lines.
    EXPECT_FALSE(compare_conditions(s, "a599", "b600"));
    EXPECT_FALSE(compare_conditions(s, "b600", "a599"));
    EXPECT_FALSE(compare_conditions(s, "a600", "missing"));
    EXPECT_FALSE(compare_conditions(s, "missing", "b600"));
    auto r = compare_conditions(s, "a600", "b600");
    // The result is dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->a.frames, 600u);
    EXPECT_EQ(r->b.frames, 600u);
    // The second key is the baseline, and `drop` is the share of its fps that the first one loses:
    // 1 - 50/60 is about 0.167. Swapping the arguments would turn the sign.
    EXPECT_NEAR(r->drop, 1.0f - 50.0f / 60.0f, 1e-6f);
    EXPECT_EQ(r->ratio, 1.0f);
}

// Both quotients need a guard for a tiny baseline. The fps of B is raised to 0.01. For hitches per
// 1000 frames, a B rate below 0.1 is not divided by at all: the ratio becomes 10 if A's rate is
// above 0.5, else 1. For example 1 hitch in 20000 frames is 0.05, so A's 2 in 2000 (1.0) gives 10
// and A's 1 in 2000 (0.5) gives 1.
TEST_F(AdviceTest, ComparisonsFloorTheBaselineAndItsHitchRate) {
    struct Case {
        const char* what;
        fps::FrameStat a;
        fps::FrameStat b;
        float drop;
        float ratio;
    };
    // The frame count stays at 1000, so this side still passes the 600-frame limit and the case
    // reaches the division by a missing frame time.
    fps::FrameStat no_time = stat(1000, 60.0, 0);
    no_time.sum_ms = 0;
    no_time.sum_sq_ms = 0;
    const Case cases[] = {
        {"B without frame time counts as 0.01 fps", stat(1000, 30.0, 0), no_time, 1.0f - 30.0f / 0.01f, 1.0f},
        {"B slower than 0.01 fps counts as 0.01", stat(1000, 30.0, 0), stat(1000, 0.001, 0), 1.0f - 30.0f / 0.01f,
         1.0f},
        {"hitch rates divide", stat(1000, 60.0, 6), stat(1000, 60.0, 2), 0.0f, 3.0f},
        {"B's rate 0.1", stat(10000, 60.0, 3), stat(10000, 60.0, 1), 0.0f, 3.0f},
        {"B's rate 0.05, A's above 0.5: 10", stat(2000, 60.0, 2), stat(20000, 60.0, 1), 0.0f, 10.0f},
        {"B's rate 0.05, A's 0.5: 1", stat(2000, 60.0, 1), stat(20000, 60.0, 1), 0.0f, 1.0f},
        {"no hitches anywhere: 1", stat(1000, 45.0, 0), stat(1000, 60.0, 0), 0.25f, 1.0f},
    };
    for (const Case& c : cases) {
        InsightStore s;
        put_condition(s, "a", c.a);
        put_condition(s, "b", c.b);
        auto r = compare_conditions(s, "a", "b");
        ASSERT_TRUE(r) << c.what;
        // The tolerance grows with the value: the first two drops are about -2999, where a float
        // cannot keep six decimals, while the small constant covers the cases whose drop is 0.
        EXPECT_NEAR(r->drop, c.drop, std::fabs(c.drop) * 1e-5f + 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(r->ratio, c.ratio) << c.what;
    }
}

// ---- rules 1 to 4: data, tiers and auto-tune -------------------------------------

TEST_F(AdviceTest, CollectingDataBelowThreeThousandFrames) {
    // The title shows whole minutes, cut from `play_ms`: 125000 / 60000 is 2.08 and reads as 2.
    // The frame count alone decides whether the entry appears, not the time played.
    InsightStore s;
    s.play_ms = 125000;  // 2.08 minutes
    s.overall = stat(2999, 60.0, 0);
    // The arguments after the store are the target fps, whether auto-tune is on, and the index of
    // the tier in effect. Tiers run from the prettiest to the lightest: 0 ULTRA, 1 HIGH, 2 MEDIUM,
    // 3 LOW, 4 POTATO.
    auto list = build_advice(s, 60.0f, false, 0);
    expect_entry(list, "COLLECTING DATA 2 MIN",
                 "Play normally across areas, weather and tiers; advice sharpens with more data.", 0.5f);
    s.overall = stat(3000, 60.0, 0);
    EXPECT_EQ(count_titled(build_advice(s, 60.0f, false, 0), "COLLECTING DATA"), 0u);
}

// Frame counts are the only thing that changes between the two halves, so each entry that appears
// in the second half was held back by the 600-frame limit alone.
TEST_F(AdviceTest, TiersBelowSixHundredFramesAreInvisible) {
    InsightStore s;
    settle(s);
    // At 70 fps HIGH would hold the target and, being prettier, would replace MEDIUM in the title.
    // Its 599 frames must keep it out, and must also keep out the steps to its neighbour.
    set_tier(s, 1, 599, 70.0, 10);
    set_tier(s, 2, 600, 70.0, 10);
    set_tier(s, 3, 599, 90.0, 10);
    auto list = build_advice(s, 60.0f, false, 0);
    EXPECT_EQ(titles(list), std::vector<std::string>{"BEST LOOK AT 60 FPS: MEDIUM"});
    // With all three tiers visible, LOW over MEDIUM is 90 / 70 = 1.286, shown as +29%, and MEDIUM
    // over HIGH is 70 / 70, no gain at all. HIGH now takes the best look from MEDIUM.
    set_tier(s, 1, 600, 70.0, 10);
    set_tier(s, 3, 600, 90.0, 10);
    list = build_advice(s, 60.0f, false, 0);
    EXPECT_NE(find_title(list, "BEST LOOK AT 60 FPS: HIGH"), nullptr);
    EXPECT_NE(find_title(list, "LOW GIVES +29% OVER MEDIUM"), nullptr);
    EXPECT_NE(find_title(list, "MEDIUM ADDS NOTHING OVER HIGH"), nullptr);
}

TEST_F(AdviceTest, BestLookIsThePrettiestTierThatHoldsTheTarget) {
    // HIGH at 58.3 fps (at least 0.97 × 60 = 58.2) with a 1% low of 39.5 (at
    // least 0.65 × 60 = 39): 10 slowest frames of 1000, eight at 25.5 ms and two
    // at 24.5 ms.
    InsightStore s;
    settle(s);
    fps::TierRecord& high = s.tiers[1];
    high.stat = stat(1000, 58.3, 0);
    // Bucket n stands for frames of about n + 0.5 ms. The counts add up to the 1000 frames of the
    // stat, so the slowest 1% is 10 frames: (8 * 25.5 + 2 * 24.5) / 10 = 25.3 ms, or 39.5 fps.
    // Taking only the worst bucket would give 39.2 instead.
    high.histogram.counts[16] = 990;
    high.histogram.counts[24] = 2;
    high.histogram.counts[25] = 8;
    const std::string title = "BEST LOOK AT 60 FPS: HIGH";
    const std::string body =
        "HIGH averages 58.3 fps (1% low 39.5). Prettier tiers miss the target; lighter ones give up looks for nothing.";
    expect_entry(build_advice(s, 60.0f, false, 0), title, body + " Pick it in Quality tier.", 4.0f);
    // Auto-tune changes just the closing advice, since with it on a tier picked by hand is not
    // what decides. The score stays the same.
    expect_entry(build_advice(s, 60.0f, true, 0), title,
                 body + " Set auto-tune's prettiest allowed to this, or turn auto off and pick it.", 4.0f);
    // When the recommended tier is already the one in effect, the entry stays but drops from 4.0
    // to 3.0, as there is nothing left to change.
    expect_entry(build_advice(s, 60.0f, false, 1), title, body + " Pick it in Quality tier.", 3.0f);
    EXPECT_EQ(build_advice(s, 60.0f, false, 1).size(), 1u);

    // A lighter tier that also holds it changes nothing; a prettier one wins.
    set_tier(s, 3, 1000, 90.0, 10);
    EXPECT_NE(find_title(build_advice(s, 60.0f, false, 0), title), nullptr);
    // ULTRA holds the target too: 62 is above 58.2, and its low of 1000 / 20.5 = 48.8 is above 39.
    // The prettiest tier that qualifies wins, even though LOW has far more fps.
    set_tier(s, 0, 1000, 62.0, 20);
    EXPECT_NE(find_title(build_advice(s, 60.0f, false, 0), "BEST LOOK AT 60 FPS: ULTRA"), nullptr);
}

TEST_F(AdviceTest, BestLookNeedsBothTheAverageAndTheLow) {
    struct Case {
        double avg;
        size_t low_bucket;  // low 1000 / (bucket + 0.5)
        bool reach;
    } cases[] = {
        {58.3, 24, true},   // 40.8
        {58.1, 24, false},  // average below 58.2
        {70.0, 26, false},  // low 37.7 below 39
        {70.0, 25, true},   // low 39.2
    };
    // With one tier sampled the two outcomes exclude each other: either it holds the target or the
    // target is out of reach. Both are checked, so a case that gives neither entry, or both, fails
    // as well.
    for (const Case& c : cases) {
        InsightStore s;
        settle(s);
        set_tier(s, 2, 1000, c.avg, c.low_bucket);
        auto list = build_advice(s, 60.0f, false, 0);
        EXPECT_EQ(find_title(list, "BEST LOOK AT 60 FPS: MEDIUM") != nullptr, c.reach) << c.avg << " " << c.low_bucket;
        EXPECT_EQ(find_title(list, "TARGET 60 OUT OF REACH") != nullptr, !c.reach) << c.avg << " " << c.low_bucket;
    }
}

// The suggestion is 95% of the best average, cut down to a multiple of 5 and raised to at least
// 20. For 130 fps that is 123.5, so 120.
TEST_F(AdviceTest, TargetOutOfReachSuggestsATargetInStepsOfFive) {
    const std::string tail =
        ", or raise headroom outside the mod: DLSS performance mode or frame generation in Brasket's F1 settings, a "
        "lower output resolution, closing background apps.";
    struct Case {
        double best;
        const char* body;
    } cases[] = {
        {61.2, "Best seen is 61.2 fps at LOW. Set target to 55"},  // 58.14 / 5 → 11
        {20.0, "Best seen is 20.0 fps at LOW. Set target to 20"},  // 19 → 15, raised to 20
        {130.0, "Best seen is 130.0 fps at LOW. Set target to 120"},
    };
    for (const Case& c : cases) {
        InsightStore s;
        settle(s);
        // A slow ULTRA comes first so that the best average has to be searched for. ULTRA and LOW
        // are not neighbours, so no tier step comes into play.
        set_tier(s, 0, 1000, 10.0, 40);
        set_tier(s, 3, 1000, c.best, 40);
        expect_entry(build_advice(s, 144.0f, false, 0), "TARGET 144 OUT OF REACH", c.body + tail, 6.0f);
    }
    // An average above the target with a 1% low below 65% of it: the
    // suggestion stays under the target.
    for (auto [target, want] : {std::pair{60.0f, "55"}, std::pair{62.0f, "60"}, std::pair{12.0f, "10"}}) {
        // 95% of 70 is 66.5, which would suggest 65, above all three targets. The result is then
        // the largest multiple of 5 strictly below the target: 55 for 60, 60 for 62. For 12 it is
        // 10, so this cap also wins over the minimum of 20.
        InsightStore s;
        settle(s);
        set_tier(s, 4, 1000, 70.0, 76);
        auto list = build_advice(s, target, false, 4);
        ASSERT_FALSE(list.empty());
        // The comma is part of the search so that a longer number starting with the same digits
        // cannot match. Index 0 relies on this entry having the highest score.
        EXPECT_NE(std::string(list[0].body.view()).find(std::string("Set target to ") + want + ","), std::string::npos)
            << target << ": " << list[0].body.view();
    }
    // Between equal averages the prettier tier is named.
    InsightStore s;
    settle(s);
    set_tier(s, 1, 1000, 61.2, 40);
    set_tier(s, 3, 1000, 61.2, 40);
    expect_entry(build_advice(s, 144.0f, false, 0), "TARGET 144 OUT OF REACH",
                 "Best seen is 61.2 fps at HIGH. Set target to 55" + tail, 6.0f);
}

TEST_F(AdviceTest, NoTierSampledGivesNoTierAdvice) {
    // Auto-tune is passed as on, but no auto time is recorded, so its rule has to stay silent
    // along with the tier rules.
    InsightStore s;
    settle(s);
    EXPECT_EQ(build_advice(s, 60.0f, true, 0).size(), 0u);
}

// A step compares a lighter tier with its prettier neighbour, on the average and on the 1% low. A
// clear gain in either makes it worthwhile, next to no gain in both makes it pointless, and the
// range between gives no entry.
TEST_F(AdviceTest, TierStepsWorthTakingOrNot) {
    // The tail starts in the middle of the sentence because the two percentages before it differ
    // by case. In the second case the low goes from 1000 / 20.5 to 1000 / 21.5, which is 4.7% less
    // and reads as -5.
    const std::string nothing_tail =
        "% 1% low. Here the GPU isn't the limit for that step: keep MEDIUM (set auto's lightest allowed to it) and "
        "look at traffic, crowds and streaming instead.";
    struct Case {
        double medium;
        size_t medium_low;
        double low;
        size_t low_low;
        const char* title;  // null: no step entry
        std::string body;
        float score;
    } cases[] = {
        {60.0, 20, 61.0, 20, "LOW ADDS NOTHING OVER MEDIUM", "+2% avg, +0" + nothing_tail, 2.5f},
        {60.0, 20, 58.0, 21, "LOW ADDS NOTHING OVER MEDIUM", "-3% avg, -5" + nothing_tail, 2.5f},
        {50.0, 20, 60.0, 20, "LOW GIVES +20% OVER MEDIUM", "1% low +0%. A worthwhile step when you need frames.", 1.5f},
        // The low alone: 1000 / 20.5 over 1000 / 24.5 is 19.5% better.
        {60.0, 24, 62.0, 20, "LOW GIVES +3% OVER MEDIUM", "1% low +20%. A worthwhile step when you need frames.", 1.5f},
        // A faster average with a worse low.
        {50.0, 20, 60.0, 22, "LOW GIVES +20% OVER MEDIUM", "1% low -9%. A worthwhile step when you need frames.", 1.5f},
        // A better low with a slower average: the sign is the average's own.
        {60.0, 24, 57.0, 20, "LOW GIVES -5% OVER MEDIUM", "1% low +20%. A worthwhile step when you need frames.", 1.5f},
        // Between: 5% faster on average, the same low.
        {60.0, 20, 63.0, 20, nullptr, "", 0.0f},
    };
    for (const Case& c : cases) {
        InsightStore s;
        settle(s);
        set_tier(s, 2, 1000, c.medium, c.medium_low);
        set_tier(s, 3, 1000, c.low, c.low_low);
        // No tier comes near 500 fps, so every case also gets exactly one out-of-reach entry and
        // never a best look. That one entry is the `others` count of 1 below.
        auto list = build_advice(s, 500.0f, false, 0);
        SCOPED_TRACE(testing::Message() << c.low);
        EXPECT_EQ(count_titled(list, "TARGET 500 OUT OF REACH"), 1u);
        expect_rule(list, c.title, c.body, c.score, 1);
    }
}

// The steps are 50 / 40 = +25% from ULTRA to HIGH and 50.5 / 50 = +1% from HIGH to MEDIUM.
// POTATO's large gain must not show up, neither against the unsampled LOW nor against MEDIUM
// across the gap.
TEST_F(AdviceTest, TierStepsLookAtEachAdjacentPairInOrder) {
    InsightStore s;
    settle(s);
    set_tier(s, 0, 1000, 40.0, 30);
    set_tier(s, 1, 1000, 50.0, 30);
    set_tier(s, 2, 1000, 50.5, 30);
    set_tier(s, 4, 1000, 90.0, 30);  // LOW is missing: no pair with POTATO
    // The titles come out by score, 6.0 then 2.5 then 1.5, so the step between the two prettiest
    // tiers ends up last.
    auto list = build_advice(s, 500.0f, false, 0);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"TARGET 500 OUT OF REACH", "MEDIUM ADDS NOTHING OVER HIGH",
                                                      "HIGH GIVES +25% OVER ULTRA"}));
}

// Both limits are strict. 300000 ms in total is not enough and 300001 is; two tiers with 200000
// each have exactly half and give nothing. Shares are of the summed auto time, such as 1000000 /
// 1200000 = 83%. The lightest tier gets its own warning, with a higher score.
TEST_F(AdviceTest, AutoTuneTimeNeedsMoreThanFiveMinutesAndHalfTheTime) {
    struct Case {
        uint64_t auto_ms[5];
        bool auto_on;
        const char* title;  // null: nothing
        const char* body;
        float score;
    } cases[] = {
        {{300000, 0, 0, 0, 0}, true, nullptr, nullptr, 0},
        {{300001, 0, 0, 0, 0}, true, "AUTO SETTLES ON ULTRA 100%", "That is your natural tier at this target.", 1.0f},
        {{0, 200000, 200000, 0, 0}, true, nullptr, nullptr, 0},
        {{0, 240000, 360000, 0, 0}, true, "AUTO SETTLES ON MEDIUM 60%", "That is your natural tier at this target.",
         1.0f},
        {{0, 0, 0, 240000, 360000}, true, "AUTO SITS AT POTATO 60% OF TIME",
         "The target is above what this PC does; lower it a step or two so auto-tune can keep better looks.", 4.5f},
        {{0, 0, 0, 240000, 360000}, false, nullptr, nullptr, 0},
        {{100000, 100000, 0, 0, 1000000}, true, "AUTO SITS AT POTATO 83% OF TIME",
         "The target is above what this PC does; lower it a step or two so auto-tune can keep better looks.", 4.5f},
    };
    for (const Case& c : cases) {
        InsightStore s;
        settle(s);
        // Only the times are filled in. The tiers keep no frames, so the tier rules have nothing
        // to work on and any entry comes from the auto-tune rule.
        for (int t = 0; t < 5; ++t) s.tiers[t].auto_ms = s.tiers[t].time_ms = c.auto_ms[t];
        auto list = build_advice(s, 60.0f, c.auto_on, 0);
        SCOPED_TRACE(testing::Message() << c.auto_ms[0] << " " << c.auto_ms[1]);
        expect_rule(list, c.title, c.body, c.score);
    }
}

// ---- rules 5 to 11: play conditions ----------------------------------------------

TEST_F(AdviceTest, DensityBandsCompareTheHighestWithTheLowest) {
    // Of bands 0 to 3 the lowest and the highest with at least 600 frames are compared, here veh0
    // and veh3: 1 - 45/60 = 25% and 3 / 2 = 1.5 times the hitches. The score is 10 times the drop,
    // plus 2, plus half of the ratio above 1: 2.5 + 2 + 0.25 = 4.75.
    InsightStore s;
    settle(s);
    put_condition(s, "veh0", stat(1000, 60.0, 2));
    put_condition(s, "veh1", stat(599, 5.0, 0));    // too few frames
    put_condition(s, "veh3", stat(1000, 45.0, 3));  // 1.5 the hitch rate
    put_condition(s, "veh4", stat(5000, 5.0, 500));  // bands past 3 are never looked at
    auto list = build_advice(s, 60.0f, false, 0);
    ASSERT_EQ(list.size(), 1u);
    expect_entry(list, "TRAFFIC COSTS 25% FPS",
                 "At 300+ VEHICLES vs 0-99 VEHICLES: 25% fewer fps, 1.5x the hitches. Traffic density 50% (World "
                 "menu) or tier MEDIUM+, and the hitch damper.",
                 10.0f * 0.25f + 2.0f + 0.5f * 0.5f);
}

// A loss of fps or a raised hitch ratio is enough alone. Where the denser band is faster, the text
// shows 0% but the score still uses the negative drop: 10 * -0.25 + 2 + 1 = 0.5. Clamping the drop
// before scoring would break that case.
TEST_F(AdviceTest, DensityBandsInTheirThreeFamilies) {
    struct Case {
        const char* lo;
        fps::FrameStat lo_stat;
        const char* hi;
        fps::FrameStat hi_stat;
        const char* title;  // null: nothing
        const char* body;
        float score;
    } cases[] = {
        // A baseline without hitches: ratio 10, which alone is enough.
        {"ped0", stat(1000, 60.0, 0), "ped2", stat(1000, 60.0, 1), "CROWDS COSTS 0% FPS",
         "At 100-149 PEDS vs 0-49 PEDS: 0% fewer fps, 10.0x the hitches. Ambient culler on with a 200-300 m radius; "
         "tiers LOW and POTATO do this.",
         2.0f + 0.5f * 9.0f},
        {"obj1", stat(1000, 60.0, 0), "obj2", stat(1000, 50.0, 0), "OBJECT LOAD COSTS 17% FPS",
         "At 4K-6K OBJECTS vs 2K-4K OBJECTS: 17% fewer fps, 1.0x the hitches. Dense props are map streaming: the "
         "speed guard and hitch damper help; avoid parking piles of cars.",
         10.0f * (1.0f - 50.0f / 60.0f) + 2.0f},
        // A lighter band that is faster, with many more hitches: 0%, never negative.
        {"veh0", stat(1000, 50.0, 1), "veh2", stat(1000, 62.5, 3), "TRAFFIC COSTS 0% FPS",
         "At 200-299 VEHICLES vs 0-99 VEHICLES: 0% fewer fps, 3.0x the hitches. Traffic density 50% (World menu) or "
         "tier MEDIUM+, and the hitch damper.",
         10.0f * -0.25f + 2.0f + 1.0f},
        // 9% fewer fps and a baseline rate of 0.5 hitches: nothing.
        {"veh0", stat(2000, 60.0, 1), "veh1", stat(1000, 54.6, 0), nullptr, nullptr, 0},
        // One band only.
        {"ped1", stat(1000, 60.0, 0), "ped5", stat(1000, 20.0, 50), nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        InsightStore s;
        settle(s);
        // The denser band is put in first, so the baseline has to be chosen by band number and not
        // by the order in which conditions arrived.
        put_condition(s, c.hi, c.hi_stat);
        put_condition(s, c.lo, c.lo_stat);
        auto list = build_advice(s, 60.0f, false, 0);
        SCOPED_TRACE(testing::Message() << c.lo << " " << c.hi);
        expect_rule(list, c.title, c.body, c.score);
    }
}

// In each case `a` is the condition and `b` its baseline. Weather scores 10 times the drop plus
// 1.5 and leaves the hitch ratio out, so fog with a drop of -0.25 scores -1.0 and is still listed.
// Fast driving adds half of the ratio above 1 to 3.0, and the other rules have fixed scores.
TEST_F(AdviceTest, ConditionRules) {
    struct Case {
        const char* a;
        fps::FrameStat a_stat;
        const char* b;
        fps::FrameStat b_stat;
        const char* title;  // null: nothing
        const char* body;
        float score;
    } cases[] = {
        {"wx_rain", stat(1000, 60.0, 1), "wx_clear", stat(1000, 60.0, 0), "RAIN COSTS 0% FPS",
         "10.0x the hitches vs clear. Turn on No rain (World menu): rain particles and wet surfaces go.", 1.5f},
        {"wx_storm", stat(1000, 50.0, 0), "wx_clear", stat(1000, 60.0, 0), "STORMS COSTS 17% FPS",
         "1.0x the hitches vs clear. Lock clear weather while you need frames.", 10.0f * (1.0f - 50.0f / 60.0f) + 1.5f},
        {"wx_fog", stat(1000, 62.5, 3), "wx_clear", stat(1000, 50.0, 1), "FOG COSTS 0% FPS",
         "3.0x the hitches vs clear. Lock clear weather; volumetric fog is expensive.", 10.0f * -0.25f + 1.5f},
        {"wx_cloud", stat(1000, 56.0, 0), "wx_clear", stat(1000, 60.0, 0), "CLOUDS COSTS 7% FPS",
         "1.0x the hitches vs clear. Lock clear weather if it matters to you.", 10.0f * (1.0f - 56.0f / 60.0f) + 1.5f},
        {"wx_cloud", stat(1000, 57.0, 0), "wx_clear", stat(1000, 60.0, 0), nullptr, nullptr, 0},  // 5%
        {"wx_other", stat(1000, 20.0, 9), "wx_clear", stat(1000, 60.0, 0), nullptr, nullptr, 0},
        // 30 hitches/min: 10 hitches over 20 s of frames.
        {"mv_fast", stat(1000, 50.0, 10), "mv_foot", stat(1000, 60.0, 2), "FAST DRIVING HITCHES 5.0X",
         "30.0 hitches/min when fast, 17% fewer fps. That is world streaming. Turn on the speed guard; keep the game "
         "and Brasket's shader cache on an SSD; lower traffic.",
         3.0f + 0.5f * 4.0f},
        // Without a sampled mv_foot, mv_still is the baseline.
        {"mv_fast", stat(1000, 40.0, 0), "mv_still", stat(1000, 60.0, 0), "FAST DRIVING HITCHES 1.0X",
         "0.0 hitches/min when fast, 33% fewer fps. That is world streaming. Turn on the speed guard; keep the game "
         "and Brasket's shader cache on an SSD; lower traffic.",
         3.0f},
        {"mv_fast", stat(1000, 55.0, 3), "mv_foot", stat(1000, 60.0, 2), nullptr, nullptr, 0},  // 8%, 1.5x
        {"cam_turn", stat(1000, 60.0, 4), "cam_calm", stat(1000, 60.0, 2), "FAST CAMERA TURNS HITCH 2.0X",
         "0% fewer fps while spinning the camera: newly visible areas stream and compile shaders. Shaders settle "
         "after first visits; lower mouse sensitivity or traffic helps meanwhile.",
         2.5f},
        {"cam_turn", stat(1000, 48.0, 0), "cam_calm", stat(1000, 60.0, 0), "FAST CAMERA TURNS HITCH 1.0X",
         "20% fewer fps while spinning the camera: newly visible areas stream and compile shaders. Shaders settle "
         "after first visits; lower mouse sensitivity or traffic helps meanwhile.",
         2.5f},
        {"night", stat(1000, 50.0, 0), "day", stat(1000, 60.0, 0), "NIGHT COSTS 17% FPS",
         "Lights and reflections: tier LOW removes bloom, which shines most at night.", 1.2f},
        {"night", stat(1000, 60.0, 9), "day", stat(1000, 60.0, 0), nullptr, nullptr, 0},  // hitches do not count
        {"inside", stat(1000, 45.0, 0), "outside", stat(1000, 60.0, 0), "INTERIORS COST 25% FPS",
         "Interior lighting is heavy; a tier step helps there.", 1.0f},
        {"inside", stat(1000, 55.0, 0), "outside", stat(1000, 60.0, 0), nullptr, nullptr, 0},
        {"damp_on", stat(1000, 60.0, 1), "damp_off", stat(1000, 60.0, 4), "DAMPER CUTS HITCHES 75%",
         "Keep the hitch damper on.", 1.0f},
        {"damp_on", stat(1000, 60.0, 4), "damp_off", stat(1000, 60.0, 5), nullptr, nullptr, 0},  // 0.8
        {"damp_on", stat(1000, 60.0, 0), "damp_off", stat(1000, 60.0, 0), nullptr, nullptr, 0},  // ratio 1
    };
    for (const Case& c : cases) {
        InsightStore s;
        settle(s);
        // The store holds these two conditions and nothing else, so rules for other pairs find no
        // data and the single entry, or none, belongs to the pair under test.
        put_condition(s, c.a, c.a_stat);
        put_condition(s, c.b, c.b_stat);
        auto list = build_advice(s, 60.0f, false, 0);
        SCOPED_TRACE(testing::Message() << c.a);
        expect_rule(list, c.title, c.body, c.score);
    }
}

TEST_F(AdviceTest, FastDrivingPrefersOnFootAsBaseline) {
    InsightStore s;
    settle(s);
    // Against mv_foot the loss is 1 - 50/52, about 4%, too little for an entry. A sampled mv_foot
    // settles the baseline; picking whichever baseline shows the larger loss would produce an
    // entry and fail here.
    put_condition(s, "mv_fast", stat(1000, 50.0, 0));
    put_condition(s, "mv_foot", stat(1000, 52.0, 0));   // 4%: nothing
    put_condition(s, "mv_still", stat(1000, 80.0, 0));  // would be 37.5%
    EXPECT_EQ(build_advice(s, 60.0f, false, 0).size(), 0u);
}

// ---- rules 12 to 16: the whole store, cells, benchmarks, cost ----------------------

TEST_F(AdviceTest, UnevenPacingSuggestsACapNearTheLow) {
    // Mean 20 ms with a standard deviation of 10 ms.
    InsightStore s;
    // Written by hand because the frames made by `stat` are all equally long and have no spread.
    // The mean is 40000 / 2000 = 20 ms and the variance is the mean square less the squared mean,
    // 500 - 400 = 100, so the deviation is 10 ms, half of the mean.
    s.overall.frames = 2000;
    s.overall.sum_ms = 40000;
    s.overall.sum_sq_ms = 2000 * (400.0 + 100.0);
    set_tier(s, 3, 1000, 50.0, 24);  // 1% low 40.8
    const std::string head = "Frame times swing 10.0 ms around 20.0 ms: that reads as stutter even at a fine average. "
                             "Cap FPS in Brasket's F1 settings near your 1% low (try ";
    const std::string tail = "); if you see flicker or ghosting, turn frame generation off.";
    // The cap comes from the 1% low of the tier in effect, not of the best tier. Its 40.8 reads as
    // 40, so the suggested cap does not go above the low. Other entries in this list are ignored.
    auto list = build_advice(s, 40.0f, false, 3);
    expect_entry(list, "FRAME PACING UNEVEN", head + "40" + tail, 4.0f);
    // The tier in effect has no frames: its low counts as 20.
    expect_entry(build_advice(s, 40.0f, false, 1), "FRAME PACING UNEVEN", head + "20" + tail, 4.0f);
    // A standard deviation of 7 ms is 0.35 of the mean: even enough.
    s.overall.sum_sq_ms = 2000 * (400.0 + 49.0);
    EXPECT_EQ(count_titled(build_advice(s, 40.0f, false, 3), "FRAME PACING"), 0u);
    // Below 1800 frames neither rule looks.
    s.overall.sum_sq_ms = 2000 * (400.0 + 100.0);
    // The sums are left alone, so the mean rises to 22.2 ms and the deviation falls to 7.8 ms.
    // That is still 0.353 of the mean, above the limit of 0.35, so the frame count is what
    // silences the rule.
    s.overall.frames = 1799;
    EXPECT_EQ(count_titled(build_advice(s, 40.0f, false, 3), "FRAME PACING"), 0u);
}

TEST_F(AdviceTest, HitchesPerMinuteAboveFour) {
    struct Case {
        uint64_t frames;
        uint64_t hitches;
        const char* title;  // null: nothing
    } cases[] = {
        {2000, 5, "5 HITCHES PER MINUTE"},  // 60 s of frames
        {2000, 4, nullptr},
        {2000, 20, "20 HITCHES PER MINUTE"},
        {1799, 20, nullptr},
    };
    for (const Case& c : cases) {
        InsightStore s;
        // The fps is chosen so that the frames last exactly 60 s, for instance 2000 frames at 33.3
        // fps. The hitch count is then also the rate per minute, and 4 is not yet above the limit.
        s.overall = stat(c.frames, 1000.0 * static_cast<double>(c.frames) / 60000.0, c.hitches);
        auto list = build_advice(s, 60.0f, false, 0);
        // Every case has fewer than 3000 frames, so this entry is there each time and is the one
        // counted as `others` below.
        EXPECT_EQ(count_titled(list, "COLLECTING DATA"), 1u);
        SCOPED_TRACE(testing::Message() << c.hitches);
        expect_rule(list, c.title, "Turn on the hitch damper; lower traffic; the hotspot list shows where.", 3.5f, 1);
    }
}

TEST_F(AdviceTest, HotspotsAreTheThreeCellsWithTheMostHitches) {
    InsightStore s;
    // 10 hitches in 10000 frames at 60 fps are 3.6 per minute, just below the limit of the
    // per-minute rule, so hotspots are the only entries expected.
    s.overall = stat(10000, 60.0, 10);  // usual rate 1 per 1000
    const int order[10] = {4, 9, 0, 7, 2, 5, 8, 1, 6, 3};
    // All ten cells qualify, so only the limit of three cuts the list, and the shuffled order
    // makes the rule do the ranking. Cells are 200 units wide and named by their centre: x = 6
    // gives 6 * 200 + 100 = 1300, and y = 7 gives 1500.
    for (int i : order) put_cell(s, i - 3, 7, stat(1000, 50.0, static_cast<uint64_t>(10 + i)));
    auto list = build_advice(s, 60.0f, false, 0);
    ASSERT_EQ(titles(list), (std::vector<std::string>{"HOTSPOT 1300,1500: 19 HITCHES", "HOTSPOT 1100,1500: 18 HITCHES",
                                                      "HOTSPOT 900,1500: 17 HITCHES"}));
    EXPECT_EQ(std::string(list[0].body.view()),
              "19.0x the usual hitch rate, 50.0 fps there. Expect stutter in this area; the damper softens it.");
    EXPECT_FLOAT_EQ(list[0].score, 2.0f);
}

TEST_F(AdviceTest, HotspotCandidates) {
    struct Case {
        const char* what;
        fps::FrameStat overall;
        fps::FrameStat cell;
        bool hotspot;
    } cases[] = {
        {"300 frames and 5 hitches", stat(10000, 60.0, 10), stat(300, 60.0, 5), true},
        {"299 frames", stat(10000, 60.0, 10), stat(299, 60.0, 5), false},
        {"4 hitches", stat(10000, 60.0, 10), stat(300, 60.0, 4), false},
        {"3 times the usual rate", stat(10000, 60.0, 10), stat(2000, 60.0, 6), true},
        {"below 3 times the usual rate", stat(10000, 60.0, 10), stat(2001, 60.0, 6), false},
        // A usual rate below 0.1 per 1000 counts as 0.1.
        {"usual rate floored", stat(10000, 60.0, 0), stat(16000, 60.0, 5), true},
        {"usual rate floored, too few", stat(10000, 60.0, 0), stat(17000, 60.0, 5), false},
        {"no frames at all", fps::FrameStat{}, stat(16000, 60.0, 5), true},
    };
    for (const Case& c : cases) {
        InsightStore s;
        s.overall = c.overall;
        put_cell(s, -3, 7, c.cell);
        const auto list = build_advice(s, 60.0f, false, 0);
        // Only hotspot titles are counted, because the case with an empty overall stat also yields
        // the entry about collecting data.
        EXPECT_EQ(count_titled(list, "HOTSPOT -500,1500: "), c.hotspot ? 1u : 0u) << c.what;
    }
}

// Equal counts are ordered by x and then by y, not by insertion. The three cells with 8 hitches
// compete for two places, so (-1,-2) and (-1,5) stay and (2,-1) falls out.
TEST_F(AdviceTest, HotspotsWithEqualCountsFollowTheCellOrder) {
    InsightStore s;
    s.overall = stat(10000, 60.0, 10);
    put_cell(s, 2, -1, stat(1000, 60.0, 8));
    put_cell(s, -1, 5, stat(1000, 60.0, 8));
    put_cell(s, 0, 0, stat(1000, 60.0, 9));
    put_cell(s, -1, -2, stat(1000, 60.0, 8));
    EXPECT_EQ(titles(build_advice(s, 60.0f, false, 0)),
              (std::vector<std::string>{"HOTSPOT 100,100: 9 HITCHES", "HOTSPOT -100,-300: 8 HITCHES",
                                        "HOTSPOT -100,1100: 8 HITCHES"}));
}

// The last run is compared with the nearest earlier run on a different tier; runs on its own tier
// are skipped. With tiers 0, 3, 3 that is the first run: 60 / 40 = +50%. An earlier average of 0
// is raised to 0.01 for the division only, so 0.5 / 0.01 gives +4900% while the text still shows
// 0.0.
TEST_F(AdviceTest, BenchmarksCompareTheLatestWithTheLastOtherTier) {
    struct Run {
        uint64_t tier;
        float avg;
        float low1;
    };
    struct Case {
        std::vector<Run> runs;
        const char* title;  // null: nothing
        const char* body;
    } cases[] = {
        {{{3, 60.0f, 45.0f}}, nullptr, nullptr},
        {{{3, 55.0f, 41.0f}, {3, 60.0f, 45.0f}}, nullptr, nullptr},
        {{{0, 40.0f, 30.0f}, {3, 55.0f, 41.0f}, {3, 60.0f, 45.0f}}, "BENCH LOW VS ULTRA: +50%",
         "avg 60.0 vs 40.0, 1% low 45.0 vs 30.0. Same route both times makes this exact."},
        {{{2, 10.0f, 5.0f}, {1, 80.0f, 60.0f}, {4, 60.0f, 50.0f}}, "BENCH POTATO VS HIGH: -25%",
         "avg 60.0 vs 80.0, 1% low 50.0 vs 60.0. Same route both times makes this exact."},
        {{{1, 60.0f, 50.0f}, {2, 60.0f, 40.0f}}, "BENCH MEDIUM VS HIGH: +0%",
         "avg 60.0 vs 60.0, 1% low 40.0 vs 50.0. Same route both times makes this exact."},
        // An earlier run without frames counts as 0.01 fps.
        {{{0, 0.0f, 0.0f}, {1, 0.5f, 0.3f}}, "BENCH HIGH VS ULTRA: +4900%",
         "avg 0.5 vs 0.0, 1% low 0.3 vs 0.0. Same route both times makes this exact."},
    };
    for (const Case& c : cases) {
        InsightStore s;
        settle(s);
        // The last field just repeats `low1`, since neither the title nor the body expected here
        // shows it.
        for (const Run& r : c.runs) s.bench.push(fps::BenchRecord{r.tier, r.avg, r.low1, r.low1});
        auto list = build_advice(s, 60.0f, false, 0);
        SCOPED_TRACE(testing::Message() << c.runs.size());
        expect_rule(list, c.title, c.body, 1.3f);
    }
}

// The rule wants more than 100 ticks and an average above 300 µs. 100 ticks at a full second each
// are ignored, and exactly 300 µs gives nothing. The case with 0 ticks and some time recorded
// makes sure that no division by zero takes place.
TEST_F(AdviceTest, ModCostAboveThreeHundredMicrosecondsPerStep) {
    struct Case {
        uint64_t ticks;
        uint64_t us;
        const char* title;  // null: nothing
    } cases[] = {
        {100, 100000000, nullptr},
        {101, 101 * 400, "MOD COSTS 0.40 MS PER TICK"},
        {1000, 300000, nullptr},
        {1000, 2345000, "MOD COSTS 2.35 MS PER TICK"},
        {0, 5000, nullptr},
    };
    for (const Case& c : cases) {
        InsightStore s;
        settle(s);
        s.cost_ticks = c.ticks;
        s.cost_us = c.us;
        auto list = build_advice(s, 60.0f, false, 0);
        SCOPED_TRACE(testing::Message() << c.ticks << " " << c.us);
        expect_rule(list, c.title, "Turn off the graph or full stats, or the culler, to lighten it.", 2.0f);
    }
}

// ---- ranking ---------------------------------------------------------------------

TEST_F(AdviceTest, RankedByScoreWithEqualScoresInRuleOrder) {
    // One store that sets off nine rules. Two groups share a score, hotspot and mod cost at 2.0
    // and three entries at 1.0, so the ranking has to be stable: an unstable sort could swap
    // entries within a group.
    InsightStore s;
    s.overall = stat(2000, 60.0, 0);  // collecting data, and past the 1800 frames of the pacing rules
    s.tiers[2].auto_ms = 400000;      // AUTO SETTLES ON MEDIUM, 1.0
    put_condition(s, "inside", stat(1000, 45.0, 0));  // 1.0
    put_condition(s, "outside", stat(1000, 60.0, 0));
    put_condition(s, "damp_on", stat(1000, 60.0, 1));  // 1.0
    put_condition(s, "damp_off", stat(1000, 60.0, 4));
    put_condition(s, "night", stat(1000, 50.0, 0));  // 1.2
    put_condition(s, "day", stat(1000, 60.0, 0));
    s.bench.push(fps::BenchRecord{0, 40.0f, 30.0f, 20.0f});  // 1.3
    s.bench.push(fps::BenchRecord{4, 60.0f, 45.0f, 30.0f});
    s.cost_ticks = 1000;  // 2.0
    s.cost_us = 500000;
    put_cell(s, 0, 0, stat(1000, 60.0, 9));  // 2.0, before the mod's cost
    set_tier(s, 3, 1000, 50.0, 30);          // out of reach, 6.0
    auto list = build_advice(s, 144.0f, true, 0);
    // Collecting data is the first rule but has the lowest score, 0.5, and so comes last. That
    // shows the score ranks first and rule order only settles ties.
    EXPECT_EQ(titles(list), (std::vector<std::string>{
                                "TARGET 144 OUT OF REACH",
                                "HOTSPOT 100,100: 9 HITCHES",
                                "MOD COSTS 0.50 MS PER TICK",
                                "BENCH POTATO VS ULTRA: +50%",
                                "NIGHT COSTS 17% FPS",
                                "AUTO SETTLES ON MEDIUM 100%",
                                "INTERIORS COST 25% FPS",
                                "DAMPER CUTS HITCHES 75%",
                                "COLLECTING DATA 0 MIN",
                            }));
}

TEST_F(AdviceTest, BuildingLeavesTheStoreAsItWas) {
    InsightStore s;
    s.overall = stat(2000, 60.0, 0);
    // The old entry has a score above any rule's here, so if the stored list were merged into the
    // new one it would come out on top.
    s.advice.push(Advice{"OLD", "old", 9.0f});
    auto list = build_advice(s, 60.0f, true, 0);
    // The size is asserted before the first element is read, so a cleared list fails here and is
    // not indexed.
    ASSERT_EQ(s.advice.size(), 1u);
    EXPECT_EQ(std::string(s.advice[0].title.view()), "OLD");
    EXPECT_EQ(titles(list), std::vector<std::string>{"COLLECTING DATA 0 MIN"});
}

}  // namespace
