// Reader of the advice section of insights/insights.txt.
#include "insight_advice.h"

#include "text.h"

namespace report {

namespace {

// Must match a line of the report exactly; whatever stands before it is skipped.
constexpr std::string_view kHeading = "Advice (most useful first)";

// The title of "{n:>2}. {title}" when the line has that form and counts `n`.
bool read_title(std::string_view line, size_t n, std::string& title) {
    // Pads to two characters as the report does: entry 3 must begin with " 3. " and entry 10 with
    // "10. ".
    std::string number = std::to_string(n);
    if (number.size() < 2) number = " " + number;
    std::string head = number + ". ";
    if (line.substr(0, head.size()) != head) return false;
    title = std::string(line.substr(head.size()));
    return true;
}

}  // namespace

std::vector<AdviceEntry> read_advice(std::string_view text, Notes& notes) {
    std::vector<AdviceEntry> advice;
    std::vector<std::string_view> lines = split_lines(text);
    size_t i = 0;
    while (i < lines.size() && lines[i] != kHeading) ++i;
    if (i == lines.size()) {
        notes.push_back("insights/insights.txt has no \"Advice (most useful first)\" section; no advice is shown");
        return advice;
    }
    // An entry takes two lines, title then body, hence the step of two. The expected number is one
    // more than the entries read so far, so a gap or a repeated number ends the list.
    for (++i; i < lines.size(); i += 2) {
        AdviceEntry e;
        const bool has_body = i + 1 < lines.size() && lines[i + 1].substr(0, 4) == "    ";
        if (!read_title(lines[i], advice.size() + 1, e.title) || !has_body) {
            notes.push_back("insights/insights.txt line " + std::to_string(i + 1) +
                            " is not an advice entry; the advice after it is not shown");
            // After a line of another form it is unclear where the next pair starts, so reading
            // stops here and the entries already read are kept.
            break;
        }
        e.body = std::string(lines[i + 1].substr(4));
        advice.push_back(std::move(e));
    }
    return advice;
}

}  // namespace report
