// Five evenings of play on one game folder through quorl-sim's command line,
// with the real quorl_fps: the insight store counts the sessions and sums
// their play time, and its report's advice names what the world made costly
// (traffic, crowds, rain, storms, night, interiors, fast driving, camera
// turns, the commute's two hotspots) with figures that data.txt bears out.
#include "fps_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

// quorl-sim with `args`: its exit code, and its standard output in `out`.
int run_sim(const std::string& args, std::string* out) { return e2e::run_sim(args, out, false); }

uint64_t number(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }
double decimal(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

struct Record {
    uint64_t frames = 0;
    double sum_ms = 0;
    uint64_t hitches = 0;
};

// What data.txt holds, as far as these checks need it.
struct Data {
    uint64_t sessions = 0, play_ms = 0;
    uint64_t tier_time_ms = 0;
    Record all;  // the five tiers together
    std::map<std::string, Record> ctx;
    std::map<std::pair<int, int>, Record> cells;
};

Data read_data(const std::string& text) {
    Data d;
    for (const std::string& line : fpsrun::split_lines(text)) {
        std::vector<std::string> f = fpsrun::split(line, ' ');
        if (f[0] == "sess" && f.size() == 3) {
            d.sessions = number(f[1]);
            d.play_ms = number(f[2]);
        } else if (f[0] == "tier" && f.size() == 9) {
            EXPECT_EQ(fpsrun::split(f[8], ',').size(), 77u) << line;
            d.tier_time_ms += number(f[2]);
            d.all.frames += number(f[4]);
            d.all.sum_ms += decimal(f[5]);
            d.all.hitches += number(f[7]);
        } else if (f[0] == "ctx" && f.size() == 6) {
            d.ctx[f[1]] = {number(f[2]), decimal(f[3]), number(f[5])};
        } else if (f[0] == "cell" && f.size() == 6) {
            d.cells[{std::atoi(f[1].c_str()), std::atoi(f[2].c_str())}] = {number(f[3]), decimal(f[4]), number(f[5])};
        }
    }
    return d;
}

// The figures of one condition against another, as the advice works them out.
struct Comparison {
    float drop = 0;   // 1 - fps_a / fps_b
    float ratio = 0;  // of the hitch rates
};

float fps_of(const Record& r) {
    if (r.frames == 0) return 0;
    float mean = static_cast<float>(r.sum_ms / static_cast<double>(r.frames));
    return mean == 0 ? 0 : 1000.0f / mean;
}

float rate_of(const Record& r) { return r.frames ? static_cast<float>(r.hitches) * 1000.0f / r.frames : 0; }

std::optional<Comparison> compare(const Data& d, const std::string& a, const std::string& b) {
    auto ia = d.ctx.find(a), ib = d.ctx.find(b);
    if (ia == d.ctx.end() || ib == d.ctx.end() || ia->second.frames < 600 || ib->second.frames < 600)
        return std::nullopt;
    float fa = fps_of(ia->second), fb = fps_of(ib->second);
    if (!(fb > 0.01f)) fb = 0.01f;
    float ra = rate_of(ia->second), rb = rate_of(ib->second);
    Comparison c;
    c.drop = 1.0f - fa / fb;
    c.ratio = rb > 0.05f ? ra / rb : ra > 0.5f ? 10.0f : 1.0f;
    return c;
}

// A percentage as the titles print it: rounded half away from zero, at least 0.
int percent(float fraction) {
    float p = fraction * 100.0f;
    int v = static_cast<int>(p < 0 ? p - 0.5f : p + 0.5f);
    return v < 0 ? 0 : v;
}

struct Advice {
    std::string title, body;
};

std::vector<Advice> report_advice(const std::string& report) {
    std::vector<Advice> out;
    std::vector<std::string> lines = fpsrun::split_lines(report);
    auto at = std::find(lines.begin(), lines.end(), "Advice (most useful first)");
    EXPECT_NE(at, lines.end()) << report;
    if (at == lines.end()) return out;
    for (++at; at != lines.end(); ++at) {
        size_t dot = at->find(". ");
        if (at->rfind("    ", 0) == 0 && !out.empty())
            out.back().body = at->substr(4);
        else if (dot != std::string::npos)
            out.push_back({at->substr(dot + 2), ""});
        else
            ADD_FAILURE() << "not an advice line: " << *at;
    }
    return out;
}

const Advice* find_advice(const std::vector<Advice>& advice, const std::string& title_start) {
    for (const Advice& a : advice)
        if (a.title.rfind(title_start, 0) == 0) return &a;
    return nullptr;
}

std::string band_label(const std::string& family, int n) {
    if (family == "veh") return n == 3 ? "300+ VEHICLES" : std::to_string(100 * n) + "-" + std::to_string(100 * n + 99) + " VEHICLES";
    return n == 3 ? "150+ PEDS" : std::to_string(50 * n) + "-" + std::to_string(50 * n + 49) + " PEDS";
}

TEST(InsightsSessions, FiveSessionsAdviseOnWhatTheWorldMadeCostly) {
    std::string dir = e2e::fresh_game_dir("insights_sessions");
    fs::create_directories(dir + "/mods");  // a game with a mod loader has its mods folder
    const std::vector<std::string> scenarios = {"hotspot_commute", "storm_crowds", "storm_run", "night_city",
                                                "hotspot_commute"};
    std::string args = "run --no-progress --game-dir \"" + dir + "\" --mod \"" + e2e::mod_path() + "\"";
    for (const std::string& s : scenarios) args += " --scenario " + s;
    std::string out;
    ASSERT_EQ(run_sim(args, &out), 0) << out;

    // One line per session, each its own scenario with the next seed, each
    // mod unloaded cleanly; the frames they played.
    uint64_t frames_played = 0;
    for (size_t i = 0; i < scenarios.size(); ++i) {
        std::string head = "session " + std::to_string(i + 1) + " of 5  " + scenarios[i] + ", seed " +
                           std::to_string(i + 1) + ": ";
        size_t at = ("\n" + out).find("\n" + head);  // where the line starts in out
        ASSERT_NE(at, std::string::npos) << head << "\n--- in ---\n" << out;
        std::string line = out.substr(at, out.find('\n', at) - at);
        frames_played += number(line.substr(head.size()));
        EXPECT_NE(line.find(" 240.0 s, "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 14), "quorl_unload 0") << line;
    }

    Data d = read_data(e2e::read_file(dir + "/mods/quorl_fps/insights/data.txt"));
    EXPECT_EQ(d.sessions, 5u);
    EXPECT_EQ(d.tier_time_ms, d.play_ms) << "play time is the tiers' time";
    EXPECT_LE(d.play_ms, 5u * 240000) << "at most the five sessions' simulated time";
    EXPECT_GE(d.play_ms, 5u * 239000) << "every session's play time summed";
    EXPECT_LE(d.all.frames, frames_played);
    EXPECT_GE(d.all.frames + 5 * 10, frames_played) << "all but the first few frames of each session";
    EXPECT_GT(d.all.frames, 3000u * 10);

    std::string report = e2e::read_file(dir + "/mods/quorl_fps/insights/insights.txt");
    EXPECT_NE(report.find("\nSessions 5  play 20 min  frames sampled " + std::to_string(d.all.frames) + "  "),
              std::string::npos)
        << report;
    std::vector<Advice> advice = report_advice(report);
    ASSERT_FALSE(advice.empty());
    EXPECT_FALSE(find_advice(advice, "COLLECTING DATA")) << "well over 3000 frames";

    // Traffic and crowds: the highest band against the lowest (of 0 to 3)
    // that hold 600 frames, 300+ vehicles and 150+ pedestrians at the festival.
    struct Family {
        const char* prefix;
        const char* word;
    } families[] = {{"veh", "TRAFFIC"}, {"ped", "CROWDS"}};
    for (const Family& f : families) {
        int lo = -1, hi = -1;
        for (int n = 0; n <= 3; ++n) {
            auto r = d.ctx.find(f.prefix + std::to_string(n));
            if (r == d.ctx.end() || r->second.frames < 600) continue;
            if (lo < 0) lo = n;
            hi = n;
        }
        EXPECT_EQ(lo, 0) << f.prefix;
        ASSERT_EQ(hi, 3) << f.prefix;
        std::optional<Comparison> c = compare(d, f.prefix + std::to_string(hi), f.prefix + std::to_string(lo));
        ASSERT_TRUE(c);
        const Advice* a = find_advice(advice, std::string(f.word) + " COSTS ");
        ASSERT_TRUE(a) << f.word << "\n" << report;
        int pct = percent(c->drop);
        EXPECT_GE(pct, 15) << f.word;
        EXPECT_EQ(a->title, std::string(f.word) + " COSTS " + std::to_string(pct) + "% FPS");
        EXPECT_EQ(a->body.rfind("At " + band_label(f.prefix, hi) + " vs " + band_label(f.prefix, lo) + ": " +
                                    std::to_string(pct) + "% fewer fps, " + fpsrun::fixed(c->ratio, 1) + "x the hitches.",
                                0),
                  0u)
            << a->body;
    }

    // Weather against clear, night against day, interiors against outside.
    struct Cost {
        const char* key;
        const char* base;
        const char* title;  // before the percentage
        const char* after;  // after it
    } costs[] = {
        {"wx_rain", "wx_clear", "RAIN COSTS ", "% FPS"},   {"wx_storm", "wx_clear", "STORMS COSTS ", "% FPS"},
        {"night", "day", "NIGHT COSTS ", "% FPS"},         {"inside", "outside", "INTERIORS COST ", "% FPS"},
    };
    for (const Cost& k : costs) {
        std::optional<Comparison> c = compare(d, k.key, k.base);
        ASSERT_TRUE(c) << k.key;
        const Advice* a = find_advice(advice, k.title);
        ASSERT_TRUE(a) << k.title << "\n" << report;
        EXPECT_GT(c->drop, 0.1f) << k.key;
        EXPECT_EQ(a->title, k.title + std::to_string(percent(c->drop)) + k.after);
        if (std::string(k.key).rfind("wx_", 0) == 0)
            EXPECT_EQ(a->body.rfind(fpsrun::fixed(c->ratio, 1) + "x the hitches vs clear. ", 0), 0u) << a->body;
    }

    // Streaming: the highway against walking, the circling camera against a calm one.
    std::optional<Comparison> fast = compare(d, "mv_fast", "mv_foot");
    ASSERT_TRUE(fast);
    EXPECT_GT(fast->ratio, 3.0f);
    const Advice* a = find_advice(advice, "FAST DRIVING HITCHES ");
    ASSERT_TRUE(a) << report;
    EXPECT_EQ(a->title, "FAST DRIVING HITCHES " + fpsrun::fixed(fast->ratio, 1) + "X");
    const Record& mv_fast = d.ctx["mv_fast"];
    EXPECT_EQ(a->body.rfind(fpsrun::fixed(mv_fast.hitches * 60000.0 / mv_fast.sum_ms, 1) + " hitches/min when fast, ", 0),
              0u)
        << a->body;

    std::optional<Comparison> turn = compare(d, "cam_turn", "cam_calm");
    ASSERT_TRUE(turn);
    EXPECT_GT(turn->ratio, 1.8f);
    a = find_advice(advice, "FAST CAMERA TURNS HITCH ");
    ASSERT_TRUE(a) << report;
    EXPECT_EQ(a->title, "FAST CAMERA TURNS HITCH " + fpsrun::fixed(turn->ratio, 1) + "X");

    // The commute's two hotspots, at (-120, 271) and (-317, 112), are the
    // cells named, each a cell of data.txt with its hitches.
    float usual = std::max(0.1f, rate_of(d.all));
    std::vector<std::pair<int, int>> named;
    for (const Advice& h : advice) {
        if (h.title.rfind("HOTSPOT ", 0) != 0) continue;
        std::istringstream in(h.title.substr(8));
        double x = 0, y = 0;
        char comma = 0;
        std::string colon, word;
        uint64_t hitches = 0;
        in >> x >> comma >> y >> colon >> hitches >> word;
        EXPECT_EQ(word, "HITCHES") << h.title;
        std::pair<int, int> cell{static_cast<int>(std::floor(x / 200)), static_cast<int>(std::floor(y / 200))};
        EXPECT_EQ((cell.first + 0.5) * 200, x) << "a cell's centre: " << h.title;
        auto r = d.cells.find(cell);
        ASSERT_NE(r, d.cells.end()) << h.title;
        EXPECT_EQ(r->second.hitches, hitches) << h.title;
        EXPECT_GE(r->second.frames, 300u);
        EXPECT_GE(rate_of(r->second), 3 * usual) << h.title;
        EXPECT_EQ(h.body.rfind(fpsrun::fixed(rate_of(r->second) / usual, 1) + "x the usual hitch rate, " +
                                   fpsrun::fixed(fps_of(r->second), 1) + " fps there.",
                               0),
                  0u)
            << h.body;
        named.push_back(cell);
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::pair<int, int>>{{-2, 0}, {-1, 1}})) << report;

    // quorl-sim's summary ends with the same advice, best first, ten at most.
    size_t heading = out.find("\n  advice the mod gave (mods/quorl_fps/insights/insights.txt):\n");
    ASSERT_NE(heading, std::string::npos) << out;
    std::string shown = out.substr(heading + 1);
    for (size_t i = 0; i < std::min<size_t>(advice.size(), 10); ++i) {
        std::string n = std::to_string(i + 1);
        EXPECT_NE(shown.find("\n    " + std::string(n.size() < 2 ? " " : "") + n + ". " + advice[i].title + "\n        " +
                             advice[i].body + "\n"),
                  std::string::npos)
            << advice[i].title << "\n--- in ---\n" << shown;
    }
    if (advice.size() > 10)
        EXPECT_NE(shown.find("\n    (+" + std::to_string(advice.size() - 10) + " more)\n"), std::string::npos) << shown;
}

}  // namespace
