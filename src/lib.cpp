// quorl_fps: the mod's definition, its actions, the start and unload hooks,
// the three repeating timers and the 250-ms update step. The menu's pages
// are menu_ui's.
//
// [SECTION] start and unload hooks
// [SECTION] actions
// [SECTION] work shared by actions and menu rows
// [SECTION] update step
// [SECTION] definition
#include "lib.h"
#include "mod.h"

#include "fmt.h"
#include "fps_state.h"
#include "fw_benchmark.h"
#include "fw_culler.h"
#include "fw_game.h"
#include "fw_governor.h"
#include "fw_hitch_log.h"
#include "fw_settings.h"
#include "fw_tiers.h"
#include "fw_world.h"
#include "insights.h"
#include "keys.h"
#include "link.h"
#include "log.h"
#include "menu_ui.h"
#include "overlay.h"
#include "runtime.h"
#include "sampler.h"
#include "schedule.h"

namespace fps {

namespace {

using quorl::ActionResult;
using quorl::Repeat;
using quorl::TickContext;
using quorl::rt::Result;
using quorl::rt::Status;
using quorl::rt::Str;

constexpr uint64_t kSamplerMs = 1;
constexpr uint64_t kUpdateMs = 250;
constexpr uint64_t kCullerMs = 4000;
// This interval and the next are tested only inside update_step, so a job runs at the first step
// past its time: with steps at 9900 and 10150 ms after the mark, the tip is refreshed at 10150.
constexpr uint64_t kTipRefreshMs = 10000;
constexpr uint64_t kInsightSaveMs = 60000;
// Names the file that kReportPath in insights_data.cpp writes; the two have to change together.
constexpr Str kReportWritten = "Insights written to mods\\quorl_fps\\insights\\insights.txt";

// A job that runs every `interval` ms: due when now minus its mark is at
// least the interval (never while the clock is behind the mark).
bool due(uint64_t mark, uint64_t now_ms, uint64_t interval_ms) { return quorl::rt::elapsed(mark, now_ms) >= interval_ms; }

Str yes_no(bool b) { return b ? "true" : "false"; }

// The store's periodic jobs: the tip line about every 10 s (the first step
// at once), the files every 60 s from the load (of a store of many cells,
// written a few steps later, as they were at that moment). Refreshes and saves made on
// demand leave these marks alone.
void insights_step(FpsState& s, quorl::Runtime& r, uint64_t now_ms) {
    InsightStore& in = s.insights;
    // The flag makes the first step refresh whatever the clock reads; refresh_mark alone would
    // hold it back while now_ms is still under 10 s from the mark.
    if (!in.refreshed_once || due(in.refresh_mark, now_ms, kTipRefreshMs)) {
        in.refreshed_once = true;
        in.refresh_mark = now_ms;
        refresh_tips(s);
    }
    // Runs before begin_save, so a save begun in this step does its first stage in the next one,
    // and copying the store never shares a step with a stage. With cells for two and a half times
    // kCellsPerSaveStep, a save takes seven steps: two for the report, one for the head and the
    // order, three for cells, one to write the files.
    continue_save(in, s.insights_save, r);
    if (due(in.save_mark, now_ms, kInsightSaveMs)) {
        // Moved before the save and whatever its outcome, so a failed write is tried again after a
        // minute and not at every step.
        in.save_mark = now_ms;
        // A large store's files are made over the next few steps.
        begin_save(in, s.insights_save, r, s.settings.target_fps, s.settings.auto_tune, s.tier);
    }
}

// ---- [SECTION] start and unload hooks ----------------------------------------

Status start_hook(const FpsShared& shared, TickContext& ctx) {
    const uint64_t now = ctx.now_ms;
    {
        // The access lives in this inner block, so it has ended before the timers are registered
        // below.
        FpsAccess a = shared.take();
        FpsState& s = *a;
        // Loaded first: the window size, the tier, the overlay's place and the log line below are
        // all taken from the settings.
        s.settings = load_fps_settings(ctx.runtime);
        s.main_window = FrameWindow(s.settings.window);
        reset_governor(s);
        // A stored tier past kLightestTier becomes kLightestTier; settings.tier itself keeps the
        // number that was read.
        s.tier = s.settings.tier < kLightestTier ? s.settings.tier : kLightestTier;
        // Grown once here, so that the sampler allocates nothing per frame.
        s.hitch_rows.reserve(kMaxHitchRows);
        s.recent_hitches.reserve(kRecentHitchCapacity);
        // This run's texture names carry its start time.
        String prefix;
        // The low 20 bits of the time, 0 to 1048575: 2000000 gives 951424. The number starts over
        // about every 17.5 minutes.
        quorl::rt::append_u64(prefix, now & 0xFFFFF);
        s.overlay = create_overlay(prefix.view(), s.settings.overlay_x, s.settings.overlay_y, s.settings.overlay_scale);
        // The play-time and save marks start now; the first tip comes with
        // the first update step.
        load_insights(s.insights, ctx.runtime, now);

        // A failure here leaves the hook before any of the three timers is registered.
        if (Status st = apply_world_controls(s, ctx.runtime, now); !st) return st;

        String line;
        quorl::rt::format_to(line, "quorl_fps: started (tier {}, auto {}, target {} fps, overlay {})", tier_name(s.tier),
                             yes_no(s.settings.auto_tune), s.settings.target_fps, yes_no(s.settings.overlay));
        quorl::rt::log_line(line.view());
    }

    quorl::every(ctx, kSamplerMs, [shared](TickContext& c) -> Result<Repeat> {
        sample_frame(shared, c.runtime, c.now_ms);
        return Repeat::Continue;
    });
    quorl::every(ctx, kUpdateMs, [shared](TickContext& c) -> Result<Repeat> {
        timed(shared, [&](FpsState& s) {
            // While the world clock beats, world_beats calls update_step itself; without this test
            // the step would run twice per interval.
            if (!s.world_clock.beating) update_step(s, c.runtime, c.now_ms);
        });
        return Repeat::Continue;
    });
    quorl::every(ctx, kCullerMs, [shared](TickContext&) -> Result<Repeat> {
        timed(shared, [](FpsState& s) {
            // The same handover as for the update step: world_beats runs the culler while it
            // beats, and this timer takes over again at its next run after that stops.
            if (!s.world_clock.beating) culler_tick(s);
        });
        return Repeat::Continue;
    });
    return {};
}

// The store is saved whole through save_store, not with begin_save, because no update step would
// follow to finish a spread save. If the start hook never reached load_insights, save_insights
// sees `loaded` unset and leaves the files alone. The overlay may be null, hence the test before
// its release.
Status unload_hook(const FpsShared& shared, TickContext& ctx) {
    FpsAccess s = shared.take();
    write_hitch_log(*s, ctx.runtime);
    save_store(*s, ctx.runtime);
    restore_world_controls(*s);
    if (s->overlay) release_overlay(*s->overlay, ctx.runtime);
    s->images_placed = false;
    return {};
}

// ---- [SECTION] actions -------------------------------------------------------

ActionResult toggle_overlay(const FpsShared& shared) {
    FpsAccess s = shared.take();
    s->settings.overlay = !s->settings.overlay;
    return {};
}

ActionResult toggle_auto(const FpsShared& shared) {
    FpsAccess s = shared.take();
    s->settings.auto_tune = !s->settings.auto_tune;
    // Reset when switching on as well as off: update_step does not call governor_step while
    // auto-tune is off, so whatever the governor kept would be old by the time it runs again.
    reset_governor(*s);
    return show(s->settings.auto_tune ? "FPS auto-tune ON" : "FPS auto-tune OFF");
}

ActionResult next_tier(const FpsShared& shared, TickContext& ctx) {
    FpsAccess s = shared.take();
    // Wraps round: from kTierCount - 1 the next tier is 0.
    const uint32_t next = (s->tier + 1) % kTierCount;
    // An error returns before the message is made, and the message reads s->tier back, so it names
    // the tier in force and not merely the one asked for.
    if (Status st = set_tier(*s, ctx.runtime, ctx.now_ms, next, "hotkey"); !st) return st;
    String message;
    quorl::rt::format_to(message, "Quality tier: {}", tier_name(s->tier));
    return show(message.view());
}

ActionResult benchmark(const FpsShared& shared, TickContext& ctx) {
    FpsAccess s = shared.take();
    // One key starts and stops: a press during a run ends it early, otherwise update_step ends it
    // once benchmark_due says so.
    if (s->benchmark)
        finish_benchmark(*s, ctx.runtime, ctx.now_ms);
    else
        start_benchmark(*s, ctx.now_ms, kHotkeyBenchSeconds);
    return {};
}

ActionResult cull_now_action(const FpsShared& shared) {
    FpsAccess s = shared.take();
    return cull_now(*s);
}

ActionResult insights_report(const FpsShared& shared, TickContext& ctx) {
    FpsAccess s = shared.take();
    return write_insights_report(*s, ctx.runtime);
}

ActionResult reset_stats_action(const FpsShared& shared) {
    FpsAccess s = shared.take();
    reset_stats(*s);
    return {};
}

ActionResult restore_action(const FpsShared& shared) {
    FpsAccess s = shared.take();
    return restore_game_defaults(*s);
}

}  // namespace

// ---- [SECTION] work shared by actions and menu rows --------------------------

Status show(Str text) {
    // Only an error from notify is passed on; the bool it yields is not looked at.
    Result<bool> shown = game().notify(text);
    if (!shown) return shown.error();
    return {};
}

// Advice is made for s.tier, the tier in force, which can differ from settings.tier.
void refresh_tips(FpsState& s) { refresh_advice(s.insights, s.settings.target_fps, s.settings.auto_tune, s.tier); }

// The result can be dropped because write_data_file logs a failure of data.txt itself. Saving here
// also raises the store's `saves` count, so continue_save abandons a spread save under way and
// cannot overwrite these files with older figures.
void save_store(FpsState& s, quorl::Runtime& r) {
    (void)save_insights(s.insights, r, s.settings.target_fps, s.settings.auto_tune, s.tier);
}

Status write_insights_report(FpsState& s, quorl::Runtime& r) {
    // The report builds advice of its own; this call brings the store's advice up to date at the
    // same moment.
    refresh_tips(s);
    save_store(s, r);
    return show(kReportWritten);
}

// Clears only the live measurements. The insights store and its files stay as they are, and so do
// the recent hitches; `stats` stays blank until update_step takes its next snapshot.
void reset_stats(FpsState& s) {
    s.main_window.clear();
    s.governor_window.clear();
    s.smoothed_ms.reset();
    s.stats = FrameStats{};
}

Status restore_game_defaults(FpsState& s) {
    FpsSettings& st = s.settings;
    // With auto-tune left on, the next update step would run the governor again, which could move
    // the tier away from the 0 set below.
    st.auto_tune = false;
    st.traffic.reset();
    st.parked.reset();
    st.cull_radius = 0.0f;
    st.cull_radius_valid = false;
    st.no_rain = false;
    st.clear_weather = false;
    st.keep_postfx = false;
    st.cull.reset();
    // Both are set: s.tier is the one in force, settings.tier the one start_hook begins from.
    s.tier = 0;
    st.tier = 0;
    s.density_scale = 1.0f;
    s.damping_until = 0;
    restore_world_controls(s);
    return show("Game defaults restored");
}

// ---- [SECTION] update step ---------------------------------------------------

void world_beats(FpsState& s, quorl::Runtime& r, uint64_t now_ms, bool steady) {
    WorldClock& c = s.world_clock;
    // Clearing `beating` hands the work back to the timers from start_hook, which skip theirs only
    // while it is set.
    if (!steady) {
        c.beating = false;
        return;
    }
    // On the first steady call both marks start at now, so the first update comes 250 ms later and
    // the first culler run 4 s later, not at once on top of what a timer may just have done.
    if (!c.beating) {
        c.beating = true;
        c.update_mark = now_ms;
        c.culler_mark = now_ms;
    }
    // The mark moves to now and not on by one interval, so missed beats are not made up: with the
    // mark at 0, a call at 600 ms runs one update and the next is due at 850.
    if (due(c.update_mark, now_ms, kUpdateMs)) {
        c.update_mark = now_ms;
        update_step(s, r, now_ms);
    }
    if (due(c.culler_mark, now_ms, kCullerMs)) {
        c.culler_mark = now_ms;
        culler_tick(s);
    }
}

void update_step(FpsState& s, quorl::Runtime& r, uint64_t now_ms) {
    // Taken first, so that whatever runs later in this step finds fresh figures in s.stats.
    s.stats = s.main_window.snapshot(s.scratch);
    count_cost_tick(s.insights);

    if (due(s.marks.pools, now_ms, 1000)) {
        s.marks.pools = now_ms;
        count_pools(s);
    }
    // Unlike its neighbours, this job's mark is not moved here: sample_context has to do it, or it
    // would run at every step.
    if (due(s.marks.context, now_ms, 500)) sample_context(s, now_ms);
    // The running sum becomes the finished figure and starts again from 0, so cost_last_second_us
    // stands still for a second while the other grows. The span is a second or a little more, as
    // it ends on a step.
    if (due(s.marks.cost_roll, now_ms, 1000)) {
        s.marks.cost_roll = now_ms;
        s.cost_last_second_us = s.cost_this_second_us;
        s.cost_this_second_us = 0;
    }

    density_scale_step(s, r, now_ms);

    // Comes before insights_step so that a save begun in this step includes the time up to now,
    // and before governor_step so that the time is booked to the tier it was played in, not to one
    // chosen afterwards.
    add_play_time(s.insights, now_ms, s.tier, s.settings.auto_tune);
    insights_step(s, r, now_ms);

    // Held off during a benchmark, so the governor does not change the tier in the middle of a
    // measurement. As the run is ended further down, it is also held off in the step that ends it.
    if (s.settings.auto_tune && !s.benchmark) governor_step(s, r, now_ms);

    if (due(s.marks.reassert, now_ms, 5000)) {
        s.marks.reassert = now_ms;
        reassert_modifier(s);
    }

    if (benchmark_due(s, now_ms)) finish_benchmark(s, r, now_ms);
    hitch_log_step(s, r, now_ms);

    // Last, so the overlay is drawn after the step's other work. overlay_ms is in effect rounded
    // up to whole steps: at 250 ms a step, 100 draws at every step and 600 at every third.
    if (due(s.marks.overlay, now_ms, s.settings.overlay_ms)) {
        s.marks.overlay = now_ms;
        refresh_overlay(s, r, now_ms);
    }
}

}  // namespace fps

// ---- [SECTION] definition ----------------------------------------------------

quorl::ModInfo quorl_mod_info() {
    return {"quorl_fps", "1.0.0", "quorl_fps",
            "FPS framework: frame-time overlay, adaptive quality governor, perf tiers, benchmarks, hitch log, ambient "
            "culler",
            "https://github.com/quorl/quorl_fps"};
}

quorl::ModDefinition quorl_define_mod() {
    using quorl::Key;
    using quorl::TickContext;
    using quorl::Binding;
    using quorl::kCtrl;
    using quorl::rt::Vec;

    quorl::ModDefinition def;

    // The one state behind the menu, the hooks and the actions. The lambdas capture the handle by
    // value because this local ends when the function returns, long before they are called.
    fps::FpsShared shared = fps::FpsShared::create();
    def.menu(fps::menu_ui::menu_def(shared));
    def.on_start([shared](TickContext& c) { return fps::start_hook(shared, c); });
    def.on_unload([shared](TickContext& c) { return fps::unload_hook(shared, c); });

    def.action("fps_overlay", Vec<Binding>{quorl::bind(kCtrl, Key::Home)}, [shared](TickContext&) { return fps::toggle_overlay(shared); });
    def.action("fps_auto", Vec<Binding>{quorl::bind(kCtrl, Key::End)}, [shared](TickContext&) { return fps::toggle_auto(shared); });
    def.action("fps_tier_next", Vec<Binding>{quorl::bind(kCtrl, Key::PageUp)},
               [shared](TickContext& c) { return fps::next_tier(shared, c); });
    def.action("fps_benchmark", Vec<Binding>{quorl::bind(kCtrl, Key::PageDown)},
               [shared](TickContext& c) { return fps::benchmark(shared, c); });
    def.action("fps_cull_now", Vec<Binding>{quorl::bind(kCtrl, Key::Delete)},
               [shared](TickContext&) { return fps::cull_now_action(shared); });
    // The empty list gives this action and the two after it no default key.
    def.action("fps_insights_report", Vec<Binding>{}, [shared](TickContext& c) { return fps::insights_report(shared, c); });
    def.action("fps_reset_stats", Vec<Binding>{}, [shared](TickContext&) { return fps::reset_stats_action(shared); });
    def.action("fps_restore", Vec<Binding>{}, [shared](TickContext&) { return fps::restore_action(shared); });
    return def;
}
