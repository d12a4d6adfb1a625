// Windows API constants and the game's imported functions, as quorl-sim serves
// them. On Windows the imports are the real kernel32 functions behind thin
// wrappers that can inject faults; on Linux they are written with POSIX calls.
#pragma once

#include "host_link.h"

#include <cstdint>
#include <string>

namespace sim {

inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
inline constexpr uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4,
                          kTruncateExisting = 5;
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
inline constexpr uint32_t kFileAttributeDirectory = 0x10, kFileAttributeNormal = 0x80,
                          kFileAttributeReparsePoint = 0x400;
// CreateFileW: open a link itself rather than what it points to.
inline constexpr uint32_t kFileFlagOpenReparsePoint = 0x00200000;
inline constexpr uint32_t kMoveReplaceExisting = 1, kMoveWriteThrough = 8;
inline void* const kInvalidHandle = reinterpret_cast<void*>(~uintptr_t(0));

#ifndef _WIN32
// UTF-16 path from the runtime to a POSIX path (host_file_path).
std::string posix_path(const char16_t* path);
// The runtime asks the kernel about an open file by its handle (host_link.h).
inline void* handle_from_fd(int fd) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(fd) + quorl::kLinuxFileHandleBias);
}
inline int fd_from_handle(void* h) {
    return static_cast<int>(reinterpret_cast<uintptr_t>(h) - quorl::kLinuxFileHandleBias);
}
#endif

// Addresses of the twelve functions the game imports, in game-table order.
void game_import_functions(uint64_t out[12]);

}  // namespace sim
