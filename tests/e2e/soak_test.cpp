// The soak in a short form: 50 hot reloads of quorl_fps in one process, and
// a 2-hour city drive with everything on and a benchmark every 2 minutes, so
// that more runs finish than the history keeps; and a session longer than
// quorl-sim's per-frame history, whose summary still counts every frame.
#include "e2e_support.h"
#include "record.h"
#include "soak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

sim::SoakSetup setup(const std::string& test) {
    sim::SoakSetup s;
    s.mod = e2e::mod_path();
    s.game_dir = e2e::fresh_game_dir(test);
    return s;
}

// Every row but those of quorl-sim's resident memory, which depends on what
// else the test program did before.
void expect_clean(const std::vector<sim::SoakRow>& rows) {
    ASSERT_FALSE(rows.empty());
    for (const sim::SoakRow& r : rows)
        if (r.item.find("quorl-sim's own") == std::string::npos)
            EXPECT_TRUE(r.clean) << r.item << ": " << r.figure << " against " << r.bound;
}

TEST(Soak, AReloadedCopyKeepsOnlyItsRuntimeRecord) {
    sim::SoakSetup s = setup("soak_reloads");
    sim::ReloadSoak r;
    std::string error;
    ASSERT_TRUE(sim::soak_reloads(s, 50, 1.0, &r, &error)) << error;
    ASSERT_EQ(r.kept.size(), 50u);
    EXPECT_EQ(r.unload_status, std::vector<int32_t>(51, 0));
    for (size_t i = 0; i < r.kept.size(); ++i) {
        // The stop leaves the runtime and what it owns, never more than the
        // copy held while it ran; the copy's record is not freed.
        EXPECT_GT(r.kept[i], 0) << "copy " << i + 1;
        EXPECT_LE(r.kept[i], r.held[i]) << "copy " << i + 1;
        EXPECT_LT(r.held[i] - r.kept[i], r.kept[i]) << "the stop frees the smaller part";
    }
    int64_t most = *std::max_element(r.growth.begin(), r.growth.end());
    EXPECT_LE(most, r.kept[0] + 2048) << "no copy keeps more than the first";
    // Only the library copy in use is left in the session's folder.
    std::vector<std::string> copies;
    for (const auto& e : std::filesystem::directory_iterator(s.game_dir + "/reloads/.quorl-sim"))
        copies.push_back(e.path().filename().string());
    EXPECT_EQ(copies.size(), 1u);
    expect_clean(sim::soak_rows(&r, nullptr));
}

TEST(Soak, ALongDriveKeepsTheHeapAndTheFilesBounded) {
    sim::SoakSetup s = setup("soak_drive");
    sim::DriveSoak d;
    std::string error;
    ASSERT_TRUE(sim::soak_drive(s, 2.0, 2.0, &d, &error)) << error;
    EXPECT_EQ(d.heap.size(), 120u) << "one sample per simulated minute";
    EXPECT_EQ(d.unload_status, 0);
    EXPECT_EQ(d.benchmarks, 59u) << "one every 2 min from 2.5 min, the last from 118.5 min";
    EXPECT_EQ(d.bench_history, 50u) << "the newest 50";
    EXPECT_GT(d.hitch_rows, 0u);
    EXPECT_LE(d.hitch_rows, 1000u);
    EXPECT_GT(d.cells, 0u);
    EXPECT_LE(d.cells, 4000u);
    size_t between_runs = std::count(d.benchmarking.begin(), d.benchmarking.end(), false);
    EXPECT_EQ(between_runs, 61u) << "minutes 1, 2 and every even one after";
    expect_clean(sim::soak_rows(nullptr, &d));
}

// Frame times of 10 to 70 ms in steps of 1/4 ms from a 64-bit LCG, so that
// ties and frames of 50 ms or more are both common.
std::vector<float> lcg_frames(size_t count) {
    std::vector<float> out;
    uint64_t x = 11;
    for (size_t i = 0; i < count; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        out.push_back(10.0f + static_cast<float>((x >> 33) % 241) / 4.0f);
    }
    return out;
}

TEST(Soak, ASessionPastThePerFrameHistoryStillReportsEveryFrame) {
    const size_t total = sim::kFrameHistoryCap + 40000;
    std::vector<float> times = lcg_frames(total);
    sim::Session session;
    sim::SessionOptions o;
    o.game_dir = e2e::fresh_game_dir("soak_history");
    std::string error;
    ASSERT_TRUE(session.start(o, &error)) << error;
    session.frame_time_ms = [&](uint64_t frame) { return static_cast<double>(times[frame]); };
    for (size_t i = 0; i < total; ++i) session.frame();

    EXPECT_EQ(session.frame_times(), std::vector<float>(times.begin(), times.begin() + sim::kFrameHistoryCap));
    EXPECT_EQ(session.timeline().frames().size(), sim::kFrameHistoryCap);
    EXPECT_EQ(session.timeline().seconds().size(), static_cast<size_t>(std::ceil(session.simulated_ms() / 1000.0)));

    // The summary's figures over all frames, as a full list gives them.
    std::vector<float> sorted = times;
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    size_t n = total / 100;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += sorted[i];
    sim::SessionReport r = session.report();
    EXPECT_EQ(r.frames, total);
    EXPECT_EQ(r.low1_fps, 1000.0 * n / sum);
    EXPECT_EQ(r.slow_frames, static_cast<uint64_t>(std::count_if(times.begin(), times.end(),
                                                                 [](float t) { return t >= sim::kHitchMs; })));
}

}  // namespace
