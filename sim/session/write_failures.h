// The files the mods could not write, as their logs tell it: a mod whose
// writes fail goes on playing, and its log is the only place that says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct WriteFailure {
    std::string log;     // the log's path below the game folder
    std::string line;    // the log line, without its time stamp
    std::string file;    // the file it is about, below the mod's folder; empty when the line doesn't tell
    uint64_t count = 0;  // times the log holds the line
};

// Every line of the logs `logs` (paths below `game_dir`) that reports a
// failed file operation (the runtime's "file error: "), once per distinct
// line of a log, in the order first logged.
std::vector<WriteFailure> write_failures(const std::string& game_dir, const std::vector<std::string>& logs);

}  // namespace sim
