// The entity pools as the runtime reads them: which pool records count as
// absent, the slot cap, slot-boundary and in-use tests, and handles that
// change when a slot is reused.
#include "engine.h"

#include "fake_game.h"

#include <gtest/gtest.h>

namespace {

using quorl::rt::EntityRef;
using quorl::rt::PoolKind;
using quorl::test::FakeGame;
namespace gb = quorl::game_build;
namespace rt = quorl::rt;

TEST(Pools, BadRecordsAreAbsent) {
    // The damage functions capture nothing, so the lambdas convert to plain function pointers.
    struct Case {
        const char* what;
        void (*damage)(FakeGame&);
    };
    // The pointer at kPools + 8 is the vehicle pool's. Each entry breaks one rule and keeps the
    // others where it can: 0xFFF8 is aligned but too low, and adding 4 stays in range but is not a
    // multiple of 8. The slot array at 0x00007FFFFFFFFE00 starts in range with just 0x200 bytes
    // left, so the check has to cover the array's end as well as its start.
    const Case cases[] = {
        {"no pool record", [](FakeGame& g) { g.global<uint64_t>(gb::kPools + 8) = 0; }},
        {"record pointer in the first 64 KiB", [](FakeGame& g) { g.global<uint64_t>(gb::kPools + 8) = 0xFFF8; }},
        {"record pointer misaligned", [](FakeGame& g) { g.global<uint64_t>(gb::kPools + 8) += 4; }},
        {"record pointer above the user range",
         [](FakeGame& g) { g.global<uint64_t>(gb::kPools + 8) = 0x0000'8000'0000'0000ull; }},
        {"null slot array", [](FakeGame& g) { g.pool(PoolKind::Vehicle).record.slots = 0; }},
        {"slot array below 0x10000", [](FakeGame& g) { g.pool(PoolKind::Vehicle).record.slots = 0x8000; }},
        {"slot array misaligned", [](FakeGame& g) { g.pool(PoolKind::Vehicle).record.slots += 2; }},
        {"slot array above the user range",
         [](FakeGame& g) { g.pool(PoolKind::Vehicle).record.slots = 0xFFFF'8000'0000'0000ull; }},
        {"slot array running past the user range",
         [](FakeGame& g) { g.pool(PoolKind::Vehicle).record.slots = 0x0000'7FFF'FFFF'FE00ull; }},
        {"null flags", [](FakeGame& g) { g.pool(PoolKind::Vehicle).record.flags = 0; }},
        {"flags misaligned", [](FakeGame& g) { g.pool(PoolKind::Vehicle).record.flags += 4; }},
        {"slot size 0", [](FakeGame& g) { g.pool(PoolKind::Vehicle).record.slot_size = 0; }},
        {"slot smaller than the entity record", [](FakeGame& g) { g.pool(PoolKind::Vehicle).record.slot_size = 0x20; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new game for each entry, so that damage does not carry over to the next.
        FakeGame g;
        uint64_t car = g.spawn(PoolKind::Vehicle, 3);
        // Proves that the pool was readable before the damage; otherwise a pool that was never
        // there would pass.
        ASSERT_TRUE(rt::pool_record(PoolKind::Vehicle).has_value());
        c.damage(g);
        EXPECT_FALSE(rt::pool_record(PoolKind::Vehicle).has_value());
        EXPECT_TRUE(rt::pool_entities(PoolKind::Vehicle).empty());
        EXPECT_EQ(rt::pool_live_count(PoolKind::Vehicle), 0u);
        // This address was a valid entity a moment ago, so the refusal comes from the bad record.
        EXPECT_FALSE(rt::entity_check(PoolKind::Vehicle, car).has_value());
        // The other pools are not affected.
        EXPECT_TRUE(rt::pool_record(PoolKind::Ped).has_value());
    }
}

TEST(Pools, NoProfileMeansNoPools) {
    FakeGame g;
    uint64_t ped = g.spawn(PoolKind::Ped, 0);
    QUORL_LINK.game_timestamp = 0x12345678;
    EXPECT_EQ(rt::game_profile(), nullptr);
    EXPECT_FALSE(rt::pool_record(PoolKind::Ped).has_value());
    EXPECT_FALSE(rt::entity_check(PoolKind::Ped, ped).has_value());
    // The known timestamp is put back first, so that the second refusal is due to the bad base
    // address alone.
    QUORL_LINK.game_timestamp = gb::kKnownTimestamp;
    QUORL_LINK.game_base = 0x1000;
    EXPECT_EQ(rt::game_profile(), nullptr);
}

TEST(Pools, KindsBeyondTheFifthAreAbsent) {
    FakeGame g;
    EXPECT_TRUE(rt::pool_record(PoolKind::Other).has_value());
    EXPECT_FALSE(rt::pool_record(PoolKind::None).has_value());
    // 5 is the first index past the five pools; reading a pointer there would take whatever
    // follows the table.
    EXPECT_FALSE(rt::pool_record(static_cast<PoolKind>(5)).has_value());
}

TEST(Pools, AHugePoolIsWalkedTo131071) {
    FakeGame g;
    auto& p = g.pool(PoolKind::Object);
    // 200,000 slots of 0x40 bytes, well over the cap, with entities placed on both sides of it.
    p.init(200'000, 0x40);
    g.spawn(PoolKind::Object, 0);
    g.spawn(PoolKind::Object, 131'071);
    uint64_t beyond = g.spawn(PoolKind::Object, 131'072);
    g.spawn(PoolKind::Object, 199'999);
    auto rec = rt::pool_record(PoolKind::Object);
    ASSERT_TRUE(rec.has_value());
    // 0x20000 is 131,072 slots, numbered 0 to 131,071. That is as many as the 17 index bits of a
    // handle can tell apart.
    EXPECT_EQ(rec->slot_count, 0x20000u);
    auto list = rt::pool_entities(PoolKind::Object);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], p.address(0));
    EXPECT_EQ(list[1], p.address(131'071));
    EXPECT_EQ(rt::pool_live_count(PoolKind::Object), 2u);
    // This entity is in use and on a slot boundary, but its index would spill into the handle's
    // other bits, so the check must refuse it as the walk does.
    EXPECT_FALSE(rt::entity_check(PoolKind::Object, beyond).has_value());
}

TEST(Pools, EntitiesInSlotOrderAndOnlyInUse) {
    FakeGame g;
    auto& p = g.pool(PoolKind::Ped);
    // Spawned out of order, so that a list in spawn order would fail.
    g.spawn(PoolKind::Ped, 9);
    g.spawn(PoolKind::Ped, 2);
    g.spawn(PoolKind::Ped, 5);
    p.free_slot(5);
    // Bits outside the in-use mask do not make a slot live, and a mask of
    // several bits needs all of them.
    p.flags[7] = 0x2;
    p.record.in_use_mask = 0x1;
    auto list = rt::pool_entities(PoolKind::Ped);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], p.address(2));
    EXPECT_EQ(list[1], p.address(9));
    // Now both bits are needed: slot 9 has them, slot 2 has only the first and slot 7 only the
    // second.
    p.record.in_use_mask = 0x3;
    p.flags[9] |= 0x2;
    list = rt::pool_entities(PoolKind::Ped);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], p.address(9));
}

TEST(Pools, EntityCheckAddressesAndHandles) {
    FakeGame g;
    auto& p = g.pool(PoolKind::Vehicle);
    uint64_t car = g.spawn(PoolKind::Vehicle, 6);
    p.flags[6] |= 0x1000;  // bits outside 17-26 are not part of the handle
    auto handle = rt::entity_check(PoolKind::Vehicle, car);
    ASSERT_TRUE(handle.has_value());
    // The low 17 bits hold the slot index, here 6, and bits 17 to 26 are copied from the slot's
    // flags. The bit 0x1000 set above is bit 12 and would corrupt the index if it came through.
    EXPECT_EQ(*handle, 6u | (p.flags[6] & 0x07FE0000u));
    // If these bits were zero, the comparison above would also pass for a handle that is just the
    // index.
    EXPECT_NE(*handle & 0x07FE0000u, 0u);

    struct Bad {
        const char* what;
        uint64_t address;
    };
    // car + 8 is aligned like a pointer, so only the slot-boundary test can refuse it. The free
    // slot is on a boundary, so only the in-use test can.
    const Bad bad[] = {
        {"inside the slot, not on its boundary", car + 8},
        {"one byte past the slot start", car + 1},
        {"below the slot array", p.record.slots - p.slot_size},
        {"the slot just past the array", p.address(16)},
        {"a free slot", p.address(7)},
        {"null", 0},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(rt::entity_check(PoolKind::Vehicle, b.address).has_value());
    }
    // The right address in the wrong pool is no entity either.
    EXPECT_FALSE(rt::entity_check(PoolKind::Ped, car).has_value());
}

TEST(Pools, AReusedSlotGivesANewHandle) {
    FakeGame g;
    auto& p = g.pool(PoolKind::Ped);
    uint64_t a = g.spawn(PoolKind::Ped, 4);
    auto ref = rt::entity_ref(PoolKind::Ped, a);
    ASSERT_TRUE(ref.has_value());
    EXPECT_TRUE(rt::entity_live(*ref));
    p.free_slot(4);
    EXPECT_FALSE(rt::entity_live(*ref));
    // The same slot and so the same address as before; the old reference is told apart by its
    // handle alone.
    g.spawn(PoolKind::Ped, 4);
    EXPECT_FALSE(rt::entity_live(*ref));
    auto fresh = rt::entity_ref(PoolKind::Ped, a);
    ASSERT_TRUE(fresh.has_value());
    // The index part stays 4, so the difference checked next lies in the bits above it.
    EXPECT_EQ(fresh->handle & 0x1FFFFu, 4u);
    EXPECT_NE(fresh->handle, ref->handle);
    EXPECT_FALSE(rt::entity_live(EntityRef{}));
}

}  // namespace
