// The game as a mod sees it: the player, frame time, camera, clock, entities
// and the world operations, each checked before the game is touched. Every
// failure is a RuntimeError; in a game build the runtime has no profile for,
// every operation fails with "not supported in this build yet: …".
// All of it runs on the game's script thread, inside the runtime's tick.
#pragma once

#include "engine.h"
#include "error.h"
#include "memory_file.h"
#include "text.h"

#include <stdint.h>

#include <optional>

namespace quorl {

class Runtime;

using rt::EntityRef;
using rt::Str;
using rt::String;
using rt::PoolKind;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// Radians; heading 0 looks along +y and grows counter-clockwise.
struct CameraRotation {
    float pitch = 0;
    float heading = 0;
};

struct WeatherTransition {
    uint32_t from = 0;  // type hashes
    uint32_t to = 0;
    float fraction = 0;  // 0 to 1
};

struct WeatherIndex {
    uint32_t index = 0;  // into the game's weather type table
    uint32_t hash = 0;
};

// ---- player, frame, camera, clock ----

// The game's local-player pointer names a live ped.
bool game_has_player(Runtime& runtime);
// The player's ped; "not in game (no player yet)" while there is none.
rt::Result<EntityRef> player_character();
// The last frame's duration in seconds.
rt::Result<float> frame_time();
rt::Result<int32_t> frame_counter();
rt::Result<Vec3> camera_position();
rt::Result<CameraRotation> camera_rotation();
rt::Result<uint32_t> clock_hour();

// ---- entities ----

// The entity is still the one the reference was made for; kind 1 otherwise.
rt::Status still_there(const EntityRef& ref);
rt::Result<uint32_t> script_handle(const EntityRef& ref);
rt::Result<Vec3> entity_position(const EntityRef& ref);
// The ped's vehicle (kind Vehicle), or a reference of kind None on foot.
rt::Result<EntityRef> vehicle_of(const EntityRef& ped);
// Metres per second, from the entity's physics.
rt::Result<float> entity_speed(const EntityRef& ref);
// Interior id, 0 outside.
rt::Result<uint32_t> interior_of(const EntityRef& ref);
// A ped or vehicle of one of the game's ambient population types that no
// mission holds. False for every other entity, and for one that is gone.
bool is_ambient(const EntityRef& ref);
// Deletes the entity if the rules allow it (the player never, other peds and
// vehicles only when no mission or the player needs them, objects only when
// this mod spawned them, buildings not at all).
rt::Status remove_entity(const EntityRef& ref);

// The entities this mod created; remove_entity deletes spawned peds and
// objects and takes them out. Guarded by a host lock, since other threads
// may ask.
void register_spawned(const EntityRef& ref);
bool is_spawned(const EntityRef& ref);
// Forgets every spawned entity and the weather lock (the runtime's stop).
void release_game_state();

// ---- player requests ----
// Each call checks what it can at once and leaves a request in the Runtime
// that the tick follows up (its game upkeep) until the request is done, gives
// up or its entities are gone ("{what} failed: {error}"). A new request
// replaces a pending one of its kind.

// Seats the player in the vehicle. The request waits while the vehicle has
// not finished its setup or the game won't seat the player; once 3000 ms have
// passed it ends with "vehicle never finished setup for seating" or "the
// player can't be seated", whichever held it at the last try. Seated, it
// ends quietly.
rt::Status seat_player(Runtime& runtime, const EntityRef& vehicle, uint64_t now_ms);

// Gives the player a weapon ("the game has no such weapon" for a type the game
// lacks, "the ped has no inventory" when the game says so) and draws it once
// it shows in his inventory: "drawing {weapon} ({method} request)", where
// {method} is "equip" when the game's equip took it and "script" when the
// script command had to put it in hand. After more than 6000 ms without it:
// "{weapon} never appeared in the inventory; not drawing it". {weapon} is
// the hash in eight hex digits, "weapon 0x0871babb".
rt::Status give_and_draw_weapon(Runtime& runtime, uint32_t weapon_hash, uint64_t now_ms);

// Why a seating request is still waiting.
enum class SeatHold : uint8_t { NotReady, Refused };

struct SeatRequest {
    bool pending = false;
    EntityRef player;
    EntityRef vehicle;
    uint64_t start_ms = 0;
    SeatHold held = SeatHold::NotReady;
};

struct WeaponRequest {
    bool pending = false;
    EntityRef player;
    uint32_t weapon = 0;
    uint64_t start_ms = 0;
};

// The tick's follow-ups, called only while the request is pending.
void follow_up_seating(Runtime& runtime, uint64_t now_ms);
void follow_up_weapon(Runtime& runtime, uint64_t now_ms);

// ---- world ----

// on: the factor must be 0 to 1 ("the density is 0 to 1"); off: the game's
// own density returns. A setting stays until changed.
rt::Status set_traffic_density(bool on, float factor);
rt::Status set_parked_density(bool on, float factor);
// on holds the rain level at 0, off releases it.
rt::Status hold_rain(bool on);

// Whether the game has a weather type of this hash (among the first 512).
rt::Result<bool> weather_exists(uint32_t hash);
// True and applied when the game has the type, false otherwise.
rt::Result<bool> set_weather_now(uint32_t hash);
rt::Status clear_weather_override();
// The current type, or none.
rt::Result<std::optional<WeatherIndex>> current_weather();
rt::Result<WeatherTransition> weather_transition();

// The runtime's weather lock: while set, the tick's weather_lock_upkeep puts
// the locked type in place on its first call and then every 1000 ms, when
// the game has the type and its current weather is another one or none.
struct WeatherLock {
    bool on = false;
    uint32_t hash = 0;
    uint64_t set_ms = 0;
};
void set_weather_lock(uint32_t hash, uint64_t now_ms);
void clear_weather_lock();
WeatherLock weather_lock();
void weather_lock_upkeep(uint64_t now_ms);

// The game's name hash of a text of at most 255 bytes without NUL bytes; 0
// for any other text.
uint32_t name_hash(Str text);

// Timecycle modifiers. set_modifier fails with "nothing found" for a name the
// game does not know.
rt::Status set_modifier(Str name);
rt::Status set_modifier_strength(float strength);
rt::Status clear_modifier();
// The game's active modifier index, negative when none is active.
rt::Result<int32_t> active_modifier_index();

// register_memory_file(name, bytes) (memory_file.h): bytes as an in-memory
// file of the game, by the path it gives.
using rt::register_memory_file;
// Loads a timecycle-modifier document from a registered path (UTF-8, at most
// 127 bytes, no NUL); gives the handle to release it with.
rt::Result<uint64_t> load_modifier_document(Str path);
rt::Status release_modifier_document(uint64_t handle);

// NUL bytes removed, cut to 250 bytes; false when the notification feed isn't up.
rt::Result<bool> notify(Str text);
// Title cut to 120 bytes, text to 250.
rt::Result<bool> titled_message(Str title, Str text);
// Disables one control for this frame.
rt::Status disable_control(uint32_t pad, uint32_t control_hash);

}  // namespace quorl
