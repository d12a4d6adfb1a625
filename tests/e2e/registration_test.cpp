// The start-up's registration of a mod's menus and actions: refused names,
// the menus' own actions, [keys] overrides and shared hotkeys, the warnings
// after the "mod:" line and the bindings line of every action.
#include "mod_session.h"

#include <gtest/gtest.h>

namespace {

using e2e::ModSession;
using Lines = std::vector<std::string>;

// The id is read when the expected text is built, since it has no fixed value to write down. The
// match holds only if the session makes its first cheat-input call on the thread that runs the
// test.
std::string thread_line() {
    return "running actions on thread " + std::to_string(sim::platform::thread_id()) +
           " (the thread of the first cheat-input call)";
}

// The whole tail of the log is compared as one list, so a missing, extra or reordered line fails
// the test. A new warning or action in the mod needs a line here, in the place where it is logged.
TEST(Registration, WarningsFollowTheModLineThenEveryActionsBindings) {
    ModSession m;
    // `fps_shift` is moved onto the key `fps_auto` already has, which gives the second
    // shared-hotkey warning while both stay bound. `Ctrl+` has no key after the modifier, so
    // `fps_quiet` falls back to its default, which is unbound.
    m.start("registration_lines", "registry_mod",
            "[quorl]\n"
            "bogus = 1\n"
            "[keys]\n"
            "fps_shift = Ctrl+End\n"
            "fps_quiet = Ctrl+\n"
            "Fps_Overlay = F1\n");
    m.run_until(0.1);
    EXPECT_EQ(ModSession::without_bus_join(m.log_from("mod:")),
              (Lines{
                  "mod: registry_mod 2.0 by Tester (https://example.org/registry_mod): registration test mod",
                  "config: unknown setting `quorl.bogus`",
                  "config: action name `Fps_Overlay` is not lower-case letters, digits and `_`; not registered",
                  "config: action name `` is not lower-case letters, digits and `_`; not registered",
                  "config: action `fps_auto` registered twice; keeping the first",
                  "config: action `menu` registered twice; keeping the first",
                  "config: `keys.fps_quiet` = Ctrl+: unknown key name; keeping the default",
                  // Keys are read in lower case, so this names no action either.
                  "config: `keys.fps_overlay`: no action has that name",
                  "config: `menu` and `menu_2` share a hotkey; both will run",
                  "config: `fps_auto` and `fps_shift` share a hotkey; both will run",
                  "action `menu` on Ctrl+Insert",
                  "action `menu_2` on Ctrl+Insert",
                  "action `fps_auto` on Ctrl+End",
                  "action `fps_multi` on Ctrl+F5, Alt+Numpad5",
                  "action `fps_quiet` (unbound)",
                  "action `fps_shift` on Ctrl+End",
                  thread_line(),
              }));
}

// The mod's code runs only once the configuration lets it start, after the
// saved settings are read; its texts come first, for the banner.
TEST(Registration, TheModIsBuiltOnlyWhenTheConfigurationAllowsIt) {
    {
        // Each session has a block of its own, so the first is destroyed before the second starts.
        ModSession m;
        m.start("registration_built", "registry_mod");
        m.run_until(0.1);
        // The list starts at the matching line, so got[0] is the embedded configuration line and
        // the next two entries prove the order: building first, then the `mod:` line.
        Lines got = m.log_from("config: embedded");
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(got[1], "registry_mod: building the definition");
        EXPECT_EQ(got[2].rfind("mod: registry_mod 2.0", 0), 0u) << got[2];
    }
    {
        // The debug text is shared by the sessions of this process and may already hold the first
        // session's building line. Searching from its present length looks only at what the
        // disabled session adds.
        size_t debug_from = sim::debug_output_text().size();
        ModSession m;
        m.start("registration_disabled", "registry_mod", "[quorl]\nenabled = false\n");
        m.run_until(0.1);
        EXPECT_EQ(sim::debug_output_text().find("building the definition", debug_from), std::string::npos);
        Lines all = m.log("quorl.log");
        ASSERT_FALSE(all.empty());
        // The banner names the mod and its version even though its definition is never built.
        EXPECT_EQ(all[0].rfind("Quorl 0.2.21 running registry_mod 2.0 (mod 1 of 1)", 0), 0u) << all[0];
        EXPECT_TRUE(e2e::has_line(all, "quorl.enabled = false: not running any actions"));
        EXPECT_FALSE(e2e::has_line(all, "registry_mod: building the definition"));
    }
}

// A name refused at registration must be refused by the queue too. `fps_auto` gives 0 but
// `FPS_AUTO` gives -1, so names are matched with their case.
TEST(Registration, RefusedNamesCannotBeQueued) {
    ModSession m;
    m.start("registration_queue", "registry_mod");
    m.run_until(0.1);
    struct {
        const char* name;
        int32_t result;
    } cases[] = {{"fps_auto", 0}, {"menu_2", 0}, {"Fps_Overlay", -1}, {"fps_overlay", -1}, {"FPS_AUTO", -1}, {"", -1}};
    for (auto& c : cases) EXPECT_EQ(m.queue(c.name), c.result) << c.name;
}

// Each key belongs to an action of just one of the two mods, so each mod reads one key that it
// doesn't know.
TEST(Registration, WithSeveralModsKeysThatNameNoActionAreNotReported) {
    ModSession m;
    m.start("registration_two_mods", std::vector<std::string>{"registry_mod", "tick_mod"},
            "[keys]\n"
            "hello = Ctrl+F6\n"
            "fps_auto = Ctrl+F7\n");
    m.run_until(0.1);
    // Each mod writes a log of its own; neither reports the other's action.
    for (const char* log : {"mods/registry_mod.log", "mods/tick_mod.log"}) {
        Lines all = m.log(log);
        // An empty log would let the loop below pass without checking a line.
        ASSERT_FALSE(all.empty()) << log;
        for (const std::string& l : all) EXPECT_EQ(l.find("no action has that name"), std::string::npos) << l;
    }
    // The overrides must still reach the mod that owns the action; silence about unknown keys
    // alone would not show that.
    EXPECT_TRUE(e2e::has_line(m.log("mods/registry_mod.log"), "action `fps_auto` on Ctrl+F7"));
    EXPECT_TRUE(e2e::has_line(m.log("mods/tick_mod.log"), "action `hello` on Ctrl+F6"));
}

// The log is read straight after the start, with no run_until. `fps_shift` is the last binding
// listed, so exactly one line may follow it, and here it is the early notice in place of the
// thread line.
TEST(Registration, EarlyStartNamesNoThread) {
    ModSession m;
    m.start("registration_early", "registry_mod", "", 10, true);
    Lines got = ModSession::without_bus_join(m.log_from("action `fps_shift`"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "registered early, before the game's UI loads; actions run on the first cheat-input call's thread");
}

}  // namespace
