// The platform operations shared by both builds: files through the host's
// services, folders and moves through the game's imported functions, and the
// key snapshot's fallback to the game's own keyboard buffers.
#include "sys.h"

#include "game_build.h"
#include "link.h"
#include "memory.h"
#include "utf.h"

#include <atomic>

namespace quorl::rt {

namespace {

constexpr uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
constexpr uint32_t kShareAll = 0x7;  // read, write and delete
constexpr uint32_t kCreateNew = 1, kOpenExisting = 3;
constexpr uint32_t kAttributeNormal = 0x80;
// Opens a link itself instead of what it points to.
constexpr uint32_t kOpenReparsePoint = 0x00200000;
constexpr uint32_t kBackupSemantics = 0x02000000;  // lets a folder be opened
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu, kAttributeDirectory = 0x10, kAttributeReparsePoint = 0x400;
constexpr uint32_t kMoveReplaceExisting = 1, kMoveWriteThrough = 8;
constexpr size_t kReadBlock = 256u * 1024;

// Cache of the game's imported functions: 0 not looked up, 1 unavailable, else the address.
constinit std::atomic<uintptr_t> g_imports[kGameImportCount] = {};

// Windows' file-opening contract reports failure as a handle with all bits set, not as null, so
// both values are refused.
bool handle_ok(void* h) { return h != nullptr && h != reinterpret_cast<void*>(~uintptr_t(0)); }

// Lets through addresses above the lowest 64 KB and below the end of the 47-bit user range, on an
// 8-byte boundary because a whole 8-byte cell is read there. 0x140001004 is refused, since its low
// three bits are 4.
bool plausible_address(uint64_t a) { return a >= 0x10000 && a < 0x0000'8000'0000'0000ull && (a & 7) == 0; }

// Returns 1 for every failure, never 0, so that game_import can cache the failure too. An offset
// of 0 means the cell's place is unknown.
uintptr_t look_up_import(GameImport fn) {
    const HostLink& l = host();
    uint32_t index = static_cast<uint32_t>(fn);
    uint32_t offset = 0;
    // A game table takes precedence outright: if its cell for this function is 0, the built-in
    // cells are not tried, even for the known build.
    if (const GameTable* t = game_table())
        offset = t->import_cells[index];
    else if (l.game_timestamp == game_build::kKnownTimestamp)
        offset = game_build::kImportCells[index];
    if (offset == 0 || !plausible_address(l.game_base)) return 1;
    uint64_t cell = l.game_base + offset;
    if (!plausible_address(cell)) return 1;
    uint64_t fn_address = *reinterpret_cast<const volatile uint64_t*>(cell);
    // The function's address gets only the lower bound, not plausible_address, because a function
    // need not start on an 8-byte boundary.
    return fn_address < 0x10000 ? 1 : static_cast<uintptr_t>(fn_address);
}

using GetFileAttributesFn = uint32_t(const char16_t*);
using CreateDirectoryFn = int32_t(const char16_t*, void*);
using DeleteFileFn = int32_t(const char16_t*);
using MoveFileExFn = int32_t(const char16_t*, const char16_t*, uint32_t);
template <class Fn>
Fn* import_as(GameImport fn) {
    return reinterpret_cast<Fn*>(game_import(fn));
}

}  // namespace

// Before the link is up this returns null without touching the cache, so a later call can still
// succeed. After that the first answer stays, including "unavailable". No lock is needed: threads
// that meet a 0 together each do the lookup and store their result in the same slot.
void* game_import(GameImport fn) {
    if (!link_ok()) return nullptr;
    std::atomic<uintptr_t>& slot = g_imports[static_cast<uint32_t>(fn)];
    uintptr_t v = slot.load(std::memory_order_acquire);
    if (v == 0) {
        v = look_up_import(fn);
        slot.store(v, std::memory_order_release);
    }
    return v == 1 ? nullptr : reinterpret_cast<void*>(v);
}

String game_folder(FolderUnknown* why) {
    // GetModuleFileNameW's contract: a path that does not fit is cut to the
    // capacity, and the capacity is returned. The first 520 units live on the
    // stack; longer paths are asked for again with twice the room.
    const HostLink& l = host();
    char16_t first[kFirstPathCapacity];
    Vec<char16_t> more;
    char16_t* buf = first;
    uint32_t capacity = kFirstPathCapacity;
    uint32_t n = l.module_file_name->entry(nullptr, buf, capacity);
    while (n >= capacity && capacity < kMaxPathCapacity) {
        // The room grows 520, 1040, 2080, 4160, 8320, 16640 and then 32767. Testing against half
        // the maximum keeps the last step from going past it.
        capacity = capacity > kMaxPathCapacity / 2 ? kMaxPathCapacity : capacity * 2;
        more.resize(capacity);
        buf = more.data();
        n = l.module_file_name->entry(nullptr, buf, capacity);
    }
    // NoPath covers both an answer of length 0 and a path without any separator, since either
    // leaves `end` at 0.
    FolderUnknown problem = FolderUnknown::NoPath;
    uint32_t end = 0;
    if (n >= capacity) {
        problem = FolderUnknown::TooLong;
    } else {
        // Walks back to just after the last separator. "C:\Games\a.exe" has 14 units and ends with
        // `end` at 9, which keeps "C:\Games\".
        end = n;
        while (end > 0 && buf[end - 1] != u'\\' && buf[end - 1] != u'/') --end;
    }
    if (end == 0) {
        if (why != nullptr) *why = problem;
        return String();
    }
    return utf8_from_utf16(buf, end);
}

const char* folder_unknown_line(FolderUnknown why) {
    if (why == FolderUnknown::TooLong)
        return "quorl: the game's folder is unknown (its path is longer than 32767 characters); writing no files\r\n";
    return "quorl: the game's folder is unknown (the host reports no folder for the game); writing no files\r\n";
}

Vec<char16_t> windows_file_path(Str full_path) {
    Vec<char16_t> units = utf16_from_utf8(full_path);
    size_t n = units.size();
    // Reads past the end give NUL, so the tests below can look at the first three units of a path
    // of any length.
    auto at = [&](size_t i) { return i < n ? units[i] : u'\0'; };
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    // Setting bit 0x20 folds ASCII capitals to small letters, so "C:" and "c:" both pass. The
    // separator is required: "C:name" is relative to the drive's current folder and must not get
    // the prefix.
    bool drive = ((at(0) | 0x20) >= u'a' && (at(0) | 0x20) <= u'z') && at(1) == u':' && separator(at(2));
    // "\\server\share\..." but not a path that already has a device prefix ("\\?\", "\\.\").
    bool unc = separator(at(0)) && separator(at(1)) && at(2) != u'?' && at(2) != u'.' && at(2) != u'\0';
    // Shorter paths and other forms go back exactly as converted, with any "/" still in them.
    if (n < kLongPathFrom || !(drive || unc)) return units;
    const char16_t* prefix = drive ? u"\\\\?\\" : u"\\\\?\\UNC";
    size_t prefix_size = drive ? 4 : 7;
    // "C:\a" becomes "\\?\C:\a", while "\\server\share" loses its first separator and becomes
    // "\\?\UNC\server\share".
    size_t skip = drive ? 0 : 1;  // a UNC path keeps one of its two leading separators
    Vec<char16_t> out;
    out.reserve(prefix_size + n - skip + 1);
    out.append(prefix, prefix_size);
    for (size_t i = skip; i < n; ++i) out.push(units[i] == u'/' ? u'\\' : units[i]);
    // Pushing and popping a zero leaves a NUL just behind the last unit, so data() works as a C
    // string while size() does not count it. The extra unit in the reserve call is for this.
    out.push(0);
    out.pop();
    return out;
}

bool read_file_limited(Str full_path, size_t limit, String* out) {
    Vec<char16_t> wide = platform::file_path(full_path);
    const HostLink& l = host();
    void* h = l.host_create_file->entry(wide.data(), kGenericRead, kShareAll, nullptr, kOpenExisting, kAttributeNormal,
                                        nullptr);
    if (!handle_ok(h)) return false;
    out->clear();
    // Read straight into the text, first into room for 256 KiB: a file the
    // mods keep (a full insight store is over 100 KB) comes in one read,
    // with no copy; small blocks would cost a service call each.
    out->reserve(limit < kReadBlock ? limit : kReadBlock);
    while (out->size() < limit) {
        const size_t had = out->size();
        size_t room = out->capacity() - had;
        if (room == 0) room = had;  // doubles the capacity
        if (room > limit - had) room = limit - had;
        if (room > UINT32_MAX) room = UINT32_MAX;
        const uint32_t want = static_cast<uint32_t>(room);
        char* at = out->extend(want);
        uint32_t got = 0;
        const bool ok = l.host_read_file->entry(h, at, want, &got, nullptr) != 0;
        out->truncate(had + (got < want ? got : want));
        if (!ok || got == 0) break;
    }
    // A small file does not keep the large block.
    if (out->size() < out->capacity() / 4) *out = String(out->view());
    l.host_close_handle->entry(h);
    return true;
}

namespace {

FileHandle open_file(Str full_path, uint32_t access, uint32_t disposition, uint32_t flags) {
    Vec<char16_t> wide = platform::file_path(full_path);
    void* h = host().host_create_file->entry(wide.data(), access, kShareAll, nullptr, disposition,
                                             kAttributeNormal | flags, nullptr);
    return handle_ok(h) ? h : nullptr;
}

uint32_t attributes(Str full_path) {
    auto* attrs = import_as<GetFileAttributesFn>(GameImport::GetFileAttributesW);
    if (attrs == nullptr) return kInvalidAttributes;
    Vec<char16_t> wide = platform::file_path(full_path);
    return attrs(wide.data());
}

// What stands at a name, for removing or replacing it: nothing; a link
// itself or a file that lives there (the system removes or replaces the
// name, not what a link points to); or something that must stay (a folder,
// or a name the system shows as the file a link points to, as Wine shows a
// symbolic link to a file: removing or moving onto it reaches that file).
enum class AtName { Nothing, Here, Keep };

AtName what_stands_at(Str full_path) {
    uint32_t a = attributes(full_path);
    if (a == kInvalidAttributes) return AtName::Nothing;  // as far as the system says
    if ((a & kAttributeDirectory) != 0) return AtName::Keep;
    if ((a & kAttributeReparsePoint) != 0 || platform::attributes_show_links()) return AtName::Here;
    FileHandle h = open_file(full_path, kGenericRead, kOpenExisting, kOpenReparsePoint);
    if (h == nullptr) return AtName::Keep;
    platform::FileFacts f;
    bool here = platform::file_facts(h, full_path, &f) && !f.folder && (f.link || f.in_place);
    close_file(h);
    return here ? AtName::Here : AtName::Keep;
}

bool free_name(Str full_path) {
    switch (what_stands_at(full_path)) {
    case AtName::Nothing: return true;
    case AtName::Here: return delete_file(full_path);
    case AtName::Keep: return false;
    }
    return false;
}

bool own_file(FileHandle h, Str full_path) {
    platform::FileFacts f;
    return platform::file_facts(h, full_path, &f) && !f.link && !f.folder && f.names == 1 && f.in_place;
}

}  // namespace

FileHandle open_folder(Str full_path) { return open_file(full_path, 0, kOpenExisting, kBackupSemantics); }

FileHandle create_new_file(Str full_path) {
    if (!free_name(full_path)) return nullptr;
    return open_file(full_path, kGenericWrite, kCreateNew, 0);
}

FileHandle open_own_file(Str full_path, OwnFile* why) {
    OwnFile problem = OwnFile::Refused;
    FileHandle h = open_file(full_path, kGenericWrite, kOpenExisting, kOpenReparsePoint);
    if (h != nullptr) {
        if (!own_file(h, full_path)) {
            close_file(h);
            h = nullptr;
        } else if (!platform::empty_file(h)) {
            close_file(h);
            h = nullptr;
            problem = OwnFile::Failed;
        }
    } else {
        // Nothing there, or a link the host would not open as itself: a file
        // made now is ours; where a name stands, the making fails.
        h = open_file(full_path, kGenericWrite, kCreateNew, 0);
        if (h == nullptr && attributes(full_path) == kInvalidAttributes) problem = OwnFile::Failed;
    }
    if (h == nullptr && why != nullptr) *why = problem;
    return h;
}

bool write_all(FileHandle h, Str bytes) {
    uint32_t done = 0;
    uint32_t n = static_cast<uint32_t>(bytes.size());
    // The service takes a 32-bit length. Larger input is refused before anything is written, so
    // the shortened `n` is never used.
    if (bytes.size() > 0xFFFFFFFFu) return false;
    // A call that succeeds but writes fewer bytes counts as failure; the rest is not retried.
    return host().host_write_file->entry(h, bytes.data(), n, &done, nullptr) != 0 && done == n;
}

bool append_to_file(Str full_path, Str bytes) {
    // Like the direct write: only into a file of its own, never through a
    // link at its name or into a file with other names.
    FileHandle h = open_file(full_path, kGenericRead | kGenericWrite, kOpenExisting, kOpenReparsePoint);
    if (h == nullptr) return false;
    if (!own_file(h, full_path)) {
        close_file(h);
        return false;
    }
    const HostLink& l = host();
    char block[4096];
    for (;;) {
        uint32_t got = 0;
        if (l.host_read_file->entry(h, block, sizeof block, &got, nullptr) == 0) {
            close_file(h);
            return false;
        }
        if (got == 0) break;
    }
    bool ok = write_all(h, bytes);
    close_file(h);
    return ok;
}

bool flush_file(FileHandle h) { return host().host_flush_file->entry(h) != 0; }
void close_file(FileHandle h) { host().host_close_handle->entry(h); }

bool is_folder(Str full_path) {
    uint32_t a = attributes(full_path);
    return a != kInvalidAttributes && (a & kAttributeDirectory) != 0;
}

bool ensure_folder(Str full_path) {
    if (is_folder(full_path)) return true;
    auto* create = import_as<CreateDirectoryFn>(GameImport::CreateDirectoryW);
    if (create == nullptr) return false;
    Vec<char16_t> wide = platform::file_path(full_path);
    // The result is ignored on purpose: creation also fails when someone else made the folder in
    // the meantime. The second is_folder decides. A missing parent folder makes creation fail, and
    // the answer is then false.
    create(wide.data(), nullptr);
    return is_folder(full_path);
}

bool delete_file(Str full_path) {
    auto* del = import_as<DeleteFileFn>(GameImport::DeleteFileW);
    if (del == nullptr) return false;
    Vec<char16_t> wide = platform::file_path(full_path);
    return del(wide.data()) != 0;
}

bool move_replace(Str from, Str to) {
    auto* move = import_as<MoveFileExFn>(GameImport::MoveFileExW);
    if (move == nullptr || what_stands_at(to) == AtName::Keep) return false;
    Vec<char16_t> a = platform::file_path(from);
    Vec<char16_t> b = platform::file_path(to);
    return move(a.data(), b.data(), kMoveReplaceExisting | kMoveWriteThrough) != 0;
}

bool query_memory(uintptr_t address, MemoryRegion* out) { return link_ok() && platform::query_memory(address, out); }
bool reserve_fixed(uintptr_t address, size_t size) { return link_ok() && platform::reserve_fixed(address, size); }

bool game_has_focus() { return link_ok() && platform::has_focus(); }

bool key_snapshot(KeySnapshot* out) {
    if (game_has_focus()) {
        platform::os_key_state(out);
        uint8_t any = 0;
        for (uint8_t b : out->down) any |= b;
        return (any & 0x80) != 0;
    }
    const HostLink& l = host();
    if (l.game_timestamp != game_build::kKnownTimestamp || !plausible_address(l.game_base)) {
        fill_bytes(out->down, 0, sizeof out->down);
        return false;
    }
    // The game flips between two buffers; copy the current one until the
    // index holds still. This runs every frame, so it reads only that buffer,
    // 16 bytes at a time; the barriers keep every read between the two reads
    // of the index.
    using Word = uint64_t __attribute__((vector_size(16), may_alias, aligned(1)));
    auto* index = reinterpret_cast<const volatile uint32_t*>(l.game_base + game_build::kKeyBufferIndex);
    const auto* buffers = reinterpret_cast<const Word*>(l.game_base + game_build::kKeyBuffers);
    auto* words = reinterpret_cast<Word*>(out->down);
    const Word high = {0x8080808080808080ull, 0x8080808080808080ull};
    Word any = {0, 0};
    uint32_t last = *index;
    for (int attempt = 0; attempt < 4; ++attempt) {
        asm volatile("" ::: "memory");
        const Word* current = buffers + 16 * (last & 1);
        any = Word{0, 0};
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            Word w = current[i] & high;
            words[i] = w;
            any |= w;
        }
        asm volatile("" ::: "memory");
        uint32_t now = *index;
        bool settled = now == last;
        last = now;
        if (settled) break;
    }
    return (any[0] | any[1]) != 0;
}

PadState pad_snapshot() {
    // Unlike the keys, the gamepad has no second source: without the focus it reads as not
    // connected, with everything at rest.
    if (!game_has_focus()) return PadState{};
    return platform::os_pad_state();
}

}  // namespace quorl::rt
