// The benchmark against a stand-in game and a real mod folder: start and
// capture, the files and lines at the end with their exact formats, the run
// number in store.txt, and what a bad count, a joined results file and
// failed writes do.
#include "fps_state.h"
#include "fw_benchmark.h"
#include "fw_fake_game.h"
#include "lib.h"
#include "sampler.h"
#include "stats.h"
#include "storage.h"

namespace {

using fps::FpsState;
using Calls = std::vector<std::string>;

// Drives the sampler and the benchmark by hand. Times are plain millisecond numbers passed in by
// each test, so a 60 second run takes no real time. s holds the benchmark state, while r from the
// base fixture gives access to the mod's files.
class BenchmarkTest : public fwtest::FakeGameFolderTest {
protected:
    // The counter must move before the sample is taken, because a sample with an unchanged counter
    // is treated as the same frame and dropped.
    void frame(float seconds, uint64_t now) {
        world.frame_seconds = seconds;
        ++world.frame_counter;
        fps::sample_frame_body(s, now);
    }
    // Reading the log uses it up: lines without the prefix are discarded here and a later call
    // will not see them.
    std::vector<std::string> log_with(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : new_log_lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    FpsState s;
};

TEST_F(BenchmarkTest, ARunCapturesEveryFrameAndWritesItsResults) {
    s.tier = 2;
    s.settings.target_fps = 72.5f;
    fps::start_benchmark(s, 10000, 60);
    EXPECT_EQ(world.notes, Calls{"Benchmark: 60 s. Play normally."});
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: benchmark started (60 s, tier MEDIUM)"});
    ASSERT_TRUE(s.benchmark.has_value());
    EXPECT_GE(s.benchmark->samples.capacity(), fps::kBenchReserve);

    // Four frames, one seen twice and one out of range; a clock behind the start reads 0.
    frame(0.020f, 9990);
    // Samples without moving the frame counter, so this adds no row to the CSV below.
    fps::sample_frame_body(s, 10005);
    frame(0.010f, 10500);
    frame(2.0f, 11000);
    frame(0.040f, 59999);
    frame(0.010f, 61500);
    // The end is inclusive: 10000 + 60 * 1000 = 70000, so 69999 is still too early.
    EXPECT_FALSE(fps::benchmark_due(s, 69999));
    EXPECT_TRUE(fps::benchmark_due(s, 70000));
    // The regular update step ends a run that is due; no direct call to finish_benchmark is
    // needed.
    fps::update_step(s, r, 70000);
    EXPECT_FALSE(s.benchmark.has_value());

    // 20, 10, 40, 10 ms: mean 20 → 50 fps; the slowest, 40 ms → 25 fps;
    // sorted 10, 10, 20, 40, the median index trunc(1.5 + 0.5) = 2 → 20 ms.
    EXPECT_EQ(read("bench/bench_001.csv"), "t_ms,frame_ms\n0,20.000\n500,10.000\n49999,40.000\n51500,10.000\n");
    // The 51s comes from the last sample, 61500 - 10000 = 51500 ms, and not from the 60 s asked
    // for or the time of the finishing step. The target 72.5 is shown as 72.
    const std::string line =
        "#001  tier MEDIUM  target 72  51s  samples 4  avg 50.0 fps  1% 25.0  0.1% 25.0  med 20.00 ms  p99 40.00 ms  "
        "max 40.0 ms  jitter 12.25 ms  stutter 0.00%";
    EXPECT_EQ(read("bench/results.txt"), line + "\n");
    EXPECT_EQ(log_with("quorl_fps: benchmark"), Calls{"quorl_fps: benchmark " + line});
    EXPECT_EQ(world.titled, (std::vector<std::pair<std::string, std::string>>{{"Benchmark done", "AVG 50.0  1% 25.0  0.1% 25.0"}}));
    ASSERT_TRUE(s.last_bench_line.has_value());
    EXPECT_EQ(std::string(s.last_bench_line->view()), "50.0 / 25.0 / 25.0");
    EXPECT_EQ(read("store.txt"), "# Quorl store 1\nbench_count\t1\n") << "saved at once";

    // The figures are FrameStats of the samples.
    fps::FrameStats st = fps::compute_frame_stats(std::vector<float>{20.0f, 10.0f, 40.0f, 10.0f});
    // Deviations from the mean 20 are 0, -10, 20 and -10, their squares sum to 600, and sqrt(600 /
    // 4) = 12.247. Dividing by 3 would give 14.14 instead.
    EXPECT_EQ(st.jitter_ms, 12.2474489f);

    // A second run is number 2 and adds its line below the first.
    fps::start_benchmark(s, 80000, 30);
    frame(0.016f, 80100);
    fps::finish_benchmark(s, r, 80200);
    EXPECT_TRUE(exists("bench/bench_002.csv"));
    std::string results = read("bench/results.txt");
    // The added 1 covers the line feed, so the next check starts exactly at the first character of
    // the second line.
    EXPECT_EQ(results.substr(0, line.size() + 1), line + "\n");
    EXPECT_EQ(results.substr(line.size() + 1, 5), "#002 ");
    EXPECT_EQ(read("store.txt"), "# Quorl store 1\nbench_count\t2\n");
}

// With no samples every figure must come out as 0 rather than as a division by zero. The line also
// shows the tier and target of an untouched state, ULTRA and 60.
TEST_F(BenchmarkTest, ARunStoppedAtOnceStillWritesBothFiles) {
    fps::start_benchmark(s, 5000, 60);
    fps::finish_benchmark(s, r, 5000);
    EXPECT_EQ(read("bench/bench_001.csv"), "t_ms,frame_ms\n");
    EXPECT_EQ(read("bench/results.txt"),
              "#001  tier ULTRA  target 60  0s  samples 0  avg 0.0 fps  1% 0.0  0.1% 0.0  med 0.00 ms  p99 0.00 ms  "
              "max 0.0 ms  jitter 0.00 ms  stutter 0.00%\n");
    EXPECT_EQ(std::string(s.last_bench_line->view()), "0.0 / 0.0 / 0.0");

    // Without a run nothing happens.
    new_log_lines();
    // The log was drained just before, so an empty list here proves that this call wrote nothing.
    // The title count stays at the one message of the real run.
    fps::finish_benchmark(s, r, 6000);
    EXPECT_EQ(new_log_lines(), Calls{});
    EXPECT_EQ(world.titled.size(), 1u);
}

// The dropped run leaves no files, and the end is counted from the second start: 2000 + 30000 =
// 32000.
TEST_F(BenchmarkTest, ASecondStartDropsTheFirstRun) {
    fps::start_benchmark(s, 1000, 60);
    frame(0.016f, 1100);
    fps::start_benchmark(s, 2000, 30);
    EXPECT_EQ(s.benchmark->samples.size(), 0u);
    EXPECT_EQ(s.benchmark->duration_ms, 30000u);
    EXPECT_FALSE(exists("bench"));
    EXPECT_FALSE(fps::benchmark_due(s, 31999));
    EXPECT_TRUE(fps::benchmark_due(s, 32000));
}

// A stored count that does not read as a number, is negative, has a leading space or overflows
// counts as 0, so the run becomes number 1. A leading plus is accepted. Three digits are a minimum
// width, so 999 is followed by 1000.
TEST_F(BenchmarkTest, TheRunNumberContinuesTheStoredCount) {
    struct Case {
        const char* stored;  // null: no store.txt
        const char* file;
        const char* count;
        const char* line_start;
    } cases[] = {
        {nullptr, "bench/bench_001.csv", "1", "#001 "},  {"6", "bench/bench_007.csv", "7", "#007 "},
        {"abc", "bench/bench_001.csv", "1", "#001 "},    {"999", "bench/bench_1000.csv", "1000", "#1000 "},
        {" 5", "bench/bench_001.csv", "1", "#001 "},     {"+41", "bench/bench_042.csv", "42", "#042 "},
        {"-3", "bench/bench_001.csv", "1", "#001 "},     {"99999999999999999999", "bench/bench_001.csv", "1", "#001 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        std::filesystem::remove_all(mod_dir() / "bench");
        // A fresh runtime makes each case start from the store.txt written below instead of
        // entries held from the case before.
        r = quorl::Runtime();
        r.mod_name = "quorl_fps";
        if (c.stored)
            put("store.txt", std::string("# Quorl store 1\nbench_count\t") + c.stored + "\n");
        else
            std::filesystem::remove(mod_dir() / "store.txt");
        fps::start_benchmark(s, 0, 60);
        fps::finish_benchmark(s, r, 10);
        EXPECT_TRUE(exists(c.file));
        EXPECT_EQ(read("store.txt"), std::string("# Quorl store 1\nbench_count\t") + c.count + "\n");
        std::string results = read("bench/results.txt");
        EXPECT_EQ(results.substr(0, std::string(c.line_start).size()), c.line_start);
    }
}

TEST_F(BenchmarkTest, AResultsFileWithoutAFinalLineFeedIsJoined) {
    put("bench/results.txt", "#001  an old line");
    fps::start_benchmark(s, 0, 60);
    fps::finish_benchmark(s, r, 10);
    std::string results = read("bench/results.txt");
    // The old text is 17 characters long, and the 7 after it already belong to the new line, with
    // nothing put between them.
    EXPECT_EQ(results.substr(0, 24), "#001  an old line#001  t");
    EXPECT_EQ(results.back(), '\n');
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 1);
}

TEST_F(BenchmarkTest, AResultsFileTooLargeToReadWholeGetsTheLineAddedAtItsEnd) {
    // The text ends 23 bytes past 16 MiB, and the 16 MiB mark falls inside the user's last line,
    // right after "#001". A reader that stopped there and wrote its part back would lose the rest.
    std::string old(16 * 1024 * 1024 - 5, 'x');
    old += "\n#001  the user's last line\n";
    put("bench/results.txt", old);
    fps::start_benchmark(s, 0, 60);
    fps::finish_benchmark(s, r, 10);
    std::string results = read("bench/results.txt");
    ASSERT_GT(results.size(), old.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two 16 MiB strings.
    EXPECT_TRUE(results.compare(0, old.size(), old) == 0) << "the old lines are all kept";
    EXPECT_EQ(results.substr(old.size(), 7), "#001  t");
    EXPECT_EQ(results.back(), '\n');
}

TEST_F(BenchmarkTest, FailedWritesAreLoggedOrSilentAndTheRestFollows) {
    // The bench folder cannot be made: the CSV's failure is logged, the
    // results file's is not, and the line, message and count still come.
    sim::host_state().faults.folder_create_fails = true;
    fps::start_benchmark(s, 0, 60);
    fps::finish_benchmark(s, r, 10);
    std::vector<std::string> lines = log_with("quorl_fps: ");
    // The three lines are the start message, the CSV failure and the result line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "quorl_fps: can't write bench/bench_001.csv: file error: can't create a folder in the mod's folder");
    EXPECT_EQ(lines[2].substr(0, 26), "quorl_fps: benchmark #001 ");
    EXPECT_EQ(world.titled.size(), 1u);
    // The count can still be saved because store.txt lies directly in the mod's folder, which
    // already exists.
    EXPECT_EQ(read("store.txt"), "# Quorl store 1\nbench_count\t1\n");
    EXPECT_FALSE(exists("bench"));
    sim::host_state().faults.folder_create_fails = false;

    // results.txt is a folder: unreadable and unwritable, silently.
    std::filesystem::create_directories(mod_dir() / "bench" / "results.txt");
    fps::start_benchmark(s, 100, 60);
    fps::finish_benchmark(s, r, 110);
    lines = log_with("quorl_fps: ");
    // Only the start and result lines appear, so the results.txt failure left no trace in the log.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 26), "quorl_fps: benchmark #002 ");
    EXPECT_EQ(read("bench/bench_002.csv"), "t_ms,frame_ms\n");
}

}  // namespace
