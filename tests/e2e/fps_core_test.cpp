// quorl_fps doing its main job in the simulated game: auto-tune on a weak
// machine, the hitch damper on a city drive, the speed guard on the highway,
// and the game put back by fps_restore and by the unload.
#include "e2e_support.h"
#include "fps_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using fpsrun::TimedLine;

// The traffic and parked densities at the given seconds, in order.
struct DensityAt {
    double at;
    std::optional<float> traffic, parked;
};

void expect_densities(fpsrun::Run& run, std::initializer_list<DensityAt> checks) {
    for (const DensityAt& c : checks) {
        run.run_to(c.at);
        EXPECT_EQ(run.traffic(), c.traffic) << "at " << c.at;
        EXPECT_EQ(run.parked(), c.parked) << "at " << c.at;
    }
}

TEST(FpsCore, WeakMachineAutoTuneSettlesOnThePrettiestTierThatHoldsTheTarget) {
    // A weak machine whose frame cost is mostly traffic: LOW holds 60 fps
    // with headroom to spare, MEDIUM does not.
    sim::Scenario sc = fpsrun::city(300);
    sc.name = "fps_weak";
    sc.machine = *sim::find_profile("weak");
    sc.machine.base_ms = 2.5;
    sc.machine.vehicle_ms = 0.12;
    sc.machine.hitch_rate = 0;
    sc.machine.noise = 0.04;
    fpsrun::Run run;
    run.start("fps_weak_machine", sc, "[mod]\nauto = \"true\"\ntarget_fps = \"60\"\n");

    run.run_to(150);
    std::vector<TimedLine> steps = run.timed("quorl_fps: tier ");
    std::vector<std::string> want = {
        "quorl_fps: tier ULTRA -> HIGH (auto: below target)",
        "quorl_fps: tier HIGH -> MEDIUM (auto: below target)",
        "quorl_fps: tier MEDIUM -> LOW (auto: below target)",
        "quorl_fps: tier LOW -> MEDIUM (auto: headroom)",  // tried, and
        "quorl_fps: tier MEDIUM -> LOW (auto: below target)",  // failed within 30 s
    };
    ASSERT_EQ(run.lines("quorl_fps: tier "), want) << "the lock holds LOW for 120 s";
    EXPECT_EQ(run.timed("quorl_fps: started (").at(0).text,
              "quorl_fps: started (tier ULTRA, auto true, target 60 fps, overlay true)");
    for (size_t i = 1; i < 3; ++i) EXPECT_GE(steps[i].at - steps[i - 1].at, 4.0) << "lighter steps 4 s apart";
    EXPECT_GE(steps[3].at - steps[2].at, 15.0) << "a prettier step waits 15 s";
    EXPECT_LT(steps[4].at - steps[3].at, 30.0);

    // The game shows LOW: its modifier at full strength, half the traffic,
    // 35% of the parked cars, rain held.
    EXPECT_EQ(run.modifier(), "quorl_fps_low");
    EXPECT_EQ(run.s.world().timecycle().strength(), 1.0f);
    EXPECT_EQ(run.traffic(), std::optional<float>(0.5f));
    EXPECT_EQ(run.parked(), std::optional<float>(0.35f));
    EXPECT_TRUE(run.s.world().rain_held());

    // After the lock the governor tries MEDIUM once more, and comes back.
    run.run_to(300);
    steps = run.timed("quorl_fps: tier ");
    ASSERT_GE(steps.size(), 7u);
    EXPECT_EQ(steps[5].text, "quorl_fps: tier LOW -> MEDIUM (auto: headroom)");
    EXPECT_GE(steps[5].at - steps[4].at, 120.0);
    EXPECT_EQ(steps[6].text, "quorl_fps: tier MEDIUM -> LOW (auto: below target)");
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

// Frame times of a steady 60 fps with 90-ms hitches at the given seconds.
std::vector<double> frames_with_hitches(double seconds, std::vector<double> hitches) {
    return fpsrun::frames_with_hitches(seconds, hitches, 16.667);
}

TEST(FpsCore, CityDriveHitchBurstsDampTrafficOncePerBurst) {
    // Two bursts; the fourth hitch of the first keeps three in 6 s and
    // extends the damping without a second line.
    sim::Scenario sc = fpsrun::city(120);
    sc.frame_times = frames_with_hitches(125, {20.0, 20.5, 21.0, 24.0, 70.0, 70.5, 71.0});
    fpsrun::Run run;
    run.start("fps_city_drive", sc, "");

    std::optional<float> none, damped = 0.55f;
    expect_densities(run, {{19.0, none, none},
                           {25.0, damped, damped},
                           {48.5, damped, damped},
                           {50.0, none, none},
                           {72.0, damped, damped},
                           {95.5, damped, damped},
                           {97.0, none, none}});

    std::vector<TimedLine> bursts = run.timed("quorl_fps: hitch burst");
    ASSERT_EQ(bursts.size(), 2u);
    EXPECT_EQ(bursts[0].text, "quorl_fps: hitch burst (3 in 6 s): damping traffic");
    EXPECT_NEAR(bursts[0].at, 21.0, 0.1);
    EXPECT_NEAR(bursts[1].at, 71.0, 0.1);
    EXPECT_EQ(run.lines("quorl_fps: density scale"),
              (std::vector<std::string>{"quorl_fps: density scale 1.00 -> 0.55", "quorl_fps: density scale 0.55 -> 1.00",
                                        "quorl_fps: density scale 1.00 -> 0.55", "quorl_fps: density scale 0.55 -> 1.00"}));
    std::vector<TimedLine> scale = run.timed("quorl_fps: density scale");
    EXPECT_NEAR(scale[1].at - 24.0, 25.0, 0.5) << "25 s after the last hitch of the burst";
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

TEST(FpsCore, HighwaySpeedGuardHoldsTrafficAtSeventyPercent) {
    sim::Scenario sc = fpsrun::city(110);
    sim::RouteLeg suburb, highway, country;
    suburb.travel = highway.travel = country.travel = sim::Travel::Drive;
    suburb.area = sim::Area::Suburb;
    suburb.seconds = 20;
    suburb.speed = 15;
    highway.area = sim::Area::Highway;
    highway.seconds = 50;
    highway.speed = 36;
    country.area = sim::Area::Countryside;
    country.seconds = 600;
    country.speed = 24.7f;  // 89 km/h: below the guard
    sc.route = {suburb, highway, country};
    fpsrun::Run run;
    run.start("fps_highway", sc, "[mod]\ntier = \"MEDIUM\"\n", {}, 16.667);

    expect_densities(run, {{15.0, 0.75f, 0.60f},
                           {40.0, 0.75f * 0.7f, 0.60f * 0.7f},
                           {65.0, 0.75f * 0.7f, 0.60f * 0.7f},
                           {90.0, 0.75f, 0.60f}});
    std::vector<TimedLine> scale = run.timed("quorl_fps: density scale");
    ASSERT_EQ(scale.size(), 2u);
    EXPECT_EQ(scale[0].text, "quorl_fps: density scale 1.00 -> 0.70");
    EXPECT_NEAR(scale[0].at, 20.0, 1.0);
    EXPECT_EQ(scale[1].text, "quorl_fps: density scale 0.70 -> 1.00");
    EXPECT_NEAR(scale[1].at, 70.0, 1.0);
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

TEST(FpsCore, RestoreAndUnloadPutTheGameBackAsTheModFoundIt) {
    // LOW with rain held and the weather locked to clear, in a storm.
    sim::Scenario sc = fpsrun::city(120);
    sc.weather = {{0, fpsrun::weather_hash("storm"), 0}, {40, fpsrun::weather_hash("overcast"), 2}};
    sim::QueuedAction restore{30, "fps_restore"};
    sim::QueuedAction next{60, "fps_tier_next"};
    sc.actions = {restore, next};
    fpsrun::Run run;
    run.start("fps_restore", sc, "[mod]\ntier = \"LOW\"\nclear_weather = \"true\"\nsmooth_fades = \"false\"\n",
              {}, 16.667);
    sim::World& w = run.s.world();

    run.run_to(20);
    EXPECT_EQ(run.modifier(), "quorl_fps_low");
    EXPECT_EQ(run.traffic(), std::optional<float>(0.5f));
    EXPECT_TRUE(w.rain_held());
    EXPECT_EQ(w.current_weather(), 0) << "the lock holds the clear weather against the storm";

    // fps_restore at 30 s: everything back; the weather follows the world again.
    run.run_to(45);
    EXPECT_EQ(run.modifier(), "");
    EXPECT_EQ(w.timecycle().active_index(), -1);
    EXPECT_EQ(w.timecycle().documents_loaded(), 0u);
    EXPECT_FALSE(run.traffic().has_value());
    EXPECT_FALSE(run.parked().has_value());
    EXPECT_FALSE(w.rain_held());
    EXPECT_FALSE(w.weather_overridden());
    EXPECT_EQ(w.current_weather(), 3) << "the scheduled overcast came";
    EXPECT_NE(std::find(w.notifications().begin(), w.notifications().end(), "Game defaults restored"),
              w.notifications().end());

    // fps_tier_next from the neutral ULTRA: HIGH; then the unload restores.
    run.run_to(65);
    EXPECT_EQ(run.lines("quorl_fps: tier "), std::vector<std::string>{"quorl_fps: tier ULTRA -> HIGH (hotkey)"});
    EXPECT_EQ(run.modifier(), "quorl_fps_high");
    EXPECT_EQ(run.parked(), std::optional<float>(0.85f));
    EXPECT_NE(std::find(w.notifications().begin(), w.notifications().end(), "Quality tier: HIGH"),
              w.notifications().end());

    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
    EXPECT_EQ(w.timecycle().active_index(), -1);
    EXPECT_EQ(w.timecycle().documents_loaded(), 0u);
    EXPECT_FALSE(run.traffic().has_value());
    EXPECT_FALSE(run.parked().has_value());
    EXPECT_FALSE(w.rain_held());
}

}  // namespace

namespace {

sim::Scenario with_actions(std::vector<std::pair<double, std::string>> actions, double seconds) {
    sim::Scenario sc = fpsrun::city(seconds);
    for (auto& [at, name] : actions) sc.actions.push_back(sim::QueuedAction{at, name});
    return sc;
}

std::vector<std::string> notes(fpsrun::Run& run) { return run.s.world().notifications(); }

TEST(FpsActions, TierNextWrapsAndTheMessageFollowsTheOverlay) {
    fpsrun::Run run;
    run.start("fps_tier_next",
              with_actions({{1, "fps_tier_next"}, {2, "fps_overlay"}, {3, "fps_tier_next"}, {4, "fps_tier_next"},
                            {5, "fps_tier_next"}, {6, "fps_tier_next"}},
                           9),
              "", {}, 16.667);
    run.run_to(8);  // past the 1.5-s fade out of POTATO
    EXPECT_EQ(run.lines("quorl_fps: tier "),
              (std::vector<std::string>{"quorl_fps: tier ULTRA -> HIGH (hotkey)", "quorl_fps: tier HIGH -> MEDIUM (hotkey)",
                                        "quorl_fps: tier MEDIUM -> LOW (hotkey)", "quorl_fps: tier LOW -> POTATO (hotkey)",
                                        "quorl_fps: tier POTATO -> ULTRA (hotkey)"}));
    // With the overlay off (from 2 s) the tier setter shows the change too.
    EXPECT_EQ(notes(run), (std::vector<std::string>{"Quality tier: HIGH", "FPS: MEDIUM (hotkey)", "Quality tier: MEDIUM",
                                                    "FPS: LOW (hotkey)", "Quality tier: LOW", "FPS: POTATO (hotkey)",
                                                    "Quality tier: POTATO", "FPS: ULTRA (hotkey)", "Quality tier: ULTRA"}));
    EXPECT_EQ(run.modifier(), "") << "ULTRA is the game's own look";
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

TEST(FpsActions, AutoTwiceReturnsAndShowsEachState) {
    // On a machine that cannot hold 60 at ULTRA the governor steps while on.
    sim::Scenario sc = with_actions({{1, "fps_auto"}, {9, "fps_auto"}}, 30);
    sc.machine = *sim::find_profile("weak");
    sc.machine.hitch_rate = 0;
    fpsrun::Run run;
    run.start("fps_auto", sc, "");
    run.run_to(30);
    EXPECT_EQ(notes(run), (std::vector<std::string>{"FPS auto-tune ON", "FPS auto-tune OFF"}));
    std::vector<TimedLine> steps = run.timed("quorl_fps: tier ");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0].text, "quorl_fps: tier ULTRA -> HIGH (auto: below target)");
    for (const TimedLine& l : steps) EXPECT_LT(l.at, 9.1) << "nothing moves once auto is off again";
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

TEST(FpsActions, AUserDocumentIsUsedAndATierItLacksFailsAlone) {
    // The user's own copy: lighter modifiers of its own, and none for POTATO.
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<timecycle_modifier_data version=\"1.000000\">\n";
    for (const char* name : {"quorl_fps_high", "quorl_fps_medium", "quorl_fps_low"})
        doc += std::string("  <modifier name=\"") + name +
               "\" description=\"\" groupApplyTag=\"final\" localApplyIndex=\"0\" userFlags=\"0\">\n"
               "    <postfx_noise>0.000000 0.000000</postfx_noise>\n  </modifier>\n";
    doc += "</timecycle_modifier_data>\n";

    fpsrun::Run run;
    sim::Scenario sc = with_actions({{1, "fps_tier_next"}, {2, "fps_tier_next"}, {3, "fps_tier_next"},
                                     {4, "fps_tier_next"}, {5, "fps_tier_next"}, {6, "fps_tier_next"}},
                                    7);
    run.start("fps_user_doc", sc, "", {{"perf.xml", doc}}, 16.667);
    run.run_to(7);

    EXPECT_EQ(run.lines("quorl_fps: using "),
              std::vector<std::string>{"quorl_fps: using mods\\quorl_fps\\perf.xml (" + std::to_string(doc.size()) +
                                       " bytes)"});
    EXPECT_EQ(run.lines("action `fps_tier_next` failed"),
              std::vector<std::string>{"action `fps_tier_next` failed: nothing found"});
    // POTATO took effect without its line; from it the wrap to ULTRA and on to HIGH work.
    EXPECT_EQ(run.lines("quorl_fps: tier "),
              (std::vector<std::string>{"quorl_fps: tier ULTRA -> HIGH (hotkey)", "quorl_fps: tier HIGH -> MEDIUM (hotkey)",
                                        "quorl_fps: tier MEDIUM -> LOW (hotkey)", "quorl_fps: tier POTATO -> ULTRA (hotkey)",
                                        "quorl_fps: tier ULTRA -> HIGH (hotkey)"}));
    EXPECT_EQ(run.modifier(), "quorl_fps_high");
    EXPECT_EQ(run.s.world().timecycle().active()->tags.size(), 1u) << "the user's modifier, not the built-in one";
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

TEST(FpsActions, AUserDocumentWithValuesThatAreNoNumbersStillLetsTheGamePlay) {
    // A hand-edited copy whose values the game cannot use ("nan", "inf",
    // overflowing exponents): the game ignores each such value as it ignores
    // a tag with no number, so frames keep their cost and time moves on.
    std::string doc = "<timecycle_modifier_data version=\"1.000000\">\n";
    for (const char* name : {"quorl_fps_high", "quorl_fps_medium", "quorl_fps_low", "quorl_fps_potato"})
        doc += std::string("  <modifier name=\"") + name +
               "\">\n"
               "    <postfx_noise>nan nan</postfx_noise>\n"
               "    <postfx_intensity_bloom>-nan 0</postfx_intensity_bloom>\n"
               "    <postfx_vignette_intensity>inf 0</postfx_vignette_intensity>\n"
               "    <postfx_dof_fnumber>1e999 0</postfx_dof_fnumber>\n"
               "    <postfx_grain_intensity>0.000000 0.000000</postfx_grain_intensity>\n"
               "  </modifier>\n";
    doc += "</timecycle_modifier_data>\n";

    fpsrun::Run run;
    // Frame time 0: the frame-time model, which prices the post-processing.
    run.start("fps_user_doc_nan", with_actions({{1, "fps_tier_next"}, {3, "fps_tier_next"}, {5, "fps_tier_next"}}, 8),
              "", {{"perf.xml", doc}}, 0);
    // Frame by frame with a bound, so that a clock that stands still fails
    // here instead of playing millions of frames.
    for (int i = 0; i < 5000 && run.s.simulated_ms() < 8000; ++i) run.s.frame();
    EXPECT_GE(run.s.simulated_ms(), 8000.0) << "after " << run.s.frames() << " frames";
    for (float ms : run.s.frame_times()) ASSERT_TRUE(std::isfinite(ms) && ms > 0.5f) << ms;
    EXPECT_EQ(run.modifier(), "quorl_fps_low");
    const sim::Modifier* m = run.s.world().timecycle().active();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->tags.size(), 1u) << "only the grain's value is a number the game takes";
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

TEST(FpsActions, AFrameTimeThatIsNoNumberEndsTheSessionWithItsReason) {
    // Whatever else gives a frame no finite time, the session must still end.
    fpsrun::Run run;
    run.start("fps_nan_frame", with_actions({}, 5), "");
    run.s.frame_time_ms = [](uint64_t frame) { return frame < 60 ? 16.0 : std::nan(""); };
    run.s.run_seconds(5);
    EXPECT_EQ(run.s.frames(), 60u);
    EXPECT_EQ(run.s.failure().rfind("a frame time that is not a finite number", 0), 0u) << run.s.failure();
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

TEST(FpsActions, AStartHookWhoseApplyFailsStartsNoTimers) {
    sim::Scenario sc = fpsrun::city(30);
    sc.machine = *sim::find_profile("weak");
    fpsrun::Run run;
    run.start("fps_start_fails", sc, "[mod]\ntier = \"LOW\"\nauto = \"true\"\n",
              {{"perf.xml", "<timecycle_modifier_data><modifier name=\"x\">"}});
    run.run_to(30);
    EXPECT_EQ(run.lines("start hook failed"), std::vector<std::string>{"start hook failed: nothing found"});
    EXPECT_TRUE(run.lines("quorl_fps: started").empty());
    EXPECT_TRUE(run.lines("quorl_fps: tier ").empty()) << "no governor without the update step";
    EXPECT_TRUE(run.lines("quorl_fps: density").empty());
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
    EXPECT_EQ(run.s.world().timecycle().documents_loaded(), 0u);
}

}  // namespace
