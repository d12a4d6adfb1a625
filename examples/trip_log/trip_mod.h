// The trip log mod's parts as they call each other: trips begun and ended
// (with their log lines, bus events and the file), the game-event handler,
// the summary export, the menu and the texts the hotkey and the menu show.
#pragma once

#include "trip.h"
#include "trip_state.h"

#include "error.h"
#include "events.h"
#include "keys.h"
#include "menu.h"

#include <stdint.h>

namespace quorl {
class Runtime;
struct TickContext;
}  // namespace quorl

namespace trip_log {

inline constexpr Str kModName = "trip_log";
inline constexpr Str kSummaryExport = "trip_log.summary";
inline constexpr Str kTripStartedEvent = "trip_log.trip_started";
inline constexpr Str kTripEndedEvent = "trip_log.trip_ended";
// The hotkey of trip_log_show, which the prompt at a trip's start names.
inline constexpr quorl::Binding kShowKeys = quorl::bind(quorl::kCtrl | quorl::kShift, quorl::Key::T);

// ---- trips (trip_events.cpp) ------------------------------------------------

// Starts a trip in the vehicle (see begin_trip): "trip_log: trip {n} started
// (vehicle {handle})" and the trip_started event.
void start_trip(TripState& s, quorl::Runtime& r, uint64_t now_ms, uint32_t vehicle);
// Ends the trip under way, if any: "trip_log: trip {n} ended ({why}): …",
// the trip_ended event, and trips.csv written.
void finish_trip(TripState& s, quorl::Runtime& r, uint64_t now_ms, TripEnd why);
// Forgets every trip and writes the empty file; a trip under way starts
// again from now as trip 1.
quorl::rt::Status clear_trips(TripState& s, quorl::Runtime& r, uint64_t now_ms);
// What the game's events mean for the log: a vehicle entered starts a trip,
// one left, a death or a new spawn ends it, an interior joins it.
void on_game_event(TripState& s, quorl::TickContext& ctx, const quorl::GameEvent& e);

// ---- export (trip_export.cpp) -----------------------------------------------

// What trip_log.summary gives: trips (int), total km, current trip km, top
// speed in km/h (floats) and whether a trip is under way (bool).
inline constexpr Str kSummaryExportText = "() -> trips int, total_km float, trip_km float, top_kmh float, in_trip bool";
quorl::BusValues summary_values(const TripSummary& s);
quorl::rt::Status summary_export(const TripState& s, uint64_t now_ms, const quorl::BusValues& args,
                                 quorl::BusValues& results);

// ---- texts (trip_text.cpp) ----------------------------------------------------

// "4 min 10 s", "35 s", "1 h 02 min".
void append_duration(String& out, uint64_t ms);
// The hotkey's message: "Trip: 3.21 km, 4 min 10 s, top 87 km/h | Log: 5
// trips, 41.0 km" ("No trip under way" without one).
void append_summary_line(String& out, const TripSummary& s);

// ---- menu (trip_menu.cpp) -----------------------------------------------------

inline constexpr uint32_t kRootPage = 1;
inline constexpr Str kMenuTitle = "Trip log";
// The rows of the menu's page, from the log at `now_ms`.
Vec<quorl::MenuItem> menu_rows(const TripState& s, uint64_t now_ms);
quorl::MenuDef menu_def(const TripShared& shared);

}  // namespace trip_log
