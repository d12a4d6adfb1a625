// Build profiles and the entity pools.
#include "engine.h"

#include "link.h"

namespace quorl::rt {

namespace {

namespace gb = game_build;

constexpr uint64_t kLowestAddress = 0x10000;
constexpr uint64_t kUserTop = 0x0000'8000'0000'0000ull;

// Offsets here count from game_base or, for the entity fields, from the start of a slot.
// game_profile() hands out pointers into this array, which lives as long as the process.
constexpr GameProfile kProfiles[] = {
    {
        .timestamp = gb::kKnownTimestamp,
        .command_lookup = gb::kCommandLookup,
        .frame_time = gb::kFrameTime,
        .frame_counter = gb::kFrameCounter,
        .local_player = gb::kLocalPlayer,
        .pools = gb::kPools,
        .weather_types = gb::kWeatherTypes,
        .weather_type_count = gb::kWeatherTypeCount,
        .modifier_index = gb::kModifierIndex,
        .movie_store = gb::kMovieStore,
        .ui_root = gb::kUiRoot,
        .texture_store = gb::kTextureStore,
        .movie_loader = gb::kMovieLoader,
        .movie_views = gb::kMovieViews,
        .movie_view_count = gb::kMovieViewCount,
        .entity_size = gb::kEntityRecordSize,
        .entity_position = offsetof(gb::EntityRecord, position),
        .entity_physics = offsetof(gb::EntityRecord, physics),
        .entity_population = offsetof(gb::EntityRecord, population),
        .entity_status = offsetof(gb::EntityRecord, status),
        .entity_vehicle = offsetof(gb::EntityRecord, vehicle),
    },
};

}  // namespace

// `align` must be a power of two, since align - 1 serves as the mask of low bits that have to be
// zero. With 8 the mask is 7, so 0x10004 fails, while with 4 it passes.
bool address_ok(uint64_t address, uint64_t align) {
    return address >= kLowestAddress && address < kUserTop && (address & (align - 1)) == 0;
}

// Compares `bytes` with the room left instead of adding it to the address, so a huge size cannot
// wrap round. The subtraction relies on address < kUserTop being tested first. A range may end
// exactly at kUserTop.
bool range_ok(uint64_t address, uint64_t bytes) {
    return address >= kLowestAddress && address < kUserTop && bytes <= kUserTop - address;
}

const GameProfile* game_profile() {
    const HostLink& l = host();
    // The module must fit below the top of the user range, or every global
    // read would be a guess.
    if (!address_ok(l.game_base) || !range_ok(l.game_base, gb::kModuleSize)) return nullptr;
    for (const GameProfile& p : kProfiles)
        if (p.timestamp == l.game_timestamp) return &p;
    return nullptr;
}

std::optional<Pool> pool_record(PoolKind kind) {
    uint32_t index = static_cast<uint32_t>(kind);
    if (index >= gb::kPoolCount) return std::nullopt;
    const GameProfile* profile = game_profile();
    if (profile == nullptr) return std::nullopt;
    // The global is an array of 8-byte record pointers indexed by kind, so kind 2 is read 16 bytes
    // in. The pointer is checked before anything is read through it.
    uint64_t record = read_game<uint64_t>(game_global(*profile, profile->pools) + 8ull * index);
    if (!address_ok(record) || !range_ok(record, sizeof(gb::PoolRecord))) return std::nullopt;
    Pool p;
    p.slots = read_game<uint64_t>(record + offsetof(gb::PoolRecord, slots));
    p.slot_size = read_game<uint32_t>(record + offsetof(gb::PoolRecord, slot_size));
    uint32_t count = read_game<uint32_t>(record + offsetof(gb::PoolRecord, slot_count));
    p.flags = read_game<uint64_t>(record + offsetof(gb::PoolRecord, flags));
    p.in_use_mask = read_game<uint32_t>(record + offsetof(gb::PoolRecord, in_use_mask));
    // Some builds report more slots than the handle's 17 index bits can name.
    p.slot_count = count > kPoolSlotCap ? kPoolSlotCap : count;
    // A null pointer fails here too, being below kLowestAddress.
    if (!address_ok(p.slots) || !address_ok(p.flags)) return std::nullopt;
    // A slot smaller than the entity record would make every field read run
    // into the next slot, and past the array at the last one.
    if (p.slot_size == 0 || p.slot_size < profile->entity_size) return std::nullopt;
    // Both extents use the capped count and are computed in 64 bits: 0x10000-byte slots times
    // 0x20000 would overflow 32. Later loops index slots and flags without further checks because
    // of this test.
    if (!range_ok(p.slots, uint64_t(p.slot_size) * p.slot_count) || !range_ok(p.flags, 4ull * p.slot_count))
        return std::nullopt;
    return p;
}

namespace {

// Every bit of the mask must be set: with mask 6, flags 2 means free and flags 7 means in use. The
// index must be below slot_count.
bool slot_in_use(const Pool& p, uint32_t index) {
    uint32_t flags = read_game<uint32_t>(p.flags + 4ull * index);
    return (flags & p.in_use_mask) == p.in_use_mask;
}

}  // namespace

void pool_entities_into(PoolKind kind, Vec<uint64_t>& out) {
    // Cleared before the lookup, so an absent pool leaves an empty list, not the previous call's
    // addresses.
    out.clear();
    std::optional<Pool> pool = pool_record(kind);
    if (!pool) return;
    const Pool& p = *pool;
    for (uint32_t i = 0; i < p.slot_count; ++i)
        if (slot_in_use(p, i)) out.push(p.slots + uint64_t(i) * p.slot_size);
}

Vec<uint64_t> pool_entities(PoolKind kind) {
    Vec<uint64_t> out;
    pool_entities_into(kind, out);
    return out;
}

uint64_t pool_live_count(PoolKind kind) {
    std::optional<Pool> pool = pool_record(kind);
    if (!pool) return 0;
    // Over every slot: the flags 16 bytes at a time (the
    // barriers keep the reads within this call), the rest one by one.
    using Flags = uint32_t __attribute__((vector_size(16), aligned(4), may_alias));
    using Counts = int32_t __attribute__((vector_size(16)));
    const auto* flags = reinterpret_cast<const volatile uint32_t*>(pool->flags);
    const uint32_t mask = pool->in_use_mask, count = pool->slot_count;
    const Flags masks = {mask, mask, mask, mask};
    Counts in_use = {0, 0, 0, 0};
    uint32_t i = 0;
    asm volatile("" ::: "memory");
    // The flags are only known to be 8-byte aligned, which is why the vector type declares an
    // alignment of 4 instead of 16.
    const auto* blocks = reinterpret_cast<const Flags*>(pool->flags);
    // A matching lane compares as -1, so subtracting adds one to its count. With 10 slots, two
    // blocks cover 0 to 7 and the scalar loop below takes 8 and 9.
    for (; i + 4 <= count; i += 4) in_use -= (blocks[i / 4] & masks) == masks;  // -1 where in use
    asm volatile("" ::: "memory");
    uint64_t n = static_cast<uint64_t>(in_use[0]) + static_cast<uint64_t>(in_use[1]) +
                 static_cast<uint64_t>(in_use[2]) + static_cast<uint64_t>(in_use[3]);
    for (; i < count; ++i) n += (flags[i] & mask) == mask;
    return n;
}

std::optional<uint32_t> entity_check(PoolKind kind, uint64_t address) {
    std::optional<Pool> pool = pool_record(kind);
    if (!pool) return std::nullopt;
    const Pool& p = *pool;
    // Must precede the subtraction, which would wrap for an address below the array.
    if (address < p.slots) return std::nullopt;
    uint64_t offset = address - p.slots;
    // pool_record() has refused a zero slot_size, so the division is defined.
    if (offset % p.slot_size != 0) return std::nullopt;
    uint64_t index = offset / p.slot_size;
    if (index >= p.slot_count) return std::nullopt;
    // Read once, so the in-use test and the handle come from the same flags value.
    uint32_t flags = read_game<uint32_t>(p.flags + 4 * index);
    if ((flags & p.in_use_mask) != p.in_use_mask) return std::nullopt;
    // The index is below 0x20000 and fits bits 0 to 16, so the two parts never overlap: slot 5
    // with only flag bit 17 kept gives 0x20005.
    return static_cast<uint32_t>(index) | (flags & kHandleBitsMask);
}

std::optional<EntityRef> entity_ref(PoolKind kind, uint64_t address) {
    std::optional<uint32_t> handle = entity_check(kind, address);
    if (!handle) return std::nullopt;
    return EntityRef{address, *handle, kind};
}

// The address alone cannot tell a reused slot from the old entity. If slot 5's kept bits go from
// 0x20000 to 0x40000, the handle becomes 0x40005 and a reference holding 0x20005 is no longer
// live.
bool entity_live(const EntityRef& ref) {
    if (ref.is_none()) return false;
    std::optional<uint32_t> handle = entity_check(ref.kind, ref.address);
    return handle && *handle == ref.handle;
}

}  // namespace quorl::rt
