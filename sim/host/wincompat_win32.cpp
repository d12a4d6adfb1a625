// The game's imported functions in the Windows build: the real kernel32 ones,
// with folder creation, file moves and deletes wrapped so that tests can make them fail.
#include "host.h"
#include "host_services_journal.h"
#include "wincompat.h"

#include <windows.h>

namespace sim {

namespace {
BOOL WINAPI create_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES sa) {
    // The fixed switch is tested first, so while it is on the call is neither counted nor
    // journalled by count_call.
    if (host_state().faults.folder_create_fails ||
        count_call(HostCall::FolderCreate, journal_path(reinterpret_cast<const char16_t*>(path))) != FaultHit::None) {
        // The game sees only FALSE and the last error, so an injected failure has to set one as
        // kernel32 would.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return CreateDirectoryW(path, sa);
}
BOOL WINAPI move_file_ex(LPCWSTR from, LPCWSTR to, DWORD flags) {
    // The destination, not the source, is the path a move is counted under.
    if (host_state().faults.move_fails ||
        count_call(HostCall::Move, journal_path(reinterpret_cast<const char16_t*>(to))) != FaultHit::None) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!MoveFileExW(from, to, flags)) return FALSE;
    // Reached only after a real move; a failed one returns above with MoveFileExW's own last error
    // still in place.
    journal_moved(reinterpret_cast<const char16_t*>(to));
    return TRUE;
}
BOOL WINAPI delete_file(LPCWSTR path) {
    if (count_call(HostCall::Delete, journal_path(reinterpret_cast<const char16_t*>(path))) != FaultHit::None) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return DeleteFileW(path);
}
}  // namespace

// The file functions count as file-service time (host.h).
void game_import_functions(uint64_t out[12]) {
    // The slot order is the game's table order. The game calls these by bare address, so a wrapper
    // must keep the exact signature and calling convention of the function it replaces.
    out[0] = reinterpret_cast<uint64_t>(timed_file_service<&GetFileAttributesW>);
    out[1] = reinterpret_cast<uint64_t>(timed_file_service<&create_directory>);
    out[2] = reinterpret_cast<uint64_t>(timed_file_service<&delete_file>);
    out[3] = reinterpret_cast<uint64_t>(timed_file_service<&move_file_ex>);
    out[4] = reinterpret_cast<uint64_t>(timed_file_service<&FindFirstFileW>);
    out[5] = reinterpret_cast<uint64_t>(timed_file_service<&FindNextFileW>);
    out[6] = reinterpret_cast<uint64_t>(timed_file_service<&FindClose>);
    // From this slot on the functions are no file services, so they go in directly, without the
    // timing wrapper.
    out[7] = reinterpret_cast<uint64_t>(&VirtualAlloc);
    out[8] = reinterpret_cast<uint64_t>(&VirtualQueryEx);
    out[9] = reinterpret_cast<uint64_t>(&GetCurrentProcess);
    out[10] = reinterpret_cast<uint64_t>(&LoadLibraryExW);
    out[11] = reinterpret_cast<uint64_t>(&LoadLibraryExA);
}

}  // namespace sim
