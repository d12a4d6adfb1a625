// The mod's menu: ten pages of rows built afresh from FpsState whenever they
// are shown, and what each row does. The menu keeps no state of its own;
// its changes to the settings live in memory until "Save settings".
#pragma once

#include "error.h"
#include "menu.h"
#include "text.h"
#include "vec.h"

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <span>

namespace quorl {
struct TickContext;
}

namespace fps {

struct FpsState;
class FpsShared;

namespace menu_ui {

inline constexpr uint32_t kRootPage = 1;
inline constexpr uint32_t kTierPage = 2;
inline constexpr uint32_t kTargetPage = 3;
inline constexpr uint32_t kWorldPage = 4;
inline constexpr uint32_t kRangePage = 5;
inline constexpr uint32_t kBenchPage = 6;
inline constexpr uint32_t kPositionPage = 7;
inline constexpr uint32_t kLiveStatsPage = 8;
inline constexpr uint32_t kInsightsPage = 9;
inline constexpr uint32_t kStutterPage = 10;

inline constexpr quorl::rt::Str kMenuTitle = "Quorl FPS Framework";

// The rows of a page from the state at `now_ms`; an unknown page has none.
quorl::rt::Vec<quorl::MenuItem> build_page(uint32_t page_id, const FpsState& s, uint64_t now_ms);

// One menu event. Activate and Toggle do their row's work: a row that opens a
// page pushes it and returns; any other row's page, when it is on top, gets
// its rows again (the selection stays, clamped). A failing row returns its
// error and leaves the rows as they were. Other events, unknown pages and
// rows past a page's end do nothing.
// The advice is built first when it is due.
quorl::rt::Status handle(FpsState& s, quorl::TickContext& ctx, quorl::MenuStack& stack, const quorl::MenuEvent& e);

// The root page as the menu opens, with the advice built first when the
// store's load left it due (a menu opened before the first update step).
quorl::MenuPage root_menu(FpsState& s, uint64_t now_ms);

// The menu object of the mod's definition: each callback takes the state
// for its run.
quorl::MenuDef menu_def(const FpsShared& shared);

// ---- The option cycles of the rows -------------------------------------------

// The option after the first one not smaller than `value`; the last wraps to
// the first, and a value above every option goes to the second.
float next_option(std::span<const float> options, float value);

inline constexpr float kCullRadiusOptions[] = {150, 200, 300, 400, 600, 900};
inline constexpr float kSpikeOptions[] = {33, 50, 75, 100, 150};
inline constexpr float kOverlayMsOptions[] = {250, 500, 1000, 2000};

// traffic and parked: unset ("by tier"), 1.0, 0.75, 0.5, 0.25, 0.1, 0.0,
// unset again; a value not in the list (written by hand) goes to 1.0.
std::optional<float> next_density(std::optional<float> value);

// The fps targets of the Target FPS page.
inline constexpr float kTargets[] = {30, 40, 45, 50, 60, 72, 75, 90, 100, 120, 144, 165, 240};

}  // namespace menu_ui

}  // namespace fps
