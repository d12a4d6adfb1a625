// A small mod for the end-to-end tests of the tick: actions on hotkeys that
// log when they run, actions whose model streams in late or never, a failing
// action, one menu, two start hooks (one fails) and the timers they start.
#include "link.h"
#include "log.h"
#include "mod.h"
#include "runtime.h"
#include "schedule.h"

using namespace quorl;
using rt::RuntimeError;
using rt::Status;

namespace {

constexpr uint64_t kSlowModelMs = 1200;

constinit uint64_t g_slow_model_first = 0;
constinit uint32_t g_work_runs = 0;
constinit uint32_t g_every_runs = 0;

ActionFn logs(Str name) {
    return [name](TickContext&) -> ActionResult {
        rt::log_fmt("tick_mod: {} ran", name);
        return {};
    };
}

}  // namespace

ModInfo quorl_mod_info() { return {"tick_mod", "0.1", "", "tick test mod", ""}; }

ModDefinition quorl_define_mod() {
    ModDefinition def;
    def.menu(quorl::MenuDef{quorl::rt::String("Tick mod"), {}, {}, {}, {}});

    def.action("hello", {bind(kCtrl, Key::End)}, logs("hello"));
    def.action("twin_a", {bind(kCtrl, Key::F5)}, logs("twin_a"));
    def.action("twin_b", {bind(kCtrl, Key::F5)}, logs("twin_b"));
    def.action("shift_only", {bind(Key::Shift)}, logs("shift_only"));
    // The model arrives 1200 ms after the first attempt.
    def.action("slow_model", {bind(kAlt, Key::M)}, [](TickContext& ctx) -> ActionResult {
        if (g_slow_model_first == 0) g_slow_model_first = ctx.now_ms;
        if (rt::elapsed(g_slow_model_first, ctx.now_ms) < kSlowModelMs)
            return RuntimeError::of(rt::ErrorKind::ModelStreaming);
        g_slow_model_first = 0;
        rt::log_line("tick_mod: slow_model spawned");
        return {};
    });
    def.action("no_model", {bind(kAlt, Key::N)},
               [](TickContext&) -> ActionResult { return RuntimeError::of(rt::ErrorKind::ModelStreaming); });
    def.action("broken", {bind(kCtrl | kShift, Key::B)},
               [](TickContext&) -> ActionResult { return RuntimeError::failed("broken on purpose"); });
    // Sleeps through the host 3, 5, then 1 times, over and over: a test that
    // makes each sleep take a known time sees it in the profile.
    def.action("work", {}, [](TickContext&) -> ActionResult {
        constexpr uint32_t kSleeps[] = {3, 5, 1};
        uint32_t n = kSleeps[g_work_runs++ % 3];
        for (uint32_t i = 0; i < n; ++i) rt::sleep_ms(1);
        return {};
    });
    def.action("open_menu", {}, [](TickContext& ctx) -> ActionResult {
        open_menu_request(ctx.runtime);
        return {};
    });

    def.on_start([](TickContext& ctx) -> Status {
        rt::log_line("tick_mod: start hook");
        every(ctx, 250, [](TickContext&) -> rt::Result<Repeat> {
            ++g_every_runs;
            rt::log_fmt("tick_mod: every 250 ms, run {}", g_every_runs);
            return g_every_runs == 3 ? Repeat::Stop : Repeat::Continue;
        });
        every(ctx, 1000, [](TickContext&) -> rt::Result<Repeat> { return RuntimeError::invalid("the body gave up"); });
        return {};
    });
    def.on_start([](TickContext&) -> Status { return RuntimeError::failed("the second hook fails"); });
    def.on_unload([](TickContext&) -> Status {
        rt::log_line("tick_mod: unload hook");
        return {};
    });
    return def;
}
