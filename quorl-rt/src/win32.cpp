// The Windows platform layer: loaded modules from the process environment
// block, export tables read in memory, the once-built tables of system
// functions and XInput, and the focus, key and gamepad operations of sys.h.
//
// Sections: module list, export tables, once-only tables, sys.h platform part.
#include "win32.h"

#include "link.h"
#include "sys.h"
#include "utf.h"

#include <atomic>

namespace quorl::rt::win32 {

namespace {

// Everything read from the loader's structures or an image is checked before
// it is followed: user-space range and the alignment its type needs.
constexpr uintptr_t kLowestAddress = 0x10000;
constexpr uintptr_t kAddressLimit = 0x0000'7FFF'FFFF'0000ull;

bool plausible(uintptr_t p, uintptr_t alignment) {
    return p >= kLowestAddress && p < kAddressLimit && (p & (alignment - 1)) == 0;
}

template <class T>
T load(uintptr_t address) {
    return *reinterpret_cast<const volatile T*>(address);
}

// ---------------------------------------------------------------------------
// Module list

// The process environment block holds the loader data at 0x18; the
// in-memory-order list head lies at 0x20 in it. Offsets below are from an
// entry's in-memory-order links, where the list pointers point.
constexpr uintptr_t kPebLoaderData = 0x18;
constexpr uintptr_t kLoaderMemoryOrderList = 0x20;
constexpr uintptr_t kEntryBase = 0x20;
constexpr uintptr_t kEntryBaseName = 0x48;  // UNICODE_STRING: length in bytes, capacity, buffer at +8
constexpr int kMaxModules = 4096;

char16_t ascii_lower16(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool base_name_is(uintptr_t entry, Str name) {
    uint16_t bytes = load<uint16_t>(entry + kEntryBaseName);
    uintptr_t buffer = load<uintptr_t>(entry + kEntryBaseName + 8);
    if ((bytes & 1) != 0 || bytes / 2 != name.size() || !plausible(buffer, 2)) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t have = load<char16_t>(buffer + 2 * i);
        auto want = static_cast<unsigned char>(name[i]);
        if (have > 127 || want > 127) return false;
        if (ascii_lower16(have) != ascii_lower16(want)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Export tables

struct Image {
    uintptr_t base = 0;
    uint32_t size = 0;  // SizeOfImage: every RVA and table must lie below it

    bool holds(uint64_t rva, uint64_t length) const { return rva <= size && length <= size - rva; }
};

struct ExportDirectory {
    uint32_t rva = 0, size = 0;
    uint32_t function_count = 0, name_count = 0;
    uint32_t functions = 0, names = 0, ordinals = 0;
};

constexpr uint16_t kDosMagic = 0x5A4D;        // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kPe64Magic = 0x20B;
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kExportEntryEnd = 120;      // the optional header up to the end of the export entry
constexpr uint32_t kExportDirectorySize = 40;
constexpr uint32_t kHeaderPage = 0x1000;       // an image's headers are always mapped

// The header checks: DOS and PE signatures, a 64-bit optional header and an
// export directory whose three tables are present and lie inside the image.
bool open_exports(uintptr_t base, Image* image, ExportDirectory* dir) {
    if (!plausible(base, kHeaderPage) || load<uint16_t>(base) != kDosMagic) return false;
    uint32_t pe = load<uint32_t>(base + 0x3C);
    if (pe < 0x40 || (pe & 3) != 0 || pe > kHeaderPage - (4 + kFileHeaderSize + kExportEntryEnd)) return false;
    if (load<uint32_t>(base + pe) != kPeSignature) return false;
    uintptr_t file = base + pe + 4;
    uintptr_t opt = file + kFileHeaderSize;
    if (load<uint16_t>(file + 16) < kExportEntryEnd || load<uint16_t>(opt) != kPe64Magic) return false;
    if (load<uint32_t>(opt + 108) < 1) return false;  // NumberOfRvaAndSizes
    image->base = base;
    image->size = load<uint32_t>(opt + 56);
    dir->rva = load<uint32_t>(opt + 112);
    dir->size = load<uint32_t>(opt + 116);
    if (dir->rva == 0 || (dir->rva & 3) != 0 || dir->size < kExportDirectorySize || !image->holds(dir->rva, dir->size))
        return false;
    uintptr_t d = base + dir->rva;
    dir->function_count = load<uint32_t>(d + 0x14);
    dir->name_count = load<uint32_t>(d + 0x18);
    dir->functions = load<uint32_t>(d + 0x1C);
    dir->names = load<uint32_t>(d + 0x20);
    dir->ordinals = load<uint32_t>(d + 0x24);
    if (dir->functions == 0 || dir->names == 0 || dir->ordinals == 0) return false;
    if ((dir->functions & 3) != 0 || (dir->names & 3) != 0 || (dir->ordinals & 1) != 0) return false;
    return image->holds(dir->functions, 4ull * dir->function_count) && image->holds(dir->names, 4ull * dir->name_count) &&
           image->holds(dir->ordinals, 2ull * dir->name_count);
}

// An export is an address, a forwarder text ("module.function"), or nothing.
struct Export {
    uintptr_t address = 0;
    Str forwarder;
};

Export look_up(uintptr_t base, Str name) {
    Image image;
    ExportDirectory dir;
    if (name.empty() || !open_exports(base, &image, &dir)) return {};
    for (uint32_t i = 0; i < dir.name_count; ++i) {
        uint32_t name_rva = load<uint32_t>(base + dir.names + 4ull * i);
        if (!image.holds(name_rva, name.size() + 1)) continue;
        if (load<char>(base + name_rva + name.size()) != 0 ||
            !bytes_equal(reinterpret_cast<const void*>(base + name_rva), name.data(), name.size()))
            continue;
        uint16_t ordinal = load<uint16_t>(base + dir.ordinals + 2ull * i);
        if (ordinal >= dir.function_count) return {};
        uint32_t rva = load<uint32_t>(base + dir.functions + 4ull * ordinal);
        if (rva == 0 || rva >= image.size) return {};
        if (rva < dir.rva || rva >= dir.rva + dir.size) return {base + rva, {}};
        // A forwarder text lies inside the export directory, NUL included.
        const char* text = reinterpret_cast<const char*>(base + rva);
        size_t room = dir.rva + dir.size - rva;
        for (size_t n = 0; n < room; ++n)
            if (text[n] == 0) return {0, Str(text, n)};
        return {};
    }
    return {};
}

constexpr size_t kMaxForwarderModule = 256;

// Splits "module.function" at its last dot into the module's file name (with
// ".dll" appended unless it ends in ".dll" or ".DLL") and the function name.
// False for a forwarder by ordinal ("module.#12"), which is never followed.
bool split_forwarder(Str text, char (&module)[kMaxForwarderModule + 5], size_t* module_size, Str* function) {
    size_t dot = text.rfind('.');
    if (dot == Str::npos || dot == 0 || dot > kMaxForwarderModule || dot + 1 == text.size()) return false;
    *function = text.substr(dot + 1);
    if ((*function)[0] == '#') return false;
    Str part = text.substr(0, dot);
    for (size_t i = 0; i < part.size(); ++i) module[i] = part[i];
    size_t n = part.size();
    if (!ends_with(part, ".dll") && !ends_with(part, ".DLL"))
        for (char c : Str(".dll")) module[n++] = c;
    *module_size = n;
    return true;
}

// ---------------------------------------------------------------------------
// Once-only tables: 0 not started, 1 being built, 2 ready, 3 unavailable. The
// first caller builds; callers that find it being built wait for the result.
enum : uint32_t { kNotStarted, kBuilding, kReady, kUnavailable };

template <class Build>
bool build_once(std::atomic<uint32_t>& state, Build build) {
    uint32_t s = state.load(std::memory_order_acquire);
    if (s == kNotStarted) {
        uint32_t expected = kNotStarted;
        if (state.compare_exchange_strong(expected, kBuilding, std::memory_order_acq_rel)) {
            bool ok = build();
            state.store(ok ? kReady : kUnavailable, std::memory_order_release);
            return ok;
        }
        s = expected;
    }
    while (s == kBuilding) {
        __builtin_ia32_pause();
        s = state.load(std::memory_order_acquire);
    }
    return s == kReady;
}

constinit std::atomic<uint32_t> g_system_state{kNotStarted};
constinit SystemFunctions g_system{};

enum class From { Kernel, User };
struct SystemName {
    const char* name;
    From from;
};
// In the field order of SystemFunctions.
constexpr SystemName kSystemNames[kSystemFunctionCount] = {
    {"VirtualAlloc", From::Kernel},        {"VirtualFree", From::Kernel},
    {"VirtualProtect", From::Kernel},      {"FlushInstructionCache", From::Kernel},
    {"GetCurrentProcess", From::Kernel},   {"GetCurrentProcessId", From::Kernel},
    {"GetEnvironmentVariableW", From::Kernel}, {"GetAsyncKeyState", From::User},
    {"GetForegroundWindow", From::User},   {"GetWindowThreadProcessId", From::User},
    {"GetWindowLongPtrW", From::User},     {"SetWindowLongPtrW", From::User},
    {"CallWindowProcW", From::User},
};

// A kernel function from kernelbase.dll, else kernel32.dll.
uintptr_t kernel_export(uintptr_t kernelbase, uintptr_t kernel32, Str name) {
    uintptr_t f = kernelbase != 0 ? find_export(kernelbase, name) : 0;
    return f != 0 ? f : kernel32 != 0 ? find_export(kernel32, name) : 0;
}

bool build_system_functions() {
    uintptr_t kernelbase = find_module("kernelbase.dll");
    uintptr_t kernel32 = find_module("kernel32.dll");
    uintptr_t user32 = find_module("user32.dll");
    if (user32 == 0) return false;
    uintptr_t found[kSystemFunctionCount];
    for (int i = 0; i < kSystemFunctionCount; ++i) {
        const SystemName& n = kSystemNames[i];
        found[i] = n.from == From::User ? find_export(user32, n.name) : kernel_export(kernelbase, kernel32, n.name);
        if (found[i] == 0) return false;
    }
    copy_bytes(&g_system, found, sizeof g_system);
    return true;
}

constinit std::atomic<uint32_t> g_file_state{kNotStarted};
constinit FileFunctions g_file{};

// In the field order of FileFunctions.
constexpr const char* kFileNames[kFileFunctionCount] = {"GetFileInformationByHandle", "GetFinalPathNameByHandleW",
                                                        "SetEndOfFile"};

bool build_file_functions() {
    uintptr_t kernelbase = find_module("kernelbase.dll");
    uintptr_t kernel32 = find_module("kernel32.dll");
    uintptr_t found[kFileFunctionCount];
    for (int i = 0; i < kFileFunctionCount; ++i)
        if ((found[i] = kernel_export(kernelbase, kernel32, kFileNames[i])) == 0) return false;
    copy_bytes(&g_file, found, sizeof g_file);
    return true;
}

constinit std::atomic<uint32_t> g_xinput_state{kNotStarted};
constinit XInputGetStateFn* g_xinput = nullptr;

struct XInputModule {
    const char* name;
    const char16_t* wide;
};
constexpr XInputModule kXInputModules[] = {
    {"xinput1_4.dll", u"xinput1_4.dll"},
    {"xinput9_1_0.dll", u"xinput9_1_0.dll"},
    {"xinput1_3.dll", u"xinput1_3.dll"},
};

using LoadLibraryWFn = void*(const char16_t* file);

bool find_xinput() {
    for (const XInputModule& m : kXInputModules) {
        uintptr_t base = find_module(m.name);
        uintptr_t f = base != 0 ? find_export(base, "XInputGetState") : 0;
        if (f != 0) {
            g_xinput = reinterpret_cast<XInputGetStateFn*>(f);
            return true;
        }
    }
    auto* load_library = reinterpret_cast<LoadLibraryWFn*>(
        kernel_export(find_module("kernelbase.dll"), find_module("kernel32.dll"), "LoadLibraryW"));
    if (load_library == nullptr) return false;
    for (const XInputModule& m : kXInputModules) {
        auto base = reinterpret_cast<uintptr_t>(load_library(m.wide));
        uintptr_t f = base != 0 ? find_export(base, "XInputGetState") : 0;
        if (f != 0) {
            g_xinput = reinterpret_cast<XInputGetStateFn*>(f);
            return true;
        }
    }
    return false;
}

}  // namespace

const void* loader_module_list() {
    uintptr_t peb;
    asm volatile("movq %%gs:0x60, %0" : "=r"(peb));
    if (!plausible(peb, 8)) return nullptr;
    uintptr_t loader = load<uintptr_t>(peb + kPebLoaderData);
    if (!plausible(loader, 8)) return nullptr;
    return reinterpret_cast<const void*>(loader + kLoaderMemoryOrderList);
}

uintptr_t find_module_in(const void* list_head, Str name) {
    if (!link_ok()) return 0;
    auto head = reinterpret_cast<uintptr_t>(list_head);
    if (!plausible(head, 8)) return 0;
    uintptr_t entry = load<uintptr_t>(head);
    for (int i = 0; i < kMaxModules && entry != head; ++i) {
        if (!plausible(entry, 8)) return 0;
        if (base_name_is(entry, name)) {
            uintptr_t base = load<uintptr_t>(entry + kEntryBase);
            return plausible(base, kHeaderPage) ? base : 0;
        }
        entry = load<uintptr_t>(entry);
    }
    return 0;
}

uintptr_t find_module(Str name) { return find_module_in(loader_module_list(), name); }

uintptr_t find_export_in(const void* list_head, uintptr_t module, Str name) {
    if (!link_ok()) return 0;
    for (int depth = 0;; ++depth) {
        Export e = look_up(module, name);
        if (e.address != 0 || e.forwarder.empty()) return e.address;
        if (depth == kMaxForwarderDepth) return 0;
        char file[kMaxForwarderModule + 5];
        size_t file_size = 0;
        if (!split_forwarder(e.forwarder, file, &file_size, &name)) return 0;
        module = find_module_in(list_head, Str(file, file_size));
        if (module == 0) return 0;
    }
}

uintptr_t find_export(uintptr_t module, Str name) { return find_export_in(loader_module_list(), module, name); }

const SystemFunctions* system_functions() {
    if (!link_ok()) return nullptr;
    return build_once(g_system_state, build_system_functions) ? &g_system : nullptr;
}

const FileFunctions* file_functions() {
    if (!link_ok()) return nullptr;
    return build_once(g_file_state, build_file_functions) ? &g_file : nullptr;
}

XInputGetStateFn* xinput_get_state() {
    if (!link_ok()) return nullptr;
    return build_once(g_xinput_state, find_xinput) ? g_xinput : nullptr;
}

namespace {
int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

template <class T>
void keep_larger(T* kept, T candidate) {
    if (magnitude(candidate) > magnitude(*kept)) *kept = candidate;
}
}  // namespace

void merge_gamepad(PadState* pad, const XInputGamepad& gamepad) {
    pad->connected = true;
    pad->buttons |= gamepad.buttons;
    keep_larger(&pad->left_x, gamepad.thumb_lx);
    keep_larger(&pad->left_y, gamepad.thumb_ly);
    keep_larger(&pad->left_trigger, gamepad.left_trigger);
    keep_larger(&pad->right_trigger, gamepad.right_trigger);
}

}  // namespace quorl::rt::win32

// ---------------------------------------------------------------------------
// sys.h platform part

namespace quorl::rt::platform {

namespace {

constexpr int kFirstKey = 8, kLastKey = 254;
constexpr int kControllers = 4;

// Hook point for the inter-mod bus gamepad entry: the buttons of an entry
// written no more than 250 ms ago are to be or-ed in here. The bus block has
// no place for such an entry, so there is none to add.
void add_bus_gamepad(PadState* pad) { (void)pad; }

// The memory functions: the game's import cells first, else the loaded
// kernel modules.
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
using VirtualAllocFn = void*(void* address, size_t size, uint32_t type, uint32_t protect);
using VirtualQueryExFn = size_t(void* process, const void* address, MemoryBasicInformation* out, size_t size);
using GetCurrentProcessFn = void*();

constexpr uint32_t kMemCommit = 0x1000, kMemReserve = 0x2000, kMemRelease = 0x8000;
// What GetCurrentProcess always returns.
void* const kCurrentProcess = reinterpret_cast<void*>(~uintptr_t(0));

// VirtualQueryEx is not in the table of system functions: it is looked up
// once by itself (0 not yet, 1 unavailable, else the address).
constinit std::atomic<uintptr_t> g_query{0};

VirtualQueryExFn* query_function() {
    if (void* f = game_import(GameImport::VirtualQueryEx)) return reinterpret_cast<VirtualQueryExFn*>(f);
    uintptr_t v = g_query.load(std::memory_order_acquire);
    if (v == 0) {
        uintptr_t base = win32::find_module("kernelbase.dll");
        uintptr_t f = base != 0 ? win32::find_export(base, "VirtualQueryEx") : 0;
        if (f == 0 && (base = win32::find_module("kernel32.dll")) != 0) f = win32::find_export(base, "VirtualQueryEx");
        v = f != 0 ? f : 1;
        g_query.store(v, std::memory_order_release);
    }
    return v == 1 ? nullptr : reinterpret_cast<VirtualQueryExFn*>(v);
}

void* current_process() {
    if (void* f = game_import(GameImport::GetCurrentProcess)) return reinterpret_cast<GetCurrentProcessFn*>(f)();
    return kCurrentProcess;
}

}  // namespace

bool query_memory(uintptr_t address, MemoryRegion* out) {
    VirtualQueryExFn* query = query_function();
    if (query == nullptr) return false;
    MemoryBasicInformation info{};
    if (query(current_process(), reinterpret_cast<const void*>(address), &info, sizeof info) < sizeof info)
        return false;
    out->base = reinterpret_cast<uintptr_t>(info.base_address);
    out->size = info.region_size;
    out->protect = info.protect;
    out->committed = info.state == kMemCommit;
    return true;
}

bool reserve_fixed(uintptr_t address, size_t size) {
    const win32::SystemFunctions* sys = win32::system_functions();
    auto* alloc = reinterpret_cast<VirtualAllocFn*>(game_import(GameImport::VirtualAlloc));
    if (alloc == nullptr && sys != nullptr) alloc = sys->VirtualAlloc;
    if (alloc == nullptr) return false;
    void* got = alloc(reinterpret_cast<void*>(address), size, kMemReserve | kMemCommit, kProtectReadWrite);
    if (got == nullptr) return false;
    if (reinterpret_cast<uintptr_t>(got) == address) return true;
    if (sys != nullptr) sys->VirtualFree(got, 0, kMemRelease);
    return false;
}

// Windows needs the long form for paths past 260 units. Wine 8 takes long
// paths with or without it; what limits them there is the Unix path it opens,
// "{prefix}/dosdevices/c:/..." in UTF-8: Linux's 4096 bytes with its NUL, and
// 255 bytes a component (so about 4000 units for an ASCII path).
Vec<char16_t> file_path(Str full_path) { return windows_file_path(full_path); }

namespace {

constexpr uint32_t kAttributeDirectory = 0x10, kAttributeReparsePoint = 0x400;

// The path the system reaches the open file or folder by, after every link
// (the DOS form, "\\?\C:\..."); empty when it cannot tell.
Vec<char16_t> final_path(const win32::FileFunctions& f, void* h) {
    Vec<char16_t> out;
    uint32_t capacity = 512;
    for (int attempt = 0; attempt < 3; ++attempt) {
        out.resize(capacity);
        uint32_t n = f.GetFinalPathNameByHandleW(h, out.data(), capacity, 0);
        if (n == 0) break;
        if (n < capacity) {
            out.resize(n);
            return out;
        }
        capacity = n + 1;  // the room it asks for, with its NUL
    }
    out.clear();
    return out;
}

char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// True when the open file's final path is its folder's final path and its
// name: the name is no link to a file elsewhere, while links to folders on
// the way lead the folder and the file alike. Names compare as Windows
// compares them for ASCII letters.
bool lives_at(const win32::FileFunctions& f, void* h, Str full_path) {
    size_t cut = full_path.size();
    while (cut > 0 && full_path[cut - 1] != '\\' && full_path[cut - 1] != '/') --cut;
    if (cut == 0 || cut == full_path.size()) return false;
    Vec<char16_t> name = utf16_from_utf8(full_path.substr(cut));
    FileHandle folder = open_folder(full_path.substr(0, cut - 1));
    if (folder == nullptr) return false;
    Vec<char16_t> there = final_path(f, folder);
    close_file(folder);
    Vec<char16_t> file = final_path(f, h);
    if (there.empty() || file.empty()) return false;
    size_t base = there.size();
    bool separator = there[base - 1] == u'\\';
    if (file.size() != base + (separator ? 0 : 1) + name.size()) return false;
    for (size_t i = 0; i < base; ++i)
        if (fold(file[i]) != fold(there[i])) return false;
    size_t at = base;
    if (!separator && file[at++] != u'\\') return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (fold(file[at + i]) != fold(name[i])) return false;
    return true;
}

}  // namespace

bool file_facts(FileHandle h, Str full_path, FileFacts* out) {
    const win32::FileFunctions* f = win32::file_functions();
    if (f == nullptr) return false;
    win32::FileInformation info{};
    if (f->GetFileInformationByHandle(h, &info) == 0) return false;
    out->link = (info.attributes & kAttributeReparsePoint) != 0;
    out->folder = (info.attributes & kAttributeDirectory) != 0;
    out->names = info.names;
    out->in_place = lives_at(*f, h, full_path);
    return true;
}

bool empty_file(FileHandle h) {
    const win32::FileFunctions* f = win32::file_functions();
    return f != nullptr && f->SetEndOfFile(h) != 0;
}

bool attributes_show_links() { return false; }

bool has_focus() {
    const win32::SystemFunctions* sys = win32::system_functions();
    if (sys == nullptr) return false;
    void* window = sys->GetForegroundWindow();
    if (window == nullptr) return false;
    uint32_t process = 0;
    if (sys->GetWindowThreadProcessId(window, &process) == 0) return false;
    return process != 0 && process == sys->GetCurrentProcessId();
}

void os_key_state(KeySnapshot* out) {
    fill_bytes(out->down, 0, sizeof out->down);
    const win32::SystemFunctions* sys = win32::system_functions();
    if (sys == nullptr) return;
    for (int key = kFirstKey; key <= kLastKey; ++key)
        if ((static_cast<uint16_t>(sys->GetAsyncKeyState(key)) & 0x8000) != 0) out->down[key] = 0x80;
}

PadState os_pad_state() {
    PadState pad;
    if (win32::XInputGetStateFn* get_state = win32::xinput_get_state()) {
        for (uint32_t user = 0; user < kControllers; ++user) {
            win32::XInputState s{};
            if (get_state(user, &s) == 0) win32::merge_gamepad(&pad, s.gamepad);
        }
    }
    add_bus_gamepad(&pad);
    return pad;
}

}  // namespace quorl::rt::platform

#ifdef QUORL_STATIC_LINK
void quorl::rt::release_fixed(uintptr_t address, size_t size) {
    (void)size;  // a release gives back the whole reservation
    if (const win32::SystemFunctions* sys = win32::system_functions())
        sys->VirtualFree(reinterpret_cast<void*>(address), 0, 0x8000);
}
#endif
