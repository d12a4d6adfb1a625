// The game services of the SDK, on top of the command layer and the pools.
//
// Sections:
//   [helpers]   profile, entity words, text buffers
//   [player]    player, frame, camera, clock
//   [entities]  references, fields, removal, the spawned registry
//   [requests]  seating the player, giving and drawing a weapon
//   [world]     densities, rain, weather and its lock, modifiers, files,
//               messages, controls
#include "game.h"

#include "command.h"
#include "engine.h"
#include "link.h"
#include "log.h"
#include "memory.h"
#include "runtime.h"
#include "utf.h"

namespace quorl {

using namespace rt;
namespace gb = game_build;

// ---------------------------------------------------------------------------
// [helpers]

namespace {

constexpr size_t kNameHashLimit = 255;
constexpr size_t kNotifyLimit = 250;
constexpr size_t kTitleLimit = 120;
constexpr size_t kModifierPathLimit = 127;

// The profile of the running build, found once: looked up again only when
// the link record names another game (its base address or time stamp is not
// the one the profile was found for), and while there is none.
struct ProfileCache {
    uint64_t base = 0;
    uint32_t timestamp = 0;
    const GameProfile* profile = nullptr;
};
constinit ProfileCache g_profile_cache;

[[gnu::noinline]] const GameProfile* look_up_profile() {
    const HostLink& l = host();
    g_profile_cache = ProfileCache{l.game_base, l.game_timestamp, game_profile()};
    return g_profile_cache.profile;
}

inline Result<const GameProfile*> profile_for(Str what) {
    const HostLink& l = host();
    const ProfileCache& c = g_profile_cache;
    const GameProfile* p = c.profile;
    if (p == nullptr || c.base != l.game_base || c.timestamp != l.game_timestamp) [[unlikely]] {
        p = look_up_profile();
        if (p == nullptr) return RuntimeError::unsupported(what);
    }
    return p;
}

// A command of no arguments and `results` result words.
Status simple_command(const CommandSpec& command, CommandContext& context, uint32_t results) {
    reset_args(context);
    return run_command(command, context, results);
}

// A command whose argument is one entity, passed as (script handle, address).
Status entity_command(const CommandSpec& command, const EntityRef& ref, uint32_t handle, CommandContext& context,
                      uint32_t results) {
    reset_args(context);
    push_args(context, {handle, ref.address});
    return run_command(command, context, results);
}

// Copies text into a NUL-ended buffer of capacity limit + 1, dropping NUL
// bytes and cutting at `limit` bytes. The cut moves back to the start of a
// UTF-8 sequence, so the game never sees half a character.
struct TextBuffer {
    char bytes[kNotifyLimit + 1];
    size_t size = 0;
};

void fill_text(TextBuffer& out, Str text, size_t limit) {
    size_t n = 0;
    bool cut = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '\0') continue;
        if (n == limit) {
            cut = true;
            break;
        }
        out.bytes[n++] = text[i];
    }
    // A sequence has at most three continuation bytes after its lead byte;
    // anything else in front of the cut is not a character the cut splits.
    auto continuation = [](char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; };
    if (cut && continuation(text[i])) {
        size_t start = n;
        for (int k = 0; k < 3 && start > 0 && continuation(out.bytes[start - 1]); ++k) --start;
        if (start > 0 && static_cast<uint8_t>(out.bytes[start - 1]) >= 0xC0) n = start - 1;
    }
    out.bytes[n] = '\0';
    out.size = n;
}

float sqrt_f32(float v) {
    float r;
    __asm__("sqrtss %1, %0" : "=x"(r) : "x"(v));
    return r;
}

struct WeatherTable {
    uint64_t address = 0;
    uint32_t count = 0;
};

// The game's weather type table, its length capped at 512; empty when the
// table's pointer is bad.
WeatherTable weather_table(const GameProfile& p) {
    WeatherTable t;
    uint64_t address = read_game<uint64_t>(game_global(p, p.weather_types));
    uint32_t count = read_game<uint32_t>(game_global(p, p.weather_type_count));
    if (count > gb::kMaxWeatherTypes) count = gb::kMaxWeatherTypes;
    if (!address_ok(address, 4) || !range_ok(address, 4ull * count)) return t;
    t.address = address;
    t.count = count;
    return t;
}

bool table_has(const WeatherTable& t, uint32_t hash) {
    for (uint32_t i = 0; i < t.count; ++i)
        if (read_game<uint32_t>(t.address + 4ull * i) == hash) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// [player]

Result<EntityRef> player_character() {
    Result<const GameProfile*> p = profile_for("the player character");
    if (!p) return p.error();
    uint64_t ped = read_game<uint64_t>(game_global(**p, (*p)->local_player));
    if (ped == 0) return RuntimeError::of(ErrorKind::NotInGame);
    std::optional<EntityRef> ref = entity_ref(PoolKind::Ped, ped);
    if (!ref) return RuntimeError::of(ErrorKind::NotInGame);
    return *ref;
}

bool game_has_player(Runtime&) { return player_character().ok(); }

Result<float> frame_time() {
    Result<const GameProfile*> p = profile_for("frame time");
    if (!p) return p.error();
    return read_game<float>(game_global(**p, (*p)->frame_time));
}

Result<int32_t> frame_counter() {
    Result<const GameProfile*> p = profile_for("frame counter");
    if (!p) return p.error();
    return static_cast<int32_t>(read_game<uint32_t>(game_global(**p, (*p)->frame_counter)));
}

Result<Vec3> camera_position() {
    CommandContext c;
    if (Status s = simple_command(gb::kCameraPosition, c, 3); !s) return s.error();
    return Vec3{result_f32(c, 0), result_f32(c, 1), result_f32(c, 2)};
}

Result<CameraRotation> camera_rotation() {
    CommandContext c;
    if (Status s = simple_command(gb::kCameraRotation, c, 2); !s) return s.error();
    return CameraRotation{result_f32(c, 0), result_f32(c, 1)};
}

Result<uint32_t> clock_hour() {
    CommandContext c;
    if (Status s = simple_command(gb::kClockHours, c, 1); !s) return s.error();
    return result_u32(c, 0);
}

// ---------------------------------------------------------------------------
// [entities]

Status still_there(const EntityRef& ref) {
    if (!entity_live(ref)) return RuntimeError::of(ErrorKind::EntityGone);
    return {};
}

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
    std::optional<EntityRef> ref = vehicle == 0 ? std::nullopt : entity_ref(PoolKind::Vehicle, vehicle);
    return ref ? *ref : EntityRef{};
}

Result<float> entity_speed(const EntityRef& ref) {
    if (Status s = still_there(ref); !s) return s.error();
    const GameProfile& p = *game_profile();
    uint64_t physics = read_game<uint64_t>(ref.address + p.entity_physics);
    if (!address_ok(physics, 8) || !range_ok(physics, sizeof(gb::PhysicsRecord)))
        return RuntimeError::refused("the entity has no physics");
    float vx = read_game<float>(physics), vy = read_game<float>(physics + 4), vz = read_game<float>(physics + 8);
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

bool spawned_take(const EntityRef& ref, bool take) {
    LockGuard guard(&g_spawned_lock);
    if (g_spawned == nullptr) return false;
    for (size_t i = 0; i < g_spawned->size(); ++i) {
        const Spawned& s = (*g_spawned)[i];
        if (s.address == ref.address && s.handle == ref.handle) {
            if (take) g_spawned->swap_remove(i);
            return true;
        }
    }
    return false;
}

Status delete_now(const EntityRef& ref, uint32_t handle) {
    CommandContext c;
    if (Status s = entity_command(gb::kDeleteEntity, ref, handle, c, 1); !s) return s;
    if (!result_bool(c, 0)) return RuntimeError::refused("the game kept the entity");
    // A spawned vehicle leaves the registry with its slot.
    spawned_take(ref, true);
    return {};
}

Result<bool> ask_entity(const CommandSpec& command, const EntityRef& ref, uint32_t handle) {
    CommandContext c;
    if (Status s = entity_command(command, ref, handle, c, 1); !s) return s.error();
    return result_bool(c, 0);
}

}  // namespace

void register_spawned(const EntityRef& ref) {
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
        Result<bool> needed = ask_entity(gb::kEntityIsNeeded, ref, *handle);
        if (!needed) return needed.error();
        if (*needed) return RuntimeError::refused("a mission or the player needs it");
        return delete_now(ref, *handle);
    }
    case PoolKind::Object: {
        if (!is_spawned(ref)) return RuntimeError::refused("only objects this mod spawned can be removed");
        Result<uint32_t> handle = script_handle(ref);
        if (!handle) return handle.error();
        return delete_now(ref, *handle);
    }
    case PoolKind::Building: return RuntimeError::unsupported("removing buildings");
    default: return RuntimeError::unsupported("removing entities of this pool");
    }
}

// ---------------------------------------------------------------------------
// [requests]

namespace {

constexpr uint64_t kSeatWaitMs = 3000;
constexpr uint64_t kWeaponWaitMs = 6000;

// A command about a ped and a weapon: (script handle, address, weapon hash).
Status weapon_command(const CommandSpec& command, const EntityRef& ped, uint32_t handle, uint32_t weapon,
                      CommandContext& context, uint32_t results) {
    reset_args(context);
    push_args(context, {handle, ped.address, weapon});
    return run_command(command, context, results);
}

// How the log names a weapon: "weapon 0x0871babb".
String weapon_text(uint32_t weapon) { return format("weapon {:#010x}", weapon); }

void seating_failed(SeatRequest& request, const RuntimeError& error) {
    log_fmt("seating the player failed: {}", error);
    request.pending = false;
}

void weapon_failed(WeaponRequest& request, const RuntimeError& error) {
    log_fmt("drawing {} failed: {}", weapon_text(request.weapon), error);
    request.pending = false;
}

}  // namespace

Status seat_player(Runtime& runtime, const EntityRef& vehicle, uint64_t now_ms) {
    Result<EntityRef> player = player_character();
    if (!player) return player.error();
    if (Status s = still_there(vehicle); !s) return s;
    if (vehicle.kind != PoolKind::Vehicle) return RuntimeError::invalid("the entity is not a vehicle");
    runtime.seat_request = SeatRequest{true, *player, vehicle, now_ms, SeatHold::NotReady};
    return {};
}

void follow_up_seating(Runtime& runtime, uint64_t now_ms) {
    SeatRequest& q = runtime.seat_request;
    Result<uint32_t> ped = script_handle(q.player);
    if (!ped) return seating_failed(q, ped.error());
    Result<uint32_t> car = script_handle(q.vehicle);
    if (!car) return seating_failed(q, car.error());
    Result<bool> ready = ask_entity(gb::kVehicleSeatingReady, q.vehicle, *car);
    if (!ready) return seating_failed(q, ready.error());
    if (*ready) {
        CommandContext c;
        reset_args(c);
        push_args(c, {*ped, q.player.address, *car, q.vehicle.address});
        if (Status s = run_command(gb::kSeatPedInVehicle, c, 1); !s) return seating_failed(q, s.error());
        if (result_bool(c, 0)) {
            q.pending = false;
            return;
        }
        q.held = SeatHold::Refused;
    } else {
        q.held = SeatHold::NotReady;
    }
    if (elapsed(q.start_ms, now_ms) < kSeatWaitMs) return;
    log_line(q.held == SeatHold::NotReady ? "vehicle never finished setup for seating" : "the player can't be seated");
    q.pending = false;
}

Status give_and_draw_weapon(Runtime& runtime, uint32_t weapon_hash, uint64_t now_ms) {
    Result<EntityRef> player = player_character();
    if (!player) return player.error();
    Result<uint32_t> handle = script_handle(*player);
    if (!handle) return handle.error();
    CommandContext c;
    reset_args(c);
    push_args(c, {weapon_hash});
    if (Status s = run_command(gb::kWeaponExists, c, 1); !s) return s;
    if (!result_bool(c, 0)) return RuntimeError::of(ErrorKind::NoSuchWeapon);
    if (Status s = weapon_command(gb::kGiveWeapon, *player, *handle, weapon_hash, c, 1); !s) return s;
    if (!result_bool(c, 0)) return RuntimeError::of(ErrorKind::NoInventory);
    runtime.weapon_request = WeaponRequest{true, *player, weapon_hash, now_ms};
    return {};
}

void follow_up_weapon(Runtime& runtime, uint64_t now_ms) {
    WeaponRequest& q = runtime.weapon_request;
    Result<uint32_t> handle = script_handle(q.player);
    if (!handle) return weapon_failed(q, handle.error());
    CommandContext c;
    if (Status s = weapon_command(gb::kPedHasWeapon, q.player, *handle, q.weapon, c, 1); !s)
        return weapon_failed(q, s.error());
    if (!result_bool(c, 0)) {
        if (elapsed(q.start_ms, now_ms) > kWeaponWaitMs) {
            log_fmt("{} never appeared in the inventory; not drawing it", weapon_text(q.weapon));
            q.pending = false;
        }
        return;
    }
    if (Status s = weapon_command(gb::kEquipWeapon, q.player, *handle, q.weapon, c, 1); !s)
        return weapon_failed(q, s.error());
    bool equipped = result_bool(c, 0);
    // Where the game's equip won't take the weapon, the script command puts
    // it in hand.
    if (!equipped) {
        if (Status s = weapon_command(gb::kSetCurrentWeapon, q.player, *handle, q.weapon, c, 0); !s)
            return weapon_failed(q, s.error());
    }
    log_fmt("drawing {} ({} request)", weapon_text(q.weapon), equipped ? "equip" : "script");
    q.pending = false;
}

// ---------------------------------------------------------------------------
// [world]

namespace {

constinit WeatherLock g_weather_lock = {};
// Time of the last upkeep check; none right after the lock is set, so the
// first tick after it puts the type in place at once.
constinit uint64_t g_weather_lock_mark = 0;
constinit bool g_weather_lock_checked = false;

Status density(const CommandSpec& set, const CommandSpec& reset, bool on, float factor) {
    CommandContext c;
    reset_args(c);
    if (!on) return run_command(reset, c, 0);
    // NaN fails both comparisons.
    if (!(factor >= 0.0f && factor <= 1.0f)) return RuntimeError::invalid("the density is 0 to 1");
    push_args(c, {word_f32(factor)});
    return run_command(set, c, 0);
}

}  // namespace

void release_game_state() {
    {
        LockGuard guard(&g_spawned_lock);
        destroy(g_spawned);
        g_spawned = nullptr;
    }
    g_weather_lock = {};
    g_weather_lock_checked = false;
}

Status set_traffic_density(bool on, float factor) {
    return density(gb::kSetTrafficDensity, gb::kResetTrafficDensity, on, factor);
}

Status set_parked_density(bool on, float factor) {
    return density(gb::kSetParkedDensity, gb::kResetParkedDensity, on, factor);
}

Status hold_rain(bool on) {
    CommandContext c;
    reset_args(c);
    push_args(c, {word_bool(on)});
    return run_command(gb::kHoldRain, c, 0);
}

Result<bool> weather_exists(uint32_t hash) {
    Result<const GameProfile*> p = profile_for("weather types");
    if (!p) return p.error();
    return table_has(weather_table(**p), hash);
}

Result<bool> set_weather_now(uint32_t hash) {
    Result<bool> exists = weather_exists(hash);
    if (!exists) return exists.error();
    if (!*exists) return false;
    CommandContext c;
    reset_args(c);
    push_args(c, {hash});
    if (Status s = run_command(gb::kSetWeatherNow, c, 0); !s) return s.error();
    return true;
}

Status clear_weather_override() {
    CommandContext c;
    return simple_command(gb::kClearWeatherOverride, c, 0);
}

Result<std::optional<WeatherIndex>> current_weather() {
    Result<const GameProfile*> p = profile_for("weather types");
    if (!p) return p.error();
    CommandContext c;
    if (Status s = simple_command(gb::kCurrentWeather, c, 1); !s) return s.error();
    int32_t index = result_i32(c, 0);
    WeatherTable t = weather_table(**p);
    if (index < 0 || static_cast<uint32_t>(index) >= t.count) return std::optional<WeatherIndex>{};
    uint32_t hash = read_game<uint32_t>(t.address + 4ull * static_cast<uint32_t>(index));
    return std::optional<WeatherIndex>{WeatherIndex{static_cast<uint32_t>(index), hash}};
}

Result<WeatherTransition> weather_transition() {
    CommandContext c;
    if (Status s = simple_command(gb::kWeatherTransition, c, 3); !s) return s.error();
    return WeatherTransition{result_u32(c, 0), result_u32(c, 1), result_f32(c, 2)};
}

void set_weather_lock(uint32_t hash, uint64_t now_ms) {
    g_weather_lock = WeatherLock{true, hash, now_ms};
    g_weather_lock_checked = false;
}

void clear_weather_lock() { g_weather_lock = {}; }

WeatherLock weather_lock() { return g_weather_lock; }

void weather_lock_upkeep(uint64_t now_ms) {
    if (!g_weather_lock.on) return;
    if (g_weather_lock_checked && elapsed(g_weather_lock_mark, now_ms) < 1000) return;
    g_weather_lock_checked = true;
    g_weather_lock_mark = now_ms;
    uint32_t hash = g_weather_lock.hash;
    Result<bool> exists = weather_exists(hash);
    if (!exists || !*exists) return;
    Result<std::optional<WeatherIndex>> now = current_weather();
    if (!now) return;
    if (*now && (**now).hash == hash) return;
    (void)set_weather_now(hash);
}

uint32_t name_hash(Str text) {
    if (text.size() > kNameHashLimit) return 0;
    for (char ch : text)
        if (ch == '\0') return 0;
    return gb::name_hash(text.data(), text.size());
}

Status set_modifier(Str name) {
    uint32_t hash = name_hash(name);
    // No modifier is named by an empty or unhashable text.
    if (hash == 0) return RuntimeError::of(ErrorKind::NotFound);
    CommandContext c;
    reset_args(c);
    push_args(c, {hash});
    if (Status s = run_command(gb::kSetModifier, c, 1); !s) return s;
    if (!result_bool(c, 0)) return RuntimeError::of(ErrorKind::NotFound);
    return {};
}

Status set_modifier_strength(float strength) {
    if (!(strength >= 0.0f && strength <= 1.0f)) return RuntimeError::invalid("the strength is 0 to 1");
    CommandContext c;
    reset_args(c);
    push_args(c, {word_f32(strength)});
    if (Status s = run_command(gb::kSetModifierStrength, c, 1); !s) return s;
    if (!result_bool(c, 0)) return RuntimeError::refused("no timecycle modifier is active");
    return {};
}

Status clear_modifier() {
    CommandContext c;
    return simple_command(gb::kClearModifier, c, 0);
}

Result<int32_t> active_modifier_index() {
    Result<const GameProfile*> p = profile_for("timecycle modifiers");
    if (!p) return p.error();
    return read_game<int32_t>(game_global(**p, (*p)->modifier_index));
}

Result<uint64_t> load_modifier_document(Str path) {
    if (!utf8_valid(path)) return RuntimeError::invalid("the name isn't UTF-8");
    char path_z[kModifierPathLimit + 1];
    bool ok = path.size() <= kModifierPathLimit;
    for (size_t i = 0; ok && i < path.size(); ++i) {
        ok = path[i] != '\0';
        path_z[i] = path[i];
    }
    if (!ok) return RuntimeError::invalid("the path is at most 127 bytes, without NULs");
    path_z[path.size()] = '\0';
    CommandContext c;
    reset_args(c);
    push_args(c, {word_address(path_z)});
    if (Status s = run_command(gb::kLoadModifierDocument, c, 2); !s) return s.error();
    uint64_t handle = c.results[0];
    if (handle != 0 && result_bool(c, 1)) return handle;
    if (handle != 0) (void)release_modifier_document(handle);
    return RuntimeError::of(ErrorKind::NotFound);
}

Status release_modifier_document(uint64_t handle) {
    CommandContext c;
    reset_args(c);
    push_args(c, {handle});
    return run_command(gb::kReleaseModifierDocument, c, 0);
}

Result<bool> notify(Str text) {
    TextBuffer buffer;
    fill_text(buffer, text, kNotifyLimit);
    CommandContext c;
    reset_args(c);
    push_args(c, {word_address(buffer.bytes)});
    if (Status s = run_command(gb::kNotify, c, 1); !s) return s.error();
    return result_bool(c, 0);
}

Result<bool> titled_message(Str title, Str text) {
    TextBuffer title_buffer, text_buffer;
    fill_text(title_buffer, title, kTitleLimit);
    fill_text(text_buffer, text, kNotifyLimit);
    CommandContext c;
    reset_args(c);
    push_args(c, {word_address(title_buffer.bytes), word_address(text_buffer.bytes)});
    if (Status s = run_command(gb::kTitledMessage, c, 1); !s) return s.error();
    return result_bool(c, 0);
}

Status disable_control(uint32_t pad, uint32_t control_hash) {
    CommandContext c;
    reset_args(c);
    push_args(c, {pad, control_hash});
    return run_command(gb::kDisableControl, c, 0);
}

}  // namespace quorl
