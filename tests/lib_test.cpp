// The mod's definition driven directly against a stand-in game: its texts,
// actions and hotkeys, the start hook's line and timers (none when the apply
// fails), and what fps_restore resets and what it leaves.
#include "fw_mod_fixture.h"
#include "keys.h"

namespace {

using Calls = std::vector<std::string>;
class LibTest : public fwtest::ModDefinitionTest {
protected:
    void setting(const std::string& key, const std::string& value) {
        r.entries.push(quorl::rt::ConfigEntry{quorl::String(quorl::Str("mod." + key)), quorl::String(quorl::Str(value))});
    }
    quorl::rt::Status start(uint64_t now = 1000) {
        quorl::TickContext ctx{r, now};
        return def.start_hooks[0](ctx);
    }
    // Finds the action by its exact name and runs its callback at `now`, which defaults to one
    // second after start()'s default. An unknown name is recorded as a test failure, so a mistyped
    // name can't pass unnoticed whatever the returned status says.
    quorl::rt::Status act(const std::string& name, uint64_t now = 2000) {
        quorl::TickContext ctx{r, now};
        for (quorl::ActionDef& a : def.actions)
            if (a.name.view() == name) return a.callback(ctx);
        ADD_FAILURE() << "no action " << name;
        return {};
    }
};

// Needs no start(): the texts, menus, hooks and actions are there before the start hook has run.
TEST_F(LibTest, DefinitionTextsActionsAndHotkeys) {
    const quorl::ModInfo info = quorl_mod_info();
    EXPECT_EQ(info.name.view(), "quorl_fps");
    EXPECT_EQ(info.version, "1.0.0");
    EXPECT_EQ(info.author, "quorl_fps");
    EXPECT_EQ(info.description,
              "FPS framework: frame-time overlay, adaptive quality governor, perf tiers, benchmarks, hitch log, ambient "
              "culler");
    ASSERT_EQ(def.menus.size(), 1u);
    EXPECT_EQ(def.menus[0].title.view(), "Quorl FPS Framework");
    EXPECT_EQ(def.start_hooks.size(), 1u);
    EXPECT_EQ(def.unload_hooks.size(), 1u);

    // Pairs each action with its formatted bindings, joined without a separator; an action without
    // a hotkey gives an empty string. The comparison covers order too, so moving an action in the
    // definition fails here.
    std::vector<std::pair<std::string, std::string>> got;
    for (const quorl::ActionDef& a : def.actions) {
        std::string keys;
        for (const quorl::Binding& b : a.bindings) keys += std::string(quorl::rt::format_binding(b).view());
        got.emplace_back(std::string(a.name.view()), keys);
    }
    std::vector<std::pair<std::string, std::string>> want = {
        {"fps_overlay", "Ctrl+Home"},       {"fps_auto", "Ctrl+End"},        {"fps_tier_next", "Ctrl+PageUp"},
        {"fps_benchmark", "Ctrl+PageDown"}, {"fps_cull_now", "Ctrl+Delete"}, {"fps_insights_report", ""},
        {"fps_reset_stats", ""},            {"fps_restore", ""},
    };
    EXPECT_EQ(got, want);
}

TEST_F(LibTest, StartHookReadsSettingsAppliesLogsAndStartsThreeTimers) {
    setting("tier", "medium");
    setting("target_fps", "72.5");
    setting("overlay", "false");
    setting("smooth_fades", "false");
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: started (tier MEDIUM, auto false, target 72.5 fps, overlay false)"});
    EXPECT_EQ(world.modifier, "quorl_fps_medium");
    EXPECT_EQ(world.traffic, std::optional<float>(0.75f));
    EXPECT_EQ(r.schedule.size(), 3u);
    EXPECT_EQ(r.schedule.next_due(), 1001u) << "the sampler, 1 ms after the start";

    // The timers sample frames and, with hitch bursts, damp the traffic.
    world.frame_seconds = 0.016f;
    // Three seconds of 16 ms frames pass without a log line; the 200 ms frames that follow bring
    // the burst.
    play(1001, 4000);
    world.frame_seconds = 0.2f;
    play(4001, 4100);
    EXPECT_EQ(new_log_lines(), (Calls{"quorl_fps: hitch burst (3 in 6 s): damping traffic",
                                      "quorl_fps: density scale 1.00 -> 0.55"}));
    // The tier's 0.75 times the density scale 0.55, about 0.4125. It is written as a float product
    // because the comparison is exact.
    EXPECT_EQ(world.traffic, std::optional<float>(0.75f * 0.55f));
}

TEST_F(LibTest, AStartHookWhoseApplyFailsStartsNothing) {
    setting("tier", "low");
    world.reject_documents = true;
    quorl::rt::Status st = start();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(std::string(quorl::rt::display(st.error()).view()), "nothing found");
    // The started line is logged only once the apply has succeeded.
    EXPECT_EQ(new_log_lines(), Calls{});
    EXPECT_EQ(r.schedule.size(), 0u);
}

TEST_F(LibTest, RestoreResetsTheWorldSettingsAndLeavesTheRest) {
    setting("tier", "potato");
    setting("traffic", "0.4");
    setting("no_rain", "true");
    setting("clear_weather", "true");
    setting("keep_postfx", "true");
    setting("auto", "true");
    setting("smooth_fades", "false");
    ASSERT_TRUE(start().ok());
    ASSERT_TRUE(act("fps_overlay").ok());  // overlay off
    // Drops the calls made by the start and the overlay toggle, so the next take_calls() shows
    // only what the restore did.
    world.take_calls();

    ASSERT_TRUE(act("fps_restore").ok());
    // No modifier is cleared here, unlike in the unload test, which runs without keep_postfx.
    EXPECT_EQ(world.take_calls(), (Calls{"traffic off", "parked off", "rain release", "weather clear", "unlock"}));
    EXPECT_EQ(world.notes, Calls{"Game defaults restored"});

    // The tier is ULTRA and the overrides are gone: HIGH now brings its own
    // modifier (keep_postfx is off) and only its parked density; the overlay
    // stays off, so the change is shown.
    ASSERT_TRUE(act("fps_tier_next").ok());
    EXPECT_EQ(new_log_lines().back(), "quorl_fps: tier ULTRA -> HIGH (hotkey)");
    EXPECT_EQ(world.modifier, "quorl_fps_high");
    // The 0.4 traffic override would still show here if the restore had kept it.
    EXPECT_FALSE(world.traffic.has_value());
    EXPECT_EQ(world.parked, std::optional<float>(0.85f));
    EXPECT_FALSE(world.rain_held);
    EXPECT_FALSE(world.weather_lock);
    // Notes pile up over the test, so the restore's message is still first.
    EXPECT_EQ(world.notes, (Calls{"Game defaults restored", "FPS: HIGH (hotkey)", "Quality tier: HIGH"}));
}

TEST_F(LibTest, UnloadPutsTheGameBack) {
    setting("tier", "low");
    setting("smooth_fades", "false");
    ASSERT_TRUE(start().ok());
    world.take_calls();
    quorl::TickContext ctx{r, 5000};
    ASSERT_TRUE(def.unload_hooks[0](ctx).ok());
    EXPECT_EQ(world.take_calls(), (Calls{"clear modifier", "traffic off", "parked off", "rain release", "release 1"}));
}

TEST_F(LibTest, ActionErrorsAndMessagesReachTheCaller) {
    ASSERT_TRUE(start().ok());
    world.notify_up = false;
    EXPECT_TRUE(act("fps_auto").ok()) << "a feed that is not up is no error";
    world.notify_up = true;
    EXPECT_TRUE(act("fps_auto").ok());
    // The ON note is listed although the feed was down at that press; the second press switched
    // auto-tune back off.
    EXPECT_EQ(world.notes, (Calls{"FPS auto-tune ON", "FPS auto-tune OFF"}));

    world.reject_documents = true;
    quorl::rt::Status st = act("fps_tier_next");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(world.notes.size(), 2u) << "no message when the apply failed";
    world.reject_documents = false;
    ASSERT_TRUE(act("fps_tier_next").ok());
    // From ULTRA, the rejected press moved to HIGH and this one to MEDIUM; had the failed step
    // been undone, the note would say HIGH.
    EXPECT_EQ(world.notes.back(), "Quality tier: MEDIUM") << "the failed step still counted";
}

}  // namespace
