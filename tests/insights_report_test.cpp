// The insights report: the whole text of an empty store, each table's lines
// with their widths and precisions, the order of conditions and cells, and
// the advice section built afresh.
#include "insights.h"
#include "insights_stores.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using fps::InsightStore;
using insights_test::put_cell;
using insights_test::put_condition;
using insights_test::set_tier;
using insights_test::stat;

// The fixture is built anew for each test, so a test sees the host its own SetUp installed and not
// one left by another test.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { quorl::test::install_test_host(); }
};

// The view is copied into a string before the returned report goes away at the end of the
// statement. Tests that leave out the last three arguments get a 60 fps target, automatic mode off
// and tier 0.
std::string report(const InsightStore& s, float target = 60.0f, bool auto_on = false, uint64_t tier = 0) {
    return std::string(fps::write_report(s, target, auto_on, tier).view());
}

// The lines under `heading`, up to the next empty line or the end.
std::vector<std::string> section(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines;
    // With a newline on both sides the heading has to be a whole line; the same words inside a
    // longer line don't match.
    size_t at = text.find("\n" + heading + "\n");
    // A missing heading gives a line that no table prints, so a comparison fails with the
    // heading's name in the message instead of looking like an empty table.
    if (at == std::string::npos) return {"(no heading " + heading + ")"};
    // The 2 stands for the newlines before and after the heading, which leaves `at` on the first
    // character of the line below it.
    at += heading.size() + 2;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // An empty line right after the heading ends the loop at once, so a table without rows
        // gives an empty list.
        if (line.empty()) break;
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Cells are 200 m wide and a row names the centre, so cell index c prints as c * 200 + 100.
const std::string kCellsHeading = "Worst map cells (200 m; centre x,y)";

TEST_F(ReportTest, EmptyStoreByteForByte) {
    InsightStore s;
    s.sessions = 1;
    const std::string want =
        "Quorl FPS Framework - insights\n"
        "==============================\n"
        "\n"
        "Sessions 1  play 0 min  frames sampled 0  avg 0.0 fps  hitches 0.0/min  jitter 0.00 ms\n"
        "\n"
        "Tier      frames    avg fps  1% low  0.1% low  hitch/min  time(min)  auto(min)\n"
        "ULTRA           0       0.0     0.0       0.0       0.00        0.0        0.0\n"
        "HIGH            0       0.0     0.0       0.0       0.00        0.0        0.0\n"
        "MEDIUM          0       0.0     0.0       0.0       0.00        0.0        0.0\n"
        "LOW             0       0.0     0.0       0.0       0.00        0.0        0.0\n"
        "POTATO          0       0.0     0.0       0.0       0.00        0.0        0.0\n"
        "\n"
        "Condition   frames    avg fps  hitch/1000  jitter\n"
        "\n"
        "Worst map cells (200 m; centre x,y)\n"
        "\n"
        "Advice (most useful first)\n"
        " 1. COLLECTING DATA 0 MIN\n"
        "    Play normally across areas, weather and tiers; advice sharpens with more data.\n";
    // Automatic mode and tier 2 leave no mark on this text: with no frames and no play time the
    // advice comes down to the one entry about collecting data.
    EXPECT_EQ(report(s, 60.0f, true, 2), want);
    // Two tables have no rows here, and each still leaves just one empty line before the next
    // heading.
    EXPECT_EQ(want.find("\n\n\n"), std::string::npos);
    // The title and its underline are 30 characters and a newline each, and the empty line adds
    // one: 31 + 31 + 1 = 63.
    EXPECT_EQ(want.find("Sessions"), 63u);  // the title's three lines
}

TEST_F(ReportTest, TotalsAndTierLines) {
    InsightStore s;
    s.sessions = 3;
    s.play_ms = 754000;  // 12.6 minutes
    s.overall.frames = 2000;
    // 40000 ms over 2000 frames is a mean of 20 ms, hence 50.0 fps. The 30 hitches are rated over
    // these 40 seconds of sampled frames and not over the play time, which gives 45.0 a minute.
    s.overall.sum_ms = 40000;
    s.overall.sum_sq_ms = 2000 * (400.0 + 25.0);  // 5 ms around 20 ms
    s.overall.hitches = 30;
    // HIGH: 1000 frames over 13.8125 s; the slowest 1% are one 600 ms frame
    // and nine of 20.5 ms, the slowest 0.1% that one frame.
    fps::TierRecord& high = s.tiers[1];
    // The mean is 13.8125 ms, or 72.4 fps, and 7 hitches in 13.8125 s make 30.41 a minute. The
    // lows come from the histogram instead: 1% is ten frames, (600 + 9 * 20.5) / 10 = 78.45 ms or
    // 12.7 fps, and 0.1% is the single 600 ms frame or 1.7 fps.
    high.stat.frames = 1000;
    high.stat.sum_ms = 13812.5;
    high.stat.hitches = 7;
    high.histogram.counts[13] = 990;
    high.histogram.counts[20] = 9;
    high.histogram.counts[76] = 1;
    high.time_ms = 90000;
    high.auto_ms = 30000;
    // Values wider than their columns are printed whole.
    fps::TierRecord& potato = s.tiers[4];
    // A mean of 0.25 ms gives 4000.0 fps. The histogram is left empty, so both lows stay 0.0
    // although the tier has frames.
    potato.stat.frames = 1234567890;
    potato.stat.sum_ms = 1234567890.0 * 0.25;
    // The product needs more than 32 bits, so the literal has to be 64 bits wide before the shift.
    potato.time_ms = 60000ull << 27;  // 2^27 minutes
    const std::string text = report(s);
    EXPECT_NE(text.find("\n\nSessions 3  play 13 min  frames sampled 2000  avg 50.0 fps  hitches 45.0/min  jitter "
                        "5.00 ms\n\nTier "),
              std::string::npos);
    EXPECT_EQ(section(text, "Tier      frames    avg fps  1% low  0.1% low  hitch/min  time(min)  auto(min)"),
              (std::vector<std::string>{
                  "ULTRA           0       0.0     0.0       0.0       0.00        0.0        0.0",
                  "HIGH         1000      72.4    12.7       1.7      30.41        1.5        0.5",
                  "MEDIUM          0       0.0     0.0       0.0       0.00        0.0        0.0",
                  "LOW             0       0.0     0.0       0.0       0.00        0.0        0.0",
                  "POTATO   1234567890    4000.0     0.0       0.0       0.00 134217728.0        0.0",
              }));
}

// Keys compare byte by byte, not by the number in them: veh10 precedes veh2 because '1' sorts
// before '2', and damp_off precedes day because 'm' sorts before 'y'. The eleven characters of
// obj12345678 overrun the key column by one, which pushes the rest of that row one place right
// instead of cutting the key. The hitch column is per 1000 frames: 3 in 2000 is 1.50, and 10 in 10
// is 1000.00.
TEST_F(ReportTest, ConditionsInByteOrderWithLongKeysWhole) {
    InsightStore s;
    fps::FrameStat calm = stat(2000, 50.0, 3);
    calm.sum_sq_ms = 2000 * (400.0 + 25.0);  // 5 ms around 20 ms
    put_condition(s, "veh2", stat(1000, 62.5, 2));
    put_condition(s, "veh10", stat(1000, 62.5, 2));
    put_condition(s, "obj12345678", stat(600, 40.0, 0));
    put_condition(s, "day", stat(10, 100.0, 0));
    put_condition(s, "damp_off", stat(10, 100.0, 0));
    put_condition(s, "cam_turn", stat(10, 100.0, 10));
    put_condition(s, "cam_calm", calm);
    EXPECT_EQ(section(report(s), "Condition   frames    avg fps  hitch/1000  jitter"),
              (std::vector<std::string>{
                  "cam_calm       2000      50.0        1.50    5.00",
                  "cam_turn         10     100.0     1000.00    0.00",
                  "damp_off         10     100.0        0.00    0.00",
                  "day              10     100.0        0.00    0.00",
                  "obj12345678      600      40.0        0.00    0.00",
                  "veh10          1000      62.5        2.00    0.00",
                  "veh2           1000      62.5        2.00    0.00",
              }));
}

// Negative indices follow the same rule as positive ones: -3 gives -3 * 200 + 100 = -500, and -1
// gives -100. The 2000.0 is wider than its column, so the frames field of that row moves right by
// one.
TEST_F(ReportTest, CellLineAtItsCentre) {
    InsightStore s;
    put_cell(s, -3, 7, stat(700, 60.0, 12));
    put_cell(s, 4, -1, stat(3, 2000.0, 1));
    EXPECT_EQ(section(report(s), kCellsHeading), (std::vector<std::string>{
                                                     "     -500,1500    hitches   12  fps  60.0  frames 700",
                                                     "      900,-100    hitches    1  fps 2000.0  frames 3",
                                                 }));
}

TEST_F(ReportTest, TenCellsWithTheMostHitchesAtMost) {
    InsightStore s;
    // Eleven cells with 1 to 11 hitches, entered out of order, and cells
    // without hitches among them.
    const int order[11] = {5, 0, 10, 3, 8, 1, 6, 9, 2, 7, 4};
    for (int i : order) {
        put_cell(s, i, 0, stat(1000, 50.0, static_cast<uint64_t>(i + 1)));
        // These cells have five times the frames of the others, so a ranking by frames, or a list
        // filled up with hitchless cells, would show here.
        put_cell(s, i, 1, stat(5000, 50.0, 0));
    }
    const std::vector<std::string> lines = section(report(s), kCellsHeading);
    // The loop below indexes ten lines, so a shorter list has to stop the test here.
    ASSERT_EQ(lines.size(), 10u);
    for (int n = 0; n < 10; ++n) {
        // Rows run from most hitches to fewest: n = 0 is cell 10 with 11 hitches at x = 2100, and
        // n = 9 is cell 1 with 2 hitches at x = 300. Cell 0, with a single hitch, is the one left
        // out.
        const int i = 10 - n;
        char want[128];
        snprintf(want, sizeof want, "  %7d,100     hitches %4d  fps  50.0  frames 1000", i * 200 + 100, i + 1);
        EXPECT_EQ(lines[n], want);
    }
}

TEST_F(ReportTest, CellsWithoutHitchesNeverPrint) {
    InsightStore s;
    put_cell(s, 0, 0, stat(9000, 50.0, 0));
    put_cell(s, 1, 0, stat(10, 50.0, 2));
    put_cell(s, 2, 0, stat(9000, 50.0, 0));
    EXPECT_EQ(section(report(s), kCellsHeading),
              std::vector<std::string>{"      300,100     hitches    2  fps  50.0  frames 10"});
    InsightStore quiet;
    put_cell(quiet, 0, 0, stat(9000, 50.0, 0));
    // The heading is still printed without rows; were it gone, section() would return its "(no
    // heading" line and not an empty list.
    EXPECT_EQ(section(report(quiet), kCellsHeading), std::vector<std::string>{});
}

// The cell with 5 hitches leads, and the three with 4 follow by x index and then y index, compared
// as signed numbers: (-1,-2), (-1,5), (2,-1). Comparing the raw bytes of the keys would put 2
// before -1.
TEST_F(ReportTest, CellsWithEqualCountsInKeyOrder) {
    InsightStore s;
    put_cell(s, 2, -1, stat(100, 50.0, 4));
    put_cell(s, -1, 5, stat(100, 50.0, 4));
    put_cell(s, 0, 0, stat(100, 50.0, 5));
    put_cell(s, -1, -2, stat(100, 50.0, 4));
    EXPECT_EQ(section(report(s), kCellsHeading), (std::vector<std::string>{
                                                     "      100,100     hitches    5  fps  50.0  frames 100",
                                                     "     -100,-300    hitches    4  fps  50.0  frames 100",
                                                     "     -100,1100    hitches    4  fps  50.0  frames 100",
                                                     "      500,-100    hitches    4  fps  50.0  frames 100",
                                                 }));
}

TEST_F(ReportTest, AdviceIsBuiltAfreshAndNumbered) {
    InsightStore s;
    s.overall = stat(2000, 60.0, 0);
    s.tiers[2].auto_ms = 400000;
    put_condition(s, "inside", stat(1000, 45.0, 0));
    put_condition(s, "outside", stat(1000, 60.0, 0));
    put_condition(s, "damp_on", stat(1000, 60.0, 1));
    // 4 hitches in 1000 frames without the damper against 1 with it is the 75% cut named in the
    // tenth entry below.
    put_condition(s, "damp_off", stat(1000, 60.0, 4));
    put_condition(s, "night", stat(1000, 50.0, 0));
    put_condition(s, "day", stat(1000, 60.0, 0));
    put_condition(s, "wx_rain", stat(1000, 50.0, 0));
    put_condition(s, "wx_storm", stat(1000, 40.0, 0));
    put_condition(s, "wx_clear", stat(1000, 60.0, 0));
    s.bench.push(fps::BenchRecord{0, 40.0f, 30.0f, 20.0f});
    s.bench.push(fps::BenchRecord{4, 60.0f, 45.0f, 30.0f});
    s.cost_ticks = 1000;
    s.cost_us = 500000;
    put_cell(s, 0, 0, stat(1000, 60.0, 9));
    set_tier(s, 3, 1000, 50.0, 30);
    // The cached list is not what the report prints.
    s.advice.push(fps::Advice{"CACHED", "cached", 100.0f});

    const std::string text = report(s, 144.0f, true, 0);
    // The arguments must equal those given to report() above, or the two lists could differ for
    // reasons that have nothing to do with printing.
    const quorl::rt::Vec<fps::Advice> advice = fps::build_advice(s, 144.0f, true, 0);
    // More than nine entries are needed to see a two-digit number in the list.
    ASSERT_EQ(advice.size(), 11u);
    std::string want = "\nAdvice (most useful first)\n";
    for (size_t i = 0; i < advice.size(); ++i) {
        char number[24];
        // The number is padded to two places, so " 1. " and "10. " are equally wide and the titles
        // line up.
        snprintf(number, sizeof number, "%2zu. ", i + 1);
        want += number + std::string(advice[i].title.view()) + "\n    " + std::string(advice[i].body.view()) + "\n";
    }
    // Without this check a shorter text would make the unsigned subtraction below wrap round.
    // Comparing the tail also shows that the advice is the last section.
    ASSERT_GE(text.size(), want.size());
    EXPECT_EQ(text.substr(text.size() - want.size()), want);
    EXPECT_EQ(text.find("CACHED"), std::string::npos);
    // The best figure comes from the tier record set above, 50.0 fps in tier 3, although a
    // benchmark in the store reached 60.
    EXPECT_NE(text.find("\n 1. TARGET 144 OUT OF REACH\n    Best seen is 50.0 fps at LOW."), std::string::npos);
    EXPECT_NE(text.find("\n10. DAMPER CUTS HITCHES 75%\n    Keep the hitch damper on.\n11. COLLECTING DATA 0 MIN\n"),
              std::string::npos);
}

}  // namespace
