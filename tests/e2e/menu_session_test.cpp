// The mod's menu played end to end through quorl-sim's command line: Ctrl+Insert
// opens it, the keyboard walks all ten pages (and, in the Windows build, the
// gamepad the quality-tier page), changing the target, the tier, auto-tune
// and its range, the world and stutter options and the overlay's place,
// running a benchmark and the insights report, and saving the settings. What
// the game saw is read from the session record: every view the menu movie
// was given, and the 144 menu controls disabled on every frame from the
// opening until 350 ms after the closing, and not later. A second session
// on the same game folder starts from the saved settings.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

namespace fs = std::filesystem;

namespace {

// --frame-ms 14: 71.4 fps, neither below nor clearly above the target of 72
// the walk sets, so auto-tune, switched on, keeps the tier the walk chose.
constexpr double kFrameS = 0.014;
constexpr double kStepS = 0.2;     // a script press's default spacing

// ---------------------------------------------------------------------------
// The record's lines: flat objects of strings and numbers (each value kept
// as its text; the pools object is skipped).

using Fields = std::map<std::string, std::string>;

std::optional<Fields> parse_line(const std::string& s) {
    Fields out;
    size_t i = 0;
    auto eat = [&](char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    auto string = [&](std::string* v) {
        if (!eat('"')) return false;
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\') {
                if (++i >= s.size()) return false;
                char e = s[i++];
                *v += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                continue;
            }
            *v += s[i++];
        }
        return eat('"');
    };
    if (!eat('{')) return std::nullopt;
    do {
        std::string key, value;
        if (!string(&key) || !eat(':')) return std::nullopt;
        if (i < s.size() && s[i] == '"') {
            if (!string(&value)) return std::nullopt;
        } else if (eat('{')) {
            while (i < s.size() && s[i] != '}') ++i;
            if (!eat('}')) return std::nullopt;
        } else {
            while (i < s.size() && s[i] != ',' && s[i] != '}') value += s[i++];
        }
        out[key] = value;
    } while (eat(','));
    if (!eat('}') || i != s.size()) return std::nullopt;
    return out;
}

struct Record {
    std::vector<Fields> seconds, events;
};

Record read_record(const std::string& path) {
    Record r;
    std::istringstream in(e2e::read_file(path));
    for (std::string line; std::getline(in, line);) {
        std::optional<Fields> f = parse_line(line);
        EXPECT_TRUE(f) << line;
        if (!f) continue;
        (f->count("event") ? r.events : r.seconds).push_back(*f);
    }
    return r;
}

double time_of(const Fields& f) { return std::stod(f.at("t")); }

// ---------------------------------------------------------------------------
// The walk: a script of presses, one after the other, each after the one
// before has been let go; screenshots of the pages as they open.

struct Walk {
    double t = 3.0;
    std::string args;
    std::vector<std::pair<std::string, double>> shots;  // page, time
    std::vector<double> pad_times;                      // gamepad presses
    std::string dir;

    void keys(const std::string& binding, int count = 1) {
        args += " --press \"" + when() + " " + binding + (count > 1 ? " x" + std::to_string(count) : "") + "\"";
        t += count * kStepS + kStepS;
    }
    void pad(const std::string& buttons, int count = 1) {
        args += " --pad \"" + when() + " " + buttons + (count > 1 ? " x" + std::to_string(count) : "") + "\"";
        for (int i = 0; i < count; ++i) pad_times.push_back(t + i * kStepS);
        t += count * kStepS + kStepS;
    }
    // A screenshot of the page just opened, once its view is on screen.
    void shot(const std::string& page) {
        shots.emplace_back(page, t);
        args += " --screenshot \"" + when() + ":" + shot_path(page) + "\"";
    }
    std::string shot_path(const std::string& page) const { return (fs::path(dir) / (page + ".png")).string(); }
    std::string when() const {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3fs", t);
        return buf;
    }
};

// A menu view as the record tells it.
struct View {
    std::string title, position, selected;
    bool operator==(const View&) const = default;
};

std::ostream& operator<<(std::ostream& o, const View& v) {
    return o << "{" << v.title << ", " << v.position << ", " << v.selected << "}";
}

// Whether `want` appears in `got` in order (other views may come between).
bool in_order(const std::vector<View>& got, const std::vector<View>& want, std::string* missing) {
    size_t at = 0;
    for (const View& w : want) {
        while (at < got.size() && !(got[at] == w)) ++at;
        if (at == got.size()) {
            std::ostringstream ss;
            ss << w;
            *missing = ss.str();
            return false;
        }
        ++at;
    }
    return true;
}

bool has_gamepad() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

std::string run_args(const std::string& game, const std::string& record, double seconds) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f", seconds);
    return "run --no-progress --game-dir \"" + game + "\" --mod \"" + e2e::mod_path() +
           "\" --frame-ms 14 --seed 1 --seconds " + secs + " --record \"" + record + "\"";
}

class MenuSession : public ::testing::Test {
protected:
    // Both sessions of the walk, played once for the tests of this suite.
    static void SetUpTestSuite() {
        game = new std::string(e2e::fresh_game_dir("menu_session"));
        fs::create_directories(*game + "/mods");
        walk = new Walk;
        // The records and screenshots, beside the game folder.
        walk->dir = e2e::fresh_game_dir("menu_session_out");
        Walk& w = *walk;
        w.keys("Ctrl+Insert");
        w.shot("root");
        // The root's rows: Overlay 0, ..., Auto-tune 4, Target FPS 5, Quality
        // tier 6, Auto-tune range 7, World and density 8, Stutter and flicker
        // 9, Insights 10, Benchmark 11, Overlay position 12, Live stats 13,
        // Reset stats 14, Save settings 15.
        w.keys("Down", 5);
        w.keys("Enter");
        w.shot("target");
        w.keys("Down", 5);  // 72 FPS
        w.keys("Enter");
        w.keys("Escape");
        w.keys("Down");
        if (has_gamepad()) {
            w.pad("a");
            w.shot("tier");
            w.pad("down", 2);  // MEDIUM
            w.pad("a");
            w.pad("b");
        } else {
            w.keys("Enter");
            w.shot("tier");
            w.keys("Down", 2);
            w.keys("Enter");
            w.keys("Escape");
        }
        w.keys("Down");
        w.keys("Enter");
        w.shot("range");
        w.keys("Enter");  // prettiest allowed: HIGH
        w.keys("Escape");
        w.keys("Down");
        w.keys("Enter");
        w.shot("world");
        w.keys("Enter");    // traffic: by tier -> 100%
        w.keys("Down", 3);  // Lock clear weather
        w.keys("Enter");
        w.keys("Escape");
        w.keys("Down");
        w.keys("Enter");
        w.shot("stutter");
        w.keys("Down", 5);  // Hitch threshold: 50 -> 75 ms
        w.keys("Enter");
        w.keys("Escape");
        w.keys("Down");
        w.keys("Enter");
        w.shot("insights");
        w.keys("Up", 2);  // from the first row round to "Write report now"
        w.keys("Enter");
        w.keys("Escape");
        w.keys("Down");
        w.keys("Enter");
        w.shot("benchmark");
        w.keys("Enter");    // Run 30 s
        w.keys("Down", 3);  // Stop now
        w.keys("Enter");
        w.keys("Escape");
        w.keys("Down");
        w.keys("Enter");
        w.shot("position");
        w.keys("Enter");    // Move right
        w.keys("Down", 4);  // Bigger
        w.keys("Enter");
        w.keys("Escape");
        w.keys("Down");
        w.keys("Enter");
        w.shot("live_stats");
        w.keys("Escape");
        w.keys("Up", 9);  // Auto-tune
        w.keys("Enter");
        w.keys("Down", 11);  // Save settings
        w.keys("Enter");
        w.keys("Escape");
        seconds = w.t + 2;

        out1 = new std::string;
        out2 = new std::string;
        status1 = e2e::run_sim(run_args(*game, record_path(1), seconds) + w.args, out1);
        log1 = new std::vector<std::string>(e2e::log_lines(*game + "/quorl.log"));
        settings = new std::string(e2e::read_file(*game + "/mods/quorl_fps/settings.toml"));
        status2 = e2e::run_sim(run_args(*game, record_path(2), 3), out2);
        log2 = new std::vector<std::string>(e2e::log_lines(*game + "/quorl.log"));
    }
    static void TearDownTestSuite() {
        delete game;
        delete walk;
        delete out1;
        delete out2;
        delete log1;
        delete log2;
        delete settings;
    }

    static std::string record_path(int session) {
        return (fs::path(walk->dir) / ("menu_" + std::to_string(session) + ".jsonl")).string();
    }

    static std::string* game;
    static Walk* walk;
    static double seconds;
    static int status1, status2;
    static std::string *out1, *out2, *settings;
    static std::vector<std::string>*log1, *log2;
};

std::string* MenuSession::game = nullptr;
Walk* MenuSession::walk = nullptr;
double MenuSession::seconds = 0;
int MenuSession::status1 = -1;
int MenuSession::status2 = -1;
std::string* MenuSession::out1 = nullptr;
std::string* MenuSession::out2 = nullptr;
std::string* MenuSession::settings = nullptr;
std::vector<std::string>* MenuSession::log1 = nullptr;
std::vector<std::string>* MenuSession::log2 = nullptr;

TEST_F(MenuSession, EveryPageShowsItsViewsInTheOrderWalked) {
    ASSERT_EQ(status1, 0) << *out1;
    Record r = read_record(record_path(1));
    std::vector<View> got;
    for (const Fields& e : r.events)
        if (e.at("event") == "menu") {
            EXPECT_EQ(e.at("scene"), "quorl_menu");
            EXPECT_EQ(e.count("search"), 0u) << "no page here takes text";
            got.push_back({e.at("title"), e.at("position"), e.at("selected")});
        }
    const std::string root = "Quorl FPS Framework";
    std::vector<View> want = {
        {root, "1/18", "Overlay"},
        {root, "6/18", "Target FPS"},
        {"Target FPS", "1/13", "30 FPS"},
        {"Target FPS", "6/13", "72 FPS"},
        {root, "6/18", "Target FPS"},
        {root, "7/18", "Quality tier"},
        {"Quality tier", "1/5", "ULTRA"},
        {"Quality tier", "2/5", "HIGH"},
        {"Quality tier", "3/5", "MEDIUM"},
        {root, "7/18", "Quality tier"},
        {root, "8/18", "Auto-tune range"},
        {"Auto-tune range", "1/3", "Prettiest allowed"},
        {root, "9/18", "World and density"},
        {"World and density", "1/8", "Traffic density"},
        {"World and density", "4/8", "Lock clear weather"},
        {root, "10/18", "Stutter and flicker"},
        {"Stutter and flicker", "1/8", "Hitch damper"},
        {"Stutter and flicker", "6/8", "Hitch threshold"},
        {root, "11/18", "Insights"},
        {root, "12/18", "Benchmark"},
        {"Benchmark", "1/5", "Run 30 s"},
        {"Benchmark", "4/5", "Stop now"},
        {root, "13/18", "Overlay position"},
        {"Overlay position", "1/8", "Move right"},
        {"Overlay position", "5/8", "Bigger"},
        {root, "14/18", "Live stats"},
        {"Live stats", "1/15", "Average"},
        {root, "14/18", "Live stats"},
        {root, "5/18", "Auto-tune"},
        {root, "16/18", "Save settings"},
    };
    std::string missing;
    EXPECT_TRUE(in_order(got, want, &missing)) << "no view " << missing << " where expected";

    // The Insights page ends in its two fixed rows, whatever the advice.
    std::vector<View> insights;
    for (const View& v : got)
        if (v.title == "Insights") insights.push_back(v);
    ASSERT_GE(insights.size(), 3u);
    size_t rows = std::stoul(insights[0].position.substr(insights[0].position.find('/') + 1));
    EXPECT_EQ(insights[0].position, "1/" + std::to_string(rows));
    EXPECT_EQ(insights[1], (View{"Insights", std::to_string(rows) + "/" + std::to_string(rows), "Reset insight data"}));
    EXPECT_EQ(insights[2],
              (View{"Insights", std::to_string(rows - 1) + "/" + std::to_string(rows), "Write report now"}));

    // Closed at the end: hidden once, after the last view.
    size_t hidden = 0;
    for (const Fields& e : r.events) hidden += e.at("event") == "menu_hidden";
    EXPECT_EQ(hidden, 1u);
    EXPECT_EQ(r.events.back().at("event"), "controls") << "the controls are the last to come back";
}

TEST_F(MenuSession, TheMenuControlsAreHeldOffWhileOpenAndFor350MsAfter) {
    ASSERT_EQ(status1, 0) << *out1;
    Record r = read_record(record_path(1));
    std::vector<const Fields*> controls;
    double first_view = -1, hidden = -1;
    for (const Fields& e : r.events) {
        const std::string& kind = e.at("event");
        if (kind == "controls") controls.push_back(&e);
        if (kind == "menu" && first_view < 0) first_view = time_of(e);
        if (kind == "menu_hidden") hidden = time_of(e);
    }
    // All 144 from the opening on, without a gap, then none.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0]->at("count"), "144");
    EXPECT_EQ(controls[0]->at("menu"), "144");
    EXPECT_EQ(controls[1]->at("count"), "0");
    EXPECT_EQ(controls[1]->at("menu"), "0");
    double opened = time_of(*controls[0]), released = time_of(*controls[1]);
    EXPECT_NEAR(opened, 3.0, kFrameS + 1e-6) << "the frame Ctrl+Insert went down in";
    EXPECT_LE(opened, first_view) << "held off before the view shows";
    ASSERT_GT(hidden, 0);
    // The close and the hide come in the same frame; the controls stay off
    // through the first frame 350 ms or more after it.
    EXPECT_GE(released - hidden, 0.350 - 1e-6);
    EXPECT_LE(released - hidden, 0.350 + kFrameS + 1e-6);

    // Second by second: every frame of a second within the open span had
    // them all; none outside it. (A second's row holds the frames up to the
    // first that ends at or past its end.)
    uint64_t full_seconds = 0;
    for (const Fields& s : r.seconds) {
        double end = time_of(s), from = end - 1.0, to = end + kFrameS;
        uint64_t frames = std::stoull(s.at("frames")), held = std::stoull(s.at("menu_controls"));
        if (from > opened && to < released) {
            EXPECT_EQ(held, frames) << "second ending " << end;
            ++full_seconds;
        } else if (to < opened || from > released) {
            EXPECT_EQ(held, 0u) << "second ending " << end;
        } else {
            EXPECT_LE(held, frames) << "second ending " << end;
        }
    }
    EXPECT_GT(full_seconds, 20u);
}

TEST_F(MenuSession, TheRowsDidWhatTheySay) {
    ASSERT_EQ(status1, 0) << *out1;
    const std::vector<std::string>& log = *log1;
    for (const char* line : {"menu: movie loaded", "menu: on screen", "menu: shown",
                             "quorl_fps: tier ULTRA -> MEDIUM (menu)", "quorl_fps: benchmark started (30 s, tier MEDIUM)"})
        EXPECT_TRUE(e2e::has_line(log, line)) << line;
    for (const std::string& line : log) EXPECT_EQ(line.find("failed"), std::string::npos) << line;

    Record r = read_record(record_path(1));
    std::vector<std::string> messages;
    bool bench_start = false, bench_end = false;
    std::vector<std::string> tiers;
    for (const Fields& e : r.events) {
        if (e.at("event") == "message") messages.push_back(e.at("text"));
        bench_start |= e.at("event") == "bench_start" && e.at("seconds") == "30";
        bench_end |= e.at("event") == "bench_end";
        if (e.at("event") == "tier") tiers.push_back(e.at("from") + " -> " + e.at("to"));
    }
    EXPECT_TRUE(bench_start);
    EXPECT_TRUE(bench_end) << "Stop now finishes the run at once";
    ASSERT_FALSE(tiers.empty());
    EXPECT_EQ(tiers[0], "ULTRA -> MEDIUM");
    for (const char* m : {"Insights written to mods\\quorl_fps\\insights\\insights.txt", "FPS framework settings saved"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), m), messages.end()) << m;

    // The files the rows wrote.
    EXPECT_FALSE(e2e::read_file(*game + "/mods/quorl_fps/insights/insights.txt").empty());
    EXPECT_FALSE(e2e::read_file(*game + "/mods/quorl_fps/bench/results.txt").empty());
    const std::string& s = *settings;
    for (const char* line : {"target_fps = \"72\"", "tier = \"MEDIUM\"", "auto = \"true\"", "auto_best = \"HIGH\"",
                             "auto_lightest = \"POTATO\"", "traffic = \"1.00\"", "clear_weather = \"true\"",
                             "spike_ms = \"75\"", "overlay_x = \"58\"", "overlay_scale = \"2.25\""})
        EXPECT_NE(("\n" + s).find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n--- in ---\n"
                                                                                      << s;
}

TEST_F(MenuSession, ASecondSessionStartsFromTheSavedSettings) {
    ASSERT_EQ(status1, 0) << *out1;
    ASSERT_EQ(status2, 0) << *out2;
    EXPECT_TRUE(e2e::has_line(*log2, "quorl_fps: started (tier MEDIUM, auto true, target 72 fps, overlay true)"))
        << "the second session's log; its output:\n" << *out2;
    Record r = read_record(record_path(2));
    ASSERT_FALSE(r.seconds.empty());
    EXPECT_EQ(r.seconds[0].at("tier"), "MEDIUM") << "its tier in force from the first second";
    for (const Fields& e : r.events) EXPECT_NE(e.at("event"), "menu") << "no menu was opened";
}

TEST_F(MenuSession, EachPageWasPhotographed) {
    ASSERT_EQ(status1, 0) << *out1;
    ASSERT_EQ(walk->shots.size(), 10u) << "the ten pages";
    std::vector<std::string> seen;
    for (const auto& [page, t] : walk->shots) {
        std::string png = e2e::read_file(walk->shot_path(page));
        ASSERT_GT(png.size(), 8u) << page;
        EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << page;
        int w = 0, h = 0, n = 0;
        unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                      static_cast<int>(png.size()), &w, &h, &n, 3);
        ASSERT_NE(pixels, nullptr) << page;
        EXPECT_EQ(w, 1920);
        EXPECT_EQ(h, 1080);
        // Much of the screen is more than the plain backdrop: the menu over it.
        size_t drawn = 0;
        for (int i = 0; i < w * h; ++i)
            drawn += !(pixels[3 * i] == 0x3A && pixels[3 * i + 1] == 0x4A && pixels[3 * i + 2] == 0x5A);
        stbi_image_free(pixels);
        EXPECT_GT(drawn, 50000u) << page;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), png), seen.end()) << page << " looks like an earlier page";
        seen.push_back(png);
    }
}

TEST_F(MenuSession, OnePageWalkedByGamepad) {
    if (!has_gamepad()) GTEST_SKIP() << "the Linux build of the mods reads no gamepad";
    ASSERT_EQ(status1, 0) << *out1;
    // The quality-tier page was opened, moved on, chosen from and left by the
    // gamepad alone: each of its presses changed the view within the frame
    // it went down in (no key was down then).
    Record r = read_record(record_path(1));
    ASSERT_EQ(walk->pad_times.size(), 5u);
    for (double pressed : walk->pad_times) {
        bool changed = false;
        for (const Fields& e : r.events)
            // (The record's times are in whole milliseconds.)
            if (e.at("event") == "menu" && time_of(e) >= pressed - 0.001 && time_of(e) <= pressed + kFrameS + 0.001)
                changed = true;
        EXPECT_TRUE(changed) << "no view change for the gamepad press at " << pressed << " s";
    }
}

}  // namespace
