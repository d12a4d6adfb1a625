// Hotkeys through the game's key buffer: one run per press, the contact-bounce
// rule, exact modifiers, shared hotkeys, [keys] overrides and the menu toggle.
#include "mod_session.h"

#include <gtest/gtest.h>

namespace {

using e2e::ModSession;
using Lines = std::vector<std::string>;

TEST(Hotkeys, APressRunsItsActionOnceHoweverLongItIsHeld) {
    ModSession m;
    m.start("hotkeys_held", "tick_mod");
    // press only schedules the key, here down from 1.005 s to 1.505 s; nothing happens until
    // run_until moves the clock.
    m.press(1.005, "Ctrl+End", 0.5);
    m.press(2.005, "ctrl+END");  // names as a user writes them
    m.run_until(3);
    EXPECT_EQ(m.lines_with("tick_mod: hello"), (Lines{"tick_mod: hello ran", "tick_mod: hello ran"}));
}

// With 1 ms frames: the first press is released at 1.100 s; a second press
// comes down `gap` ms later.
TEST(Hotkeys, APressWithin50MsOfTheReleaseIsContactBounce) {
    struct {
        double gap_ms;
        size_t runs;
    } cases[] = {{1, 1}, {49, 1}, {50, 2}, {80, 2}};
    for (auto& c : cases) {
        ModSession m;
        m.start("hotkeys_bounce_" + std::to_string(static_cast<int>(c.gap_ms)), "tick_mod", "", 1);
        m.press(1.0005, "Ctrl+End", 0.099);
        // Events fall half a millisecond between frames, so rounding cannot move them to another
        // frame. The release at 1.0995 s is seen at 1.100 s; for a gap of 50 the press at 1.1495 s
        // is seen at 1.150 s, exactly 50 ms later and the first to count.
        m.press(1.1005 + c.gap_ms / 1000 - 0.001, "Ctrl+End", 0.05);
        m.run_until(1.5);
        EXPECT_EQ(m.count("tick_mod: hello ran"), c.runs) << "gap " << c.gap_ms << " ms";
    }
}

TEST(Hotkeys, ModifiersMustMatchExactly) {
    struct {
        const char* press;
        Lines runs;
    } cases[] = {
        {"Ctrl+End", {"tick_mod: hello ran"}},
        {"Ctrl+Shift+End", {}},  // Shift held as well
        {"End", {}},
        {"Shift", {"tick_mod: shift_only ran"}},
        {"Ctrl+Shift", {}},  // Shift alone is bound; Ctrl must be up
        {"Ctrl+F5", {"tick_mod: twin_a ran", "tick_mod: twin_b ran"}},  // shared: both, in registration order
        {"Ctrl+Shift+B", {"action `broken` failed: failed: broken on purpose"}},
    };
    // The counter gives each case a session name of its own.
    int n = 0;
    for (auto& c : cases) {
        ModSession m;
        m.start("hotkeys_mods_" + std::to_string(n++), "tick_mod");
        m.press(1.005, c.press);
        m.run_until(1.5);
        // What the actions did, leaving out the start hooks and timers.
        Lines got;
        // Starting at this line skips the earlier list of bindings, whose lines also begin with
        // "action `". Timer lines end in a run number and not in " ran", so they drop out too.
        for (const std::string& l : m.log_from("running actions on thread"))
            if (l.rfind("action `", 0) == 0 || (l.size() > 4 && l.compare(l.size() - 4, 4, " ran") == 0))
                got.push_back(l);
        EXPECT_EQ(got, c.runs) << c.press;
    }
}

// A bad override costs only itself: it is logged and the action keeps its default, which for
// `work` is unbound. An empty value is such an error, while UNBOUND and none, in any case, really
// unbind. The two spellings of Ctrl+F6 fold into one binding.
TEST(Hotkeys, KeysOverridesFromQuorlToml) {
    ModSession m;
    m.start("hotkeys_overrides", "tick_mod",
            "[keys]\n"
            "hello = \"ctrl+f6, Ctrl+F6\"\n"
            "twin_b = UNBOUND\n"
            "shift_only = \"\"\n"
            "slow_model = Ctrl+\n"
            "no_model = F5+F6\n"
            "broken = Ctrl+Shift\n"
            "work = Hyper+W\n"
            "open_menu = none\n"
            "ghost = F1\n");
    m.run_until(0.1);
    EXPECT_EQ(ModSession::without_bus_join(m.log_from("mod:")),
              (Lines{
                  "mod: tick_mod 0.1: tick test mod",
                  "config: `keys.shift_only` = : empty key binding; keeping the default",
                  "config: `keys.slow_model` = Ctrl+: unknown key name; keeping the default",
                  "config: `keys.no_model` = F5+F6: a binding is modifiers plus exactly one key, e.g. Ctrl+F5; keeping "
                  "the default",
                  "config: `keys.broken` = Ctrl+Shift: a binding is modifiers plus exactly one key, e.g. Ctrl+F5; "
                  "keeping the default",
                  "config: `keys.work` = Hyper+W: unknown key name; keeping the default",
                  "config: `keys.ghost`: no action has that name",
                  "action `menu` on Ctrl+Insert",
                  "action `hello` on Ctrl+F6",
                  "action `twin_a` on Ctrl+F5",
                  "action `twin_b` (unbound)",
                  "action `shift_only` on Shift",
                  "action `slow_model` on Alt+M",
                  "action `no_model` on Alt+N",
                  "action `broken` on Ctrl+Shift+B",
                  "action `work` (unbound)",
                  "action `open_menu` (unbound)",
                  "running actions on thread " + std::to_string(sim::platform::thread_id()) +
                      " (the thread of the first cheat-input call)",
                  "tick_mod: start hook",
                  "start hook failed: failed: the second hook fails",
              }));
    // An override replaces the default instead of adding to it, so Ctrl+End no longer runs hello.
    // Ctrl+F6 runs it once despite being listed twice, and Ctrl+F5 now reaches only twin_a.
    m.press(1.005, "Ctrl+End");
    m.press(1.505, "Ctrl+F6");
    m.press(2.005, "Ctrl+F5");
    m.run_until(2.5);
    EXPECT_EQ(m.lines_with("tick_mod: "),
              (Lines{"tick_mod: start hook", "tick_mod: every 250 ms, run 1", "tick_mod: every 250 ms, run 2",
                     "tick_mod: every 250 ms, run 3", "tick_mod: hello ran", "tick_mod: twin_a ran"}));
}

TEST(Hotkeys, WhileTheMenuIsOpenOtherPressesAreDropped) {
    ModSession m;
    m.start("hotkeys_menu", "tick_mod");
    m.press(1.005, "Ctrl+Insert");  // opens the menu
    m.press(1.505, "Ctrl+End");     // dropped, not kept for later
    m.press(2.005, "Ctrl+Insert");  // closes it
    m.press(2.505, "Ctrl+End");
    m.run_until(3);
    // The one run is from 2.505 s. A press kept back from 1.505 s would have made it two.
    EXPECT_EQ(m.count("tick_mod: hello ran"), 1u);
    // The mod's own request opens the first menu; it stays open on a second request.
    m.s.input().add_queued({3.005, "open_menu"});
    m.press(3.505, "Ctrl+End");
    m.s.input().add_queued({4.005, "open_menu"});
    m.press(4.505, "Ctrl+End");
    m.run_until(5);
    // Both presses since then were dropped. Had the second request toggled the menu shut, the
    // press at 4.505 s would have run hello.
    EXPECT_EQ(m.count("tick_mod: hello ran"), 1u);
    m.press(5.005, "Ctrl+Insert");
    m.press(5.505, "Ctrl+End");
    m.run_until(6);
    EXPECT_EQ(m.count("tick_mod: hello ran"), 2u);
}

// How the simulated host reads the presses it delivers.
TEST(Hotkeys, SimulatorPressTexts) {
    // The unit after the time is optional and a press without a duration is held for 0.1 s. Each
    // modifier gives two codes, the general one and the left-hand one, so Ctrl+End is 0x11, 0xA2,
    // 0x23, with the main key last.
    struct {
        const char* text;
        double at, hold;
        std::vector<uint8_t> vks;  // empty: refused
    } cases[] = {
        {"12.5s Ctrl+End", 12.5, 0.1, {0x11, 0xA2, 0x23}},
        {"1s ctrl + shift + home 300ms", 1, 0.3, {0x11, 0xA2, 0x10, 0xA0, 0x24}},
        {"0.25 Alt+Num5", 0.25, 0.1, {0x12, 0xA4, 0x65}},
        {"2s Shift", 2, 0.1, {0x10, 0xA0}},
        {"2s Ctrl+Shift", 2, 0.1, {0x11, 0xA2, 0x10, 0xA0}},
        {"Ctrl+End", 0, 0, {}},
        {"3s", 0, 0, {}},
        {"3s Ctrl+Bogus", 0, 0, {}},
        {"3s F5+F6", 0, 0, {}},
        {"-1s F5", 0, 0, {}},
    };
    for (auto& c : cases) {
        sim::KeyPress p;
        std::string err;
        bool ok = sim::parse_press(c.text, &p, &err);
        // Unknown keys and two main keys are refused here already, so binding_keys is only asked
        // about texts that parsed and must then succeed.
        EXPECT_EQ(ok, !c.vks.empty()) << c.text << ": " << err;
        if (!ok) continue;
        EXPECT_DOUBLE_EQ(p.at, c.at) << c.text;
        EXPECT_DOUBLE_EQ(p.hold, c.hold) << c.text;
        std::vector<uint8_t> vks;
        ASSERT_TRUE(sim::binding_keys(p.key, &vks, &err)) << err;
        EXPECT_EQ(vks, c.vks) << c.text;
    }
}

}  // namespace
