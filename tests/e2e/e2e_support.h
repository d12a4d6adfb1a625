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
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
// The log's lines with their time stamps removed.
std::vector<std::string> log_lines(const std::string& path);
bool has_line(const std::vector<std::string>& lines, const std::string& line);

}  // namespace e2e
