// A host clock that steps back: the runtime counts it as no time passing, in
// the model wait, the key bounce, the profile period and the timers, and quorl-sim makes
// the clock jump where a scenario or --clock-jump says.
#include "mod_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using e2e::ModSession;
using Lines = std::vector<std::string>;

// tick_mod at 10 ms frames, with the host's clock jumping as given.
void start_with_jumps(ModSession& m, const std::string& test, std::vector<sim::ClockJump> jumps,
                      const std::string& quorl_toml = "") {
    m.dir = e2e::fresh_game_dir(test);
    if (!quorl_toml.empty()) e2e::write_file(m.dir + "/quorl.toml", quorl_toml);
    sim::SessionOptions o;
    o.game_dir = m.dir;
    o.mods = {e2e::test_mod_path("tick_mod")};
    o.frame_ms = 10;
    o.scenario.clock_jumps = std::move(jumps);
    std::string err;
    ASSERT_TRUE(m.s.start(o, &err)) << err;
}

TEST(ClockStepsBack, AWaitingActionKeepsWaitingAndCountsOnlyTimeThatPassed) {
    // The first attempt is at 1.010 s; 20 ms later the clock steps back 100 ms,
    // so the model that arrives 1200 ms of clock time after the first attempt
    // does so 100 ms later in the session.
    ModSession m;
    start_with_jumps(m, "clock_model_late", {{1.03, -100}});
    m.press(1.005, "Alt+M");
    m.run_until(2.295);
    EXPECT_EQ(m.activity(), (Lines{"action `slow_model`: waiting for a model to stream in"}));
    m.run_until(3);
    EXPECT_EQ(m.activity(), (Lines{
                                "action `slow_model`: waiting for a model to stream in",
                                "tick_mod: slow_model spawned",
                                "action `slow_model` done after waiting 1200 ms",
                            }));
}

TEST(ClockStepsBack, AModelThatNeverArrivesFailsAfterTheWaitOfClockTime) {
    ModSession m;
    start_with_jumps(m, "clock_model_never", {{1.03, -100}}, "[quorl]\nmodel_wait_ms = 2000\n");
    m.press(1.005, "Alt+N");
    const std::string failed = "action `no_model` failed: the model did not stream in in time";
    m.run_until(3.095);
    EXPECT_EQ(m.activity(), (Lines{"action `no_model`: waiting for a model to stream in"}));
    m.run_until(3.5);
    EXPECT_EQ(m.activity(), (Lines{"action `no_model`: waiting for a model to stream in", failed}));
}

TEST(ClockStepsBack, APressRightAfterAReleaseIsABounceEvenAcrossTheStep) {
    // Released at 1.105 s; the clock steps back 200 ms at 1.115 s; pressed
    // again 30 ms after the release: no time has passed, so it is a bounce.
    // A press 300 ms of clock time after the release runs again.
    ModSession m;
    start_with_jumps(m, "clock_bounce", {{1.115, -200}});
    m.press(1.005, "Ctrl+End");
    m.press(1.135, "Ctrl+End");
    m.press(1.605, "Ctrl+End");
    m.run_until(2);
    EXPECT_EQ(m.count("tick_mod: hello ran"), 2u);
}

TEST(ClockStepsBack, QuorlSimReadsClockJumps) {
    struct {
        const char* text;
        bool ok;
        double at, by_ms;
    } cases[] = {
        {"5s -100ms", true, 5, -100},
        {"2.5s +2s", true, 2.5, 2000},
        {"0s 40ms", true, 0, 40},
        {"300ms -1s", true, 0.3, -1000},
        {"5s", false, 0, 0},             // no jump
        {"5 -100ms", false, 0, 0},       // no unit on the time
        {"-1s -100ms", false, 0, 0},     // before the session
        {"5s -100ms later", false, 0, 0},
    };
    for (auto& c : cases) {
        sim::ClockJump j;
        std::string err;
        EXPECT_EQ(sim::parse_clock_jump(c.text, &j, &err), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(j.at, c.at) << c.text;
            EXPECT_DOUBLE_EQ(j.by_ms, c.by_ms) << c.text;
        } else {
            EXPECT_EQ(err, std::string("a clock jump reads \"{seconds}s {+/-}{ms}ms\", e.g. \"5s -100ms\"; got \"") +
                               c.text + "\"");
        }
    }

    sim::Scenario s;
    std::string err;
    ASSERT_TRUE(sim::parse_scenario("[[clock_jumps]]\nat = 9\nby_ms = 50\n[[clock_jumps]]\nat = 3\nby_ms = -250\n",
                                    "jumps.toml", &s, &err))
        << err;
    ASSERT_EQ(s.clock_jumps.size(), 2u);
    EXPECT_EQ(s.clock_jumps[0].at, 3);
    EXPECT_EQ(s.clock_jumps[0].by_ms, -250);
    EXPECT_EQ(s.clock_jumps[1].at, 9);
}

}  // namespace

namespace {

// The frames the mod sampled in a 12 s session at 10 ms frames, as data.txt
// counts them at unload, with the clock jumping as given.
uint64_t frames_sampled(const std::string& test, std::vector<sim::ClockJump> jumps) {
    std::string dir = e2e::fresh_game_dir(test);
    std::filesystem::create_directories(dir + "/mods");
    sim::SessionOptions o;
    o.game_dir = dir;
    o.mods = {e2e::mod_path()};
    o.frame_ms = 10;
    o.scenario.clock_jumps = std::move(jumps);
    sim::Session s;
    std::string err;
    EXPECT_TRUE(s.start(o, &err)) << err;
    s.run_seconds(12);
    EXPECT_EQ(s.unload_all(), std::vector<int32_t>{0});
    uint64_t frames = 0;
    std::string text = e2e::read_file(dir + "/mods/quorl_fps/insights/data.txt");
    size_t at = 0;
    while ((at = text.find("\ntier ", at)) != std::string::npos) {
        // tier {i} {time_ms} {auto_ms} {frames} ...
        size_t field = at + 1;
        for (int i = 0; i < 4; ++i) field = text.find(' ', field) + 1;
        frames += std::stoull(text.substr(field, text.find(' ', field) - field));
        ++at;
    }
    return frames;
}

TEST(ClockStepsBack, TheModKeepsSamplingEveryFrameAcrossAStepOfThreeSeconds) {
    // The timers once waited for the clock to catch up: 3 s of frames went
    // unsampled. Now the step costs at most the tick at the step itself.
    uint64_t steady = frames_sampled("clock_sampling_steady", {});
    uint64_t stepped = frames_sampled("clock_sampling_stepped", {{6.0, -3000}});
    EXPECT_GT(steady, 1000u);
    EXPECT_LE(stepped, steady);
    EXPECT_GE(stepped + 2, steady);
}

}  // namespace
