// Operating-system operations without an import table: files and folders,
// memory queries, window focus, key and gamepad state. Files go through the
// host's file services and the game's imported functions (game table, or the
// built-in cells of the known build); the Windows build also finds functions
// among the loaded modules (win32.h).
#pragma once

#include "host_link.h"
#include "text.h"
#include "vec.h"

#include <stdint.h>

namespace quorl::rt {


// The function from the game's import cell (looked up once and cached), or null.
void* game_import(GameImport fn);

// Why the game's folder is unknown: the host gave no path with a folder in it,
// or the path is longer than the longest one asked for.
enum class FolderUnknown : uint8_t { NoPath, TooLong };

// The executable's path is asked for with 520 units first and with twice the
// room each time the answer fills it, up to Windows' longest path.
inline constexpr uint32_t kFirstPathCapacity = 520;
inline constexpr uint32_t kMaxPathCapacity = 32767;

// The folder of the game's executable with its trailing separator, as UTF-8;
// empty when the host reports no usable path, and then `why` (if given) says
// why. Files are never opened relative to the current folder instead.
String game_folder(FolderUnknown* why = nullptr);
// The debugger-output line saying that no files are written, and why.
const char* folder_unknown_line(FolderUnknown why);

// A full path in UTF-16 for the Windows file functions: a drive or UNC path of
// kLongPathFrom units or more gets the "\\?\" prefix, which lifts the
// 260-unit limit (248 for CreateDirectoryW) of processes that are not
// long-path aware. The prefix turns off "/" as a separator and "."/".."
// handling: "/" becomes "\", and the paths built here never hold "." or "..".
inline constexpr size_t kLongPathFrom = 248;
Vec<char16_t> windows_file_path(Str full_path);

// Reads at most `limit` bytes of an existing file (1024-byte blocks). False
// when the file cannot be opened.
bool read_file_limited(Str full_path, size_t limit, String* out);

using FileHandle = void*;
// Creates or empties the file, shared for read, write and delete; null on failure.
FileHandle open_for_write(Str full_path);
// One write call; true when every byte was written.
bool write_all(FileHandle h, Str bytes);
bool flush_file(FileHandle h);
void close_file(FileHandle h);

bool is_folder(Str full_path);
// True if the path is a folder afterwards (one level is created when missing).
bool ensure_folder(Str full_path);
bool delete_file(Str full_path);
// Moves with replace-existing and write-through.
bool move_replace(Str from, Str to);

struct MemoryRegion {
    uintptr_t base = 0;
    size_t size = 0;
    uint32_t protect = 0;
    bool committed = false;
};
// The region holding the address, or false when it cannot be asked. A free
// address gives a region that is not committed.
bool query_memory(uintptr_t address, MemoryRegion* out);
// Protection bits of the system's memory regions (MemoryRegion::protect).
inline constexpr uint32_t kProtectNoAccess = 0x01, kProtectReadOnly = 0x02, kProtectReadWrite = 0x04,
                          kProtectWriteCopy = 0x08, kProtectExecute = 0x10, kProtectExecuteRead = 0x20,
                          kProtectExecuteReadWrite = 0x40, kProtectExecuteWriteCopy = 0x80, kProtectGuard = 0x100;
// The writable protections.
inline constexpr uint32_t kProtectWritable = kProtectReadWrite | kProtectWriteCopy | kProtectExecuteReadWrite |
                                             kProtectExecuteWriteCopy;
// Reserves and commits `size` bytes of zeroed read-write memory at exactly
// `address`, never over memory that is already there. False when the system
// would not (memory it placed elsewhere is given back).
bool reserve_fixed(uintptr_t address, size_t size);
#ifdef QUORL_STATIC_LINK
// Gives memory from reserve_fixed back (tests that start over).
void release_fixed(uintptr_t address, size_t size);
#endif

bool game_has_focus();

// 256 key-state bytes, high bit set when down (only the high bits are kept).
struct KeySnapshot {
    uint8_t down[256];
};
// Fills `out`; true when any key is down in it.
bool key_snapshot(KeySnapshot* out);

struct PadState {
    uint16_t buttons = 0;
    int16_t left_x = 0;
    int16_t left_y = 0;
    uint8_t left_trigger = 0;
    uint8_t right_trigger = 0;
    bool connected = false;
};
PadState pad_snapshot();

// Platform parts (sys_linux.cpp / win32.cpp).
namespace platform {
// A full path as the file functions of the platform take it, NUL-terminated.
Vec<char16_t> file_path(Str full_path);
bool has_focus();
// Fills the snapshot from the operating system's asynchronous key state.
void os_key_state(KeySnapshot* out);
PadState os_pad_state();
bool query_memory(uintptr_t address, MemoryRegion* out);
bool reserve_fixed(uintptr_t address, size_t size);
}  // namespace platform

}  // namespace quorl::rt
