// The SDK's game services against a game in memory: references that go
// stale, entity fields, the removal rules, the world operations with their
// argument checks, and the player requests the tick follows up.
#include "game.h"

#include "command.h"
#include "log.h"
#include "runtime.h"
#include "tick.h"

#include "fake_game.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

namespace {

using quorl::EntityRef;
using quorl::PoolKind;
using quorl::test::FakeGame;
namespace gb = quorl::game_build;
namespace rt = quorl::rt;

// Copies the displayed text into a string of its own, so no caller depends on how long the object
// that display returns stays alive.
std::string text_of(const rt::RuntimeError& e) { return std::string(rt::display(e).view()); }
// Takes anything with ok() and error(), so a plain Status and a result with a value are checked
// the same way. Success becomes "(ok)", which lets one column of a case table hold either outcome
// and makes a mismatch print the real error text.
template <class R>
std::string error_of(const R& r) {
    return r.ok() ? std::string("(ok)") : text_of(r.error());
}

// Asks entity_ref for the reference, so it carries the handle the slot has at this moment; a later
// occupant of the same address no longer matches it. An address without a live entity records a
// test failure and gives an empty reference, since the optional must not be dereferenced then.
EntityRef ref_at(PoolKind k, uint64_t address) {
    auto r = quorl::rt::entity_ref(k, address);
    EXPECT_TRUE(r.has_value());
    return r ? *r : EntityRef{};
}

// ---------------------------------------------------------------------------

TEST(GamePlayer, PlayerFrameAndCamera) {
    FakeGame g;
    EXPECT_EQ(error_of(quorl::player_character()), "not in game (no player yet)");
    // A pointer that is no live ped is no player either.
    g.set_player(g.pool(PoolKind::Ped).address(3));
    EXPECT_EQ(error_of(quorl::player_character()), "not in game (no player yet)");
    // Slot 3 is the address the player pointer already holds, so filling the slot is enough to
    // make a player; set_player isn't called a second time.
    uint64_t me = g.spawn(PoolKind::Ped, 3, gb::kPopulationPlayer);
    auto player = quorl::player_character();
    ASSERT_TRUE(player.ok());
    EXPECT_EQ(player->address, me);
    EXPECT_EQ(player->kind, PoolKind::Ped);

    g.global<float>(gb::kFrameTime) = 0.0125f;
    // The counter is written unsigned and read back as a signed 32-bit number: all bits set comes
    // out as -1. Callers must therefore expect negative values once the counter passes 0x7FFFFFFF.
    g.global<uint32_t>(gb::kFrameCounter) = 0xFFFFFFFFu;
    EXPECT_EQ(*quorl::frame_time(), 0.0125f);
    EXPECT_EQ(*quorl::frame_counter(), -1);
    auto cam = quorl::camera_position();
    ASSERT_TRUE(cam.ok());
    EXPECT_EQ(cam->z, 30.0f);
    EXPECT_EQ(quorl::camera_rotation()->heading, 3.0f);
    g.hour = 23;
    EXPECT_EQ(*quorl::clock_hour(), 23u);
}

TEST(GamePlayer, ABuildWithoutProfileSaysSo) {
    FakeGame g;
    g.set_player(g.spawn(PoolKind::Ped, 0, gb::kPopulationPlayer));
    QUORL_LINK.game_timestamp = 0x11111111;
    EXPECT_EQ(error_of(quorl::player_character()), "not supported in this build yet: the player character");
    EXPECT_EQ(error_of(quorl::frame_time()), "not supported in this build yet: frame time");
    EXPECT_EQ(error_of(quorl::set_weather_now(gb::kClearWeather)), "not supported in this build yet: weather types");
    // The factor 0.5 lies within the allowed 0 to 1, so the build is the only reason left to
    // refuse the call.
    EXPECT_EQ(error_of(quorl::set_traffic_density(true, 0.5f)),
              "not supported in this build yet: set_traffic_density");
    EXPECT_EQ(error_of(quorl::notify("hi")), "not supported in this build yet: notify");
    // Without a profile each of these operations ends before it calls into the game, so the call
    // list stays empty.
    EXPECT_TRUE(g.calls.empty());
}

// The profile is looked up once and kept, but never past a change of the
// link record: a base address that is no longer usable, or another build's
// time stamp, is seen at the next read (not read through the old profile).
TEST(GamePlayer, TheKeptProfileFollowsTheLinkRecord) {
    FakeGame g;
    g.global<float>(gb::kFrameTime) = 0.02f;
    g.global<uint32_t>(gb::kFrameCounter) = 7;
    const uint64_t base = QUORL_LINK.game_base;
    // Good and bad link records alternate, so each bad one is met while a working profile is kept,
    // and each good one right after a refusal. Base and time stamp are changed separately because
    // either alone must be enough to drop the profile.
    struct Step {
        const char* what;
        uint64_t base;
        uint32_t timestamp;
        bool known;
    } steps[] = {
        {"the game", base, gb::kKnownTimestamp, true},
        {"a base below the user range", 0x1000, gb::kKnownTimestamp, false},
        {"the game again", base, gb::kKnownTimestamp, true},
        {"an unknown build", base, 0x11111111, false},
        {"the game once more", base, gb::kKnownTimestamp, true},
        {"no base at all", 0, gb::kKnownTimestamp, false},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        QUORL_LINK.game_base = st.base;
        QUORL_LINK.game_timestamp = st.timestamp;
        // The first read meets the changed record, the second whatever the first one left behind.
        // A refusal must hold on the second read too, and so must a recovery.
        for (int read = 0; read < 2; ++read) {
            if (st.known) {
                EXPECT_EQ(*quorl::frame_time(), 0.02f);
                EXPECT_EQ(*quorl::frame_counter(), 7);
            } else {
                EXPECT_EQ(error_of(quorl::frame_time()), "not supported in this build yet: frame time");
                EXPECT_EQ(error_of(quorl::frame_counter()), "not supported in this build yet: frame counter");
            }
        }
    }
    // The last step leaves the base at 0. The link record is global and outlives the loop, so the
    // real values are put back before the fake game goes.
    QUORL_LINK.game_base = base;
    QUORL_LINK.game_timestamp = gb::kKnownTimestamp;
}

// ---------------------------------------------------------------------------

TEST(GameEntities, AStaleReferenceFailsWithKindOne) {
    FakeGame g;
    auto& peds = g.pool(PoolKind::Ped);
    EntityRef old = ref_at(PoolKind::Ped, g.spawn(PoolKind::Ped, 5));
    EXPECT_TRUE(quorl::still_there(old).ok());
    // The game deletes the ped and puts another one in the same slot.
    peds.free_slot(5);
    // The new ped has the same address as the old one, so only the handle kept in the reference
    // can tell them apart.
    g.spawn(PoolKind::Ped, 5);
    rt::Status s = quorl::still_there(old);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, rt::ErrorKind::EntityGone);
    EXPECT_EQ(error_of(quorl::entity_position(old)), "the entity no longer exists");
    EXPECT_EQ(error_of(quorl::script_handle(old)), "the entity no longer exists");
    EXPECT_EQ(error_of(quorl::remove_entity(old)), "the entity no longer exists");
    // is_ambient gives a plain bool and has no way to report an error, so a stale reference simply
    // counts as not ambient.
    EXPECT_FALSE(quorl::is_ambient(old));
    EXPECT_EQ(error_of(quorl::still_there(EntityRef{})), "the entity no longer exists");
    // Nothing reached the game for the stale reference.
    EXPECT_TRUE(g.calls_of("delete_entity").empty());
}

TEST(GameEntities, FieldsOfLiveEntities) {
    FakeGame g;
    uint64_t car = g.spawn(PoolKind::Vehicle, 2);
    uint64_t ped = g.spawn(PoolKind::Ped, 1);
    auto& rec = g.pool(PoolKind::Vehicle).entity(2);
    rec.position[0] = 10;
    rec.position[1] = -20;
    rec.position[2] = 5.5f;
    // The velocity (3, 0, 4) has the length sqrt(9 + 0 + 16) = 5, the speed expected below. The
    // entity holds only the address of this local record, which must stay in scope until the last
    // speed read.
    gb::PhysicsRecord physics{{3, 0, 4}, 0};
    rec.physics = reinterpret_cast<uint64_t>(&physics);
    g.interiors[car] = 77;
    EntityRef c = ref_at(PoolKind::Vehicle, car), p = ref_at(PoolKind::Ped, ped);

    auto pos = quorl::entity_position(c);
    ASSERT_TRUE(pos.ok());
    EXPECT_EQ(pos->x, 10.0f);
    EXPECT_EQ(pos->y, -20.0f);
    EXPECT_EQ(pos->z, 5.5f);
    EXPECT_EQ(*quorl::entity_speed(c), 5.0f);
    EXPECT_EQ(*quorl::interior_of(c), 77u);
    // The ped has no entry in the interiors map. Being in no interior is the value 0, not an
    // error.
    EXPECT_EQ(*quorl::interior_of(p), 0u);
    // The interior query passed the entity as (script handle, address).
    auto calls = g.calls_of("entity_interior");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{g.script_handles[car], car}));

    EXPECT_EQ(error_of(quorl::entity_speed(p)), "the game refused: the entity has no physics");
    // A pointer that can't be read gives the same refusal as a missing one, so the speed is never
    // read through it.
    g.pool(PoolKind::Ped).entity(1).physics = 0x123;  // not a readable address
    EXPECT_EQ(error_of(quorl::entity_speed(p)), "the game refused: the entity has no physics");

    // On foot, in a car, in a car that is gone.
    auto none = quorl::vehicle_of(p);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->is_none());
    // The ped's field is a bare address. vehicle_of turns it into a full reference with the car's
    // current handle, which is why the result can be compared with c as a whole.
    g.pool(PoolKind::Ped).entity(1).vehicle = car;
    auto in = quorl::vehicle_of(p);
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(*in, c);
    g.pool(PoolKind::Vehicle).free_slot(2);
    // The ped's field still holds the old address, but no live vehicle is there any more. For the
    // ped that means being in no vehicle, and the call succeeds with an empty reference.
    EXPECT_TRUE(quorl::vehicle_of(p)->is_none());
    // Here the deleted car is the entity asked about, not the answer, so the same deletion is an
    // error this time.
    EXPECT_EQ(error_of(quorl::vehicle_of(EntityRef{car, c.handle, PoolKind::Vehicle})), "the entity no longer exists");
}

TEST(GameEntities, ScriptHandles) {
    FakeGame g;
    uint64_t thing = g.spawn(PoolKind::Object, 0, 0, 0x4321);
    uint64_t house = g.spawn(PoolKind::Building, 0);
    uint64_t bare = g.spawn(PoolKind::Object, 1);
    // The object stays alive but the game has no script handle for it. That has to be told apart
    // from an entity that is gone, hence a refusal with its own text.
    g.script_handles.erase(bare);
    EXPECT_EQ(*quorl::script_handle(ref_at(PoolKind::Object, thing)), 0x4321u);
    EXPECT_EQ(error_of(quorl::script_handle(ref_at(PoolKind::Building, house))),
              "the game refused: buildings have no script handle");
    EXPECT_EQ(error_of(quorl::script_handle(ref_at(PoolKind::Object, bare))),
              "the game refused: the entity has no script handle");
    // The interior query hands the game a script handle, so a building fails here with the message
    // of script_handle.
    EXPECT_EQ(error_of(quorl::interior_of(ref_at(PoolKind::Building, house))),
              "the game refused: buildings have no script handle");
}

TEST(GameEntities, AmbientMeansAmbientPopulationAndNoMission) {
    struct Case {
        PoolKind kind;
        uint8_t population;
        uint8_t status;
        bool ambient;
    };
    // 3 | 0x70 is 0x73 and must count as population 3, so the high bits have to be masked off
    // before the type is compared. The object and building rows use population 1, which the first
    // row accepts for a ped: their kind alone makes them not ambient.
    const Case cases[] = {
        {PoolKind::Ped, 1, 0, true},
        {PoolKind::Vehicle, 5, 0, true},
        {PoolKind::Vehicle, 3 | 0x70, 0, true},  // high bits of the byte are the game's own
        {PoolKind::Ped, 0, 0, false},
        {PoolKind::Ped, 6, 0, false},
        {PoolKind::Vehicle, 8, 0, false},
        {PoolKind::Ped, 2, gb::kStatusMissionHeld, false},
        {PoolKind::Object, 1, 0, false},
        {PoolKind::Building, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " population " << int(c.population));
        FakeGame g;
        uint64_t a = g.spawn(c.kind, 0, c.population);
        g.pool(c.kind).entity(0).status = c.status;
        EXPECT_EQ(quorl::is_ambient(ref_at(c.kind, a)), c.ambient);
    }
}

// ---------------------------------------------------------------------------

TEST(GameRemoval, Rules) {
    // Each value is one condition put on the freshly spawned entity before the removal. Plain
    // leaves it as spawned, so the kind and the population alone decide.
    enum Setup { Plain, Player, MissionHeld, GameSaysNo, Needed, Spawned, GameKeepsIt };
    struct Case {
        const char* what;
        PoolKind kind;
        uint8_t population;
        Setup setup;
        const char* result;  // "(ok)" when removed
    };
    // The rows also fix which rule wins. Being the player beats being spawned by the mod, and
    // being spawned beats a script population. A mission population stops the removal of a ped but
    // not of a vehicle, which is refused only when the game says it is needed. Objects depend on
    // the registry alone, and buildings are not supported at all.
    const Case cases[] = {
        {"ambient ped", PoolKind::Ped, 1, Plain, "(ok)"},
        {"the player", PoolKind::Ped, gb::kPopulationPlayer, Player, "the game refused: the player can't be removed"},
        {"the player even when spawned", PoolKind::Ped, 1, Player, "the game refused: the player can't be removed"},
        {"mission ped", PoolKind::Ped, gb::kPopulationMission, Plain,
         "the game refused: a mission or the player needs it"},
        {"ambient ped a mission holds", PoolKind::Ped, 1, MissionHeld,
         "the game refused: a mission or the player needs it"},
        {"ambient ped the game keeps", PoolKind::Ped, 2, GameSaysNo,
         "the game refused: a mission or the player needs it"},
        {"spawned ped of a mission type", PoolKind::Ped, gb::kPopulationScript, Spawned, "(ok)"},
        {"ambient vehicle", PoolKind::Vehicle, 2, Plain, "(ok)"},
        {"mission vehicle nobody needs", PoolKind::Vehicle, gb::kPopulationMission, Plain, "(ok)"},
        {"vehicle a mission or the player needs", PoolKind::Vehicle, 2, Needed,
         "the game refused: a mission or the player needs it"},
        {"object", PoolKind::Object, 0, Plain, "the game refused: only objects this mod spawned can be removed"},
        {"spawned object", PoolKind::Object, 0, Spawned, "(ok)"},
        {"building", PoolKind::Building, 0, Plain, "not supported in this build yet: removing buildings"},
        {"a delete the game does not carry out", PoolKind::Vehicle, 2, GameKeepsIt,
         "the game refused: the game kept the entity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeGame g;
        uint64_t a = g.spawn(c.kind, 4, c.population);
        EntityRef ref = ref_at(c.kind, a);
        switch (c.setup) {
        case Player:
            g.set_player(a);
            // The player is registered as spawned as well, so the refusal shows that the registry
            // does not override the player rule.
            quorl::register_spawned(ref);
            break;
        case MissionHeld: g.pool(c.kind).entity(4).status = gb::kStatusMissionHeld; break;
        case GameSaysNo: g.undeletable.insert(a); break;
        case Needed: g.needed.insert(a); break;
        case Spawned: quorl::register_spawned(ref); break;
        case GameKeepsIt: g.kept.insert(a); break;
        case Plain: break;
        }
        EXPECT_EQ(error_of(quorl::remove_entity(ref)), c.result);
        bool removed = std::string(c.result) == "(ok)";
        // A refusal by the rules must come before the game is asked, so it leaves no delete call.
        // GameKeepsIt is the exception: the call is made once, and the failure is noticed only
        // because the entity is still there afterwards.
        EXPECT_EQ(g.calls_of("delete_entity").size(), removed || c.setup == GameKeepsIt ? 1u : 0u);
        EXPECT_EQ(quorl::still_there(ref).ok(), !removed);
        if (removed) {
            // A successful removal also takes the entity out of the registry, and a second removal
            // fails as for any reference that is gone.
            EXPECT_FALSE(quorl::is_spawned(ref));
            EXPECT_EQ(error_of(quorl::remove_entity(ref)), "the entity no longer exists");
        }
        // Empties the registry of spawned entities, which is not a member of the fake game. An
        // entry left over could otherwise match an entity of the next case.
        quorl::release_game_state();
    }
}

TEST(GameRemoval, TheRegistryMatchesTheHandleNotJustTheSlot) {
    FakeGame g;
    uint64_t a = g.spawn(PoolKind::Object, 2);
    EntityRef first = ref_at(PoolKind::Object, a);
    quorl::register_spawned(first);
    // The game removes the object itself; a new one takes the slot.
    g.pool(PoolKind::Object).free_slot(2);
    g.spawn(PoolKind::Object, 2);
    // Same address as the first object but a new handle. If the registry compared addresses alone,
    // this object would pass as spawned by the mod and could be deleted.
    EntityRef second = ref_at(PoolKind::Object, a);
    EXPECT_FALSE(quorl::is_spawned(second));
    EXPECT_EQ(error_of(quorl::remove_entity(second)),
              "the game refused: only objects this mod spawned can be removed");
    quorl::release_game_state();
    EXPECT_FALSE(quorl::is_spawned(first));
}

// One thread asks while the other registers and clears the same 16 entries. The answers during the
// race depend on timing and are ignored; what counts is that both loops finish without a crash or,
// under a thread checker, a data race. The list of references is filled before the thread starts
// and not changed after, so both may read it without a lock.
TEST(GameRemoval, RegistryIsSafeAcrossThreads) {
    FakeGame g;
    std::vector<EntityRef> refs;
    for (uint32_t i = 0; i < 16; ++i) refs.push_back(ref_at(PoolKind::Object, g.spawn(PoolKind::Object, i)));
    std::thread other([&] {
        for (int round = 0; round < 200; ++round)
            for (const EntityRef& r : refs) (void)quorl::is_spawned(r);
    });
    for (int round = 0; round < 200; ++round) {
        for (const EntityRef& r : refs) quorl::register_spawned(r);
        quorl::release_game_state();
    }
    other.join();
    // With the other thread joined the outcome is fixed again: after all the clearing, the
    // registry must still take and find all 16 entries.
    for (const EntityRef& r : refs) quorl::register_spawned(r);
    for (const EntityRef& r : refs) EXPECT_TRUE(quorl::is_spawned(r));
    quorl::release_game_state();
}

// ---------------------------------------------------------------------------

TEST(GameWorld, DensityAndStrengthRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        bool ok;
    };
    // Every comparison with NaN is false, so a test for "below 0 or above 1" would let it through;
    // the range check has to ask whether the value is inside. Negative zero compares equal to zero
    // and is therefore accepted.
    const Case cases[] = {{1.0f, true}, {0.0f, true}, {0.5f, true}, {1.01f, false}, {-0.01f, false},
                          {nan, false}, {inf, false}, {-0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FakeGame g;
        g.modifiers.insert(quorl::name_hash("quorl_fps_low"));
        // A strength is refused when no modifier is active, so one is set first. After that only
        // the value can decide the result.
        ASSERT_TRUE(quorl::set_modifier("quorl_fps_low").ok());
        const char* density_error = c.ok ? "(ok)" : "invalid argument: the density is 0 to 1";
        EXPECT_EQ(error_of(quorl::set_traffic_density(true, c.value)), density_error);
        EXPECT_EQ(error_of(quorl::set_parked_density(true, c.value)), density_error);
        EXPECT_EQ(error_of(quorl::set_modifier_strength(c.value)),
                  c.ok ? "(ok)" : "invalid argument: the strength is 0 to 1");
        // A refused value never reaches the game.
        size_t sent = c.ok ? 1u : 0u;
        EXPECT_EQ(g.calls_of("set_traffic_density").size(), sent);
        EXPECT_EQ(g.calls_of("set_parked_density").size(), sent);
        EXPECT_EQ(g.calls_of("set_modifier_strength").size(), sent);
        if (c.ok) {
            // Arguments are recorded as 64-bit words, so the float is compared in the same word
            // form in which it was sent.
            EXPECT_EQ(g.calls_of("set_traffic_density")[0].args, (std::vector<uint64_t>{rt::word_f32(c.value)}));
        }
    }
    FakeGame g;
    // Off gives the game its own density back, whatever the factor.
    EXPECT_TRUE(quorl::set_traffic_density(false, 5.0f).ok());
    // With the switch off the factor is not looked at, so even NaN, refused above, gives no error.
    EXPECT_TRUE(quorl::set_parked_density(false, nan).ok());
    EXPECT_EQ(g.calls_of("reset_traffic_density").size(), 1u);
    EXPECT_EQ(g.calls_of("reset_parked_density").size(), 1u);
    // This fake game has had no modifier set. The value 0.5 is in range, so the refusal comes from
    // the missing modifier.
    EXPECT_EQ(error_of(quorl::set_modifier_strength(0.5f)), "the game refused: no timecycle modifier is active");
    EXPECT_TRUE(quorl::hold_rain(true).ok());
    EXPECT_TRUE(quorl::hold_rain(false).ok());
    auto rain = g.calls_of("hold_rain");
    ASSERT_EQ(rain.size(), 2u);
    EXPECT_EQ(rain[0].args[0], 1u);
    EXPECT_EQ(rain[1].args[0], 0u);
}

TEST(GameWorld, NameHash) {
    EXPECT_EQ(quorl::name_hash("clear"), 0x36A83D84u);
    EXPECT_EQ(quorl::name_hash("CLEAR"), 0x36A83D84u);
    EXPECT_EQ(quorl::name_hash(""), 0u);
    // 255 characters is the longest name that gets a hash; one more gives 0, as does a NUL inside
    // the name. The result 0 thus stands for a name that can't be hashed, and callers have to
    // check for it before they pass the hash on.
    std::string longest(255, 'a');
    EXPECT_NE(quorl::name_hash(longest), 0u);
    EXPECT_EQ(quorl::name_hash(longest + "a"), 0u);
    // The explicit length 6 keeps the NUL and the two letters behind it in the string; without it
    // the text would end after "cle".
    EXPECT_EQ(quorl::name_hash(std::string("cle\0ar", 6)), 0u);
    // Ties the compile-time hash to the constant used for the clear weather, so a change to either
    // one stops the build.
    static_assert(gb::name_hash("clear", 5) == gb::kClearWeather);
}

TEST(GameWorld, Modifiers) {
    FakeGame g;
    g.modifiers.insert(quorl::name_hash("quorl_fps_high"));
    // A well-formed name the game doesn't know is sent to it and comes back as not found. The
    // 300-character name in the next check gives the same text but is turned away earlier, which
    // the call count of 1 shows.
    EXPECT_EQ(error_of(quorl::set_modifier("quorl_fps_medium")), "nothing found");
    EXPECT_EQ(error_of(quorl::set_modifier(std::string(300, 'x'))), "nothing found");
    EXPECT_EQ(g.calls_of("set_modifier").size(), 1u);  // the unhashable name never reached the game
    EXPECT_TRUE(quorl::set_modifier("quorl_fps_high").ok());
    // The failed attempt with the medium modifier is call 0, so the successful one is call 1.
    EXPECT_EQ(g.calls_of("set_modifier")[1].args, (std::vector<uint64_t>{quorl::name_hash("quorl_fps_high")}));
    EXPECT_TRUE(quorl::set_modifier_strength(0.25f).ok());
    g.global<int32_t>(gb::kModifierIndex) = 3;
    EXPECT_EQ(*quorl::active_modifier_index(), 3);
    // The index -1 is passed on as an ordinary value and not turned into an error, so callers have
    // to handle it themselves.
    g.global<int32_t>(gb::kModifierIndex) = -1;
    EXPECT_EQ(*quorl::active_modifier_index(), -1);
}

TEST(GameWorld, WeatherLookupStopsAt512Types) {
    FakeGame g;
    // The lookup covers the indexes 0 to 511. The marked type at 511 is the last one it can find;
    // the one at 512 counts as missing although the table holds 600 types.
    g.weather.assign(600, 0x1111);
    g.weather[511] = 0xAAAA;
    g.weather[512] = 0xBBBB;
    g.publish_weather();
    EXPECT_TRUE(*quorl::weather_exists(0xAAAA));
    EXPECT_FALSE(*quorl::weather_exists(0xBBBB));
    EXPECT_TRUE(*quorl::set_weather_now(0xAAAA));
    EXPECT_FALSE(*quorl::set_weather_now(0xBBBB));
    auto sent = g.calls_of("set_weather_now");
    // The type beyond the limit gives false without a call to the game, so only one call is
    // recorded.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, (std::vector<uint64_t>{0xAAAA}));
    // A bad table pointer is a table without types.
    g.global<uint64_t>(gb::kWeatherTypes) = 0x20;
    EXPECT_FALSE(*quorl::weather_exists(0x1111));
}

TEST(GameWorld, CurrentWeatherAndTransition) {
    FakeGame g;
    g.current_weather = 5;
    auto now = quorl::current_weather();
    ASSERT_TRUE(now.ok() && now->has_value());
    EXPECT_EQ((**now).index, 5u);
    EXPECT_EQ((**now).hash, 0x54A69840u);
    // An index outside the weather list is no failure of the read: the result is ok and the
    // optional inside it is empty. Callers therefore have two things to check before they use the
    // type.
    for (int32_t index : {-1, 15, 1000}) {
        g.current_weather = index;
        EXPECT_FALSE(quorl::current_weather()->has_value()) << index;
    }
    auto t = quorl::weather_transition();
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->from, 0x19D4F1D9u);
    EXPECT_EQ(t->to, 0x54A69840u);
    EXPECT_EQ(t->fraction, 0.75f);
}

TEST(GameWorld, WeatherLockPutsTheTypeBackEverySecond) {
    FakeGame g;
    g.current_weather = 5;
    quorl::set_weather_lock(gb::kClearWeather, 10'000);
    EXPECT_TRUE(quorl::weather_lock().on);
    EXPECT_EQ(quorl::weather_lock().set_ms, 10'000u);
    EXPECT_EQ(g.current_weather, 5);  // the lock itself sends nothing
    // The first upkeep after the lock is set checks at once, 16 ms later, and starts the
    // one-second rhythm at 10016.
    quorl::weather_lock_upkeep(10'016);
    EXPECT_EQ(g.current_weather, 0);
    EXPECT_EQ(g.calls_of("set_weather_now").size(), 1u);
    g.current_weather = 8;
    quorl::weather_lock_upkeep(11'015);  // not yet a second since the last check
    EXPECT_EQ(g.current_weather, 8);
    // 1000 ms after the check at 10016, where 11015 was only 999 ms after it.
    quorl::weather_lock_upkeep(11'016);
    EXPECT_EQ(g.current_weather, 0);
    // Nothing is sent, but the check still counts and moves the mark to 12016. That is why 12500
    // is too early and 13016, exactly 1000 ms later, puts the type back.
    quorl::weather_lock_upkeep(12'016);  // already the locked type: nothing sent
    EXPECT_EQ(g.calls_of("set_weather_now").size(), 2u);
    g.current_weather = -1;
    quorl::weather_lock_upkeep(12'500);
    EXPECT_EQ(g.current_weather, -1);
    quorl::weather_lock_upkeep(13'016);
    EXPECT_EQ(g.current_weather, 0);
    // A clock that stepped back counts as no time passing, not as long ago.
    g.current_weather = 8;
    // 100 ms before the last check at 13016. In unsigned arithmetic the difference would wrap to a
    // huge number and trigger a check at once. The mark also stays where it was: 14015 is 999 ms
    // after it and does nothing, 14016 acts.
    quorl::weather_lock_upkeep(12'916);
    EXPECT_EQ(g.current_weather, 8);
    quorl::weather_lock_upkeep(14'015);
    EXPECT_EQ(g.current_weather, 8);
    quorl::weather_lock_upkeep(14'016);
    EXPECT_EQ(g.current_weather, 0);
    // A game without the type is left alone.
    g.weather.assign(3, 0x1234);
    g.publish_weather();
    g.current_weather = 1;
    // Almost six seconds have passed, so a check is due; the weather stays because the locked type
    // is not among the three the game now has.
    quorl::weather_lock_upkeep(20'000);
    EXPECT_EQ(g.current_weather, 1);
    quorl::clear_weather_lock();
    EXPECT_FALSE(quorl::weather_lock().on);
    quorl::release_game_state();
}

TEST(GameWorld, NotifyAndTitledMessage) {
    FakeGame g;
    std::string text = std::string("a\0b", 3) + std::string(300, 'x');
    // The length 7 takes in the NUL, which is dropped from the shown text; what remains is "fps
    // 60".
    EXPECT_TRUE(*quorl::notify(std::string("fps\0 60", 7)));
    EXPECT_TRUE(*quorl::notify(text));
    // A cut in the middle of a character moves back to its start.
    std::string accents = std::string(249, 'y') + "\xC3\xA9" + "z";
    // The two-byte character takes up bytes 250 and 251, so a cut at 250 would keep only its first
    // half. The text ends after the 249 letters.
    EXPECT_TRUE(*quorl::notify(accents));
    // Stray continuation bytes are no character: the cut stays at 250 bytes.
    std::string stray = std::string(200, 'y') + std::string(100, '\x80');
    EXPECT_TRUE(*quorl::notify(stray));
    // The four-byte character starts after 248 letters, so the limit falls in its middle and the
    // cut has to go back two bytes.
    std::string four = std::string(248, 'y') + "\xF0\x9F\x98\x80";
    EXPECT_TRUE(*quorl::notify(four));
    ASSERT_EQ(g.shown.size(), 5u);
    EXPECT_EQ(g.shown[0], "fps 60");
    // The NUL is removed before the text is cut: "ab" and 248 letters make up the full 250 bytes.
    EXPECT_EQ(g.shown[1], "ab" + std::string(248, 'x'));
    EXPECT_EQ(g.shown[2], std::string(249, 'y'));
    EXPECT_EQ(g.shown[3], stray.substr(0, 250));
    EXPECT_EQ(g.shown[4], std::string(248, 'y'));
    g.feed_up = false;
    // A message the game doesn't show is reported as the value false, not as an error.
    EXPECT_FALSE(*quorl::notify("hello"));
    // The feed is still down here, and the titled message is shown all the same. Its title has a
    // limit of its own, 120 bytes, so 10 of the 130 letters are lost.
    EXPECT_TRUE(*quorl::titled_message(std::string(130, 'T'), "body"));
    EXPECT_EQ(g.shown.back(), std::string(120, 'T') + "|body");
}

TEST(GameWorld, MemoryFilesAndModifierDocuments) {
    FakeGame g;
    auto path = quorl::register_memory_file("quorl_fps_perf.xml", "<xml/>");
    ASSERT_TRUE(path.ok()) << error_of(path);
    EXPECT_EQ(path->view(), "memory:/quorl_fps_perf.xml");
    EXPECT_EQ(g.files["quorl_fps_perf.xml"], "<xml/>");
    EXPECT_EQ(error_of(quorl::register_memory_file(std::string(65, 'n'), "x")),
              "invalid argument: the name is at most 64 bytes");
    EXPECT_TRUE(quorl::register_memory_file(std::string(64, 'n'), "x").ok());
    // If the game fills the path buffer without ending it, there is no end to read up to. The
    // result must be an error and not a path that runs past the buffer; an empty path, tried next,
    // is treated the same way.
    g.fill_path_without_nul = true;
    EXPECT_EQ(error_of(quorl::register_memory_file("a.xml", "x")), "invalid argument: the name is at most 64 bytes");
    g.fill_path_without_nul = false;
    g.path_to_write.clear();
    EXPECT_EQ(error_of(quorl::register_memory_file("a.xml", "x")), "invalid argument: the name is at most 64 bytes");

    auto handle = quorl::load_modifier_document("memory:/quorl_fps_perf.xml");
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(*handle, 0x77u);
    // After a successful load the request is not released; only the failed load below gives it
    // back.
    EXPECT_TRUE(g.calls_of("release_modifier_document").empty());
    // A failed load hands its request back.
    g.document_loads = false;
    EXPECT_EQ(error_of(quorl::load_modifier_document("memory:/bad.xml")), "nothing found");
    auto released = g.calls_of("release_modifier_document");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].args, (std::vector<uint64_t>{0x77}));
    // The byte 0xFF cannot occur in UTF-8, so the path is refused before the game sees it.
    EXPECT_EQ(error_of(quorl::load_modifier_document("bad\xFF")), "invalid argument: the name isn't UTF-8");
    EXPECT_EQ(error_of(quorl::load_modifier_document(std::string(128, 'p'))),
              "invalid argument: the path is at most 127 bytes, without NULs");
    EXPECT_EQ(error_of(quorl::load_modifier_document(std::string("a\0b", 3))),
              "invalid argument: the path is at most 127 bytes, without NULs");
    // Only the good path and the one that failed to load reached the game; the three refused
    // arguments did not.
    EXPECT_EQ(g.calls_of("load_modifier_document").size(), 2u);
}

TEST(GameWorld, Controls) {
    FakeGame g;
    EXPECT_TRUE(quorl::disable_control(0, 0xABCD).ok());
    EXPECT_EQ(g.calls_of("disable_control")[0].args, (std::vector<uint64_t>{0, 0xABCD}));
}

// ---------------------------------------------------------------------------

// A player in slot 0 of the peds, a car in slot 3 of the vehicles, and the log
// in a file of its own. The tick's game upkeep follows the requests up.
class GameRequests : public testing::Test {
protected:
    // Large enough that a test can set the clock 20 seconds back from the start without going
    // below zero in unsigned time.
    static constexpr uint64_t kStart = 50'000;
    // Being the largest value, it needs no special case: "t < kNever" holds and "t >= kNever"
    // fails at every tick. The same value reports a request that was still pending at the end.
    static constexpr uint64_t kNever = UINT64_MAX;
    // The leading zeros make the log lines show whether the hash is padded to eight digits.
    static constexpr uint32_t kWeapon = 0x0000BEEF;

    void SetUp() override {
        m_log.open("game_requests");
        player = ref_at(PoolKind::Ped, g.spawn(PoolKind::Ped, 0, gb::kPopulationPlayer));
        g.set_player(player.address);
        car = ref_at(PoolKind::Vehicle, g.spawn(PoolKind::Vehicle, 3, 2));
        // Makes the weapon known to the game only. Having it in the inventory is a separate step
        // that each test controls.
        g.weapons.insert(kWeapon);
    }
    void TearDown() override { m_log.close(); }
    // The lines written since the last call, without their time stamps.
    std::vector<std::string> new_log_lines() { return m_log.new_lines(); }
    // Ticks every 10 ms after the start until the request is no longer
    // pending (at most 10 s); `each` runs before every tick with the time since
    // the start. Gives that time, or kNever.
    template <class Each>
    uint64_t tick_until_done(const bool& pending, Each each) {
        // The flag is taken by reference because the upkeep changes it between two looks. The
        // first tick comes at 10 ms, so a request that could end at once reports 10, not 0.
        for (uint64_t t = 10; t <= 10'000; t += 10) {
            each(t);
            quorl::game_upkeep(r, kStart + t);
            if (!pending) return t;
        }
        return kNever;
    }

    FakeGame g;
    quorl::Runtime r;
    EntityRef player, car;

private:
    quorl::test::LogCapture m_log;
};

TEST_F(GameRequests, RequestsThatCannotStart) {
    EntityRef ped = ref_at(PoolKind::Ped, g.spawn(PoolKind::Ped, 1));
    EntityRef stale = car;
    // Same address, one bit of the handle changed: a live car is there, but it is not the one the
    // reference means.
    stale.handle ^= 0x0002'0000;
    EXPECT_EQ(error_of(quorl::seat_player(r, ped, kStart)), "invalid argument: the entity is not a vehicle");
    EXPECT_EQ(error_of(quorl::seat_player(r, stale, kStart)), "the entity no longer exists");
    EXPECT_EQ(error_of(quorl::give_and_draw_weapon(r, 0x12345678, kStart)), "the game has no such weapon");
    EXPECT_TRUE(g.calls_of("give_weapon").empty()) << "an unknown weapon is never given";
    g.no_inventory.insert(player.address);
    rt::Status none = quorl::give_and_draw_weapon(r, kWeapon, kStart);
    EXPECT_EQ(error_of(none), "the ped has no inventory");
    EXPECT_EQ(none.error().kind, rt::ErrorKind::NoInventory);
    // The ped still has no inventory here, yet the unknown weapon is what gets reported, so the
    // weapon is checked first.
    EXPECT_EQ(quorl::give_and_draw_weapon(r, 0x12345678, kStart).error().kind, rt::ErrorKind::NoSuchWeapon);
    g.set_player(0);
    EXPECT_EQ(error_of(quorl::seat_player(r, car, kStart)), "not in game (no player yet)");
    EXPECT_EQ(error_of(quorl::give_and_draw_weapon(r, kWeapon, kStart)), "not in game (no player yet)");
    // A request that can't start leaves nothing pending, and its error goes to the caller and not
    // into the log.
    EXPECT_FALSE(r.seat_request.pending);
    EXPECT_FALSE(r.weapon_request.pending);
    EXPECT_TRUE(g.calls_of("seat_ped_in_vehicle").empty());
    EXPECT_TRUE(new_log_lines().empty());
}

TEST_F(GameRequests, IdleUpkeepCallsNothing) {
    for (uint64_t t = 0; t < 100; t += 10) quorl::game_upkeep(r, kStart + t);
    EXPECT_TRUE(g.calls.empty());
}

TEST_F(GameRequests, Seating) {
    struct Case {
        const char* what;
        uint64_t ready_after;  // ms after the request; kNever: never
        bool refused;          // the game won't seat the player
        uint64_t ends_after;
        bool seated;
        std::vector<std::string> log;
    };
    // The tries go on up to and including 3000 ms, so ready at 3000 still seats the player and
    // ready at 3010 is too late. A refusal does not end the request early; it is tried again until
    // the limit. The log names the reason of the last try, so a car that became ready at 2000 ms
    // and then refused is not reported as unfinished.
    const Case cases[] = {
        {"ready at once", 0, false, 10, true, {}},
        {"ready late, within 3000 ms", 1200, false, 1200, true, {}},
        {"ready at the last try", 3000, false, 3000, true, {}},
        {"never ready", kNever, false, 3000, false, {"vehicle never finished setup for seating"}},
        {"ready too late", 3010, false, 3000, false, {"vehicle never finished setup for seating"}},
        {"refused", 0, true, 3000, false, {"the player can't be seated"}},
        {"ready late, then refused", 2000, true, 3000, false, {"the player can't be seated"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reading the lines discards what the case before has logged, so the comparison at the end
        // sees this case alone. The vehicle field and the refusals are reset for the same reason.
        new_log_lines();
        g.calls.clear();
        g.pool(PoolKind::Ped).entity(0).vehicle = 0;
        g.seating_refused.clear();
        if (c.refused) g.seating_refused.insert(car.address);
        ASSERT_TRUE(quorl::seat_player(r, car, kStart).ok());
        EXPECT_TRUE(g.calls_of("seat_ped_in_vehicle").empty()) << "the tick does the seating";
        uint64_t ends = tick_until_done(r.seat_request.pending, [&](uint64_t t) {
            if (t < c.ready_after)
                g.seating_not_ready.insert(car.address);
            else
                g.seating_not_ready.erase(car.address);
        });
        EXPECT_EQ(ends, c.ends_after);
        EXPECT_EQ(*quorl::vehicle_of(player) == car, c.seated);
        EXPECT_EQ(new_log_lines(), c.log);
        for (const auto& call : g.calls_of("seat_ped_in_vehicle"))
            EXPECT_EQ(call.args, (std::vector<uint64_t>{g.script_handles[player.address], player.address,
                                                        g.script_handles[car.address], car.address}));
    }
}

TEST_F(GameRequests, GivingAndDrawingAWeapon) {
    struct Case {
        const char* what;
        uint64_t arrives_after;  // ms after the request; kNever: never
        bool equip_takes;
        uint64_t ends_after;
        std::vector<std::string> log;
    };
    // A weapon that arrives at exactly 6000 ms is still drawn; the request gives up only after
    // more than 6000 ms, which with 10-ms ticks is 6010. Seating differs, as it ends at its limit
    // of 3000 ms.
    const Case cases[] = {
        {"in the inventory at once", 0, true, 10, {"drawing weapon 0x0000beef (equip request)"}},
        {"arrives at 1200 ms", 1200, true, 1200, {"drawing weapon 0x0000beef (equip request)"}},
        {"the equip won't take it", 1200, false, 1200, {"drawing weapon 0x0000beef (script request)"}},
        {"arrives at 6000 ms", 6000, true, 6000, {"drawing weapon 0x0000beef (equip request)"}},
        {"never", kNever, true, 6010, {"weapon 0x0000beef never appeared in the inventory; not drawing it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        new_log_lines();
        g.calls.clear();
        g.inventory.clear();
        g.in_hand = 0;
        g.equip_takes = c.equip_takes;
        ASSERT_TRUE(quorl::give_and_draw_weapon(r, kWeapon, kStart).ok());
        auto given = g.calls_of("give_weapon");
        // The weapon is given within the call itself, unlike seating, which waits for the tick.
        // Only the drawing is left to the upkeep.
        ASSERT_EQ(given.size(), 1u);
        EXPECT_EQ(given[0].args, (std::vector<uint64_t>{g.script_handles[player.address], player.address, kWeapon}));
        uint64_t ends = tick_until_done(r.weapon_request.pending, [&](uint64_t t) {
            if (t >= c.arrives_after) g.inventory.insert({player.address, kWeapon});
        });
        EXPECT_EQ(ends, c.ends_after);
        EXPECT_EQ(g.in_hand, c.arrives_after == kNever ? 0u : kWeapon);
        EXPECT_EQ(new_log_lines(), c.log);
        // The script request is only the fallback for an equip that didn't take. It is not sent
        // when the equip worked or when the weapon never arrived.
        EXPECT_EQ(g.calls_of("set_current_weapon").size(), c.equip_takes || c.arrives_after == kNever ? 0u : 1u);
    }
    // Eight hex digits whatever the hash.
    g.weapons.insert(0xD7A0A2AF);
    g.inventory.insert({player.address, 0xD7A0A2AF});
    ASSERT_TRUE(quorl::give_and_draw_weapon(r, 0xD7A0A2AF, kStart).ok());
    quorl::game_upkeep(r, kStart + 10);
    EXPECT_EQ(new_log_lines(), std::vector<std::string>{"drawing weapon 0xd7a0a2af (equip request)"});
}

TEST_F(GameRequests, AClockThatStepsBackEndsNothingEarly) {
    ASSERT_TRUE(quorl::seat_player(r, car, kStart).ok());
    ASSERT_TRUE(quorl::give_and_draw_weapon(r, kWeapon, kStart).ok());
    g.seating_not_ready.insert(car.address);
    // The first two times lie before the start, where an unsigned difference would wrap and look
    // like a timeout. The third is one millisecond short of the seating limit.
    for (uint64_t now : {kStart - 20'000, kStart - 1, kStart + 2'999}) {
        quorl::game_upkeep(r, now);
        EXPECT_TRUE(r.seat_request.pending) << now;
        EXPECT_TRUE(r.weapon_request.pending) << now;
    }
    // The limits count from the original start, whatever the clock did in between. Seating ends at
    // exactly 3000 ms, while the weapon is still waited for at 6000 and given up at 6001.
    quorl::game_upkeep(r, kStart + 3'000);
    EXPECT_FALSE(r.seat_request.pending);
    quorl::game_upkeep(r, kStart + 6'000);
    EXPECT_TRUE(r.weapon_request.pending);
    quorl::game_upkeep(r, kStart + 6'001);
    EXPECT_FALSE(r.weapon_request.pending);
    EXPECT_EQ(new_log_lines(), (std::vector<std::string>{
                                   "vehicle never finished setup for seating",
                                   "weapon 0x0000beef never appeared in the inventory; not drawing it",
                               }));
}

TEST_F(GameRequests, EntitiesThatGoEndTheirRequests) {
    ASSERT_TRUE(quorl::seat_player(r, car, kStart).ok());
    g.seating_not_ready.insert(car.address);
    quorl::game_upkeep(r, kStart + 10);
    EXPECT_TRUE(r.seat_request.pending);
    // The game deletes the car and puts another one in its slot.
    g.pool(PoolKind::Vehicle).free_slot(3);
    g.spawn(PoolKind::Vehicle, 3, 2);
    // The new car could be seated in right away, so the handle in the request is the only thing
    // that keeps the player out of it.
    g.seating_not_ready.clear();
    quorl::game_upkeep(r, kStart + 20);
    EXPECT_FALSE(r.seat_request.pending);
    EXPECT_TRUE(g.calls_of("seat_ped_in_vehicle").empty());

    ASSERT_TRUE(quorl::give_and_draw_weapon(r, kWeapon, kStart).ok());
    quorl::game_upkeep(r, kStart + 30);
    g.pool(PoolKind::Ped).free_slot(0);
    // The weapon turns up in the inventory at the moment the ped is gone. The ped has to be
    // checked first, or the weapon would be drawn for an entity that no longer exists.
    g.inventory.insert({player.address, kWeapon});
    quorl::game_upkeep(r, kStart + 40);
    EXPECT_FALSE(r.weapon_request.pending);
    EXPECT_EQ(g.in_hand, 0u);
    // A vanished entity ends its request at the next tick, without waiting for the time limit, and
    // is logged with the error itself and not with a timeout message.
    EXPECT_EQ(new_log_lines(), (std::vector<std::string>{
                                   "seating the player failed: the entity no longer exists",
                                   "drawing weapon 0x0000beef failed: the entity no longer exists",
                               }));
}

TEST_F(GameRequests, ANewRequestReplacesThePendingOne) {
    EntityRef other = ref_at(PoolKind::Vehicle, g.spawn(PoolKind::Vehicle, 5, 2));
    g.seating_not_ready.insert(car.address);
    ASSERT_TRUE(quorl::seat_player(r, car, kStart).ok());
    quorl::game_upkeep(r, kStart + 2'000);
    ASSERT_TRUE(quorl::seat_player(r, other, kStart + 2'500).ok());
    // At this time the first request would have run out, but the second is only 500 ms old and its
    // car is ready. The replaced request ends without a log line, and its time limit doesn't carry
    // over.
    quorl::game_upkeep(r, kStart + 3'000);
    EXPECT_FALSE(r.seat_request.pending);
    EXPECT_EQ(*quorl::vehicle_of(player), other);
    EXPECT_TRUE(new_log_lines().empty());
}

}  // namespace
