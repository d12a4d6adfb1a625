// Trips begun and ended: the log lines, the events other mods get, the file,
// and what the game's events mean for the log.
#include "trip_mod.h"

#include "trip_file.h"

#include "button_prompt.h"
#include "fmt.h"
#include "game.h"
#include "link.h"
#include "log.h"
#include "mod.h"

namespace trip_log {

using quorl::BusValue;
using quorl::GameEvent;
using quorl::GameEventKind;
using quorl::rt::Status;

constexpr uint32_t kPromptMs = 5000;

void start_trip(TripState& s, quorl::Runtime& r, uint64_t now_ms, uint32_t vehicle) {
    if (s.log.current && s.log.current->vehicle == vehicle) return;
    finish_trip(s, r, now_ms, TripEnd::Switched);
    begin_trip(s.log, s.session_ms(now_ms), vehicle);
    const Trip& t = *s.log.current;
    // The interior he is in and the weather at the start count for the trip.
    enter_interior(s.log, s.interior);
    quorl::rt::Result<std::optional<quorl::WeatherIndex>> weather = quorl::current_weather();
    if (weather && *weather) note_weather(s.log, (**weather).hash);
    quorl::rt::log_fmt("trip_log: trip {} started (vehicle {:#010x})", t.number, t.vehicle);
    const BusValue values[] = {BusValue::of_int(static_cast<int64_t>(t.number)), BusValue::of_int(t.vehicle)};
    quorl::emit_event(r, kTripStartedEvent, values);
    // For a few seconds, the key that shows the trip so far (a keyboard
    // hotkey: no prompt while the player uses the gamepad).
    (void)quorl::show_button_prompt(r, "Trip so far", kShowKeys, quorl::PadButton::None, kPromptMs, now_ms);
}

void finish_trip(TripState& s, quorl::Runtime& r, uint64_t now_ms, TripEnd why) {
    // False means there was no trip to end, so callers needn't check first. After a true result
    // the ended trip is the last in `trips`, which the next line relies on.
    if (!end_trip(s.log, s.session_ms(now_ms), why)) return;
    const Trip& t = s.log.trips.back();
    const uint64_t ms = quorl::rt::elapsed(t.start_ms, t.end_ms);
    String line;
    quorl::rt::format_to(line, "trip_log: trip {} ended ({}): {:.2} km in ", t.number, trip_end_name(why),
                         to_km(t.metres));
    // The log line drops fractions of a second while the event keeps them: from 20200 to 131800 ms
    // it reads "1 min 51 s", and the event carries 111.6.
    append_duration(line, ms);
    quorl::rt::format_to(line, ", top {:.0} km/h", static_cast<double>(to_kmh(t.top_speed)));
    quorl::rt::log_line(line.view());
    const BusValue values[] = {BusValue::of_int(static_cast<int64_t>(t.number)), BusValue::of_float(to_km(t.metres)),
                               BusValue::of_float(static_cast<double>(to_kmh(t.top_speed))),
                               BusValue::of_float(ms / 1000.0),
                               BusValue::of_text(trip_end_name(why))};
    quorl::emit_event(r, kTripEndedEvent, values);
    (void)save_trips(s, r, now_ms);
}

Status clear_trips(TripState& s, quorl::Runtime& r, uint64_t now_ms) {
    std::optional<uint32_t> driving;
    // The handle is copied out before clear_log, since the trip under way is forgotten too and
    // start_trip needs the vehicle to begin again.
    if (s.log.current) driving = s.log.current->vehicle;
    clear_log(s.log);
    quorl::rt::log_line("trip_log: log cleared");
    Status written = save_trips(s, r, now_ms);
    // The drive goes on, as the first trip of the new log.
    if (driving) start_trip(s, r, now_ms, *driving);
    // Returned only after the restart, so a failed write doesn't stop the drive from being logged;
    // save_trips has already marked the log dirty for a later try.
    return written;
}

void on_game_event(TripState& s, quorl::TickContext& ctx, const GameEvent& e) {
    // Until the start hook has set the session's start and loaded the log, an event would record
    // times against the wrong origin.
    if (!s.started) return;
    quorl::Runtime& r = ctx.runtime;
    switch (e.kind) {
    case GameEventKind::EnteredVehicle: start_trip(s, r, ctx.now_ms, static_cast<uint32_t>(e.value)); break;
    case GameEventKind::LeftVehicle: finish_trip(s, r, ctx.now_ms, TripEnd::Left); break;
    case GameEventKind::PlayerDied: finish_trip(s, r, ctx.now_ms, TripEnd::Died); break;
    case GameEventKind::PlayerSpawned: finish_trip(s, r, ctx.now_ms, TripEnd::Respawned); break;
    case GameEventKind::InteriorChanged:
        // Kept even when no trip is under way, because start_trip adds the remembered interior to
        // a trip that begins inside it.
        s.interior = static_cast<uint32_t>(e.value);
        enter_interior(s.log, s.interior);
        break;
    default: break;
    }
}

}  // namespace trip_log
