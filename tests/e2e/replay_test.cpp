// `quorl-sim replay` on real captures: the mod's benchmark holds exactly the
// capture's frames in the mod's range, and its results line carries the
// figures a separate model computes over those frame times, to the line's
// digits. A capture longer than a benchmark run is played as several runs;
// a capture that can't be read stops the replay with the reader's message.
#include "capture.h"
#include "e2e_support.h"
#include "fps_run.h"
#include "plot.h"

#include "../frame_stats_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using fpsrun::fixed;
using fpsrun::split;
using fpsrun::split_lines;

std::string data_dir() { return std::string(QUORL_SOURCE_DIR) + "/tests/data/captures"; }
std::string shared_dir() { return std::string(QUORL_SOURCE_DIR) + "/../shared/captures"; }

// The frame times as the mod reads them: handed over as float seconds, only
// 0.5 to 1000 ms kept.
std::vector<float> as_mod_sees(const std::vector<double>& ms) {
    std::vector<float> out;
    for (double t : ms) {
        float f = static_cast<float>(t / 1000.0) * 1000.0f;
        if (f >= 0.5f && f <= 1000.0f) out.push_back(f);
    }
    return out;
}

// The results line from its samples on, as the model's figures print.
std::string figures_text(const statsmodel::Figures& f) {
    return "samples " + std::to_string(f.samples) + "  avg " + fixed(f.avg_fps, 1) + " fps  1% " +
           fixed(f.low1_fps, 1) + "  0.1% " + fixed(f.low01_fps, 1) + "  med " + fixed(f.median_ms, 2) +
           " ms  p99 " + fixed(f.p99_ms, 2) + " ms  max " + fixed(f.max_ms, 1) + " ms  jitter " +
           fixed(f.jitter_ms, 2) + " ms  stutter " + fixed(f.stutter_pct, 2) + "%";
}

std::string after_samples(const std::string& line) {
    size_t at = line.find("samples ");
    return at == std::string::npos ? line : line.substr(at);
}

std::string replay_args(const std::string& capture, const std::string& dir) {
    return "replay \"" + capture + "\" --no-progress --game-dir \"" + dir + "\" --mod \"" + e2e::mod_path() + "\"";
}

// One run's benchmark against the frames it should hold: the CSV row by row
// (three decimals) and the results line's figures.
void check_run(const std::string& bench_dir, int number, const std::string& line, const std::vector<float>& frames) {
    char name[32];
    std::snprintf(name, sizeof name, "bench_%03d.csv", number);
    std::vector<std::string> csv = split_lines(e2e::read_file(bench_dir + "/" + name));
    ASSERT_EQ(csv.size(), frames.size() + 1) << name;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::vector<std::string> f = split(csv[i + 1], ',');
        ASSERT_EQ(f.size(), 2u) << csv[i + 1];
        ASSERT_EQ(f[1], fixed(frames[i], 3)) << name << " row " << i + 1;
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "#%03d  tier ", number);
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    EXPECT_EQ(after_samples(line), figures_text(statsmodel::figures(frames)));
}

TEST(Replay, RealCapturesGiveTheModelsFigures) {
    struct {
        const char* file;
        bool shared;  // read from ../shared/captures (no licence to copy them here)
    } cases[] = {
        {"presentmon-default-case0.csv", false},   {"presentmon-default-case5.csv", false},
        {"presentmon-v1metrics-case0.csv", false}, {"presentmon-v2metrics-case0.csv", false},
        {"presentmon-1x-csgo.csv", false},         {"presentmon-1x-farcry.csv", false},
        {"ocat-metroexodus.csv", false},           {"capframex-re2.csv", false},
        {"frameview-witcher3.csv", true},          {"frameview-alanwake2-dlss-quality.csv", true},
        {"mangohud-run1.csv", true},               {"mangohud-run2.csv", true},
    };
    size_t absent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = (c.shared ? shared_dir() : data_dir()) + "/" + c.file;
        if (c.shared && !fs::exists(path)) {
            ++absent;
            continue;
        }
        sim::Capture cap;
        std::string error;
        ASSERT_TRUE(sim::read_capture_file(path, {}, &cap, &error)) << error;
        std::vector<float> frames = as_mod_sees(cap.frame_ms);

        std::string dir = e2e::fresh_game_dir(std::string("replay_") + fs::path(c.file).stem().string());
        std::string out;
        ASSERT_EQ(e2e::run_sim(replay_args(path, dir), &out), 0) << out;
        EXPECT_NE(out.find("\n  format        " + cap.format + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\n  stream        " + cap.stream + ": "), std::string::npos) << out;

        std::vector<std::string> results = split_lines(e2e::read_file(dir + "/mods/quorl_fps/bench/results.txt"));
        ASSERT_EQ(results.size(), 1u);
        check_run(dir + "/mods/quorl_fps/bench", 1, results[0], frames);
        // The printed figures: the mod's line, then every frame of it.
        EXPECT_NE(out.find("  results.txt   " + results[0] + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  bench/bench_001.csv " + std::to_string(frames.size()) +
                           " frames, every frame of the capture the mod read"),
                  std::string::npos)
            << out;
    }
    if (absent > 0)
        GTEST_SKIP() << absent << " captures without a licence to copy them are read from " << shared_dir()
                     << ", which is absent";
}

// 80 s of frames: a run of 59 s, then one of the rest, started on the same
// frame boundary the first one ended at.
TEST(Replay, ALongCaptureIsPlayedAsRunsOfAtMost59Seconds) {
    std::string dir = e2e::fresh_game_dir("replay_long");
    std::string capture = dir + "-capture.csv";
    std::string text = "Application,ProcessID,SwapChainAddress,Dropped,TimeInSeconds,MsBetweenPresents\n";
    std::vector<double> ms;
    for (int i = 0; i < 4000; ++i) {
        ms.push_back(i % 97 == 3 ? 75.5 : 19.5 + (i % 7) * 0.125);
        text += "long.exe,4,0x10,0," + std::to_string(i * 0.02) + "," + fixed(ms.back(), 3) + "\n";
    }
    e2e::write_file(capture, text);
    std::string out;
    ASSERT_EQ(e2e::run_sim(replay_args(capture, dir), &out), 0) << out;
    EXPECT_NE(out.find("played as 2 runs of at most 59 s"), std::string::npos) << out;

    // The first run: the frames that fit in 59 s.
    size_t first = 0;
    double sum = 0;
    while (sum + ms[first] <= 59000) sum += ms[first++];
    std::vector<float> frames = as_mod_sees(ms);
    std::vector<std::string> results = split_lines(e2e::read_file(dir + "/mods/quorl_fps/bench/results.txt"));
    ASSERT_EQ(results.size(), 2u);
    check_run(dir + "/mods/quorl_fps/bench", 1, results[0], std::vector<float>(frames.begin(), frames.begin() + first));
    check_run(dir + "/mods/quorl_fps/bench", 2, results[1], std::vector<float>(frames.begin() + first, frames.end()));
    fs::remove(capture);
}

// A player's own run: the bench_001.csv a session's benchmark wrote, replayed,
// gives a benchmark of the same frames with the same figures, so two of their
// runs can be compared; the plot's bar says the run lasted what the file
// holds, not the 60 s the benchmark was started for.
TEST(Replay, TheModsOwnBenchFileIsReplayedAsItsFrames) {
    std::string played = e2e::fresh_game_dir("replay_own_played");
    std::string out;
    ASSERT_EQ(e2e::run_sim("run --no-progress --game-dir \"" + played + "\" --mod \"" + e2e::mod_path() +
                               "\" --seconds 30 --queue \"2s fps_benchmark\" --queue \"26s fps_benchmark\"",
                           &out),
              0)
        << out;
    const std::string bench = played + "/mods/quorl_fps/bench/bench_001.csv";
    sim::Capture cap;
    std::string error;
    ASSERT_TRUE(sim::read_capture_file(bench, {}, &cap, &error)) << error;
    EXPECT_EQ(cap.format, "quorl_fps benchmark");
    EXPECT_EQ(cap.quantity, "frame_ms: the frame time the mod sampled");
    std::vector<std::string> original = split_lines(e2e::read_file(played + "/mods/quorl_fps/bench/results.txt"));
    ASSERT_EQ(original.size(), 1u);

    std::string dir = e2e::fresh_game_dir("replay_own");
    std::string record = dir + "-record.jsonl";
    ASSERT_EQ(e2e::run_sim(replay_args(bench, dir) + " --record \"" + record + "\"", &out), 0) << out;
    EXPECT_NE(out.find("\n  format        quorl_fps benchmark\n"), std::string::npos) << out;
    std::vector<std::string> results = split_lines(e2e::read_file(dir + "/mods/quorl_fps/bench/results.txt"));
    ASSERT_EQ(results.size(), 1u);
    std::vector<float> frames = as_mod_sees(cap.frame_ms);
    ASSERT_EQ(frames.size(), cap.frame_ms.size()) << "every frame the mod sampled is in its range";
    check_run(dir + "/mods/quorl_fps/bench", 1, results[0], frames);
    EXPECT_EQ(after_samples(results[0]), after_samples(original[0])) << "the same figures as the run played";

    // The run the plot's bar spans: from its start message to its result.
    std::string text = e2e::read_file(record);
    auto event_t = [&](const char* event) {
        size_t at = text.find(std::string("\"event\":\"") + event + "\"");
        if (at == std::string::npos) return -1.0;
        return std::strtod(text.c_str() + text.rfind("{\"t\":", at) + 5, nullptr);
    };
    double ran = event_t("bench_end") - event_t("bench_start");
    double capture_s = 0;
    for (double ms : cap.frame_ms) capture_s += ms / 1000.0;
    EXPECT_NEAR(ran, capture_s, 0.1);
    EXPECT_EQ(sim::benchmark_label(ran, 60, "r").rfind("benchmark " + fixed(capture_s, 0) + " s (of 60 s)", 0), 0u);
    fs::remove(record);
}

// The mod samples on a 1 ms timer of its millisecond clock: Presenter.exe's
// frame of 0.6979 ms ends in the millisecond of the frame before it, so the
// mod never reads it; the replay says so and counts on the mod's 17 frames.
TEST(Replay, AFrameUnderAMillisecondCanGoUnsampled) {
    std::string dir = e2e::fresh_game_dir("replay_unsampled");
    std::string out;
    std::string args = replay_args(data_dir() + "/presentmon-v2metrics-case0.csv", dir) + " --process presenter.exe";
    ASSERT_EQ(e2e::run_sim(args, &out), 0)
        << out;
    EXPECT_NE(out.find("\n  stream        Presenter.exe pid 10792 swap chain 0x20979A6D5F8: 18 rows, 18 frames\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n  unsampled     1 frame(s) under 1 ms"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  bench/bench_001.csv 17 frames, every frame of the capture the mod read\n"),
              std::string::npos)
        << out;
    std::vector<std::string> csv = split_lines(e2e::read_file(dir + "/mods/quorl_fps/bench/bench_001.csv"));
    EXPECT_EQ(std::count_if(csv.begin(), csv.end(), [](const std::string& l) { return l.find(",0.698") != l.npos; }),
              0);
}

TEST(Replay, ACaptureThatCantBeReadStopsTheReplay) {
    std::string dir = e2e::fresh_game_dir("replay_errors");
    std::string unknown = dir + "/unknown.csv";
    e2e::write_file(unknown, "time,fps\n0.1,60\n");
    std::string two = dir + "/two.csv";
    e2e::write_file(two, "Application,ProcessID,SwapChainAddress,MsBetweenPresents\na.exe,1,0x1,16\nb.exe,2,0x2,17\n");
    struct {
        std::string args;
        std::string message;
    } cases[] = {
        {replay_args(unknown, dir + "/game"),
         "quorl-sim: " + unknown +
             ": line 1: no frame-time column; looked for MsBetweenPresents (PresentMon 1.x and its default metrics, "
             "OCAT, CapFrameX, FrameView), msBetweenPresents (PresentMon --v1_metrics), FrameTime (PresentMon "
             "--v2_metrics), frametime (MangoHud), frame_ms (quorl_fps's bench/bench_NNN.csv) (the header reads time,fps)\n"},
        {replay_args(two, dir + "/game") + " --process 3",
         "quorl-sim: " + two +
             ": no stream of process `3`; the capture has: a.exe pid 1 swap chain 0x1 (1 row); b.exe pid 2 swap chain "
             "0x2 (1 row)\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(e2e::run_sim(c.args, &out), 1) << c.args;
        EXPECT_EQ(out, c.message);
    }
    EXPECT_FALSE(fs::exists(dir + "/game"));  // nothing played
}

}  // namespace
