// Scenario files: what a bad one is told, the named ones and the built-in one,
// and the parts a session acts on by time (fault windows, a list of frame
// times in place of the model).
#include "e2e_support.h"

#include <gtest/gtest.h>

namespace {

// Positions are line and column, both counted from 1. A bad value is reported where the value
// starts: in `speed = 500` on the second line that is 2:9. An unknown key is reported at the key
// itself, and a missing required key at its table's header, 1:1.
TEST(Scenario, ErrorsNameTheFileLineAndKey) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        // TOML itself is broken.
        {"seconds = ", "s.toml:1:11: Error while parsing key-value pair: encountered end-of-file"},
        // A misspelt key anywhere is an error, not a silent default.
        {"spead = 3", "s.toml:1:1: unknown key `spead` in the top level"},
        {"[[route]]\ntravel = \"drive\"\nspead = 3", "s.toml:3:1: unknown key `spead` in [[route]]"},
        {"[world]\ncars = 3", "s.toml:2:1: unknown key `cars` in [world]"},
        // Wrong types and ranges.
        {"seconds = \"long\"", "s.toml:1:11: `seconds` must be a number"},
        {"seconds = -1", "s.toml:1:11: `seconds` must be 0 to 604800"},
        {"seed = -4", "s.toml:1:8: `seed` must be a whole number, 0 or more"},
        {"[world]\nvehicles = 1.5", "s.toml:2:12: `vehicles` in [world] must be a whole number"},
        {"[[route]]\nspeed = 500", "s.toml:2:9: `speed` in [[route]] must be 0 to 120"},
        {"[[route]]\nseconds = 0", "s.toml:2:11: `seconds` in [[route]] must be 0.001 to 86400"},
        {"[world]\nspawn_radius = 500\ndespawn_radius = 400",
         "s.toml:3:18: `despawn_radius` in [world] must be larger than `spawn_radius`"},
        {"route = 3", "s.toml:1:9: `route` must be an array of tables ([[route]])"},
        {"machine = 3", "s.toml:1:11: `machine` must be a table ([machine])"},
        // Names that must be one of a list say which.
        {"[machine]\nprofile = \"ultra\"", "s.toml:2:11: `profile` in [machine] must be high, mid, low or weak (not \"ultra\")"},
        {"[[route]]\ntravel = \"fly\"", "s.toml:2:10: `travel` in [[route]] must be walk, drive or stop (not \"fly\")"},
        {"[[route]]\narea = 4",
         "s.toml:2:8: `area` in [[route]] must be city, suburb, highway or countryside"},
        {"[[weather]]\ntype = \"sunshine\"",
         "s.toml:2:8: `type` in [[weather]] must be a weather type (clear, bright, cloudy, overcast, hazy, rain, "
         "drizzle, showers, storm, thunder, gale, squall, fog, mist or dust) or its hash (not \"sunshine\")"},
        {"[[weather]]\ntype = 0x12345678", "s.toml:2:8: `type` in [[weather]] is not a weather type of this game: 0x12345678"},
        {"[[faults]]\nfault = \"disk_full\"",
         "s.toml:2:9: `fault` in [[faults]] must be create_fails, write_fails, short_write, folder_create_fails, "
         "move_fails or create_fail_after (not \"disk_full\")"},
        // Required keys.
        {"[[weather]]\nat = 3", "s.toml:1:1: [[weather]] needs `type`"},
        {"[[actions]]\nat = 3\nname = \"\"", "s.toml:3:8: `name` in [[actions]] must not be empty"},
        {"[[keys]]\nat = 1\nkey = \"\"", "s.toml:3:7: `key` in [[keys]] must not be empty"},
        {"[[keys]]\nat = 1\nkey = \"Ctrl+Hme\"", "s.toml:3:7: `key` in [[keys]]: unknown key name `Hme` in `Ctrl+Hme`"},
        {"frame_times = [16.6, 0]", "s.toml:1:22: each of `frame_times` must be a number of milliseconds above 0, at most 10000"},
    };
    // The checks are EXPECTs, so one wrong message doesn't hide the cases after it.
    for (const Case& c : cases) {
        sim::Scenario s;
        // None of the texts contains this name, so it survives only if the parser neither fills in
        // nor resets the caller's scenario before it fails.
        s.name = "untouched";
        std::string error;
        EXPECT_FALSE(sim::parse_scenario(c.text, "s.toml", &s, &error)) << c.text;
        // The full message is compared, so a new profile, weather name or fault in a list of
        // choices changes the expected text as well.
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(s.name, "untouched") << "a failed parse leaves the scenario alone";
    }
}

// One scenario covers three kinds of filling in: a profile with one number overridden, route legs
// with a useless or absent speed, and weather entries written out of time order.
TEST(Scenario, FilledInAndSorted) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(sim::parse_scenario(R"(
        name = "t"
        seed = 12345678901
        [machine]
        profile = "weak"
        base_ms = 30
        [[route]]
        travel = "stop"
        speed = 9
        [[route]]
        travel = "drive"
        [[weather]]
        at = 50
        type = 0x5974E8E5
        [[weather]]
        at = 5
        type = "storm"
        transition = 8
    )", "t.toml", &s, &error))
        << error;
    // The seed is above 4294967295, the largest 32-bit value, so cutting it to 32 bits anywhere on
    // the way would show here.
    EXPECT_EQ(s.seed, 12345678901u);
    EXPECT_EQ(s.machine.name, "weak");
    EXPECT_EQ(s.machine.base_ms, 30) << "a profile's numbers can be overridden one by one";
    // Only `base_ms` was overridden, so this number must still be the weak profile's own.
    EXPECT_EQ(s.machine.postfx_ms, sim::find_profile("weak")->postfx_ms);
    ASSERT_EQ(s.route.size(), 2u);
    EXPECT_EQ(s.route[0].speed, 0) << "a stop does not move, whatever its speed says";
    EXPECT_EQ(s.route[1].speed, 14) << "driving without a speed: town speed";
    ASSERT_EQ(s.weather.size(), 2u);
    // The storm at 5 s was written after the entry at 50 s and must come first. Its name is stored
    // as a hash, while the type given as a number is kept as it is.
    EXPECT_EQ(s.weather[0].type, 0x320D0951u) << "in time order";
    EXPECT_EQ(s.weather[1].type, 0x5974E8E5u);

    // The scenario already filled above is used again on purpose: its two route legs must be gone,
    // leaving the single default one.
    ASSERT_TRUE(sim::parse_scenario("", "empty.toml", &s, &error)) << error;
    ASSERT_EQ(s.route.size(), 1u) << "no route: a walk in the city";
    EXPECT_EQ(s.route[0].travel, sim::Travel::Walk);
}

// A named scenario loads with or without `.toml`, and its name comes out the same both ways.
TEST(Scenario, NamedScenariosAndTheBuiltInOne) {
    for (const char* name : {"city_drive", "highway_run", "quiet_walk", "weak_machine", "city_drive.toml"}) {
        sim::Scenario s;
        std::string error;
        ASSERT_TRUE(sim::load_scenario(name, &s, &error)) << name << ": " << error;
        std::string plain = name;
        // The size test comes first because size() is unsigned: for a shorter name `size() - 5`
        // would wrap round and substr would throw.
        if (plain.size() > 5 && plain.substr(plain.size() - 5) == ".toml") plain.resize(plain.size() - 5);
        EXPECT_EQ(s.name, plain);
        EXPECT_FALSE(s.description.empty()) << name;
        // Only the end of the source path is known to the test, so it looks for the file name
        // within it.
        EXPECT_NE(s.source.find(s.name + ".toml"), std::string::npos) << s.source;
    }
    sim::Scenario d = sim::default_scenario();
    EXPECT_EQ(d.name, "default");
    // An empty source marks a scenario that did not come from a file.
    EXPECT_TRUE(d.source.empty());
    EXPECT_EQ(d.seconds, 60);
    EXPECT_EQ(d.machine.name, "mid");
    EXPECT_GE(d.route.size(), 4u);

    std::string file = e2e::fresh_game_dir("scenario_file") + "/mine.toml";
    // `lo` is the start of `low` but not a profile, so names must match in full.
    e2e::write_file(file, "name = \"mine\"\n[machine]\nprofile = \"lo\"\n");
    sim::Scenario s;
    std::string error;
    EXPECT_FALSE(sim::load_scenario(file, &s, &error));
    EXPECT_EQ(error, file + ":3:11: `profile` in [machine] must be high, mid, low or weak (not \"lo\")");
    // With no file there is nothing to parse, so the message has the path but no line and column.
    EXPECT_FALSE(sim::load_scenario(file + ".gone", &s, &error));
    EXPECT_EQ(error, "no scenario file " + file + ".gone");
}

// A parse error is reported with EXPECT because gtest's ASSERT macros work only in functions that
// return void. The caller still gets the options back and goes on with them.
sim::SessionOptions options_with(const std::string& toml, const std::string& dir) {
    sim::SessionOptions o;
    o.game_dir = e2e::fresh_game_dir(dir);
    std::string error;
    EXPECT_TRUE(sim::parse_scenario(toml, dir + ".toml", &o.scenario, &error)) << error;
    return o;
}

// `move_fails` has both ends of its window and must switch off again. `create_fail_after` has no
// `until`, so its value of 3 stays to the end of the run.
TEST(Scenario, FaultWindowsSwitchTheHostsFileFaults) {
    sim::Session s;
    sim::SessionOptions o = options_with(R"(
        [[faults]]
        fault = "move_fails"
        from = 1
        until = 2
        [[faults]]
        fault = "create_fail_after"
        from = 1.5
        after = 3
    )", "scenario_faults");
    // Frames of 100 ms put the checks at least two frames past each change: 1.2 s for the change
    // at 1 s, 1.7 s for 1.5 s and 2.5 s for 2 s.
    o.frame_ms = 100;
    std::string error;
    ASSERT_TRUE(s.start(o, &error)) << error;
    // This is a reference into the host's state, not a copy, so it shows the switches as the
    // session changes them.
    sim::FaultSwitches& f = sim::host_state().faults;
    f.write_fails = true;  // not named by the scenario: left as set

    // A `create_fail_after` of -1 means that no count is set.
    struct Step {
        double until_s;
        bool move_fails;
        int create_fail_after;
    } steps[] = {{0.5, false, -1}, {1.2, true, -1}, {1.7, true, 3}, {2.5, false, 3}};
    for (const Step& st : steps) {
        // run_seconds takes a length, not an end time. Subtracting the time already simulated
        // keeps rounding to whole frames from adding up over the steps.
        s.run_seconds(st.until_s - s.simulated_ms() / 1000.0);
        EXPECT_EQ(f.move_fails.load(), st.move_fails) << st.until_s;
        EXPECT_EQ(f.create_fail_after.load(), st.create_fail_after) << st.until_s;
        EXPECT_TRUE(f.write_fails.load());
    }
    // The switches belong to the host and outlive the session. `write_fails`, set by hand above,
    // would otherwise stay on for the tests that follow.
    f.clear();
}

TEST(Scenario, FrameTimeListReplacesTheModel) {
    sim::Session s;
    sim::SessionOptions o = options_with("frame_times = [10, 20.5, 40]", "scenario_list");
    // Zero sets no fixed frame length, which leaves the times to the scenario's list.
    o.frame_ms = 0;
    std::string error;
    ASSERT_TRUE(s.start(o, &error)) << error;
    // Seven frames go through the list of three twice and begin it again, so the last one is 10
    // ms.
    for (int i = 0; i < 7; ++i) s.frame();
    EXPECT_EQ(s.frame_times(), (std::vector<float>{10, 20.5, 40, 10, 20.5, 40, 10}));
    // The list is in milliseconds and the game's value in seconds: the seventh frame's 10 ms reads
    // as 0.010.
    EXPECT_FLOAT_EQ(*s.game().at<float>(quorl::game_build::kFrameTime), 0.010f) << "what the game reports";

    // A source handed in by a caller (a replay) wins over the scenario's.
    sim::Session t;
    // The source is set before start, and the options still carry the list. 33 is not in that
    // list, so the times show which of the two was used.
    t.set_frame_source(std::make_unique<sim::FixedFrameTimes>(std::vector<double>{33}));
    ASSERT_TRUE(t.start(o, &error)) << error;
    t.frame();
    t.frame();
    EXPECT_EQ(t.frame_times(), (std::vector<float>{33, 33}));
}

}  // namespace
