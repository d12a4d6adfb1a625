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

// The file functions count as file-service time (host.h).
void game_import_functions(uint64_t out[12]) {
    out[0] = reinterpret_cast<uint64_t>(timed_file_service<&GetFileAttributesW>);
    out[1] = reinterpret_cast<uint64_t>(timed_file_service<&create_directory>);
    out[2] = reinterpret_cast<uint64_t>(timed_file_service<&DeleteFileW>);
    out[3] = reinterpret_cast<uint64_t>(timed_file_service<&move_file_ex>);
    out[4] = reinterpret_cast<uint64_t>(timed_file_service<&FindFirstFileW>);
    out[5] = reinterpret_cast<uint64_t>(timed_file_service<&FindNextFileW>);
    out[6] = reinterpret_cast<uint64_t>(timed_file_service<&FindClose>);
    out[7] = reinterpret_cast<uint64_t>(&VirtualAlloc);
    out[8] = reinterpret_cast<uint64_t>(&VirtualQueryEx);
    out[9] = reinterpret_cast<uint64_t>(&GetCurrentProcess);
    out[10] = reinterpret_cast<uint64_t>(&LoadLibraryExW);
    out[11] = reinterpret_cast<uint64_t>(&LoadLibraryExA);
}

}  // namespace sim
