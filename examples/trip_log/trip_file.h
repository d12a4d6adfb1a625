// The trip log on disk: trips.csv in the mod's folder, read at the start and
// replaced in one step whenever a trip ends or the log is cleared. A write
// that fails is tried again every 30 s until one succeeds.
#pragma once

#include "trip_state.h"

#include "error.h"

#include <stdint.h>

namespace quorl {
class Runtime;
}

namespace trip_log {

inline constexpr uint64_t kRetryWriteMs = 30000;

// Takes the trips of an earlier session's file; a missing file is an empty
// log. Logs a file it could not read and the lines it could not.
void load_trips(TripState& s, quorl::Runtime& r);
// Writes the file now; on failure logs "trip_log: trips.csv not written:
// {error}" and leaves the log dirty.
quorl::rt::Status save_trips(TripState& s, quorl::Runtime& r, uint64_t now_ms);
// A dirty log is written again once the last attempt is 30 s old.
void retry_save(TripState& s, quorl::Runtime& r, uint64_t now_ms);

}  // namespace trip_log
