// The benchmark in the simulated game: a run started by its hotkey ends at
// the first update step 60 s later with every sampled frame in its CSV and a
// results line equal to statistics computed here from that CSV; a second run
// stopped at once; a stored count that is no number and a results file
// without its final line feed.
#include "fps_run.h"

#include "../frame_stats_model.h"

#include <cstdlib>

namespace {

using fpsrun::fixed;
using fpsrun::split;
using fpsrun::split_lines;

// Frame times of 12 to 45 ms in steps of 1/8 ms (exact in three decimals),
// from a 64-bit LCG, with a 90-ms frame now and then.
std::vector<double> varied_frames(size_t count) {
    std::vector<double> out;
    uint64_t x = 7;
    for (size_t i = 0; i < count; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        double ms = 12.0 + static_cast<double>((x >> 33) % 265) / 8.0;
        if (i % 211 == 5) ms = 90.0;
        out.push_back(ms);
    }
    return out;
}

std::string summary(int number, const char* tier, const char* target, uint64_t seconds, const statsmodel::Figures& f) {
    char num[16];
    std::snprintf(num, sizeof num, "%03d", number);
    return std::string("#") + num + "  tier " + tier + "  target " + target + "  " + std::to_string(seconds) +
           "s  samples " + std::to_string(f.samples) + "  avg " + fixed(f.avg_fps, 1) + " fps  1% " +
           fixed(f.low1_fps, 1) + "  0.1% " + fixed(f.low01_fps, 1) + "  med " + fixed(f.median_ms, 2) +
           " ms  p99 " + fixed(f.p99_ms, 2) + " ms  max " + fixed(f.max_ms, 1) + " ms  jitter " +
           fixed(f.jitter_ms, 2) + " ms  stutter " + fixed(f.stutter_pct, 2) + "%";
}

TEST(FpsBenchmark, AHotkeyRunEndsAfterSixtySecondsWithEveryFrameAndMatchingFigures) {
    sim::Scenario sc = fpsrun::city(100);
    sc.frame_times = varied_frames(6000);
    sc.keys = {sim::KeyPress{5.0, "Ctrl+PageDown", 0.1}};
    fpsrun::Run run;
    run.start("fps_bench_hotkey", sc, "[mod]\ntier = \"MEDIUM\"\n");
    run.run_to(80);
    // A second run started and stopped by two requests within one game
    // frame: the sampler sees no new frame in between.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(run.s.mod(0).queue_action("fps_benchmark", 13), 0);
        run.s.call_hook();
    }
    run.run_to(90);

    ASSERT_EQ(run.lines("quorl_fps: benchmark started"),
              (std::vector<std::string>{"quorl_fps: benchmark started (60 s, tier MEDIUM)",
                                        "quorl_fps: benchmark started (60 s, tier MEDIUM)"}));
    std::vector<std::string> csv = split_lines(run.file("bench/bench_001.csv"));
    ASSERT_GT(csv.size(), 1000u);
    EXPECT_EQ(csv[0], "t_ms,frame_ms");

    // Every frame of the run, in order: the CSV's times are a stretch of the
    // game's own without a gap, ending just before the minute is up.
    std::vector<float> times;
    std::vector<uint64_t> elapsed;
    for (size_t i = 1; i < csv.size(); ++i) {
        std::vector<std::string> f = split(csv[i], ',');
        ASSERT_EQ(f.size(), 2u) << csv[i];
        ASSERT_EQ(f[1].size() - f[1].find('.'), 4u) << "three decimals: " << csv[i];
        elapsed.push_back(std::stoull(f[0]));
        times.push_back(std::strtof(f[1].c_str(), nullptr));
    }
    const std::vector<float>& game = run.s.frame_times();
    size_t first = 0;
    double t = 0;
    while (first < game.size() && t < 5.0) t += game[first++] / 1000.0;  // the press lands after 5 s
    bool found = false;
    for (size_t at = first; at < first + 10 && !found; ++at) {
        found = true;
        for (size_t i = 0; i < times.size() && found; ++i) found = fixed(game[at + i], 3) == fixed(times[i], 3);
    }
    EXPECT_TRUE(found) << "the CSV holds a gapless stretch of the game's frames";
    for (size_t i = 1; i < elapsed.size(); ++i) EXPECT_LT(elapsed[i - 1], elapsed[i]);
    EXPECT_GE(elapsed.back(), 59750u) << "the last frame before the update step that ends it";
    EXPECT_LT(elapsed.back(), 60250u + 90u) << "at most one update step and one frame late";

    // results.txt: the line from the CSV's figures, then run 2 with nothing.
    std::vector<std::string> results = split_lines(run.file("bench/results.txt"));
    ASSERT_EQ(results.size(), 2u);
    const statsmodel::Figures f = statsmodel::figures(times);
    EXPECT_EQ(results[0], summary(1, "MEDIUM", "60", elapsed.back() / 1000, f));
    EXPECT_EQ(results[1], summary(2, "MEDIUM", "60", 0, statsmodel::Figures{}));
    EXPECT_EQ(run.file("bench/bench_002.csv"), "t_ms,frame_ms\n");
    EXPECT_EQ(run.lines("quorl_fps: benchmark #"),
              (std::vector<std::string>{"quorl_fps: benchmark " + results[0], "quorl_fps: benchmark " + results[1]}));
    EXPECT_NE(run.file("store.txt").find("bench_count\t2\n"), std::string::npos);

    // Shown on screen, and the run ended at the first update step at or after
    // 60 s from its start (a step every 250 ms).
    const std::vector<std::string>& notes = run.s.world().notifications();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "Benchmark: 60 s. Play normally."), 2);
    EXPECT_EQ(run.s.world().stats().titled_messages, 2u);
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

TEST(FpsBenchmark, ACountThatIsNoNumberStartsAtOneAndAnOpenLastLineIsJoined) {
    sim::Scenario sc = fpsrun::city(20);
    sc.actions = {{5.0, "fps_benchmark"}, {7.0, "fps_benchmark"}};
    fpsrun::Run run;
    run.start("fps_bench_bad_input", sc, "",
              {{"store.txt", "# Quorl store 1\nbench_count\tabc\n"}, {"bench/results.txt", "#007  an old line"}},
              16.0);
    run.run_to(10);
    std::vector<std::string> results = split_lines(run.file("bench/results.txt"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].substr(0, 37), "#007  an old line#001  tier ULTRA  ta");
    EXPECT_EQ(results[0].substr(results[0].find("  1% ")),
              "  1% 62.5  0.1% 62.5  med 16.00 ms  p99 16.00 ms  max 16.0 ms  jitter 0.00 ms  stutter 0.00%");
    EXPECT_NE(run.file("store.txt").find("bench_count\t1\n"), std::string::npos);
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

TEST(FpsBenchmark, AResultsFileOverSixteenMiBKeepsItsLastLinesAndGetsTheNewOne) {
    // The file was cut to the 16 MiB the mod reads and written back: the
    // user's last lines were lost at the next benchmark.
    std::string old;
    for (int i = 0; old.size() <= 16u * 1024 * 1024; ++i) old += "#" + std::to_string(i) + "  a line of the user's\n";
    old += "#last  the user's last line\n";
    sim::Scenario sc = fpsrun::city(20);
    sc.actions = {{5.0, "fps_benchmark"}, {7.0, "fps_benchmark"}};
    fpsrun::Run run;
    run.start("fps_bench_big_results", sc, "", {{"bench/results.txt", old}}, 16.0);
    run.run_to(10);
    std::string results = run.file("bench/results.txt");
    ASSERT_GT(results.size(), old.size());
    EXPECT_TRUE(results.compare(0, old.size(), old) == 0) << "every old line is kept";
    EXPECT_EQ(results.substr(old.size(), 17), "#001  tier ULTRA ");
    EXPECT_EQ(split_lines(results.substr(old.size())).size(), 1u);
    EXPECT_EQ(run.lines("store: mods\\quorl_fps\\bench\\results.txt is over 16 MiB"),
              std::vector<std::string>{"store: mods\\quorl_fps\\bench\\results.txt is over 16 MiB: only its first "
                                       "16 MiB are read, and it is not rewritten"});
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

}  // namespace
