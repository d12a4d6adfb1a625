// trip_log: a mod that keeps a log of the player's trips by vehicle in
// mods\trip_log\trips.csv and tells other mods about it through the export
// trip_log.summary. This file is its definition: the start and unload hooks,
// the sampling timer, the actions, the game-event handler and the export.
//
// [SECTION] the sampling timer
// [SECTION] start and unload hooks
// [SECTION] definition
#include "trip_file.h"
#include "trip_mod.h"

#include "fmt.h"
#include "game.h"
#include "log.h"
#include "mod.h"
#include "schedule.h"

namespace trip_log {

namespace {

using quorl::ActionResult;
using quorl::EntityRef;
using quorl::Repeat;
using quorl::TickContext;
using quorl::rt::Result;
using quorl::rt::Status;

constexpr uint64_t kSampleMs = 250;
constexpr uint64_t kWeatherMs = 2000;

// ---- [SECTION] the sampling timer ---------------------------------------------

// Every 250 ms: the player's position and his vehicle's speed for the trip
// under way, the weather every 2 s, and a failed write tried again.
void sample(TripState& s, TickContext& ctx) {
    if (s.log.current) {
        Result<EntityRef> me = quorl::player_character();
        if (me) {
            Result<quorl::Vec3> at = quorl::entity_position(*me);
            Result<EntityRef> car = quorl::vehicle_of(*me);
            Result<float> speed = car && !car->is_none() ? quorl::entity_speed(*car) : quorl::entity_speed(*me);
            if (at) track(s.log, s.session_ms(ctx.now_ms), *at, speed.ok() ? *speed : 0.0f);
        }
    }
    if (s.log.current && quorl::rt::elapsed(s.weather_mark, ctx.now_ms) >= kWeatherMs) {
        s.weather_mark = ctx.now_ms;
        Result<std::optional<quorl::WeatherIndex>> weather = quorl::current_weather();
        if (weather && *weather) note_weather(s.log, (**weather).hash);
    }
    retry_save(s, ctx.runtime, ctx.now_ms);
}

// ---- [SECTION] start and unload hooks ----------------------------------------

Status start_hook(const TripShared& shared, TickContext& ctx) {
    {
        TripAccess s = shared.take();
        s->session_start_ms = ctx.now_ms;
        s->weather_mark = ctx.now_ms;
        load_trips(*s, ctx.runtime);
        quorl::rt::log_fmt("trip_log: started (session {}, {} trip(s) in the log)", s->log.session,
                           s->log.trips.size());
        // From here on the game's events count. Their first sample reports
        // the player as it finds him, so a session that begins at the wheel
        // (or a hot reload in the middle of a drive) starts a trip at once.
        s->started = true;
    }
    quorl::every(ctx, kSampleMs, [shared](TickContext& c) -> Result<Repeat> {
        TripAccess s = shared.take();
        sample(*s, c);
        return Repeat::Continue;
    });
    return {};
}

// The trip under way ends with the session and the file gets it.
Status unload_hook(const TripShared& shared, TickContext& ctx) {
    TripAccess s = shared.take();
    if (!s->started) return {};
    finish_trip(*s, ctx.runtime, ctx.now_ms, TripEnd::Stopped);
    if (s->dirty) return save_trips(*s, ctx.runtime, ctx.now_ms);
    return {};
}

}  // namespace

}  // namespace trip_log

// ---- [SECTION] definition -------------------------------------------------------

using namespace trip_log;

quorl::ModInfo quorl_mod_info() {
    return {kModName, "1.0.0", "trip_log",
            "Trip log: distance, top speed, interiors and weather of every trip by vehicle, in trips.csv",
            "https://example.org/quorl/trip_log"};
}

quorl::ModDefinition quorl_define_mod() {
    TripShared shared = TripShared::create();
    quorl::ModDefinition def;
    def.menu(menu_def(shared));
    def.action("trip_log_show", {kShowKeys},
               [shared](TickContext& ctx) -> ActionResult {
                   TripAccess s = shared.take();
                   String line;
                   append_summary_line(line, summarize(s->log, s->session_ms(ctx.now_ms)));
                   Result<bool> shown = quorl::notify(line.view());
                   if (!shown) return shown.error();
                   return {};
               });
    def.action("trip_log_clear", {}, [shared](TickContext& ctx) -> ActionResult {
        TripAccess s = shared.take();
        return clear_trips(*s, ctx.runtime, ctx.now_ms);
    });
    def.on_game_event([shared](TickContext& ctx, const quorl::GameEvent& e) -> Status {
        TripAccess s = shared.take();
        on_game_event(*s, ctx, e);
        return {};
    });
    def.export_fn(kSummaryExport, quorl::kExportQuery, kSummaryExportText,
                  [shared](TickContext& ctx, const quorl::BusValues& args, quorl::BusValues& results) -> Status {
                      TripAccess s = shared.take();
                      return summary_export(*s, ctx.now_ms, args, results);
                  });
    def.on_start([shared](TickContext& ctx) { return start_hook(shared, ctx); });
    def.on_unload([shared](TickContext& ctx) { return unload_hook(shared, ctx); });
    return def;
}
