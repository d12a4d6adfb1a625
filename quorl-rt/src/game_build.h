// Where things live in the one game build the runtime knows by its time stamp.
// These are values of that build (the simulated game lays out its module the
// same way); a build without a profile here has none of these features.
// Plain C++ with no runtime dependency, so the simulated game can include it.
#pragma once

#include <stdint.h>

namespace quorl::game_build {

inline constexpr uint32_t kKnownTimestamp = 0x6AF783D4;

// Size of the game module image the offsets below fall in.
inline constexpr uint64_t kModuleSize = 0x0200'0000;

// The game's import cells for the twelve functions of the game table, in
// game-table order, as offsets from the module base.
inline constexpr uint32_t kImportCells[12] = {
    0x01A0'0000, 0x01A0'0008, 0x01A0'0010, 0x01A0'0018, 0x01A0'0020, 0x01A0'0028,
    0x01A0'0030, 0x01A0'0038, 0x01A0'0040, 0x01A0'0048, 0x01A0'0050, 0x01A0'0058,
};

// The game's keyboard state: two 256-byte buffers and a 32-bit index whose low
// bit names the current one.
inline constexpr uint32_t kKeyBuffers = 0x01B0'0000;
inline constexpr uint32_t kKeyBufferIndex = 0x01B0'0200;

}  // namespace quorl::game_build
