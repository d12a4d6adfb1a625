// Game commands: packing arguments into a CommandContext, finding a command's
// handler through the game's lookup, and running it. The words' encoding is
// fixed by the game interface (game_build.h); this is the only place that
// calls into game code.
#pragma once

#include "error.h"
#include "game_build.h"

#include <stdint.h>

#include <initializer_list>

namespace quorl::rt {

using game_build::CommandContext;
using game_build::CommandHandler;
using game_build::CommandSpec;

// Empties the argument list (the results are zeroed by call_command).
void reset_args(CommandContext& context);

// Appends words. A context holds 32 argument words; callers never push more,
// so a 33rd is an internal error.
void push_args(CommandContext& context, std::initializer_list<uint64_t> words);

// Word encodings.
inline uint64_t word_f32(float v) { return __builtin_bit_cast(uint32_t, v); }
inline uint64_t word_bool(bool v) { return v ? 1 : 0; }
inline uint64_t word_address(const void* p) { return reinterpret_cast<uint64_t>(p); }

inline float result_f32(const CommandContext& c, uint32_t i) {
    return __builtin_bit_cast(float, static_cast<uint32_t>(c.results[i]));
}
inline bool result_bool(const CommandContext& c, uint32_t i) { return c.results[i] != 0; }
inline uint32_t result_u32(const CommandContext& c, uint32_t i) { return static_cast<uint32_t>(c.results[i]); }
inline int32_t result_i32(const CommandContext& c, uint32_t i) { return static_cast<int32_t>(c.results[i]); }

// Runs one game command: zeroes the result block, records how many result
// words the caller reads (at most 8) and calls the entry point.
void call_command(CommandHandler entry, CommandContext& context, uint32_t result_words);

// The game's handler for a command, through the lookup function of this
// build. Fails with "not supported in this build yet: {command}" when the
// build has no profile, no lookup or no such command.
Result<CommandHandler> command_entry(const CommandSpec& command);

// command_entry, then call_command.
Status run_command(const CommandSpec& command, CommandContext& context, uint32_t result_words);

}  // namespace quorl::rt
