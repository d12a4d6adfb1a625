// The trip log's bookkeeping, free of the game: a trip runs from getting into
// a vehicle to getting out (or dying, or the mod stopping); it collects the
// distance between the player's sampled positions, the top speed, the
// interiors driven into and the weather seen. The mod's timers and game-event
// handlers feed it; the CSV file, the menu and the export read it.
#pragma once

#include "game.h"
#include "text.h"
#include "vec.h"

#include <stdint.h>

#include <optional>
#include <span>

namespace trip_log {

using quorl::Vec3;
using quorl::rt::Str;
using quorl::rt::String;
using quorl::rt::Vec;

// Why a trip ended; the CSV file's "end" column carries the name.
enum class TripEnd : uint8_t { Left, Died, Switched, Respawned, Stopped };
Str trip_end_name(TripEnd e);
std::optional<TripEnd> trip_end_from_name(Str name);

struct Trip {
    uint64_t session = 0;  // 1 for the first session in the file
    uint64_t number = 0;   // counted from 1 through the whole log
    uint64_t start_ms = 0; // since the session's start
    uint64_t end_ms = 0;
    uint32_t vehicle = 0;  // the game's script handle of the vehicle
    double metres = 0;
    float top_speed = 0;   // m/s
    Vec<uint32_t> interiors;  // ids, each once, in the order first entered
    Vec<uint32_t> weather;    // type hashes, in the order seen, no repeats in a row
    TripEnd end = TripEnd::Left;

    Trip clone() const;
};

// A step between two samples longer than this speed allows is a jump (a
// teleport, a respawn, a reloaded position), not driving: it adds no distance.
inline constexpr float kMaxDrivingSpeed = 150.0f;  // m/s, 540 km/h
// The log keeps the newest trips; the file holds no more.
inline constexpr size_t kMaxTrips = 2000;

struct TripLog {
    // Finished trips, oldest first, at most kMaxTrips.
    Vec<Trip> trips;
    // The trip under way, if any.
    std::optional<Trip> current;
    uint64_t session = 1;
    uint64_t next_number = 1;
    // The last sampled position of the current trip.
    std::optional<Vec3> last_position;
    uint64_t last_sample_ms = 0;
};

// Takes the trips read from the file: this session is numbered after the
// newest session among them, and trip numbers go on from theirs.
void adopt_saved_trips(TripLog& log, Vec<Trip> saved);

// Getting into a vehicle starts a trip. Getting into the one of the trip
// under way changes nothing; another vehicle ends that trip ("switched") first.
void begin_trip(TripLog& log, uint64_t session_ms, uint32_t vehicle);
// Ends the trip under way, if any; true when one ended.
bool end_trip(TripLog& log, uint64_t session_ms, TripEnd why);

// One sample of the vehicle while a trip runs: the distance from the last
// sample's position (a jump adds none) and the speed for the top speed.
void track(TripLog& log, uint64_t session_ms, Vec3 position, float speed);
// Interior 0 is outside and is not recorded.
void enter_interior(TripLog& log, uint32_t interior);
void note_weather(TripLog& log, uint32_t weather_hash);

// Forgets every trip, the one under way too; numbering starts again at 1.
void clear_log(TripLog& log);

// What the menu, the hotkey and the export tell.
struct TripSummary {
    uint64_t trips = 0;       // finished trips in the log
    double total_km = 0;      // finished trips and the current one
    double current_km = 0;    // 0 without a trip under way
    float top_kmh = 0;        // the fastest of the log and the current trip
    bool in_trip = false;
    float current_top_kmh = 0;
    uint64_t current_ms = 0;  // the current trip's length in time
};
TripSummary summarize(const TripLog& log, uint64_t session_ms);

inline double to_km(double metres) { return metres / 1000.0; }
inline float to_kmh(float metres_per_second) { return metres_per_second * 3.6f; }

}  // namespace trip_log
