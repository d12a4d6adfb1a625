// Button prompts through feature_mod against the simulated game: the text
// on the game's help display, the records in the bus's prompt table, expiry,
// hiding while a menu shows, the gamepad style and the PlayStation names.
#include "bus_view.h"
#include "screen.h"
#include "e2e_support.h"
#include "mod_session.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Prompt {
    uint32_t style;
    std::string text;
    bool operator==(const Prompt&) const = default;
};

class ButtonPrompts : public testing::Test {
protected:
    // feature_mod (and `more` mods after it) in a game whose scenario is
    // `toml`, at 10 ms a frame, until the help display is up.
    void start(const std::string& test, const std::string& toml = "", std::vector<std::string> more = {}) {
        ms.reset();
        ms = std::make_unique<e2e::ModSession>();
        ms->dir = e2e::fresh_game_dir(test);
        sim::SessionOptions o;
        o.game_dir = ms->dir;
        o.mods.push_back(e2e::test_mod_path(first_mod));
        for (const std::string& m : more) o.mods.push_back(e2e::test_mod_path(m));
        o.frame_ms = 10;
        std::string err;
        if (!toml.empty()) ASSERT_TRUE(sim::parse_scenario(toml, "prompts.toml", &o.scenario, &err)) << err;
        ASSERT_TRUE(ms->s.start(o, &err)) << err;
        log_file = more.empty() ? "quorl.log" : "mods/" + first_mod + ".log";
        ms->run_until(3);
        ASSERT_TRUE(ms->s.world().feed_up());
    }
    double request(const std::string& action) {
        EXPECT_EQ(ms->queue(action), 0);
        ms->s.frame();
        return ms->s.simulated_ms() / 1000.0;
    }
    std::optional<std::string> help() { return ms->s.world().help_text(); }
    // feature_mod's records in the prompt table.
    std::vector<Prompt> records() {
        std::optional<sim::BusView> bus = sim::read_bus(static_cast<uint64_t>(ms->s.simulated_ms()));
        std::vector<Prompt> out;
        if (!bus) return out;
        uint32_t owner = 0;
        for (const sim::BusSlotView& s : bus->slots)
            if (s.name == first_mod) owner = s.owner;
        for (const sim::BusPromptView& p : bus->prompts)
            if (p.owner == owner) out.push_back({p.style, p.text});
        return out;
    }
    std::vector<std::string> log_from(const std::string& from) const {
        std::vector<std::string> all = ms->log(log_file), out;
        bool on = false;
        for (const std::string& l : all) {
            on = on || l.rfind(from, 0) == 0;
            if (on) out.push_back(l);
        }
        return out;
    }

    std::unique_ptr<e2e::ModSession> ms;
    std::string first_mod = "feature_mod";
    std::string log_file;
};

TEST_F(ButtonPrompts, KeyboardPromptsComeAndGo) {
    start("prompts_keyboard");
    EXPECT_FALSE(help().has_value());
    double at = request("fm_prompt");
    EXPECT_EQ(log_from("feature_mod: prompt"),
              (std::vector<std::string>{
                  "feature_mod: prompt boot: ok",
                  "feature_mod: prompt bag: ok",
                  "feature_mod: prompt without a label: invalid argument: a prompt's label is 1 to 48 bytes of UTF-8",
              }));
    EXPECT_EQ(help(), "[E] Open the boot   [F] Take the bag") << "shown in the tick that asked for it";
    EXPECT_EQ(records(), (std::vector<Prompt>{{0, "[E] Open the boot"}, {0, "[F] Take the bag"}}));

    // The first one lasts 3000 ms->
    ms->run_until(at + 2.98);
    EXPECT_EQ(help(), "[E] Open the boot   [F] Take the bag");
    ms->run_until(at + 3.02);
    EXPECT_EQ(help(), "[F] Take the bag");
    EXPECT_EQ(records(), (std::vector<Prompt>{{0, "[F] Take the bag"}}));

    // While the mod's menu shows, and for 350 ms after it closed, the prompt
    // is down; its record stays.
    request("fm_menu");
    EXPECT_FALSE(help().has_value());
    double closed = request("menu");
    ms->run_until(closed + 0.3);
    EXPECT_FALSE(help().has_value());
    ms->run_until(closed + 0.4);
    EXPECT_EQ(help(), "[F] Take the bag");
    EXPECT_EQ(records().size(), 1u);

    request("fm_prompt_hide");
    EXPECT_FALSE(help().has_value());
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(ms->s.world().help_texts(),
              (std::vector<std::string>{"[E] Open the boot   [F] Take the bag", "[F] Take the bag", "[F] Take the bag"}));
}

// quorl-sim's screenshot shows the help text in its box: light text pixels on
// it, and the box no wider than the text needs.
TEST_F(ButtonPrompts, TheScreenshotShowsThem) {
    start("prompts_screen");
    auto light_pixels = [&](int x0, int x1) {
        sim::Canvas screen = sim::screenshot(ms->s.ui());
        sim::draw_help_text(screen, help());
        size_t n = 0;
        for (int y = sim::kHelpBoxY; y < sim::kHelpBoxY + sim::kHelpBoxHeight; ++y)
            for (int x = x0; x < x1; ++x)
                if (screen.pixels()[(static_cast<size_t>(y) * screen.width() + x) * 4] > 200) ++n;
        return n;
    };
    EXPECT_EQ(light_pixels(0, sim::kScreenWidth), 0u);
    request("fm_prompt");
    EXPECT_GT(light_pixels(sim::kHelpBoxX, sim::kHelpBoxX + 300), 100u);
    EXPECT_EQ(light_pixels(sim::kHelpBoxX + 700, sim::kScreenWidth), 0u);
}

TEST_F(ButtonPrompts, TheStopTakesThemDown) {
    start("prompts_stop");
    request("fm_prompt");
    ASSERT_TRUE(help().has_value());
    ASSERT_EQ(records().size(), 2u);
    ms->s.unload_all();
    EXPECT_FALSE(help().has_value());
    EXPECT_TRUE(records().empty());
}

// trip_log names the key that shows the trip so far for 5 s when a trip
// begins: the default route walks for 10 s, then drives.
TEST_F(ButtonPrompts, TripLogNamesItsKeyWhenATripBegins) {
    first_mod = "trip_log";
    start("prompts_trip_log");
    ms->run_until(9.9);
    EXPECT_FALSE(help().has_value());
    EXPECT_TRUE(ms->lines_with("trip_log: trip 1 started").empty());
    ms->run_until(10.5);
    ASSERT_EQ(ms->lines_with("trip_log: trip 1 started").size(), 1u);
    EXPECT_EQ(help(), "[Ctrl+Shift+T] Trip so far");
    EXPECT_EQ(records(), (std::vector<Prompt>{{0, "[Ctrl+Shift+T] Trip so far"}}));
    ms->run_until(14.9);
    EXPECT_EQ(help(), "[Ctrl+Shift+T] Trip so far");
    ms->run_until(15.6);
    EXPECT_FALSE(help().has_value());
    EXPECT_TRUE(records().empty());
}

// A press of A switches the prompts to the gamepad's names; with the mod
// "quorl-ps-button-prompts" running, to the PlayStation's.
TEST_F(ButtonPrompts, GamepadStyleAndPlayStationNames) {
#ifndef _WIN32
    GTEST_SKIP() << "the Linux build of the mods reads no gamepad";
#endif
    struct Case {
        const char* test;
        std::vector<std::string> more;
        std::string text;
        std::string record;
    };
    const Case cases[] = {
        {"prompts_xbox", {}, "[A] Open the boot   [Y] Take the bag", "[A] Open the boot"},
        {"prompts_playstation", {"ps_names_mod"}, "[Cross] Open the boot   [Triangle] Take the bag",
         "[Cross] Open the boot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        start(c.test, "[[pad]]\nat = 4\nbuttons = \"a\"\n[[keys]]\nat = 5\nkey = \"Down\"\n", c.more);
        request("fm_prompt");
        request("fm_prompt_keys");
        EXPECT_EQ(help(), "[E] Open the boot   [F] Take the bag   [Ctrl+K] Drop it");
        EXPECT_EQ(records().size(), 3u);
        ms->run_until(4.2);
        EXPECT_EQ(help(), c.text) << "a prompt for the keyboard only is left out";
        std::vector<Prompt> r = records();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0], (Prompt{1, c.record}));
        // A key of the keyboard switches back.
        ms->run_until(5.2);
        EXPECT_EQ(help(), "[E] Open the boot   [F] Take the bag   [Ctrl+K] Drop it");
        EXPECT_EQ(records().size(), 3u);
    }
}

}  // namespace
