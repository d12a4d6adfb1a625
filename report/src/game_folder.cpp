// Reads the mod's files of a game folder for the report.
#include "game_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace report {

namespace {

// The file's bytes, or nothing with a note when it is missing or unreadable.
std::optional<std::string> read_file(const fs::path& path, const std::string& name, const std::string& missing,
                                     Notes& notes) {
    // The error code overload keeps the check from throwing; a path that can't be examined is
    // treated like a missing file.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        notes.push_back(name + " is missing: " + missing);
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The test is on the input stream, which has failed if the file could not be opened. An empty
    // file sets the failure on `text` instead, so it comes back as an empty string and its reader
    // judges it.
    if (!in) {
        notes.push_back(name + " could not be read: " + missing);
        return std::nullopt;
    }
    return text.str();
}

}  // namespace

// Fills the report in a fixed order, and each step adds its notes to the same list. The runs come
// first because their numbers decide which frame files are opened.
ReportInput read_game_folder(const std::string& game_dir) {
    ReportInput in;
    in.game_dir = game_dir;
    const fs::path mod = fs::path(game_dir) / "mods" / "quorl_fps";
    std::error_code ec;
    // Without the mod's folder each later read would fail, so one note stands in for a whole list
    // of missing files.
    if (!fs::is_directory(mod, ec)) {
        in.notes.push_back("There is no mods/quorl_fps folder in " + game_dir +
                           ": the mod has not run in this game folder yet.");
        return in;
    }
    if (auto text = read_file(mod / "bench" / "results.txt", "bench/results.txt",
                              "no benchmark has finished yet (Ctrl+PageDown starts one)", in.notes))
        in.runs = read_results(*text, in.notes);
    // Counts how often each run number occurs. File names are built from the number alone, so runs
    // that share a number share one file; the map also gives the loops below one pass per number,
    // in ascending order.
    std::map<uint64_t, size_t> seen;
    for (const BenchRun& run : in.runs) ++seen[run.number];
    for (const auto& [number, times] : seen)
        if (times > 1)
            in.notes.push_back("run #" + run_number_text(number) + " appears " + std::to_string(times) +
                               " times in bench/results.txt (the run numbers started again); " +
                               bench_file_name(number) + " holds the frames of the last one only");
    for (const auto& [number, times] : seen) {
        const std::string name = "bench/" + bench_file_name(number);
        // A missing file leaves no entry for this number, while a file with a wrong header leaves
        // an empty one. The page writer looks the number up with find and copes with both.
        if (auto text = read_file(mod / "bench" / bench_file_name(number), name,
                                  "run #" + run_number_text(number) + " has no frame times to chart", in.notes))
            in.samples[number] = read_bench_csv(*text, name, in.notes);
    }
    if (auto text = read_file(mod / "hitches.csv", "hitches.csv", "no hitch has been logged yet", in.notes))
        in.hitches = read_hitches(*text, in.notes);
    if (auto text = read_file(mod / "insights" / "data.txt", "insights/data.txt",
                              "the insight store has not been saved yet", in.notes))
        in.insights = read_insight_data(*text, in.notes);
    if (auto text = read_file(mod / "insights" / "insights.txt", "insights/insights.txt",
                              "there is no advice yet", in.notes))
        in.advice = read_advice(*text, in.notes);
    return in;
}

}  // namespace report
