// In-memory files of the game: bytes the game keeps a copy of and loads by
// path like any file of its own (the runtime's movie, texture dictionaries,
// modifier documents).
#pragma once

#include "error.h"
#include "text.h"

namespace quorl::rt {

// Registers bytes as an in-memory file of the game (the game keeps a copy)
// and gives its path. The name has at most 64 bytes.
Result<String> register_memory_file(Str name, Str bytes);

}  // namespace quorl::rt
