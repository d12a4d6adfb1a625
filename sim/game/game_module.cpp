/*
 * Keeps a zeroed image whose import cells hold function addresses, and shows key state by copying
 * a private 256-byte array into one of the image's two key buffers.
 */
#include "game_module.h"

#include "wincompat.h"

#include <cstdlib>
#include <cstring>

namespace sim {

GameModule::GameModule() {
    // Zero pages are mapped lazily, so the whole image costs only what is touched.
    m_image = static_cast<uint8_t*>(std::calloc(1, quorl::game_build::kModuleSize));
    std::memcpy(m_table.magic, quorl::kGameTableMagic, 8);
    m_table.version = quorl::kGameTableVersion;
    for (size_t i = 0; i < quorl::kGameImportCount; ++i) m_table.import_cells[i] = quorl::game_build::kImportCells[i];
    place_import_cells();
}

GameModule::~GameModule() { std::free(m_image); }

void GameModule::place_import_cells() {
    uint64_t fns[12];
    game_import_functions(fns);
    for (size_t i = 0; i < 12; ++i) *at<uint64_t>(quorl::game_build::kImportCells[i]) = fns[i];
}

void GameModule::set_key(uint8_t vk, bool down) {
    m_keys[vk] = down ? 0x80 : 0;
    auto* index = at<volatile uint32_t>(quorl::game_build::kKeyBufferIndex);
    // Picks the buffer not in use: index 0 gives 1, so the copy lands 256 bytes in, and the index
    // moves only after it.
    uint32_t next = (*index + 1) & 1;
    std::memcpy(at<uint8_t>(quorl::game_build::kKeyBuffers + 256 * next), m_keys, 256);
    *index = next;
}

void GameModule::clear_keys() {
    std::memset(m_keys, 0, sizeof m_keys);
    // Key 0 is already up; the call is for its copy and flip, without which the image would still
    // show the old keys.
    set_key(0, false);
}

}  // namespace sim
