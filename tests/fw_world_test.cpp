// World controls against a stand-in game: the density targets and their dead
// band, rain and the weather lock, refusals part-way, the exact inverse, the
// tier's post-FX modifier with its fades and documents, the hitch damper and
// the speed guard.
#include "fps_state.h"
#include "fw_fake_game.h"
#include "fw_tiers.h"
#include "fw_world.h"
#include "runtime.h"

#include <cmath>

namespace {

using fps::FpsState;
using fwtest::FakeGameTest;
using Calls = std::vector<std::string>;

// Each test sets the wanted state in s, runs a step, and then compares what the fake game
// recorded, both as values and as an ordered list of calls. take_calls() hands out that list and
// empties it, so a test calls it before the part it wants to look at.
class WorldTest : public FakeGameTest {
protected:
    // The default time serves tests in which the clock plays no part. Those about fades pass their
    // own.
    quorl::rt::Status apply(uint64_t now = 1000) { return fps::apply_world_controls(s, r, now); }
    // For failed statuses alone, since it reads the error. The text includes the prefix of the
    // error kind, such as "the game refused: ".
    std::string error_text(const quorl::rt::Status& st) { return std::string(quorl::rt::display(st.error()).view()); }

    FpsState s;
    quorl::Runtime r;
};

TEST_F(WorldTest, DensityTargetsComeFromTierSettingsAndScale) {
    struct Case {
        const char* what;
        uint32_t tier;
        std::optional<float> traffic_setting, parked_setting;
        float scale;
        std::optional<float> traffic, parked;
    } cases[] = {
        {"ULTRA leaves the game's own", 0, {}, {}, 1.0f, {}, {}},
        {"HIGH lowers parked cars only", 1, {}, {}, 1.0f, {}, 0.85f},
        {"MEDIUM", 2, {}, {}, 1.0f, 0.75f, 0.60f},
        {"MEDIUM damped", 2, {}, {}, 0.55f, 0.75f * 0.55f, 0.60f * 0.55f},
        {"ULTRA damped: the scale itself", 0, {}, {}, 0.55f, 0.55f, 0.55f},
        {"near 1 counts as 1", 2, {}, {}, 0.9995f, 0.75f, 0.60f},
        {"settings win over the tier", 4, 0.3f, 1.0f, 1.0f, 0.3f, 1.0f},
        {"settings are scaled too", 0, 0.5f, {}, 0.7f, 0.5f * 0.7f, 0.7f},
        {"a scale above 1 is 1", 3, {}, {}, 1.5f, 0.50f, 0.35f},
        {"a scale that is not a number is 0", 3, {}, {}, NAN, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides start over for each case. With the old state, a target close to the previous
        // one would fall into the dead band and not be sent.
        world = fwtest::FakeWorld{};
        s = FpsState();
        s.tier = c.tier;
        s.settings.traffic = c.traffic_setting;
        s.settings.parked = c.parked_setting;
        s.density_scale = c.scale;
        ASSERT_TRUE(apply().ok());
        EXPECT_EQ(world.traffic, c.traffic);
        EXPECT_EQ(world.parked, c.parked);
        // The active flags record which densities the mod has taken over. The restore depends on
        // them, so they must agree with what the game was given.
        EXPECT_EQ(s.world.traffic_active != 0, c.traffic.has_value());
        EXPECT_EQ(s.world.parked_active != 0, c.parked.has_value());
    }
}

// Small changes are held back to spare the game calls. The distance is measured from the value the
// game has, so a slow drift adds up and is sent in the end, which would not happen if each request
// were compared with the one before.
TEST_F(WorldTest, OnlyChangesOfTheDeadBandOrMoreReachTheGame) {
    s.tier = 2;
    ASSERT_TRUE(apply().ok());
    world.take_calls();
    ASSERT_TRUE(apply().ok());
    EXPECT_EQ(world.take_calls(), Calls{}) << "nothing moved";

    s.settings.traffic = 0.74f;  // 0.01 from what the game has
    ASSERT_TRUE(apply().ok());
    EXPECT_EQ(world.take_calls(), Calls{});
    EXPECT_EQ(s.world.traffic_value, 0.75f) << "the value last set, not the last asked for";

    // 0.03 away from the 0.75 that the game still has, which is enough to be sent.
    s.settings.traffic = 0.72f;
    ASSERT_TRUE(apply().ok());
    EXPECT_EQ(world.take_calls(), Calls{"traffic 0.72"});

    // Back to ULTRA without a scale: the game's own densities return (the
    // modifier fades out meanwhile).
    s.tier = 0;
    s.settings.traffic.reset();
    ASSERT_TRUE(apply().ok());
    EXPECT_EQ(world.take_calls(), (Calls{"traffic off", "parked off"}));
    EXPECT_FALSE(world.traffic || world.parked);
}

// Rain is held when either the tier or no_rain asks for it. LOW does so by itself and MEDIUM does
// not, so going from 3 to 2 releases the rain until the setting takes over.
TEST_F(WorldTest, RainFollowsTierOrSettingAndWeatherLocksToClear) {
    s.settings.smooth_fades = false;
    s.tier = 3;
    ASSERT_TRUE(apply().ok());
    EXPECT_TRUE(world.rain_held) << "LOW holds the rain with no_rain off";
    s.tier = 2;
    ASSERT_TRUE(apply().ok());
    EXPECT_FALSE(world.rain_held);
    s.settings.no_rain = true;
    ASSERT_TRUE(apply().ok());
    EXPECT_TRUE(world.rain_held);
    world.take_calls();

    s.settings.clear_weather = true;
    ASSERT_TRUE(apply(4321).ok());
    EXPECT_TRUE(world.weather_lock);
    EXPECT_EQ(world.lock_hash, 0x36A83D84u);
    // The time given to the apply is handed on to the lock.
    EXPECT_EQ(world.lock_ms, 4321u);
    EXPECT_TRUE(s.world.weather_locked);

    // Turning it off: a refused clear of the override fails the apply and
    // keeps the lock; the next apply retries.
    s.settings.clear_weather = false;
    world.refuse_weather_clear = true;
    world.take_calls();
    quorl::rt::Status st = apply();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(std::string(quorl::rt::display(st.error()).view()), "the game refused: the weather stays");
    // The lock is not released after the refusal: clearing the override comes first, and the
    // unlock follows just when that succeeded.
    EXPECT_EQ(world.take_calls(), Calls{"weather clear"});
    EXPECT_TRUE(world.weather_lock);
    // Keeping this flag set is what makes the next apply try again. Cleared too early, it would
    // leave the game locked with nothing to undo it.
    EXPECT_TRUE(s.world.weather_locked);

    world.refuse_weather_clear = false;
    ASSERT_TRUE(apply().ok());
    EXPECT_EQ(world.take_calls(), (Calls{"weather clear", "unlock"}));
    EXPECT_FALSE(s.world.weather_locked);
}

// An unsupported weather is an error of its own kind, told apart from a refusal by its text.
// Nothing is marked as locked, so the same call works once the weather exists.
TEST_F(WorldTest, AGameWithoutClearWeatherFailsTheApplyAndItRetries) {
    world.has_clear_weather = false;
    s.settings.clear_weather = true;
    quorl::rt::Status st = apply();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(error_text(st), "not supported in this build yet: the game has no such weather");
    EXPECT_FALSE(world.weather_lock);
    EXPECT_FALSE(s.world.weather_locked);

    world.has_clear_weather = true;
    ASSERT_TRUE(apply().ok());
    EXPECT_TRUE(world.weather_lock);
}

// The steps run in the order modifier, traffic, parked cars, rain, weather, and the first refusal
// ends the run. What was done before it stays in force and is recorded, so nothing is rolled back.
TEST_F(WorldTest, ARefusalEndsTheApplyAndKeepsWhatWasDone) {
    s.settings.smooth_fades = false;
    s.tier = 3;
    world.refuse_parked = true;
    quorl::rt::Status st = apply();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(error_text(st), "the game refused: no density today");
    EXPECT_EQ(world.traffic, std::optional<float>(0.5f));
    EXPECT_EQ(s.world.traffic_active, 1u);
    EXPECT_EQ(s.world.parked_active, 0u);
    EXPECT_FALSE(world.rain_held) << "steps after the refusal are skipped";

    world.refuse_parked = false;
    world.take_calls();
    ASSERT_TRUE(apply().ok());
    // The retry picks up at the refused step: the modifier and traffic are already as wanted and
    // cause no calls.
    EXPECT_EQ(world.take_calls(), (Calls{"parked 0.35", "rain hold"}));
}

// POTATO with clear weather touches every control at once, so the restore has something to undo
// for each.
TEST_F(WorldTest, RestoreUndoesExactlyWhatTheModChanged) {
    s.settings.smooth_fades = false;
    s.tier = 4;
    s.settings.clear_weather = true;
    ASSERT_TRUE(apply().ok());
    ASSERT_EQ(world.modifier, "quorl_fps_potato");
    world.take_calls();

    fps::restore_world_controls(s);
    // The order matters at both ends: the modifier is cleared first and the document it comes from
    // is released last, so the game does not show a modifier whose document is gone.
    EXPECT_EQ(world.take_calls(),
              (Calls{"clear modifier", "traffic off", "parked off", "rain release", "weather clear", "unlock", "release 1"}));
    EXPECT_TRUE(world.modifier.empty());
    EXPECT_FALSE(world.traffic || world.parked || world.rain_held || world.weather_lock);
    EXPECT_TRUE(world.documents.empty());

    // The first restore reset the records along with the game, which makes a repeated call
    // harmless.
    fps::restore_world_controls(s);
    EXPECT_EQ(world.take_calls(), Calls{}) << "nothing left to undo";

    // The next apply sets it all again, with a freshly loaded document.
    ASSERT_TRUE(apply().ok());
    EXPECT_EQ(world.modifier, "quorl_fps_potato");
    // Exactly one document: the released one is gone and a new one took its place.
    EXPECT_EQ(world.documents.size(), 1u);
}

// With smooth fades, going from no modifier to one starts at strength 0 and takes 1500 ms. The
// document is registered and loaded before its modifier can be named, and the strength is set to 0
// at once so that the new look does not flash up at full.
TEST_F(WorldTest, ModifierFadesInAndOutAndSwapsAtFullStrength) {
    s.tier = 1;
    ASSERT_TRUE(apply(10000).ok());
    EXPECT_EQ(world.take_calls(), (Calls{"register quorl_fps_perf.xml " + std::to_string(fps::kBuiltinTierDocument.size()),
                                          "load memory:/quorl_fps_perf.xml", "modifier quorl_fps_high", "strength 0",
                                          "parked 0.85"}));
    ASSERT_TRUE(s.world.fade.has_value());

    // The curve is 3t² - 2t³ with t as the part of 1500 ms that has passed. At 11125 t is 1125 /
    // 1500 = 0.75, which gives 1.6875 - 0.84375 = 0.84375. At t = 1 the fade removes itself.
    struct Step {
        uint64_t at;
        float strength;
        bool running;
    } fade_in[] = {{10000, 0.0f, true}, {10750, 0.5f, true}, {11125, 0.84375f, true}, {11500, 1.0f, false}};
    for (const Step& st : fade_in) {
        fps::fade_step(s.world, st.at);
        EXPECT_FLOAT_EQ(world.strength, st.strength) << st.at;
        EXPECT_EQ(s.world.fade.has_value(), st.running) << st.at;
    }

    world.take_calls();
    // Between two tiers that both have a modifier there is no fade: the new one replaces the old
    // at strength 1, since fading would pass through the game's unchanged look.
    s.tier = 2;
    ASSERT_TRUE(apply(20000).ok());
    EXPECT_EQ(world.take_calls(), (Calls{"modifier quorl_fps_medium", "strength 1", "traffic 0.75", "parked 0.6"}))
        << "the document is loaded once";
    EXPECT_FALSE(s.world.fade.has_value());

    s.tier = 0;
    ASSERT_TRUE(apply(30000).ok());
    // The mod's record is cleared when the fade-out begins, while the game keeps the modifier
    // until it ends. In between, the fade is the one thing that still leads to the clearing call.
    EXPECT_FALSE(s.world.active_modifier.has_value());
    EXPECT_EQ(world.modifier, "quorl_fps_medium") << "still on while it fades out";
    world.take_calls();
    fps::fade_step(s.world, 30750);
    EXPECT_FLOAT_EQ(world.strength, 0.5f);
    // Later than the end at 31500. The strength stops at 0 and does not go below it, and the
    // modifier is then cleared.
    fps::fade_step(s.world, 31600);
    EXPECT_EQ(world.take_calls(), (Calls{"strength 0.5", "strength 0", "clear modifier"}));
    EXPECT_FALSE(s.world.fade.has_value());
}

// Both directions finish inside the apply itself: full strength straight away on the way in, and a
// clear instead of a fade on the way out, with the densities and the rain following in the same
// call.
TEST_F(WorldTest, WithoutSmoothFadesTheModifierSwitchesAtOnce) {
    s.settings.smooth_fades = false;
    s.tier = 3;
    ASSERT_TRUE(apply().ok());
    EXPECT_EQ(world.strength, 1.0f);
    EXPECT_FALSE(s.world.fade.has_value());
    s.tier = 0;
    world.take_calls();
    ASSERT_TRUE(apply().ok());
    EXPECT_EQ(world.take_calls(), (Calls{"clear modifier", "traffic off", "parked off", "rain release"}));
}

// keep_postfx concerns the modifier alone. Densities and rain still follow the tier, so LOW keeps
// its 0.50 traffic and its held rain.
TEST_F(WorldTest, KeepPostFxRemovesTheModifierButKeepsTheTier) {
    s.tier = 3;
    ASSERT_TRUE(apply(0).ok());
    // Completes the fade-in first, so that the fade-out below starts from full strength.
    fps::fade_step(s.world, 2000);
    s.settings.keep_postfx = true;
    ASSERT_TRUE(apply(5000).ok());
    ASSERT_TRUE(s.world.fade.has_value());
    EXPECT_EQ(s.world.fade->from, 1.0f);
    EXPECT_EQ(s.world.fade->to, 0.0f);
    // 5000 + 1500: the end time itself already completes the fade.
    fps::fade_step(s.world, 6500);
    EXPECT_TRUE(world.modifier.empty());
    EXPECT_EQ(s.tier, 3u);
    EXPECT_EQ(world.traffic, std::optional<float>(0.5f));
    EXPECT_TRUE(world.rain_held);
}

// The size in the register call tells which document was used: the added comment line is 14 bytes
// long. The use of a user file is logged, whereas falling back to the built-in text is silent.
TEST_F(WorldTest, AUserDocumentIsReadFirstAndAnEmptyOneIgnored) {
    s.settings.smooth_fades = false;
    struct Case {
        const char* what;
        std::optional<std::string> file;
        size_t registered;
        Calls log;
    } cases[] = {
        {"no file", std::nullopt, fps::kBuiltinTierDocument.size(), {}},
        {"empty file", std::string(), fps::kBuiltinTierDocument.size(), {}},
        {"user file", std::string(fps::kBuiltinTierDocument) + "<!-- mine -->\n", fps::kBuiltinTierDocument.size() + 14,
         {"quorl_fps: using mods\\quorl_fps\\perf.xml (" + std::to_string(fps::kBuiltinTierDocument.size() + 14) +
          " bytes)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Releases the loaded document. Without this the next apply would go on using it and would
        // not look at the user's file again.
        fps::restore_world_controls(s);
        world.user_perf_xml = c.file;
        s.tier = 2;
        world.take_calls();
        ASSERT_TRUE(apply().ok());
        EXPECT_EQ(world.take_calls()[0], "register quorl_fps_perf.xml " + std::to_string(c.registered));
        EXPECT_EQ(new_log_lines(), c.log);
    }
}

// Errors stay with the tier that needs the missing part. Loading a document does not check that it
// has all the modifiers, so a gap shows when its tier is applied.
TEST_F(WorldTest, BadUserDocumentsFailTheirTiersOnly) {
    s.settings.smooth_fades = false;
    // A document without LOW's modifier: LOW fails, the others work.
    std::string doc(fps::kBuiltinTierDocument);
    size_t at = doc.find("name=\"quorl_fps_low\"");
    // 20 is the length of the text searched for above, quotes included. Its replacement is one
    // character shorter, which does no harm because the size is taken from the whole string.
    doc.replace(at, 20, "name=\"someone_else\"");
    world.user_perf_xml = doc;
    s.tier = 3;
    quorl::rt::Status st = apply();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(error_text(st), "nothing found");
    EXPECT_EQ(s.world.traffic_active, 0u) << "the modifier is the first step";
    s.tier = 4;
    EXPECT_TRUE(apply().ok());
    EXPECT_EQ(world.modifier, "quorl_fps_potato");

    // A document the game rejects: every tier but ULTRA fails, and retries.
    fps::restore_world_controls(s);
    world.reject_documents = true;
    // Each of these must try the load again and fail with the same error: a rejected document is
    // not taken as loaded.
    for (uint32_t t : {1u, 2u, 3u}) {
        s.tier = t;
        st = apply();
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(error_text(st), "nothing found");
    }
    // ULTRA has no modifier and so needs no document.
    s.tier = 0;
    EXPECT_TRUE(apply().ok());
    world.reject_documents = false;
    s.tier = 1;
    // Works without a restore in between, because the failed loads left nothing behind that would
    // block a new one.
    EXPECT_TRUE(apply().ok());
}

// The game can lose the modifier on its own, so the mod compares what the game has with its record
// and sets it again at full strength. It stays out of the way during a fade.
TEST_F(WorldTest, AModifierTheGameDroppedIsSetAgain) {
    s.tier = 2;
    ASSERT_TRUE(apply(0).ok());
    world.modifier.clear();  // the game dropped it during the fade
    world.take_calls();
    fps::reassert_modifier(s);
    EXPECT_EQ(world.take_calls(), Calls{}) << "not while a fade runs";
    // Reaches the end of the fade-in that began at 0, after which the check is active.
    fps::fade_step(s.world, 1500);
    world.modifier.clear();
    world.take_calls();
    fps::reassert_modifier(s);
    EXPECT_EQ(world.take_calls(), (Calls{"modifier quorl_fps_medium", "strength 1"}));
    fps::reassert_modifier(s);
    EXPECT_EQ(world.take_calls(), Calls{}) << "the game has it again";
}

TEST_F(WorldTest, ReloadDropsModifierAndDocumentAndLoadsAgain) {
    s.settings.smooth_fades = false;
    s.tier = 1;
    ASSERT_TRUE(apply().ok());
    world.user_perf_xml = std::string(fps::kBuiltinTierDocument);
    world.take_calls();
    // The old modifier and document go before the new text is registered, because both documents
    // use the same name.
    ASSERT_TRUE(fps::reload_tier_document(s, r).ok());
    EXPECT_EQ(world.take_calls(), (Calls{"clear modifier", "release 1",
                                          "register quorl_fps_perf.xml " + std::to_string(fps::kBuiltinTierDocument.size()),
                                          "load memory:/quorl_fps_perf.xml"}));
    // The reload does not set the modifier again. With the record empty, the next apply sees a
    // difference and does it.
    EXPECT_FALSE(s.world.active_modifier.has_value());
    ASSERT_TRUE(apply().ok());
    EXPECT_EQ(world.modifier, "quorl_fps_high");
}

TEST_F(WorldTest, ReloadDuringAFadeOutClearsTheFadingModifierBeforeItsDocument) {
    s.tier = 1;
    ASSERT_TRUE(apply(0).ok());
    // Ends the fade-in, so that the change to ULTRA below starts a fade-out from full strength.
    fps::fade_step(s.world, 1500);
    s.tier = 0;
    ASSERT_TRUE(apply(2000).ok());
    ASSERT_TRUE(s.world.fade.has_value());
    // 750 of 1500 ms into the fade-out that began at 2000.
    fps::fade_step(s.world, 2750);
    world.take_calls();

    // Half-way out the game still shows HIGH's modifier; the reload ends the
    // fade, so nothing else would ever clear it.
    ASSERT_TRUE(fps::reload_tier_document(s, r).ok());
    // The record of the active modifier is already empty here, so the reload has to go by the
    // running fade to know that the game still shows one.
    EXPECT_EQ(world.take_calls(), (Calls{"clear modifier", "release 1",
                                          "register quorl_fps_perf.xml " + std::to_string(fps::kBuiltinTierDocument.size()),
                                          "load memory:/quorl_fps_perf.xml"}));
    EXPECT_TRUE(world.modifier.empty());
    EXPECT_FALSE(s.world.fade.has_value());
}

// The rows share one state, so their order matters. A count of 3 sets the end 25 s ahead: 5000 +
// 25000 = 30000. At 6000 the end moves to 31000 without a second log line, since damping is
// already running. The next line comes at 40000, after that end has passed.
TEST_F(WorldTest, HitchBurstsStartDampingOnceAndExtendIt) {
    struct Hitch {
        uint64_t at, in_list;
        bool logs;
        uint64_t until;
    } hitches[] = {
        {0, 1, false, 0}, {2000, 2, false, 0}, {5000, 3, true, 30000}, {6000, 4, false, 31000},
        {10000, 2, false, 31000},  // only the 6-s and 10-s ones are left: no extension
        {40000, 3, true, 65000},   // a new burst after the damping ended
    };
    for (const Hitch& h : hitches) {
        fps::hitch_damper_check(s, h.at, h.in_list);
        EXPECT_EQ(s.damping_until, h.until) << h.at;
        Calls want;
        if (h.logs) want.push_back("quorl_fps: hitch burst (3 in 6 s): damping traffic");
        EXPECT_EQ(new_log_lines(), want) << h.at;
    }
    // Switched off, the check ignores even a count of 5 and leaves the stored end time as it was.
    s.settings.hitch_damper = false;
    fps::hitch_damper_check(s, 50000, 5);
    EXPECT_EQ(s.damping_until, 65000u);
}

// Damping gives 0.55 and fast driving 0.7. When both apply, the lower one wins and the two are not
// multiplied. The speed guard needs a vehicle and starts at 25 m/s, which is 90 km/h. 24.7 m/s is
// 88.92 km/h and already below it.
TEST_F(WorldTest, DensityScaleFollowsDamperAndSpeedGuard) {
    s.context.valid = true;
    struct Step {
        const char* what;
        uint64_t now;
        uint64_t damping_until;
        bool in_vehicle;
        float speed;
        float scale;
        const char* log;
    } steps[] = {
        {"calm", 1000, 0, false, 0.0f, 1.0f, nullptr},
        {"damping", 2000, 27000, false, 0.0f, 0.55f, "quorl_fps: density scale 1.00 -> 0.55"},
        {"fast while damping", 3000, 27000, true, 30.0f, 0.55f, nullptr},
        {"damping over, still fast", 27000, 27000, true, 30.0f, 0.7f, "quorl_fps: density scale 0.55 -> 0.70"},
        {"at 25 m/s", 28000, 27000, true, 25.0f, 0.7f, nullptr},
        {"at 89 km/h", 29000, 27000, true, 24.7f, 1.0f, "quorl_fps: density scale 0.70 -> 1.00"},
        {"fast on foot", 30000, 27000, false, 30.0f, 1.0f, nullptr},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        // The end time is exclusive: in the row where now equals damping_until at 27000, damping
        // is over and the speed guard takes its place.
        s.damping_until = st.damping_until;
        s.context.in_vehicle = st.in_vehicle;
        s.context.speed = st.speed;
        fps::density_scale_step(s, r, st.now);
        EXPECT_EQ(s.density_scale, st.scale);
        // A line appears just when the scale changes, so steps that repeat the same scale stay
        // silent.
        EXPECT_EQ(new_log_lines(), st.log ? Calls{st.log} : Calls{});
    }
    EXPECT_FALSE(world.traffic.has_value()) << "back to the game's own at ULTRA";

    // A failed apply keeps the new scale without a log line; the next apply retries.
    world.refuse_traffic = true;
    s.damping_until = 40000;
    fps::density_scale_step(s, r, 31000);
    // The scale is stored even though the game refused the density. The later apply takes it from
    // here, without the damper or the guard being evaluated again.
    EXPECT_EQ(s.density_scale, 0.55f);
    EXPECT_EQ(new_log_lines(), Calls{});
    world.refuse_traffic = false;
    ASSERT_TRUE(apply(32000).ok());
    EXPECT_EQ(world.traffic, std::optional<float>(0.55f));
}

}  // namespace
