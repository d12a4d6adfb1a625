// The hitch log in the simulated game: a city drive's hitches in
// hitches.csv at most one row per 250 ms, the last 1000 oldest first, with
// the context as last sampled; a write the host fails is logged and its rows
// follow after the next hitch; a run without hitches leaves an old file be.
#include "fps_run.h"

namespace {

using fpsrun::split;
using fpsrun::split_lines;

const char* kHeader = "t_ms,frame_ms,x,y,z,peds,vehicles,objects,tier,speed,in_vehicle,cam_turn_deg_s,weather,damping";

// Steady 16-ms frames with a 90-ms frame at each of the given seconds.
std::vector<double> frames_with_hitches(double seconds, std::vector<double> hitches) {
    return fpsrun::frames_with_hitches(seconds, hitches, 16.0);
}

TEST(FpsHitchLog, EveryFrameAHitchKeepsTheLastThousandRowsAQuarterSecondApart) {
    // 50-ms frames for five minutes: each is a hitch once the adaptive
    // threshold is off, and a row is taken every fifth, 250 ms apart.
    sim::Scenario sc = fpsrun::city(300);
    sc.frame_times = std::vector<double>(6100, 50.0);
    fpsrun::Run run;
    run.start("fps_hitch_every_frame", sc, "[mod]\nadaptive_hitch = \"false\"\ntier = \"LOW\"\n");
    run.run_to(300);
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});

    std::vector<std::string> lines = split_lines(run.file("hitches.csv"));
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines[0], kHeader);
    uint64_t last = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f = split(lines[i], ',');
        ASSERT_EQ(f.size(), 14u) << lines[i];
        const uint64_t t = std::stoull(f[0]);
        if (i > 1) EXPECT_GE(t - last, 250u) << lines[i];
        last = t;
        EXPECT_EQ(f[1], "50.00");
        EXPECT_EQ(f[8], "LOW");
        EXPECT_EQ(f[9], "13.0") << "the context's speed";
        EXPECT_EQ(f[10], "true");
        EXPECT_EQ(f[12], "Clear");
    }
    // 300 s hold about 1200 rows 250 ms apart: the oldest were dropped.
    EXPECT_GT(std::stoull(split(lines[1], ',')[0]), 40000u);
    EXPECT_GT(last, 295000u);
}

TEST(FpsHitchLog, AFailedWriteIsLoggedAndItsRowsFollowTheNextHitch) {
    // The host's clock is well past 30 s at the start, so the first hitch is
    // written at once; the second is due 30 s later, when creates fail.
    sim::Scenario sc = fpsrun::city(100);
    sc.frame_times = frames_with_hitches(100, {10.0, 30.0, 50.0});
    sc.faults = {{"create_fails", 38.0, 45.0, 0}};
    fpsrun::Run run;
    run.start("fps_hitch_fault", sc, "");

    run.run_to(20);
    EXPECT_EQ(split_lines(run.file("hitches.csv")).size(), 2u);
    const std::string first = run.file("hitches.csv");
    run.run_to(46);
    EXPECT_EQ(run.lines("quorl_fps: can't write"),
              std::vector<std::string>{"quorl_fps: can't write hitches.csv: file error: can't write the file"});
    EXPECT_EQ(run.file("hitches.csv"), first) << "the old file stays";
    run.run_to(69);
    EXPECT_EQ(run.file("hitches.csv"), first) << "no second attempt before the next hitch and its 30 s";
    run.run_to(72);
    std::vector<std::string> lines = split_lines(run.file("hitches.csv"));
    ASSERT_EQ(lines.size(), 4u) << "the kept row and the new one";
    EXPECT_EQ(lines[0], kHeader);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(split(lines[i], ',')[1], "90.00");
    EXPECT_EQ(run.lines("quorl_fps: can't write").size(), 1u);
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

TEST(FpsHitchLog, UnloadWritesPendingRowsAndARunWithoutHitchesLeavesAnOldFile) {
    {
        sim::Scenario sc = fpsrun::city(20);
        sc.frame_times = frames_with_hitches(20, {5.0, 8.0});
        fpsrun::Run run;
        run.start("fps_hitch_unload", sc, "");
        run.run_to(20);
        EXPECT_EQ(split_lines(run.file("hitches.csv")).size(), 2u) << "the second waits for its 30 s";
        EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
        EXPECT_EQ(split_lines(run.file("hitches.csv")).size(), 3u) << "written at unload";
    }
    {
        sim::Scenario sc = fpsrun::city(70);
        sc.frame_times = std::vector<double>(5000, 16.0);
        fpsrun::Run run;
        run.start("fps_hitch_none", sc, "", {{"hitches.csv", "an old run's rows\r\n"}});
        run.run_to(70);
        EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
        EXPECT_EQ(run.file("hitches.csv"), "an old run's rows\r\n");
    }
}

}  // namespace
