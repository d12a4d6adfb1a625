// The simulated game's module image: a block of memory laid out as the known
// game build lays out its executable (game_build.h), holding the import cells
// the runtime reads and the keyboard double buffer.
#pragma once

#include "game_build.h"
#include "host_link.h"

#include <cstdint>
#include <memory>

namespace sim {

class GameModule {
public:
    GameModule();
    ~GameModule();
    GameModule(const GameModule&) = delete;
    GameModule& operator=(const GameModule&) = delete;

    uint64_t base() const { return reinterpret_cast<uint64_t>(m_image); }

    // Fills the import cells at the known build's offsets (when no game table
    // is handed over, the runtime falls back to exactly these offsets).
    void place_import_cells();
    // A game table whose cells point at the same slots.
    const quorl::GameTable* game_table() const { return &m_table; }

    // The game's keyboard state: the game writes the back buffer, then flips.
    void set_key(uint8_t vk, bool down);
    void clear_keys();

    template <class T>
    T* at(uint64_t offset) {
        return reinterpret_cast<T*>(m_image + offset);
    }

private:
    uint8_t* m_image = nullptr;
    quorl::GameTable m_table{};
    uint8_t m_keys[256]{};
};

}  // namespace sim
