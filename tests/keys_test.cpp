// Key names, the binding grammar, the key-state tests and the [keys]
// overrides.
#include "keys.h"

#include "config.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace quorl;
using namespace quorl::rt;

namespace {

// Feeds literal inputs to the key code and compares most results as exact strings, so a changed
// key name, separator or message wording fails here. text() turns a parse result into one string,
// held() builds a keyboard state from virtual-key codes, and run_overrides() takes configuration
// text through parse_config and apply_key_overrides, then returns the final bindings and warnings.
// The tests share no state of their own, and the fixture installs the test host before each test
// body. Tables that hold binding text go through parse_bindings first, so a parser fault can also
// fail the key-state tests.
class Keys : public ::testing::Test {
protected:
    void SetUp() override { test::install_test_host(); }
};

// Gives three distinct outcomes: a failed parse, a successful parse with no bindings, and a list.
// Errors appear as the enumerator's number, so reordering BindingError would break the tables that
// expect "error 0" to "error 2".
std::string text(const ParsedBindings& p) {
    if (!p.ok) return "error " + std::to_string(static_cast<int>(p.error));
    if (p.bindings.empty()) return "(unbound)";
    String s;
    append_bindings(s, p.bindings.span());
    return std::string(s.view());
}

// Sets exactly the listed codes and leaves the rest zero. held({0xA0}) leaves the general Shift
// code 0x10 clear, so a test using it shows that the left variant counts by itself.
KeyState held(std::initializer_list<uint8_t> vks) {
    KeyState s{};
    for (uint8_t vk : vks) s.down[vk] = 0x80;
    return s;
}

// Row i of kKeyTable must describe the key whose enum value is i, because the parsed key is
// compared with the loop index.
TEST_F(Keys, EveryCanonicalNameParsesToItsKeyAndFormatsBack) {
    for (uint32_t i = 0; i < kKeyCount; ++i) {
        Str name = kKeyTable[i].name;
        ParsedBindings p = parse_bindings(name);
        ASSERT_TRUE(p.ok) << name;
        // The assertion ends the test here, before bindings[0] is read from an empty list.
        ASSERT_EQ(p.bindings.size(), 1u);
        EXPECT_EQ(p.bindings[0].key, i) << name;
        Key k = static_cast<Key>(i);
        // The three modifier keys are only parsed here. Their bindings carry a modifier flag as
        // well as the key, and the tables in ParseBindings and
        // FormatBindingLeavesOutTheKeysOwnModifier check how they are written.
        bool modifier = k == Key::Ctrl || k == Key::Shift || k == Key::Alt;
        if (!modifier) {
            EXPECT_EQ(format_binding(p.bindings[0]).view(), name);
        }
    }
}

// The loops add i to the first enumerator of a run, so digits, numpad digits, letters and F1 to
// F12 must each stay contiguous and in order in Key. For example, F1 + 4 is F5 and must give 0x74,
// the code the key-state tests press.
TEST_F(Keys, VirtualKeyCodesFollowTheWindowsLayout) {
    // quorl-sim presses keys through this same table, so only this test sees a wrong code.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(key_vk(static_cast<Key>(static_cast<int>(Key::D0) + i)), 0x30 + i);
        EXPECT_EQ(key_vk(static_cast<Key>(static_cast<int>(Key::Numpad0) + i)), 0x60 + i);
    }
    for (int i = 0; i < 26; ++i) EXPECT_EQ(key_vk(static_cast<Key>(static_cast<int>(Key::A) + i)), 0x41 + i);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(key_vk(static_cast<Key>(static_cast<int>(Key::F1) + i)), 0x70 + i);
    // Codes that the four runs above don't cover, listed one by one.
    struct {
        Key key;
        uint8_t vk;
    } irregular[] = {
        {Key::Backspace, 0x08}, {Key::Enter, 0x0D},          {Key::Pause, 0x13},         {Key::CapsLock, 0x14},
        {Key::Escape, 0x1B},    {Key::Space, 0x20},          {Key::Home, 0x24},          {Key::Down, 0x28},
        {Key::Insert, 0x2D},    {Key::Delete, 0x2E},         {Key::NumpadAdd, 0x6B},     {Key::NumpadSubtract, 0x6D},
        {Key::NumpadDivide, 0x6F}, {Key::Comma, 0xBC},       {Key::Minus, 0xBD},         {Key::Period, 0xBE},
        {Key::Tab, 0x09},       {Key::Shift, 0x10},          {Key::Ctrl, 0x11},          {Key::Alt, 0x12},
        {Key::PageUp, 0x21},    {Key::PageDown, 0x22},       {Key::End, 0x23},           {Key::Left, 0x25},
        {Key::Up, 0x26},        {Key::Right, 0x27},          {Key::NumpadMultiply, 0x6A}, {Key::NumpadDecimal, 0x6E},
    };
    for (auto& c : irregular) EXPECT_EQ(key_vk(c.key), c.vk) << key_name(c.key);
}

// Each row passes through both the parser and the formatter. In "Ctrl+F5, Alt+Numpad5, ctrl+F5"
// the third binding equals the first and is dropped, so the first keeps its place. Errors are
// found from left to right: "F5+Bogus" fails on the unknown name, while "F5+F6+Bogus" already
// fails on the second key.
TEST_F(Keys, ParseBindings) {
    struct {
        const char* value;
        const char* expected;  // the bindings as the log writes them, or the error
    } cases[] = {
        // Names and modifier words in any case; the log writes canonical names.
        {"ctrl+f5", "Ctrl+F5"},
        {"control + alt + del", "Ctrl+Alt+Delete"},
        {"Shift+Ctrl+Alt+Home", "Ctrl+Shift+Alt+Home"},
        {"  Ctrl+ F5 ", "Ctrl+F5"},
        {"\xC2\xA0" "Ctrl+F5" "\xE3\x80\x80", "Ctrl+F5"},  // Unicode spaces are trimmed too
        // Equal bindings collapse; distinct ones keep their order.
        {"Ctrl+F5, Ctrl+F5", "Ctrl+F5"},
        {"Ctrl+F5, Alt+Numpad5, ctrl+F5", "Ctrl+F5, Alt+Numpad5"},
        // A lone modifier word is that modifier's key.
        {"Shift", "Shift"},
        {"alt", "Alt"},
        {"Control", "Ctrl"},
        // Extra names are read, never written.
        {"Return", "Enter"},
        {"esc", "Escape"},
        {"Ctrl+PgUp, Ctrl+PgDn", "Ctrl+PageUp, Ctrl+PageDown"},
        {"Ins, Del", "Insert, Delete"},
        {"Num0, num9", "Numpad0, Numpad9"},
        {"NumpadStar, NumpadPlus, NumpadMinus, NumpadDot, NumpadSlash",
         "NumpadMultiply, NumpadAdd, NumpadSubtract, NumpadDecimal, NumpadDivide"},
        {"Ctrl+0, Alt+Z, Comma", "Ctrl+0, Alt+Z, Comma"},
        // "none" and "unbound" in any case, but only as the whole value.
        {"none", "(unbound)"},
        {"UNBOUND", "(unbound)"},
        {" None ", "(unbound)"},
        {"none, F5", "error 1"},
        // Error 0: nothing where a binding belongs.
        {"", "error 0"},
        {"   ", "error 0"},
        {"Ctrl+F5,,F6", "error 0"},
        {"Ctrl+F5,", "error 0"},
        // Error 1: a token that names nothing, the empty one too.
        {"Ctrl+", "error 1"},
        {"+F5", "error 1"},
        {"Ctrl+Bogus", "error 1"},
        {"F5+Bogus", "error 1"},
        {"Ctrl+F13", "error 1"},
        // Error 2: not exactly one key.
        {"F5+F6", "error 2"},
        {"Ctrl+Shift", "error 2"},
        {"Ctrl+Ctrl", "error 2"},
        {"F5+F6+Bogus", "error 2"},  // the first error ends the parse
        {"F5, F6+F7", "error 2"},    // one bad part rejects the whole value
    };
    for (auto& c : cases) EXPECT_EQ(text(parse_bindings(c.value)), c.expected) << "value: " << c.value;
}

// These texts are also embedded in the override warnings, so rewording one breaks the warning
// tests below too.
TEST_F(Keys, ErrorTexts) {
    EXPECT_EQ(binding_error_text(BindingError::Empty), "empty key binding");
    EXPECT_EQ(binding_error_text(BindingError::UnknownKey), "unknown key name");
    EXPECT_EQ(binding_error_text(BindingError::NotOneKey), "a binding is modifiers plus exactly one key, e.g. Ctrl+F5");
}

// Modifiers are written in the order Ctrl, Shift, Alt, then the key, and the flag that matches the
// key is skipped. With all three flags and Key::Alt, the Alt flag is dropped and the key supplies
// the final "Alt".
TEST_F(Keys, FormatBindingLeavesOutTheKeysOwnModifier) {
    struct {
        Binding b;
        const char* expected;
    } cases[] = {
        {bind(kCtrl, Key::F5), "Ctrl+F5"},
        {bind(kCtrl | kShift, Key::Home), "Ctrl+Shift+Home"},
        {bind(kAlt, Key::Numpad5), "Alt+Numpad5"},
        {bind(Key::Ctrl), "Ctrl"},
        {bind(kCtrl, Key::Ctrl), "Ctrl"},
        {bind(kShift, Key::Ctrl), "Shift+Ctrl"},
        {bind(kCtrl | kShift | kAlt, Key::Alt), "Ctrl+Shift+Alt"},
    };
    for (auto& c : cases) EXPECT_EQ(format_binding(c.b).view(), c.expected);
    // A modifier key carries its own flag, so the parsed and the built forms are equal.
    EXPECT_EQ(bind(Key::Shift), (Binding{0, 1, 0, static_cast<uint8_t>(Key::Shift)}));
}

// Modifiers that the binding lacks must be up, not merely ignored. A lone "Shift" binding still
// matches while Shift is held because the key carries its own flag; without that flag, the held
// Shift would count as an extra modifier.
TEST_F(Keys, BindingDownNeedsExactlyTheBindingsModifiers) {
    struct {
        const char* binding;
        // 0x10, 0x11 and 0x12 are the general Shift, Ctrl and Alt codes; 0xA0 to 0xA5 are their
        // left and right variants in the same order.
        std::initializer_list<uint8_t> vks;
        bool down;
    } cases[] = {
        {"Ctrl+F5", {0x11, 0x74}, true},
        {"Ctrl+F5", {0xA2, 0x74}, true},  // left and right variants count
        {"Ctrl+F5", {0xA3, 0x74}, true},
        {"Ctrl+F5", {0x11, 0xA0, 0x74}, false},  // Shift held as well
        {"Ctrl+F5", {0x74}, false},
        {"Ctrl+F5", {0x11}, false},
        {"F5", {0x74}, true},
        {"F5", {0x74, 0xA5}, false},  // right Alt held
        {"Shift", {0x10}, true},
        {"Shift", {0xA1}, true},
        {"Shift", {0x10, 0x11}, false},  // Ctrl must be up
        {"Ctrl", {0xA2}, true},
        {"Alt", {0xA4}, true},
        {"Ctrl+Shift+Home", {0xA3, 0xA0, 0x24}, true},
        {"Ctrl+Shift+Home", {0xA3, 0xA0, 0xA4, 0x24}, false},
        {"Comma", {0xBC}, true},
    };
    for (auto& c : cases) {
        ParsedBindings p = parse_bindings(c.binding);
        // Stops before bindings[0] is read if the row's text did not give exactly one binding.
        ASSERT_TRUE(p.ok && p.bindings.size() == 1) << c.binding;
        KeyState s = held(c.vks);
        EXPECT_EQ(binding_down(s, p.bindings[0]), c.down) << c.binding;
    }
    // Only the high bit means down (the low bit is the toggle state).
    KeyState toggled{};
    // 0x74 is F5. A plain non-zero test would take this value for a held key, so both functions
    // are checked against it.
    toggled.down[0x74] = 0x01;
    EXPECT_FALSE(binding_down(toggled, bind(Key::F5)));
    EXPECT_FALSE(key_down(toggled, Key::F5));
}

// Each variant counts only for its own modifier: right Alt, 0xA5, must not read as Ctrl. Insert
// and Delete have neighbouring codes, 0x2D and 0x2E, and must not be confused.
TEST_F(Keys, KeyDownSeesModifierVariants) {
    EXPECT_TRUE(key_down(held({0xA0}), Key::Shift));
    EXPECT_TRUE(key_down(held({0xA3}), Key::Ctrl));
    EXPECT_TRUE(key_down(held({0xA5}), Key::Alt));
    EXPECT_FALSE(key_down(held({0xA5}), Key::Ctrl));
    EXPECT_TRUE(key_down(held({0x2D}), Key::Insert));
    EXPECT_FALSE(key_down(held({0x2E}), Key::Insert));
}

// Actions with their defaults and the configuration text laid over them.
struct OverrideRun {
    // Follows the order of the targets in run_overrides: index 0 is fps_overlay, 1 is fps_auto and
    // 2 is fps_restore.
    std::vector<std::string> bindings;  // each action's final list as the log writes it
    std::vector<std::string> warnings;
};

// Overrides are applied in place to the local default lists, and the results are copied into owned
// strings before those lists go away.
OverrideRun run_overrides(const char* toml, bool single_mod) {
    Vec<Binding> overlay{bind(kCtrl, Key::Home)};
    // The repeated Ctrl+End is deliberate: it shows that a default list loses its repeats even
    // when no valid override replaces it.
    Vec<Binding> autotune{bind(kCtrl, Key::End), bind(kCtrl, Key::End), bind(kAlt, Key::End)};
    Vec<Binding> restore;
    // The targets hold pointers to the vectors above, so the loop below reads each final list
    // through the same pointer.
    KeyOverrideTarget targets[] = {{"fps_overlay", &overlay}, {"fps_auto", &autotune}, {"fps_restore", &restore}};
    ConfigDocument doc = parse_config(toml);
    Vec<String> warnings;
    apply_key_overrides(targets, doc.entries.span(), single_mod, warnings);
    OverrideRun out;
    for (auto& t : targets) {
        String s;
        append_bindings(s, t.bindings->span());
        out.bindings.push_back(t.bindings->empty() ? "(unbound)" : std::string(s.view()));
    }
    for (const String& w : warnings) out.warnings.emplace_back(w.view());
    return out;
}

// Covers three outcomes in one run: a valid value replaces the default and its repeat collapses, a
// bad value keeps the default and warns, and a valid value fills a list that started empty.
TEST_F(Keys, OverridesReplaceDefaultsOrWarnAndKeepThem) {
    OverrideRun r = run_overrides(
        "[keys]\n"
        "fps_overlay = \"ctrl+f5, Ctrl+F5\"\n"
        "fps_auto = \"Ctrl+\"\n"
        "fps_restore = 'Alt+R'\n",
        true);
    EXPECT_EQ(r.bindings, (std::vector<std::string>{"Ctrl+F5", "Ctrl+End, Alt+End", "Alt+R"}));
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{"`keys.fps_auto` = Ctrl+: unknown key name; keeping the default"}));
}

// The warning quotes the value as it was given, so an empty one leaves nothing between "= " and
// the colon. The rows without quotes show that parse_config also accepts bare values.
TEST_F(Keys, EachBadValueGivesItsWarning) {
    struct {
        const char* line;
        const char* warning;
    } cases[] = {
        {"fps_overlay = \"\"", "`keys.fps_overlay` = : empty key binding; keeping the default"},
        {"fps_overlay = Ctrl+", "`keys.fps_overlay` = Ctrl+: unknown key name; keeping the default"},
        {"fps_overlay = F5+F6",
         "`keys.fps_overlay` = F5+F6: a binding is modifiers plus exactly one key, e.g. Ctrl+F5; keeping the default"},
        {"fps_overlay = Ctrl+Shift",
         "`keys.fps_overlay` = Ctrl+Shift: a binding is modifiers plus exactly one key, e.g. Ctrl+F5; keeping the "
         "default"},
        {"fps_overlay = Hyper+F5", "`keys.fps_overlay` = Hyper+F5: unknown key name; keeping the default"},
    };
    for (auto& c : cases) {
        // The joined string lives until the end of this statement, which is long enough because
        // OverrideRun holds only its own copies.
        OverrideRun r = run_overrides((std::string("[keys]\n") + c.line + "\n").c_str(), true);
        EXPECT_EQ(r.bindings[0], "Ctrl+Home") << c.line;
        EXPECT_EQ(r.warnings, std::vector<std::string>{c.warning}) << c.line;
    }
}

// Unbinding is a valid value, so it clears the default without a warning. The second fps_auto line
// replaces F1 rather than adding to it, and fps_restore is unbound simply because its default is
// empty.
TEST_F(Keys, NoneUnbindsAndTheLastValueCounts) {
    OverrideRun r = run_overrides(
        "[keys]\n"
        "fps_overlay = none\n"
        "fps_auto = F1\n"
        "fps_auto = UNBOUND\n",
        true);
    EXPECT_EQ(r.bindings, (std::vector<std::string>{"(unbound)", "(unbound)", "(unbound)"}));
    EXPECT_TRUE(r.warnings.empty());
}

TEST_F(Keys, UnknownNamesAreReportedOnlyWithASingleMod) {
    const char* toml =
        "[keys]\n"
        "fps_ghost = Ctrl+F1\n"
        "fps_auto = Bogus\n"
        "fps.nested = F2\n";
    OverrideRun single = run_overrides(toml, true);
    // The comparison depends on order: the bad value of a known action comes first, although
    // fps_ghost stands above it in the text, and the unknown names follow in text order.
    EXPECT_EQ(single.warnings, (std::vector<std::string>{
                                   "`keys.fps_auto` = Bogus: unknown key name; keeping the default",
                                   "`keys.fps_ghost`: no action has that name",
                                   "`keys.fps.nested`: no action has that name",
                               }));
    // With the same text and only the flag changed, both unknown-name warnings disappear while the
    // bad value is still reported.
    OverrideRun shared = run_overrides(toml, false);
    EXPECT_EQ(shared.warnings,
              (std::vector<std::string>{"`keys.fps_auto` = Bogus: unknown key name; keeping the default"}));
    // Without any override the defaults still lose their repeats.
    EXPECT_EQ(shared.bindings[1], "Ctrl+End, Alt+End");
}

}  // namespace
