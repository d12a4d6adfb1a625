// The game services of the real library against the simulated world: the
// test mod's queued actions read the pools and the player, remove entities,
// change densities, weather and modifiers, and the world shows what arrived.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

namespace gb = quorl::game_build;

// The path comes from the working directory, so the tests must be run from the folder that holds
// the built game_mod library.
std::string game_mod_path() {
#ifdef _WIN32
    return (std::filesystem::current_path() / "game_mod.dll").string();
#else
    return (std::filesystem::current_path() / "game_mod.so").string();
#endif
}

// A test calls start before anything else: the game folder and the session are unset until then.
// It then drives the mod with run and compares the returned log lines with what the world itself
// says, so a service that only claims success is caught.
class GameServices : public testing::Test {
protected:
    void start(const std::string& name, uint32_t timestamp = gb::kKnownTimestamp) {
        m_dir = e2e::fresh_game_dir(name);
        sim::SessionOptions o;
        o.game_dir = m_dir;
        o.mods = {game_mod_path()};
        // The timestamp decides which build the runtime believes it is in. A value other than
        // kKnownTimestamp gives a session without a profile, while the simulated world behind it
        // stays the same.
        o.timestamp = timestamp;
        std::string err;
        ASSERT_TRUE(m_session.start(o, &err)) << err;
        // Let the world fill up around the player.
        m_session.run_seconds(3.0);
    }
    // Queues the action, runs the frame in which it runs, and gives the log
    // lines it added.
    std::vector<std::string> run(const std::string& action) {
        // The count is taken before the action is queued, so the slice below holds just the lines
        // this action's frame added. That works because the log only grows during a session.
        size_t before = lines().size();
        // A return of 0 means the action was accepted into the queue; it has not run yet.
        EXPECT_EQ(m_session.mod(0).queue_action(action.data(), action.size()), 0);
        m_session.frame();
        std::vector<std::string> all = lines();
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    }
    std::vector<std::string> lines() const { return e2e::log_lines(m_dir + "/quorl.log"); }
    sim::World& world() { return m_session.world(); }

    std::string m_dir;
    sim::Session m_session;
};

// The words of a line after its fixed prefix.
std::vector<std::string> fields(const std::string& line, const std::string& prefix) {
    std::vector<std::string> out;
    // A line with another prefix gives no words, so the caller's check of the size fails and
    // prints the line instead of parsing the wrong text.
    if (line.rfind(prefix, 0) != 0) return out;
    std::istringstream in(line.substr(prefix.size()));
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

TEST_F(GameServices, PoolsAndPlayerAsTheGameHasThem) {
    start("game_services_pools");
    EXPECT_TRUE(e2e::has_line(lines(), "game_mod: the game has a player"));

    auto got = run("gm_pools");
    ASSERT_EQ(got.size(), 1u);
    // The wanted line is built from the world's own counts in the order ped, vehicle, object,
    // building, other. The text is compared whole, so that order is part of what the action must
    // keep.
    std::ostringstream want;
    want << "game_mod: pools";
    for (auto k : {gb::PoolKind::Ped, gb::PoolKind::Vehicle, gb::PoolKind::Object, gb::PoolKind::Building,
                   gb::PoolKind::Other})
        want << ' ' << world().pool(k).live();
    EXPECT_EQ(got[0], want.str());
    // Guards against an empty world, where a line of zeros would match as well.
    EXPECT_GT(world().pool(gb::PoolKind::Vehicle).live(), 10u);

    got = run("gm_player");
    ASSERT_EQ(got.size(), 2u);
    auto f = fields(got[0], "game_mod: player at ");
    ASSERT_EQ(f.size(), 10u) << got[0];
    // EXPECT_EQ on the parsed number means the log must print enough digits to read back as the
    // very same float. The world's value is narrowed to float first, as the mod sees it in that
    // type.
    EXPECT_EQ(std::stof(f[0]), static_cast<float>(world().player_position().x));
    EXPECT_EQ(std::stof(f[1]), static_cast<float>(world().player_position().y));
    EXPECT_EQ(f[5], world().player_in_vehicle() ? "yes" : "no");
    EXPECT_NEAR(std::stof(f[7]), world().player_speed(), 1e-3);
    EXPECT_EQ(std::stoul(f[9]), world().player_interior());
    // The same action also tries to remove the player. The refusal is checked in the log and, on
    // the next line, in the world.
    EXPECT_EQ(got[1], "game_mod: remove the player: the game refused: the player can't be removed");
    EXPECT_TRUE(world().has_player());

    got = run("gm_frame");
    ASSERT_EQ(got.size(), 1u);
    f = fields(got[0], "game_mod: frame ");
    ASSERT_EQ(f.size(), 13u) << got[0];
    // Exact equality holds because run stops right after the frame in which the action ran, so the
    // counter has not moved since.
    EXPECT_EQ(std::stoul(f[0]), m_session.game_side().frame_counter());
    // start sets no frame_ms, so the session's default step applies: 1/60 s, or about 0.016667.
    EXPECT_NEAR(std::stof(f[2]), 0.016667f, 1e-6);
    EXPECT_EQ(std::stof(f[4]), static_cast<float>(world().camera_position().x));
    EXPECT_EQ(std::stof(f[8]), static_cast<float>(world().camera_pitch()));
    EXPECT_EQ(std::stof(f[10]), static_cast<float>(world().camera_heading()));
    EXPECT_EQ(std::stoi(f[12]), world().clock_hour());
}

TEST_F(GameServices, RemovalFollowsTheRules) {
    start("game_services_removal");
    // The world's statistics add up over the whole session, so the removal is measured as a
    // difference from this value.
    uint64_t before = world().stats().deleted_by_script;
    auto got = run("gm_cull");
    ASSERT_GE(got.size(), 3u);
    auto f = fields(got[0], "game_mod: removed ");
    ASSERT_EQ(f.size(), 4u) << got[0];
    uint64_t removed = std::stoull(f[0]);
    EXPECT_GT(removed, 0u);
    EXPECT_LE(removed, std::stoull(f[2]));
    // The mod's own count must equal the number of deletions that reached the world; a removal
    // reported but not carried out would fail here.
    EXPECT_EQ(world().stats().deleted_by_script - before, removed);
    // The mod still holds its reference to an entity it has just removed, and using it must give
    // an error instead of reaching whatever fills the slot next.
    EXPECT_EQ(got[1], "game_mod: the first removed one: the entity no longer exists");
    EXPECT_TRUE(e2e::has_line(got, "game_mod: a vehicle that isn't ambient: the game refused: a mission or the player needs it"));
    EXPECT_TRUE(e2e::has_line(got, "game_mod: an object: the game refused: only objects this mod spawned can be removed"));
    EXPECT_TRUE(e2e::has_line(got, "game_mod: a building: not supported in this build yet: removing buildings"));
    EXPECT_TRUE(world().has_player());
}

TEST_F(GameServices, DensitiesWeatherModifiersAndNotifications) {
    start("game_services_world");
    // The 1.01 lies just over the upper limit of 1, so the second line tests the edge of the
    // range, while 0.5 is an ordinary valid value.
    auto got = run("gm_world");
    EXPECT_EQ(got, (std::vector<std::string>{
                       "game_mod: traffic 0.5: ok",
                       "game_mod: parked 1.01: invalid argument: the density is 0 to 1",
                       "game_mod: hold rain: ok",
                       "game_mod: weather rain yes unknown no",
                       "game_mod: current weather 5 0x54a69840",
                   }));
    ASSERT_TRUE(world().traffic_density().has_value());
    EXPECT_EQ(*world().traffic_density(), 0.5f);
    // The rejected 1.01 must not arrive even in part: the world still has no parked density, not
    // one clamped to 1.
    EXPECT_FALSE(world().parked_density().has_value());
    EXPECT_TRUE(world().rain_held());
    EXPECT_EQ(world().current_weather(), 5);

    got = run("gm_modifier");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "game_mod: set game_mod_flat: ok");
    EXPECT_EQ(got[1], "game_mod: strength 0.5: ok");
    EXPECT_EQ(got[2], "game_mod: strength 2: invalid argument: the strength is 0 to 1");
    EXPECT_EQ(got[3], "game_mod: set no_such_modifier: nothing found");
    // active() gives null when no modifier is set, so this must stop the test before the name is
    // read.
    ASSERT_NE(world().timecycle().active(), nullptr);
    EXPECT_EQ(world().timecycle().active()->name, "game_mod_flat");
    // Still 0.5 after the attempt with 2: a refused strength leaves the earlier one in force.
    EXPECT_EQ(world().timecycle().strength(), 0.5f);
    EXPECT_EQ(got[4], "game_mod: document at " + sim::Timecycle::path_for("game_mod.xml") + ", active index " +
                          std::to_string(world().timecycle().active_index()));

    got = run("gm_message");
    EXPECT_EQ(got, (std::vector<std::string>{"game_mod: notified yes", "game_mod: disable a control: ok"}));
    ASSERT_FALSE(world().notifications().empty());
    // The newest notification must hold exactly 250 characters, so both a shorter cut and extra
    // bytes at the end would show.
    EXPECT_EQ(world().notifications().back(), std::string(250, 'n'));
    ASSERT_FALSE(world().disabled_controls().empty());
    // The pair is the control's group, 0, and the hash of its name; 16 is the length of that name
    // without the terminating zero.
    EXPECT_EQ(world().disabled_controls().back(),
              (std::pair<uint32_t, uint32_t>{0, gb::name_hash("game_mod_control", 16)}));

    // This must follow gm_world and gm_modifier in the same session. Without them nothing would be
    // set, and the checks below would pass without proving that the reset works.
    got = run("gm_reset");
    EXPECT_EQ(got, (std::vector<std::string>{"game_mod: traffic off: ok", "game_mod: rain off: ok",
                                             "game_mod: weather back: ok", "game_mod: modifier off: ok"}));
    EXPECT_FALSE(world().traffic_density().has_value());
    EXPECT_FALSE(world().rain_held());
    EXPECT_FALSE(world().weather_overridden());
    EXPECT_EQ(world().timecycle().active_index(), -1);
}

TEST_F(GameServices, ABrokenPoolIsAbsentNotACrash) {
    start("game_services_broken_pool");
    // 0x8000 is neither null nor misaligned, so a check for those alone would let it through. The
    // vehicle pool is damaged in another way: moving its flags address by 4 breaks the 8-byte
    // alignment that pool records keep.
    world().pool(gb::PoolKind::Object).mutable_record()->slots = 0x8000;
    world().pool(gb::PoolKind::Vehicle).mutable_record()->flags += 4;
    auto got = run("gm_pools");
    ASSERT_EQ(got.size(), 1u);
    auto f = fields(got[0], "game_mod: pools ");
    ASSERT_EQ(f.size(), 5u);
    // One broken pool must not hide the others: the ped count is still right, while vehicles
    // (f[1]) and objects (f[2]) read as 0.
    EXPECT_EQ(f[0], std::to_string(world().pool(gb::PoolKind::Ped).live()));
    EXPECT_EQ(f[1], "0");
    EXPECT_EQ(f[2], "0");
}

TEST_F(GameServices, AnUnknownBuildIsNotSupported) {
    start("game_services_unknown_build", 0x01020304);
    // Without a profile the runtime sees no player, so the start hook waits.
    EXPECT_FALSE(e2e::has_line(lines(), "game_mod: the game has a player"));
    // The world has filled up during start, so these zeros come from the missing profile and not
    // from empty pools.
    EXPECT_EQ(run("gm_pools"), (std::vector<std::string>{"game_mod: pools 0 0 0 0 0"}));
    EXPECT_EQ(run("gm_player"),
              (std::vector<std::string>{
                  "action `gm_player` failed: not supported in this build yet: the player character"}));
    auto got = run("gm_world");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "game_mod: traffic 0.5: not supported in this build yet: set_traffic_density");
    // The refused call must have left the world alone, not merely reported an error.
    EXPECT_FALSE(world().traffic_density().has_value());
}

}  // namespace
