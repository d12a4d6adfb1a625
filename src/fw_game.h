// The game operations the mod uses, as one table of functions. The mod calls
// the game only through this table, so that unit tests can stand in for the
// game (refusals, missing weather types, a dropped modifier) without one.
#pragma once

#include "engine.h"
#include "error.h"
#include "game.h"
#include "text.h"
#include "textures.h"
#include "vec.h"

#include <stdint.h>

#include <optional>

namespace quorl {
class Runtime;
}

namespace fps {

using quorl::rt::EntityRef;
using quorl::rt::PoolKind;
using quorl::rt::Result;
using quorl::rt::Status;
using quorl::rt::Str;
using quorl::rt::String;

struct GameApi {
    Result<float> (*frame_time)();
    Result<int32_t> (*frame_counter)();
    Result<EntityRef> (*player_character)();
    Result<quorl::Vec3> (*entity_position)(const EntityRef&);
    Result<EntityRef> (*vehicle_of)(const EntityRef&);
    Result<float> (*entity_speed)(const EntityRef&);
    Result<quorl::CameraRotation> (*camera_rotation)();
    Result<uint32_t> (*clock_hour)();
    Result<quorl::WeatherTransition> (*weather_transition)();
    Result<uint32_t> (*interior_of)(const EntityRef&);
    uint64_t (*pool_live_count)(PoolKind);
    Result<quorl::Vec3> (*camera_position)();
    // The addresses of the pool's in-use slots, into a buffer the caller keeps.
    void (*pool_entities_into)(PoolKind, quorl::rt::Vec<uint64_t>&);
    // The handle of a live entity of this kind at exactly this address.
    std::optional<uint32_t> (*entity_check)(PoolKind, uint64_t address);
    bool (*is_ambient)(const EntityRef&);
    Status (*remove_entity)(const EntityRef&);

    Status (*set_traffic_density)(bool on, float factor);
    Status (*set_parked_density)(bool on, float factor);
    Status (*hold_rain)(bool on);
    Result<bool> (*weather_exists)(uint32_t hash);
    Status (*clear_weather_override)();
    void (*set_weather_lock)(uint32_t hash, uint64_t now_ms);
    void (*clear_weather_lock)();

    Status (*set_modifier)(Str name);
    Status (*set_modifier_strength)(float strength);
    Status (*clear_modifier)();
    Result<int32_t> (*active_modifier_index)();
    Result<String> (*register_memory_file)(Str name, Str bytes);
    Result<uint64_t> (*load_modifier_document)(Str path);
    Status (*release_modifier_document)(uint64_t handle);

    Result<bool> (*notify)(Str text);
    Result<bool> (*titled_message)(Str title, Str text);
    // A file of the mod's folder, by relative path.
    Result<String> (*read_mod_file)(const quorl::Runtime& r, Str path);

    // Texture dictionaries of one RGBA texture each, and the image slots
    // that show them.
    Result<int32_t> (*create_texture_dictionary)(quorl::Runtime& r, Str name, uint32_t width, uint32_t height,
                                                 Str rgba);
    // The dictionary's load state; nothing when the game has no entry for it.
    std::optional<quorl::TextureLoad> (*texture_load)(int32_t slot);
    void (*release_texture_dictionary)(quorl::Runtime& r, int32_t slot);
    Status (*set_image)(quorl::Runtime& r, uint32_t id, Str dictionary, Str texture, float x, float y, float width,
                        float height);
    // Places the images of ids first_id onwards again, unchanged; gives how
    // many it placed (it stops at an id not shown).
    uint32_t (*place_images_again)(quorl::Runtime& r, uint32_t first_id, uint32_t count);
    // Places the images of ids first_id onwards again, each with its own
    // texture, at new places; gives how many it placed.
    uint32_t (*move_images)(quorl::Runtime& r, uint32_t first_id, std::span<const quorl::ImagePlace> places);
    void (*remove_image)(quorl::Runtime& r, uint32_t id);
};

// The table the mod calls: the real game unless a test installed its own.
const GameApi& game();
// Installs a stand-in (null puts the real game back).
void set_game_api(const GameApi* api);
// The real game's table, for stand-ins that pass some calls through.
const GameApi& real_game_api();

// The game's clear weather type, which the weather lock holds.
inline constexpr uint32_t kClearWeatherHash = 0x36A83D84;

}  // namespace fps
