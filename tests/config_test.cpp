// The configuration reader, its section views and value readers, and the
// start-up loading of the embedded text and quorl.toml.
#include "config.h"

#include "test_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quorl::rt;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The host is installed before each test body runs, so a test can call the reader and the loader
// without any setup of its own.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { quorl::test::install_test_host(); }
};

// Copies the entries into standard strings, which gtest can compare and print. Order and repeated
// keys are kept, so a test sees exactly what the reader stored.
Pairs entries_of(const ConfigDocument& doc) {
    Pairs out;
    for (const ConfigEntry& e : doc.entries) out.emplace_back(std::string(e.key.view()), std::string(e.value.view()));
    return out;
}

Pairs pairs_of(const Vec<NamedValue>& v) {
    Pairs out;
    for (const NamedValue& n : v) out.emplace_back(std::string(n.name), std::string(n.value));
    return out;
}

std::vector<std::string> strings_of(const Vec<String>& v) {
    std::vector<std::string> out;
    for (const String& s : v) out.emplace_back(s.view());
    return out;
}

// Joins the errors into one text with a newline after each, so a single comparison checks their
// number, order, line numbers and wording. An empty result means there were no errors.
std::string errors_of(const ConfigDocument& doc) {
    std::string out;
    for (const ConfigError& e : doc.errors) {
        out += std::string(display(e).view());
        out += "\n";
    }
    return out;
}

TEST_F(ConfigTest, ReaderEntries) {
    struct Case {
        const char* note;
        std::string text;
        Pairs expected;
    };
    // Keys are stored with their section in front. Above any header, `enabled` becomes
    // `quorl.enabled`, but `keys.menu` already names a section and stays as it is; under
    // [mod.overlay], `font.size` becomes `mod.overlay.font.size`. Raw literals hand their
    // backslashes to the reader untouched. The literal starting with \xC2\xA0 is split before the
    // letter a because a C++ hex escape would otherwise take that letter as another digit.
    const Case cases[] = {
        {"a key under [quorl]", "[quorl]\nenabled = yes", {{"quorl.enabled", "yes"}}},
        {"a key above any header belongs to [quorl]", "enabled = yes", {{"quorl.enabled", "yes"}}},
        {"header and key are lower-cased, the value is not", "[Quorl]\nENABLED = Off", {{"quorl.enabled", "Off"}}},
        {"a dotted key above any header keeps its own section", "keys.menu = F5\n[mod]\nx = 1",
         {{"keys.menu", "F5"}, {"mod.x", "1"}}},
        {"dotted header and dotted key", "[mod.overlay]\nfont.size = 2", {{"mod.overlay.font.size", "2"}}},
        {"header names are trimmed, a comment may follow", "[  keys ]   # bindings\nmenu = F5", {{"keys.menu", "F5"}}},
        {"basic string escapes", R"(s = "q\" b\\ n\n t\t")", {{"quorl.s", "q\" b\\ n\n t\t"}}},
        {"a comment after the closing quote", "s = \"a\tb\"  # tab inside", {{"quorl.s", "a\tb"}}},
        {"a # inside quotes is text", "s = \"a # b\"\nt = 'c # d'", {{"quorl.s", "a # b"}, {"quorl.t", "c # d"}}},
        {"a literal string keeps backslashes", R"(path = 'C:\Games\mods\n')", {{"quorl.path", R"(C:\Games\mods\n)"}}},
        {"empty strings are values", "a = \"\"\nb = ''", {{"quorl.a", ""}, {"quorl.b", ""}}},
        {"a bare value ends at # and is trimmed", "n = 42   # answer\nw = two words", {{"quorl.n", "42"}, {"quorl.w", "two words"}}},
        {"only the first = splits", "a = b = c\nb='x=y'", {{"quorl.a", "b = c"}, {"quorl.b", "x=y"}}},
        {"every occurrence of a key is an entry", "a = 1\na = 2", {{"quorl.a", "1"}, {"quorl.a", "2"}}},
        {"CRLF line ends, final line without one", "a = 1\r\nb = 'x'\r\nc = \"y\"", {{"quorl.a", "1"}, {"quorl.b", "x"}, {"quorl.c", "y"}}},
        {"blank and comment lines", "\n  # note\n\t\n# x = 1\na = 1\n\n", {{"quorl.a", "1"}}},
        {"byte-order marks on any line", "\xEF\xBB\xBF[keys]\n\xEF\xBB\xBF\xEF\xBB\xBF menu = F5",
         {{"keys.menu", "F5"}}},
        {"Unicode white space is trimmed", "\xC2\xA0" "a\xE3\x80\x80=\xE2\x80\x83 1 \xE2\x80\xA8", {{"quorl.a", "1"}}},
        {"non-ASCII text in values", "name = \"Caf\xC3\xA9\"\nb = \xE2\x9C\x93", {{"quorl.name", "Caf\xC3\xA9"}, {"quorl.b", "\xE2\x9C\x93"}}},
    };
    for (const Case& c : cases) {
        ConfigDocument doc = parse_config(c.text);
        EXPECT_EQ(entries_of(doc), c.expected) << c.note;
        // The right entries are not enough: these inputs are all valid, so an error reported
        // alongside them also fails the case.
        EXPECT_EQ(errors_of(doc), "") << c.note;
    }
}

TEST_F(ConfigTest, ReaderErrorsSkipTheLineAndGoOn) {
    struct Case {
        std::string line;
        const char* message;
    };
    // Some messages depend on which rule meets the line first. A value that is just a comment
    // counts as missing. A backslash as the last character is an unknown escape, not an unclosed
    // string, while in `"abc\"` the escaped quote is text and leaves the string open. In `'it''s'`
    // the string ends at the second quote, since doubling a quote does not escape it.
    const Case cases[] = {
        {"[[keys]]", "arrays of tables (`[[...]]`) are not supported"},
        {"[keys", "section header without `]`"},
        {"[keys] menu = F5", "unexpected text after the section header"},
        {"[bad name]", "bad section name"},
        {"[]", "bad section name"},
        {"[a..b]", "bad section name"},
        {"[.a]", "bad section name"},
        {"just words", "expected `key = value`"},
        {"a..b = 1", "bad key (use letters, digits, `_`, `-` and `.`)"},
        {".a = 1", "bad key (use letters, digits, `_`, `-` and `.`)"},
        {"a. = 1", "bad key (use letters, digits, `_`, `-` and `.`)"},
        {"= 1", "bad key (use letters, digits, `_`, `-` and `.`)"},
        {"two words = 1", "bad key (use letters, digits, `_`, `-` and `.`)"},
        {"caf\xC3\xA9 = 1", "bad key (use letters, digits, `_`, `-` and `.`)"},
        {"a =", "missing value"},
        {"a =    # only a comment", "missing value"},
        {R"(a = "x\q")", R"(unknown escape (use \" \\ \n \t))"},
        {R"(a = "x\)", R"(unknown escape (use \" \\ \n \t))"},
        {R"(a = "abc)", "string without a closing `\"`"},
        {R"(a = "abc\")", "string without a closing `\"`"},
        {"a = 'abc", "string without a closing `'`"},
        {"a = \"v\" w", "unexpected text after the closing quote"},
        {"a = 'v' w", "unexpected text after the closing quote"},
        {"a = 'it''s'", "unexpected text after the closing quote"},
        {"a = [1, 2]", "arrays and inline tables are not supported"},
        {"a = {x = 1}", "arrays and inline tables are not supported"},
    };
    for (const Case& c : cases) {
        // A good line on each side shows the bad one is skipped alone, with its own
        // number, and that a bad header leaves the current section as it was.
        ConfigDocument doc = parse_config("[keys]\r\n" + c.line + "\r\nmenu = F5\n");
        // The tested line is always the second, between two good ones, and must give exactly one
        // error. A second message for the same line would fail the comparison too.
        EXPECT_EQ(errors_of(doc), "line 2: " + std::string(c.message) + "\n") << c.line;
        EXPECT_EQ(entries_of(doc), (Pairs{{"keys.menu", "F5"}})) << c.line;
    }
}

TEST_F(ConfigTest, ErrorLinesCountSkippedLines) {
    ConfigDocument doc = parse_config("\xEF\xBB\xBF# head\r\n\r\n  oops\n[x\na = 1\n\n\nb = \n");
    EXPECT_EQ(errors_of(doc), "line 3: expected `key = value`\nline 4: section header without `]`\nline 8: missing value\n");
    EXPECT_EQ(entries_of(doc), (Pairs{{"quorl.a", "1"}}));
}

// A key is one or more non-empty parts joined by dots, and a part may be just `-` or `_`. Letters
// means ASCII letters, and spaces are refused rather than trimmed.
TEST_F(ConfigTest, KeyRule) {
    for (const char* good : {"a", "Z", "0", "a-b_c.d9", "mod.overlay.x", "-", "_"}) EXPECT_TRUE(is_valid_key(good)) << good;
    for (const char* bad : {"", ".", ".a", "a.", "a..b", "a b", "a=b", "a#", "a/b", "\xC3\xA9"})
        EXPECT_FALSE(is_valid_key(bad)) << bad;
}

TEST_F(ConfigTest, ParseBool) {
    struct Case {
        const char* text;
        std::optional<bool> expected;
    };
    // The whole trimmed text must be one of the accepted words in any letter case. Trimming covers
    // Unicode spaces as well, as the last false case shows. An empty optional keeps a bad value
    // apart from a real false, and `01` fails because the text is matched as a word, not read as a
    // number.
    const Case cases[] = {
        {"true", true},   {"TRUE", true},   {"Yes", true},   {"on", true},     {" 1 ", true},
        {"false", false}, {"False", false}, {"NO", false},   {"oFF", false},   {"\t0\xE2\x80\x83", false},
        {"", std::nullopt}, {"tru", std::nullopt}, {"truee", std::nullopt}, {"2", std::nullopt},
        {"01", std::nullopt}, {"y", std::nullopt}, {"enabled", std::nullopt}, {"t rue", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_bool(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(ConfigTest, ParseUnsigned) {
    struct Case {
        const char* text;
        std::optional<uint64_t> expected;
    };
    // Underscores are skipped wherever they stand, but at least one digit must remain, so `_1_` is
    // 1 while `_` and `0x_` fail. A single plus may come before the prefix but not after it.
    // `0x1_F4` is 256 + 240 + 4 = 500. Values above UINT64_MAX are refused instead of wrapping
    // round.
    const Case cases[] = {
        {"0", 0},
        {" 42 ", 42},
        {"007", 7},
        {"1_000_000", 1000000},
        {"_1_", 1},
        {"+7", 7},
        {"0x1_F4", 500},
        {"0XfF", 255},
        {"+0x10", 16},
        {"18446744073709551615", UINT64_MAX},
        {"0xFFFF_FFFF_FFFF_FFFF", UINT64_MAX},
        {"", std::nullopt},
        {"_", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"1-", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {"0x", std::nullopt},
        {"0x_", std::nullopt},
        {"0x+1", std::nullopt},
        {"0xG", std::nullopt},
        {"ff", std::nullopt},  // hexadecimal digits need the prefix
        {"12a", std::nullopt},
        {"1 000", std::nullopt},
        {"1.5", std::nullopt},
        {"18446744073709551616", std::nullopt},   // 2^64
        {"99999999999999999999", std::nullopt},
        {"0x1_0000_0000_0000_0000", std::nullopt},  // 2^64
    };
    for (const Case& c : cases) EXPECT_EQ(parse_unsigned(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(ConfigTest, SectionViews) {
    ConfigDocument doc = parse_config(
        "[mod]\na = 1\nb.c = 2\na = 3\n[mod.overlay]\nx = 4\n[modx]\ny = 5\n[keys]\nmenu = F5\n[mod]\nb.c = 6\n");
    // Added by hand because the reader puts every key it accepts in a section, [quorl] if none is
    // named. A key without a dot lets the views be checked on the empty section name.
    ConfigEntry& plain = doc.entries.emplace();
    plain.key = String("plain");
    plain.value = String("7");
    // The span is taken after the last entry is added, since growing the list could move its
    // storage and leave the span pointing at old memory.
    auto all = doc.entries.span();

    // A repeated key keeps the place of its first occurrence and takes the value of its last: `a`
    // goes from 1 to 3 and `b.c` from 2 to 6, yet both stay ahead of `overlay.x`. The match needs
    // the dot after the section name, so `modx.y` is not part of [mod].
    EXPECT_EQ(pairs_of(section_entries(all, "mod")), (Pairs{{"a", "3"}, {"b.c", "6"}, {"overlay.x", "4"}}));
    // Children are the keys directly in the section. `b.c` and `overlay.x` still have a dot after
    // `mod.` is removed, so they belong to deeper sections.
    EXPECT_EQ(pairs_of(section_children(all, "mod")), (Pairs{{"a", "3"}}));
    EXPECT_EQ(pairs_of(section_entries(all, "mod.overlay")), (Pairs{{"x", "4"}}));
    EXPECT_EQ(pairs_of(section_entries(all, "keys")), (Pairs{{"menu", "F5"}}));
    // A section with no entries gives an empty list. The hand-added `plain` is not counted as part
    // of [quorl], because that default is applied while reading and not by the views.
    EXPECT_EQ(pairs_of(section_entries(all, "quorl")), Pairs{});

    std::vector<std::string> names;
    for (Str n : section_names(all)) names.emplace_back(n);
    // The section name is the part of a key before its last dot, listed at its first appearance.
    // `mod.b.c` therefore yields `mod.b` although no such header was written, and `plain` yields
    // the empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"mod", "mod.b", "mod.overlay", "modx", "keys", ""}));

    // The one-pass grouping gives every section's children as the views do.
    Vec<Section> groups = sections_with_children(all);
    // This must be an ASSERT, since the loop below uses the index of a group to read `names`.
    ASSERT_EQ(groups.size(), names.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(std::string(groups[i].name), names[i]);
        EXPECT_EQ(pairs_of(groups[i].children), pairs_of(section_children(all, names[i])))
            << "[" << names[i] << "]";
    }
}

TEST_F(ConfigTest, SectionViewsKeepOrderOverManyNames) {
    // Enough distinct names that lookups collide; each pass rewrites every value.
    std::string text = "[mod]\n";
    // 7919 and 1500 share no factor, so each pass writes every name from k0 to k1499 exactly once,
    // in scattered order: k0, k419, k838, k1257, k176 and so on. Three passes make 4500 entries
    // for 1500 names.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < 1500; ++i) text += "k" + std::to_string(i * 7919 % 1500) + " = " + std::to_string(pass) + "\n";
    ConfigDocument doc = parse_config(text);
    Vec<NamedValue> v = section_entries(doc.entries.span(), "mod");
    ASSERT_EQ(v.size(), 1500u);
    // Names must come out in the order of the first pass with the value of the last, 2. Sorted
    // order or the order of a hash table would fail here.
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(std::string(v[i].name), "k" + std::to_string(i * 7919 % 1500));
        EXPECT_EQ(std::string(v[i].value), "2");
    }
    EXPECT_EQ(section_names(doc.entries.span()).size(), 1u);
}

TEST_F(ConfigTest, StartupDefaultsWithoutSources) {
    // An empty embedded text and a null file pointer stand for no configuration at all. That is
    // not an error: the defaults apply, no warning is given, and file_read stays false.
    StartupConfig c = load_startup_config("", nullptr);
    EXPECT_TRUE(c.quorl.enabled);
    EXPECT_TRUE(c.quorl.log_file);
    EXPECT_EQ(c.quorl.model_wait_ms, 5000u);
    EXPECT_TRUE(c.quorl.update);
    EXPECT_EQ(c.quorl.profile_ms, 0u);
    EXPECT_FALSE(c.quorl.profile_actions);
    EXPECT_TRUE(c.entries.empty());
    EXPECT_TRUE(c.warnings.empty());
    EXPECT_EQ(c.embedded_bytes, 0u);
    EXPECT_FALSE(c.file_read);
}

TEST_F(ConfigTest, StartupSettingValues) {
    struct Case {
        std::string toml;
        RuntimeConfig expected;
        std::vector<std::string> warnings;
    };
    // Starts from a default RuntimeConfig and applies the change, so a case names just the fields
    // it expects to differ. An expected value of `{}` means that every setting keeps its default.
    auto with = [](auto change) {
        RuntimeConfig c;
        change(c);
        return c;
    };
    // The limit for model_wait_ms is inclusive: 60000 is taken, while 60001 gives a warning and
    // leaves the default of 5000. Quoted and bare numbers read alike. The warning quotes the value
    // after string parsing, so the space inside `'nope '` survives. `runtime` is accepted with any
    // text and changes none of the settings compared here, whereas an unknown name gives a warning
    // and is otherwise ignored.
    const Case cases[] = {
        {"model_wait_ms = 60000", with([](RuntimeConfig& c) { c.model_wait_ms = 60000; }), {}},
        {"model_wait_ms = 0", with([](RuntimeConfig& c) { c.model_wait_ms = 0; }), {}},
        {"model_wait_ms = 60001", {}, {"bad value for `quorl.model_wait_ms`: 60001"}},
        {"model_wait_ms = -1", {}, {"bad value for `quorl.model_wait_ms`: -1"}},
        {"model_wait_ms = 0x1_F4", with([](RuntimeConfig& c) { c.model_wait_ms = 500; }), {}},
        {"model_wait_ms = \"250\"", with([](RuntimeConfig& c) { c.model_wait_ms = 250; }), {}},
        {"[Quorl]\nENABLED = Off", with([](RuntimeConfig& c) { c.enabled = false; }), {}},
        {"[quorl]\nenabled = yes", {}, {}},
        {"log_file = no\nupdate = off\nprofile_actions = ON\nprofile_ms = 1_000",
         with([](RuntimeConfig& c) {
             c.log_file = false;
             c.update = false;
             c.profile_actions = true;
             c.profile_ms = 1000;
         }),
         {}},
        {"profile_ms = 18446744073709551616", {}, {"bad value for `quorl.profile_ms`: 18446744073709551616"}},
        {"enabled = maybe\nlog_file = 'nope '", {},
         {"bad value for `quorl.enabled`: maybe", "bad value for `quorl.log_file`: nope "}},
        {"runtime = anything at all", {}, {}},
        {"colour = red\n[quorl]\nlog.file = false", {}, {"unknown setting `quorl.colour`", "unknown setting `quorl.log.file`"}},
        // The last value counts; an earlier bad one is not looked at.
        {"model_wait_ms = 70000\nmodel_wait_ms = 100", with([](RuntimeConfig& c) { c.model_wait_ms = 100; }), {}},
        {"model_wait_ms = 100\nmodel_wait_ms = 70000", {}, {"bad value for `quorl.model_wait_ms`: 70000"}},
    };
    for (const Case& c : cases) {
        String file(c.toml);
        // The embedded text is empty, so the settings and warnings can come from the file alone.
        StartupConfig s = load_startup_config("", &file);
        EXPECT_EQ(s.quorl.enabled, c.expected.enabled) << c.toml;
        EXPECT_EQ(s.quorl.log_file, c.expected.log_file) << c.toml;
        EXPECT_EQ(s.quorl.model_wait_ms, c.expected.model_wait_ms) << c.toml;
        EXPECT_EQ(s.quorl.update, c.expected.update) << c.toml;
        EXPECT_EQ(s.quorl.profile_ms, c.expected.profile_ms) << c.toml;
        EXPECT_EQ(s.quorl.profile_actions, c.expected.profile_actions) << c.toml;
        EXPECT_EQ(strings_of(s.warnings), c.warnings) << c.toml;
        // file_read tells that a file was supplied, not that its content was good, so it holds for
        // the cases with warnings too.
        EXPECT_TRUE(s.file_read);
    }
}

// Both sources are read, and the file's entries follow the embedded ones. Since the last value of
// a key counts, this order is what lets the file override the embedded text.
TEST_F(ConfigTest, StartupWarningsInOrderAndSourcesLayered) {
    std::string embedded =
        "enabled = false\n"
        "model_wait_ms = 100\n"
        "[extra]\n"
        "a = 1\n"
        "oops\n";
    String file(
        "# quorl.toml\n"
        "enabled = true\n"
        "bogus = 1\n"
        "model_wait_ms = 90000\n"
        "[keys]\n"
        "menu = F5\n"
        "[extra]\n"
        "b = 2\n"
        "[mod.overlay]\n"
        "x = \"unterminated\n"
        "[Other]\n"
        "c = 3\n"
        "[[list]]\n");
    StartupConfig s = load_startup_config(embedded, &file);

    EXPECT_TRUE(s.quorl.enabled);                // quorl.toml overrides the embedded text
    // There is no fall back to the good 100 in the embedded text: one value per key is chosen
    // first, then checked.
    EXPECT_EQ(s.quorl.model_wait_ms, 5000u);     // the later value is bad: the default stands
    EXPECT_EQ(s.embedded_bytes, embedded.size());
    EXPECT_TRUE(s.file_read);
    // Reading errors come first, embedded before file, each numbered within its own source. Bad
    // and unknown settings follow, then unknown sections. [extra] occurs in both sources but is
    // reported once, and [Other] appears in lower case. `bogus` stands above model_wait_ms in the
    // file yet is reported after it, so this part does not follow the file's line order.
    EXPECT_EQ(strings_of(s.warnings), (std::vector<std::string>{
                                          "embedded config line 5: expected `key = value`",
                                          "quorl.toml line 10: string without a closing `\"`",
                                          "quorl.toml line 13: arrays of tables (`[[...]]`) are not supported",
                                          "bad value for `quorl.model_wait_ms`: 90000",
                                          "unknown setting `quorl.bogus`",
                                          "unknown section `[extra]` (known: [quorl], [keys], [mod])",
                                          "unknown section `[other]` (known: [quorl], [keys], [mod])",
                                      }));
    Pairs entries;
    // The list is copied here because entries_of takes a ConfigDocument, not a StartupConfig.
    for (const ConfigEntry& e : s.entries) entries.emplace_back(std::string(e.key.view()), std::string(e.value.view()));
    // The entries are the raw record of both sources: overridden, unknown and out-of-range values
    // all stay in it. [mod.overlay] leaves no trace because its one key failed to parse, and a
    // header alone creates no entry.
    EXPECT_EQ(entries, (Pairs{{"quorl.enabled", "false"},
                              {"quorl.model_wait_ms", "100"},
                              {"extra.a", "1"},
                              {"quorl.enabled", "true"},
                              {"quorl.bogus", "1"},
                              {"quorl.model_wait_ms", "90000"},
                              {"keys.menu", "F5"},
                              {"extra.b", "2"},
                              {"other.c", "3"}}));
}

TEST_F(ConfigTest, StartupEmbeddedField) {
    // Up to the first NUL; what follows it is never read.
    std::string field = "log_file = off\n";
    // The NUL is appended as a character because a string built from a plain literal would end at
    // it, and the text after it would never reach the loader.
    field += '\0';
    field += "garbage line\n";
    StartupConfig cut = load_startup_config(field, nullptr);
    // `log_file = off` and its newline are 15 bytes, so neither the NUL nor what follows is
    // counted. Had the garbage line been read, it would have left a warning for its missing `=`.
    EXPECT_EQ(cut.embedded_bytes, 15u);
    EXPECT_FALSE(cut.quorl.log_file);
    EXPECT_TRUE(cut.warnings.empty());

    // A full field without a NUL is read whole, up to its last byte.
    std::string full = "# padding\n";
    std::string tail = "\nmodel_wait_ms = 1234";
    // The opening line takes 10 bytes and the tail 21, so 4065 `#` characters fill the field to
    // exactly 4096. They form one long comment, which the newline at the start of the tail must
    // end, or the setting would be part of that comment.
    full += std::string(4096 - full.size() - tail.size(), '#') + tail;
    ASSERT_EQ(full.size(), 4096u);
    StartupConfig whole = load_startup_config(full, nullptr);
    EXPECT_EQ(whole.embedded_bytes, 4096u);
    EXPECT_EQ(whole.quorl.model_wait_ms, 1234u);

    // Longer input is cut at 4096 bytes: the last key loses its final digit.
    StartupConfig longer = load_startup_config(full + "5\nenabled = false", nullptr);
    EXPECT_EQ(longer.embedded_bytes, 4096u);
    // An uncut 12345 would also be within the limit of 60000, so reading 1234 proves the cut and
    // not a refused value. The `enabled = false` after it is lost as well, which leaves the
    // default of true.
    EXPECT_EQ(longer.quorl.model_wait_ms, 1234u);
    EXPECT_TRUE(longer.quorl.enabled);
}

TEST_F(ConfigTest, StartupEmbeddedNotUtf8CountsAsEmpty) {
    // The byte C3 starts a two-byte UTF-8 sequence, but 28 cannot continue one. The fault is on
    // the second line, so a loader that kept the text before it would still turn `enabled` off.
    std::string field = "enabled = false\nname = \"\xC3\x28\"\n[extra]\nx = 1\n";
    StartupConfig s = load_startup_config(field, nullptr);
    EXPECT_TRUE(s.quorl.enabled);
    EXPECT_TRUE(s.entries.empty());
    // Neither the bad bytes nor the unknown section [extra] is reported, because the text is
    // dropped before any of it is parsed.
    EXPECT_TRUE(s.warnings.empty());
    // The byte count describes the text that was found, not what was used, so it keeps the full
    // size even though no entry came from it.
    EXPECT_EQ(s.embedded_bytes, field.size());
}

TEST_F(ConfigTest, DisplayOfAnError) {
    ConfigError e{"missing value", 17};
    EXPECT_EQ(std::string(display(e).view()), "line 17: missing value");
}

}  // namespace
