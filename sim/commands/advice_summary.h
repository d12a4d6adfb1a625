// The advice a mod's insights report gave, for the end of a run: the entries
// under its "Advice (most useful first)" heading, titles and bodies.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

struct AdviceEntry {
    std::string title;
    std::string body;
};

// The advice entries of a report's text, best first, as the report lists
// them ("{n:>2}. {title}", then the body indented by four spaces).
std::vector<AdviceEntry> read_report_advice(const std::string& text);

// The insights reports below a game folder (mods/*/insights/insights.txt),
// relative with "/", sorted.
std::vector<std::string> find_insight_reports(const std::string& game_dir);

// The summary's lines for one report: a heading naming it, then at most
// `most` entries and how many more there were.
std::string format_advice(const std::string& report, const std::vector<AdviceEntry>& advice, size_t most = 10);

// format_advice of every report below the game folder; empty without any.
std::string advice_summary(const std::string& game_dir);

}  // namespace sim
