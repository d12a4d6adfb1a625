// The two records a host shares with the library: the link record QUORL_LINK
// and the game table QUORL_GAME_TABLE points at. Both layouts are a binary
// interface with hosts built elsewhere, so every offset is checked here.
// This header is plain C++ with no dependency on the rest of the runtime, so a
// host (quorl-sim) can include it too.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace quorl {

// Every service slot of the link record holds the address of a host-owned
// 8-byte cell, and the cell holds the entry address. The runtime loads the cell
// on every call, so a host may repoint a service at any time.
template <class Fn>
struct ServiceCell {
    Fn* entry;
};

namespace svc {
using Alloc = void*(size_t size);
using Free = void(void* block);
using Realloc = void*(void* block, size_t size);
using Abort = void();
using CopyBytes = void*(void* dst, const void* src, size_t n);
using FillBytes = void*(void* dst, int byte, size_t n);
using CompareBytes = int32_t(const void* a, const void* b, size_t n);
using ThreadId = uint32_t();
using SleepMs = void(uint32_t ms);
using Lock = void(void* lock_word);
using PerfQuery = int32_t(int64_t* out);
using DebugOutput = void(const char* text);
// The file services follow the CreateFileW family's contracts; paths are UTF-16.
using CreateFile = void*(const char16_t* path, uint32_t access, uint32_t share, void* security,
                         uint32_t disposition, uint32_t attributes, void* template_file);
using ReadFile = int32_t(void* handle, void* buffer, uint32_t count, uint32_t* done, void* overlapped);
using WriteFile = int32_t(void* handle, const void* buffer, uint32_t count, uint32_t* done, void* overlapped);
using FlushFile = int32_t(void* handle);
using CloseHandle = int32_t(void* handle);
using ModuleFileName = uint32_t(void* module, char16_t* buffer, uint32_t capacity);
}  // namespace svc

inline constexpr size_t kEmbeddedConfigSize = 4096;

struct HostLink {
    char magic[8];              // "QORLLNK1", set by the library image
    uint32_t version;           // 2, set by the library image
    uint32_t host_ready;        // nonzero once the host has filled the record
    uint64_t game_base;         // load address of the game's main module
    uint64_t game_input;        // the game's own cheat-input function
    uint64_t reserved0;
    uint32_t game_timestamp;    // PE time stamp of the game executable
    uint32_t mod_position;      // low 16 bits: index, high 16 bits: count (0 reads as 1)
    ServiceCell<svc::Alloc>* alloc;
    ServiceCell<svc::Free>* free;
    ServiceCell<svc::Realloc>* realloc;
    ServiceCell<svc::Abort>* abort;
    ServiceCell<svc::CopyBytes>* copy_bytes;
    ServiceCell<svc::CopyBytes>* move_bytes;
    ServiceCell<svc::FillBytes>* fill_bytes;
    ServiceCell<svc::CompareBytes>* compare_bytes;
    ServiceCell<void()>* frame_handler;  // only ever jumped to
    uint64_t reserved1;
    ServiceCell<svc::ThreadId>* current_thread_id;
    ServiceCell<svc::SleepMs>* sleep_ms;
    ServiceCell<svc::Lock>* lock_exclusive;
    ServiceCell<svc::Lock>* unlock_exclusive;
    ServiceCell<svc::PerfQuery>* perf_counter;
    ServiceCell<svc::PerfQuery>* perf_frequency;
    ServiceCell<svc::DebugOutput>* debug_output;
    ServiceCell<svc::CreateFile>* host_create_file;
    ServiceCell<svc::ReadFile>* host_read_file;
    ServiceCell<svc::WriteFile>* host_write_file;
    ServiceCell<svc::FlushFile>* host_flush_file;
    ServiceCell<svc::CloseHandle>* host_close_handle;
    ServiceCell<svc::ModuleFileName>* module_file_name;
    char embedded_config[kEmbeddedConfigSize];  // NUL-terminated or full
};

static_assert(sizeof(void*) == 8, "the link record is a 64-bit interface");
static_assert(offsetof(HostLink, version) == 0x008);
static_assert(offsetof(HostLink, host_ready) == 0x00C);
static_assert(offsetof(HostLink, game_base) == 0x010);
static_assert(offsetof(HostLink, game_input) == 0x018);
static_assert(offsetof(HostLink, game_timestamp) == 0x028);
static_assert(offsetof(HostLink, mod_position) == 0x02C);
static_assert(offsetof(HostLink, alloc) == 0x030);
static_assert(offsetof(HostLink, free) == 0x038);
static_assert(offsetof(HostLink, realloc) == 0x040);
static_assert(offsetof(HostLink, abort) == 0x048);
static_assert(offsetof(HostLink, copy_bytes) == 0x050);
static_assert(offsetof(HostLink, move_bytes) == 0x058);
static_assert(offsetof(HostLink, fill_bytes) == 0x060);
static_assert(offsetof(HostLink, compare_bytes) == 0x068);
static_assert(offsetof(HostLink, frame_handler) == 0x070);
static_assert(offsetof(HostLink, current_thread_id) == 0x080);
static_assert(offsetof(HostLink, sleep_ms) == 0x088);
static_assert(offsetof(HostLink, lock_exclusive) == 0x090);
static_assert(offsetof(HostLink, unlock_exclusive) == 0x098);
static_assert(offsetof(HostLink, perf_counter) == 0x0A0);
static_assert(offsetof(HostLink, perf_frequency) == 0x0A8);
static_assert(offsetof(HostLink, debug_output) == 0x0B0);
static_assert(offsetof(HostLink, host_create_file) == 0x0B8);
static_assert(offsetof(HostLink, host_read_file) == 0x0C0);
static_assert(offsetof(HostLink, host_write_file) == 0x0C8);
static_assert(offsetof(HostLink, host_flush_file) == 0x0D0);
static_assert(offsetof(HostLink, host_close_handle) == 0x0D8);
static_assert(offsetof(HostLink, module_file_name) == 0x0E0);
static_assert(offsetof(HostLink, embedded_config) == 0x0E8);
static_assert(sizeof(HostLink) == 4328);

// The twelve operating-system functions whose import cells a game table locates.
enum class GameImport : uint32_t {
    GetFileAttributesW,
    CreateDirectoryW,
    DeleteFileW,
    MoveFileExW,
    FindFirstFileW,
    FindNextFileW,
    FindClose,
    VirtualAlloc,
    VirtualQueryEx,
    GetCurrentProcess,
    LoadLibraryExW,
    LoadLibraryExA,
    Count
};
inline constexpr size_t kGameImportCount = static_cast<size_t>(GameImport::Count);

struct GameTable {
    char magic[8];  // "QORLGTB1"
    uint32_t version;  // 1
    uint8_t unread[216];
    uint32_t import_cells[kGameImportCount];  // offsets from game_base, 0 = not imported
};

static_assert(offsetof(GameTable, version) == 0x008);
static_assert(offsetof(GameTable, import_cells) == 0x0E4);
static_assert(sizeof(GameTable) == 276);

// A Linux host's file handle is the file's descriptor plus this bias (so that
// no handle is null): the runtime asks the kernel about an open file by it.
inline constexpr uintptr_t kLinuxFileHandleBias = 0x1000;

inline constexpr char kLinkMagic[8] = {'Q', 'O', 'R', 'L', 'L', 'N', 'K', '1'};
inline constexpr char kGameTableMagic[8] = {'Q', 'O', 'R', 'L', 'G', 'T', 'B', '1'};
inline constexpr uint32_t kLinkVersion = 2;
inline constexpr uint32_t kGameTableVersion = 1;

}  // namespace quorl
