/*
 * Collects the numbered advice from the insights reports below a game folder and lays it out as
 * indented text. advice_summary() drives the rest: find_insight_reports() lists the paths, each
 * file is read whole, read_report_advice() turns its text into entries, and format_advice() prints
 * them. Nothing is kept between calls, and no step reports an error: a file that can't be read
 * just has no entries.
 */
#include "advice_summary.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace sim {

namespace {

// "{n:>2}. {title}": the title, or nothing when the line is not an entry's first.
bool entry_title(const std::string& line, std::string* title) {
    size_t at = 0;
    while (at < line.size() && line[at] == ' ') ++at;
    size_t digits = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    // Both the digits and ". " are required: " 3. Cap" has its digit at 1 and ". " at 2, which
    // leaves "Cap".
    if (at == digits || line.compare(at, 2, ". ") != 0) return false;
    *title = line.substr(at + 2);
    return true;
}

}  // namespace

std::vector<AdviceEntry> read_report_advice(const std::string& text) {
    std::vector<AdviceEntry> out;
    std::istringstream in(text);
    std::string line;
    bool in_advice = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!in_advice) {
            in_advice = line == "Advice (most useful first)";
            continue;
        }
        std::string title;
        if (entry_title(line, &title)) {
            out.push_back({title, ""});
        } else if (!out.empty() && line.rfind("    ", 0) == 0) {
            // Wrapped body lines are joined with one space. Indented lines before the first title
            // are dropped, as there is no entry to take them.
            std::string& body = out.back().body;
            body += (body.empty() ? "" : " ") + line.substr(4);
        }
    }
    return out;
}

std::vector<std::string> find_insight_reports(const std::string& game_dir) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::path mods = fs::path(game_dir) / "mods";
    // A missing mods folder sets `ec`, which ends the loop before its first pass and leaves the
    // list empty.
    for (auto it = fs::directory_iterator(mods, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        fs::path report = it->path() / "insights" / "insights.txt";
        std::error_code e;
        // `e` is separate from `ec` so that a folder without a report doesn't stop the walk.
        if (fs::is_regular_file(report, e)) out.push_back("mods/" + it->path().filename().string() + "/insights/insights.txt");
    }
    // Directory order is unspecified; sorting keeps the summary's order stable between runs.
    std::sort(out.begin(), out.end());
    return out;
}

std::string format_advice(const std::string& report, const std::vector<AdviceEntry>& advice, size_t most) {
    std::ostringstream ss;
    ss << "  advice the mod gave (" << report << ")" << (advice.empty() ? ": none\n" : ":\n");
    size_t shown = std::min(advice.size(), most);
    for (size_t i = 0; i < shown; ++i) {
        ss << "    " << (i + 1 < 10 ? " " : "") << i + 1 << ". " << advice[i].title << "\n";
        if (!advice[i].body.empty()) ss << "        " << advice[i].body << "\n";
    }
    if (shown < advice.size()) ss << "    (+" << advice.size() - shown << " more)\n";
    return ss.str();
}

std::string advice_summary(const std::string& game_dir) {
    std::string out;
    for (const std::string& report : find_insight_reports(game_dir)) {
        std::ifstream in(fs::path(game_dir) / report, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out += format_advice(report, read_report_advice(text.str()));
    }
    return out;
}

}  // namespace sim
