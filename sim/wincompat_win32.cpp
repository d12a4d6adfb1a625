// The game's imported functions in the Windows build: the real kernel32 ones,
// with folder creation and file moves wrapped so that tests can make them fail.
#include "host.h"
#include "wincompat.h"

#include <windows.h>

namespace sim {

namespace {
BOOL WINAPI create_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES sa) {
    if (host_state().faults.folder_create_fails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return CreateDirectoryW(path, sa);
}
BOOL WINAPI move_file_ex(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (host_state().faults.move_fails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return MoveFileExW(from, to, flags);
}
}  // namespace

void game_import_functions(uint64_t out[12]) {
    out[0] = reinterpret_cast<uint64_t>(&GetFileAttributesW);
    out[1] = reinterpret_cast<uint64_t>(&create_directory);
    out[2] = reinterpret_cast<uint64_t>(&DeleteFileW);
    out[3] = reinterpret_cast<uint64_t>(&move_file_ex);
    out[4] = reinterpret_cast<uint64_t>(&FindFirstFileW);
    out[5] = reinterpret_cast<uint64_t>(&FindNextFileW);
    out[6] = reinterpret_cast<uint64_t>(&FindClose);
    out[7] = reinterpret_cast<uint64_t>(&VirtualAlloc);
    out[8] = reinterpret_cast<uint64_t>(&VirtualQueryEx);
    out[9] = reinterpret_cast<uint64_t>(&GetCurrentProcess);
    out[10] = reinterpret_cast<uint64_t>(&LoadLibraryExW);
    out[11] = reinterpret_cast<uint64_t>(&LoadLibraryExA);
}

}  // namespace sim
