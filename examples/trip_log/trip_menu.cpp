// The menu's one page: the trip under way, the log's totals and "Clear log".
#include "trip_mod.h"

#include "fmt.h"
#include "game.h"
#include "mod.h"

namespace trip_log {

using quorl::MenuEvent;
using quorl::MenuEventKind;
using quorl::MenuItem;
using quorl::MenuItemKind;
using quorl::MenuPage;
using quorl::MenuStack;
using quorl::TickContext;
using quorl::rt::Result;
using quorl::rt::Status;

namespace {

// The order must match the pushes in menu_rows, because handle compares the event's row index with
// kClearRow. "Clear log" is the sixth push and so row 5; a row added above it needs its place here
// too, or Enter would clear the log from the wrong row.
enum Row : size_t { kTripRow, kTripTopRow, kTripsRow, kDistanceRow, kTopRow, kClearRow };

String kmh_text(float kmh) { return quorl::rt::format("{:.0} km/h", static_cast<double>(kmh)); }

MenuItem info(Str label, Str value, Str help) { return MenuItem(label, MenuItemKind::Plain).with_value(value).with_help(help); }

Status handle(TripState& s, TickContext& ctx, MenuStack& stack, const MenuEvent& e) {
    if (e.page_id != kRootPage) return {};
    if (e.kind == MenuEventKind::Activate && e.row == kClearRow) {
        // clear_trips empties the log in memory before it writes the file, so a failed write
        // returns here with the log already cleared, without the notification and with the old
        // figures still on the page.
        if (Status st = clear_trips(s, ctx.runtime, ctx.now_ms); !st) return st;
        if (Result<bool> shown = quorl::notify("Trip log cleared"); !shown) return shown.error();
    }
    // The figures are the state's when the menu opened; every event on the
    // page (Enter on any row) brings them up to date.
    if (!stack.empty() && stack.back().page_id == kRootPage) stack.back().set_items(menu_rows(s, ctx.now_ms));
    return {};
}

}  // namespace

Vec<MenuItem> menu_rows(const TripState& s, uint64_t now_ms) {
    // One summary at one time feeds all the rows, so the figures agree with each other.
    const TripSummary sum = summarize(s.log, s.session_ms(now_ms));
    Vec<MenuItem> rows;
    String trip = String("none");
    String trip_top = String("-");
    // These placeholders stay when no trip is under way.
    if (sum.in_trip) {
        trip = quorl::rt::format("{:.2} km, ", sum.current_km);
        append_duration(trip, sum.current_ms);
        trip_top = kmh_text(sum.current_top_kmh);
    }
    rows.push(info("This trip", trip.view(), "Distance and time since you got into this vehicle; Enter updates the figures"));
    rows.push(info("Top speed this trip", trip_top.view(), "The fastest the vehicle went on this trip"));
    rows.push(info("Trips logged", quorl::rt::format("{}", sum.trips).view(), "Finished trips in trips.csv"));
    rows.push(info("Distance in all", quorl::rt::format("{:.1} km", sum.total_km).view(), "Every trip in the log, this one too"));
    rows.push(info("Top speed in all", kmh_text(sum.top_kmh).view(), "The fastest trip in the log"));
    rows.push(MenuItem("Clear log", MenuItemKind::Plain).with_help("Forgets every trip and empties trips.csv"));
    return rows;
}

quorl::MenuDef menu_def(const TripShared& shared) {
    quorl::MenuDef m;
    m.title = String(kMenuTitle);
    // Ctrl+Insert is quorl_fps's menu.
    m.key = quorl::bind(quorl::kCtrl | quorl::kShift, quorl::Key::Insert);
    // Each callback keeps its own copy of the handle, which keeps the record alive as long as the
    // menu definition. The access lasts until the callback returns, so code called from here must
    // work on the TripState it is given: a second take() is fatal.
    m.build_root = [shared](TickContext& ctx) -> Result<MenuPage> {
        TripAccess s = shared.take();
        return MenuPage(kRootPage, kMenuTitle, menu_rows(*s, ctx.now_ms));
    };
    m.handle = [shared](TickContext& ctx, MenuStack& stack, const MenuEvent& e) -> Status {
        TripAccess s = shared.take();
        return handle(*s, ctx, stack, e);
    };
    return m;
}

}  // namespace trip_log
