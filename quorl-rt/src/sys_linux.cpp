// The Linux build has no window system of its own to ask: the game is never
// known to have the focus, keys come from the game's buffers, and there is no
// gamepad. Paths go to the host as they are: it serves the Windows contracts
// on a file system without Windows' path limits, and opens no symbolic link
// at the name where a link itself is asked for. Memory at fixed addresses and
// the facts of an open file are asked of the kernel directly: the library has
// no C library to go through.
#include "sys.h"

#include "utf.h"

namespace quorl::rt::platform {

Vec<char16_t> file_path(Str full_path) { return utf16_from_utf8(full_path); }

bool has_focus() { return false; }
void os_key_state(KeySnapshot* out) {
    for (auto& b : out->down) b = 0;
}
PadState os_pad_state() { return PadState{}; }

namespace {

enum : long { kSysRead = 0, kSysClose = 3, kSysFstat = 5, kSysMmap = 9, kSysMunmap = 11, kSysFtruncate = 77,
              kSysOpenat = 257 };
constexpr long kProtReadWrite = 0x1 | 0x2;
constexpr long kMapPrivateAnonymous = 0x02 | 0x20;
constexpr long kMapFixedNoReplace = 0x100000;
constexpr long kAtCurrentFolder = -100;
constexpr long kOpenReadOnlyCloexec = 0x80000;

long syscall6(long number, long a, long b, long c, long d, long e, long f) {
    long result;
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return result;
}
long syscall3(long number, long a, long b, long c) { return syscall6(number, a, b, c, 0, 0, 0); }

// The kernel's error results are -4095 to -1.
bool failed(long result) { return result < 0 && result >= -4095; }

// The protection of a mapping as its line in /proc/self/maps shows it ("rw-p").
uint32_t protection(const char perms[4]) {
    bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    if (x) return w ? kProtectExecuteReadWrite : r ? kProtectExecuteRead : kProtectExecute;
    if (w) return kProtectReadWrite;
    return r ? kProtectReadOnly : kProtectNoAccess;
}

// Reads /proc/self/maps ("lo-hi perms ...", one mapping a line, in address
// order) a block at a time, without keeping lines: the mapping that holds
// the address, or the free gap it lies in.
class MapsScan {
public:
    explicit MapsScan(uintptr_t address) : m_address(address) {}

    // False when the file could not be read.
    bool run(MemoryRegion* out) {
        long fd = syscall3(kSysOpenat, kAtCurrentFolder, reinterpret_cast<long>("/proc/self/maps"),
                           kOpenReadOnlyCloexec);
        if (failed(fd)) return false;
        char block[4096];
        bool ok = true;
        while (!m_done) {
            long got = syscall3(kSysRead, fd, reinterpret_cast<long>(block), sizeof block);
            if (failed(got)) {
                ok = false;
                break;
            }
            if (got == 0) break;
            for (long i = 0; i < got && !m_done; ++i) take(block[i]);
        }
        syscall3(kSysClose, fd, 0, 0);
        if (!ok) return false;
        *out = m_found ? m_region : MemoryRegion{m_address, 0, kProtectNoAccess, false};
        return true;
    }

private:
    enum class Field { Low, High, Perms, Rest };

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    void take(char c) {
        switch (m_field) {
        case Field::Low:
            if (c == '-') m_field = Field::High;
            else m_low = m_low * 16 + static_cast<uintptr_t>(hex_digit(c) < 0 ? 0 : hex_digit(c));
            break;
        case Field::High:
            if (c == ' ') m_field = Field::Perms, m_perm_count = 0;
            else m_high = m_high * 16 + static_cast<uintptr_t>(hex_digit(c) < 0 ? 0 : hex_digit(c));
            break;
        case Field::Perms:
            if (m_perm_count < 4) m_perms[m_perm_count++] = c;
            if (m_perm_count == 4) end_mapping(), m_field = Field::Rest;
            break;
        case Field::Rest:
            if (c == '\n') m_field = Field::Low, m_low = 0, m_high = 0;
            break;
        }
    }

    void end_mapping() {
        if (m_address < m_low) {
            m_done = true;  // in the gap before this mapping
        } else if (m_address < m_high) {
            m_region = MemoryRegion{m_low, m_high - m_low, protection(m_perms), true};
            m_found = true;
            m_done = true;
        }
    }

    uintptr_t m_address;
    Field m_field = Field::Low;
    uintptr_t m_low = 0, m_high = 0;
    char m_perms[4] = {};
    int m_perm_count = 0;
    bool m_found = false, m_done = false;
    MemoryRegion m_region;
};

// The kernel's struct stat on x86-64: the link count at 16, the mode at 24.
struct KernelStat {
    uint64_t dev, ino, nlink;
    uint32_t mode, uid, gid, pad;
    uint64_t rest[13];
};
static_assert(sizeof(KernelStat) == 144);
constexpr uint32_t kTypeMask = 0170000, kTypeFolder = 0040000, kTypeLink = 0120000;

long descriptor(FileHandle h) { return static_cast<long>(reinterpret_cast<uintptr_t>(h) - kLinuxFileHandleBias); }

}  // namespace

bool file_facts(FileHandle h, Str, FileFacts* out) {
    KernelStat st{};
    if (failed(syscall3(kSysFstat, descriptor(h), reinterpret_cast<long>(&st), 0))) return false;
    out->link = (st.mode & kTypeMask) == kTypeLink;
    out->folder = (st.mode & kTypeMask) == kTypeFolder;
    out->names = st.nlink > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(st.nlink);
    // Where a name's own link is asked for, the host opens none (and folder
    // links on the way lead where the system leads): the file is at its name.
    out->in_place = true;
    return true;
}

// The host shows a symbolic link as Windows does: a reparse point.
bool attributes_show_links() { return true; }

bool empty_file(FileHandle h) { return !failed(syscall3(kSysFtruncate, descriptor(h), 0, 0)); }

bool query_memory(uintptr_t address, MemoryRegion* out) { return MapsScan(address).run(out); }

bool reserve_fixed(uintptr_t address, size_t size) {
    long got = syscall6(kSysMmap, static_cast<long>(address), static_cast<long>(size), kProtReadWrite,
                        kMapPrivateAnonymous | kMapFixedNoReplace, -1, 0);
    if (failed(got)) return false;
    if (static_cast<uintptr_t>(got) == address) return true;
    // A kernel that does not know the flag treats the address as a hint.
    syscall3(kSysMunmap, got, static_cast<long>(size), 0);
    return false;
}

}  // namespace quorl::rt::platform

#ifdef QUORL_STATIC_LINK
void quorl::rt::release_fixed(uintptr_t address, size_t size) {
    platform::syscall3(platform::kSysMunmap, static_cast<long>(address), static_cast<long>(size), 0);
}
#endif
