// The texts of the trip log that the menu, the hotkey and the log lines show.
#include "trip_mod.h"

#include "fmt.h"

namespace trip_log {

void append_duration(String& out, uint64_t ms) {
    const uint64_t seconds = ms / 1000;
    if (seconds < 60)
        quorl::rt::format_to(out, "{} s", seconds);
    else if (seconds < 3600)
        quorl::rt::format_to(out, "{} min {} s", seconds / 60, seconds % 60);
    else
        quorl::rt::format_to(out, "{} h {:02} min", seconds / 3600, seconds / 60 % 60);
}

void append_summary_line(String& out, const TripSummary& s) {
    if (s.in_trip) {
        quorl::rt::format_to(out, "Trip: {:.2} km, ", s.current_km);
        append_duration(out, s.current_ms);
        quorl::rt::format_to(out, ", top {:.0} km/h", static_cast<double>(s.current_top_kmh));
    } else {
        out.append("No trip under way");
    }
    quorl::rt::format_to(out, " | Log: {} trip{}, {:.1} km", s.trips, s.trips == 1 ? "" : "s", s.total_km);
}

}  // namespace trip_log
