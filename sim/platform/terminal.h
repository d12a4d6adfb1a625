// The few things quorl-sim asks of the terminal it runs in.
#pragma once

#include <cstdio>

namespace sim {

// Whether `stream` is an interactive terminal (not a file or a pipe).
bool is_terminal(std::FILE* stream);

}  // namespace sim
