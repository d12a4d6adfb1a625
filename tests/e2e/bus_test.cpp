// End-to-end tests of several mods in one process and the bus between them,
// mostly through quorl-sim's command line: every run is a process of its own,
// so the block starts empty and slots are handed out in load order. Fixed
// frame times and the virtual clock keep every run the same.
#include "e2e_support.h"
#include "mod_session.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using e2e::has_line;
using e2e::log_lines;
using e2e::test_mod_path;

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

// quorl-sim run in a fresh game folder with the mods given (test mod names,
// or "quorl_fps"), 10 ms frames, and `extra` options.
struct SimRun {
    std::string dir;
    std::string out;
    int status = -1;

    void run(const std::string& test, const std::vector<std::string>& mods, double seconds, const std::string& extra,
             const std::string& quorl_toml = "") {
        dir = e2e::fresh_game_dir(test);
        if (!quorl_toml.empty()) e2e::write_file(dir + "/quorl.toml", quorl_toml);
        std::string args = "run --no-progress --game-dir " + in_quotes(dir) + " --seconds " + std::to_string(seconds) +
                           " --frame-ms 10";
        for (const std::string& m : mods)
            args += " --mod " + in_quotes(m == "quorl_fps" ? e2e::mod_path() : test_mod_path(m));
        status = e2e::run_sim(args + " " + extra, &out);
    }
    std::vector<std::string> log(const std::string& mod) const { return log_lines(dir + "/mods/" + mod + ".log"); }
    std::vector<std::string> bus_lines(const std::string& mod) const {
        std::vector<std::string> out;
        for (const std::string& l : log(mod))
            if (l.rfind("bus: ", 0) == 0) out.push_back(l);
        return out;
    }
};

// The join line with the address left out: "mod slot {n} (generation {g}), …".
std::string joined(const std::vector<std::string>& bus_lines, size_t i = 0) {
    static const std::regex join("^bus: at 0x[0-9A-Fa-f]+, (mod slot .*)$");
    std::smatch m;
    if (i < bus_lines.size() && std::regex_match(bus_lines[i], m, join)) return m[1];
    return "(no join line: " + (i < bus_lines.size() ? bus_lines[i] : std::string("none")) + ")";
}

TEST(Bus, TwoModsFindEachOtherAndCallAnExport) {
    SimRun r;
    r.run("bus_two_mods", {"bus_mod", "many_mod"}, 3, "--queue \"1s call_many\"");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(joined(r.bus_lines("bus_mod")), "mod slot 0 (generation 1), 1 export(s); 0 other mod(s) running");
    EXPECT_EQ(joined(r.bus_lines("many_mod_1")), "mod slot 1 (generation 1), 1 export(s); 1 other mod(s) running");
    EXPECT_TRUE(has_line(r.log("bus_mod"), "bus_mod: ping gave 42")) << e2e::read_file(r.dir + "/mods/bus_mod.log");
    // Each keeps a log of its own, and neither writes the single-mod log.
    EXPECT_TRUE(has_line(r.log("bus_mod"), "Quorl 0.2.21 running bus_mod 0.1 (mod 1 of 2); game timestamp 0x6af783d4"));
    EXPECT_TRUE(
        has_line(r.log("many_mod_1"), "Quorl 0.2.21 running many_mod_1 0.1 (mod 2 of 2); game timestamp 0x6af783d4"));
    EXPECT_FALSE(std::filesystem::exists(r.dir + "/quorl.log"));
    // The summary's bus section names both slots, running, and both exports.
    EXPECT_NE(r.out.find("  slot 0 (owner 1): bus_mod 0.1, generation 1, heartbeat 0 ms ago, running"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  slot 1 (owner 2): many_mod_1 0.1, generation 1, heartbeat 0 ms ago, running"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  export ping (owner 1, kind 1): (int) -> int + 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  export ping (owner 2, kind 1): (int) -> int + 1"), std::string::npos) << r.out;
}

// The example mod's export, called by another mod: the player of the
// built-in scenario walks, so there is no trip yet.
TEST(Bus, AModReadsTheTripLogsSummary) {
    SimRun r;
    r.run("bus_trip_log", {"bus_mod", "trip_log", "quorl_fps"}, 3, "--queue \"1s call_trip_log\"");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(joined(r.bus_lines("trip_log")), "mod slot 1 (generation 1), 1 export(s); 1 other mod(s) running");
    EXPECT_EQ(joined(r.bus_lines("quorl_fps")), "mod slot 2 (generation 1), 0 export(s); 2 other mod(s) running");
    EXPECT_TRUE(has_line(r.log("bus_mod"), "bus_mod: trip_log.summary: 0 trip(s), in a trip: no"))
        << e2e::read_file(r.dir + "/mods/bus_mod.log");
    EXPECT_NE(r.out.find("  export trip_log.summary (owner 2, kind 1): () -> trips int, total_km float, trip_km float, "
                         "top_kmh float, in_trip bool"),
              std::string::npos)
        << r.out;
}

// The same library installed twice: the copy loaded second finds the first
// on the bus, says so in a log of its own and runs nothing, so one press
// starts one benchmark and the first copy's log is whole.
TEST(Bus, TheSameModInstalledTwiceRunsOnce) {
    SimRun r;
    r.run("bus_twice", {"quorl_fps", "quorl_fps"}, 3, "--press \"1s Ctrl+PageDown\"");
    // The copy that stood down has nothing to stop: its quorl_unload gives 1,
    // which quorl-sim reports with its status 2.
    ASSERT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("  mod 1 ("), std::string::npos);
    EXPECT_NE(r.out.find("): quorl_unload returned 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  messages      1:\n    1.0 s  Benchmark: 60 s. Play normally.\n"), std::string::npos)
        << r.out;
    std::vector<std::string> first = r.log("quorl_fps");
    EXPECT_EQ(joined(r.bus_lines("quorl_fps")), "mod slot 0 (generation 1), 0 export(s); 0 other mod(s) running");
    EXPECT_EQ(std::count_if(first.begin(), first.end(),
                            [](const std::string& l) { return l.rfind("quorl_fps: benchmark started", 0) == 0; }),
              1)
        << e2e::read_file(r.dir + "/mods/quorl_fps.log");
    EXPECT_EQ(std::count_if(first.begin(), first.end(),
                            [](const std::string& l) { return l.rfind("Quorl 0.2.21 running", 0) == 0; }),
              1);
    EXPECT_EQ(r.log("quorl_fps.2"),
              (std::vector<std::string>{
                  "Quorl 0.2.21 running quorl_fps 1.0.0 (mod 2 of 2); game timestamp 0x6af783d4",
                  "bus: quorl_fps is running already from another library (mod slot 0); this copy stands down and "
                  "runs nothing: the same mod is installed twice"}));
}

// Two mods on one key: each says so in its log, naming the other, and the
// player is told once. trip_log's own bindings (its menu on Ctrl+Shift+Insert)
// share nothing with quorl_fps's; its show action moved onto Ctrl+Home does.
TEST(Bus, TwoModsOnOneKeyAreReportedInBothLogsAndOnScreenOnce) {
    struct Case {
        const char* toml;
        bool shared;
    };
    for (const Case& c : std::vector<Case>{{"", false}, {"[keys]\ntrip_log_show = Ctrl+Home\n", true}}) {
        SCOPED_TRACE(c.toml);
        SimRun r;
        r.run("bus_shared_keys", {"trip_log", "quorl_fps"}, 5, "", c.toml);
        ASSERT_EQ(r.status, 0) << r.out;
        auto keys_lines = [&](const std::string& mod) {
            std::vector<std::string> out;
            for (const std::string& l : r.log(mod))
                if (l.rfind("keys: ", 0) == 0) out.push_back(l);
            return out;
        };
        std::vector<std::string> none;
        EXPECT_EQ(keys_lines("trip_log"),
                  c.shared ? std::vector<std::string>{"keys: Ctrl+Home is `trip_log_show` of this mod and "
                                                      "`fps_overlay` of quorl_fps: one press runs both; rebind one "
                                                      "in its settings.toml [keys]"}
                           : none);
        EXPECT_EQ(keys_lines("quorl_fps"),
                  c.shared ? std::vector<std::string>{"keys: Ctrl+Home is `fps_overlay` of this mod and "
                                                      "`trip_log_show` of trip_log: one press runs both; rebind one "
                                                      "in its settings.toml [keys]"}
                           : none);
        size_t at = r.out.find("is used by both");
        EXPECT_EQ(at != std::string::npos, c.shared) << r.out;
        if (c.shared) {
            EXPECT_NE(r.out.find("  Ctrl+Home is used by both trip_log and quorl_fps; see their logs\n"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(r.out.find("is used by both", at + 1), std::string::npos) << "once: " << r.out;
        }
    }
}

TEST(Bus, TheBlockSitsAtTheFirstFixedAddress) {
    SimRun r;
    std::string file = (std::filesystem::temp_directory_path() / "quorl-e2e-bus.json").string();
    r.run("bus_address", {"bus_mod", "quorl_fps"}, 2, "--bus " + in_quotes(file));
    ASSERT_EQ(r.status, 0) << r.out;
    std::string json = e2e::read_file(file);
    // In the one process (under Wine, the one Windows process) the block was
    // made where the first address says, and quorl-sim found it there.
    EXPECT_EQ(json.rfind("{\"address\":\"0x514F50000000\",", 0), 0u) << json;
    std::vector<std::string> lines = r.bus_lines("bus_mod");
    ASSERT_FALSE(lines.empty());
    std::string join = lines[0];
    std::transform(join.begin(), join.end(), join.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(join.rfind("BUS: AT 0X514F50000000, MOD SLOT 0 ", 0), 0u) << lines[0];
    EXPECT_NE(json.find("{\"slot\":1,\"owner\":2,\"name\":\"quorl_fps\""), std::string::npos) << json;
}

TEST(Bus, AHotReloadTakesTheSameSlotWithTheGenerationRaised) {
    SimRun r;
    std::string rec = (std::filesystem::temp_directory_path() / "quorl-e2e-bus-reload.jsonl").string();
    r.run("bus_reload", {"bus_mod", "many_mod"}, 4, "--reload \"1s 1\" --reload \"2s 1\" --record " + in_quotes(rec));
    ASSERT_EQ(r.status, 0) << r.out;
    std::string record = e2e::read_file(rec);
    EXPECT_NE(record.find("{\"t\":1.000,\"event\":\"reload\",\"mod\":1,\"unload\":0}\n"), std::string::npos) << record;
    EXPECT_NE(record.find("{\"t\":2.000,\"event\":\"reload\",\"mod\":1,\"unload\":0}\n"), std::string::npos) << record;
    // The log is the last copy's; the other mod's shows it stayed in slot 1.
    EXPECT_EQ(joined(r.bus_lines("bus_mod")), "mod slot 0 (generation 3), 1 export(s); 1 other mod(s) running");
    EXPECT_EQ(joined(r.bus_lines("many_mod_1")), "mod slot 1 (generation 1), 1 export(s); 1 other mod(s) running");
    EXPECT_NE(r.out.find("  slot 0 (owner 1): bus_mod 0.1, generation 3,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  mod 1 reloaded at 1.000 s (the old copy's quorl_unload returned 0)\n"
                         "  mod 1 reloaded at 2.000 s (the old copy's quorl_unload returned 0)\n"),
              std::string::npos)
        << r.out;
}

// How a reload is written on the command line and in a scenario file.
TEST(Bus, ReloadsReadFromTheCommandLineAndScenarios) {
    struct Case {
        const char* text;
        double at;
        uint32_t mod;  // 0: refused
    };
    for (const Case& c : std::vector<Case>{{"30s 1", 30, 1},
                                           {"1500ms 3", 1.5, 3},
                                           {"30s 0", 0, 0},
                                           {"30 1", 0, 0},
                                           {"30s", 0, 0},
                                           {"30s 1 2", 0, 0}}) {
        sim::Reload r;
        std::string error;
        bool ok = sim::parse_reload(c.text, &r, &error);
        EXPECT_EQ(ok, c.mod != 0) << c.text;
        if (ok) EXPECT_EQ(std::make_pair(r.at, r.mod), std::make_pair(c.at, c.mod)) << c.text;
        else EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
    sim::Scenario sc;
    std::string error;
    ASSERT_TRUE(sim::parse_scenario("[[reloads]]\nat = 20\nmod = 2\n[[reloads]]\nat = 5\n", "s.toml", &sc, &error))
        << error;
    ASSERT_EQ(sc.reloads.size(), 2u);
    EXPECT_EQ(std::make_pair(sc.reloads[0].at, sc.reloads[0].mod), std::make_pair(5.0, 1u));
    EXPECT_EQ(std::make_pair(sc.reloads[1].at, sc.reloads[1].mod), std::make_pair(20.0, 2u));
    EXPECT_FALSE(sim::parse_scenario("[[reloads]]\nat = 5\nmod = 0\n", "s.toml", &sc, &error));
    EXPECT_EQ(error, "s.toml:3:7: `mod` in [[reloads]] counts from 1 (the first mod)");
}

// A reload naming a mod the run doesn't load stops it before it starts.
TEST(Bus, AReloadOfAModNotLoadedIsRefused) {
    SimRun r;
    r.run("bus_reload_refused", {"bus_mod"}, 1, "--reload \"0.5s 2\"");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("quorl-sim: a reload names mod 2, but the run loads 1 mod(s)"), std::string::npos) << r.out;
}

TEST(Bus, SixtyFiveCopiesLeaveTheLastWithoutASlot) {
    SimRun r;
    std::vector<std::string> mods(65, "many_mod");
    r.run("bus_65", mods, 0.1, "");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(joined(r.bus_lines("many_mod_63")), "mod slot 63 (generation 1), 1 export(s); 63 other mod(s) running");
    EXPECT_EQ(r.bus_lines("many_mod_64"),
              std::vector<std::string>{"bus: every mod slot is taken; events and exports stay inside this mod"});
}

// Each mod makes its menu scene under its own index: bus_mod, the first,
// shows its menu in "quorl_menu_0" while quorl_fps runs beside it.
TEST(Bus, EachModHasItsOwnMenuScene) {
    SimRun r;
    std::string rec = (std::filesystem::temp_directory_path() / "quorl-e2e-bus-menu.jsonl").string();
    r.run("bus_menu", {"bus_mod", "quorl_fps"}, 3, "--queue \"1s open_menu\" --record " + in_quotes(rec));
    ASSERT_EQ(r.status, 0) << r.out;
    std::string record = e2e::read_file(rec);
    EXPECT_NE(record.find("\"event\":\"menu\",\"scene\":\"quorl_menu_0\",\"title\":\"Bus mod\""), std::string::npos)
        << record;
    EXPECT_EQ(record.find("\"scene\":\"quorl_menu_1\""), std::string::npos) << record;
    EXPECT_TRUE(has_line(r.log("bus_mod"), "menu: movie loaded")) << e2e::read_file(r.dir + "/mods/bus_mod.log");
}

// Two different mods in one process (the sim library in the test's own
// process; slots don't matter here) show their images in scenes of their
// own index: ui_mod its picture, quorl_fps its overlay. (No menu here: the
// shared menu time a menu leaves in the block would outlast this test in
// this process, whose next tests set the clock back.)
TEST(Bus, TwoModsShowTheirImagesInScenesOfTheirOwn) {
    e2e::ModSession m;
    m.start("bus_scenes", std::vector<std::string>{"ui_mod", "quorl_fps"});
    m.run_until(0.5);
    EXPECT_EQ(m.queue("ui_create"), 0);
    m.run_until(1);
    EXPECT_EQ(m.queue("ui_place"), 0);
    m.run_until(2);
    std::vector<std::string> names;
    for (const auto& scene : m.s.ui().scenes())
        names.push_back(scene->name + " " + std::to_string(scene->images.size()));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "quorl_images_0 1") << "ui_mod's picture";
    EXPECT_EQ(names[1].rfind("quorl_images_1 ", 0), 0u) << names[1];
    EXPECT_NE(names[1], "quorl_images_1 0") << "quorl_fps's overlay";
    m.s.unload_all();
}

// While the first mod's menu is open, and for 350 ms after it closed, the
// second mod, whose own menu stays closed, holds the game's 144 menu
// controls off as well; then neither does. The record counts the controls
// each mod's hook disabled.
TEST(Bus, OneModsMenuHoldsTheOthersGameInputOff) {
    SimRun r;
    std::string rec = (std::filesystem::temp_directory_path() / "quorl-e2e-bus-block.jsonl").string();
    r.run("bus_block", {"bus_mod", "quorl_fps"}, 3,
          "--queue \"1s open_menu\" --press \"2s Escape\" --record " + in_quotes(rec));
    ASSERT_EQ(r.status, 0) << r.out;
    // Each mod's changes, in order: "{t}:{menu controls}". Both hold the game
    // off from the frame the first mod's menu opens (its tick comes first in
    // the frame and shares the time at once); both let go 350 ms after the
    // closing.
    std::vector<std::string> first, second;
    std::string record = e2e::read_file(rec);
    static const std::regex line(
        "\\{\"t\":([0-9.]+),\"event\":\"mod_controls\",\"mod\":([0-9]+),\"menu\":([0-9]+)\\}");
    for (auto it = std::sregex_iterator(record.begin(), record.end(), line); it != std::sregex_iterator(); ++it)
        ((*it)[2] == "1" ? first : second).push_back((*it)[1].str() + ":" + (*it)[3].str());
    EXPECT_NE(record.find("{\"t\":2.000,\"event\":\"menu_hidden\",\"scene\":\"quorl_menu_0\"}"), std::string::npos)
        << record;
    EXPECT_EQ(first, (std::vector<std::string>{"1.000:144", "2.350:0"})) << record;
    EXPECT_EQ(second, (std::vector<std::string>{"1.000:144", "2.350:0"})) << record;
}

}  // namespace
