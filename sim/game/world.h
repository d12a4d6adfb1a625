// sim/game: the simulated game (world, scenario reader and its scripts'
// grammar, timecycle, entity pools, game commands, user interface, DDS
// textures, frame-time model, module image). It may use sim/host and
// sim/platform.
//
// The simulated game world: a player following a route, the traffic, parked
// cars, pedestrians and props that come and go around him, mission entities,
// the clock, weather with its transitions, rain, interiors, a camera that
// swings and spins, hotspots where streaming hitches, the density
// multipliers and the timecycle modifiers. The entity
// pools are the game's real memory, as the runtime reads it.
#pragma once

#include "entity_pools.h"
#include "frame_time.h"
#include "rng.h"
#include "scenario.h"
#include "timecycle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// What an entity is to the world (kept in its slot's tail).
enum class Role : uint8_t {
    None,
    Player,
    PlayerCar,
    Traffic,
    Parked,
    Walker,
    Loiterer,  // a pedestrian standing about (a scenario ped)
    Prop,
    MissionVehicle,
    MissionPed,
    Scripted,  // made by a script (a mod's spawn)
    Building,
    Other,
};

// A message the player saw: a notification (no title) or a titled message,
// at its game time in seconds since the session began.
struct Message {
    double t = 0;
    std::string title;
    std::string text;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// Counters of what happened, for the summary and tests.
struct WorldStats {
    uint64_t spawned = 0;          // ambient entities the game created
    uint64_t despawned = 0;        // ambient entities the game removed
    uint64_t deleted_by_script = 0;
    // What scripts (the mods) removed, by pool kind: ped, vehicle, object, ...
    std::array<uint64_t, gb::kPoolCount> removed_by_script{};
    uint64_t notifications = 0;
    uint64_t titled_messages = 0;
    uint64_t control_frames = 0;   // frames in which some control was disabled
    uint64_t weather_changes = 0;
    uint64_t modifier_drops = 0;   // modifiers the game cleared on its own
    // Seconds spent under each active timecycle modifier ("" for none): for the
    // mod, the time in each of its quality tiers.
    std::vector<std::pair<std::string, double>> modifier_seconds;
    double vehicle_sum = 0;        // over frames, for the average
    uint32_t vehicle_max = 0;
    uint64_t frames = 0;
};

class World {
public:
    World(const Scenario& scenario, uint64_t seed);
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Moves the world on by one frame of `dt` seconds.
    void step(double dt);
    // What the next frame has to draw.
    FrameInputs frame_inputs() const;

    double time() const { return m_time; }
    uint64_t frames() const { return m_stats.frames; }
    const WorldStats& stats() const { return m_stats; }
    const Scenario& scenario() const { return m_scenario; }

    // ---- the player and the camera
    bool has_player() const { return m_player.has_value(); }
    uint64_t player_address() const;  // 0 without a player
    Vec3 player_position() const { return m_pos; }
    double player_speed() const;
    bool player_in_vehicle() const;
    const RouteLeg& leg() const { return m_scenario.route[m_leg]; }
    size_t leg_index() const { return m_leg; }
    Vec3 camera_position() const;
    double camera_heading() const { return m_cam_heading; }
    double camera_pitch() const { return -0.12; }
    double camera_turn_rate() const { return m_cam_rate; }
    // Extra hitches per 1000 frames of the scenario's hotspots around the player.
    double hotspot_hitches() const;
    uint32_t player_interior() const { return leg().interior; }
    int clock_hour() const;
    // 0 by day, 1 at night, in between at dusk and dawn.
    double night() const;

    // ---- pools
    EntityPool& pool(gb::PoolKind kind) { return *m_pools[static_cast<size_t>(kind)]; }
    const EntityPool& pool(gb::PoolKind kind) const { return *m_pools[static_cast<size_t>(kind)]; }
    // The pool and slot of a live entity named by its script handle and record
    // address; none when they do not name one.
    std::optional<std::pair<gb::PoolKind, uint32_t>> find(uint64_t handle, uint64_t address) const;
    std::optional<std::pair<gb::PoolKind, uint32_t>> find_address(uint64_t address) const;
    uint32_t count(Role role) const { return m_role_count[static_cast<size_t>(role)]; }
    uint32_t ambient_vehicles() const { return count(Role::Traffic) + count(Role::Parked); }

    bool entity_needed(gb::PoolKind kind, uint32_t index) const;
    bool ped_deletable(uint32_t index) const;
    uint32_t entity_interior(gb::PoolKind kind, uint32_t index) const;
    // Takes an entity out of the world, whatever it is, but the player.
    bool delete_entity(gb::PoolKind kind, uint32_t index);
    // A script's delete: the game keeps what it owns (the player, his
    // vehicle, mission entities, pedestrians it won't let scripts delete,
    // buildings) and removes the rest.
    bool script_may_delete(gb::PoolKind kind, uint32_t index) const;
    bool script_delete(gb::PoolKind kind, uint32_t index);

    // ---- densities, rain, weather
    void set_traffic_density(std::optional<float> factor) { m_traffic = factor; }
    void set_parked_density(std::optional<float> factor) { m_parked = factor; }
    std::optional<float> traffic_density() const { return m_traffic; }
    std::optional<float> parked_density() const { return m_parked; }
    void hold_rain(bool on) { m_rain_held = on; }
    bool rain_held() const { return m_rain_held; }
    double rain_level() const;  // what falls now, after the hold

    bool set_weather_now(uint32_t hash);
    void clear_weather_override();
    bool weather_overridden() const { return m_weather_override; }
    int32_t current_weather() const;  // table index, -1 none
    struct Transition {
        uint32_t from = 0, to = 0;
        float fraction = 0;
    };
    Transition weather_transition() const;

    // ---- timecycle, messages, controls
    Timecycle& timecycle() { return m_timecycle; }
    const Timecycle& timecycle() const { return m_timecycle; }
    bool feed_up() const { return m_time >= m_scenario.world.feed_after; }
    bool notify(std::string text);
    bool titled_message(std::string title, std::string text);
    const std::vector<std::string>& notifications() const { return m_notes; }
    // Every message shown, oldest first.
    const std::vector<Message>& messages() const { return m_messages; }
    void disable_control(uint32_t pad, uint32_t control);
    const std::vector<std::pair<uint32_t, uint32_t>>& disabled_controls() const { return m_disabled; }
    // Every disable call of this frame in order, repeats included, so that
    // the host can tell which mod's hook made which.
    const std::vector<std::pair<uint32_t, uint32_t>>& control_calls() const { return m_control_calls; }

    // ---- seating and weapons (world_features.cpp). Only the player can be
    // seated and has an inventory. A player a script seated stays in that
    // vehicle, whatever the route says, until the vehicle goes.
    bool seating_ready(uint32_t vehicle) const;
    bool seat_ped(uint32_t ped, uint32_t vehicle);
    std::optional<uint32_t> seated_vehicle() const { return m_seated_in; }
    // A given weapon shows in the inventory after its delay (none by default).
    bool give_weapon(uint32_t ped, uint32_t weapon);
    bool has_weapon(uint32_t ped, uint32_t weapon) const;
    // The game's equip takes a weapon of the inventory only on foot; the
    // script command puts one in hand anywhere.
    bool equip_weapon(uint32_t ped, uint32_t weapon);
    void set_current_weapon(uint32_t ped, uint32_t weapon);
    uint32_t weapon_in_hand() const { return m_in_hand; }

    // Knobs for tests. A vehicle's setup for seating finishes `after_s`
    // seconds from now (infinity: never); a vehicle can refuse to seat anyone;
    // a weapon arrives in the inventory `after_s` seconds after it is given
    // (infinity: never); the player can be without an inventory.
    void set_seating_setup(uint32_t vehicle, double after_s);
    void set_seating_refused(uint32_t vehicle, bool refused);
    void set_weapon_delay(uint32_t weapon, double after_s);
    void set_player_inventory(bool has) { m_has_inventory = has; }

    // ---- what scripts ask of the player and the world (world_features.cpp)
    // Invincibility and the lifted weapon-slot limit belong to a ped: a new
    // player ped has neither. Tests undo them as the game would.
    void set_invincible(uint32_t ped, bool on);
    bool invincible(uint32_t ped) const;
    void set_weapon_slot_limit_lifted(uint32_t ped, bool lifted);
    bool weapon_slot_limit_lifted(uint32_t ped) const;
    // The player ped goes and a new one takes his place (as after a death).
    void replace_player();
    std::optional<uint32_t> player_ped() const { return m_player; }

    // The streaming focus: while set, the world streams in around it.
    void set_streaming_focus(std::optional<Vec3> at) { m_focus = at; }
    std::optional<Vec3> streaming_focus() const { return m_focus; }

    // Teleport. Moving the player far starts the streaming of the ground
    // there, which takes the ground's load time; until then no probe finds it.
    bool set_entity_position(gb::PoolKind kind, uint32_t index, Vec3 at);
    std::optional<double> ground_height(double x, double y, double from_z) const;
    // Knob: the ground's height everywhere, and its load time after a
    // teleport (infinity: never).
    void set_ground(double height, double load_s);

    // Models: a request loads the model after the load time; an entity of a
    // model is made only while the model is loaded.
    std::optional<gb::PoolKind> model_kind(uint32_t hash) const;
    void request_model(uint32_t hash);
    bool model_loaded(uint32_t hash) const;
    void release_model(uint32_t hash);
    bool model_requested(uint32_t hash) const;
    size_t model_requests() const { return m_model_requests.size(); }
    std::optional<uint32_t> create_entity(gb::PoolKind kind, uint32_t model, Vec3 at, double heading);
    void set_model_load_time(double s) { m_model_load_s = s; }

    // The help text on screen, and every text shown there, oldest first.
    bool show_help_text(std::string text);
    void clear_help_text() { m_help.reset(); }
    const std::optional<std::string>& help_text() const { return m_help; }
    const std::vector<std::string>& help_texts() const { return m_help_shown; }

private:
    struct Targets {
        uint32_t traffic, parked, walkers, loiterers, props;
    };
    Targets targets() const;
    void step_route(double dt);
    void step_camera(double dt);
    void step_weather(double dt);
    void step_movers(double dt);
    void step_population(double dt, bool fill);
    void place_player();
    void ensure_player_car();
    void populate_static();
    void despawn(gb::PoolKind kind, uint32_t index);
    std::optional<uint32_t> spawn(gb::PoolKind kind, Role role, uint8_t population, Vec3 at, double heading,
                                  double speed, bool physics);
    Vec3 random_spot(double near, double far);
    void begin_transition(int32_t to, double seconds);

    Scenario m_scenario;
    Rng m_rng;          // population
    Rng m_motion_rng;   // ambient movement
    std::array<std::unique_ptr<EntityPool>, gb::kPoolCount> m_pools;
    Timecycle m_timecycle;
    WorldStats m_stats;
    std::array<uint32_t, static_cast<size_t>(Role::Other) + 1> m_role_count{};
    uint32_t m_next_script_handle = 0x0001'0001;

    double m_time = 0;
    double m_population_clock = 0;
    bool m_filled = false;

    // Route and player.
    size_t m_leg = 0;
    double m_leg_time = 0;
    std::optional<uint32_t> m_player;
    std::optional<uint32_t> m_player_car;
    Vec3 m_pos{0, 0, 30};
    double m_heading = 0;
    uint32_t m_last_interior = 0;

    // Camera.
    double m_cam_heading = 0;
    double m_cam_swing = 0;      // current swing amplitude, radians
    double m_cam_spin = 0;       // how far the camera has circled, radians
    double m_cam_rate = 0;       // degrees per second in the last step

    // Densities, rain, weather.
    std::optional<float> m_traffic, m_parked;
    bool m_rain_held = false;
    double m_rain = 0;           // wetness that follows the weather's rain
    int32_t m_weather_from = 0, m_weather_to = 0;
    double m_weather_fraction = 0, m_weather_duration = 0;
    bool m_weather_override = false;
    int32_t m_scheduled = 0;     // the type the game's own cycle wants
    size_t m_next_change = 0;
    double m_weather_epoch = 0;  // session time at which the schedule last started

    std::vector<std::string> m_notes;
    std::vector<Message> m_messages;
    std::vector<std::pair<uint32_t, uint32_t>> m_disabled;
    std::vector<std::pair<uint32_t, uint32_t>> m_control_calls;

    // Seating and weapons.
    std::optional<uint32_t> m_seated_in;
    bool m_has_inventory = true;
    std::vector<uint32_t> m_inventory;
    std::vector<std::pair<uint32_t, double>> m_arriving;  // weapon, game seconds it shows
    std::vector<std::pair<uint32_t, double>> m_weapon_delays;
    uint32_t m_in_hand = 0;

    // Focus, ground, models, help text (world_features.cpp).
    std::optional<Vec3> m_focus;
    double m_ground_height = 30;
    double m_ground_load_s = 0.5;
    double m_ground_ready_at = 0;
    double m_model_load_s = 0.3;
    std::vector<std::pair<uint32_t, double>> m_model_requests;  // model, game seconds it is loaded
    std::optional<std::string> m_help;
    std::vector<std::string> m_help_shown;
};

// The weather table's index of a type hash, -1 when the game has none.
int32_t weather_index(uint32_t hash);
// Whether the game has a weapon type of this hash.
bool weapon_known(uint32_t hash);
// The pool an entity of this model lives in; none for a model the game lacks.
std::optional<gb::PoolKind> model_pool_kind(uint32_t hash);

}  // namespace sim
