// The game's entity pools as the known build keeps them: a slot array, one
// 32-bit flags word per slot (bit 0 in use, bits 17-26 the generation), and a
// PoolRecord the module's pool cells point at. Every slot starts with the
// EntityRecord the runtime reads; the rest of the slot is the game's own.
#pragma once

#include "game_build.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

namespace gb = quorl::game_build;

// The part of a slot after the EntityRecord: the entity's physics record (the
// record's physics field points here when it has physics) and what the game
// keeps for itself.
struct SlotTail {
    gb::PhysicsRecord physics;
    uint32_t script_handle;  // 0: the entity has none (buildings)
    uint32_t interior;       // 0 outside
    uint8_t player_needs;    // the player uses it (his car)
    uint8_t deletable;       // the game lets scripts delete it (peds)
    uint8_t role;            // the world's own classification (World::Role)
    uint8_t seating_refused; // vehicles: the game won't seat anyone in it
    uint8_t reserved[4];
    double spawn_time;       // game seconds since the session began
    float wander;            // heading change of an ambient mover, radians per second
    float reserved2;
    double seating_ready_at; // vehicles: game seconds at which the setup for seating is done (0: from the start)
};

struct Slot {
    gb::EntityRecord record;
    SlotTail tail;
};
inline constexpr uint32_t kSlotSize = 0x80;
static_assert(sizeof(Slot) <= kSlotSize);

class EntityPool {
public:
    EntityPool(gb::PoolKind kind, uint32_t slot_count);
    EntityPool(const EntityPool&) = delete;
    EntityPool& operator=(const EntityPool&) = delete;

    gb::PoolKind kind() const { return m_kind; }
    const gb::PoolRecord* record() const { return &m_record; }
    uint32_t slot_count() const { return m_count; }

    // Takes the lowest free slot, bumps its generation and clears it; none
    // when the pool is full.
    std::optional<uint32_t> allocate(uint32_t script_handle);
    void release(uint32_t index);

    bool in_use(uint32_t index) const { return index < slot_count() && (m_flags[index] & gb::kSlotInUse) != 0; }
    Slot& slot(uint32_t index) { return *reinterpret_cast<Slot*>(m_storage.data() + index * (kSlotSize / 8)); }
    const Slot& slot(uint32_t index) const {
        return *reinterpret_cast<const Slot*>(m_storage.data() + index * (kSlotSize / 8));
    }
    uint64_t address(uint32_t index) const { return reinterpret_cast<uint64_t>(&slot(index)); }
    uint32_t flags(uint32_t index) const { return m_flags[index]; }
    // The slot an address names exactly (the start of a slot), in use or not.
    std::optional<uint32_t> index_of(uint64_t address) const;
    uint32_t live() const { return m_live; }
    // One past the highest slot in use: every slot from here on is free, so a
    // walk over the slots in use stops here (slots are taken lowest first).
    uint32_t used_bound() const { return m_used_bound; }

    // Test hook: makes the pool report more slots than it has, or break its
    // pointers, as a damaged or foreign build would.
    gb::PoolRecord* mutable_record() { return &m_record; }

private:
    gb::PoolKind m_kind;
    uint32_t m_count;
    std::vector<uint64_t> m_storage;  // 8-byte aligned slots
    std::vector<uint32_t> m_flags;
    gb::PoolRecord m_record{};
    uint32_t m_live = 0;
    uint32_t m_lowest_free = 0;
    uint32_t m_used_bound = 0;
};

}  // namespace sim
