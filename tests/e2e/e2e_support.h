// Helpers for end-to-end tests: where the built library is, fresh game
// folders, reading the files the mod writes.
#pragma once

#include "session.h"

#include <string>
#include <vector>

namespace e2e {

// The mod library built beside the test program.
std::string mod_path();
// A new, empty game folder for one test.
std::string fresh_game_dir(const std::string& test_name);
// The regular files below dir, relative with "/", sorted, as sim::list_files
// gives them, also where dir's path is longer than 260 characters on Windows.
std::vector<std::string> files_below(const std::string& dir);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
// The log's lines with their time stamps removed.
std::vector<std::string> log_lines(const std::string& path);
bool has_line(const std::vector<std::string>& lines, const std::string& line);
// quorl-sim built beside the test program, as a command.
std::string sim_program();
// Runs quorl-sim with `args` (already quoted where needed); its exit code, and
// its standard output (with standard error when `with_errors`) in `out`, with
// Windows line ends made plain.
int run_sim(const std::string& args, std::string* out, bool with_errors = true);
// The debugger output's lines from byte `offset` of what quorl-sim collected,
// without "quorl: " and the time stamp.
std::vector<std::string> debug_lines(size_t offset);

}  // namespace e2e
