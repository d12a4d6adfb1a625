// A small mod for the end-to-end tests of the inter-mod bus: an export that
// answers with its argument plus one, an action (queued by name) that calls
// the `ping` export of the mod "many_mod_1" and logs the answer, one that
// reads the example trip_log's `trip_log.summary`, and a menu
// it opens on request, so that another mod's game input is held off by it.
#include "events.h"
#include "log.h"
#include "mod.h"
#include "runtime.h"

using namespace quorl;
using rt::Status;

ModInfo quorl_mod_info() { return {"bus_mod", "0.1", "", "bus test mod", ""}; }

ModDefinition quorl_define_mod() {
    ModDefinition def;
    def.menu(quorl::MenuDef{quorl::rt::String("Bus mod"), {}, {}, {}, {}});
    def.export_fn("ping", kExportQuery, "(int) -> int + 1",
                  [](TickContext&, const BusValues& args, BusValues& results) -> Status {
                      if (args.size() != 1 || args[0].kind != ValueKind::Int)
                          return rt::RuntimeError::invalid("ping takes one integer");
                      results.push(BusValue::of_int(args[0].integer + 1));
                      return {};
                  });
    def.action("call_many", {}, [](TickContext& ctx) -> ActionResult {
        BusValue arg = BusValue::of_int(41);
        rt::Result<BusValues> answer =
            call_export(ctx.runtime, "many_mod_1", "ping", std::span<const BusValue>(&arg, 1));
        if (!answer)
            rt::log_fmt("bus_mod: ping: {}", answer.error());
        else if (answer->size() == 1 && (*answer)[0].kind == ValueKind::Int)
            rt::log_fmt("bus_mod: ping gave {}", (*answer)[0].integer);
        else
            rt::log_line("bus_mod: ping gave something else");
        return {};
    });
    def.action("call_trip_log", {}, [](TickContext& ctx) -> ActionResult {
        rt::Result<BusValues> answer = call_export(ctx.runtime, "trip_log", "trip_log.summary", {});
        if (!answer)
            rt::log_fmt("bus_mod: trip_log.summary: {}", answer.error());
        else if (answer->size() == 5 && (*answer)[0].kind == ValueKind::Int && (*answer)[4].kind == ValueKind::Bool)
            rt::log_fmt("bus_mod: trip_log.summary: {} trip(s), in a trip: {}", (*answer)[0].integer,
                        (*answer)[4].flag ? "yes" : "no");
        else
            rt::log_fmt("bus_mod: trip_log.summary gave {} value(s) of other kinds", answer->size());
        return {};
    });
    def.action("open_menu", {}, [](TickContext& ctx) -> ActionResult {
        open_menu_request(ctx.runtime);
        return {};
    });
    return def;
}
