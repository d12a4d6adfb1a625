// The advice of the insights report, insights/insights.txt: the entries under
// its "Advice (most useful first)" heading, best first.
#pragma once

#include "notes.h"

#include <string>
#include <string_view>
#include <vector>

namespace report {

struct AdviceEntry {
    std::string title, body;
};

// Every entry ("{n:>2}. {title}", then the body indented by four spaces). A
// report without the heading, or with lines under it in another form, gives
// a note.
std::vector<AdviceEntry> read_advice(std::string_view text, Notes& notes);

}  // namespace report
