// quorl-sim lab: the oracle and the measures on hand-made runs, and the real
// program over a short scenario, whose tables must add up.
#include "e2e_support.h"
#include "lab_measure.h"
#include "lab_result_file.h"
#include "scenario.h"
#include "scenario_generate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sim::lab::kTiers;

TEST(Lab, OracleIsThePrettiestTierThatHeldTheTarget) {
    // Average frame rates per stretch of ULTRA, HIGH, MEDIUM, LOW, POTATO held fixed.
    struct {
        std::array<double, 5> fps;
        int oracle;
        const char* note;
    } cases[] = {
        {{61, 62, 70, 80, 90}, 0, "ULTRA holds: prettiest wins over faster"},
        {{60, 62, 70, 80, 90}, 0, "exactly the target holds"},
        {{59.9, 60.5, 70, 80, 90}, 1, "just under the target does not"},
        {{40, 50, 59, 61, 90}, 3, "LOW"},
        {{40, 50, 59, 58, 61}, 4, "only POTATO"},
        {{40, 50, 59, 58, 55}, 4, "none holds: POTATO"},
        {{40, 65, 50, 70, 90}, 1, "a lighter tier that happens to be slower is passed over"},
    };
    // The table is turned on its side: by_tier[t][i] is the rate of tier t in stretch i, so each
    // case becomes one stretch and a single call judges all seven.
    std::array<std::vector<double>, 5> by_tier;
    for (const auto& c : cases)
        for (size_t t = 0; t < 5; ++t) by_tier[t].push_back(c.fps[t]);
    std::vector<int> oracle = sim::lab::oracle_tiers(by_tier, 60);
    // This has to stop the test on a mismatch, because the loop below runs to the size of the
    // result and indexes cases with it.
    ASSERT_EQ(oracle.size(), std::size(cases));
    for (size_t i = 0; i < oracle.size(); ++i) EXPECT_EQ(oracle[i], cases[i].oracle) << cases[i].note;
}

TEST(Lab, StretchRatesAreFramesOverTime) {
    // 25 s of 20 ms frames, then 50 ms frames: stretches of 10 s, the last 5 s long.
    std::vector<std::pair<double, float>> frames;
    double t = 0;
    // The margin of 1e-9 absorbs the rounding that builds up in t. Without it a sum just short of
    // 12 or 25 could add one more frame. The loop makes 600 frames of 20 ms up to 12 s, then 260
    // of 50 ms up to 25 s, each stored with the time at which it ends.
    while (t < 25 - 1e-9) {
        float ms = t < 12 - 1e-9 ? 20.0f : 50.0f;
        t += ms / 1000.0;
        frames.emplace_back(t, ms);
    }
    std::vector<double> fps = sim::lab::stretch_fps(frames, t, 10);
    ASSERT_EQ(fps.size(), 3u);
    // A frame that ends on a border may be counted on either side of it. One frame is 0.1 fps over
    // a 10 s stretch and 0.2 fps over the last one of 5 s, hence the tolerances of 0.11 and 0.21.
    EXPECT_NEAR(fps[0], 50, 0.11);
    EXPECT_NEAR(fps[1], (100 + 160) / 10.0, 0.11);  // 2 s at 50 fps, 8 s at 20 fps
    EXPECT_NEAR(fps[2], 20, 0.21);
}

// Builds one row of a played run. t is the end of the time the row covers, so a row at 3.5 after
// one at 3 stands for half a second.
sim::SecondRow second(double t, double fps, const char* tier) {
    sim::SecondRow r;
    r.t = t;
    r.fps = fps;
    r.tier = tier;
    return r;
}

// Builds a tier event. The tiers go by name here, while the oracle and the start tier are indexes
// from 0 for ULTRA to 4 for POTATO.
sim::Event tier_change(double t, const char* from, const char* to) {
    sim::Event e;
    e.t = t;
    e.kind = sim::EventKind::Tier;
    e.from = from;
    e.to = to;
    return e;
}

TEST(Lab, MeasuresAgainstTheOracle) {
    // Two stretches of 2 s: the oracle MEDIUM, then HIGH.
    const std::vector<int> oracle = {2, 1};
    sim::lab::PlayedRun run;
    run.length_s = 3.5;
    // The first two rows fall in the MEDIUM stretch and the last two in the HIGH one. The rows at
    // 59 and 58 fps are the two seconds below the target of 60; the row at 10 fps covers half a
    // second and adds 0.5 to HIGH.
    run.seconds = {second(1, 61, "MEDIUM"), second(2, 59, "LOW"), second(3, 58, "LOW"), second(3.5, 10, "HIGH")};
    run.tier_events = {tier_change(1.2, "MEDIUM", "LOW"), tier_change(3.1, "LOW", "HIGH")};
    sim::lab::Measures m = sim::lab::measure(run, oracle, 2, 60, 2);
    EXPECT_DOUBLE_EQ(m.at_tier[1], 0.5);
    EXPECT_DOUBLE_EQ(m.at_tier[2], 1);
    EXPECT_DOUBLE_EQ(m.at_tier[3], 2);
    EXPECT_DOUBLE_EQ(m.lighter_s, 2);  // LOW in both stretches; HIGH is the second one's oracle
    EXPECT_EQ(m.below_s, 2u);          // the last, partial second is not a whole one
    EXPECT_EQ(m.changes, 2u);

    // The first event is left out of the count when it leads from ULTRA to the start tier. With
    // start tier 3, ULTRA to LOW counts 0, while ULTRA to HIGH counts 1 because it ends elsewhere.
    struct {
        std::vector<sim::Event> events;
        int start_tier;
        uint32_t changes;
        const char* note;
    } cases[] = {
        {{tier_change(0.02, "ULTRA", "LOW")}, 3, 0, "the mod setting the tier it starts at"},
        {{tier_change(0.02, "ULTRA", "LOW"), tier_change(9, "LOW", "POTATO")}, 3, 1, "then one step"},
        {{tier_change(5, "ULTRA", "HIGH")}, 0, 1, "auto-tune from ULTRA"},
        {{tier_change(0.02, "ULTRA", "HIGH")}, 3, 1, "a tier other than the start"},
        {{}, 0, 0, "none"},
    };
    // The rows of the run above stay as they are and just the events are swapped, so the expected
    // counts can differ only through the events and the start tier.
    for (const auto& c : cases) {
        run.tier_events = c.events;
        EXPECT_EQ(sim::lab::measure(run, oracle, 2, 60, c.start_tier).changes, c.changes) << c.note;
    }
}

TEST(Lab, SteadyChecks) {
    auto measures = [](double lighter, uint32_t below, uint32_t changes) {
        sim::lab::Measures m;
        m.length_s = 100;
        m.lighter_s = lighter;
        m.below_s = below;
        m.changes = changes;
        return m;
    };
    // Each limit is met exactly in the first case and passed by one in the second. Against a
    // standard run of 100 lighter seconds, 70 passes and 71 fails; against 5 seconds below target,
    // 7 passes and 8 fails; against 4 changes, 4 passes and 5 fails. With a standard run of all
    // zeros, 2 seconds below still pass, but 1 lighter second does not.
    struct {
        sim::lab::Measures standard, steady;
        bool lighter, below, changes;
    } cases[] = {
        {measures(100, 5, 4), measures(70, 7, 4), true, true, true},
        {measures(100, 5, 4), measures(71, 8, 5), false, false, false},
        {measures(0, 0, 0), measures(0, 2, 0), true, true, true},
        {measures(0, 0, 0), measures(1, 0, 0), false, true, true},
    };
    for (const auto& c : cases) {
        sim::lab::SteadyCheck k = sim::lab::check_steady(c.standard, c.steady);
        EXPECT_EQ(k.lighter, c.lighter) << c.steady.lighter_s;
        EXPECT_EQ(k.below, c.below) << c.steady.below_s;
        EXPECT_EQ(k.changes, c.changes) << c.steady.changes;
    }
}

TEST(Lab, ItsScenariosAreFound) {
    for (const char* name : {"city_drive", "highway_run", "quiet_walk", "weak_machine", "hitch_streets", "hot_laptop"}) {
        sim::Scenario s;
        std::string error;
        // A scenario that fails to load ends the test here, since the checks after it read s.
        ASSERT_TRUE(sim::load_scenario(name, &s, &error)) << name << ": " << error;
        EXPECT_EQ(s.name, name);
        EXPECT_TRUE(s.frame_times.empty()) << name;  // the model prices their frames, so tiers matter
    }
}

// Splits a printed table row at whitespace. Runs of padding count as one gap, so column widths
// don't matter, but a cell with a space inside would come out as two words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST(Lab, TablesOfAShortRunAddUp) {
#ifdef _WIN32
    // The skip returns from the test at run time; the rest of the body is still compiled on
    // Windows.
    GTEST_SKIP() << "the lab plays its sessions on the Linux build";
#endif
    std::string dir = e2e::fresh_game_dir("lab_short");
    std::string md = dir + "/summary.md";
    std::string out;
    ASSERT_EQ(e2e::run_sim("lab --scenario city_drive --seconds 60 --mod \"" + e2e::mod_path() + "\" --work-dir \"" +
                               dir + "/runs\" --markdown \"" + md + "\"",
                           &out, false),
              0)
        << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Returns the index of the first line that starts with head; rfind with position 0 tries a
    // match at the start alone. When there is none it records a failure without stopping the test
    // and returns lines.size(), which must not be used as an index.
    auto find = [&](const std::string& head) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(head, 0) == 0) return i;
        ADD_FAILURE() << "no line " << head << " in\n" << out;
        return lines.size();
    };
    // The check of runs against fixed + 6 below also catches a missing fixed heading: fixed would
    // then be lines.size(), and runs can't be larger than that.
    size_t fixed = find("  held fixed"), runs = find("  run "), summary = find("summary: ");
    ASSERT_LT(summary, lines.size());
    EXPECT_EQ(lines[find("city_drive: ")], "city_drive: 60 s, seed 1, target 60 fps; the oracle takes stretches of 10 s");

    // Every tier held fixed, with no change of tier.
    ASSERT_EQ(runs, fixed + 6);
    // The rows follow the heading in the order of kTiers, so the five tiers fill lines fixed + 1
    // to fixed + 5 and the "run" heading comes right after them. The last of the five words is the
    // number of tier changes.
    for (size_t t = 0; t < kTiers.size(); ++t) {
        std::vector<std::string> w = words(lines[fixed + 1 + t]);
        ASSERT_EQ(w.size(), 5u) << lines[fixed + 1 + t];
        EXPECT_EQ(w[0], kTiers[t]);
        EXPECT_EQ(w[4], "0") << w[0];
    }
    // The oracle and both modes: their times at the tiers make the run.
    std::vector<std::string> labels;
    // The rows end at a blank line or at the comparison line, whichever comes first. If the
    // heading was missing the loop doesn't run, and the check of the labels fails on an empty
    // list.
    for (size_t i = runs + 1; i < lines.size() && !lines[i].empty() && lines[i].rfind("  steady against", 0) != 0; ++i) {
        std::vector<std::string> w = words(lines[i]);
        ASSERT_EQ(w.size(), 10u) << lines[i];
        labels.push_back(w[0]);
        double sum = 0;
        // Words 1 to 5 are the seconds spent at the five tiers, after the label in word 0.
        for (size_t t = 0; t < kTiers.size(); ++t) sum += std::stod(w[1 + t]);
        // The tolerance allows 0.05 s for each of the five printed cells, so rounding them for
        // print can't fail the sum.
        EXPECT_NEAR(sum, 60, 0.25) << lines[i];
        if (w[0] != "oracle") EXPECT_LE(std::stod(w[6]), 60) << lines[i];
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"oracle", "standard", "steady"}));
    EXPECT_LT(find("  steady against standard: lighter than the oracle "), lines.size());

    // The summary: a row per run, the steady one with its three checks.
    size_t steady_row = find("city_drive     steady");
    // The row is looked up with its column padding, so the spaces in the search text must match
    // the printed width exactly.
    std::vector<std::string> w = words(lines[steady_row]);
    ASSERT_EQ(w.size(), 12u) << lines[steady_row];
    // lighter/below/changes
    std::vector<std::string> marks;
    std::istringstream check(w[11]);
    for (std::string m; std::getline(check, m, '/');) marks.push_back(m);
    ASSERT_EQ(marks.size(), 3u) << w[11];
    // Either answer passes: the test holds the form of the checks, three marks split by slashes,
    // and not how well the steady mode did in so short a run.
    for (const std::string& m : marks) EXPECT_TRUE(m == "yes" || m == "NO") << w[11];
    EXPECT_NE(out.find("\nsteady meets all three in "), std::string::npos);

    // getline returns the blank line between the two tables as an empty row, so it takes up an
    // index: rows 0 to 4 are the summary, 5 is blank, and 6 to 9 are the set's table.
    std::string table = e2e::read_file(md);
    std::vector<std::string> rows;
    std::istringstream md_in(table);
    for (std::string l; std::getline(md_in, l);) rows.push_back(l);
    // The summary, a blank line, then the set's table: its header, rule and a
    // row per mode.
    ASSERT_EQ(rows.size(), 10u) << table;
    EXPECT_EQ(rows[8].rfind("| 60 | standard | 1 |", 0), 0u) << rows[8];
    EXPECT_EQ(rows[9].rfind("| 60 | steady | 1 |", 0), 0u) << rows[9];
    EXPECT_EQ(rows[2].rfind("| city_drive | oracle |", 0), 0u) << rows[2];
    EXPECT_EQ(rows[3].rfind("| city_drive | standard |", 0), 0u) << rows[3];
    EXPECT_EQ(rows[4].rfind("| city_drive | steady |", 0), 0u) << rows[4];
}

// In steady mode the mod keeps the time of what it does to the world (the
// fades, the speed guard, the hitch damper, the culler's pass) from the
// counter's microseconds, so a run at another phase of the clock's
// milliseconds to the frames is the same run, second by second: the same
// tiers, frame rates and traffic.
TEST(Lab, SteadyRunsAreTheSameAtEveryClockPhase) {
#ifdef _WIN32
    GTEST_SKIP() << "the lab plays its sessions on the Linux build";
#endif
    std::string dir = e2e::fresh_game_dir("lab_phases");
    std::string out;
    // One mode at four phases puts four runs of the same scenario side by side in one CSV file,
    // which is named after the scenario and the target.
    ASSERT_EQ(e2e::run_sim("lab --scenario highway_run --seconds 90 --target-fps 60 --phases 4 --modes steady --mod \"" +
                               e2e::mod_path() + "\" --seconds-csv \"" + dir + "\"",
                           &out, false),
              0)
        << out;
    std::istringstream in(e2e::read_file(dir + "/highway_run-60.csv"));
    std::vector<std::vector<std::string>> rows;
    for (std::string l; std::getline(in, l);) {
        rows.emplace_back();
        std::istringstream cells(l);
        // Empty cells between commas are kept, but an empty cell after a final comma is not; the
        // size check on each row below would show such a loss.
        for (std::string c; std::getline(cells, c, ',');) rows.back().push_back(c);
    }
    ASSERT_GE(rows.size(), 90u);
    const std::vector<std::string> head = {"second", "ULTRA", "HIGH", "MEDIUM", "LOW", "POTATO", "oracle",
                                           "steady@0.000 tier", "steady@0.000 fps", "steady@0.000 density"};
    // The second, five tiers and the oracle take columns 0 to 6. Each phase then adds its tier,
    // fps and density from column 7 + 3 * phase, which makes 19 columns in all. The phases are a
    // quarter of a millisecond apart, so the last one is 0.750.
    ASSERT_EQ(rows[0].size(), 6u + 1 + 4 * 3);
    EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 10), head);
    EXPECT_EQ(rows[0].back(), "steady@0.750 density");
    std::set<std::string> tiers, densities;
    // The header and the last row are left out of the comparison.
    for (size_t i = 1; i + 1 < rows.size(); ++i) {
        const std::vector<std::string>& r = rows[i];
        ASSERT_EQ(r.size(), rows[0].size()) << "second " << r[0];
        // Phase 0 is the reference. The fps of phase 1, for example, is column 7 + 3 + 1 = 11 and
        // is compared with column 8. The cells are compared as text, so they must agree in each
        // printed digit.
        for (size_t phase = 1; phase < 4; ++phase)
            for (size_t k = 0; k < 3; ++k)
                EXPECT_EQ(r[7 + 3 * phase + k], r[7 + k]) << rows[0][7 + 3 * phase + k] << " at second " << r[0];
        // Runs in which nothing happened would also be equal to each other. Gathering the distinct
        // tiers and densities of phase 0 lets the checks below rule that out.
        tiers.insert(r[7]);
        densities.insert(r[9]);
    }
    // The run stepped, and the traffic changed under it.
    EXPECT_GE(tiers.size(), 3u);
    EXPECT_GE(densities.size(), 3u);
}

TEST(Lab, FlipsStuckTimeAndPrettierWhileBelow) {
    // Stretches of 10 s: the oracle LOW for the first 40 s, then MEDIUM.
    const std::vector<int> oracle = {3, 3, 3, 3, 2, 2, 2, 2};
    // Lays the given seconds end to end: the first row ends at 1 s, and the length of the run is
    // the number of rows.
    auto run_of = [](std::vector<std::pair<const char*, double>> tiers_fps) {
        sim::lab::PlayedRun run;
        double t = 0;
        for (const auto& [tier, fps] : tiers_fps) run.seconds.push_back(second(++t, fps, tier));
        run.length_s = t;
        return run;
    };
    auto repeat = [](const char* tier, double fps, int n) {
        return std::vector<std::pair<const char*, double>>(n, {tier, fps});
    };
    auto join = [](std::vector<std::pair<const char*, double>> a, const std::vector<std::pair<const char*, double>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // MEDIUM held fixed makes 61 fps everywhere but in seconds 50-54.
    sim::lab::FixedSeconds fixed;
    // Index s holds the second from s to s + 1. The other tiers stay empty, so there is no
    // evidence on whether they would have held the target.
    fixed[2].assign(80, 61);
    for (int s = 50; s < 55; ++s) fixed[2][s] = 55;
    // A stuck stretch needs the run to be lighter than the oracle while the next prettier tier,
    // held fixed, makes the target, for long enough without a break. In the second case LOW is
    // lighter from 40 s to 80 s, but the drop of MEDIUM at 50 to 55 s cuts that into 10 s and 25
    // s, and neither counts.
    struct {
        std::vector<std::pair<const char*, double>> seconds;
        double stuck_s;
        uint32_t prettier_below_s;
        const char* note;
    } cases[] = {
        {join(repeat("LOW", 70, 40), repeat("MEDIUM", 62, 40)), 0, 0, "as the oracle"},
        {join(repeat("LOW", 70, 40), repeat("LOW", 70, 40)), 0, 0,
         "LOW after 40 s, lighter 10 s, then MEDIUM fails for 5 s, then 25 s: each too short"},
        {join(repeat("LOW", 70, 40), join(repeat("MEDIUM", 62, 10), repeat("LOW", 70, 30))), 0, 0,
         "30 s lighter but MEDIUM failed in some of them"},
        {join(repeat("LOW", 70, 44), repeat("POTATO", 90, 36)), 0, 0, "POTATO: LOW, the next prettier, has no fixed run"},
        {join(repeat("MEDIUM", 50, 10), repeat("LOW", 70, 70)), 0, 10, "prettier than the oracle and below target"},
        {join(repeat("HIGH", 61, 10), repeat("LOW", 59, 70)), 0, 0, "prettier but not below; below but not prettier"},
    };
    for (const auto& c : cases) {
        sim::lab::Measures m = sim::lab::measure(run_of(c.seconds), oracle, 10, 60, 0, &fixed);
        EXPECT_DOUBLE_EQ(m.stuck_s, c.stuck_s) << c.note;
        EXPECT_EQ(m.prettier_below_s, c.prettier_below_s) << c.note;
    }
    // 30 s and more lighter with MEDIUM holding: from 55 s to 90 s.
    sim::lab::FixedSeconds longer;
    longer[2].assign(100, 61);
    for (int s = 50; s < 55; ++s) longer[2][s] = 55;
    const std::vector<int> oracle10 = {3, 3, 3, 3, 2, 2, 2, 2, 2, 2};
    // LOW is lighter than the oracle from 40 s to the end at 100 s. The drop of MEDIUM cuts this
    // into 10 s, which is too short, and the 45 s after 55 s, which count in full.
    EXPECT_DOUBLE_EQ(sim::lab::measure(run_of(repeat("LOW", 70, 100)), oracle10, 10, 60, 0, &longer).stuck_s, 45);
    // The same run without the fixed rates has nothing to show that a prettier tier would have
    // held, so its stuck time is 0.
    EXPECT_DOUBLE_EQ(sim::lab::measure(run_of(repeat("LOW", 70, 100)), oracle10, 10, 60, 0).stuck_s, 0);

    // A flip is a change that takes back the one before it soon after: 10 s to 25 s counts, 10 s
    // to 31 s is too long. Going to and fro at 10, 15 and 20 s gives 2, since the second change
    // undoes the first and the third undoes the second. In the last case the move to the start
    // tier is no change, so the return to ULTRA has nothing to undo.
    struct {
        std::vector<sim::Event> events;
        uint32_t flips;
        const char* note;
    } flips[] = {
        {{tier_change(10, "LOW", "MEDIUM"), tier_change(25, "MEDIUM", "LOW")}, 1, "undone after 15 s"},
        {{tier_change(10, "LOW", "MEDIUM"), tier_change(31, "MEDIUM", "LOW")}, 0, "held 21 s"},
        {{tier_change(10, "LOW", "MEDIUM"), tier_change(15, "MEDIUM", "HIGH")}, 0, "two steps on"},
        {{tier_change(10, "LOW", "MEDIUM"), tier_change(15, "MEDIUM", "LOW"), tier_change(20, "LOW", "MEDIUM")}, 2,
         "to and fro twice"},
        {{tier_change(0.02, "ULTRA", "LOW"), tier_change(5, "LOW", "ULTRA")}, 0, "the start is no change"},
    };
    // All cases share one run of 40 s at LOW, long enough to contain the latest event at 31 s.
    sim::lab::PlayedRun run = run_of(repeat("LOW", 70, 40));
    for (const auto& c : flips) {
        run.tier_events = c.events;
        EXPECT_EQ(sim::lab::measure(run, oracle, 10, 60, 3).flips, c.flips) << c.note;
    }
}

TEST(Lab, GeneratedScenariosAreTheSameForTheSameSeedAndCoverTheScene) {
    EXPECT_EQ(sim::generated_name(7, 3), "gen-7-003");
    // The text must depend on the seed and the index alone, so that a scenario can be made again
    // from its name; a step in either one must give another text.
    EXPECT_EQ(sim::generate_scenario(7, 3), sim::generate_scenario(7, 3));
    EXPECT_NE(sim::generate_scenario(7, 3), sim::generate_scenario(7, 4));
    EXPECT_NE(sim::generate_scenario(7, 3), sim::generate_scenario(8, 3));
    int cooling = 0, bursts = 0, hotspots = 0, tunnels = 0, weather_changes = 0, highway = 0, walks = 0;
    // The starting values lie outside the real range on the side that loses, so the first scenario
    // sets both.
    double fastest = 1e9, slowest = 0;
    for (uint32_t i = 0; i < 200; ++i) {
        sim::Scenario s;
        std::string error;
        // Each generated text goes through the real parser, which shows that the generator writes
        // what the simulator can read.
        ASSERT_TRUE(sim::parse_scenario(sim::generate_scenario(7, i), "gen.toml", &s, &error)) << error;
        EXPECT_EQ(s.name, sim::generated_name(7, i));
        EXPECT_GE(s.seconds, 240);
        EXPECT_LE(s.seconds, 480);
        ASSERT_GE(s.route.size(), 3u);
        // A comparison adds 1 when true. The counts here go up at most once per scenario, while
        // those in the loop over the route count legs, so one scenario can add several.
        cooling += s.machine.cool_per_minute > 0;
        bursts += s.machine.burst_every_s > 0 && s.machine.burst_ms > 0;
        hotspots += !s.hotspots.empty();
        weather_changes += s.weather.size() > 1;
        for (const sim::RouteLeg& l : s.route) {
            tunnels += l.travel == sim::Travel::Drive && l.interior != 0;
            highway += l.area == sim::Area::Highway;
            walks += l.travel == sim::Travel::Walk;
        }
        fastest = std::min(fastest, s.machine.base_ms);
        slowest = std::max(slowest, s.machine.base_ms);
    }
    // Over 200 scenarios each feature has to turn up more than 10 times, so one that the generator
    // has all but stopped making fails here.
    for (int n : {cooling, bursts, hotspots, tunnels, weather_changes, highway, walks}) EXPECT_GT(n, 10);
    EXPECT_LT(fastest, 4);   // machines that hold 144 fps
    EXPECT_GT(slowest, 25);  // and ones that hold 30 at no tier
}

TEST(Lab, ResultsSurviveTheirFile) {
    sim::lab::ScenarioResult r;
    r.name = "gen-1-002";
    r.length_s = 301.25;
    r.seed = 77;
    r.target_fps = 144;
    // Just MEDIUM gets a fixed result, so the file must also carry tiers left at their defaults.
    // The fractions in this test, such as 301.25 and 0.375, are exact in binary, so a short
    // decimal text can bring them back unchanged.
    r.fixed[2] = {61.5, 40.25, 3, 1};
    r.oracle = {0, 2, 4};
    r.oracle_at = {10, 0, 10, 0, 281.25};
    sim::lab::ModeResult m;
    m.mode = "steady";
    m.phase_ms = 0.375;
    m.measures.lighter_s = 12.5;
    m.measures.below_s = 9;
    m.measures.prettier_below_s = 2;
    m.measures.changes = 5;
    m.measures.flips = 1;
    m.measures.stuck_s = 31;
    m.measures.at_tier = {1, 2, 3, 4, 291.25};
    m.seconds = {second(1, 59.5, "MEDIUM"), second(2, 61, "LOW")};
    r.modes = {m, m};
    // The second mode has no seconds, and the whole result is written twice below. The parser must
    // therefore cope with an empty list and find where one mode or result ends and the next
    // begins.
    r.modes[1].seconds.clear();
    std::vector<sim::lab::ScenarioResult> back;
    ASSERT_TRUE(sim::lab::parse_results(sim::lab::results_text({r, r}), &back));
    ASSERT_EQ(back.size(), 2u);
    // Comparing the texts covers the fields that are written, but a field missing from the text
    // would be missing on both sides. The two checks after this one look at parsed values
    // directly.
    EXPECT_EQ(sim::lab::results_text(back), sim::lab::results_text({r, r}));
    EXPECT_EQ(back[1].modes[0].seconds[1].tier, "LOW");
    EXPECT_DOUBLE_EQ(back[1].modes[0].measures.stuck_s, 31);
    // A text that is an error message and not a result must be refused, not read as an empty list.
    EXPECT_FALSE(sim::lab::parse_results("failed the mod did not load\n", &back));
}

TEST(Lab, ParallelRunsGiveWhatOneAfterAnotherGives) {
#ifdef _WIN32
    GTEST_SKIP() << "the lab plays its sessions on the Linux build";
#endif
    std::string dir = e2e::fresh_game_dir("lab_jobs");
    // Runs the same set with the given number of jobs. Each call has a work folder of its own,
    // runs-1 or runs-3, while both write the generated scenarios to the same gen folder.
    auto lab = [&](const std::string& jobs, std::string* out) {
        return e2e::run_sim("lab --generate 3 --seed 5 --out-dir \"" + dir + "/gen\" --scenario quiet_walk --seconds 40"
                            " --target-fps 30,60 --phases 2 --jobs " + jobs + " --mod \"" + e2e::mod_path() +
                                "\" --work-dir \"" + dir + "/runs-" + jobs + "\"",
                            out, false);
    };
    std::string one, three;
    ASSERT_EQ(lab("1", &one), 0) << one;
    ASSERT_EQ(lab("3", &three), 0) << three;
    // The whole output must match, so neither the order in which jobs finish nor their number may
    // show in it.
    EXPECT_EQ(one, three);
    for (const char* name : {"gen-5-000", "gen-5-001", "gen-5-002"}) {
        EXPECT_TRUE(std::filesystem::exists(dir + "/gen/" + name + ".toml")) << name;
        // Generated scenarios are 240 to 480 s long, so 40 s here shows that --seconds overrides
        // the length in the scenario.
        EXPECT_NE(one.find(std::string(name) + ": 40 s"), std::string::npos) << name;
    }
    // The named scenario is played along with the generated ones, and the list of targets gives it
    // a run at 30 fps as well as at 60.
    EXPECT_NE(one.find("quiet_walk: 40 s, seed 1, target 30 fps"), std::string::npos) << one;
    EXPECT_NE(one.find("target  60 steady against standard"), std::string::npos) << one;
}

}  // namespace
