// The game as memory: the profile of the running build (where its globals
// live), the entity pools and references to entities that stay safe when
// the game reuses a slot. Nothing here dereferences an address before it has
// been checked for range and alignment.
#pragma once

#include "game_build.h"
#include "link.h"
#include "vec.h"

#include <stdint.h>

#include <optional>

namespace quorl::rt {

using game_build::PoolKind;

// Where one game build keeps things, as offsets from game_base.
struct GameProfile {
    uint32_t timestamp;
    uint32_t command_lookup;
    uint32_t frame_time;
    uint32_t frame_counter;
    uint32_t local_player;
    uint32_t pools;
    uint32_t weather_types;
    uint32_t weather_type_count;
    uint32_t modifier_index;
    uint32_t movie_store;
    uint32_t ui_root;
    uint32_t texture_store;
    uint32_t movie_loader;
    uint32_t movie_views;
    uint32_t movie_view_count;
    // Entity record fields, as offsets from the start of a slot.
    uint32_t entity_size;
    uint32_t entity_position;
    uint32_t entity_physics;
    uint32_t entity_population;
    uint32_t entity_status;
    uint32_t entity_vehicle;
};

// The profile of the build named by the link record's time stamp, or null
// when the runtime knows no such build or game_base is not a usable address.
const GameProfile* game_profile();

// An address the runtime may read: at least 0x10000, below the top of the
// user address range, aligned to `align`.
bool address_ok(uint64_t address, uint64_t align = 8);
// Whether [address, address + bytes) lies in the user address range.
bool range_ok(uint64_t address, uint64_t bytes);

template <class T>
T read_game(uint64_t address) {
    return *reinterpret_cast<const volatile T*>(address);
}

// The address of a global of the running build (game_base + offset).
inline uint64_t game_global(const GameProfile&, uint32_t offset) { return host().game_base + offset; }

// A pool as the runtime sees it: slot_count already capped at 0x20000.
struct Pool {
    uint64_t slots = 0;
    uint32_t slot_size = 0;
    uint32_t slot_count = 0;
    uint64_t flags = 0;
    uint32_t in_use_mask = 0;
};

inline constexpr uint32_t kPoolSlotCap = game_build::kMaxPoolSlots;
inline constexpr uint32_t kHandleBitsMask = game_build::kSlotGenerationMask;

// The pool of a kind (0 to 4), read anew from the game; absent when the build
// has no profile or any of its pointers, its slot size or its extent is bad.
std::optional<Pool> pool_record(PoolKind kind);

// Addresses of all in-use slots, in slot order; empty when the pool is absent.
Vec<uint64_t> pool_entities(PoolKind kind);
// The same into a buffer the caller keeps (cleared first, capacity kept).
void pool_entities_into(PoolKind kind, Vec<uint64_t>& out);
// The number of in-use slots, without building the list.
uint64_t pool_live_count(PoolKind kind);

// The handle of a live entity of this kind at exactly this address: the slot
// index or'ed with the slot's flag bits 17 to 26. None when the address is
// not a slot boundary of the pool, beyond its slots, or the slot is free.
std::optional<uint32_t> entity_check(PoolKind kind, uint64_t address);

// A game entity: its record's address, its handle when the reference was
// made, and its pool kind (PoolKind::None in results that found nothing).
struct EntityRef {
    uint64_t address = 0;
    uint32_t handle = 0;
    PoolKind kind = PoolKind::None;

    bool is_none() const { return kind == PoolKind::None; }
    bool operator==(const EntityRef&) const = default;
};

// A reference to the live entity at this address, or none.
std::optional<EntityRef> entity_ref(PoolKind kind, uint64_t address);
// entity_check succeeds and gives the reference's handle.
bool entity_live(const EntityRef& ref);

}  // namespace quorl::rt
