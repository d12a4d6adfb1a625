// trips.csv, the trip log's file in the mod's folder: a header line, then one
// line per finished trip, oldest first:
//   session,trip,start_s,end_s,vehicle,km,top_kmh,interiors,weather,end
//   2,7,20.2,131.8,0x0002a001,1.544,61.2,12,bright overcast,left
// Times are seconds since the session's start, the vehicle is the game's
// script handle, interiors are ids and weather types names (or 0x… hashes
// the mod has no name for), both separated by spaces.
#pragma once

#include "trip.h"

#include <stddef.h>
#include <stdint.h>

namespace trip_log {

inline constexpr Str kTripsFile = "trips.csv";
inline constexpr Str kTripsHeader = "session,trip,start_s,end_s,vehicle,km,top_kmh,interiors,weather,end";

// The weather type's name when the mod knows it, else its hash as 0x…
void append_weather(String& out, uint32_t hash);
// The hash of a name or of a 0x… text; none for an empty or unreadable one.
std::optional<uint32_t> weather_from_text(Str text);

// The file's text: the header and a line per trip.
void trips_csv_text(String& out, std::span<const Trip> trips);
// The trips of a file's text. Lines that aren't a trip (the header, blank
// lines) are skipped; those that look like one but can't be read are
// counted in `unreadable`.
Vec<Trip> parse_trips_csv(Str text, size_t* unreadable);

}  // namespace trip_log
