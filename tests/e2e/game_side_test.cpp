// The game's side of the interface the runtime relies on (docs/game-interface.md),
// called as the runtime calls it: through the lookup cell in the module image;
// and the player requests of the runtime (seating, giving and drawing a
// weapon) through game_mod against that game.
#include "e2e_support.h"
#include "mod_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

namespace gb = quorl::game_build;

// No mod is loaded here: the tests call the game's commands directly and then look at the world,
// so a failure points to the simulated game and not to the runtime above it.
class GameSide : public testing::Test {
protected:
    void start(const std::string& toml = "") {
        sim::SessionOptions o;
        o.game_dir = e2e::fresh_game_dir("game_side");
        // A frame of 20 ms makes 50 frames a second, which the frame counts and times in the tests
        // rely on: 0.5 s is 25 frames.
        o.frame_ms = 20;
        std::string error;
        ASSERT_TRUE(sim::parse_scenario(toml, "game_side.toml", &o.scenario, &error)) << error;
        ASSERT_TRUE(m_s.start(o, &error)) << error;
    }
    // The expectation covers only that the command was found. Whether it did its work is in the
    // result words of the returned context, so the callers check those themselves, mostly
    // results[0].
    gb::CommandContext call(const gb::CommandSpec& cmd, std::initializer_list<uint64_t> args = {}) {
        gb::CommandContext c = sim::command_context(args);
        EXPECT_TRUE(m_s.game_side().call(cmd.hash, c)) << cmd.name;
        return c;
    }
    sim::World& world() { return m_s.world(); }
    // Reads a value of the module image by its offset and returns a copy, so a value kept from
    // before a frame doesn't change with it. The caller must name the type that is stored there;
    // nothing checks it.
    template <class T>
    T global(uint32_t offset) {
        return *m_s.game().at<T>(offset);
    }

    // The first live entity of a role, as the runtime would name it.
    struct Named {
        // The slot index is for looking into the pool from the test. The commands don't take it:
        // they name an entity by handle and address together.
        gb::PoolKind kind;
        uint32_t index;
        uint64_t handle, address;
    };
    // Searches the pools in the order of PoolKind and their slots upwards, so the same world gives
    // the same entity. If none has the role, the test is marked as failed but goes on with a
    // zeroed result.
    Named first(sim::Role role) {
        for (size_t k = 0; k < gb::kPoolCount; ++k) {
            sim::EntityPool& p = world().pool(static_cast<gb::PoolKind>(k));
            for (uint32_t i = 0; i < p.slot_count(); ++i)
                if (p.in_use(i) && static_cast<sim::Role>(p.slot(i).tail.role) == role)
                    return {p.kind(), i, p.slot(i).tail.script_handle, p.address(i)};
        }
        ADD_FAILURE() << "no entity of role " << static_cast<int>(role);
        return {};
    }

    sim::Session m_s;
};

TEST_F(GameSide, GlobalsOfTheImage) {
    // With 20-ms frames the player's 0.05 s fall between the second frame (0.04 s) and the third
    // (0.06 s), which is why three frames are run below before he is looked for.
    start("[world]\nplayer_after = 0.05\nmission_vehicles = 1");
    EXPECT_EQ(global<uint64_t>(gb::kLocalPlayer), 0u) << "no player while the game loads";
    EXPECT_NE(global<uint64_t>(gb::kCommandLookup), 0u);
    gb::CommandContext unknown{};
    // Called without the helper, which would count the false returned for an unknown hash as a
    // failure.
    EXPECT_FALSE(m_s.game_side().call(gb::command_hash("no_such_command"), unknown));

    m_s.frame();
    m_s.frame();
    m_s.frame();
    EXPECT_EQ(global<uint32_t>(gb::kFrameCounter), 3u);
    EXPECT_FLOAT_EQ(global<float>(gb::kFrameTime), 0.020f);
    uint64_t player = global<uint64_t>(gb::kLocalPlayer);
    ASSERT_EQ(player, world().player_address());
    // Two zeros would pass the comparison above, so this is what guards the read through the
    // pointer below.
    ASSERT_NE(player, 0u);
    // The population field is masked because its other bits don't belong to the type.
    EXPECT_EQ(reinterpret_cast<const gb::EntityRecord*>(player)->population & gb::kPopulationTypeMask,
              gb::kPopulationPlayer);

    // Every pool cell points at a record that describes the pool as it is.
    for (size_t k = 0; k < gb::kPoolCount; ++k) {
        // The pool cells are 8-byte pointers in a row in the order of PoolKind, so pool 2 is read
        // at kPools + 16.
        auto* rec = reinterpret_cast<const gb::PoolRecord*>(global<uint64_t>(gb::kPools + 8 * k));
        ASSERT_NE(rec, nullptr);
        // A slot may be larger than the record, but never smaller, or reading a record would run
        // into the next slot.
        EXPECT_GE(rec->slot_size, gb::kEntityRecordSize);
        EXPECT_EQ(rec->slots % 8, 0u);
        EXPECT_EQ(rec->flags % 8, 0u);
        const uint32_t* flags = reinterpret_cast<const uint32_t*>(rec->flags);
        uint32_t in_use = 0;
        // A slot counts only when all bits of the mask are set; testing for a non-zero result
        // would also count slots with some of them. The comparison adds 1 or 0 to the sum.
        for (uint32_t i = 0; i < rec->slot_count; ++i) in_use += (flags[i] & rec->in_use_mask) == rec->in_use_mask;
        EXPECT_EQ(in_use, world().pool(static_cast<gb::PoolKind>(k)).live()) << "pool " << k;
    }
    const uint32_t* types = reinterpret_cast<const uint32_t*>(global<uint64_t>(gb::kWeatherTypes));
    ASSERT_EQ(global<uint32_t>(gb::kWeatherTypeCount), std::size(gb::kWeatherTable));
    EXPECT_EQ(types[0], gb::kClearWeather);
}

TEST_F(GameSide, EntityWordsMustNameOneLiveEntity) {
    start("[world]\nmission_vehicles = 1");
    m_s.frame();
    // The valid pair comes first and must give 1. Only then do the zeros for the altered pairs
    // below show that it was the alteration that was rejected.
    Named mission = first(sim::Role::MissionVehicle);
    EXPECT_EQ(call(gb::kEntityIsNeeded, {mission.handle, mission.address}).results[0], 1u);
    EXPECT_EQ(call(gb::kEntityScriptHandle, {mission.address}).results[0], mission.handle);
    struct Bad {
        uint64_t handle, address;
        const char* why;
    } bad[] = {
        {mission.handle + 1, mission.address, "another entity's handle"},
        {mission.handle, mission.address + 8, "inside the slot, not at its start"},
        {mission.handle, 0, "no address"},
        {0, mission.address, "no handle"},
    };
    for (const Bad& b : bad) {
        // The rows change one word of the good pair at a time, so a command that looked at only
        // the handle or only the address would accept one of them.
        EXPECT_EQ(call(gb::kEntityIsNeeded, {b.handle, b.address}).results[0], 0u) << b.why;
        EXPECT_EQ(call(gb::kDeleteEntity, {b.handle, b.address}).results[0], 0u) << b.why;
    }
    EXPECT_EQ(call(gb::kEntityScriptHandle, {mission.address + 8}).results[0], 0u);
    // A result of 0 says only what the command reported; this makes sure the vehicle is still
    // there.
    EXPECT_TRUE(world().pool(gb::PoolKind::Vehicle).in_use(mission.index)) << "nothing was deleted";

    // The player is never deleted, whatever a script asks.
    uint64_t player = world().player_address();
    uint64_t player_handle = call(gb::kEntityScriptHandle, {player}).results[0];
    // Shows that the two words do name the player, so the 0 from the delete below is a refusal and
    // not a failed lookup.
    EXPECT_EQ(call(gb::kEntityIsNeeded, {player_handle, player}).results[0], 1u);
    EXPECT_EQ(call(gb::kDeleteEntity, {player_handle, player}).results[0], 0u);
    EXPECT_EQ(world().player_address(), player);

    // Buildings have no script handle.
    Named building = first(sim::Role::Building);
    // A result of 0 means there is no handle. A bad address gives the same, so the building must
    // be a live one, as first finds it.
    EXPECT_EQ(call(gb::kEntityScriptHandle, {building.address}).results[0], 0u);
}

TEST_F(GameSide, ReusedSlotGetsNewGenerationAndHandle) {
    start();
    m_s.frame();
    Named car = first(sim::Role::Parked);
    sim::EntityPool& vehicles = world().pool(gb::PoolKind::Vehicle);
    // Taken before the deletion, since the slot's flags are rewritten when it is filled again.
    uint32_t generation = vehicles.flags(car.index) & gb::kSlotGenerationMask;
    // A parked car is needed by nobody, unlike the mission vehicle and the player, and so the
    // delete on the next line may succeed.
    EXPECT_EQ(call(gb::kEntityIsNeeded, {car.handle, car.address}).results[0], 0u);
    EXPECT_EQ(call(gb::kDeleteEntity, {car.handle, car.address}).results[0], 1u);
    EXPECT_FALSE(vehicles.in_use(car.index));
    EXPECT_EQ(world().stats().deleted_by_script, 1u);

    // The game refills its parked cars into the lowest free slots.
    m_s.run_seconds(2);
    // The comparisons below mean something only once a new car is in this very slot, so the test
    // stops here if the refill went elsewhere.
    ASSERT_TRUE(vehicles.in_use(car.index));
    EXPECT_NE(vehicles.flags(car.index) & gb::kSlotGenerationMask, generation);
    EXPECT_NE(vehicles.slot(car.index).tail.script_handle, car.handle);
    // The address is valid again because the new car stands in the same slot. Only the old handle
    // no longer matches, and that alone must keep the new car from being deleted.
    EXPECT_EQ(call(gb::kDeleteEntity, {car.handle, car.address}).results[0], 0u) << "the old words name nothing now";
}

TEST_F(GameSide, WeatherOverrideHoldsUntilCleared) {
    start(R"(
        [[weather]]
        type = "clear"
        [[weather]]
        at = 1
        type = "rain"
        transition = 4
    )");
    // The step through uint32_t keeps a negative index to 32 bits: -1 becomes 0x00000000FFFFFFFF,
    // where a direct cast to 64 bits would set the upper half too and not match the result word.
    auto index_of = [](uint32_t hash) { return static_cast<uint64_t>(static_cast<uint32_t>(sim::weather_index(hash))); };
    const uint32_t fog = 0x5974E8E5, rain = 0x54A69840;

    // The three result words are the weather it comes from, the one it goes to, and the fraction
    // between them, stored as the bits of a float.
    gb::CommandContext t = call(gb::kWeatherTransition);
    EXPECT_EQ(t.results[0], gb::kClearWeather);
    EXPECT_EQ(t.results[1], gb::kClearWeather);
    EXPECT_EQ(sim::word_float(t.results[2]), 0.0f) << "no transition: from = to, fraction 0";

    call(gb::kSetWeatherNow, {fog});
    EXPECT_EQ(call(gb::kCurrentWeather).results[0], index_of(fog));
    call(gb::kSetWeatherNow, {0x11112222});  // not a type of this game: nothing changes
    EXPECT_EQ(call(gb::kCurrentWeather).results[0], index_of(fog));

    // The cycle's rain is due at 1 s, so by 3 s it would show if the override didn't hold it back.
    m_s.run_seconds(3);  // the cycle's change to rain came and waited
    EXPECT_EQ(call(gb::kCurrentWeather).results[0], index_of(fog));

    // After the release the change starts from fog, the weather on screen, and not from clear,
    // where the cycle stood. Two seconds later the fraction must be within 0.1 to 0.3: under way,
    // but neither jumped nor finished.
    call(gb::kClearWeatherOverride);
    m_s.run_seconds(2);
    t = call(gb::kWeatherTransition);
    EXPECT_EQ(t.results[0], fog);
    EXPECT_EQ(t.results[1], rain);
    EXPECT_GT(sim::word_float(t.results[2]), 0.1f);
    EXPECT_LT(sim::word_float(t.results[2]), 0.3f);
    // Long enough for the change to end, after which the current weather is rain itself; the hold
    // below needs that to have something to suppress.
    m_s.run_seconds(10);
    EXPECT_EQ(call(gb::kCurrentWeather).results[0], index_of(rain));

    // Holding the rain takes it out of the frame's inputs while the weather stays rain, and so it
    // is back at once when the hold is released.
    call(gb::kHoldRain, {1});
    EXPECT_EQ(world().frame_inputs().rain, 0.0);
    call(gb::kHoldRain, {0});
    EXPECT_GT(world().frame_inputs().rain, 0.5);
}

TEST_F(GameSide, FilesModifiersAndTheirIndex) {
    start(R"(
        [world]
        feed_after = 0.5
        [[route]]
        travel = "walk"
        seconds = 1
        [[route]]
        travel = "stop"
        seconds = 1
        interior = 4
    )");
    char path[gb::kFilePathBuffer];
    auto register_as = [&](const std::string& name, const std::string& bytes) {
        // Filled with a letter before each call, so that an empty or finished path can only come
        // from the command itself. Without this, a path left by an earlier call could pass the
        // checks.
        std::memset(path, 'z', sizeof path);
        return call(gb::kRegisterFile, {reinterpret_cast<uint64_t>(name.c_str()),
                                        reinterpret_cast<uint64_t>(bytes.data()), bytes.size(),
                                        reinterpret_cast<uint64_t>(path)})
            .results[0];
    };
    // 65 and 64 bytes are the two sides of the limit on names: the first is refused with an empty
    // path, the second accepted.
    EXPECT_EQ(register_as(std::string(65, 'n'), "x"), 0u);
    EXPECT_EQ(path[0], '\0') << "a name over 64 bytes gets no path";
    std::string doc = "<timecycle_modifier_data><modifier name=\"m_one\"><postfx_noise>0 0</postfx_noise></modifier>"
                      "</timecycle_modifier_data>";
    ASSERT_EQ(register_as(std::string(64, 'n'), doc), 1u);
    EXPECT_LT(std::strlen(path), 160u);
    // Registered last on purpose: the buffer is shared by the calls, and the load below reads the
    // path of one.xml from it.
    ASSERT_EQ(register_as("one.xml", doc), 1u);

    gb::CommandContext load = call(gb::kLoadModifierDocument, {reinterpret_cast<uint64_t>(path)});
    // For this command the outcome is read from results[1], not from results[0] as for registering
    // and setting.
    ASSERT_EQ(load.results[1], 1u);
    EXPECT_EQ(call(gb::kSetModifier, {gb::name_hash("M_ONE", 5)}).results[0], 1u) << "names hash without case";
    // Read as a signed number, because a negative index stands for no active modifier.
    int32_t index = global<int32_t>(gb::kModifierIndex);
    EXPECT_GE(index, 0);
    // A modifier just set has full strength until a strength is given.
    EXPECT_EQ(world().timecycle().strength(), 1.0f);
    EXPECT_EQ(call(gb::kSetModifierStrength, {sim::float_word(0.25f)}).results[0], 1u);
    EXPECT_EQ(world().timecycle().strength(), 0.25f);
    call(gb::kClearModifier);
    EXPECT_LT(global<int32_t>(gb::kModifierIndex), 0);
    // Strength belongs to the active modifier, so a caller must set the modifier first; after the
    // clear above the command gives 0.
    EXPECT_EQ(call(gb::kSetModifierStrength, {sim::float_word(1.0f)}).results[0], 0u) << "no modifier to take it";

    // Going indoors, the game drops a script's modifier for its own.
    EXPECT_EQ(call(gb::kSetModifier, {gb::name_hash("m_one", 5)}).results[0], 1u);
    // No frame has run yet in this test, so 1.2 s takes the player past the one-second walk and
    // 0.2 s into the leg with the interior.
    m_s.run_seconds(1.2);
    ASSERT_NE(world().player_interior(), 0u);
    EXPECT_EQ(world().timecycle().active_index(), -1);
    EXPECT_LT(global<int32_t>(gb::kModifierIndex), 0);
    // Exactly one: the game's own drop is counted, the script's earlier clear is not.
    EXPECT_EQ(world().stats().modifier_drops, 1u);
}

TEST_F(GameSide, MessagesWaitForTheFeedAndControlsLastAFrame) {
    start("[world]\nfeed_after = 0.5");
    const char* text = "hello";
    // The message is lost, not kept for later: the list checked below has one \"hello\" from the
    // second attempt and none from this one. A caller must therefore try again when it gets 0.
    EXPECT_EQ(call(gb::kNotify, {reinterpret_cast<uint64_t>(text)}).results[0], 0u) << "the feed isn't up";
    m_s.run_seconds(0.6);
    EXPECT_EQ(call(gb::kNotify, {reinterpret_cast<uint64_t>(text)}).results[0], 1u);
    EXPECT_EQ(call(gb::kTitledMessage, {reinterpret_cast<uint64_t>("T"), reinterpret_cast<uint64_t>(text)}).results[0],
              1u);
    EXPECT_EQ(world().notifications(), (std::vector<std::string>{"hello", "T: hello"}));

    call(gb::kDisableControl, {0, 0x1234});
    call(gb::kDisableControl, {0, 0x1234});
    // Disabling the same control twice in a frame leaves one entry.
    EXPECT_EQ(world().disabled_controls().size(), 1u);
    m_s.frame();
    EXPECT_TRUE(world().disabled_controls().empty()) << "for one frame only";
    EXPECT_EQ(world().stats().control_frames, 1u);
}

TEST_F(GameSide, SeatingWaitsForTheVehiclesSetup) {
    start("[world]\nmission_vehicles = 2");
    m_s.frame();
    Named car = first(sim::Role::MissionVehicle);
    uint64_t player = world().player_address();
    uint64_t me = call(gb::kEntityScriptHandle, {player}).results[0];
    // Set before the first request, since a vehicle that is ready would seat the player at once
    // and the waiting could not be seen.
    world().set_seating_setup(car.index, 0.5);
    EXPECT_EQ(call(gb::kVehicleSeatingReady, {car.handle, car.address}).results[0], 0u);
    EXPECT_EQ(call(gb::kSeatPedInVehicle, {me, player, car.handle, car.address}).results[0], 0u);
    m_s.run_seconds(0.5);
    EXPECT_EQ(call(gb::kVehicleSeatingReady, {car.handle, car.address}).results[0], 1u);
    Named ped = first(sim::Role::MissionPed);
    // Both pairs are valid and the vehicle is ready, so the ped alone is the reason for the 0.
    EXPECT_EQ(call(gb::kSeatPedInVehicle, {ped.handle, ped.address, car.handle, car.address}).results[0], 0u)
        << "only the player is seated";
    // The wrong vehicle handle is tried before the good one, while the player is still on foot and
    // a success would show.
    EXPECT_EQ(call(gb::kSeatPedInVehicle, {me, player, car.handle + 1, car.address}).results[0], 0u);
    EXPECT_EQ(call(gb::kSeatPedInVehicle, {me, player, car.handle, car.address}).results[0], 1u);
    EXPECT_EQ(world().seated_vehicle(), car.index);

    // He stays in it on a walking route, and it goes where he goes.
    m_s.run_seconds(1);
    // The default route has him walking at this time, so being in a vehicle can only come from the
    // seating.
    ASSERT_TRUE(world().player_in_vehicle());
    const float* at = world().pool(gb::PoolKind::Vehicle).slot(car.index).record.position;
    // The vehicle stores floats and the player's position is wider, hence the cast; after it the
    // two must be equal, not just close.
    EXPECT_EQ(at[0], static_cast<float>(world().player_position().x));
    EXPECT_EQ(at[1], static_cast<float>(world().player_position().y));

    // A vehicle that refuses is ready and still seats nobody; one that never
    // finishes its setup is never ready.
    sim::EntityPool& vehicles = world().pool(gb::PoolKind::Vehicle);
    // Relies on the two mission vehicles lying in neighbouring slots; the check of the role below
    // stops the test if they don't.
    uint32_t other = car.index + 1;
    ASSERT_EQ(static_cast<sim::Role>(vehicles.slot(other).tail.role), sim::Role::MissionVehicle);
    uint64_t other_handle = vehicles.slot(other).tail.script_handle, other_address = vehicles.address(other);
    world().set_seating_refused(other, true);
    // Ready means only that the setup is over. A caller has to look at the result of the seating
    // too, as a ready vehicle can still give 0.
    EXPECT_EQ(call(gb::kVehicleSeatingReady, {other_handle, other_address}).results[0], 1u);
    EXPECT_EQ(call(gb::kSeatPedInVehicle, {me, player, other_handle, other_address}).results[0], 0u);
    world().set_seating_refused(other, false);
    // Time never reaches infinity, so the vehicle stays unready however long the test runs; the 2
    // s below stand for any wait.
    world().set_seating_setup(other, std::numeric_limits<double>::infinity());
    m_s.run_seconds(2);
    EXPECT_EQ(call(gb::kVehicleSeatingReady, {other_handle, other_address}).results[0], 0u);
    // The failed attempts with the other vehicle must not have taken him out of the first.
    EXPECT_EQ(world().seated_vehicle(), car.index);

    // When his vehicle goes, he is on foot.
    EXPECT_TRUE(world().delete_entity(gb::PoolKind::Vehicle, car.index));
    EXPECT_FALSE(world().seated_vehicle().has_value());
    EXPECT_FALSE(world().player_in_vehicle());
}

TEST_F(GameSide, WeaponsArriveAfterTheirDelayAndEquipOnlyOnFoot) {
    // The times below fit this route: the weapon arrives at about 0.52 s, still on foot, and one
    // more second leads to about 1.52 s, in the driving leg.
    start(R"(
        [[route]]
        travel = "walk"
        seconds = 1
        [[route]]
        travel = "drive"
        seconds = 10
    )");
    m_s.frame();
    const uint32_t revolver = gb::text_hash("weapon_sim_revolver"), smg = gb::text_hash("weapon_sim_smg");
    uint64_t player = world().player_address();
    uint64_t me = call(gb::kEntityScriptHandle, {player}).results[0];
    // The weapon commands for a ped take his handle, his address and the weapon's hash in this
    // order.
    auto ask = [&](const gb::CommandSpec& cmd, uint32_t weapon) { return call(cmd, {me, player, weapon}).results[0]; };
    EXPECT_EQ(call(gb::kWeaponExists, {revolver}).results[0], 1u);
    // The hash is well formed but belongs to no weapon of this game, so 0 is an answer about the
    // weapon and not about the call.
    EXPECT_EQ(call(gb::kWeaponExists, {gb::text_hash("weapon_sim_cannon")}).results[0], 0u);
    Named ped = first(sim::Role::MissionPed);
    EXPECT_EQ(call(gb::kGiveWeapon, {ped.handle, ped.address, revolver}).results[0], 0u) << "no inventory";

    world().set_weapon_delay(revolver, 0.5);
    // The 1 means that the gift was accepted. With a delay the weapon isn't in the inventory yet,
    // so a caller has to ask with kPedHasWeapon before equipping.
    EXPECT_EQ(ask(gb::kGiveWeapon, revolver), 1u);
    EXPECT_EQ(ask(gb::kPedHasWeapon, revolver), 0u);
    EXPECT_EQ(ask(gb::kEquipWeapon, revolver), 0u) << "not in the inventory yet";
    m_s.run_seconds(0.5);
    EXPECT_EQ(ask(gb::kPedHasWeapon, revolver), 1u);
    EXPECT_EQ(ask(gb::kEquipWeapon, revolver), 1u);
    EXPECT_EQ(world().weapon_in_hand(), revolver);
    EXPECT_EQ(ask(gb::kGiveWeapon, smg), 1u);
    EXPECT_EQ(ask(gb::kPedHasWeapon, smg), 1u) << "without a delay, at once";

    // In a vehicle the equip won't take it; the script command will.
    m_s.run_seconds(1);
    ASSERT_TRUE(world().player_in_vehicle());
    EXPECT_EQ(ask(gb::kEquipWeapon, smg), 0u);
    // A refused equip must leave the weapon in his hand as it was, not empty the hand.
    EXPECT_EQ(world().weapon_in_hand(), revolver);
    // The result isn't read; the effect is checked in the world on the next line.
    call(gb::kSetCurrentWeapon, {me, player, smg});
    EXPECT_EQ(world().weapon_in_hand(), smg);

    world().set_player_inventory(false);
    EXPECT_EQ(ask(gb::kGiveWeapon, gb::text_hash("weapon_sim_rifle")), 0u);
    // The revolver he had is gone as well: without an inventory he has no weapon at all.
    EXPECT_EQ(ask(gb::kPedHasWeapon, revolver), 0u);
}

// ---------------------------------------------------------------------------
// The requests through game_mod: gm_seat seats the player in the vehicle of
// the lowest slot, gm_weapon gives him a revolver, gm_no_weapon a weapon the
// game doesn't have. The default route begins with ten seconds on foot.

constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr uint32_t kRevolver = gb::text_hash("weapon_sim_revolver");
// The log lines in the cases below hold this hash as text. If the name or the hash function
// changes, the build stops here instead of a test failing on an unclear difference in the log.
static_assert(kRevolver == 0x0871BABB, "the log line below spells it");

// These tests look at how the runtime waits: a request is answered with \"ok\" at once, and its
// outcome comes frames later, in the world or as a further log line. Waiting for seating ends at 3
// s and for a weapon at 6 s, so times are measured from the request.
class PlayerRequests : public testing::Test {
protected:
    // A fresh session for each case of a table.
    void start(const std::string& test) {
        // The old session is destroyed before the new one is made. Assigning directly would build
        // the second while the first still lived.
        ms.reset();
        ms = std::make_unique<e2e::ModSession>();
        ms->start(test, "game_mod");
        ms->run_until(0.5);
    }
    sim::World& world() { return ms->s.world(); }
    // The vehicle gm_seat picks.
    uint32_t lowest_vehicle() {
        // Has to pick as gm_seat does, or the setup time and refusal would be put on a vehicle the
        // request never touches. Call it before the request, so that the vehicle can be prepared.
        sim::EntityPool& p = world().pool(gb::PoolKind::Vehicle);
        for (uint32_t i = 0; i < p.slot_count(); ++i)
            if (p.in_use(i)) return i;
        ADD_FAILURE() << "no vehicle";
        return 0;
    }
    // Runs the frame in which the queued action runs; gives the time of its request in seconds.
    double request(const std::string& action) {
        // The time is read after the frame has run, so it is the end of the frame with the action.
        // The checks leave 20 ms or more on either side of a limit for this reason.
        EXPECT_EQ(ms->queue(action), 0);
        ms->s.frame();
        return ms->s.simulated_ms() / 1000.0;
    }
    // The log from the action's line on.
    std::vector<std::string> since(const std::string& first) const { return ms->log_from(first); }

    std::unique_ptr<e2e::ModSession> ms;
};

TEST_F(PlayerRequests, Seating) {
    struct Case {
        const char* test;
        double setup_s;  // the vehicle finishes its setup after this
        bool refused;
        std::vector<std::string> log;  // once 3 s have passed
    };
    // The delay of 1.2 s lies between the looks at 1.1 s and 1.3 s; the others end in the two
    // different messages of a wait that fails.
    const Case cases[] = {
        {"seating_late", 1.2, false, {"game_mod: seat the player: ok"}},
        {"seating_never", kNever, false, {"game_mod: seat the player: ok", "vehicle never finished setup for seating"}},
        {"seating_refused", 0, true, {"game_mod: seat the player: ok", "the player can't be seated"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        start(c.test);
        uint32_t car = lowest_vehicle();
        world().set_seating_setup(car, c.setup_s);
        world().set_seating_refused(car, c.refused);
        double at = request("gm_seat");
        ms->run_until(at + 1.1);
        // True in all three cases: the late vehicle isn't ready, one never will be and one
        // refuses.
        EXPECT_FALSE(world().player_in_vehicle());
        ms->run_until(at + 1.3);
        // For 1.2 s this is true. Infinity is not below 3, and the refusing vehicle is ready at
        // once but is ruled out by its flag.
        bool seats = c.setup_s < 3 && !c.refused;
        EXPECT_EQ(world().player_in_vehicle(), seats);
        ms->run_until(at + 2.98);
        // At 2.98 s and 3.02 s the looks close in on the 3-s limit. Even a refusal, known from the
        // first attempt, is reported only when the wait ends.
        EXPECT_EQ(since("game_mod: seat the player"), std::vector<std::string>{c.log[0]}) << "nothing before 3 s";
        ms->run_until(at + 3.02);
        EXPECT_EQ(since("game_mod: seat the player"), c.log);
        EXPECT_EQ(world().seated_vehicle(), seats ? std::optional<uint32_t>(car) : std::nullopt);
    }
}

TEST_F(PlayerRequests, TheVehicleGoesWhileSeatingWaits) {
    start("seating_gone");
    uint32_t car = lowest_vehicle();
    // Keeps the request waiting, so that the deletion surely comes in the middle of the wait.
    world().set_seating_setup(car, kNever);
    double at = request("gm_seat");
    ms->run_until(at + 1);
    EXPECT_TRUE(world().delete_entity(gb::PoolKind::Vehicle, car));
    ms->s.frame();
    // Past the 3-s limit, so the compared log also shows that the request ended with the deletion:
    // no second message about the setup follows.
    ms->run_until(at + 4);
    EXPECT_EQ(since("game_mod: seat the player"), (std::vector<std::string>{
                                                      "game_mod: seat the player: ok",
                                                      "seating the player failed: the entity no longer exists",
                                                  }));
}

TEST_F(PlayerRequests, Weapons) {
    struct Case {
        const char* test;
        double arrives_s;  // after the give
        bool seated;       // in a vehicle: the script command draws it
        std::vector<std::string> log;  // once 6.1 s have passed
        // 0 stands for an empty hand, the outcome when the weapon never arrives.
        uint32_t in_hand;
    };
    const Case cases[] = {
        {"weapon_late", 1.2, false,
         {"game_mod: give a revolver: ok", "drawing weapon 0x0871babb (equip request)"}, kRevolver},
        {"weapon_seated", 0, true,
         {"game_mod: give a revolver: ok", "drawing weapon 0x0871babb (script request)"}, kRevolver},
        {"weapon_never", kNever, false,
         {"game_mod: give a revolver: ok", "weapon 0x0871babb never appeared in the inventory; not drawing it"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        start(c.test);
        // He must be seated before the weapon is given, because being in a vehicle is what makes
        // the runtime draw it by the script command. The vehicle has no setup time here, so two
        // frames are enough.
        if (c.seated) {
            request("gm_seat");
            ms->s.frame();
            ASSERT_TRUE(world().player_in_vehicle());
        }
        // Set before the give, as the delay counts from there.
        world().set_weapon_delay(kRevolver, c.arrives_s);
        double at = request("gm_weapon");
        ms->run_until(at + 1.1);
        // At 1.1 s only the weapon without a delay is in hand; the one due at 1.2 s and the one
        // that never comes both give 0.
        EXPECT_EQ(world().weapon_in_hand(), c.arrives_s < 1.1 ? c.in_hand : 0u);
        ms->run_until(at + 5.98);
        EXPECT_EQ(world().weapon_in_hand(), c.in_hand);
        // Before 6 s the log has two lines if the weapon was drawn, the answer and the drawing,
        // but only the answer if it is still awaited.
        size_t drawn = c.in_hand != 0 ? 2 : 1;
        EXPECT_EQ(since("game_mod: give a revolver"),
                  std::vector<std::string>(c.log.begin(), c.log.begin() + static_cast<long>(drawn)));
        // Past the 6-s limit the message about giving up has come in the last case, and the other
        // two must have added nothing.
        ms->run_until(at + 6.1);
        EXPECT_EQ(since("game_mod: give a revolver"), c.log);
    }
}

TEST_F(PlayerRequests, WeaponsTheGameCannotGive) {
    start("weapon_refused");
    // Asked while he still has an inventory, so the refusal is about the weapon alone. The
    // inventory is taken away only afterwards, for the second reason.
    request("gm_no_weapon");
    world().set_player_inventory(false);
    request("gm_weapon");
    // An absolute time, unlike in the tests above. Both requests are made shortly after 0.5 s, so
    // 8 s is well past a 6-s wait, and a refused gift that was wrongly waited for would add a
    // line.
    ms->run_until(8);
    EXPECT_EQ(since("game_mod: give a cannon"), (std::vector<std::string>{
                                                    "game_mod: give a cannon: the game has no such weapon",
                                                    "game_mod: give a revolver: the ped has no inventory",
                                                }));
    EXPECT_EQ(world().weapon_in_hand(), 0u);
}

}  // namespace
