// quorl-sim lab: the oracle and the measures on hand-made runs, and the real
// program over a short scenario, whose tables must add up.
#include "e2e_support.h"
#include "lab_measure.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using sim::lab::kTiers;

// Each case is one stretch of the same imaginary run, so a single call judges all seven. The
// result is an index into ULTRA to POTATO, 0 to 4: the lowest index whose rate is at least 60, or
// 4 when no tier reaches it.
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
    // Turns the cases round: by_tier[t][i] is the rate of tier t in case i, so the result keeps
    // the order of the cases. For the fourth case, the value 61 goes to by_tier[3] and the answer
    // is 3.
    std::array<std::vector<double>, 5> by_tier;
    for (const auto& c : cases)
        for (size_t t = 0; t < 5; ++t) by_tier[t].push_back(c.fps[t]);
    std::vector<int> oracle = sim::lab::oracle_tiers(by_tier, 60);
    // Fatal on a mismatch, because the loop below indexes cases by the size of the result.
    ASSERT_EQ(oracle.size(), std::size(cases));
    for (size_t i = 0; i < oracle.size(); ++i) EXPECT_EQ(oracle[i], cases[i].oracle) << cases[i].note;
}

TEST(Lab, StretchRatesAreFramesOverTime) {
    // 25 s of 20 ms frames, then 50 ms frames: stretches of 10 s, the last 5 s long.
    std::vector<std::pair<double, float>> frames;
    double t = 0;
    // The 1e-9 absorbs the rounding of the summed steps. Without it a sum just under 12 or 25
    // would add one more frame. The loop makes 600 frames of 20 ms and 260 of 50 ms.
    while (t < 25 - 1e-9) {
        float ms = t < 12 - 1e-9 ? 20.0f : 50.0f;
        t += ms / 1000.0;
        // The time stored is the end of the frame, as t has already moved on.
        frames.emplace_back(t, ms);
    }
    std::vector<double> fps = sim::lab::stretch_fps(frames, t, 10);
    ASSERT_EQ(fps.size(), 3u);
    // A frame that rounding puts on the other side of a boundary moves a 10 s rate by 0.1, hence
    // 0.11. In the last stretch, 5 s long, it moves the rate by 0.2, hence 0.21.
    EXPECT_NEAR(fps[0], 50, 0.11);
    EXPECT_NEAR(fps[1], (100 + 160) / 10.0, 0.11);  // 2 s at 50 fps, 8 s at 20 fps
    // The last stretch is divided by its real length: 100 frames over 5 s give 20, where dividing
    // by 10 s would give 10.
    EXPECT_NEAR(fps[2], 20, 0.21);
}

// t is the end of the row, so a row at 3.5 after one at 3 stands for half a second.
sim::SecondRow second(double t, double fps, const char* tier) {
    sim::SecondRow r;
    r.t = t;
    r.fps = fps;
    r.tier = tier;
    return r;
}

sim::Event tier_change(double t, const char* from, const char* to) {
    sim::Event e;
    e.t = t;
    e.kind = sim::EventKind::Tier;
    e.from = from;
    e.to = to;
    return e;
}

// The trailing arguments of measure are the stretch length (2 s), the target (60 fps) and the
// index of the starting tier (2, MEDIUM). A tier counts as lighter when its index is above the
// oracle's for that stretch.
TEST(Lab, MeasuresAgainstTheOracle) {
    // Two stretches of 2 s: the oracle MEDIUM, then HIGH.
    const std::vector<int> oracle = {2, 1};
    sim::lab::PlayedRun run;
    run.length_s = 3.5;
    run.seconds = {second(1, 61, "MEDIUM"), second(2, 59, "LOW"), second(3, 58, "LOW"), second(3.5, 10, "HIGH")};
    run.tier_events = {tier_change(1.2, "MEDIUM", "LOW"), tier_change(3.1, "LOW", "HIGH")};
    sim::lab::Measures m = sim::lab::measure(run, oracle, 2, 60, 2);
    // HIGH has only the last row, from 3 to 3.5 s; LOW has the rows ending at 2 and 3.
    EXPECT_DOUBLE_EQ(m.at_tier[1], 0.5);
    EXPECT_DOUBLE_EQ(m.at_tier[2], 1);
    EXPECT_DOUBLE_EQ(m.at_tier[3], 2);
    EXPECT_DOUBLE_EQ(m.lighter_s, 2);  // LOW in both stretches; HIGH is the second one's oracle
    // The rows at 59 and 58 fps count; the row at 10 fps lasts half a second and does not.
    EXPECT_EQ(m.below_s, 2u);          // the last, partial second is not a whole one
    EXPECT_EQ(m.changes, 2u);

    // A first change that lands on the starting tier is not counted as a change: to LOW with start
    // 3 gives 0, while to HIGH with start 3 gives 1.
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
    for (const auto& c : cases) {
        // Only the events are replaced; the rows and the oracle stay, so the count of changes is
        // judged alone.
        run.tier_events = c.events;
        EXPECT_EQ(sim::lab::measure(run, oracle, 2, 60, c.start_tier).changes, c.changes) << c.note;
    }
}

// Pins both sides of each limit for a 100 s run. Against 100 s lighter, 70 passes and 71 fails;
// against 5 s below target, 7 passes and 8 fails; one more tier change fails. With nothing lighter
// in standard, even 1 s in steady fails.
TEST(Lab, SteadyChecks) {
    auto measures = [](double lighter, uint32_t below, uint32_t changes) {
        sim::lab::Measures m;
        m.length_s = 100;
        m.lighter_s = lighter;
        m.below_s = below;
        m.changes = changes;
        return m;
    };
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
        // A new object for each name, so frame times left by an earlier scenario cannot affect the
        // check.
        sim::Scenario s;
        std::string error;
        ASSERT_TRUE(sim::load_scenario(name, &s, &error)) << name << ": " << error;
        EXPECT_EQ(s.name, name);
        EXPECT_TRUE(s.frame_times.empty()) << name;  // the model prices their frames, so tiers matter
    }
}

// Runs of blanks count as one separator, so the column checks below don't depend on padding. An
// empty line gives no words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST(Lab, TablesOfAShortRunAddUp) {
#ifdef _WIN32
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
    // Gives the index of the first line that starts with head. When there is none it records a
    // failure and returns lines.size(), which is not a valid index.
    auto find = [&](const std::string& head) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(head, 0) == 0) return i;
        ADD_FAILURE() << "no line " << head << " in\n" << out;
        return lines.size();
    };
    size_t fixed = find("  held fixed"), runs = find("  run "), summary = find("summary: ");
    ASSERT_LT(summary, lines.size());
    EXPECT_EQ(lines[find("city_drive: ")], "city_drive: 60 s, seed 1, target 60 fps; the oracle takes stretches of 10 s");

    // Every tier held fixed, with no change of tier.
    ASSERT_EQ(runs, fixed + 6);
    // The heading at fixed is followed by one row for each of the five tiers, which puts the next
    // heading at fixed + 6.
    for (size_t t = 0; t < kTiers.size(); ++t) {
        std::vector<std::string> w = words(lines[fixed + 1 + t]);
        ASSERT_EQ(w.size(), 5u) << lines[fixed + 1 + t];
        EXPECT_EQ(w[0], kTiers[t]);
        EXPECT_EQ(w[4], "0") << w[0];
    }
    // The oracle and both modes: their times at the tiers make the run.
    std::vector<std::string> labels;
    // The rows end at an empty line, at the steady comparison or at the end of the output.
    for (size_t i = runs + 1; i < lines.size() && !lines[i].empty() && lines[i].rfind("  steady against", 0) != 0; ++i) {
        std::vector<std::string> w = words(lines[i]);
        ASSERT_EQ(w.size(), 10u) << lines[i];
        labels.push_back(w[0]);
        double sum = 0;
        // Words 1 to 5 are the seconds at each tier, after the label in word 0.
        for (size_t t = 0; t < kTiers.size(); ++t) sum += std::stod(w[1 + t]);
        // The slack of 0.25 allows 0.05 for each of the five printed times.
        EXPECT_NEAR(sum, 60, 0.25) << lines[i];
        if (w[0] != "oracle") EXPECT_LE(std::stod(w[6]), 60) << lines[i];
    }
    // Comparing the whole list also catches a missing, extra or reordered row.
    EXPECT_EQ(labels, (std::vector<std::string>{"oracle", "standard", "steady"}));
    EXPECT_LT(find("  steady against standard: lighter than the oracle "), lines.size());

    // The summary: a row per run, the steady one with its three checks.
    size_t steady_row = find("city_drive     steady");
    std::vector<std::string> w = words(lines[steady_row]);
    ASSERT_EQ(w.size(), 12u) << lines[steady_row];
    // lighter/below/changes
    std::vector<std::string> marks;
    std::istringstream check(w[11]);
    for (std::string m; std::getline(check, m, '/');) marks.push_back(m);
    ASSERT_EQ(marks.size(), 3u) << w[11];
    // Only the form of the marks is checked, such as yes/NO/yes; either verdict passes in this
    // short run.
    for (const std::string& m : marks) EXPECT_TRUE(m == "yes" || m == "NO") << w[11];
    EXPECT_NE(out.find("\nsteady meets all three in "), std::string::npos);

    std::string table = e2e::read_file(md);
    std::vector<std::string> rows;
    std::istringstream md_in(table);
    for (std::string l; std::getline(md_in, l);) rows.push_back(l);
    // Two lines precede the three runs, so the runs start at index 2; the text of those two is not
    // compared.
    ASSERT_EQ(rows.size(), 5u) << table;
    EXPECT_EQ(rows[2].rfind("| city_drive | oracle |", 0), 0u) << rows[2];
    EXPECT_EQ(rows[3].rfind("| city_drive | standard |", 0), 0u) << rows[3];
    EXPECT_EQ(rows[4].rfind("| city_drive | steady |", 0), 0u) << rows[4];
}

}  // namespace
