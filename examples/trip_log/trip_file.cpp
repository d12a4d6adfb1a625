// trips.csv through the mod's storage (see trip_file.h).
#include "trip_file.h"

#include "trip_csv.h"

#include "log.h"
#include "storage.h"

namespace trip_log {

using quorl::rt::ErrorKind;
using quorl::rt::Result;
using quorl::rt::Status;

void load_trips(TripState& s, quorl::Runtime& r) {
    Result<String> text = quorl::read_text(r, kTripsFile);
    if (!text) {
        // A missing file is normal on a first run and isn't logged. Either way the log adopts an
        // empty list, so it is set up on every path.
        if (text.error().kind != ErrorKind::NotFound) quorl::rt::log_fmt("trip_log: trips.csv not read: {}", text.error());
        adopt_saved_trips(s.log, {});
        return;
    }
    size_t unreadable = 0;
    Vec<Trip> saved = parse_trips_csv(text->view(), &unreadable);
    adopt_saved_trips(s.log, std::move(saved));
    if (unreadable > 0)
        quorl::rt::log_fmt("trip_log: trips.csv: {} unreadable line(s) left out; the next write drops them", unreadable);
}

Status save_trips(TripState& s, quorl::Runtime& r, uint64_t now_ms) {
    String text;
    trips_csv_text(text, s.log.trips.span());
    // Marks the attempt, not its success, so after a failure retry_save waits a full kRetryWriteMs
    // from here.
    s.write_mark = now_ms;
    Status written = quorl::write_file(r, kTripsFile, text.view());
    s.dirty = !written.ok();
    if (!written) quorl::rt::log_fmt("trip_log: trips.csv not written: {}", written.error());
    return written;
}

void retry_save(TripState& s, quorl::Runtime& r, uint64_t now_ms) {
    // The sampling timer calls this every 250 ms; the two conditions hold it to one attempt per 30
    // s, and to none while the file is up to date.
    if (s.dirty && quorl::rt::elapsed(s.write_mark, now_ms) >= kRetryWriteMs) (void)save_trips(s, r, now_ms);
}

}  // namespace trip_log
