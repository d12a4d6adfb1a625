// The entities of game.h: references, fields, the removal rules and the
// registry of the entities this mod spawned.
#include "game.h"

#include "command.h"
#include "engine.h"
#include "game_internal.h"
#include "link.h"
#include "memory.h"

namespace quorl {

using namespace rt;
namespace gb = game_build;

// Reads fields of game entities straight from memory at profile offsets, asks the game the rest
// through commands, and decides which entities may be deleted. The readers first confirm that the
// reference is live, which also lets them use the game profile without a null check. Commands need
// a script handle, so script_handle runs ahead of entity_command. Deletion goes through
// remove_entity, which picks the rules by pool kind and ends in delete_now. A locked list of
// address and handle pairs remembers what was registered as spawned, and delete_now drops an entry
// once the game confirms the deletion.
Status still_there(const EntityRef& ref) {
    if (!entity_live(ref)) return RuntimeError::of(ErrorKind::EntityGone);
    return {};
}

// Asks the game for the handle by passing the entity's address. A zero answer becomes an error, so
// callers that get a value can pass it on without testing it for 0.
Result<uint32_t> script_handle(const EntityRef& ref) {
    if (Status s = still_there(ref); !s) return s.error();
    if (ref.kind == PoolKind::Building) return RuntimeError::refused("buildings have no script handle");
    CommandContext c;
    reset_args(c);
    push_args(c, {ref.address});
    if (Status s = run_command(gb::kEntityScriptHandle, c, 1); !s) return s.error();
    uint32_t handle = result_u32(c, 0);
    if (handle == 0) return RuntimeError::refused("the entity has no script handle");
    return handle;
}

Result<Vec3> entity_position(const EntityRef& ref) {
    if (Status s = still_there(ref); !s) return s.error();
    // still_there found a profile and a slot of at least the record's size.
    const GameProfile& p = *game_profile();
    uint64_t at = ref.address + p.entity_position;
    return Vec3{read_game<float>(at), read_game<float>(at + 4), read_game<float>(at + 8)};
}

Result<EntityRef> vehicle_of(const EntityRef& ped) {
    if (Status s = still_there(ped); !s) return s.error();
    if (ped.kind != PoolKind::Ped) return RuntimeError::invalid("the entity is not a ped");
    const GameProfile& p = *game_profile();
    uint64_t vehicle = read_game<uint64_t>(ped.address + p.entity_vehicle);
    // A null pointer and one that entity_ref does not accept both end as a reference of kind None,
    // so callers see a success with no vehicle and must check the kind.
    std::optional<EntityRef> ref = vehicle == 0 ? std::nullopt : entity_ref(PoolKind::Vehicle, vehicle);
    return ref ? *ref : EntityRef{};
}

namespace {

// Uses the SSE instruction directly, so this needs an x86 target and calls no math library. A
// negative input would give NaN, but the only caller passes a sum of squares.
float sqrt_f32(float v) {
    float r;
    __asm__("sqrtss %1, %0" : "=x"(r) : "x"(v));
    return r;
}

}  // namespace

Result<float> entity_speed(const EntityRef& ref) {
    if (Status s = still_there(ref); !s) return s.error();
    const GameProfile& p = *game_profile();
    uint64_t physics = read_game<uint64_t>(ref.address + p.entity_physics);
    // The pointer comes from game memory and may be null or stale, so both the address and the
    // whole record are checked before the three velocity floats at its start are read.
    if (!address_ok(physics, 8) || !range_ok(physics, sizeof(gb::PhysicsRecord)))
        return RuntimeError::refused("the entity has no physics");
    float vx = read_game<float>(physics), vy = read_game<float>(physics + 4), vz = read_game<float>(physics + 8);
    // Length of the velocity vector: (3, 4, 0) gives sqrt(9 + 16 + 0) = 5.
    return sqrt_f32(vx * vx + vy * vy + vz * vz);
}

Result<uint32_t> interior_of(const EntityRef& ref) {
    Result<uint32_t> handle = script_handle(ref);
    if (!handle) return handle.error();
    CommandContext c;
    if (Status s = entity_command(gb::kEntityInterior, ref, *handle, c, 1); !s) return s.error();
    return result_u32(c, 0);
}

bool is_ambient(const EntityRef& ref) {
    if (ref.kind != PoolKind::Ped && ref.kind != PoolKind::Vehicle) return false;
    if (!entity_live(ref)) return false;
    const GameProfile& p = *game_profile();
    // The population type shares its byte with other bits, so it is masked before the range test,
    // whose two ends both count as ambient.
    uint8_t type = read_game<uint8_t>(ref.address + p.entity_population) & gb::kPopulationTypeMask;
    uint8_t status = read_game<uint8_t>(ref.address + p.entity_status);
    return type >= gb::kPopulationAmbientFirst && type <= gb::kPopulationAmbientLast &&
           (status & gb::kStatusMissionHeld) == 0;
}

namespace {

struct Spawned {
    uint64_t address;
    uint32_t handle;
};

// Other threads may ask about spawned entities, so the list is only touched
// under its lock.
constinit uintptr_t g_spawned_lock = 0;
constinit Vec<Spawned>* g_spawned = nullptr;

// Looks the entity up and, with `take`, also removes it. Address and reference handle must both
// match, so a new entity at a reused address is not mistaken for the spawned one.
bool spawned_take(const EntityRef& ref, bool take) {
    LockGuard guard(&g_spawned_lock);
    if (g_spawned == nullptr) return false;
    for (size_t i = 0; i < g_spawned->size(); ++i) {
        const Spawned& s = (*g_spawned)[i];
        if (s.address == ref.address && s.handle == ref.handle) {
            // swap_remove may reorder the list, which is fine because order carries no meaning and
            // the loop returns at once.
            if (take) g_spawned->swap_remove(i);
            return true;
        }
    }
    return false;
}

// Expects the caller to have applied the removal rules already. The registry entry is dropped only
// after the game reports success, so a refused deletion leaves the entity registered.
Status delete_now(const EntityRef& ref, uint32_t handle) {
    CommandContext c;
    if (Status s = entity_command(gb::kDeleteEntity, ref, handle, c, 1); !s) return s;
    if (!result_bool(c, 0)) return RuntimeError::refused("the game kept the entity");
    // A spawned vehicle leaves the registry with its slot.
    spawned_take(ref, true);
    return {};
}

}  // namespace

Result<bool> ask_entity(const CommandSpec& command, const EntityRef& ref, uint32_t handle) {
    CommandContext c;
    if (Status s = entity_command(command, ref, handle, c, 1); !s) return s.error();
    return result_bool(c, 0);
}

void forget_spawned() {
    LockGuard guard(&g_spawned_lock);
    destroy(g_spawned);
    // Nulling the pointer lets lookups report "not spawned" and a later register_spawned start a
    // fresh list.
    g_spawned = nullptr;
}

void register_spawned(const EntityRef& ref) {
    // spawned_take locks for itself, so this test for duplicates comes before the guard below is
    // taken.
    if (ref.is_none() || spawned_take(ref, false)) return;
    LockGuard guard(&g_spawned_lock);
    if (g_spawned == nullptr) g_spawned = make<Vec<Spawned>>();
    g_spawned->push(Spawned{ref.address, ref.handle});
}

bool is_spawned(const EntityRef& ref) { return spawned_take(ref, false); }

Status remove_entity(const EntityRef& ref) {
    if (Status s = still_there(ref); !s) return s;
    switch (ref.kind) {
    case PoolKind::Ped: {
        Result<EntityRef> player = player_character();
        if (player && player->address == ref.address) return RuntimeError::refused("the player can't be removed");
        Result<uint32_t> handle = script_handle(ref);
        if (!handle) return handle.error();
        // A spawned ped skips both the ambient test and the game's own permission query, which
        // apply to other peds.
        if (is_spawned(ref)) return delete_now(ref, *handle);
        if (!is_ambient(ref)) return RuntimeError::refused("a mission or the player needs it");
        Result<bool> allowed = ask_entity(gb::kPedCanBeDeleted, ref, *handle);
        if (!allowed) return allowed.error();
        if (!*allowed) return RuntimeError::refused("a mission or the player needs it");
        return delete_now(ref, *handle);
    }
    case PoolKind::Vehicle: {
        Result<uint32_t> handle = script_handle(ref);
        if (!handle) return handle.error();
        // Spawned vehicles get no shortcut here: the game is asked about them like any other.
        Result<bool> needed = ask_entity(gb::kEntityIsNeeded, ref, *handle);
        if (!needed) return needed.error();
        if (*needed) return RuntimeError::refused("a mission or the player needs it");
        return delete_now(ref, *handle);
    }
    case PoolKind::Object: {
        // Tested before the script handle is fetched, so a foreign object is refused without
        // running a command.
        if (!is_spawned(ref)) return RuntimeError::refused("only objects this mod spawned can be removed");
        Result<uint32_t> handle = script_handle(ref);
        if (!handle) return handle.error();
        return delete_now(ref, *handle);
    }
    case PoolKind::Building: return RuntimeError::unsupported("removing buildings");
    default: return RuntimeError::unsupported("removing entities of this pool");
    }
}

}  // namespace quorl
