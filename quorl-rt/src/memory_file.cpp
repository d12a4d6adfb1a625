/*
 * Registers a block of bytes with the game under a name, through one game command, and returns the
 * path the game writes back, or an error.
 */
#include "memory_file.h"

#include "command.h"
#include "link.h"

namespace quorl::rt {

namespace gb = game_build;

namespace {

constexpr size_t kFileNameLimit = 64;

}  // namespace

Result<String> register_memory_file(Str name, Str bytes) {
    char name_z[kFileNameLimit + 1];
    bool name_ok = !name.empty() && name.size() <= kFileNameLimit;
    for (size_t i = 0; name_ok && i < name.size(); ++i) {
        name_ok = name[i] != '\0';
        name_z[i] = name[i];
    }
    if (!name_ok) return RuntimeError::invalid("the name is at most 64 bytes");
    // In bounds because the check above has capped the size at 64.
    name_z[name.size()] = '\0';
    char path[gb::kFilePathBuffer];
    fill_bytes(path, 0, sizeof path);
    CommandContext c;
    reset_args(c);
    push_args(c, {word_address(name_z), word_address(bytes.data()), bytes.size(), word_address(path)});
    if (Status s = run_command(gb::kRegisterFile, c, 1); !s) return s.error();
    size_t n = 0;
    while (n < sizeof path && path[n] != '\0') ++n;
    // The buffer was zeroed, so an untouched one gives n = 0; n = sizeof path means no terminator
    // was found.
    if (!result_bool(c, 0) || n == 0 || n == sizeof path) return RuntimeError::invalid("the name is at most 64 bytes");
    return String(Str(path, n));
}

}  // namespace quorl::rt
