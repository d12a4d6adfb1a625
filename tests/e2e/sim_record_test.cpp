// What quorl-sim tells about a session: the record's lines (seconds and
// events, from what the game saw), the plot, and the summary's messages,
// culled counts and the mods' own cost. One short session with quorl_fps and
// game_mod: a tier step on Ctrl+PageUp, a notification and a cull from
// game_mod's actions, and one hitch from the scenario's frame times.
#include "e2e_support.h"
#include "fps_run.h"
#include "mod_session.h"
#include "plot.h"
#include "progress.h"
#include "record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

namespace {

namespace gb = quorl::game_build;

// ---------------------------------------------------------------------------
// A small JSON reader for the record's lines: objects, strings, numbers,
// null. A value is kept as its text; nested objects flatten to "a.b" keys.

struct JsonReader {
    // Held by reference, so the line given to the reader must outlive it. parse_line's argument
    // does.
    const std::string& s;
    size_t i = 0;
    // Assignment by key means a repeated key keeps its last value. Strings lose their quotes here,
    // so the string "null" and a bare null end up the same.
    std::map<std::string, std::string> out;
    bool ok = true;

    // Newlines and carriage returns are not skipped: the record is one object a line, and a stray
    // one makes the parse fail.
    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    // A mismatch leaves ok alone and moves past nothing but blanks, so callers can use this to
    // probe for an optional comma or an empty object. Where the character is required, the caller
    // calls fail() itself.
    bool eat(char c) {
        space();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    std::string string() {
        if (!eat('"')) return fail();
        std::string v;
        while (i < s.size() && s[i] != '"') {
            unsigned char c = static_cast<unsigned char>(s[i]);
            // A raw control character inside a string is an error, so a writer that forgets to
            // escape one fails the test. The unsigned cast above matters: as a signed char, a
            // UTF-8 byte of 0x80 or more would be negative and be refused here too.
            if (c < 0x20) return fail();
            if (c != '\\') {
                v += s[i++];
                continue;
            }
            if (++i >= s.size()) return fail();
            char e = s[i++];
            if (e == 'u') {
                if (i + 4 > s.size()) return fail();
                v += static_cast<char>(std::stoi(s.substr(i, 4), nullptr, 16));
                i += 4;
            } else {
                // Two parallel tables: the position of the escape letter in the first picks the
                // character in the second. For \n, the letter n is at index 5, and to[5] is the
                // newline.
                const char* from = "\"\\/bfnrt";
                const char* to = "\"\\/\b\f\n\r\t";
                const char* at = std::strchr(from, e);
                // strchr also finds the terminator when asked for a zero byte, so the second test
                // is needed to refuse a backslash followed by one.
                if (!at || !e) return fail();
                v += to[at - from];
            }
        }
        // The loop also ends when the input runs out; then there is no quote to eat and the
        // unterminated string is refused.
        if (!eat('"')) return fail();
        return v;
    }
    // Jumping to the end of the input makes the loops stop and each later eat() return false, so
    // the callers unwind without reading further. The empty return value lets string() fail in one
    // statement.
    std::string fail() {
        ok = false;
        i = s.size();
        return "";
    }
    void value(const std::string& key) {
        space();
        if (i >= s.size()) {
            fail();
        } else if (s[i] == '"') {
            out[key] = string();
        } else if (s[i] == '{') {
            // The dot joins the names on the way down: {"pools":{"peds":3}} is stored as
            // "pools.peds" with the text 3.
            object(key + ".");
        } else if (s.compare(i, 4, "null") == 0) {
            out[key] = "null";
            i += 4;
        } else {
            size_t used = 0;
            try {
                // stod is used for the length of the number and to reject what isn't one; true,
                // false and arrays throw and end the parse. The number itself is dropped.
                std::stod(s.substr(i), &used);
            } catch (const std::exception&) {
                fail();
                return;
            }
            // The text is kept as written, so tests can check the digits printed: "62.50" is not
            // equal to "62.5".
            out[key] = s.substr(i, used);
            i += used;
        }
    }
    void object(const std::string& prefix) {
        if (!eat('{')) {
            fail();
            return;
        }
        if (eat('}')) return;
        do {
            // If the key can't be read, fail() has moved to the end, so the colon test below fails
            // as well. That is also how a trailing comma is refused: after it a quote must follow,
            // not a brace.
            std::string key = string();
            if (!eat(':')) {
                fail();
                return;
            }
            value(prefix + key);
        } while (ok && eat(','));
        if (!eat('}')) fail();
    }
};

// The line's fields, or none when it is not one JSON object.
std::optional<std::map<std::string, std::string>> parse_line(const std::string& line) {
    JsonReader r{line};
    r.object("");
    r.space();
    // Both tests are needed. A failed parse also ends at line.size(), and a good object followed
    // by more text leaves ok true.
    if (!r.ok || r.i != line.size()) return std::nullopt;
    return r.out;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline gives no extra empty line after the final newline, but an empty line in the middle
    // is kept and then fails to parse.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// ---------------------------------------------------------------------------

constexpr double kHitchAt = 4.8;  // after 300 frames of 16 ms

// The session is played once and unloaded before the first test; the tests read its results and
// write their files into its directory. A test that ran it further would change what the others
// see.
struct RecordedSession : ::testing::Test {
    static void SetUpTestSuite() {
        run = new e2e::ModSession;
        run->dir = e2e::fresh_game_dir("sim_record");
        sim::SessionOptions o;
        o.game_dir = run->dir;
        // The order counts: the cost figures follow it, so costs[1] and "mod 2" are quorl_fps, and
        // the summary's list of names must match.
        o.mods = {e2e::test_mod_path("game_mod"), e2e::mod_path()};
        o.frame_ms = 0;
        std::string toml = "frame_times = [";
        for (int i = 0; i < 300; ++i) toml += "16.0, ";
        // The 80 ms frame starts at 300 x 16 ms = 4.8 s. The key and both actions come before it,
        // at least half a second apart, which fixes the order of events the test expects. The
        // route lasts far longer than the 6 s played.
        toml += "80.0, 16.0]\n"
                "[world]\nstart_hour = 12\ntime_scale = 0\n[[weather]]\ntype = \"clear\"\n"
                "[[route]]\ntravel = \"drive\"\nseconds = 1000\n"
                "[[keys]]\nat = 2.5\nkey = \"Ctrl+PageUp\"\n"
                "[[actions]]\nat = 3\nname = \"gm_message\"\n"
                "[[actions]]\nat = 3.5\nname = \"gm_cull\"\n";
        std::string error;
        ASSERT_TRUE(sim::parse_scenario(toml, "record.toml", &o.scenario, &error)) << error;
        // Set before start(), so the session begins from a known counter value.
        sim::host_state().virtual_counter = 1'000'000'000;
        ASSERT_TRUE(run->s.start(o, &error)) << error;
        run->run_until(6);
        // Both mods must unload with status 0; the summary test passes the same two zeros on.
        ASSERT_EQ(run->s.unload_all(), (std::vector<int32_t>{0, 0}));
    }
    static void TearDownTestSuite() {
        delete run;
        run = nullptr;
    }
    static e2e::ModSession* run;
};
e2e::ModSession* RecordedSession::run = nullptr;

TEST_F(RecordedSession, RecordLinesParseAndHoldTheSession) {
    sim::Session& s = run->s;
    std::string path = run->dir + "/session.jsonl";
    std::string error;
    ASSERT_TRUE(sim::write_record(path, s.timeline(), &error)) << error;
    std::string text = e2e::read_file(path);
    // The file and the string are the same bytes, so what is checked below holds for both.
    EXPECT_EQ(text, sim::record_jsonl(s.timeline()));

    std::vector<std::map<std::string, std::string>> seconds, events;
    double last_t = 0;
    for (const std::string& line : split_lines(text)) {
        auto fields = parse_line(line);
        ASSERT_TRUE(fields) << line;
        double t = std::stod(fields->at("t"));
        // Equal times are allowed: a message and the controls event of the same frame share one.
        EXPECT_GE(t, last_t) << "lines are in time order: " << line;
        last_t = t;
        (fields->count("event") ? events : seconds).push_back(*fields);
    }

    // One line per second, which together hold every frame.
    ASSERT_EQ(seconds.size(), 6u);
    uint64_t frames = 0;
    for (size_t i = 0; i < seconds.size(); ++i) {
        const auto& row = seconds[i];
        // A row is stamped with the end of its second: the first is "1.000".
        EXPECT_EQ(row.at("t"), std::to_string(i + 1) + ".000");
        frames += std::stoull(row.at("frames"));
        for (const char* key : {"fps", "low1", "density", "parked", "pools.peds", "pools.vehicles",
                                "pools.objects", "pools.buildings", "pools.other"})
            EXPECT_TRUE(row.count(key)) << key;
        EXPECT_EQ(row.at("weather"), "clear");
        // The row shows the tier at the end of its second. The key comes at 2.5 s, so the rows for
        // 1.000 and 2.000 say ULTRA and the one for 3.000 already says HIGH.
        EXPECT_EQ(row.at("tier"), i < 2 ? "ULTRA" : "HIGH") << "second " << i + 1;
    }
    EXPECT_EQ(frames, s.frames());
    // 1000 / 16 = 62.5, a figure of the frame times: a count of whole frames in the second could
    // not give the half.
    EXPECT_EQ(seconds[0].at("fps"), "62.50") << "16 ms frames";

    // The events, in order, as the game saw them.
    std::vector<std::string> kinds;
    for (const auto& e : events) kinds.push_back(e.at("event"));
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"tier", "message", "message", "controls", "controls", "cull", "hitch"}));
    // The comparison above does not stop the test when it fails, so the size is asserted before
    // the events are indexed.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].at("from"), "ULTRA");
    EXPECT_EQ(events[0].at("to"), "HIGH");
    // The 0.05 s allows about three frames of 16 ms between the key and the change.
    EXPECT_NEAR(std::stod(events[0].at("t")), 2.5, 0.05);
    EXPECT_EQ(events[1].at("text"), "Quality tier: HIGH");
    EXPECT_EQ(events[1].count("title"), 0u) << "a notification has no title";
    EXPECT_EQ(events[2].at("text"), std::string(250, 'n')) << "cut to 250 bytes by the runtime";
    EXPECT_NEAR(std::stod(events[2].at("t")), 3.0, 0.05);
    // gm_message also disables one control (not a menu control) for one frame.
    EXPECT_EQ(events[3].at("count"), "1");
    EXPECT_EQ(events[3].at("menu"), "0");
    EXPECT_EQ(events[3].at("t"), events[2].at("t"));
    EXPECT_EQ(events[4].at("count"), "0");
    EXPECT_EQ(events[4].at("menu"), "0");
    EXPECT_NEAR(std::stod(events[4].at("t")), std::stod(events[3].at("t")) + 0.016, 1e-6) << "the next frame's";
    const auto& removed = s.world().stats().removed_by_script;
    EXPECT_EQ(events[5].at("vehicles"), std::to_string(removed[static_cast<size_t>(gb::PoolKind::Vehicle)]));
    EXPECT_EQ(events[5].at("peds"), std::to_string(removed[static_cast<size_t>(gb::PoolKind::Ped)]));
    // Without these two, the comparisons above would also pass if nothing had been culled, as 0
    // equals 0.
    EXPECT_GT(std::stoull(events[5].at("vehicles")), 0u);
    EXPECT_GT(std::stoull(events[5].at("peds")), 0u);
    EXPECT_EQ(events[6].at("ms"), "80.00");
    // A hitch is stamped when its frame ends: 4.8 + 0.08 = 4.88 s.
    EXPECT_NEAR(std::stod(events[6].at("t")), kHitchAt + 0.08, 1e-6);
    for (const auto& row : seconds) EXPECT_EQ(row.at("menu_controls"), "0") << "no menu in this session";
}

TEST_F(RecordedSession, SummaryShowsMessagesCulledAndCost) {
    sim::SummaryInput in;
    in.report = run->s.report();
    in.mods = {"game_mod", "quorl_fps"};
    in.unload_status = {0, 0};
    std::string summary = sim::format_summary(in);
    const sim::SessionReport& r = in.report;
    const auto& removed = r.world.removed_by_script;
    ASSERT_EQ(r.messages.size(), 2u);
    // Prints a time with one decimal, as the messages' lines in the summary do.
    auto at = [](double t) {
        std::ostringstream ss;
        ss.setf(std::ios::fixed);
        ss.precision(1);
        ss << t;
        return ss.str();
    };
    // Each text starts with a newline, which ties it to the start of a line and its exact indent.
    // The cost lines are matched no further than "mean", since the figures after it differ from
    // run to run.
    std::string want_lines[] = {
        "\n  culled        " + std::to_string(removed[static_cast<size_t>(gb::PoolKind::Vehicle)]) + " vehicles, " +
            std::to_string(removed[static_cast<size_t>(gb::PoolKind::Ped)]) + " peds removed by the mods\n",
        "\n  messages      2:\n    " + at(r.messages[0].t) + " s  Quality tier: HIGH\n    " + at(r.messages[1].t) +
            " s  " + std::string(250, 'n') + "\n",
        "\n  mod 1 cost    mean ",
        "\n  mod 2 cost    mean ",
    };
    for (const std::string& want : want_lines) EXPECT_NE(summary.find(want), std::string::npos) << want << summary;

    // The figures exist and are sane; how large they are is the machine's.
    ASSERT_EQ(r.costs.size(), 2u);
    for (const sim::ModCost& c : r.costs) {
        EXPECT_EQ(c.frames, run->s.frames() - 1) << "all frames after the one that ran the start hooks";
        for (const sim::CostFigures& f : {c.cpu, c.wall}) {
            EXPECT_GE(f.mean_ms, 0);
            EXPECT_GE(f.p99_ms, 0);
            EXPECT_GE(f.max_ms, f.p99_ms);
            EXPECT_GE(f.max_ms, f.mean_ms);
            // The worst frame's time must lie inside the session, which also shows that it was
            // set.
            EXPECT_GT(f.max_at_s, 0);
            EXPECT_LE(f.max_at_s, r.simulated_s);
        }
        EXPECT_GE(c.file_ms, 0);
    }
    EXPECT_GT(r.costs[1].file_ms, 0) << "quorl_fps logs, and every log line is flushed";
}

TEST_F(RecordedSession, PlotIsAPngOfThePlotsSize) {
    std::string path = run->dir + "/session.png";
    sim::PlotInput in;
    in.title = "record test";
    in.timeline = &run->s.timeline();
    std::string error;
    ASSERT_TRUE(sim::write_plot(path, in, &error)) << error;
    std::string png = e2e::read_file(path);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    int w = 0, h = 0, channels = 0;
    // The last argument asks for four channels in the pixels returned, while channels reports what
    // the file itself holds. The check for 4 below is therefore about the file, not the
    // conversion.
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                              static_cast<int>(png.size()), &w, &h, &channels, 4);
    ASSERT_NE(px, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, sim::kPlotWidth);
    EXPECT_EQ(h, sim::kPlotHeight);
    EXPECT_EQ(channels, 4);
    // The picture is what draw_plot drew.
    std::vector<uint8_t> drawn = sim::draw_plot(in);
    // PNG is lossless, so drawing the same input again must give the same bytes. The comparison
    // runs over the length of drawn, which has to match the decoded width x height x 4.
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), px));
    stbi_image_free(px);
}

TEST(SimRecord, JsonStringsAreEscapedAndUtf8) {
    struct Case {
        std::string text, json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\x", "\"C:\\\\x\""},
        {"tab\there\nnext\r", "\"tab\\there\\nnext\\r\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"caf\xC3\xA9 \xE2\x80\xBA \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x80\xBA \xF0\x9F\x98\x80\""},
        // Not UTF-8: each bad byte is U+FFFD.
        {"\xFF", "\"\xEF\xBF\xBD\""},
        {"a\xE2\x80", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},  // cut in the middle of a character
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},      // an overlong form
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(sim::json_string(c.text), c.json) << c.text;
}

TEST(SimRecord, TierComesFromTheActiveModifier) {
    struct Case {
        const char* modifier;  // none: no modifier
        const char* tier;
    } cases[] = {
        {nullptr, "ULTRA"},
        {"quorl_fps_high", "HIGH"},
        {"quorl_fps_medium", "MEDIUM"},
        {"quorl_fps_low", "LOW"},
        {"quorl_fps_potato", "POTATO"},
        {"game_mod_flat", "game_mod_flat"},  // another script's modifier, by its name
    };
    for (const Case& c : cases) {
        sim::Modifier m;
        if (c.modifier) m.name = c.modifier;
        // No modifier is passed as a null pointer, not as one with an empty name, and reads as
        // ULTRA.
        EXPECT_EQ(sim::tier_of_modifier(c.modifier ? &m : nullptr), c.tier);
    }
}

// A benchmark's bar says what ran: a run that ended at its time by its
// length, one stopped early (or ended by the replay) by the seconds it ran.
TEST(SimPlot, BenchmarkLabelSaysWhatRan) {
    struct Case {
        double ran, asked;
        const char* label;
    } cases[] = {
        {60.2, 60, "benchmark 60 s: AVG 1"},  // ended at the first update step after its time
        {36.4, 60, "benchmark 36 s (of 60 s): AVG 1"},
        {59.0, 60, "benchmark 59 s (of 60 s): AVG 1"},
        {0.3, 30, "benchmark 0 s (of 30 s): AVG 1"},
        {120.1, 120, "benchmark 120 s: AVG 1"},
    };
    // The shorter form needs the run to have reached its time: 60.2 of 60 drops the "(of 60 s)",
    // 59.0 of 60 keeps it. Seconds are shown whole, so 36.4 prints as 36 and 0.3 as 0.
    for (const Case& c : cases) EXPECT_EQ(sim::benchmark_label(c.ran, c.asked, "AVG 1"), c.label) << c.ran;
}

// Where the game dropped the mod's modifier at an interior's door, the span
// without a modifier is the game's doing, not a tier auto-tune or the player
// chose: its band is marked apart, until the mod's re-assert (every 5 s)
// brings its tier back.
TEST(SimPlot, AnInteriorThatDropsTheModifierHasABandOfItsOwn) {
    sim::Scenario sc = fpsrun::city(30, sim::Travel::Walk);
    // The first leg ends at 10 s, which is where the dropped band has to begin.
    sc.route[0].seconds = 10;
    // A copy of the first leg, changed to an interior and made longer than the 20 s played, so the
    // walk doesn't come out again and add another change.
    sim::RouteLeg inside = sc.route[0];
    inside.seconds = 3600;
    inside.interior = 7;
    sc.route.push_back(inside);
    fpsrun::Run run;
    // With auto off the tier stays LOW, so auto-tune can't add bands of its own.
    run.start("plot_interior", sc, "[mod]\ntier = \"LOW\"\nauto = false\n", {}, 16.667);
    // Leaves 10 s after the door, enough for a re-assert by about 15 s at the latest.
    run.run_to(20);
    const std::vector<sim::TierBand> bands = sim::tier_bands(run.s.timeline(), 20);
    std::string seen;
    for (const sim::TierBand& b : bands) seen += b.tier + (b.game_dropped ? "(dropped) " : " ");
    // Asserted, since bands[2] is read next and must be the dropped one.
    ASSERT_EQ(seen, "ULTRA LOW ULTRA(dropped) LOW ") << "the game's own look before the mod's start is no drop";
    EXPECT_NEAR(bands[2].from, 10.0, 0.05);
    EXPECT_GT(bands[2].to, bands[2].from);
    // The door can fall anywhere between two re-asserts, so the band may be much shorter than the
    // 5 s period; 0.1 s is allowed on top of it.
    EXPECT_LE(bands[2].to - bands[2].from, 5.1);
    // The last band has no change to close it and ends at the time passed to tier_bands.
    EXPECT_EQ(bands.back().to, 20.0);
}

}  // namespace
