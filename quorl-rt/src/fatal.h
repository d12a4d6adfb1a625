// The internal-error path: an index out of range, a re-entered state or an
// allocation failure writes the FATAL line and hands control to the host.
#pragma once

#include <source_location>

namespace quorl::rt {

[[noreturn]] void fatal_at(const char* file, unsigned line, unsigned column, const char* message);

[[noreturn]] inline void fatal(const char* message, std::source_location at = std::source_location::current()) {
    fatal_at(at.file_name(), at.line(), at.column(), message);
}

}  // namespace quorl::rt

#define QUORL_FATAL(msg) ::quorl::rt::fatal((msg))
