// The mod's menu pages and their rows' effects. Each page has one function
// that builds its rows and one that does what a row says; the tables below
// hold the rows whose label, help and setting are all there is to them.
//
// [SECTION] rows and tables
// [SECTION] option cycles
// [SECTION] pages
// [SECTION] row effects
// [SECTION] handle and the menu object
#include "menu_ui.h"

#include "fps_state.h"
#include "fw_benchmark.h"
#include "fw_culler.h"
#include "fw_governor.h"
#include "fw_settings.h"
#include "fw_tiers.h"
#include "fw_world.h"
#include "insights.h"
#include "lib.h"
#include "mod.h"

#include "fmt.h"

#include <iterator>

namespace fps::menu_ui {

namespace {

using quorl::MenuEvent;
using quorl::MenuEventKind;
using quorl::MenuItem;
using quorl::MenuItemKind;
using quorl::MenuPage;
using quorl::MenuStack;
using quorl::TickContext;
using quorl::rt::Result;
using quorl::rt::Status;
using quorl::rt::Str;
using quorl::rt::String;
using quorl::rt::Vec;
using Rows = Vec<MenuItem>;

// ---- [SECTION] rows and tables -----------------------------------------------

MenuItem plain(Str label) { return MenuItem(label, MenuItemKind::Plain); }

template <class... A>
String text(Str tmpl, const A&... args) {
    return quorl::rt::format(tmpl, args...);
}

// A NaN first argument makes the comparison false, so b comes back. position_row passes the
// computed value first and the limit second, so a NaN there ends up on the limit.
float larger(float a, float b) { return a > b ? a : b; }
float smaller(float a, float b) { return a < b ? a : b; }

// A toggle row that is one boolean setting.
struct SettingToggle {
    Str label;
    // A pointer to member lets one constexpr table serve whichever FpsSettings object is at hand:
    // toggle_row reads the flag through it, and root_row and stutter_row write the event's on
    // state through it.
    bool FpsSettings::*setting;
    Str help;
};

MenuItem toggle_row(const SettingToggle& t, const FpsSettings& st) {
    return MenuItem::toggle(t.label, st.*t.setting).with_help(t.help);
}

// The root page: five toggles, the rows that open the other pages (each
// sub-page titled with its row's label), then four commands.
constexpr SettingToggle kRootToggles[] = {
    {"Overlay", &FpsSettings::overlay, "FPS, frame times, lows and tier on screen"},
    {"Frame-time graph", &FpsSettings::graph, ""},
    {"Full stats", &FpsSettings::full_stats, "Median, P99, jitter, stutter, hitches, pools, mod cost"},
    {"Tip line", &FpsSettings::tips, "The top insight on the overlay"},
    {"Auto-tune", &FpsSettings::auto_tune, "Steps the quality tier to hold the target FPS"},
};
// Index of the "Auto-tune" entry in kRootToggles. root_row uses it to restart the governor, so the
// number has to move whenever an entry is put in before that one.
constexpr size_t kAutoTuneRow = 4;

struct PageRow {
    Str label;
    uint32_t page;
};
constexpr PageRow kPageRows[] = {
    {"Target FPS", kTargetPage},       {"Quality tier", kTierPage},     {"Auto-tune range", kRangePage},
    {"World and density", kWorldPage}, {"Stutter and flicker", kStutterPage}, {"Insights", kInsightsPage},
    {"Benchmark", kBenchPage},         {"Overlay position", kPositionPage}, {"Live stats", kLiveStatsPage},
};
// Row numbers on the root page follow the order in which root_page pushes its tables: toggles 0 to
// 4, page rows 5 to 13, commands 14 to 17. This index and RootCommand are computed from the table
// sizes, so a longer table shifts the rows after it by itself.
constexpr size_t kFirstPageRow = std::size(kRootToggles);

struct CommandRow {
    Str label;
    Str help;
};
// Held in the same order as RootCommand below, since an event carries just the row number and
// root_row picks the command by it. A new or moved command has to change in both places.
constexpr CommandRow kRootCommands[] = {
    {"Reset stats", ""},
    {"Save settings", "Writes mods\\quorl_fps\\settings.toml"},
    {"Reload perf.xml", "Re-reads mods\\quorl_fps\\perf.xml (or the built-in one)"},
    {"Restore game defaults", "Tier ULTRA, no overrides, auto-tune off"},
};
enum RootCommand : size_t {
    kResetStatsRow = kFirstPageRow + std::size(kPageRows),
    kSaveRow,
    kReloadRow,
    kRestoreRow,
};

// Row numbers of the world page, in the order in which world_page pushes its rows. Swapping two
// rows there without swapping them here would make a row change another row's setting.
enum WorldRow : size_t {
    kTrafficRow,
    kParkedRow,
    kNoRainRow,
    kClearWeatherRow,
    kKeepPostFxRow,
    kCullerRow,
    kCullRadiusRow,
    kCullNowRow,
};

// Row numbers of the range page, in the push order of range_page.
enum RangeRow : size_t {
    kBestRow,
    kLightestRow,
    kModeRow,
};

// A row number on the benchmark page is also the index into this array: rows 0 to 2 run for 30, 60
// and 120 seconds, row 3 stops the run, and row 4 shows the last result and has no effect.
constexpr uint64_t kBenchSeconds[] = {30, 60, 120};
constexpr size_t kStopBenchRow = std::size(kBenchSeconds);

// In the order of kPositionLabels. kBigger is also used by position_page to pick the row that
// shows the scale.
enum PositionRow : size_t {
    kMoveRight,
    kMoveLeft,
    kMoveDown,
    kMoveUp,
    kBigger,
    kSmaller,
    kTopRight,
    kResetPosition,
};
constexpr Str kPositionLabels[] = {"Move right", "Move left", "Move down", "Move up",
                                   "Bigger",     "Smaller",   "Top right corner", "Reset position"};
constexpr float kMoveStep = 40.0f;
// A quarter is exact in binary floating point, so steps from the home scale of 2 meet the limits
// without rounding: 5 presses down reach 0.75 and 16 presses up reach 6.
constexpr float kScaleStep = 0.25f;
constexpr float kMinScale = 0.75f;
constexpr float kMaxScale = 6.0f;
// The screen width the overlay is laid out on, and the panel's width at scale 1.
constexpr float kScreenWidth = 1920.0f;
constexpr float kPanelWidth = 190.0f;
constexpr float kHomeX = 18.0f;
constexpr float kHomeY = 18.0f;
constexpr float kHomeScale = 2.0f;

constexpr SettingToggle kStutterToggles[] = {
    {"Hitch damper", &FpsSettings::hitch_damper, "3 hitches in 6 s: traffic to 55% for 25 s, then back"},
    {"Speed guard", &FpsSettings::speed_guard, "Traffic to 70% while driving over 90 km/h (streaming)"},
    {"Smooth tier fades", &FpsSettings::smooth_fades, "Post-FX fade over 1.5 s instead of popping"},
    {"Safe culling", &FpsSettings::safe_cull, "Culler removes only what the camera can't see"},
    {"Adaptive hitch detect", &FpsSettings::adaptive_hitch, "A hitch must also be 2x the recent median frame"},
};
// These rows come after the toggles, so they are 5, 6 and 7 with five toggles and move along when
// kStutterToggles grows. The status row is display only.
enum StutterRow : size_t {
    kSpikeRow = std::size(kStutterToggles),
    kOverlayMsRow,
    kStatusRow,
};

// The steps of next_density, from full density down to none. The state "by tier" is not in the
// list; it is an empty optional, which next_density puts between the last entry and the first.
constexpr float kDensityOptions[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.1f, 0.0f};

}  // namespace

// ---- [SECTION] option cycles -------------------------------------------------

float next_option(std::span<const float> options, float value) {
    // Finds the first option not below the value and returns the one after it, wrapping at the
    // end, so the options must be in ascending order. With 10, 20 and 30, a value of 20 gives 30
    // and 30 gives 10; a value of 15 stops at 20 and also gives 30.
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i] >= value) return options[(i + 1) % options.size()];
    // Reached when the value is above the last option, or is NaN. The result is the one that a
    // value equal to the first option would get. The list must have at least two entries.
    return options[1];
}

// Cycles through seven states: by tier, 100%, 75%, 50%, 25%, 10%, 0%, then by tier again. A value
// that equals none of the steps, such as a hand-written 0.6, restarts at 100%.
std::optional<float> next_density(std::optional<float> value) {
    constexpr size_t n = std::size(kDensityOptions);
    if (!value) return kDensityOptions[0];
    // Exact float comparison is enough here, because a value set by the menu was copied from this
    // same table.
    for (size_t i = 0; i < n; ++i)
        if (*value == kDensityOptions[i]) return i + 1 < n ? std::optional<float>(kDensityOptions[i + 1]) : std::nullopt;
    return kDensityOptions[0];
}

// ---- [SECTION] pages ---------------------------------------------------------

namespace {

String root_value(uint32_t page, const FpsState& s) {
    const FpsSettings& st = s.settings;
    switch (page) {
    case kTargetPage: return text("{:.0}", st.target_fps);
    case kTierPage: return String(tier_name(s.tier));
    case kRangePage: return text("{}-{}", tier_name(st.auto_best), tier_name(st.auto_lightest));
    case kInsightsPage: return text("{}", s.insights.advice.size());
    // The caller gets its own copy of the line, and the state keeps the original for the next
    // build of the page.
    case kBenchPage: return s.last_bench_line ? s.last_bench_line->clone() : String();
    default: return String();
    }
}

Rows root_page(const FpsState& s) {
    Rows rows;
    for (const SettingToggle& t : kRootToggles) rows.push(toggle_row(t, s.settings));
    for (const PageRow& p : kPageRows) rows.push(MenuItem(p.label, MenuItemKind::Page).with_value(root_value(p.page, s)));
    for (const CommandRow& c : kRootCommands) rows.push(plain(c.label).with_help(c.help));
    return rows;
}

// Row t is tier t: row_effect hands the row number to set_tier as the tier, so no row may be put
// before or between these.
Rows tier_page(const FpsState& s) {
    Rows rows;
    for (uint32_t t = 0; t < kTierCount; ++t)
        rows.push(plain(kTiers[t].name).with_value(t == s.tier ? "ON" : "").with_help(kTiers[t].description));
    return rows;
}

// Only a target equal to the setting is marked: a hand-written 59.5 marks none.
Rows target_page(const FpsState& s) {
    Rows rows;
    // Row n stands for kTargets[n], the index that row_effect uses to set the target.
    for (float t : kTargets) rows.push(plain(text("{:.0} FPS", t)).with_value(t == s.settings.target_fps ? "ON" : ""));
    return rows;
}

// Tests whether a value is present, not whether it is zero: a density of 0 reads "0%", and just an
// empty optional reads "by tier".
String density_text(std::optional<float> v) { return v ? text("{:.0}%", *v * 100.0f) : String("by tier"); }

Rows world_page(const FpsState& s) {
    const FpsSettings& st = s.settings;
    // Rain is held by the setting or by the tier, whichever asks.
    const bool rain_held = st.no_rain || tier_spec(s.tier).no_rain;
    Rows rows;
    rows.push(plain("Traffic density").with_value(density_text(st.traffic)));
    rows.push(plain("Parked cars").with_value(density_text(st.parked)));
    // Shows the state in effect, while world_row writes st.no_rain alone. Under a tier that holds
    // rain the rebuilt row therefore stays on, whatever the setting was changed to.
    rows.push(MenuItem::toggle("No rain", rain_held).with_help("Holds rain at 0 (tiers LOW and POTATO always do)"));
    rows.push(MenuItem::toggle("Lock clear weather", st.clear_weather));
    rows.push(MenuItem::toggle("Keep game post-FX", st.keep_postfx).with_help("Tiers change only density and culling"));
    // On when a cull radius is in effect, which is asked of the culler and not read from st.cull,
    // the setting that this row writes.
    rows.push(MenuItem::toggle("Ambient culler", cull_radius_in_effect(s).has_value())
                  .with_help("Removes far-off ambient cars and people every 4 s"));
    // The same value that world_row steps on from, so a press moves on from the number on screen.
    rows.push(plain("Cull radius").with_value(text("{:.0} m", cull_now_radius(s))));
    rows.push(plain("Cull now").with_value(text("{} total", s.culled_since_start)));
    return rows;
}

Str auto_mode_label(AutoMode mode) { return mode == AutoMode::Steady ? Str("Steady") : Str("Standard"); }

Rows range_page(const FpsState& s) {
    Rows rows;
    rows.push(plain("Prettiest allowed").with_value(tier_name(s.settings.auto_best)));
    rows.push(plain("Lightest allowed").with_value(tier_name(s.settings.auto_lightest)));
    rows.push(plain("Mode")
                  .with_value(auto_mode_label(s.settings.auto_mode))
                  .with_help("Standard reacts to stutters too; Steady ignores single hitches and steps back up "
                             "when a prettier tier would hold"));
    return rows;
}

Rows bench_page(const FpsState& s) {
    Rows rows;
    for (uint64_t seconds : kBenchSeconds) rows.push(plain(text("Run {} s", seconds)));
    rows.push(plain("Stop now"));
    rows.push(plain("Last result")
                  .with_value(s.last_bench_line ? s.last_bench_line->view() : Str("none"))
                  .with_help("avg / 1% / 0.1% FPS; all in mods\\quorl_fps\\bench"));
    return rows;
}

Rows position_page(const FpsState& s) {
    Rows rows;
    for (Str label : kPositionLabels) rows.push(plain(label));
    // The scale is shown on the "Bigger" row alone, as "2.00x" for 2. It is filled in after the
    // loop because the label table holds no values, and the index holds only while the labels
    // follow PositionRow.
    rows[kBigger].value = text("{:.2}x", s.settings.overlay_scale);
    return rows;
}

String governor_text(const FpsState& s, uint64_t now_ms) {
    const Governor& g = s.governor;
    // A lock in force hides the on or off state. locked_tier is turned into a tier index only
    // after this test has found the lock in force.
    if (lock_in_force(g, now_ms))
        return text("avoiding {}", tier_name(static_cast<uint32_t>(g.locked_tier)));
    return String(s.settings.auto_tune ? "on" : "off");
}

Rows live_stats_page(const FpsState& s, uint64_t now_ms) {
    const FrameStats& f = s.stats;
    const ContextSample& c = s.context;
    const InsightStore& in = s.insights;
    Rows rows;
    auto row = [&rows](Str label, const String& value) { rows.push(plain(label).with_value(value)); };
    row("Average", text("{:.1} fps  {:.2} ms", f.avg_fps, f.mean_ms));
    row("1% low", text("{:.1} fps", f.low1_fps));
    row("0.1% low", text("{:.1} fps", f.low01_fps));
    row("Median / P99", text("{:.2} / {:.2} ms", f.median_ms, f.p99_ms));
    row("Min / Max", text("{:.2} / {:.1} ms", f.min_ms, f.max_ms));
    row("Jitter", text("{:.2} ms", f.jitter_ms));
    row("Stutter", text("{:.2}%", f.stutter_pct));
    // "Reset stats" empties the window but keeps the lifetime count, so the two numbers part after
    // it.
    row("Samples", text("{} in window, {} total", f.samples, s.main_window.lifetime_count()));
    row("Hitches", text("{} (>{:.0} ms)", s.rows_taken, s.settings.spike_ms));
    row("Pools", text("{} peds {} veh {} obj", s.pools.peds, s.pools.vehicles, s.pools.objects));
    // Microseconds to milliseconds: 2500 is shown as 2.50.
    row("Mod cost", text("{:.2} ms per second", static_cast<double>(s.cost_last_second_us) / 1000.0));
    row("Hitches this session", text("{}", s.hitch_frames));
    // The factor 3.6 turns metres per second into km/h, so 25 is shown as 90.
    row("Speed / camera turn", text("{:.0} km/h / {:.0} deg/s", c.speed * 3.6f, c.camera_turn));
    // Milliseconds to minutes: 5400000 is shown as 90.
    row("Sessions / play", text("{} / {:.0} min", in.sessions, static_cast<double>(in.play_ms) / 60000.0));
    row("Governor", governor_text(s, now_ms));
    return rows;
}

// The advice rows (or the one placeholder), then the two commands.
Rows insights_page(const FpsState& s) {
    Rows rows;
    for (const Advice& a : s.insights.advice) rows.push(plain(a.title).with_help(a.body));
    // The placeholder takes row 0, which puts the two commands at rows 1 and 2. insights_write_row
    // counts it the same way, so both must change together.
    if (rows.empty()) rows.push(plain("No insights yet").with_help("Play a while; data builds across sessions"));
    rows.push(plain("Write report now").with_help("mods\\quorl_fps\\insights\\insights.txt"));
    rows.push(plain("Reset insight data").with_help("Forget every session so far"));
    return rows;
}

// The row of "Write report now"; "Reset insight data" follows it.
size_t insights_write_row(const FpsState& s) { return s.insights.advice.empty() ? 1 : s.insights.advice.size(); }

Str stutter_status(const FpsState& s, uint64_t now_ms) {
    // Asked first, so that damping is named even when the density scale is lowered at the same
    // time.
    if (damping(s, now_ms)) return "DAMPING";
    // The margin below 1 keeps a tiny rounding error from counting as a reduction. With damping
    // ruled out above, a lower scale such as 0.7 is put down to the speed guard.
    if (s.density_scale < 0.999f) return "SPEED GUARD";
    return "normal";
}

Rows stutter_page(const FpsState& s, uint64_t now_ms) {
    const FpsSettings& st = s.settings;
    Rows rows;
    for (const SettingToggle& t : kStutterToggles) rows.push(toggle_row(t, st));
    rows.push(plain("Hitch threshold").with_value(text("{:.0} ms", st.spike_ms)));
    rows.push(plain("Overlay refresh")
                  .with_value(text("{} ms", st.overlay_ms))
                  .with_help("Slower refresh = calmer numbers, less UI work"));
    rows.push(plain("Status").with_value(stutter_status(s, now_ms)));
    return rows;
}

}  // namespace

// Builds the rows afresh from the state without changing it. handle relies on that: it calls this
// to count the rows before it acts, to fill a page it opens, and to refresh a page after an
// effect. An unknown page id gives no rows.
Rows build_page(uint32_t page_id, const FpsState& s, uint64_t now_ms) {
    switch (page_id) {
    case kRootPage: return root_page(s);
    case kTierPage: return tier_page(s);
    case kTargetPage: return target_page(s);
    case kWorldPage: return world_page(s);
    case kRangePage: return range_page(s);
    case kBenchPage: return bench_page(s);
    case kPositionPage: return position_page(s);
    case kLiveStatsPage: return live_stats_page(s, now_ms);
    case kInsightsPage: return insights_page(s);
    case kStutterPage: return stutter_page(s, now_ms);
    default: return Rows();
    }
}

// ---- [SECTION] row effects ---------------------------------------------------

namespace {

Status save_settings(FpsState& s, quorl::Runtime& r) {
    // A failed save returns its error, and the message that claims success is not shown.
    if (Status st = save_fps_settings(s.settings, r); !st) return st;
    return show("FPS framework settings saved");
}

Status reload_perf_xml(FpsState& s, TickContext& ctx) {
    // The document is read first, so that the world controls are applied with the reloaded tiers.
    // A failure at either step ends the action without the message, and a reload that succeeded is
    // not undone when applying fails.
    if (Status st = reload_tier_document(s, ctx.runtime); !st) return st;
    if (Status st = apply_world_controls(s, ctx.runtime, ctx.now_ms); !st) return st;
    return show("perf.xml reloaded");
}

Status root_row(FpsState& s, TickContext& ctx, const MenuEvent& e) {
    if (e.row < std::size(kRootToggles)) {
        s.settings.*kRootToggles[e.row].setting = e.on;
        // Runs when auto-tune is switched off as well as on, so the governor begins anew after
        // either change.
        if (e.row == kAutoTuneRow) reset_governor(s);
        return {};
    }
    switch (e.row) {
    case kResetStatsRow: reset_stats(s); return {};
    case kSaveRow: return save_settings(s, ctx.runtime);
    case kReloadRow: return reload_perf_xml(s, ctx);
    case kRestoreRow: return restore_game_defaults(s);
    // Page rows do not get here, because handle opens their page before it asks for a row effect.
    default: return {};
    }
}

Status world_row(FpsState& s, TickContext& ctx, const MenuEvent& e) {
    FpsSettings& st = s.settings;
    // Cases that break go on to apply_world_controls below, so the change takes effect at once.
    // Cases that return, the culler ones, skip that step.
    switch (e.row) {
    // Changes the stored choice only; the call after the switch applies it to the world.
    case kTrafficRow: st.traffic = next_density(st.traffic); break;
    case kParkedRow: st.parked = next_density(st.parked); break;
    case kNoRainRow: st.no_rain = e.on; break;
    case kClearWeatherRow: st.clear_weather = e.on; break;
    case kKeepPostFxRow: st.keep_postfx = e.on; break;
    // The culler reads these by itself at its next pass.
    case kCullerRow: st.cull = e.on; return {};
    case kCullRadiusRow:
        // Steps from the radius the row shows, not from st.cull_radius, so the first press also
        // moves on from the number on screen.
        st.cull_radius = next_option(kCullRadiusOptions, cull_now_radius(s));
        // Goes with the radius: whether one was chosen is kept in this flag, where traffic and
        // parked use an optional.
        st.cull_radius_valid = true;
        return {};
    case kCullNowRow: return cull_now(s);
    default: return {};
    }
    return apply_world_controls(s, ctx.runtime, ctx.now_ms);
}

// Prettiest steps lighter up to the lightest, then back to ULTRA; lightest
// steps lighter up to POTATO, then down to the prettiest. The mode switches
// between the two and, as a switch of auto-tune does, restarts the governor.
void range_row(FpsState& s, size_t row) {
    // Handled before the range is touched, so a change of mode leaves both tiers as they are.
    if (row == kModeRow) {
        s.settings.auto_mode = s.settings.auto_mode == AutoMode::Steady ? AutoMode::Standard : AutoMode::Steady;
        reset_governor(s);
        return;
    }
    // Both ends are worked out in locals and handed over as a pair, so set_governor_range receives
    // the changed end together with the unchanged one.
    uint32_t best = s.settings.auto_best;
    uint32_t lightest = s.settings.auto_lightest;
    // Either branch keeps best at or below lightest. With lightest at 3, best goes from 2 to 3 and
    // then, as 4 % 4, to 0; with lightest at 0 it stays 0. The other branch wraps to best and not
    // to 0, since a smaller value would turn the range round. handle lets no row past the mode row
    // through, so the else means the lightest row.
    if (row == kBestRow)
        best = (best + 1) % (lightest + 1);
    else
        lightest = lightest < kLightestTier ? lightest + 1 : best;
    set_governor_range(s, best, lightest);
}

void bench_row(FpsState& s, TickContext& ctx, size_t row) {
    // The row number picks the length. "Stop now" does nothing when no benchmark is present, and
    // "Last result" matches neither test.
    if (row < std::size(kBenchSeconds))
        start_benchmark(s, ctx.now_ms, kBenchSeconds[row]);
    else if (row == kStopBenchRow && s.benchmark)
        finish_benchmark(s, ctx.runtime, ctx.now_ms);
}

void position_row(FpsSettings& st, size_t row) {
    switch (row) {
    case kMoveRight: st.overlay_x += kMoveStep; break;
    // Left and up stop at 0: from the home position 18 - 40 is -22, which becomes 0, and a move
    // right then gives 40, not 18.
    case kMoveLeft: st.overlay_x = larger(st.overlay_x - kMoveStep, 0.0f); break;
    case kMoveDown: st.overlay_y += kMoveStep; break;
    case kMoveUp: st.overlay_y = larger(st.overlay_y - kMoveStep, 0.0f); break;
    case kBigger: st.overlay_scale = smaller(st.overlay_scale + kScaleStep, kMaxScale); break;
    case kSmaller: st.overlay_scale = larger(st.overlay_scale - kScaleStep, kMinScale); break;
    case kTopRight:
        // Puts the panel's right edge on the edge of the layout: at scale 2 that is 1920 - 380 =
        // 1540, and at the largest scale, 6, it is 780. The position is computed once, so a later
        // change of scale leaves x where it is.
        st.overlay_x = kScreenWidth - kPanelWidth * st.overlay_scale;
        st.overlay_y = kHomeY;
        break;
    case kResetPosition:
        st.overlay_x = kHomeX;
        st.overlay_y = kHomeY;
        st.overlay_scale = kHomeScale;
        break;
    default: break;
    }
}

// An advice row shows its body; "No insights yet" does nothing.
Status insights_row(FpsState& s, quorl::Runtime& r, size_t row) {
    const size_t write_row = insights_write_row(s);
    // With an empty list no row passes this test, and the placeholder's row 0 falls through to the
    // end, as the write row is then 1.
    if (row < s.insights.advice.size()) return show(s.insights.advice[row].body.view());
    if (row == write_row) return write_insights_report(s, r);
    if (row == write_row + 1) {
        // Changes the store that the page is built from; the rebuild in handle then shows the rows
        // that are left.
        reset_insights(s.insights, r, s.settings.target_fps, s.settings.auto_tune, s.tier);
        return show("Insight data reset");
    }
    return {};
}

void stutter_row(FpsSettings& st, const MenuEvent& e) {
    // The toggles come first on the page, so a row number below their count is also the index into
    // the table.
    if (e.row < std::size(kStutterToggles)) {
        st.*kStutterToggles[e.row].setting = e.on;
        return;
    }
    if (e.row == kSpikeRow) st.spike_ms = next_option(kSpikeOptions, st.spike_ms);
    // next_option works on floats, so the whole milliseconds are converted there and back. A float
    // holds whole numbers exactly up to 16777216.
    if (e.row == kOverlayMsRow)
        st.overlay_ms = static_cast<uint64_t>(next_option(kOverlayMsOptions, static_cast<float>(st.overlay_ms)));
}

// The effect of a row that opens no page. Live stats rows have none: the
// rebuild after it refreshes their values.
Status row_effect(FpsState& s, TickContext& ctx, const MenuEvent& e) {
    switch (e.page_id) {
    case kRootPage: return root_row(s, ctx, e);
    case kTierPage: return set_tier(s, ctx.runtime, ctx.now_ms, static_cast<uint32_t>(e.row), "menu");
    // The row is not checked here. handle has already turned away rows past the end of the page,
    // and target_page builds one row for each entry of kTargets.
    case kTargetPage: set_governor_target(s, kTargets[e.row]); return {};
    case kWorldPage: return world_row(s, ctx, e);
    case kRangePage: range_row(s, e.row); return {};
    case kBenchPage: bench_row(s, ctx, e.row); return {};
    case kPositionPage: position_row(s.settings, e.row); return {};
    case kInsightsPage: return insights_row(s, ctx.runtime, e.row);
    case kStutterPage: stutter_row(s.settings, e); return {};
    default: return {};
    }
}

// The root row's page, when it opens one.
const PageRow* opened_page(const MenuEvent& e) {
    // Accepts root rows 5 to 13 and maps them to table entries 0 to 8. The result points into a
    // static table, so it stays valid while the page is built and pushed.
    if (e.page_id != kRootPage || e.row < kFirstPageRow || e.row >= kFirstPageRow + std::size(kPageRows)) return nullptr;
    return &kPageRows[e.row - kFirstPageRow];
}

}  // namespace

// ---- [SECTION] handle and the menu object ------------------------------------

Status handle(FpsState& s, TickContext& ctx, MenuStack& stack, const MenuEvent& e) {
    if (e.kind != MenuEventKind::Activate && e.kind != MenuEventKind::Toggle) return {};
    // Comes before the row check, so that the count and the row's effect work from the same advice
    // list.
    if (s.insights.advice_due) refresh_tips(s);
    // The page as the state shows it now says which rows exist (the
    // Insights page's count follows the advice list).
    if (e.row >= build_page(e.page_id, s, ctx.now_ms).size()) return {};

    if (const PageRow* p = opened_page(e)) {
        // The page shows the advice as it is now.
        if (p->page == kInsightsPage) refresh_tips(s);
        // The pushed page takes its rows from the state at this moment. No row effect runs for a
        // row that opens a page.
        stack.push(MenuPage(p->page, p->label, build_page(p->page, s, ctx.now_ms)));
        return {};
    }

    // On failure the error goes to the caller and the page keeps its old rows, though settings
    // changed before the failure stay changed.
    if (Status st = row_effect(s, ctx, e); !st) return st;
    // Row values are text made when the page was built, so a change shows only after a rebuild.
    // The rows are replaced only if the top page is still the one the event came from; otherwise
    // they would land on another page.
    if (!stack.empty() && stack.back().page_id == e.page_id) stack.back().set_items(build_page(e.page_id, s, ctx.now_ms));
    return {};
}

quorl::MenuPage root_menu(FpsState& s, uint64_t now_ms) {
    // The Insights row shows the number of advice entries, so advice that is due is refreshed
    // before the page is built.
    if (s.insights.advice_due) refresh_tips(s);
    return MenuPage(kRootPage, kMenuTitle, build_page(kRootPage, s, now_ms));
}

quorl::MenuDef menu_def(const FpsShared& shared) {
    quorl::MenuDef m;
    m.title = String(kMenuTitle);
    // Both callbacks capture shared by value, so they do not depend on the caller's reference
    // staying alive. Each takes the state once and holds it in a local until it returns; root_menu
    // and handle get it as a plain reference and do not take it again.
    m.build_root = [shared](TickContext& ctx) -> Result<MenuPage> {
        FpsAccess s = shared.take();
        return root_menu(*s, ctx.now_ms);
    };
    m.handle = [shared](TickContext& ctx, MenuStack& stack, const MenuEvent& e) -> Status {
        FpsAccess s = shared.take();
        return handle(*s, ctx, stack, e);
    };
    return m;
}

}  // namespace fps::menu_ui
