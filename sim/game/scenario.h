// A scenario: everything that makes one simulated session what it is — the
// machine, the world, the player's route, the weather, timed key presses and
// queued actions, and injected faults. Read from TOML files; a built-in one
// serves when none is named.
#pragma once

#include "frame_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Travel { Walk, Drive, Stop };
enum class Area { City, Suburb, Highway, Countryside };

const char* travel_name(Travel t);
const char* area_name(Area a);

// How many entities an area holds at the game's own densities, as factors of
// the world's counts.
struct AreaDensity {
    double vehicles, parked, peds, objects;
};
AreaDensity area_density(Area a);

struct WorldSetup {
    double start_hour = 13.0;     // game clock at the start
    double time_scale = 30.0;     // game seconds per real second
    double player_after = 0.0;    // seconds of loading before the player exists
    double feed_after = 0.0;      // seconds before the notification feed is up
    uint32_t vehicles = 70;       // ambient traffic in the city at density 1
    uint32_t parked = 40;         // parked cars in the city at density 1
    uint32_t peds = 60;           // ambient pedestrians in the city
    uint32_t objects = 150;       // props
    uint32_t buildings = 400;     // the building pool's fill, steady
    uint32_t mission_vehicles = 2;
    uint32_t mission_peds = 2;
    double spawn_radius = 320;    // ambient entities appear between 60 m and this
    double despawn_radius = 450;  // and vanish beyond this
    bool interiors_drop_modifier = true;  // entering or leaving an interior clears the timecycle modifier
};

// The game's user interface: when it comes up, and how its texture store
// treats what it is asked to load.
struct UiSetup {
    double up_after_s = 0;              // seconds before the UI objects exist
    uint32_t texture_delay_frames = 2;  // frames a dictionary takes to load (0: at once)
    std::string fail_textures;          // names matching this pattern (* and ?) fail to load
    bool refuse_textures = false;       // the store takes no dictionary at all
    uint32_t movie_store_capacity = 32;
};

struct RouteLeg {
    Travel travel = Travel::Walk;
    double seconds = 30;
    double speed = 1.5;        // m/s
    double turn = 0;           // degrees per second the route bends
    double camera = 0;         // peak degrees per second the camera swings
    double spin = 0;           // degrees per second the camera circles the player, on top
    Area area = Area::City;
    uint32_t interior = 0;     // non-zero: the player is inside this interior
};

struct WeatherChange {
    double at = 0;             // seconds into the session
    uint32_t type = 0;         // weather type hash
    double transition = 0;     // seconds the change takes
};

// Handed to the key-press mechanism: press `key` (a key name such as "F7" or
// "ctrl+f8") at `at` seconds and hold it for `hold` seconds, `count` times,
// a press every `every` seconds; or type `text`, one press per character,
// `every` seconds apart. The default spacing leaves the key up for 100 ms
// between presses, past the runtime's 50 ms contact-bounce window.
struct KeyPress {
    double at = 0;
    std::string key;  // a binding; empty when `text` is typed
    double hold = 0.1;
    uint32_t count = 1;
    double every = 0.2;
    std::string text;  // typed, Shift for capitals and "_"
};

// A gamepad input held from `at` for `hold` seconds, `count` times, `every`
// seconds apart: D-pad and face buttons, shoulders, start and back, and the
// left stick pushed fully one way, combined with "+" ("down", "stick-up+a").
struct PadPress {
    double at = 0;
    std::string buttons;
    double hold = 0.1;
    uint32_t count = 1;
    double every = 0.2;
};

// A part of the map where the game streams badly (a dense junction, a spot
// whose assets are slow to load): within `radius` metres of (x, y), frames
// hitch `hitches_per_1000` times more per 1000 frames on a machine whose
// hitch_rate is 1.
struct Hotspot {
    double x = 0, y = 0;
    double radius = 100;
    double hitches_per_1000 = 10;
};

// An action name queued through quorl_queue_action at `at` seconds.
struct QueuedAction {
    double at = 0;
    std::string name;
};

// A host file-service fault switched on from `from` until `until` seconds.
struct FaultWindow {
    std::string fault;  // create_fails, write_fails, short_write, folder_create_fails, move_fails, create_fail_after
    double from = 0;
    double until = -1;  // negative: to the end
    int after = 0;      // create_fail_after: creates that still succeed
};

// The host's performance counter jumps by `by_ms` (back when negative) at
// `at` seconds: a clock that steps back after a sleep or a VM move.
struct ClockJump {
    double at = 0;
    double by_ms = 0;
};

// A hot reload at `at` seconds: the host unloads mod `mod` (1 for the first
// library loaded) with quorl_unload, lets its library go and loads a fresh
// copy of the same file in its place.
struct Reload {
    double at = 0;
    uint32_t mod = 1;
};

struct Scenario {
    std::string name = "default";
    std::string description;
    std::string source;            // the file it was read from, empty when built in
    double seconds = 60;
    std::optional<uint64_t> seed;  // the command line's --seed wins
    MachineProfile machine;
    WorldSetup world;
    UiSetup ui;
    std::vector<RouteLeg> route;   // repeats when the session is longer
    std::vector<WeatherChange> weather;
    std::vector<Hotspot> hotspots;
    std::vector<KeyPress> keys;
    std::vector<PadPress> pads;
    std::vector<QueuedAction> actions;
    std::vector<FaultWindow> faults;
    std::vector<ClockJump> clock_jumps;
    std::vector<Reload> reloads;
    std::vector<double> frame_times;  // non-empty: replay these instead of the model
};

Scenario default_scenario();

// Parses scenario text; `source` names it in messages ("{source}:{line}:{column}: {what}").
bool parse_scenario(const std::string& text, const std::string& source, Scenario* out, std::string* error);

// Reads a scenario file, or a named one ("city_drive" or "city_drive.toml")
// from the scenario folders.
bool load_scenario(const std::string& file_or_name, Scenario* out, std::string* error);

// Where named scenarios are looked for, in order: $QUORL_SIM_SCENARIOS, the
// folder beside the program, the installed share folder, the source tree.
std::vector<std::string> scenario_dirs();

// "5s -100ms": at 5 s the clock jumps back by 100 ms ("+2s" jumps ahead).
bool parse_clock_jump(const std::string& text, ClockJump* out, std::string* error);

// "30s 1": at 30 s the first mod is reloaded.
bool parse_reload(const std::string& text, Reload* out, std::string* error);

// A fault name known to the host's switches.
bool known_fault(const std::string& name);

}  // namespace sim
