/*
 * Asks isatty about the file descriptor behind the stream.
 */
#include "terminal.h"

#include <unistd.h>

namespace sim {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

}  // namespace sim
