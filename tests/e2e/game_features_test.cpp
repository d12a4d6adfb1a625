// The runtime's game features through feature_mod against the simulated
// game: invincibility and the weapon-slot limit kept on the player ped, the
// streaming focus given back at its time, teleports onto the ground, and
// spawning with automatic model requests.
#include "e2e_support.h"
#include "mod_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>

namespace {

namespace gb = quorl::game_build;

// An infinite load time, which no simulated clock reaches: the ground or the model given it stays
// out for the whole test.
constexpr double kNever = std::numeric_limits<double>::infinity();

// Each test opens its own session with start(), queues feature_mod's actions with request(), then
// checks two sides of the same event: the simulated world's state and the lines in the log. The
// times given to run_until() count from the session's start, so the tests add their offsets to the
// time that request() returned.
class GameFeatures : public testing::Test {
protected:
    void start(const std::string& test, const std::string& toml = "") {
        // The old session is destroyed before the next one is built; assigning alone would have
        // both alive for a while. This matters where one test calls start() more than once, as the
        // teleport cases do.
        ms.reset();
        ms = std::make_unique<e2e::ModSession>();
        ms->start(test, "feature_mod", toml);
        ms->run_until(0.5);
        ASSERT_TRUE(world().has_player());
    }
    sim::World& world() { return ms->s.world(); }
    // Looked up anew at each call, since replace_player() changes which ped this is. There must be
    // a player, as the result is dereferenced without a check.
    uint32_t player() { return *world().player_ped(); }
    // Runs the frame in which the queued action runs; gives its time in seconds.
    double request(const std::string& action) {
        EXPECT_EQ(ms->queue(action), 0);
        // One frame is enough for the action to run. The time is read after that frame, so the
        // tests leave a few hundredths of a second around each deadline.
        ms->s.frame();
        return ms->s.simulated_ms() / 1000.0;
    }
    size_t count(const std::string& line) const { return ms->count(line); }
    uint32_t scripted() const { return ms->s.world().count(sim::Role::Scripted); }

    std::unique_ptr<e2e::ModSession> ms;
};

TEST_F(GameFeatures, StreamingFocusIsGivenBackAtItsTime) {
    start("focus");
    double at = request("fm_focus");
    // One action makes all three calls. The lengths 0 and 60001 lie one step outside the accepted
    // range, and neither refusal disturbs the focus that the first call took: it is still at (100,
    // 200) below.
    EXPECT_EQ(ms->log_from("feature_mod: focus"),
              (std::vector<std::string>{
                  "feature_mod: focus: ok",
                  "feature_mod: focus for 0 ms: invalid argument: the focus is held 1 to 60000 ms",
                  "feature_mod: focus for 60001 ms: invalid argument: the focus is held 1 to 60000 ms",
              }));
    ASSERT_TRUE(world().streaming_focus().has_value());
    EXPECT_DOUBLE_EQ(world().streaming_focus()->x, 100);
    EXPECT_DOUBLE_EQ(world().streaming_focus()->y, 200);
    // The two runs close in on 1.5 s after the request: at 1.48 the focus is still held, at 1.52
    // it is gone.
    ms->run_until(at + 1.48);
    EXPECT_TRUE(world().streaming_focus().has_value());
    EXPECT_EQ(count("streaming focus given back"), 0u);
    ms->run_until(at + 1.52);
    EXPECT_FALSE(world().streaming_focus().has_value());
    // Running on to 4 s shows that the line is logged once and not again by later ticks.
    ms->run_until(at + 4);
    EXPECT_EQ(count("streaming focus given back"), 1u);
}

TEST_F(GameFeatures, StreamingFocusGoesBackAtTheStop) {
    start("focus_stop");
    request("fm_focus");
    ASSERT_TRUE(world().streaming_focus().has_value());
    // Just one frame has passed since the request, so it is the unload, not the end of the focus's
    // time, that clears it.
    ms->s.unload_all();
    EXPECT_FALSE(world().streaming_focus().has_value());
}

// The game takes invincibility away, then the player ped is replaced; each
// time the tick puts it back within a second, with its own line.
TEST_F(GameFeatures, InvincibilityStaysOnThePlayer) {
    start("invincible");
    double at = request("fm_invincible");
    EXPECT_TRUE(world().invincible(player()));
    ms->run_until(at + 2.5);
    EXPECT_EQ(ms->log_from("feature_mod: invincible"), std::vector<std::string>{"feature_mod: invincible: ok"})
        << "nothing to re-apply while the game leaves it";

    world().set_invincible(player(), false);
    double undone = ms->s.simulated_ms() / 1000.0;
    // One second for the tick to notice the loss, and 0.05 s of slack for the frames around it.
    ms->run_until(undone + 1.05);
    EXPECT_TRUE(world().invincible(player()));
    EXPECT_EQ(count("invincibility re-applied (the game had changed it)"), 1u);

    // The new ped may take the old one's slot, with a new generation.
    uint32_t old = world().pool(gb::PoolKind::Ped).flags(player());
    world().replace_player();
    // Two frames do here, against up to a second for a flag that was taken away: a new player ped
    // is noticed sooner.
    ms->s.frame();
    ms->s.frame();
    EXPECT_NE(world().pool(gb::PoolKind::Ped).flags(player()), old);
    EXPECT_TRUE(world().invincible(player()));
    EXPECT_EQ(count("invincibility applied to the new player ped"), 1u);

    request("fm_vulnerable");
    EXPECT_FALSE(world().invincible(player()));
    world().replace_player();
    // Long enough for both ways of putting it back, on a new ped and on a changed one. Neither may
    // act any more, so both counts stay at one.
    ms->run_until(ms->s.simulated_ms() / 1000.0 + 2.5);
    EXPECT_FALSE(world().invincible(player()));
    EXPECT_EQ(count("invincibility applied to the new player ped"), 1u);
    EXPECT_EQ(count("invincibility re-applied (the game had changed it)"), 1u);
}

// Asked for before the game has a player: the first player ped gets it.
TEST(GameFeaturesBeforeThePlayer, InvincibilityWaitsForHim) {
    // The session is built by hand because the fixture's start() insists on a player at 0.5 s, and
    // this scenario brings him at 2 s.
    e2e::ModSession m;
    m.dir = e2e::fresh_game_dir("invincible_early");
    sim::SessionOptions o;
    o.game_dir = m.dir;
    o.mods.push_back(e2e::test_mod_path("feature_mod"));
    o.frame_ms = 10;
    std::string err;
    ASSERT_TRUE(sim::parse_scenario("[world]\nplayer_after = 2\n", "early.toml", &o.scenario, &err)) << err;
    ASSERT_TRUE(m.s.start(o, &err)) << err;
    m.run_until(0.5);
    ASSERT_FALSE(m.s.world().has_player());
    EXPECT_EQ(m.queue("fm_invincible"), 0);
    // Still just before the player comes. The action has already succeeded without him, but
    // nothing has been applied yet.
    m.run_until(1.9);
    EXPECT_EQ(m.count("feature_mod: invincible: ok"), 1u);
    EXPECT_EQ(m.count("invincibility applied to the new player ped"), 0u);
    m.run_until(2.2);
    ASSERT_TRUE(m.s.world().has_player());
    EXPECT_TRUE(m.s.world().invincible(*m.s.world().player_ped()));
    EXPECT_EQ(m.count("invincibility applied to the new player ped"), 1u);
}

TEST_F(GameFeatures, TheStopLeavesNoInvinciblePlayer) {
    start("invincible_stop");
    request("fm_invincible");
    ASSERT_TRUE(world().invincible(player()));
    // The unload has to undo the flag itself: the mod is still asking for invincibility when it
    // stops.
    ms->s.unload_all();
    EXPECT_FALSE(world().invincible(player()));
}

TEST_F(GameFeatures, WeaponSlotLimitStaysLifted) {
    start("slot_limit");
    const std::string lifted = "weapon slot limit lifted on the player ped";
    double at = request("fm_lift");
    EXPECT_TRUE(world().weapon_slot_limit_lifted(player()));
    // log_from() goes on past its first match, so the order is checked too: the limit is lifted
    // inside the action, before the action logs its result.
    EXPECT_EQ(ms->log_from(lifted), (std::vector<std::string>{lifted, "feature_mod: lift the slot limit: ok"}));
    ms->run_until(at + 2.5);
    EXPECT_EQ(count(lifted), 1u);

    world().set_weapon_slot_limit_lifted(player(), false);
    double undone = ms->s.simulated_ms() / 1000.0;
    // Putting the limit back logs the same line as lifting it the first time, so the count itself
    // tells the story: one after the action, two after the game's change, three after the new ped.
    ms->run_until(undone + 1.05);
    EXPECT_TRUE(world().weapon_slot_limit_lifted(player()));
    EXPECT_EQ(count(lifted), 2u);

    world().replace_player();
    ms->s.frame();
    ms->s.frame();
    EXPECT_TRUE(world().weapon_slot_limit_lifted(player()));
    EXPECT_EQ(count(lifted), 3u);
}

TEST_F(GameFeatures, TeleportWaitsForTheGround) {
    struct Case {
        const char* test;
        double ground_load_s;
        double settle_s;  // when the line is there
        std::string line;
        double z;
    };
    // Ground that loads after 1.2 s gives its line by 1.25 s and puts the player at height 30.
    // Ground that never loads ends the wait at about 5 s and leaves him at 200.
    const Case cases[] = {
        {"teleport_ground", 1.2, 1.25, "teleport: on the ground at (500.3, -300.4, 30.0)", 30},
        {"teleport_no_ground", kNever, 5.02, "teleport: the ground didn't load in time; staying at height 200.0",
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        start(c.test);
        world().set_ground(30, c.ground_load_s);
        double at = request("fm_teleport");
        EXPECT_EQ(ms->log_from("feature_mod: teleport"), std::vector<std::string>{"feature_mod: teleport: ok"});
        EXPECT_NEAR(world().player_position().x, 500.3, 0.5);
        EXPECT_NEAR(world().player_position().z, 200, 1e-3);
        // 0.07 s earlier is 1.18 s in the first case and 4.95 s in the second, both short of the
        // event.
        ms->run_until(at + c.settle_s - 0.07);
        EXPECT_EQ(ms->log_from("feature_mod: teleport").size(), 1u) << "nothing before its time";
        EXPECT_NEAR(world().player_position().z, 200, 1e-3);
        ms->run_until(at + c.settle_s);
        EXPECT_EQ(ms->log_from("feature_mod: teleport"), (std::vector<std::string>{"feature_mod: teleport: ok", c.line}));
        EXPECT_NEAR(world().player_position().z, c.z, 1e-3);
        // 7 s is past the five-second limit as well, so a request that found its ground must not
        // report a timeout later.
        ms->run_until(at + 7);
        EXPECT_EQ(ms->log_from("feature_mod: teleport").size(), 2u) << "the request has ended";
    }
}

std::string model_text(const char* name) {
    char out[32];
    // The width of ten includes the 0x, which leaves eight digits with leading zeros: a hash of
    // 0xabc reads "model 0x00000abc".
    std::snprintf(out, sizeof out, "model %#010x", gb::text_hash(name));
    return out;
}

// The model streams in after 0.3 s: the action waits, then spawns; the
// request is used and released at once.
TEST_F(GameFeatures, SpawnWaitsForItsModel) {
    start("spawn");
    world().set_model_load_time(0.3);
    double at = request("fm_spawn_van");
    EXPECT_TRUE(world().model_requested(gb::text_hash("sim_van")));
    ms->run_until(at + 0.5);
    std::vector<std::string> log = ms->log_from("action `fm_spawn_van`: ");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "action `fm_spawn_van`: waiting for a model to stream in");
    EXPECT_EQ(log[1], "feature_mod: spawn sim_van: made at 12 34 30, spawned yes");
    // Just the start of the line is compared. The wait begins with a 3 for the 0.3 s load, and its
    // further digits depend on the frame that saw the model arrive.
    EXPECT_EQ(log[2].rfind("action `fm_spawn_van` done after waiting 3", 0), 0u) << log[2];
    EXPECT_FALSE(world().model_requested(gb::text_hash("sim_van")));
    EXPECT_EQ(scripted(), 1u);
    // The count alone would accept any scripted entity, so the vehicle slots are searched for it
    // and its model is compared.
    sim::EntityPool& vehicles = world().pool(gb::PoolKind::Vehicle);
    bool found = false;
    for (uint32_t i = 0; i < vehicles.slot_count(); ++i)
        if (vehicles.in_use(i) && static_cast<sim::Role>(vehicles.slot(i).tail.role) == sim::Role::Scripted)
            found = vehicles.slot(i).record.model == gb::text_hash("sim_van");
    EXPECT_TRUE(found);

    // Loaded now: the next spawn of it makes its entity at once.
    request("fm_spawn_van");
    EXPECT_EQ(count("feature_mod: spawn sim_van: made at 12 34 30, spawned yes"), 1u)
        << "the model was released with the request, so it streams in again";
    // The second van needs its own 0.3 s of streaming, so it appears during this run and not in
    // the frame of its request.
    ms->run_until(ms->s.simulated_ms() / 1000.0 + 0.5);
    EXPECT_EQ(scripted(), 2u);
    request("fm_remove_spawned");
    EXPECT_EQ(count("feature_mod: remove the spawned one: ok"), 1u);
    EXPECT_EQ(scripted(), 1u);
    // One second past the minute at which an unused request would be released.
    ms->run_until(at + 61);
    EXPECT_TRUE(ms->lines_with(model_text("sim_van")).empty()) << "a used request is not released again";
}

// The model takes 10 s and the action gives up after 2: no spawn uses the
// request, which the tick releases 60 s after it was made.
TEST_F(GameFeatures, AnUnusedModelRequestIsReleasedAfterAMinute) {
    start("spawn_unused", "[quorl]\nmodel_wait_ms = 2000\n");
    world().set_model_load_time(10);
    double at = request("fm_spawn_van");
    ms->run_until(at + 2.1);
    EXPECT_EQ(count("action `fm_spawn_van` failed: the model did not stream in in time"), 1u);
    const std::string released = model_text("sim_van") + ": released the automatic request (no spawn used it)";
    // The minute counts from the request, not from the action's failure at 2 s, which would put
    // the release at 62 s.
    ms->run_until(at + 59.97);
    EXPECT_TRUE(world().model_requested(gb::text_hash("sim_van")));
    EXPECT_EQ(count(released), 0u);
    ms->run_until(at + 60.02);
    EXPECT_FALSE(world().model_requested(gb::text_hash("sim_van")));
    EXPECT_EQ(count(released), 1u);
    EXPECT_EQ(scripted(), 0u);
}

TEST_F(GameFeatures, SpawnsTheGameRefuses) {
    start("spawn_refused");
    struct Case {
        const char* action;
        std::string line;
    };
    const Case cases[] = {
        {"fm_spawn_wrong", "feature_mod: spawn sim_van: wrong kind of model"},
        {"fm_spawn_unknown", "feature_mod: spawn sim_tank: the game has no such model"},
        {"fm_spawn_building", "feature_mod: spawn sim_van: invalid argument: only peds, vehicles and objects can be spawned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        request(c.action);
        EXPECT_EQ(count(c.line), 1u);
    }
    // The refusals come before any model is asked for: no request is left open, and no action went
    // into waiting.
    EXPECT_EQ(world().model_requests(), 0u);
    EXPECT_EQ(scripted(), 0u);
    for (const char* action : {"fm_spawn_wrong", "fm_spawn_unknown", "fm_spawn_building"})
        EXPECT_EQ(count(std::string("action `") + action + "`: waiting for a model to stream in"), 0u) << action;
}

TEST_F(GameFeatures, AutomaticRequestsAreReleasedAtTheStop) {
    start("spawn_stop");
    // The model never arrives, so the request is still open at the unload, which has to release
    // it.
    world().set_model_load_time(kNever);
    request("fm_spawn_ped");
    ASSERT_EQ(world().model_requests(), 1u);
    ms->s.unload_all();
    EXPECT_EQ(world().model_requests(), 0u);
}

}  // namespace
