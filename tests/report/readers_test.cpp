// quorl-report's readers of the mod's files: what each takes from a good file,
// and what a damaged one leaves out and says.
#include "bench_files.h"
#include "game_folder.h"
#include "hitch_file.h"
#include "insight_advice.h"
#include "insight_data.h"
#include "page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace report;

namespace {

// Cases below cut this line at fixed offsets: 4 is just after `#007`, 17 just after the tier and
// 33 just after `59s`. A field that changes width moves the cuts behind it.
const std::string kGood =
    "#007  tier MEDIUM  target 60  59s  samples 3512  avg 58.3 fps  1% 40.1  0.1% 31.0  med 16.52 ms  p99 24.91 ms"
    "  max 88.3 ms  jitter 2.71 ms  stutter 0.15%";

// The figures are kept as text exactly as written, and some are also parsed into numbers for
// calculation. A run with 0 samples and zero figures is still a valid summary.
TEST(ReportResults, ReadsEveryFigureAsWritten) {
    Notes notes;
    auto runs = read_results(kGood + "\n" +
                                 "#1000  tier POTATO  target 144  0s  samples 0  avg 0.0 fps  1% 0.0  0.1% 0.0  med 0.00 ms"
                                 "  p99 0.00 ms  max 0.0 ms  jitter 0.00 ms  stutter 0.00%\n",
                             notes);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(notes.empty());
    const BenchRun& r = runs[0];
    EXPECT_EQ(r.number, 7u);
    // The text keeps the leading zeros that the parsed number 7 loses.
    EXPECT_EQ(r.number_text, "007");
    EXPECT_EQ(r.tier, "MEDIUM");
    EXPECT_EQ(r.target, "60");
    EXPECT_EQ(r.seconds, "59");
    EXPECT_EQ(r.samples, "3512");
    EXPECT_EQ(r.avg + "/" + r.low1 + "/" + r.low01, "58.3/40.1/31.0");
    EXPECT_EQ(r.median + "/" + r.p99 + "/" + r.max + "/" + r.jitter + "/" + r.stutter, "16.52/24.91/88.3/2.71/0.15");
    EXPECT_DOUBLE_EQ(r.avg_fps, 58.3);
    EXPECT_DOUBLE_EQ(r.p99_ms, 24.91);
    EXPECT_DOUBLE_EQ(r.stutter_pct, 0.15);
    // Run numbers are padded to three digits but may grow longer, so `#1000` is read in full.
    EXPECT_EQ(runs[1].number, 1000u);
}

TEST(ReportResults, DamagedLinesAreLeftOutWithTheirLineNumber) {
    struct Case {
        const char* why;
        std::string line;
    } cases[] = {
        {"one space instead of two", "#007 tier MEDIUM" + kGood.substr(16)},
        {"number of two digits", "#07" + kGood.substr(4)},
        {"no number sign", "007" + kGood.substr(4)},
        {"unknown tier", "#007  tier FAST" + kGood.substr(17)},
        {"avg with two decimals", "#007  tier MEDIUM  target 60  59s  samples 3512  avg 58.30 fps  1% 40.1  0.1% 31.0"
                                  "  med 16.52 ms  p99 24.91 ms  max 88.3 ms  jitter 2.71 ms  stutter 0.15%"},
        {"stutter without %", kGood.substr(0, kGood.size() - 1)},
        {"a figure missing", "#007  tier MEDIUM  target 60  59s  samples 3512  avg 58.3 fps  1% 40.1  0.1% 31.0"
                             "  med 16.52 ms  p99 24.91 ms  max 88.3 ms  stutter 0.15%"},
        {"two lines joined (no line feed before the second)", kGood + kGood},
        {"a number that is not one", "#007  tier MEDIUM  target 6x  59s" + kGood.substr(33)},
        {"avg with a leading zero", "#007  tier MEDIUM  target 60  59s  samples 3512  avg 058.3 fps  1% 40.1  0.1% 31.0"
                                    "  med 16.52 ms  p99 24.91 ms  max 88.3 ms  jitter 2.71 ms  stutter 0.15%"},
        {"seconds without s", "#007  tier MEDIUM  target 60  59  samples" + kGood.substr(40)},
    };
    for (const Case& c : cases) {
        Notes notes;
        auto runs = read_results("\n" + c.line + "\n" + kGood + "\n", notes);
        EXPECT_EQ(runs.size(), 1u) << c.why;
        ASSERT_EQ(notes.size(), 1u) << c.why;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The quoted text of the line follows the prefix and differs from case to case.
        EXPECT_EQ(notes[0].rfind("bench/results.txt line 2 is not a benchmark summary and was left out: \"", 0), 0u)
            << c.why << ": " << notes[0];
    }
}

TEST(ReportBenchCsv, SamplesAndDamagedLines) {
    Notes notes;
    // The last line ends in CR LF, which is accepted like a plain line feed; the CR does not count
    // as part of the number.
    auto s = read_bench_csv("t_ms,frame_ms\n0,16.667\n17,16.700\r\n", "bench/bench_001.csv", notes);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(s[1].t_ms, 17u);
    EXPECT_DOUBLE_EQ(s[1].frame_ms, 16.7);

    // Frame times need exactly three decimals and times are whole and unsigned. An empty line
    // counts as damage here, whereas the results reader passes over one without a note.
    const char* bad[] = {
        "17,16.7",       // two decimals short
        "17;16.700",     // another separator
        "-5,16.700",     // negative time
        "17,-16.700",    // negative frame time
        "17,16.700,3",   // a third field
        "",              // an empty line in the middle
        "x,16.700",
        "17,016.700",    // a leading zero
        "17,16.700 ",    // a trailing space
    };
    for (const char* line : bad) {
        Notes n;
        auto got = read_bench_csv(std::string("t_ms,frame_ms\n0,16.667\n") + line + "\n40,20.000\n",
                                  "bench/bench_002.csv", n);
        EXPECT_EQ(got.size(), 2u) << line;
        ASSERT_EQ(n.size(), 1u) << line;
        EXPECT_EQ(n[0], "bench/bench_002.csv: 1 damaged line left out (the first is line 3)") << line;
    }
    Notes n;
    // With another header the meaning of the columns is unknown, so the whole file is refused,
    // even though its one data line is well formed.
    EXPECT_TRUE(read_bench_csv("t,ms\n0,16.667\n", "bench/bench_003.csv", n).empty());
    EXPECT_EQ(n.at(0), "bench/bench_003.csv does not start with the line \"t_ms,frame_ms\"; its frames are not shown");
    // The number is padded to at least three digits and never cut: 7 gives 007, 1000 stays 1000.
    EXPECT_EQ(bench_file_name(7), "bench_007.csv");
    EXPECT_EQ(bench_file_name(1000), "bench_1000.csv");
}

// The reader wants this line word for word before it takes any row; the rows below follow its 14
// columns in the same order.
const std::string kHitchHeader =
    "t_ms,frame_ms,x,y,z,peds,vehicles,objects,tier,speed,in_vehicle,cam_turn_deg_s,weather,damping\n";

TEST(ReportHitches, RowsAndWhatWentWithThem) {
    Notes notes;
    auto rows = read_hitches(kHitchHeader + "301036,118.06,-21.2,10.8,30.0,62,212,150,ULTRA,31.4,true,19,Rain,false\n"
                                            "302000,40.00,5.0,-7.5,0.0,1,2,3,LOW,0.0,false,-140,Clear,true\n"
                                            "303000,40.00,5.0,-7.5,0.0,1,2,3,LOW,24.9,true,89,Cloud,false\n",
                             notes);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(rows[0].t_ms, 301036u);
    EXPECT_DOUBLE_EQ(rows[0].frame_ms, 118.06);
    EXPECT_DOUBLE_EQ(rows[0].x, -21.2);
    EXPECT_DOUBLE_EQ(rows[1].y, -7.5);
    EXPECT_EQ(rows[0].vehicles, 212u);
    EXPECT_EQ(rows[0].weather, "Rain");
    // 31.4 in a vehicle counts as fast driving and Rain as weather, while a camera turn of 19 is
    // too slow to count. One hitch can have several causes, and their order is part of the check.
    EXPECT_EQ(hitch_causes(rows[0]), (std::vector<HitchCause>{HitchCause::FastDriving, HitchCause::Weather}));
    // The turn is judged by its size, not its sign: -140 counts as fast. Clear weather is no
    // cause, but damping set to true is.
    EXPECT_EQ(hitch_causes(rows[1]), (std::vector<HitchCause>{HitchCause::FastTurn, HitchCause::Damping}));
    // A speed of 24.9, a turn of 89 and Cloud each stay below what counts as a cause. `Nothing`
    // then stands alone in the list, so the list is not empty.
    EXPECT_EQ(hitch_causes(rows[2]), (std::vector<HitchCause>{HitchCause::Nothing}));
}

// The fields are checked for their written form, not just for a value that could be parsed: `40.0`
// lacks a decimal, `5` lacks its decimals, and `nan` is refused although common number parsers
// accept it.
TEST(ReportHitches, DamagedRowsAreLeftOut) {
    const std::string good = "302000,40.00,5.0,-7.5,0.0,1,2,3,LOW,0.0,false,-140,Clear,true";
    struct Case {
        const char* why;
        std::string row;
    } cases[] = {
        {"a column missing", "302000,40.00,5.0,-7.5,0.0,1,2,3,LOW,0.0,false,-140,Clear"},
        {"frame time with one decimal", "302000,40.0,5.0,-7.5,0.0,1,2,3,LOW,0.0,false,-140,Clear,true"},
        {"position without decimals", "302000,40.00,5,-7.5,0.0,1,2,3,LOW,0.0,false,-140,Clear,true"},
        {"tier as a number", "302000,40.00,5.0,-7.5,0.0,1,2,3,3,0.0,false,-140,Clear,true"},
        {"flag as 1", "302000,40.00,5.0,-7.5,0.0,1,2,3,LOW,0.0,1,-140,Clear,true"},
        {"unknown weather", "302000,40.00,5.0,-7.5,0.0,1,2,3,LOW,0.0,false,-140,Snow,true"},
        {"camera turn with decimals", "302000,40.00,5.0,-7.5,0.0,1,2,3,LOW,0.0,false,-140.0,Clear,true"},
        {"not a number", "302000,40.00,nan,-7.5,0.0,1,2,3,LOW,0.0,false,-140,Clear,true"},
        {"negative count", "302000,40.00,5.0,-7.5,0.0,-1,2,3,LOW,0.0,false,-140,Clear,true"},
    };
    for (const Case& c : cases) {
        Notes notes;
        auto rows = read_hitches(kHitchHeader + good + "\n" + c.row + "\n" + good + "\n", notes);
        EXPECT_EQ(rows.size(), 2u) << c.why;
        ASSERT_EQ(notes.size(), 1u) << c.why;
        EXPECT_EQ(notes[0], "hitches.csv: 1 damaged row left out (the first is line 3)") << c.why;
    }
    Notes notes;
    // A sound row does not rescue a file whose header is wrong.
    EXPECT_TRUE(read_hitches("t_ms,frame_ms\n" + good + "\n", notes).empty());
    EXPECT_EQ(notes.at(0), "hitches.csv does not start with the hitch log's header line; no hitches are shown");
}

// Builds the comma-separated counts of 77 buckets, zero except in the two named. If both name the
// same bucket, the first count wins, so the default second bucket 0 with count 0 changes nothing.
std::string histogram(uint32_t at, uint32_t count, uint32_t at2 = 0, uint32_t count2 = 0) {
    std::string h;
    for (uint32_t b = 0; b < 77; ++b)
        h += (b ? "," : "") + std::to_string(b == at ? count : b == at2 ? count2 : 0);
    return h;
}

// This reader is more lenient than the others: a token that is not a number reads as 0 and the
// line is kept. Lines are dropped for a tier that does not exist, too few tokens or an unknown
// keyword.
TEST(ReportInsightData, ReadsTheStoreByItsOwnRules) {
    Notes notes;
    InsightData d = read_insight_data(
        "v 1\n"
        "sess 5 1200000\n"
        "cost 400 2000\n"
        "tier 1 600000 300000 99 990.000 9900.000 3 " + histogram(10, 99) + "\n"
        "tier 2 60000 0 100 1000.000 10000.000 1 " + histogram(10, 99, 60, 1) + "\n"
        "tier 7 1 1 1 1.000 1.000 1\n"     // no such tier: ignored
        "tier x 5 0 10 20.000 40.000 0\n"  // unreadable index: tier 0
        "ctx wx_rain 600 12000.000 300000.000 6\n"
        "ctx wx_rain 1200 24000.000 600000.000 12\n"  // a later line replaces the earlier
        "ctx short 1 2\n"                             // too few tokens
        "cell -3 7 300 6000.000 5\n"
        "cell +2 x 10 abc 1\n"
        "bench 2 58.30 40.10 31.00\n"
        "junk line here\n",
        notes);
    EXPECT_EQ(d.sessions, 5u);
    EXPECT_EQ(d.play_ms, 1200000u);
    EXPECT_EQ(d.cost_ticks, 400u);
    // These 10 frames come from the `tier x` line, whose index reads as 0. It has no histogram,
    // and that alone does not make it damaged.
    EXPECT_EQ(d.tiers[0].stat.frames, 10u);
    EXPECT_EQ(d.tiers[0].time_ms, 5u);
    EXPECT_EQ(d.tiers[1].auto_ms, 300000u);
    EXPECT_EQ(d.tiers[1].histogram[10], 99u);
    // 99 frames in 990 ms are 10 ms a frame, which is 100 fps.
    EXPECT_NEAR(d.tiers[1].stat.avg_fps(), 100.0f, 1e-4);
    // 99 frames at 10 ms and 1 at 100 ms: the 1% low is the one in bucket 60 (112.5 ms).
    EXPECT_NEAR(low_fps(d.tiers[2].histogram, 0.01f), 1000.0f / 112.5f, 1e-4);
    // The sum over the accepted tiers: 10 + 99 + 100 frames, and 0 + 3 + 1 hitches. The refused
    // tier 7 adds nothing.
    EXPECT_EQ(d.overall.frames, 209u);
    EXPECT_EQ(d.overall.hitches, 4u);
    ASSERT_EQ(d.conditions.size(), 1u);
    // The later `ctx` line replaces the earlier one; adding them up would give 1800 frames.
    EXPECT_EQ(d.conditions["wx_rain"].frames, 1200u);
    // 12 hitches in 24000 ms, which is 0.4 minutes, make 30 a minute.
    EXPECT_NEAR(d.conditions["wx_rain"].hitches_per_min(), 12 * 60000.0 / 24000.0, 1e-4);
    // The jitter is the standard deviation: the mean square is 600000 / 1200 = 500, the mean 24000
    // / 1200 = 20, and the root of 500 - 400 is 10 ms.
    EXPECT_NEAR(jitter_ms(d.conditions["wx_rain"]), std::sqrt(500.0f - 400.0f), 1e-4);
    ASSERT_EQ(d.cells.size(), 2u);
    EXPECT_EQ(d.cells[std::make_pair(-3, 7)].hitches, 5u);
    // `+2` reads as 2 and `x` as 0, so the cell is (2, 0). Its sum, written `abc`, becomes 0.0 and
    // the line is not counted as damaged.
    EXPECT_EQ(d.cells[std::make_pair(2, 0)].frames, 10u);
    EXPECT_EQ(d.cells[std::make_pair(2, 0)].sum_ms, 0.0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "insights/data.txt: 3 lines not understood and left out (the first is line 6)");
}

TEST(ReportAdvice, EntriesAndDamage) {
    const std::string head = "Worst map cells (200 m; centre x,y)\n\nAdvice (most useful first)\n";
    Notes notes;
    // An entry is a numbered title line and an indented body line. The last body has no line feed
    // after it and still counts.
    auto a = read_advice(head + " 1. RAIN COSTS 12% FPS\n    1.5x the hitches vs clear.\n"
                                " 2. NIGHT COSTS 21% FPS\n    Lights and reflections.",
                         notes);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(a[1].title, "NIGHT COSTS 21% FPS");
    EXPECT_EQ(a[1].body, "Lights and reflections.");

    struct Case {
        const char* why;
        std::string text;
        size_t entries;
        const char* note;
    } cases[] = {
        {"no heading", "Advice\n 1. X\n    y\n", 0,
         "insights/insights.txt has no \"Advice (most useful first)\" section; no advice is shown"},
        {"a body missing", head + " 1. X\n 2. Y\n    y\n", 0,
         "insights/insights.txt line 4 is not an advice entry; the advice after it is not shown"},
        {"numbers out of step", head + " 1. X\n    x\n 3. Y\n    y\n", 1,
         "insights/insights.txt line 6 is not an advice entry; the advice after it is not shown"},
        {"cut after a title", head + " 1. X\n    x\n 2. Y", 1,
         "insights/insights.txt line 6 is not an advice entry; the advice after it is not shown"},
    };
    for (const Case& c : cases) {
        Notes n;
        EXPECT_EQ(read_advice(c.text, n).size(), c.entries) << c.why;
        ASSERT_EQ(n.size(), 1u) << c.why;
        EXPECT_EQ(n[0], c.note) << c.why;
    }
}

// A game folder with missing and damaged files still gives a page that says
// what is wrong.
TEST(ReportGameFolder, MissingAndDamagedFilesBecomeNotesOnThePage) {
    // The process id keeps test runs that happen at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("quorl_report_test_" + std::to_string(::getpid()));
    // Clears what an earlier run may have left; the first read below needs the folder to be
    // absent.
    fs::remove_all(dir);
    ReportInput none = read_game_folder(dir.string());
    // A missing mod folder gives one note in place of a separate note for each file in it.
    ASSERT_EQ(none.notes.size(), 1u);
    EXPECT_EQ(none.notes[0], "There is no mods/quorl_fps folder in " + dir.string() +
                                 ": the mod has not run in this game folder yet.");
    EXPECT_NE(build_page(none, {}).find("the mod has not run in this game folder yet"), std::string::npos);

    const fs::path mod = dir / "mods" / "quorl_fps";
    fs::create_directories(mod / "bench");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // folder is read. The same run is written twice to bring up the note on repeated numbers.
    std::ofstream(mod / "bench" / "results.txt") << kGood << "\ngarbage\n" << kGood << "\n";
    std::ofstream(mod / "hitches.csv") << "not a hitch log\n";
    ReportInput in = read_game_folder(dir.string());
    // Both runs are kept although they share the number 7; the repeat is reported, not removed.
    EXPECT_EQ(in.runs.size(), 2u);
    const std::vector<std::string> want = {
        "bench/results.txt line 2 is not a benchmark summary and was left out: \"garbage\"",
        "run #007 appears 2 times in bench/results.txt (the run numbers started again); bench_007.csv holds the "
        "frames of the last one only",
        "bench/bench_007.csv is missing: run #007 has no frame times to chart",
        "hitches.csv does not start with the hitch log's header line; no hitches are shown",
        "insights/data.txt is missing: the insight store has not been saved yet",
        "insights/insights.txt is missing: there is no advice yet",
    };
    // The order counts too: results, repeated runs, frame files, hitches, then the two insight
    // files. The missing `bench_007.csv` is noted once, though two runs refer to it.
    EXPECT_EQ(in.notes, want);
    const std::string page = build_page(in, {});
    // The page holds the notes in escaped form, so a note with quotation marks, such as the one
    // about `garbage`, would not be found by its raw text.
    for (const std::string& n : want) EXPECT_NE(page.find(html_escape(n)), std::string::npos) << n;
    fs::remove_all(dir);
}

TEST(ReportPage, TextIsEscaped) {
    EXPECT_EQ(html_escape("a<b & \"c\">"), "a&lt;b &amp; &quot;c&quot;&gt;");
    // Writing `<` as an escape keeps `</script>` in the data from ending a script element that
    // contains the string. A JSON parser turns it back into `<`, so the value is unchanged.
    EXPECT_EQ(json_string("x</script>\"\\\n"), "\"x\\u003c/script>\\\"\\\\\\u000a\"");
}

}  // namespace
