// The report page: one self-contained HTML file (styles, scripts and data
// inline) of what was read from a game folder.
#pragma once

#include "game_folder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace report {

// The page. `compare` names the two runs compared when the page opens (by run
// number; the last two runs when empty).
std::string build_page(const ReportInput& in, const std::vector<uint64_t>& compare);

// Text for HTML content and attribute values.
std::string html_escape(const std::string& s);

// A JSON string literal, safe inside a <script> element.
std::string json_string(const std::string& s);

}  // namespace report
