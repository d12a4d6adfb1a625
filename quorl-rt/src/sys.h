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

// Reads at most `limit` bytes of an existing file (in blocks of up to
// 256 KiB). False when the file cannot be opened.
bool read_file_limited(Str full_path, size_t limit, String* out);

using FileHandle = void*;
// The files the runtime writes are files of its own: the two opens below never
// write through a link standing at the file's name, nor into a file that has
// other names, so a link planted beside the runtime's files cannot send bytes
// anywhere else. A link to a folder on the way is followed as the system
// follows it. Both open shared for read, write and delete.
//
// Removes what stands at the name where that touches nothing else (a link
// itself, or one name of a file that lives here), then creates the file so
// that a name that exists again makes it fail rather than be opened. Null on
// failure, and where what stands there could not be removed safely.
FileHandle create_new_file(Str full_path);
// Why open_own_file gave no file: something other than a file of its own
// stands at the name (a link, a file with other names, a folder), or the
// system gave none.
enum class OwnFile : uint8_t { Refused, Failed };
// Opens the file at the name for writing, creating it when missing, and
// empties it: only where the name is no link and is the file's only name.
FileHandle open_own_file(Str full_path, OwnFile* why = nullptr);
// Opens the folder itself, to ask what it is (nothing in it is read); null on failure.
FileHandle open_folder(Str full_path);
// One write call; true when every byte was written.
bool write_all(FileHandle h, Str bytes);
bool flush_file(FileHandle h);
void close_file(FileHandle h);
// Writes the bytes at the end of an existing file (read to its end first:
// the host's files have no seek), leaving what it holds as it is.
bool append_to_file(Str full_path, Str bytes);

bool is_folder(Str full_path);
// True if the path is a folder afterwards (one level is created when missing).
bool ensure_folder(Str full_path);
bool delete_file(Str full_path);
// Moves with replace-existing and write-through. Refuses where `to` is a
// folder or a name that leads to a file elsewhere (see create_new_file).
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
// What an open file is, asked of the open handle itself.
struct FileFacts {
    bool link = false;      // the handle is on a link itself, not on what it points to
    bool folder = false;
    uint32_t names = 0;     // the file's names (hard links); 1 for a file of its own
    bool in_place = false;  // the file lives in the folder of `full_path` under its name
};
// False when the system cannot tell.
bool file_facts(FileHandle h, Str full_path, FileFacts* out);
// Cuts the open file to no bytes.
bool empty_file(FileHandle h);
// True where a name's attributes always show a link standing there; false
// where a link to a file may show as that file (Wine does so), and the file
// must be opened and asked where it lives.
bool attributes_show_links();
bool has_focus();
// Fills the snapshot from the operating system's asynchronous key state.
void os_key_state(KeySnapshot* out);
PadState os_pad_state();
bool query_memory(uintptr_t address, MemoryRegion* out);
bool reserve_fixed(uintptr_t address, size_t size);
}  // namespace platform

}  // namespace quorl::rt
