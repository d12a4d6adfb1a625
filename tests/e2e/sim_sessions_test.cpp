// quorl-sim's runs of several sessions (which scenario and seed each plays,
// the clock and weather going on when a scenario is played again, the files
// named per session), the advice it reads back from a mod's report, and the
// world's hotspots and spinning camera as the frame-time model prices them.
#include "advice_summary.h"
#include "e2e_support.h"
#include "sessions.h"

#include <gtest/gtest.h>

namespace {

// Builds scenarios from short TOML texts and checks what the sim does with them. plan_sessions
// lays scenarios out as sessions with their own seeds and lengths, a World steps through one
// scenario and yields frame inputs, and a FrameTimeModel prices such inputs and counts hitches.
// The advice test works on report texts and on files written to a fresh game folder instead.
// parsed() is the usual way in; it records a parse failure without stopping the test, so the first
// error reported is the one to read.
sim::Scenario parsed(const std::string& toml, const std::string& name) {
    sim::Scenario s;
    std::string error;
    EXPECT_TRUE(sim::parse_scenario(toml, name + ".toml", &s, &error)) << error;
    return s;
}

TEST(SimSessions, EachSessionPlaysItsScenarioWithTheNextSeed) {
    sim::Scenario a = parsed("name = \"a\"\nseed = 40\nseconds = 100\n", "a");
    sim::Scenario b = parsed("name = \"b\"\nseconds = 50\n", "b");

    // A count of 0 asks for one session per scenario; the two empty options leave seed and length
    // to the scenarios.
    std::vector<sim::PlannedSession> plan = sim::plan_sessions({a, b}, 0, std::nullopt, std::nullopt);
    ASSERT_EQ(plan.size(), 2u) << "one session per scenario";
    EXPECT_EQ(plan[0].scenario.name, "a");
    EXPECT_EQ(plan[0].seed, 40u) << "the scenario's seed";
    EXPECT_EQ(plan[0].seconds, 100);
    EXPECT_EQ(plan[1].scenario.name, "b");
    EXPECT_EQ(plan[1].seed, 2u) << "no seed of its own: 1, plus its place";
    EXPECT_EQ(plan[1].seconds, 50);

    // Here the options win over the scenarios: the seeds run from 7 to 11 even though a has its
    // own, and 30 s replaces both 100 and 50.
    plan = sim::plan_sessions({a, b}, 5, 7, 30.0);
    ASSERT_EQ(plan.size(), 5u);
    const char* names[] = {"a", "b", "a", "b", "a"};
    for (size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].scenario.name, names[i]) << "round the scenarios";
        EXPECT_EQ(plan[i].seed, 7 + i) << "the command line's seed, plus the place";
        EXPECT_EQ(plan[i].seconds, 30);
        // Neither scenario sets an hour, so 13 is the default. Clock and weather carry over only
        // between neighbouring sessions of one scenario, and here a and b alternate.
        EXPECT_EQ(plan[i].scenario.world.start_hour, 13.0) << "another scenario came between: its own hour";
    }

    // With no scenarios given, the plan falls back to the one named "default".
    plan = sim::plan_sessions({}, 2, std::nullopt, std::nullopt);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[1].scenario.name, "default");
}

TEST(SimSessions, TheSameScenarioAgainGoesOnWithItsClockAndWeather) {
    sim::Scenario s = parsed(R"(
        name = "day"
        seconds = 240
        [world]
        start_hour = 22
        time_scale = 60
        [[weather]]
        type = "clear"
        [[weather]]
        at = 100
        type = "rain"
        transition = 10
    )", "day");

    // The 150 s shorten the sessions but not the weather schedule, which still repeats after the
    // scenario's own 240 s. That difference is what makes the later sessions start in
    // mid-schedule.
    std::vector<sim::PlannedSession> plan = sim::plan_sessions({s}, 3, std::nullopt, 150.0);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].scenario.world.start_hour, 22);
    EXPECT_DOUBLE_EQ(plan[1].scenario.world.start_hour, 0.5) << "150 s at 60x is two and a half hours, past midnight";
    EXPECT_DOUBLE_EQ(plan[2].scenario.world.start_hour, 3.0);

    // 150 s in, it rains; the clear spell comes when the schedule starts
    // over at 240 s, and the rain again 100 s after that.
    const std::vector<sim::WeatherChange>& w = plan[1].scenario.weather;
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].at, 0);
    EXPECT_EQ(w[0].type, s.weather[1].type);
    EXPECT_EQ(w[0].transition, 0) << "it is raining already";
    // Times are shifted to the session's start: the next round begins at 240 - 150 = 90 and its
    // rain at 340 - 150 = 190. The list runs on past the session's own 150 s.
    EXPECT_EQ(w[1].at, 90);
    EXPECT_EQ(w[1].type, s.weather[0].type);
    EXPECT_EQ(w[2].at, 190);
    EXPECT_EQ(w[2].type, s.weather[1].type);
    EXPECT_EQ(w[2].transition, 10);

    // 300 s in (past one round), it is clear again, rain to come at 40 s.
    const std::vector<sim::WeatherChange>& w2 = plan[2].scenario.weather;
    ASSERT_EQ(w2.size(), 3u);
    EXPECT_EQ(w2[0].type, s.weather[0].type);
    // 300 s is 60 s into the second round, so the rain at 100 is 40 s away and the third round 240
    // - 60 = 180 s away.
    EXPECT_EQ(w2[1].at, 40);
    EXPECT_EQ(w2[1].type, s.weather[1].type);
    EXPECT_EQ(w2[2].at, 180) << "the clear change at 0 of the next round";
    EXPECT_EQ(w2[2].type, s.weather[0].type);

    // Played in a world, the continued schedule rains from the first frame.
    sim::World world(plan[1].scenario, 1);
    // One short step is enough because the first change is at 0 with no transition.
    world.step(0.1);
    // The world reports weather as an index while the scenario holds a type, so the type is
    // converted before comparing.
    EXPECT_EQ(world.current_weather(), sim::weather_index(s.weather[1].type));
}

// The number goes before the extension. A dot counts as one only in the last part of the path,
// after either kind of slash, and not as that part's first character, so ".hidden" gets its number
// at the end.
TEST(SimSessions, FilesOfASessionCarryItsNumber) {
    EXPECT_EQ(sim::indexed_path("run.jsonl", 2), "run-2.jsonl");
    EXPECT_EQ(sim::indexed_path("out/plots/day.png", 10), "out/plots/day-10.png");
    EXPECT_EQ(sim::indexed_path("out.d/record", 1), "out.d/record-1") << "a dot in a folder is no extension";
    EXPECT_EQ(sim::indexed_path("C:\\runs\\shot.png", 3), "C:\\runs\\shot-3.png");
    EXPECT_EQ(sim::indexed_path(".hidden", 4), ".hidden-4");
}

TEST(SimSessions, AdviceIsReadFromTheReportsAdviceSection) {
    // The numbered line above the heading is a decoy that must not be read as advice, and "10."
    // checks a number of two digits without the leading space.
    std::string report =
        "Quorl FPS Framework - insights\n==============================\n\n"
        "Condition   frames    avg fps  hitch/1000  jitter\n"
        " 1. NOT ADVICE\n"
        "\nAdvice (most useful first)\n"
        " 1. TRAFFIC COSTS 31% FPS\n"
        "    At 300+ VEHICLES vs 0-99 VEHICLES: 31% fewer fps.\n"
        " 2. COLLECTING DATA 3 MIN\n"
        "    Play normally.\n"
        "10. HOTSPOT -100,300: 12 HITCHES\n"
        "    4.0x the usual hitch rate.";
    std::vector<sim::AdviceEntry> advice = sim::read_report_advice(report);
    ASSERT_EQ(advice.size(), 3u) << "only the entries after the heading";
    EXPECT_EQ(advice[0].title, "TRAFFIC COSTS 31% FPS");
    EXPECT_EQ(advice[0].body, "At 300+ VEHICLES vs 0-99 VEHICLES: 31% fewer fps.");
    EXPECT_EQ(advice[2].title, "HOTSPOT -100,300: 12 HITCHES");
    EXPECT_EQ(advice[2].body, "4.0x the usual hitch rate.") << "the last body needs no line end";

    EXPECT_EQ(sim::format_advice("mods/m/insights/insights.txt", {advice[0]}),
              "  advice the mod gave (mods/m/insights/insights.txt):\n"
              "     1. TRAFFIC COSTS 31% FPS\n"
              "        At 300+ VEHICLES vs 0-99 VEHICLES: 31% fewer fps.\n");
    // Entries hold just a title and a body, so the printed numbers come from their place in the
    // list. Ten are shown and the remaining two are summed up in one line.
    std::vector<sim::AdviceEntry> many(12, {"T", "b"});
    std::string text = sim::format_advice("r.txt", many);
    EXPECT_NE(text.find("\n    10. T\n        b\n    (+2 more)\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("11. T"), std::string::npos);
    EXPECT_EQ(sim::format_advice("r.txt", {}), "  advice the mod gave (r.txt): none\n");

    std::string dir = e2e::fresh_game_dir("sim_sessions_advice");
    // A folder without reports gives an empty string, unlike a report without entries, which is
    // listed as "none".
    EXPECT_EQ(sim::advice_summary(dir), "") << "no report, no advice lines";
    // Written before "first" so that the summary's order must come from the names, not from when
    // the files were made. The third mod has no insights.txt and adds no lines.
    e2e::write_file(dir + "/mods/second/insights/insights.txt", "Advice (most useful first)\n 1. B\n    b\n");
    e2e::write_file(dir + "/mods/first/insights/insights.txt", "Advice (most useful first)\n 1. A\n    a\n");
    e2e::write_file(dir + "/mods/other/insights/data.txt", "v 1\n");
    EXPECT_EQ(sim::advice_summary(dir),
              "  advice the mod gave (mods/first/insights/insights.txt):\n     1. A\n        a\n"
              "  advice the mod gave (mods/second/insights/insights.txt):\n     1. B\n        b\n");
}

// A square of equal sides driven turning left: each lap ends where it began.
sim::Scenario square_loop(const std::string& extra) {
    std::string toml = extra;
    // A side is 15 s straight and then 6 s turning at 15 degrees a second, which makes 90 degrees.
    // Four sides of 21 s give the 84 s lap the loop test counts on.
    for (int side = 0; side < 4; ++side)
        toml += "[[route]]\ntravel = \"drive\"\nseconds = 15\nspeed = 15\n"
                "[[route]]\ntravel = \"drive\"\nseconds = 6\nspeed = 12\nturn = 15\n";
    return parsed(toml, "loop");
}

TEST(SimSessions, HotspotsOnALoopAreMetEveryLap) {
    // The second side runs close to the hotspot's centre: 225 m straight plus a quarter turn of
    // about 46 m radius bring the car to y = 271. The crossing is therefore about the full width
    // of 160 m.
    sim::Scenario sc = square_loop("[[hotspots]]\nx = -120\ny = 271\nradius = 80\nhitches_per_1000 = 25\n");
    sim::World w(sc, 3);
    double t = 0;
    const double dt = 0.02;
    std::vector<double> inside_s;
    for (int lap = 1; lap <= 3; ++lap) {
        double inside = 0;
        // The time carries on from lap to lap. The margin stops a sum that lands just under the
        // lap's end from adding one step too many.
        for (; t < 84.0 * lap - 1e-9; t += dt) {
            w.step(dt);
            double h = w.frame_inputs().hotspot;
            // The rate is all or nothing; it doesn't fade towards the edge of the radius.
            EXPECT_TRUE(h == 0 || h == 25) << t;
            if (h > 0) inside += dt;
        }
        EXPECT_NEAR(w.player_position().x, 0, 3.0) << "lap " << lap << " ends where it began";
        EXPECT_NEAR(w.player_position().y, 0, 3.0) << "lap " << lap;
        inside_s.push_back(inside);
    }
    // About 160 m of the west side lie within the radius, at 15 m/s.
    EXPECT_NEAR(inside_s[0], 160.0 / 15, 1.0);
    // Later laps are held to the first one more tightly than the first is to the estimate, so
    // drift in the path would show here.
    EXPECT_NEAR(inside_s[1], inside_s[0], 0.2) << "the same stretch every lap";
    EXPECT_NEAR(inside_s[2], inside_s[0], 0.2);
}

TEST(SimSessions, ASpinningCameraAndAHotspotHitchMore) {
    sim::Scenario sc = parsed("[[route]]\ntravel = \"stop\"\nspin = 200\n", "spin");
    sim::World w(sc, 1);
    // Two seconds of play pass before the turn rate is read.
    for (int i = 0; i < 100; ++i) w.step(0.02);
    EXPECT_NEAR(w.camera_turn_rate(), 200, 0.5);
    EXPECT_NEAR(w.frame_inputs().camera_turn, 200, 0.5);

    // The same seed's frames, standing still, circling the camera, in a hotspot.
    auto hitches_per_1000 = [](double turn, double hotspot) {
        // A new model with the same seed for each call, so the three rates differ by their inputs
        // and not by the random draws they start from.
        sim::FrameTimeModel model(*sim::find_profile("mid"), 9);
        sim::FrameInputs in;
        in.camera_turn = turn;
        in.hotspot = hotspot;
        for (int i = 0; i < 100000; ++i) model.next_ms(in);
        // Hitches among 100000 frames, divided by 100, are hitches per 1000 frames.
        return model.hitches() / 100.0;
    };
    double calm = hitches_per_1000(0, 0);
    double spinning = hitches_per_1000(200, 0);
    double hotspot = hitches_per_1000(0, 25);
    EXPECT_NEAR(calm, 0.4, 0.2);
    // Works out at about 10.2.
    EXPECT_NEAR(spinning, 0.4 + 8 * 110.0 / 90, 1.0);
    // The hotspot's 25 comes on top of the calm rate of 0.4 and doesn't replace it.
    EXPECT_NEAR(hotspot, 25.4, 2.0);
}

TEST(SimSessions, NightLightsCostPerVehicle) {
    sim::FrameTimeModel model(*sim::find_profile("mid"), 1);
    sim::FrameInputs day;
    day.vehicles = 150;
    sim::FrameInputs night = day;
    night.night = 1;
    sim::FrameInputs empty_night = night;
    empty_night.vehicles = 0;
    const sim::MachineProfile& mid = model.profile();
    // Full night costs a fixed part plus a part for each vehicle. The expected values are taken
    // from the profile itself, so tuning its numbers doesn't break the test.
    EXPECT_DOUBLE_EQ(model.price(night).night, mid.night_ms + 150 * mid.light_ms);
    EXPECT_DOUBLE_EQ(model.price(empty_night).night, mid.night_ms);
    // By day the same 150 vehicles add nothing to the night price.
    EXPECT_EQ(model.price(day).night, 0);
}

TEST(SimSessions, TheInsightScenariosAreNamedAndOnOneMachine) {
    for (const char* name : {"hotspot_commute", "storm_crowds", "storm_run", "night_city"}) {
        sim::Scenario s;
        std::string error;
        ASSERT_TRUE(sim::load_scenario(name, &s, &error)) << name << ": " << error;
        EXPECT_EQ(s.name, name);
        EXPECT_FALSE(s.description.empty()) << name;
        EXPECT_EQ(s.machine.name, "mid") << name << ": one player's PC";
        // Compares a value as well as the name, so a scenario that names the machine but changes
        // its light cost is caught.
        EXPECT_EQ(s.machine.light_ms, sim::find_profile("mid")->light_ms) << name;
    }
    sim::Scenario commute;
    std::string error;
    ASSERT_TRUE(sim::load_scenario("hotspot_commute", &commute, &error)) << error;
    EXPECT_EQ(commute.hotspots.size(), 2u);
}

TEST(SimSessions, BadHotspotsAndSpinsAreTold) {
    // A value out of range is reported at the value's column and the message gives the limits; an
    // unknown key is reported at column 1, where it starts.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[[hotspots]]\nradius = 0", "s.toml:2:10: `radius` in [[hotspots]] must be 1 to 10000"},
        {"[[hotspots]]\nhitches = 3", "s.toml:2:1: unknown key `hitches` in [[hotspots]]"},
        {"[[hotspots]]\nhitches_per_1000 = 500", "s.toml:2:20: `hitches_per_1000` in [[hotspots]] must be 0 to 200"},
        {"[[route]]\nspin = 400", "s.toml:2:8: `spin` in [[route]] must be 0 to 300"},
    };
    for (const Case& c : cases) {
        sim::Scenario s;
        std::string error;
        EXPECT_FALSE(sim::parse_scenario(c.text, "s.toml", &s, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
