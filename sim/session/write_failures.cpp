/*
 * Boils the logs down to counted rows in one pass: a line is picked by its marker, stripped of its
 * stamp, then looked up among the rows already made.
 */
#include "write_failures.h"

#include "mod_writers.h"
#include "text.h"

#include <filesystem>

namespace sim {

std::vector<WriteFailure> write_failures(const std::string& game_dir, const std::vector<std::string>& logs) {
    std::vector<WriteFailure> out;
    for (const std::string& log : logs) {
        // Rows from here on belong to this log, so the same line in two logs gives two rows.
        const size_t first = out.size();
        for (std::string line : text_lines(read_file_text(std::filesystem::path(game_dir) / log))) {
            if (line.find("file error: ") == std::string::npos) continue;
            // "[    19.987] quorl_fps: …": the stamp in front taken off.
            if (!line.empty() && line[0] == '[') {
                size_t end = line.find("] ");
                if (end != std::string::npos) line = line.substr(end + 2);
            }
            // Compared without the stamp, or repeats would differ by their time.
            bool seen = false;
            for (size_t i = first; i < out.size() && !seen; ++i)
                if (out[i].line == line) {
                    ++out[i].count;
                    seen = true;
                }
            if (!seen) out.push_back({log, line, file_of_failure_line(line), 1});
        }
    }
    return out;
}

}  // namespace sim
