// The files quorl_fps writes in its folder and the log line each writer
// starts when its file can't be replaced: what the fault matrix checks a
// failed replacement against, and how the summary tells which file a failure
// line is about.
#pragma once

#include <string>

namespace sim {

// A writer of the mod's files; `line` is none where the failure is silent by
// design. The store stays dirty after a failed save and is saved again later,
// so its failure only needs a line when no later save got it onto the disk.
struct Writer {
    const char* file;  // below the mod's folder; a trailing "_" matches a prefix
    const char* line;
    bool saved_again = false;
};
inline constexpr Writer kWriters[] = {
    {"store.txt", "store: ", true},
    {"settings.toml", "menu: "},
    {"hitches.csv", "quorl_fps: can't write hitches.csv: "},
    {"bench/bench_", "quorl_fps: can't write bench/bench_"},
    {"bench/results.txt", nullptr},
    {"insights/data.txt", "quorl_fps: can't save insights: "},
    {"insights/insights.txt", nullptr},
};

// The writer of a file below the mod's folder ("hitches.csv",
// "bench/bench_003.csv"); none for another file.
const Writer* writer_of(const std::string& rel);

// The file a log line (without its time stamp) of a failed write is about,
// below the mod's folder: the file a "can't write {file}: " line names, else
// the file of the writer whose line it starts with; empty when it tells none.
std::string file_of_failure_line(const std::string& line);

}  // namespace sim
