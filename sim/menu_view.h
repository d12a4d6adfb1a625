// quorl-sim's drawing of the menu view as the user-interface movie draws it
// after `quorl_set`: banner, search bar, up to ten rows and the help line, in
// the view's own units, scaled 1.5 and moved by (-36, -36) onto the stage.
#pragma once

#include "canvas.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The last quorl_set the movie took, and whether the view shows.
struct MenuViewCall {
    std::string title;
    std::optional<std::string> search;  // null: no search bar text
    std::string position, rows, help;
    int32_t selected = -1;
};

// One line of the rows text: "{marker}\t{label}\t{value}".
struct MenuViewRow {
    char marker = 0;  // '0' toggle off, '1' toggle on, 'a' row with a value, 's' opens a page
    std::string label, value;
};

// The rows the view draws: at most ten, and the one "No matches" row for a
// page without rows.
std::vector<MenuViewRow> menu_view_rows(const std::string& rows);

// Draws the menu view as the movie does onto a 1920×1080 stage canvas.
void draw_menu_view(Canvas& stage, const MenuViewCall& view);

}  // namespace sim
