// The start-up configuration through the real library: the embedded text and
// quorl.toml in the game folder, the start-up line, the warnings, and the
// settings that change what the start does.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

sim::SessionOptions options_for(const std::string& dir, const std::string& embedded = "") {
    sim::SessionOptions o;
    o.game_dir = dir;
    o.mods = {e2e::mod_path()};
    o.embedded_config = embedded;
    return o;
}

// Returns void because a fatal gtest assertion ends in a plain return, which a function with a
// result could not compile.
void start(sim::Session& s, const sim::SessionOptions& o) {
    std::string err;
    ASSERT_TRUE(s.start(o, &err)) << err;
}

// The lines right after the "mod:" line that carry the "config: " prefix.
std::vector<std::string> warnings_after_mod_line(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the string, so this is a prefix test;
    // "mod: " later in a line does not count.
    auto mod = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("mod: ", 0) == 0; });
    // Without a "mod:" line the result is empty, the same as for a log that has the line but no
    // warnings after it.
    if (mod == lines.end()) return out;
    // Stops at the first line without the prefix, so only the unbroken block counts. The start-up
    // line also begins with "config: " but stands before the "mod:" line and is therefore left
    // out.
    for (auto it = mod + 1; it != lines.end() && it->rfind("config: ", 0) == 0; ++it) out.push_back(*it);
    return out;
}

TEST(Config, StartupLineNamesTheSources) {
    struct Case {
        const char* name;
        std::string embedded;
        bool write_toml;
        const char* line;
    };
    // The byte counts are the lengths of the embedded text: "model_wait_ms = 100" is 19 characters
    // and its line feed makes 20, while "# hello" has no line feed and counts 7. A comment is
    // counted like any other text.
    const Case cases[] = {
        {"config_none", "", false, "config: embedded 0 bytes, quorl.toml not found"},
        {"config_embedded", "model_wait_ms = 100\n", false, "config: embedded 20 bytes, quorl.toml not found"},
        {"config_file", "", true, "config: embedded 0 bytes, quorl.toml read"},
        {"config_both", "# hello", true, "config: embedded 7 bytes, quorl.toml read"},
    };
    for (const Case& c : cases) {
        std::string dir = e2e::fresh_game_dir(c.name);
        // Uses a valid setting, because the case also expects that no warning follows.
        if (c.write_toml) e2e::write_file(dir + "/quorl.toml", "[quorl]\nupdate = true\n");
        sim::Session s;
        start(s, options_for(dir, c.embedded));
        s.frame();
        s.unload_all();
        auto lines = e2e::log_lines(dir + "/quorl.log");
        // Fatal, since the next line reads index 1 and would run past the end of a shorter log.
        ASSERT_GE(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[1], c.line) << c.name;
        EXPECT_TRUE(warnings_after_mod_line(lines).empty()) << c.name;
    }
}

TEST(Config, WarningsFollowTheModLineInOrder) {
    std::string dir = e2e::fresh_game_dir("config_warnings");
    e2e::write_file(dir + "/quorl.toml",
                    "\xEF\xBB\xBF# settings\r\n"
                    "model_wait_ms = 60001\r\n"
                    "colour = 'red'\r\n"
                    "[telemetry]\r\n"
                    "url = \"http://x\\q\"\r\n"
                    "level = 3\r\n"
                    "on = yes\r\n"
                    "[mod.overlay]\r\n"
                    "scale = [1, 2]\r\n");
    sim::Session s;
    // 18 bytes for the first line and 15 for the second give the 33 bytes expected in the start-up
    // line.
    start(s, options_for(dir, "profile_ms = soon\nno equals sign\n"));
    s.frame();
    EXPECT_EQ(s.mod(0).unload(), 0);

    auto lines = e2e::log_lines(dir + "/quorl.log");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "config: embedded 33 bytes, quorl.toml read");
    // The order is part of the expectation: syntax errors first, the embedded text before the
    // file, then bad values and unknown names, again embedded first. 60001 is reported as out of
    // range although it is a number. The unknown section gets a single warning, not one for each
    // of its keys, and [mod.overlay] is accepted as a section.
    EXPECT_EQ(warnings_after_mod_line(lines),
              (std::vector<std::string>{
                  "config: embedded config line 2: expected `key = value`",
                  "config: quorl.toml line 5: unknown escape (use \\\" \\\\ \\n \\t)",
                  "config: quorl.toml line 9: arrays and inline tables are not supported",
                  "config: bad value for `quorl.profile_ms`: soon",
                  "config: bad value for `quorl.model_wait_ms`: 60001",
                  "config: unknown setting `quorl.colour`",
                  "config: unknown section `[telemetry]` (known: [quorl], [keys], [mod])",
              }));
}

TEST(Config, EnabledDecidesWhetherTheRuntimeRuns) {
    struct Case {
        const char* name;
        std::string embedded;
        const char* toml;  // null: no quorl.toml
        bool runs;
    };
    // Together these fix the rules for the value: keys before any header belong to [quorl],
    // section and key names ignore case, "no" and "Off" count as false, the file wins over the
    // embedded text, and a value that is no boolean leaves the mod enabled.
    const Case cases[] = {
        {"config_disabled_file", "", "enabled = false\n", false},
        {"config_disabled_header", "", "[Quorl]\nENABLED = Off\n", false},
        {"config_disabled_embedded", "enabled = no", nullptr, false},
        {"config_file_overrides", "enabled = no", "[quorl]\nenabled = true\n", true},
        {"config_bad_value_keeps_default", "", "enabled = nope\n", true},
    };
    for (const Case& c : cases) {
        std::string dir = e2e::fresh_game_dir(c.name);
        if (c.toml != nullptr) e2e::write_file(dir + "/quorl.toml", c.toml);
        sim::Session s;
        start(s, options_for(dir, c.embedded));
        s.run_seconds(0.1);
        auto lines = e2e::log_lines(dir + "/quorl.log");
        bool disabled_line = e2e::has_line(lines, "quorl.enabled = false: not running any actions");
        if (c.runs) {
            EXPECT_FALSE(disabled_line) << c.name;
            // The second argument is the length of the name, 14 here. A running mod answers -1 for
            // a name it does not know; the disabled one below answers -2 even for "menu", so the
            // two states can be told apart.
            EXPECT_EQ(s.mod(0).queue_action("no_such_action", 14), -1) << c.name;
            EXPECT_EQ(s.mod(0).unload(), 0) << c.name;
        } else {
            ASSERT_GE(lines.size(), 3u) << c.name;
            EXPECT_EQ(lines[2], "quorl.enabled = false: not running any actions") << c.name;
            // Exactly three lines: the first one, the configuration line and the disabled notice.
            // Any further line would mean that something started after the notice.
            EXPECT_EQ(lines.size(), 3u) << "nothing of the mod starts: " << c.name;
            EXPECT_EQ(s.mod(0).queue_action("menu", 4), -2) << c.name;
            EXPECT_EQ(s.mod(0).unload(), 1) << c.name;
        }
    }
}

TEST(Config, LogFileFalseWritesNoLogFile) {
    std::string dir = e2e::fresh_game_dir("config_no_log_file");
    e2e::write_file(dir + "/quorl.toml", "log_file = false\n");
    // Remembers how much debugger output exists already, so that the search below sees only text
    // added by this session and not a line from an earlier one.
    size_t debug_before = sim::debug_output_text().size();
    sim::Session s;
    start(s, options_for(dir));
    s.run_seconds(0.1);
    EXPECT_EQ(s.mod(0).unload(), 0);

    for (const std::string& f : s.report().files)
        EXPECT_FALSE(f.size() >= 4 && f.compare(f.size() - 4, 4, ".log") == 0) << f;
    // The lines still reach the debugger output.
    std::string debug = sim::debug_output_text().substr(debug_before);
    // The leading "] " ties the match to the end of a time stamp, and the trailing CR LF makes
    // sure the line ends there.
    EXPECT_NE(debug.find("] config: embedded 0 bytes, quorl.toml read\r\n"), std::string::npos) << debug;
}

// An existing log stays as it was: nothing opens it, not even to truncate it.
TEST(Config, LogFileFalseLeavesAnExistingLogUntouched) {
    std::string dir = e2e::fresh_game_dir("config_no_log_file_existing");
    const std::string old_log = "[     1.000] an earlier session\r\n";
    e2e::write_file(dir + "/quorl.log", old_log);
    e2e::write_file(dir + "/quorl.toml", "log_file = false\n");
    sim::Session s;
    start(s, options_for(dir));
    s.run_seconds(0.1);
    EXPECT_EQ(s.mod(0).unload(), 0);
    // Compares raw bytes, time stamp and CR LF included, so an appended line or a truncation would
    // both show.
    EXPECT_EQ(e2e::read_file(dir + "/quorl.log"), old_log);
}

// A field of 4096 bytes without a NUL is configuration text to its last
// byte: here the last byte turns "n" (not a boolean) into "no".
TEST(Config, EmbeddedFieldWithoutANulIsReadWhole) {
    std::string dir = e2e::fresh_game_dir("config_embedded_full");
    const std::string last = "\nenabled = no";
    // "# padding\n" is 10 bytes and the tail 13, so 4073 "#" characters fill the gap: 10 + 4073 +
    // 13 = 4096. The fill is one long comment line, ended by the line feed that opens the tail.
    std::string embedded = "# padding\n" + std::string(4096 - 10 - last.size(), '#') + last;
    ASSERT_EQ(embedded.size(), 4096u);
    sim::Session s;
    start(s, options_for(dir, embedded));
    s.frame();
    auto lines = e2e::log_lines(dir + "/quorl.log");
    // Exactly three lines also rules out a bad-value warning, which a lost last byte would have
    // caused.
    ASSERT_EQ(lines.size(), 3u) << e2e::read_file(dir + "/quorl.log");
    EXPECT_EQ(lines[1], "config: embedded 4096 bytes, quorl.toml not found");
    EXPECT_EQ(lines[2], "quorl.enabled = false: not running any actions");
    EXPECT_EQ(s.mod(0).unload(), 1);
}

TEST(Config, FileBytesThatAreNotUtf8ReadAsReplacementCharacters) {
    std::string dir = e2e::fresh_game_dir("config_not_utf8");
    // The single invalid byte 0xFF should come back in the warning as U+FFFD, the three bytes EF
    // BF BD. The value is then no boolean, so the mod stays enabled and unload gives 0.
    e2e::write_file(dir + "/quorl.toml", "enabled = o\xFFn\n");
    sim::Session s;
    start(s, options_for(dir));
    s.frame();
    EXPECT_EQ(s.mod(0).unload(), 0);
    EXPECT_EQ(warnings_after_mod_line(e2e::log_lines(dir + "/quorl.log")),
              (std::vector<std::string>{"config: bad value for `quorl.enabled`: o\xEF\xBF\xBDn"}));
}

TEST(Config, FileIsReadUpToItsFirst64KiB) {
    // Byte 65536 falls inside the value of log_file: what was read is "fals",
    // which is not a boolean; the line after the cut is never read.
    std::string dir = e2e::fresh_game_dir("config_cut");
    // A setting that must be warned about, which proves that the start of the file was read as
    // well as its end.
    std::string text = "bogus = 1\n";
    const std::string cut_line = "log_file = fals";
    while (text.size() + 64 <= 65536 - cut_line.size()) text += "# " + std::string(61, '-') + "\n";
    // Fills the rest with one comment line. The loop adds 64 bytes at a time and stops at 65482;
    // 37 dots plus "#" and the line feed bring it to 65521, and the 15 bytes of cut_line reach
    // 65536. The gap must be at least 2 bytes, or the unsigned count wraps; here it is 39.
    text += "#" + std::string(65536 - cut_line.size() - text.size() - 2, '.') + "\n";
    text += cut_line;
    ASSERT_EQ(text.size(), 65536u);
    // Completes the word to "false" beyond the limit. Had it been read, log_file would be off and
    // there would be no log to check.
    text += "e\nenabled = false\n";
    e2e::write_file(dir + "/quorl.toml", text);

    sim::Session s;
    start(s, options_for(dir));
    s.frame();
    EXPECT_EQ(s.mod(0).unload(), 0) << "the enabled line after the cut must not count";

    auto lines = e2e::log_lines(dir + "/quorl.log");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "config: embedded 0 bytes, quorl.toml read");
    EXPECT_EQ(warnings_after_mod_line(lines), (std::vector<std::string>{
                                                  "config: unknown setting `quorl.bogus`",
                                                  "config: bad value for `quorl.log_file`: fals",
                                              }));
}

}  // namespace

namespace {

// `count` lines made by `line` (given the line's index), after `head`.
std::string many_lines(const std::string& head, size_t count, std::string (*line)(size_t)) {
    std::string text = head;
    for (size_t i = 0; i < count; ++i) text += line(i);
    return text;
}

TEST(Config, AFloodOfBadLinesIsCappedPerFile) {
    // Every warning is a log line flushed to disk on its own: a settings.toml
    // of 100 000 bad lines once took seconds and megabytes of log, at every
    // start. Each file (or kind) shows its first 20, then how many more.
    const std::string kMore = " \xE2\x80\xA6 and ";
    struct Case {
        const char* name;
        const char* file;  // below the game folder
        std::string text;
        std::vector<std::string> first_two;
        std::string last;
    };
    // Each total is the number of warnings less the 20 shown: 100000 gives 99980. The sections
    // case has one bad key besides its 5000 sections, so 5001 gives 4981, which shows that both
    // kinds share one limit for that file. Unknown keys and sections of quorl.toml are counted
    // without a file name in the closing line.
    const Case cases[] = {
        {"flood_settings_lines", "mods/quorl_fps/settings.toml",
         many_lines("[mod]\n", 100000, [](size_t) { return std::string("bad line\n"); }),
         {"config: settings.toml line 2: expected `key = value`", "config: settings.toml line 3: expected `key = value`"},
         "config: settings.toml" + kMore + "99980 more"},
        {"flood_settings_sections", "mods/quorl_fps/settings.toml",
         many_lines("[mod]\n\xff = 1\n", 5000,
                    [](size_t i) { return "[other" + std::to_string(i) + "]\nk = 1\n"; }),
         {"config: settings.toml line 2: bad key (use letters, digits, `_`, `-` and `.`)",
          "config: settings.toml: section `[other0]` ignored (only [mod...] and [keys] are read there)"},
         "config: settings.toml" + kMore + "4981 more"},
        {"flood_settings_keys", "mods/quorl_fps/settings.toml",
         many_lines("[keys]\n", 3000, [](size_t i) { return "nothing_" + std::to_string(i) + " = \"F5\"\n"; }),
         {"config: `keys.nothing_0`: no action has that name", "config: `keys.nothing_1`: no action has that name"},
         "config:" + kMore + "2980 more"},
        {"flood_quorl_toml", "quorl.toml", many_lines("", 20000, [](size_t) { return std::string("?\n"); }),
         {"config: quorl.toml line 1: expected `key = value`", "config: quorl.toml line 2: expected `key = value`"},
         "config: quorl.toml" + kMore + "19980 more"},
        {"flood_quorl_sections", "quorl.toml",
         many_lines("", 3000, [](size_t i) { return "[s" + std::to_string(i) + "]\nk = 1\n"; }),
         {"config: unknown section `[s0]` (known: [quorl], [keys], [mod])",
          "config: unknown section `[s1]` (known: [quorl], [keys], [mod])"},
         "config:" + kMore + "2980 more"},
    };
    for (const Case& c : cases) {
        std::string dir = e2e::fresh_game_dir(c.name);
        e2e::write_file(dir + "/" + c.file, c.text);
        sim::Session s;
        start(s, options_for(dir));
        s.frame();
        EXPECT_EQ(s.mod(0).unload(), 0);
        std::vector<std::string> warnings = warnings_after_mod_line(e2e::log_lines(dir + "/quorl.log"));
        ASSERT_GE(warnings.size(), 21u) << c.name;
        // 21 is the 20 shown plus the closing line. Index 21 is read only if this check fails,
        // when there are at least 22 entries, as gtest evaluates the streamed message on failure
        // alone.
        EXPECT_LE(warnings.size(), 21u) << c.name << ": " << warnings[21];
        EXPECT_EQ(std::vector<std::string>(warnings.begin(), warnings.begin() + 2), c.first_two) << c.name;
        EXPECT_EQ(warnings.back(), c.last) << c.name;
    }
}

}  // namespace
