// quorl-sim's input scripts: repeated presses, typed text and gamepad
// presses as the command line and scenario files write them, and when the
// keys and the gamepad go down and up frame by frame.
#include "e2e_support.h"
#include "game_module.h"
#include "input.h"
#include "pad.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks how press, typing and gamepad texts become timed presses, and what those presses do once
// a sim::Input plays them. Tables pair a text with its expected fields; in most of them a null
// expected string marks a row the parser must refuse, and the result flag is asserted before
// fields are compared. The playback tests parse presses, add them to an Input and hand it to
// play(), which logs what the key and pad sinks receive with the frame's time. The last test gives
// the same kinds of text to the sim's command line and compares its exit status and output.
TEST(SimScripts, PressRepeatsAndSpacing) {
    struct {
        const char* text;
        // Seconds. A text that leaves them out gets a hold of 0.1 and a spacing of 0.2, so "10s
        // Down x5" goes down at 10.0, 10.2, 10.4, 10.6 and 10.8.
        double at, hold, every;
        uint32_t count;
        const char* key;  // null: refused, with this error
        const char* error;
    } cases[] = {
        {"10s Down", 10, 0.1, 0.2, 1, "Down", ""},
        {"10s Down x5", 10, 0.1, 0.2, 5, "Down", ""},
        {"10s Down x5 every 250ms", 10, 0.1, 0.25, 5, "Down", ""},
        {"10s Down every 1s x2", 10, 0.1, 1, 2, "Down", ""},
        {"12.5s Ctrl+End 300ms", 12.5, 0.3, 0.2, 1, "Ctrl+End", ""},
        {"1s ctrl + shift + home 50ms x3", 1, 0.05, 0.2, 3, "ctrl+shift+home", ""},
        {"2s X x2", 2, 0.1, 0.2, 2, "X", ""},
        {"3s Down x0", 0, 0, 0, 0, nullptr, "a press repeated 0 times is no press"},
        {"3s Down 300ms x2", 0, 0, 0, 0, nullptr,
         "repeated presses must be held (300 ms) for less than their spacing (200 ms)"},
        {"3s Down x2 every 100ms", 0, 0, 0, 0, nullptr,
         "repeated presses must be held (100 ms) for less than their spacing (100 ms)"},
        {"3s x5", 0, 0, 0, 0, nullptr, "unknown key name `x5` in `x5`"},
        {"3s Down every", 0, 0, 0, 0, nullptr, "unknown key name `Downevery` in `Downevery`"},
    };
    // The hold must be shorter than the spacing just for repeated presses: Ctrl+End held 0.3 s
    // with a spacing of 0.2 passes because its count is 1, while a hold equal to the spacing (100
    // ms and 100 ms) is refused for x2. Spaces inside a key name are dropped and its case is kept.
    for (const auto& c : cases) {
        sim::KeyPress p;
        std::string error;
        bool ok = sim::parse_press(c.text, &p, &error);
        // A wrong result ends the whole test here, because the fields below mean nothing when
        // parsing went the other way. The rows after it then don't run.
        ASSERT_EQ(ok, c.key != nullptr) << c.text << ": " << error;
        if (!ok) {
            // Refused rows compare the message alone; their zero times and counts are fillers.
            EXPECT_EQ(error, c.error) << c.text;
            continue;
        }
        // Compared within a few units in the last place, since a time written in milliseconds need
        // not come out as the very double of the literal.
        EXPECT_DOUBLE_EQ(p.at, c.at) << c.text;
        EXPECT_DOUBLE_EQ(p.hold, c.hold) << c.text;
        EXPECT_DOUBLE_EQ(p.every, c.every) << c.text;
        EXPECT_EQ(p.count, c.count) << c.text;
        EXPECT_EQ(p.key, c.key) << c.text;
    }
}

// A character turns into a key binding in the same notation a press uses. Capitals and the
// underscore need Shift, so 'Q' gives "Shift+Q" and '_' gives "Shift+Minus". A byte outside ASCII
// is refused like any other character without a binding.
TEST(SimScripts, TypedCharactersAndTheirKeys) {
    struct {
        char c;
        const char* binding;  // null: can't be typed
    } cases[] = {
        {'a', "A"}, {'z', "Z"}, {'A', "Shift+A"}, {'Q', "Shift+Q"}, {'0', "0"}, {'9', "9"},
        {' ', "Space"}, {',', "Comma"}, {'-', "Minus"}, {'.', "Period"}, {'_', "Shift+Minus"},
        {'~', nullptr}, {'!', nullptr}, {'\t', nullptr}, {'\xC3', nullptr},
    };
    for (const auto& c : cases) {
        std::string binding, error;
        bool ok = sim::typed_binding(c.c, &binding, &error);
        // Printed as a number so that a tab or a non-ASCII byte can be read in the failure
        // message.
        ASSERT_EQ(ok, c.binding != nullptr) << int(c.c);
        if (ok) EXPECT_EQ(binding, c.binding);
    }
    std::string error;
    std::string binding;
    // A printable character is quoted in the error, a control character is given by its byte
    // value, so a tab reads "byte 9".
    EXPECT_FALSE(sim::typed_binding('~', &binding, &error));
    EXPECT_EQ(error, "`~` can't be typed (letters, digits, space, comma, minus, period and underscore can)");
    EXPECT_FALSE(sim::typed_binding('\t', &binding, &error));
    EXPECT_EQ(error, "byte 9 can't be typed (letters, digits, space, comma, minus, period and underscore can)");

    // One space ends the time and the rest is the text, spaces included: "1s  lead" types " lead"
    // with its space. With nothing after that space there is nothing to type and the line is
    // refused.
    struct {
        const char* text;
        double at;
        const char* typed;  // null: refused
    } lines[] = {
        {"12s Hello_world-1.5", 12, "Hello_world-1.5"},
        {"1s two words", 1, "two words"},
        {"1s  lead", 1, " lead"},
        {"1s", 0, nullptr},
        {"1s ", 0, nullptr},
        {"soon abc", 0, nullptr},
        {"1s a+b", 0, nullptr},
    };
    for (const auto& l : lines) {
        sim::KeyPress p;
        bool ok = sim::parse_typing(l.text, &p, &error);
        ASSERT_EQ(ok, l.typed != nullptr) << l.text << ": " << error;
        if (!ok) continue;
        EXPECT_DOUBLE_EQ(p.at, l.at);
        EXPECT_EQ(p.text, l.typed);
        // A typed press carries its characters in text and leaves key empty, the reverse of a key
        // press.
        EXPECT_TRUE(p.key.empty());
    }
}

TEST(SimScripts, GamepadInputs) {
    using sim::PadInput;
    // The input's fields are the buttons, then the stick's x and y, with up and right positive.
    // Names joined by plus signs combine: a, b and lb give 0x1000 + 0x2000 + 0x0100 = 0x3100, and
    // two stick directions may set different axes but not pull one axis both ways.
    struct {
        const char* names;
        PadInput input;
        bool ok;
    } cases[] = {
        {"up", {0x0001, 0, 0}, true},
        {"down", {0x0002, 0, 0}, true},
        {"left", {0x0004, 0, 0}, true},
        {"right", {0x0008, 0, 0}, true},
        {"start", {0x0010, 0, 0}, true},
        {"back", {0x0020, 0, 0}, true},
        {"lb", {0x0100, 0, 0}, true},
        {"rb", {0x0200, 0, 0}, true},
        {"a", {0x1000, 0, 0}, true},
        {"B", {0x2000, 0, 0}, true},
        {"x", {0x4000, 0, 0}, true},
        {"y", {0x8000, 0, 0}, true},
        {"stick-up", {0, 0, 32767}, true},
        {"stick-down", {0, 0, -32768}, true},
        {"stick-left", {0, -32768, 0}, true},
        {"stick-right", {0, 32767, 0}, true},
        {"a+b+lb", {0x3100, 0, 0}, true},
        {"stick-up+stick-right+x", {0x4000, 32767, 32767}, true},
        {"stick-up+stick-down", {}, false},
        {"a+", {}, false},
        {"", {}, false},
        {"trigger", {}, false},
    };
    for (const auto& c : cases) {
        PadInput got;
        std::string error;
        ASSERT_EQ(sim::pad_input(c.names, &got, &error), c.ok) << c.names << ": " << error;
        if (c.ok) EXPECT_EQ(got, c.input) << c.names;
    }

    // Gamepad lines share the key presses' times, repeats and defaults, so "9s down 250ms x2"
    // fails against the default spacing of 200 ms. Inputs pressed together must be joined by a
    // plus; a space between them is refused.
    struct {
        const char* text;
        double at, hold, every;
        uint32_t count;
        const char* buttons;  // null: refused
    } lines[] = {
        {"14s down 500ms", 14, 0.5, 0.2, 1, "down"},
        {"20s a x3 every 300ms", 20, 0.1, 0.3, 3, "a"},
        {"9s stick-up+lb", 9, 0.1, 0.2, 1, "stick-up+lb"},
        {"9s stick-up lb", 0, 0, 0, 0, nullptr},
        {"9s down 250ms x2", 0, 0, 0, 0, nullptr},
        {"9s trigger", 0, 0, 0, 0, nullptr},
        {"down", 0, 0, 0, 0, nullptr},
    };
    for (const auto& l : lines) {
        sim::PadPress p;
        std::string error;
        bool ok = sim::parse_pad(l.text, &p, &error);
        ASSERT_EQ(ok, l.buttons != nullptr) << l.text << ": " << error;
        if (!ok) continue;
        EXPECT_DOUBLE_EQ(p.at, l.at) << l.text;
        EXPECT_DOUBLE_EQ(p.hold, l.hold) << l.text;
        EXPECT_DOUBLE_EQ(p.every, l.every) << l.text;
        EXPECT_EQ(p.count, l.count) << l.text;
        EXPECT_EQ(p.buttons, l.buttons) << l.text;
    }
}

TEST(SimScripts, ScenarioKeysAndPad) {
    sim::Scenario s;
    std::string error;
    // Both lists are written out of time order on purpose: the keys at 5 then 2, the pads at 3
    // then 1. The parser has to sort them, so the indexes below are the reverse of the text.
    ASSERT_TRUE(sim::parse_scenario(R"(
        [[keys]]
        at = 5
        key = "Down"
        count = 4
        every = 0.25
        [[keys]]
        at = 2
        text = "Ab_1"
        [[pad]]
        at = 3
        buttons = "a+stick-left"
        hold = 0.5
        [[pad]]
        at = 1
        buttons = "down"
        count = 2
    )", "t.toml", &s, &error))
        << error;
    // Asserted before indexing, as reading past the end of a shorter vector would be undefined.
    ASSERT_EQ(s.keys.size(), 2u);
    EXPECT_EQ(s.keys[0].text, "Ab_1") << "in time order";
    EXPECT_EQ(s.keys[1].key, "Down");
    EXPECT_EQ(s.keys[1].count, 4u);
    EXPECT_DOUBLE_EQ(s.keys[1].every, 0.25);
    ASSERT_EQ(s.pads.size(), 2u);
    EXPECT_EQ(s.pads[0].buttons, "down");
    EXPECT_EQ(s.pads[0].count, 2u);
    EXPECT_EQ(s.pads[1].buttons, "a+stick-left");
    EXPECT_DOUBLE_EQ(s.pads[1].hold, 0.5);

    // Errors start with file, line and column. The column is that of the offending value (`count =
    // 2` gives 9), an unknown key is reported at its own start, and a table missing a required key
    // at its heading.
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[[keys]]\nat = 1", "s.toml:1:1: [[keys]] needs `key` or `text`"},
        {"[[keys]]\nkey = \"A\"\ntext = \"a\"", "s.toml:3:8: [[keys]] takes `key` or `text`, not both"},
        {"[[keys]]\ntext = \"a\"\ncount = 2", "s.toml:3:9: `count` in [[keys]] goes with `key`, not `text`"},
        {"[[keys]]\ntext = \"a~\"",
         "s.toml:2:8: `text` in [[keys]]: `~` can't be typed (letters, digits, space, comma, minus, period and "
         "underscore can)"},
        {"[[keys]]\ntext = \"\"", "s.toml:2:8: `text` in [[keys]] must not be empty"},
        {"[[keys]]\nkey = \"A\"\ncount = 2\nhold = 0.3",
         "s.toml:2:7: [[keys]]: repeated presses must be held (300 ms) for less than their spacing (200 ms)"},
        {"[[keys]]\nkey = \"A\"\ncount = -1", "s.toml:3:9: `count` in [[keys]] must be 0 to 100000"},
        {"[[pad]]\nat = 1", "s.toml:1:1: [[pad]] needs `buttons`"},
        {"[[pad]]\nbuttons = \"a+z\"",
         "s.toml:2:11: `buttons` in [[pad]]: unknown gamepad input `z` in `a+z` (up, down, left, right, a, b, x, y, "
         "lb, rb, start, back, stick-up, stick-down, stick-left, stick-right)"},
        {"[[pad]]\nbuttons = \"a\"\ncount = 0", "s.toml:2:11: [[pad]]: a press repeated 0 times is no press"},
        {"[[pad]]\nbuttons = \"a\"\nstick = 1", "s.toml:3:1: unknown key `stick` in [[pad]]"},
    };
    for (const auto& c : cases) {
        sim::Scenario t;
        EXPECT_FALSE(sim::parse_scenario(c.text, "s.toml", &t, &error)) << c.text;
        // The string is reused from row to row, so this holds only if the parser replaces the old
        // message instead of adding to it.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Frames of 10 ms from 0: the key and gamepad changes the input makes, with
// the time of the frame that made them.
struct Played {
    // Times are whole milliseconds and key codes decimal, as in "100 40 down".
    std::vector<std::string> keys;  // "t vk down/up"
    // An entry is the gamepad's whole state, not the part that changed: "150 4098 -32768 0" is
    // down (2) and a (4096) together with the stick fully left.
    std::vector<std::string> pads;  // "t buttons x y"
};

// The sinks hold references to this call's locals, so the input must not be stepped after play()
// returns unless new sinks are set first.
Played play(sim::Input& input, double seconds) {
    Played p;
    double now = 0;
    input.set_key_sink([&](uint8_t vk, bool down) {
        // Rounded rather than cut off, because multiples of 0.01 aren't exact in binary and could
        // otherwise print one millisecond short.
        p.keys.push_back(std::to_string(std::lround(now * 1000)) + " " + std::to_string(vk) + (down ? " down" : " up"));
    });
    input.set_pad_sink([&](const sim::PadInput& pad) {
        p.pads.push_back(std::to_string(std::lround(now * 1000)) + " " + std::to_string(pad.buttons) + " " +
                         std::to_string(pad.left_x) + " " + std::to_string(pad.left_y));
    });
    sim::GameModule game;
    // The time is multiplied out from the frame number so rounding errors don't add up. The small
    // margin keeps the last frame in: 2 seconds play 201 frames, 0 to 200.
    for (int frame = 0; frame * 0.01 <= seconds + 1e-9; ++frame) {
        // Must be set before the hook runs, as the sinks called from it read this time.
        now = frame * 0.01;
        input.before_hook(game, now, nullptr);
    }
    return p;
}

TEST(SimScripts, RepeatsAndTypingGoDownAndUpOnTime) {
    sim::Input input;
    std::string error;
    ASSERT_TRUE(input.add_press("0.1s Down x3", &error)) << error;
    sim::KeyPress typed;
    ASSERT_TRUE(sim::parse_typing("1s a_", &typed, &error)) << error;
    ASSERT_TRUE(input.add_press(typed, &error)) << error;
    Played p = play(input, 2);
    // Typed characters follow each other at the default spacing, so "_" starts 0.2 s after "a".
    // Shift goes down as two codes, 16 and 160, ahead of 189, so it already counts when the
    // character's key arrives; the releases come in that order too.
    EXPECT_EQ(p.keys, (std::vector<std::string>{
                          "100 40 down", "200 40 up", "300 40 down", "400 40 up", "500 40 down", "600 40 up",
                          // "a", then Shift+Minus
                          "1000 65 down", "1100 65 up", "1200 16 down", "1200 160 down", "1200 189 down",
                          "1300 16 up", "1300 160 up", "1300 189 up"}));
    EXPECT_FALSE(input.has_pad_script());
    EXPECT_TRUE(p.pads.empty());
}

TEST(SimScripts, GamepadHoldsWhatIsDownAtEachFrame) {
    sim::Input input;
    std::string error;
    sim::PadPress down, stick;
    ASSERT_TRUE(sim::parse_pad("0.1s down x2", &down, &error)) << error;
    ASSERT_TRUE(sim::parse_pad("0.15s stick-left+a 200ms", &stick, &error)) << error;
    ASSERT_TRUE(input.add_pad(down, &error)) << error;
    ASSERT_TRUE(input.add_pad(stick, &error)) << error;
    // A hold shorter than a frame still holds for one.
    sim::PadPress blink;
    ASSERT_TRUE(sim::parse_pad("0.8s y 1ms", &blink, &error)) << error;
    ASSERT_TRUE(input.add_pad(blink, &error)) << error;
    EXPECT_TRUE(input.has_pad_script());
    Played p = play(input, 1);
    // Overlapping presses are merged. Down is held from 100 to 200 and 300 to 400, the stick with
    // a from 150 to 350, so 200 drops to 4096, 300 returns to 4098 and 350 leaves 2. Frames that
    // change nothing add no entry.
    EXPECT_EQ(p.pads, (std::vector<std::string>{"100 2 0 0", "150 4098 -32768 0", "200 4096 -32768 0",
                                                "300 4098 -32768 0", "350 2 0 0", "400 0 0 0", "800 32768 0 0",
                                                "810 0 0 0"}));
    // Once the last press has ended, the input's state is back to no buttons and a centred stick.
    EXPECT_EQ(input.pad(), sim::PadInput{});
}

// The command line: scripts that can't be read stop the run with the
// option's name; a gamepad script plays in the Windows build and is only
// warned about in the Linux one, where the mods read no gamepad.
TEST(SimScripts, CommandLine) {
    std::string dir = e2e::fresh_game_dir("sim_scripts_cli");
    // Ends in a space so that a row's options can be appended directly. The paths are quoted in
    // case they contain spaces.
    std::string run = "run --no-progress --game-dir \"" + dir + "\" --mod \"" + e2e::mod_path() + "\" --seconds 2 ";
    const std::string warning =
        "quorl-sim: warning: the Linux build of the mods reads no gamepad; the gamepad presses (--pad, [[pad]]) do "
        "nothing here\n";
    struct {
        const char* args;
        int status;
        const char* first_line;  // null: the summary
    } cases[] = {
        {"--type \"1s a~\"", 1,
         "quorl-sim: --type: `~` can't be typed (letters, digits, space, comma, minus, period and underscore can)"},
        {"--pad \"1s a+z\"", 1,
         "quorl-sim: --pad: unknown gamepad input `z` in `a+z` (up, down, left, right, a, b, x, y, lb, rb, start, "
         "back, stick-up, stick-down, stick-left, stick-right)"},
        {"--press \"1s Down x2 250ms\"", 1,
         "quorl-sim: --press: repeated presses must be held (250 ms) for less than their spacing (200 ms)"},
        {"--press \"1s Down x3\" --type \"1.2s ok\" --pad \"1s a x2\"", 0, nullptr},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(e2e::run_sim(run + c.args, &out), c.status) << c.args << "\n" << out;
        if (c.first_line) {
            // Without a line break find() gives npos and the whole output is compared.
            EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line) << c.args;
            continue;
        }
#ifdef _WIN32
        EXPECT_EQ(out.find("warning"), std::string::npos) << out;
#else
        // Searching backwards from position 0 can match only at the start, so the warning has to
        // come before any other output.
        EXPECT_EQ(out.rfind(warning, 0), 0u) << out;
#endif
        // Shows that the run went on to unload the mod, and that the unload reported success.
        EXPECT_NE(out.find("quorl_unload returned 0"), std::string::npos) << out;
    }
}

}  // namespace
