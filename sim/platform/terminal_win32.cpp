/*
 * Asks the C runtime's _isatty about the descriptor behind the stream.
 */
#include "terminal.h"

#include <io.h>

namespace sim {

bool is_terminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

}  // namespace sim
