// What the user-interface movie's menu view was last told: the arguments of
// the last quorl_set it took, kept by the game's user interface, and its rows
// text read as the movie reads it (the record names the selected row, the
// menu view draws them).
#pragma once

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

}  // namespace sim
