// quorl-report: writes the player's report page of a game folder (the mod's
// benchmark runs, hitch log and insights) as one self-contained HTML file.
#include "game_folder.h"
#include "page.h"
#include "text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    CLI::App app{"Writes the report page of the quorl_fps mod's files in a game folder: benchmark runs to compare, "
                 "where and why the game hitches, and what the insight store learned"};
    // Options begin with "-" on Windows too, so that a folder such as "/games/x"
    // is not read as an option there.
    app.allow_windows_style_options(false);
    std::string game_dir, out_path, runs_text;
    app.add_option("GAME_FOLDER", game_dir, "The game folder (the one with mods/quorl_fps/ in it)")->required();
    app.add_option("--out", out_path, "The page to write (default: GAME_FOLDER/report.html)");
    app.add_option("--runs", runs_text, "The two benchmark runs compared when the page opens, e.g. 3,7 "
                                        "(default: the last two)");
    // On a parse error, and for --help, this macro returns from main with CLI11's exit code, so
    // nothing is read or written.
    CLI11_PARSE(app, argc, argv);
    if (out_path.empty()) out_path = game_dir + "/report.html";

    // Read before --runs is checked, because the check needs the run numbers found in the folder.
    report::ReportInput in = report::read_game_folder(game_dir);
    // Left empty without --runs, which leaves the choice to the page.
    std::vector<uint64_t> compare;
    if (!runs_text.empty()) {
        // Each part must be a number that occurs among the runs. "3,x" stops at the x, and a
        // number that was not found is named in the message, so the user sees which half is wrong.
        for (std::string_view part : report::split(runs_text, ",")) {
            std::optional<uint64_t> n = report::read_count(part);
            if (!n || std::none_of(in.runs.begin(), in.runs.end(),
                                   [&](const report::BenchRun& r) { return r.number == *n; })) {
                std::fprintf(stderr, "quorl-report: --runs: there is no benchmark run \"%s\" in %s\n",
                             std::string(part).c_str(), game_dir.c_str());
                return 2;
            }
            compare.push_back(*n);
        }
        // Checked after the loop, so "3" and "3,7,9" get this message only if all their numbers
        // exist.
        if (compare.size() != 2) {
            std::fprintf(stderr, "quorl-report: --runs takes two run numbers, e.g. 3,7\n");
            return 2;
        }
    }

    // Opened after the arguments have been checked: opening empties an existing page, and a
    // mistyped --runs should leave the old one alone. Binary mode keeps the line ends as built.
    std::ofstream out(out_path, std::ios::binary);
    out << report::build_page(in, compare);
    // Closing flushes the buffer, so an error such as a full disk shows up in the stream state
    // tested next.
    out.close();
    if (!out) {
        std::fprintf(stderr, "quorl-report: can't write %s\n", out_path.c_str());
        return 1;
    }
    std::printf("quorl-report: wrote %s (%zu runs, %zu hitches, %zu notes)\n", out_path.c_str(), in.runs.size(),
                in.hitches.size(), in.notes.size());
    // Notes don't change the exit code: 0 means the page was written, 1 that it could not be, 2 a
    // bad --runs.
    for (const std::string& n : in.notes) std::printf("  note: %s\n", n.c_str());
    return 0;
}
