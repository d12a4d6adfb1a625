// Packing and running game commands.
#include "command.h"

#include "engine.h"
#include "fatal.h"

namespace quorl::rt {

void reset_args(CommandContext& context) { context.arg_count = 0; }

void push_args(CommandContext& context, std::initializer_list<uint64_t> words) {
    for (uint64_t w : words) {
        // The limit is tested before the store, so index kMaxCommandArgs is never written.
        if (context.arg_count >= game_build::kMaxCommandArgs) QUORL_FATAL("too many command arguments");
        context.args[context.arg_count++] = w;
    }
}

void call_command(CommandHandler entry, CommandContext& context, uint32_t result_words) {
    if (result_words > game_build::kCommandResults) QUORL_FATAL("too many command results");
    // The whole block is cleared, not just the first result_words, so a handler that writes fewer
    // results leaves zeros rather than values from the context's last command.
    for (uint64_t& r : context.results) r = 0;
    context.result_count = result_words;
    entry(&context);
}

Result<CommandHandler> command_entry(const CommandSpec& command) {
    const GameProfile* profile = game_profile();
    if (profile == nullptr) return RuntimeError::unsupported(command.name);
    // The global holds a pointer to the lookup function, so its value has to be read and checked
    // before it is called.
    uint64_t lookup = read_game<uint64_t>(game_global(*profile, profile->command_lookup));
    // Code addresses need no alignment, only a plausible range.
    if (!address_ok(lookup, 1)) return RuntimeError::unsupported(command.name);
    CommandHandler entry = reinterpret_cast<game_build::CommandLookup>(lookup)(command.hash);
    if (!address_ok(reinterpret_cast<uint64_t>(entry), 1)) return RuntimeError::unsupported(command.name);
    return entry;
}

Status run_command(const CommandSpec& command, CommandContext& context, uint32_t result_words) {
    Result<CommandHandler> entry = command_entry(command);
    // A failed lookup returns before call_command, so the context still holds its earlier results.
    if (!entry) return entry.error();
    call_command(*entry, context, result_words);
    return {};
}

}  // namespace quorl::rt
