// The trip log's bookkeeping (see trip.h).
#include "trip.h"

#include "link.h"

#include <iterator>

namespace trip_log {

namespace {

// Indexed by the value of TripEnd, so the order must match the enum's; a new enumerator needs its
// name at the same place, or trip_end_name reads past the end.
constexpr Str kEndNames[] = {"left", "died", "switched", "respawned", "stopped"};

// The SSE2 instruction itself, so no maths library is called; it ties this file to x86. A negative
// input would give NaN, but distance() passes a sum of squares.
double square_root(double v) {
    double r;
    __asm__("sqrtsd %1, %0" : "=x"(r) : "x"(v));
    return r;
}

double distance(Vec3 a, Vec3 b) {
    // Widening b first makes the subtraction run in double, so small steps far from the origin
    // aren't rounded again.
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    const double dz = static_cast<double>(b.z) - a.z;
    return square_root(dx * dx + dy * dy + dz * dz);
}

bool contains(const Vec<uint32_t>& list, uint32_t v) {
    for (uint32_t x : list)
        if (x == v) return true;
    return false;
}

// Drops from the front, where the oldest trips are: with 2003 trips, drop is 3 and trips 3 to 2002
// move over in order. Once the log is full, each ended trip moves the whole list once.
void keep_newest(Vec<Trip>& trips) {
    if (trips.size() <= kMaxTrips) return;
    const size_t drop = trips.size() - kMaxTrips;
    Vec<Trip> kept;
    kept.reserve(kMaxTrips);
    for (size_t i = drop; i < trips.size(); ++i) kept.push(std::move(trips[i]));
    trips = std::move(kept);
}

}  // namespace

Str trip_end_name(TripEnd e) { return kEndNames[static_cast<size_t>(e)]; }

// The match is exact; an unknown name gives nullopt, which leaves the choice to the caller.
std::optional<TripEnd> trip_end_from_name(Str name) {
    for (size_t i = 0; i < std::size(kEndNames); ++i)
        if (name == kEndNames[i]) return static_cast<TripEnd>(i);
    return std::nullopt;
}

// Copies field by field, the two lists through their own clone(). A field added to Trip must be
// added here too, or copies keep its default.
Trip Trip::clone() const {
    Trip t;
    t.session = session;
    t.number = number;
    t.start_ms = start_ms;
    t.end_ms = end_ms;
    t.vehicle = vehicle;
    t.metres = metres;
    t.top_speed = top_speed;
    t.interiors = interiors.clone();
    t.weather = weather.clone();
    t.end = end;
    return t;
}

void adopt_saved_trips(TripLog& log, Vec<Trip> saved) {
    // The highest numbers are searched for, not taken from the last trip, so the order of the
    // saved trips doesn't matter here. Sessions 3, 5, 4 make this session 6; an empty list gives
    // session 1 and number 1. The search runs before trimming, so dropped trips count too.
    uint64_t session = 0, number = 0;
    for (const Trip& t : saved) {
        if (t.session > session) session = t.session;
        if (t.number > number) number = t.number;
    }
    log.trips = std::move(saved);
    keep_newest(log.trips);
    log.session = session + 1;
    log.next_number = number + 1;
}

void begin_trip(TripLog& log, uint64_t session_ms, uint32_t vehicle) {
    if (log.current && log.current->vehicle == vehicle) return;
    // Does nothing when no trip is under way, so a first trip and a switch of vehicle take the
    // same path.
    end_trip(log, session_ms, TripEnd::Switched);
    Trip& t = log.current.emplace();
    t.session = log.session;
    t.number = log.next_number++;
    t.start_ms = session_ms;
    t.end_ms = session_ms;
    t.vehicle = vehicle;
    log.last_position.reset();
}

bool end_trip(TripLog& log, uint64_t session_ms, TripEnd why) {
    if (!log.current) return false;
    Trip& t = *log.current;
    // A clock value before the start gives a trip of zero length; end_ms - start_ms can therefore
    // never wrap round.
    t.end_ms = session_ms > t.start_ms ? session_ms : t.start_ms;
    t.end = why;
    // t refers into log.current, so the trip is moved out before reset() destroys it.
    log.trips.push(std::move(t));
    log.current.reset();
    log.last_position.reset();
    keep_newest(log.trips);
    return true;
}

void track(TripLog& log, uint64_t session_ms, Vec3 position, float speed) {
    if (!log.current) return;
    Trip& t = *log.current;
    // Speeds the physics can't have (NaN among them) are not taken.
    if (speed > t.top_speed && speed <= kMaxDrivingSpeed) t.top_speed = speed;
    if (log.last_position) {
        // Without a last position, as on a trip's first sample, there is nothing to measure from
        // and no distance is added.
        const double step = distance(*log.last_position, position);
        const uint64_t ms = quorl::rt::elapsed(log.last_sample_ms, session_ms);
        // The limit grows with the time between samples: 500 ms allows 75 m, so a step of 80 m
        // counts as a jump. A NaN distance fails the comparison and adds nothing.
        if (step <= static_cast<double>(kMaxDrivingSpeed) * static_cast<double>(ms) / 1000.0) t.metres += step;
    }
    // Stored after a jump as well, so that the next step is measured from the landing point.
    log.last_position = position;
    log.last_sample_ms = session_ms;
    t.end_ms = session_ms > t.start_ms ? session_ms : t.start_ms;
}

void enter_interior(TripLog& log, uint32_t interior) {
    if (!log.current || interior == 0 || contains(log.current->interiors, interior)) return;
    log.current->interiors.push(interior);
}

void note_weather(TripLog& log, uint32_t weather_hash) {
    if (!log.current) return;
    Vec<uint32_t>& seen = log.current->weather;
    // Only the latest entry is compared: A, A, B, A is kept as A, B, A.
    if (!seen.empty() && seen.back() == weather_hash) return;
    seen.push(weather_hash);
}

void clear_log(TripLog& log) {
    log.trips.clear();
    log.current.reset();
    log.last_position.reset();
    // The session number stays as it is; only the trip numbers restart.
    log.next_number = 1;
}

TripSummary summarize(const TripLog& log, uint64_t session_ms) {
    TripSummary s;
    s.trips = log.trips.size();
    // Summed in metres and converted once at the end, the trip under way included.
    double metres = 0;
    float top = 0;
    for (const Trip& t : log.trips) {
        metres += t.metres;
        if (t.top_speed > top) top = t.top_speed;
    }
    if (log.current) {
        const Trip& t = *log.current;
        metres += t.metres;
        if (t.top_speed > top) top = t.top_speed;
        s.in_trip = true;
        s.current_km = to_km(t.metres);
        s.current_top_kmh = to_kmh(t.top_speed);
        // Measured up to the caller's time, not to end_ms, so the length keeps growing between two
        // samples.
        s.current_ms = quorl::rt::elapsed(t.start_ms, session_ms);
    }
    s.total_km = to_km(metres);
    s.top_kmh = to_kmh(top);
    return s;
}

}  // namespace trip_log
