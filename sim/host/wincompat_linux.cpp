// The game's imported Windows functions, written with POSIX calls for the Linux
// build of quorl-sim. Only what the runtime relies on is served; the rest
// fails as Windows would for a missing file.
#include "host.h"
#include "host_services_journal.h"
#include "wincompat.h"
#include "text.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace sim {

std::string posix_path(const char16_t* path) {
    return host_file_path(path);
}

namespace {

// A symbolic link shows as Windows shows one: a reparse point, a folder too
// where it leads to a folder (a dangling one is a file link).
uint32_t get_file_attributes(const char16_t* path) {
    std::string p = posix_path(path);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return kInvalidFileAttributes;
    if (S_ISLNK(st.st_mode)) {
        bool folder = ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return kFileAttributeReparsePoint | (folder ? kFileAttributeDirectory : 0);
    }
    return S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeNormal;
}

int32_t create_directory(const char16_t* path, void*) {
    if (host_state().faults.folder_create_fails) return 0;
    if (count_call(HostCall::FolderCreate, journal_path(path)) != FaultHit::None) return 0;
    return ::mkdir(posix_path(path).c_str(), 0755) == 0 ? 1 : 0;
}

int32_t delete_file(const char16_t* path) {
    if (count_call(HostCall::Delete, journal_path(path)) != FaultHit::None) return 0;
    return ::unlink(posix_path(path).c_str()) == 0 ? 1 : 0;
}

// Opens `path` with `flags`, syncs it to disk and closes it.
bool sync_path(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Write-through as MoveFileExW means it: the moved file's data and the folder
// entry that now names it are on disk before the call returns. Nothing else
// on the machine is flushed.
bool write_through(const std::string& moved) {
    size_t slash = moved.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : moved.substr(0, slash);
    return sync_path(moved, O_RDONLY) && sync_path(folder, O_RDONLY | O_DIRECTORY);
}

int32_t move_file_ex(const char16_t* from, const char16_t* to, uint32_t flags) {
    if (host_state().faults.move_fails) return 0;
    if (count_call(HostCall::Move, journal_path(to)) != FaultHit::None) return 0;
    std::string a = posix_path(from), b = posix_path(to);
    if (!(flags & kMoveReplaceExisting) && ::access(b.c_str(), F_OK) == 0) return 0;
    if (::rename(a.c_str(), b.c_str()) != 0) return 0;
    journal_moved(to);
    if ((flags & kMoveWriteThrough) && !write_through(b)) return 0;
    return 1;
}

void* find_first_file(const char16_t*, void*) { return kInvalidHandle; }
int32_t find_next_file(void*, void*) { return 0; }
int32_t find_close(void*) { return 1; }

void* virtual_alloc(void* addr, size_t size, uint32_t, uint32_t) {
    void* p = ::mmap(addr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (addr ? MAP_FIXED_NOREPLACE : 0),
                     -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// MEMORY_BASIC_INFORMATION as Windows lays it out on x64.
struct MemoryBasicInformation {
    void* base_address;
    void* allocation_base;
    uint32_t allocation_protect;
    uint16_t partition_id;
    size_t region_size;
    uint32_t state;
    uint32_t protect;
    uint32_t type;
};

size_t virtual_query_ex(void*, const void* addr, MemoryBasicInformation* out, size_t len) {
    if (len < sizeof(MemoryBasicInformation)) return 0;
    std::ifstream maps("/proc/self/maps");
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    std::string line;
    uintptr_t prev_end = 0;
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
        if (a < lo) break;
        prev_end = hi;
        if (a >= lo && a < hi) {
            std::memset(out, 0, sizeof *out);
            out->base_address = reinterpret_cast<void*>(lo);
            out->allocation_base = out->base_address;
            out->region_size = hi - lo;
            out->state = 0x1000;  // MEM_COMMIT
            bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
            out->protect = x ? (w ? 0x40 : r ? 0x20 : 0x10) : (w ? 0x04 : r ? 0x02 : 0x01);
            out->allocation_protect = out->protect;
            out->type = 0x20000;  // MEM_PRIVATE
            return sizeof *out;
        }
    }
    std::memset(out, 0, sizeof *out);
    out->base_address = reinterpret_cast<void*>(a & ~uintptr_t(0xFFF));
    out->region_size = 0x1000;
    out->state = 0x10000;  // MEM_FREE
    out->protect = 0x01;
    (void)prev_end;
    return sizeof *out;
}

void* get_current_process() { return kInvalidHandle; }
void* load_library_ex_w(const char16_t*, void*, uint32_t) { return nullptr; }
void* load_library_ex_a(const char*, void*, uint32_t) { return nullptr; }

}  // namespace

// The file functions count as file-service time (host.h).
void game_import_functions(uint64_t out[12]) {
    out[0] = reinterpret_cast<uint64_t>(timed_file_service<&get_file_attributes>);
    out[1] = reinterpret_cast<uint64_t>(timed_file_service<&create_directory>);
    out[2] = reinterpret_cast<uint64_t>(timed_file_service<&delete_file>);
    out[3] = reinterpret_cast<uint64_t>(timed_file_service<&move_file_ex>);
    out[4] = reinterpret_cast<uint64_t>(timed_file_service<&find_first_file>);
    out[5] = reinterpret_cast<uint64_t>(timed_file_service<&find_next_file>);
    out[6] = reinterpret_cast<uint64_t>(timed_file_service<&find_close>);
    out[7] = reinterpret_cast<uint64_t>(&virtual_alloc);
    out[8] = reinterpret_cast<uint64_t>(&virtual_query_ex);
    out[9] = reinterpret_cast<uint64_t>(&get_current_process);
    out[10] = reinterpret_cast<uint64_t>(&load_library_ex_w);
    out[11] = reinterpret_cast<uint64_t>(&load_library_ex_a);
}

}  // namespace sim
