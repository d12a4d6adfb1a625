// The game's side of the command interface: the lookup function whose
// address sits in the module image, a handler per command, and the globals
// (frame time and counter, local player, pools, weather types, modifier
// index) written into the image as the known build keeps them.
#pragma once

#include "game_module.h"
#include "world.h"

#include <cstdint>

namespace sim {

// Binds one world to the game module for as long as it lives; commands reach
// that world. The handlers have no context argument, so the latest binding
// serves every caller (one game per process, like the host's services); when
// it ends, the one before it serves again.
class GameSide {
public:
    GameSide(GameModule& module, World& world);
    ~GameSide();
    GameSide(const GameSide&) = delete;
    GameSide& operator=(const GameSide&) = delete;

    // Writes the globals for the frame that just ended.
    void publish(double frame_ms);
    uint32_t frame_counter() const { return m_counter; }

    // Calls a command as the runtime does: through the lookup in the image.
    // False when the game has no such command.
    bool call(uint64_t command_hash, gb::CommandContext& context) const;

    uint64_t command_calls() const;
    uint64_t unknown_commands() const;

private:
    GameModule& m_module;
    World& m_world;
    uint32_t m_counter = 0;
};

// The game's command lookup (what the image's lookup cell holds).
gb::CommandHandler lookup_command(uint64_t command_hash);

// The game refuses every call of this command from now on (0: none again):
// the command does nothing and its results stay zero.
void set_refused_command(uint64_t command_hash);
// Calls of a command of the build so far in this process.
uint64_t command_call_count(uint64_t command_hash);

// Packs words as the runtime does, for tests and tools.
gb::CommandContext command_context(std::initializer_list<uint64_t> args, uint32_t results = 8);
uint64_t float_word(float f);
float word_float(uint64_t w);

}  // namespace sim
