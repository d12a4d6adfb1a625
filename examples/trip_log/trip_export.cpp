// trip_log.summary, the export other mods call to read the log.
#include "trip_mod.h"

namespace trip_log {

using quorl::BusValue;
using quorl::BusValues;
using quorl::rt::RuntimeError;
using quorl::rt::Status;

// Callers get the values by position, so their order and types must stay as kSummaryExportText
// declares them: int, three floats, bool.
BusValues summary_values(const TripSummary& s) {
    BusValues v;
    v.push(BusValue::of_int(static_cast<int64_t>(s.trips)));
    v.push(BusValue::of_float(s.total_km));
    v.push(BusValue::of_float(s.current_km));
    v.push(BusValue::of_float(static_cast<double>(s.top_kmh)));
    v.push(BusValue::of_bool(s.in_trip));
    return v;
}

Status summary_export(const TripState& s, uint64_t now_ms, const BusValues& args, BusValues& results) {
    // Refused before `results` is touched. The summary otherwise reflects the moment of the call,
    // with the trip under way measured up to `now_ms`.
    if (!args.empty()) return RuntimeError::invalid("trip_log.summary takes no arguments");
    results = summary_values(summarize(s.log, s.session_ms(now_ms)));
    return {};
}

}  // namespace trip_log
