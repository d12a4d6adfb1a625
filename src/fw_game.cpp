// The real game behind the mod's table of game operations.
#include "fw_game.h"

#include "storage.h"

namespace fps {

namespace {

// The table holds plain function pointers, so this wrapper supplies exactly the signature its
// read_mod_file field declares.
Result<String> read_mod_file(const quorl::Runtime& r, Str path) { return quorl::read_file(r, path); }

std::optional<quorl::TextureLoad> texture_load(int32_t slot) {
    std::optional<quorl::TextureDictionaryState> state = quorl::texture_dictionary_state(slot);
    // No entry for the slot stays distinct from any load state: the caller gets nullopt, not a
    // default value.
    if (!state) return std::nullopt;
    return state->load();
}

// Filled by position, so entries must keep GameApi's field order. Swapping two of the same
// signature, such as the traffic and parked densities, still compiles and calls the wrong one.
constinit const GameApi kRealGame = {
    &quorl::frame_time,
    &quorl::frame_counter,
    &quorl::player_character,
    &quorl::entity_position,
    &quorl::vehicle_of,
    &quorl::entity_speed,
    &quorl::camera_rotation,
    &quorl::clock_hour,
    &quorl::weather_transition,
    &quorl::interior_of,
    &quorl::rt::pool_live_count,
    &quorl::camera_position,
    &quorl::rt::pool_entities_into,
    &quorl::rt::entity_check,
    &quorl::is_ambient,
    &quorl::remove_entity,
    &quorl::set_traffic_density,
    &quorl::set_parked_density,
    &quorl::hold_rain,
    &quorl::weather_exists,
    &quorl::clear_weather_override,
    &quorl::set_weather_lock,
    &quorl::clear_weather_lock,
    &quorl::set_modifier,
    &quorl::set_modifier_strength,
    &quorl::clear_modifier,
    &quorl::active_modifier_index,
    &quorl::register_memory_file,
    &quorl::load_modifier_document,
    &quorl::release_modifier_document,
    &quorl::notify,
    &quorl::titled_message,
    &read_mod_file,
    &quorl::create_texture_dictionary,
    &texture_load,
    &quorl::release_texture_dictionary,
    &quorl::set_image,
    &quorl::place_images_again,
    &quorl::move_images,
    &quorl::remove_image,
};

// Null selects kRealGame.
constinit const GameApi* g_api = nullptr;

}  // namespace

// Chosen anew on each call; a reference a caller already holds keeps its old table.
const GameApi& game() { return g_api != nullptr ? *g_api : kRealGame; }
// Keeps the pointer without copying, so the table must outlive its installation.
void set_game_api(const GameApi* api) { g_api = api; }
const GameApi& real_game_api() { return kRealGame; }

}  // namespace fps
