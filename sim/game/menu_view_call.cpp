/*
 * Splits rows text into at most ten rows of tab-separated fields, giving one placeholder row for
 * empty text.
 */
#include "menu_view_call.h"

namespace sim {

namespace {

constexpr size_t kMaxRows = 10;

// Moves `at` past the tab; without one it moves to the line's end, so later calls return empty
// fields.
std::string field(const std::string& line, size_t& at) {
    size_t tab = line.find('\t', at);
    std::string f = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
    at = tab == std::string::npos ? line.size() : tab + 1;
    return f;
}

}  // namespace

std::vector<MenuViewRow> menu_view_rows(const std::string& rows) {
    std::vector<MenuViewRow> out;
    // `start` may equal the size: text ending in a newline yields one last empty row.
    for (size_t start = 0; !rows.empty() && start <= rows.size() && out.size() < kMaxRows;) {
        size_t end = rows.find('\n', start);
        std::string line = rows.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t at = 0;
        std::string marker = field(line, at);
        MenuViewRow row;
        row.marker = marker.size() == 1 ? marker[0] : 0;
        row.label = field(line, at);
        row.value = field(line, at);
        out.push_back(row);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (out.empty()) out.push_back({0, "No matches", ""});
    return out;
}

}  // namespace sim
