// The Windows platform layer run against Wine's own loader, system DLLs and
// input: module lookup in the real loader list and in made-up lists, export
// lookup (plain, forwarded, malformed images in memory), the tables built on
// first use, and the key, focus and gamepad operations of sys.h.
//
// Tables built once per process (system functions, XInput, the game's import
// cells) are tested in a fresh process each: the death-test machinery starts
// one and the statement reports through its exit code. Every other test that
// reaches the system-function table loads user32.dll first, so that no test in
// the main process can leave the table unavailable for the ones after it.
//
// Run under ctest, the program gets a Wine prefix of its own with the null
// display driver, so that a test window can take the focus without an X
// server; elsewhere the tests that need the focus are skipped.
#include "error.h"
#include "game_build.h"
#include "game_module.h"
#include "host.h"
#include "link.h"
#include "storage.h"
#include "sys.h"
#include "test_host.h"
#include "win32.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace rt = quorl::rt;
namespace win32 = quorl::rt::win32;
using rt::KeySnapshot;
using rt::PadState;

// The system's own answer, used as the expected value. GetModuleHandleA neither loads the module
// nor adds a reference, so asking does not disturb tests about what is loaded; it gives 0 for a
// module that is not.
uintptr_t module_handle(const char* name) { return reinterpret_cast<uintptr_t>(GetModuleHandleA(name)); }
// The reference for export lookups. GetProcAddress follows forwarders and may load the module a
// forwarder names, so tests that watch for unwanted loading must not call it for those exports.
uintptr_t proc_address(uintptr_t module, const char* name) {
    return reinterpret_cast<uintptr_t>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

// user32.dll is not imported by this program (a test needs it missing), so its
// functions are reached through GetProcAddress once a test loads it.
struct User32 {
    HMODULE module = nullptr;
    // decltype does not evaluate its operand, so naming the functions here takes their types
    // without importing user32.dll.
    decltype(&::SendInput) send_input = nullptr;
    decltype(&::GetAsyncKeyState) async_key_state = nullptr;
    decltype(&::CreateWindowExW) create_window = nullptr;
    decltype(&::DestroyWindow) destroy_window = nullptr;
    decltype(&::ShowWindow) show_window = nullptr;
    decltype(&::SetForegroundWindow) set_foreground = nullptr;
    decltype(&::GetForegroundWindow) foreground = nullptr;
    decltype(&::GetWindowThreadProcessId) window_process = nullptr;
};

// The first call loads user32.dll and looks up the functions; later calls return the same record.
// The library is not freed again, so it stays loaded for the rest of the process. Tests therefore
// call this before they touch the system-function table, and check module for null since loading
// can fail.
const User32& user32() {
    static User32 u = [] {
        User32 r;
        r.module = LoadLibraryW(L"user32.dll");
        // Takes the address of a typed slot and casts the looked-up address to that slot's own
        // type, so a name has to be paired with the right member by hand. A name that is not found
        // leaves null in the slot.
        auto get = [&](auto* slot, const char* name) {
            *slot = reinterpret_cast<std::remove_reference_t<decltype(*slot)>>(
                reinterpret_cast<void*>(GetProcAddress(r.module, name)));
        };
        get(&r.send_input, "SendInput");
        get(&r.async_key_state, "GetAsyncKeyState");
        get(&r.create_window, "CreateWindowExW");
        get(&r.destroy_window, "DestroyWindow");
        get(&r.show_window, "ShowWindow");
        get(&r.set_foreground, "SetForegroundWindow");
        get(&r.foreground, "GetForegroundWindow");
        get(&r.window_process, "GetWindowThreadProcessId");
        return r;
    }();
    return u;
}

// Key and mouse-button presses through the system's input queue, released on
// scope exit so that a failing test leaves no key down for the next one.
class Presses {
public:
    // The presses are sent by the constructor's body, after both members are set, because send()
    // reads them. The system's key state changes for the whole session, so the object's scope is
    // the time the keys are held.
    explicit Presses(std::vector<WORD> keys, bool left_button = false) : m_keys(std::move(keys)), m_left(left_button) {
        send(false);
    }
    ~Presses() { send(true); }
    // A copy would send the releases a second time, possibly while the original still means to
    // hold the keys.
    Presses(const Presses&) = delete;
    Presses& operator=(const Presses&) = delete;

private:
    // Builds one batch for presses or releases, the keys in the given order and then the left
    // button. Both directions use the same lists, so what was pressed is what gets released.
    void send(bool up) {
        std::vector<INPUT> in;
        for (WORD k : m_keys) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = k;
            i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            in.push_back(i);
        }
        if (m_left) {
            // The event is zeroed and carries a button flag but no move flag, so the pointer stays
            // where it is.
            INPUT i{};
            i.type = INPUT_MOUSE;
            i.mi.dwFlags = up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
            in.push_back(i);
        }
        // A single call puts the events in the queue as one run, with no other input between them.
        // The returned count is not looked at, so a test that depends on the presses has to
        // confirm them itself, as the key-state test does.
        user32().send_input(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    }
    std::vector<WORD> m_keys;
    bool m_left;
};

// Any non-zero byte counts as down, whatever its value. The codes come out in ascending order, so
// expected lists must be written that way: 'K' (0x4B) before VK_F22 (0x85).
std::vector<int> keys_down(const KeySnapshot& s) {
    std::vector<int> down;
    for (int i = 0; i < 256; ++i)
        if (s.down[i] != 0) down.push_back(i);
    return down;
}

// The game facts of the link record a test changes, put back afterwards.
class GameFacts {
public:
    // Remembers the current facts before use() changes them. Declare it after the GameModule it is
    // used with: locals are destroyed in reverse order, so the link record stops naming the
    // module's base before the module goes away.
    GameFacts() : m_base(QUORL_LINK.game_base), m_timestamp(QUORL_LINK.game_timestamp) {}
    ~GameFacts() {
        QUORL_LINK.game_base = m_base;
        QUORL_LINK.game_timestamp = m_timestamp;
    }
    // The timestamp is given apart from the module, so the same simulated game can pose as the
    // known build or as another one.
    void use(const sim::GameModule& game, uint32_t timestamp) {
        QUORL_LINK.game_base = game.base();
        QUORL_LINK.game_timestamp = timestamp;
    }

private:
    uint64_t m_base;
    uint32_t m_timestamp;
};

// Stands for a build the runtime does not know, so it must differ from
// game_build::kKnownTimestamp.
constexpr uint32_t kOtherBuild = 0x12345678;

// ---------------------------------------------------------------------------
// Fresh processes for once-only state

// Collects failed checks inside a child process and ends it: exit code 0 when
// all held, 1 with the failures on stderr (which gtest shows) otherwise.
class ChildChecks {
public:
    // Notes a failure and goes on, so one run of the child reports several failed checks. Gtest's
    // own assertions would not reach the parent process; the exit code does.
    void check(bool ok, const std::string& what) {
        if (!ok) m_failures += what + "\n";
    }
    // Ends the process without running static destructors or atexit handlers. Those are not under
    // test and could change the exit code, which is the child's verdict.
    [[noreturn]] void finish() {
        std::fputs(m_failures.c_str(), stderr);
        // _Exit need not flush streams, so the messages are pushed out first.
        std::fflush(stderr);
        std::_Exit(m_failures.empty() ? 0 : 1);
    }

private:
    std::string m_failures;
};

// The test host's services without the game imports it primes: each child
// starts with every once-only table untouched.
void in_fresh_process(const std::function<void(ChildChecks&)>& body) {
    // The link record is filled with default facts before record_link() is called, and both come
    // before the body, which may then change single fields of QUORL_LINK.
    sim::fill_link(QUORL_LINK, sim::LinkFacts{});
    rt::record_link();
    ChildChecks checks;
    // The body returns before finish() is reached, so objects it holds, such as a GameModule and
    // its GameFacts, are destroyed normally even though the process ends abruptly.
    body(checks);
    checks.finish();
}

// On Windows gtest runs the program again for the child, which repeats the test from its start and
// executes just this one statement. Code before the macro therefore runs in both processes. The
// empty pattern accepts any stderr output. The body is one macro argument: a comma in the lambda
// outside parentheses, as in "int a, b;", would split it.
#define EXPECT_IN_FRESH_PROCESS(body) EXPECT_EXIT(in_fresh_process(body), ::testing::ExitedWithCode(0), "")

// ---------------------------------------------------------------------------
// Made-up module lists and images

// A list laid out like the loader's in-memory-order list: pointers lead to an
// entry's links, the module's base lies 0x20 and its base name 0x48 past them.
class FakeModuleList {
public:
    struct Name {
        // Length and capacity count bytes, not characters: "a.dll" has length 10. The buffer is
        // borrowed from the list's own name storage.
        USHORT length;
        USHORT capacity;
        const char16_t* buffer;
    };
    struct Entry {
        Entry* flink;
        Entry* blink;
        void* init_order[2];
        uintptr_t base;
        void* entry_point;
        uint64_t image_size;
        Name full_name;
        Name base_name;
    };
    // Two links and two more pointers take 0x20 bytes, then base, entry point and image size reach
    // 0x38, and the 16-byte full name puts the base name at 0x48. Adding or reordering a field
    // would make the walk read the wrong memory, and this stops the build first.
    static_assert(offsetof(Entry, base) == 0x20 && offsetof(Entry, base_name) == 0x48);

    // An empty circular list is a head linked to itself, and a walk is done when it is back at the
    // head. This also lets add() treat the first entry like later ones.
    FakeModuleList() { m_head.flink = m_head.blink = &m_head; }
    // The links hold the address of m_head, so a copy's entries would lead back into the original.
    FakeModuleList(const FakeModuleList&) = delete;
    FakeModuleList& operator=(const FakeModuleList&) = delete;

    Entry& add(std::u16string name, uintptr_t base) {
        // Entries and names live in deques because growth at the end leaves existing elements in
        // place. A vector would move them and break the links, and also the buffers of short
        // strings, which lie inside the string object.
        const std::u16string& text = m_names.emplace_back(std::move(name));
        Entry& e = m_entries.emplace_back();
        // The length must fit 16 bits after doubling. The longest name used in these tests is 260
        // characters, or 520 bytes.
        auto bytes = static_cast<USHORT>(text.size() * 2);
        e.base = base;
        e.base_name = {bytes, bytes, text.c_str()};
        e.full_name = e.base_name;
        // Links the entry in before the head. The old tail has to be read here, before the last
        // step overwrites it; on an empty list the tail is the head itself, so its forward link
        // becomes the new entry.
        e.blink = m_head.blink;
        e.flink = &m_head;
        m_head.blink->flink = &e;
        m_head.blink = &e;
        return e;
    }
    Entry& entry(size_t i) { return m_entries[i]; }
    const void* head() const { return &m_head; }

private:
    Entry m_head{};
    std::deque<Entry> m_entries;
    std::deque<std::u16string> m_names;
};

// Widens char by char, which is right for ASCII alone: a byte from 0x80 up would become a wrong
// unit rather than be decoded.
std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Page-aligned stand-ins for module bases that lookups only compare.
uintptr_t fake_base(int i) { return 0x7FF6'1000'0000ull + 0x10000ull * static_cast<uintptr_t>(i); }

// A 64-bit image in memory with an export directory: each export is code (at
// code_address(i)) or a forwarder text. Tests spoil its fields to see the
// lookup refuse.
class FakeImage {
public:
    struct Export {
        std::string name;
        std::string forwarder;  // empty: the export is code
    };
    // Directory, tables and texts share the 0x7000 bytes from 0x1000 up to the code at 0x8000, so
    // the names of one image must fit there. The code area stays zero: tests compare its addresses
    // and do not call them.
    static constexpr uint32_t kSize = 0x10000, kDirectoryRva = 0x1000, kCodeRva = 0x8000;

    explicit FakeImage(const std::vector<Export>& exports) {
        // VirtualAlloc returns zeroed memory, so header fields not set below are 0, and its base
        // is aligned to 64 KB, which meets the page alignment that module lookup asks of a base.
        m_image = static_cast<uint8_t*>(VirtualAlloc(nullptr, kSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        dos()->e_magic = IMAGE_DOS_SIGNATURE;
        // Lies past the 64-byte DOS header. It has to be written before the first use of nt(),
        // which finds the PE headers through it.
        dos()->e_lfanew = 0x80;
        IMAGE_NT_HEADERS64* h = nt();
        h->Signature = IMAGE_NT_SIGNATURE;
        h->FileHeader.Machine = IMAGE_FILE_MACHINE_AMD64;
        h->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
        h->FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL;
        h->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
        // The bound that the tables, names and function addresses are held to by the lookup; the
        // spoiled images below rely on it.
        h->OptionalHeader.SizeOfImage = kSize;
        h->OptionalHeader.SizeOfHeaders = 0x400;
        h->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;

        auto n = static_cast<uint32_t>(exports.size());
        IMAGE_EXPORT_DIRECTORY* d = directory();
        d->Base = 1;
        d->NumberOfFunctions = n;
        d->NumberOfNames = n;
        // The tables follow the 40-byte directory in the order functions, names, ordinals, then
        // the texts. With two exports they start at 0x1028, 0x1030 and 0x1038, and the texts at
        // 0x103C. These fields come before the filling loop because functions(), names() and
        // ordinals() read them.
        d->AddressOfFunctions = kDirectoryRva + sizeof(IMAGE_EXPORT_DIRECTORY);
        d->AddressOfNames = d->AddressOfFunctions + 4 * n;
        d->AddressOfNameOrdinals = d->AddressOfNames + 4 * n;
        uint32_t next = d->AddressOfNameOrdinals + 2 * n;
        // Copies the text with its NUL to the next free place and returns its RVA. The texts end
        // up packed one after another, with the last one ending exactly at next.
        auto put_text = [&](const std::string& s) {
            uint32_t rva = next;
            std::memcpy(m_image + rva, s.c_str(), s.size() + 1);
            next += static_cast<uint32_t>(s.size() + 1);
            return rva;
        };
        for (uint32_t i = 0; i < n; ++i) {
            names()[i] = put_text(exports[i].name);
            // The ordinal table holds indexes into the function table without Base added, so
            // export i is simply slot i.
            ordinals()[i] = static_cast<uint16_t>(i);
            // What makes an export a forwarder is its address: a text RVA falls inside the export
            // directory's range, while 0x8000 + 16 * i lies beyond it. The forwarder is stored
            // after the export's name, so for the last export it is the last text in the
            // directory.
            functions()[i] = exports[i].forwarder.empty() ? kCodeRva + 16 * i : put_text(exports[i].forwarder);
        }
        export_entry()->VirtualAddress = kDirectoryRva;
        // Set once the texts are in place, because the size must cover them: a forwarder text
        // outside this range would be taken for code.
        export_entry()->Size = next - kDirectoryRva;
    }
    ~FakeImage() { VirtualFree(m_image, 0, MEM_RELEASE); }
    FakeImage(const FakeImage&) = delete;
    FakeImage& operator=(const FakeImage&) = delete;

    uintptr_t base() const { return reinterpret_cast<uintptr_t>(m_image); }
    // The address a lookup must return for code export i: base + 0x8000 for the first, 16 bytes
    // more for each further one.
    uintptr_t code_address(uint32_t i) const { return base() + kCodeRva + 16 * i; }

    // The accessors below compute their pointer from the header fields at the moment of the call.
    // After a test spoils e_lfanew or a table address, the accessor that depends on it leads
    // elsewhere, so a test that changes several fields has to mind the order.
    IMAGE_DOS_HEADER* dos() { return reinterpret_cast<IMAGE_DOS_HEADER*>(m_image); }
    IMAGE_NT_HEADERS64* nt() { return reinterpret_cast<IMAGE_NT_HEADERS64*>(m_image + dos()->e_lfanew); }
    IMAGE_DATA_DIRECTORY* export_entry() { return &nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT]; }
    IMAGE_EXPORT_DIRECTORY* directory() { return reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(m_image + kDirectoryRva); }
    uint32_t* functions() { return reinterpret_cast<uint32_t*>(m_image + directory()->AddressOfFunctions); }
    uint32_t* names() { return reinterpret_cast<uint32_t*>(m_image + directory()->AddressOfNames); }
    uint16_t* ordinals() { return reinterpret_cast<uint16_t*>(m_image + directory()->AddressOfNameOrdinals); }

private:
    uint8_t* m_image = nullptr;
};

using Exports = std::vector<FakeImage::Export>;

// Installs the test host before each test. The once-only tests use plain TEST instead, because
// their processes must start without what this prepares.
class Win32Test : public ::testing::Test {
protected:
    void SetUp() override { quorl::test::install_test_host(); }
};

// ---------------------------------------------------------------------------
// Module lists

TEST_F(Win32Test, ModuleNamesMatchAsciiCaseInsensitivelyAndNothingAbove127) {
    struct Case {
        const char* note;
        std::u16string listed;
        const char* wanted;
        bool match;
    } cases[] = {
        {"list in capitals", u"KERNEL32.DLL", "kernel32.dll", true},
        {"lookup in capitals", u"kernel32.dll", "KERNEL32.DLL", true},
        {"mixed case", u"KeRnEl32.dll", "kERNEL32.Dll", true},
        {"lookup without extension", u"kernel32.dll", "kernel32", false},
        {"listed name longer", u"kernel32.dll.mui", "kernel32.dll", false},
        // Only letters fold: "[" and "{" differ by the case bit but are no letters.
        {"case bit on punctuation", u"a[b].dll", "a{b}.dll", false},
        // U+016B keeps "k" in its low byte.
        {"wide char with an ASCII low byte", u"\u016Bernel32.dll", "kernel32.dll", false},
        {"same non-ASCII name", u"k\u00E9rnel32.dll", "k\xC3\xA9rnel32.dll", false},
    };
    // The wanted name stands second in the list, so a match also shows that the walk moves past an
    // entry that differs. The two bases are distinct, so returning the wrong entry would be
    // noticed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        FakeModuleList list;
        list.add(u"other.dll", fake_base(1));
        list.add(c.listed, fake_base(2));
        EXPECT_EQ(win32::find_module_in(list.head(), c.wanted), c.match ? fake_base(2) : 0u);
    }
}

TEST_F(Win32Test, ModuleListWalkStopsAt4096EntriesAndAtBrokenLinks) {
    {
        SCOPED_TRACE("the first match wins");
        FakeModuleList list;
        list.add(u"dup.dll", fake_base(1));
        list.add(u"DUP.DLL", fake_base(2));
        EXPECT_EQ(win32::find_module_in(list.head(), "dup.dll"), fake_base(1));
    }
    // With 4095 fillers late.dll is the 4096th entry and still looked at; with 4096 it is the
    // 4097th and out of reach.
    for (int position : {4095, 4096}) {
        SCOPED_TRACE(position);
        FakeModuleList list;
        for (int i = 0; i < position; ++i) list.add(u"filler.dll", fake_base(1));
        list.add(u"late.dll", fake_base(2));
        EXPECT_EQ(win32::find_module_in(list.head(), "late.dll"), position < 4096 ? fake_base(2) : 0u);
    }
    {
        SCOPED_TRACE("a list that never comes back to its head");
        FakeModuleList list;
        for (int i = 0; i < 10; ++i) list.add(u"filler.dll", fake_base(1));
        // The last entry leads back to the first and bypasses the head, so the usual end condition
        // is never met and just the limit on entries ends the walk.
        list.entry(9).flink = &list.entry(0);
        EXPECT_EQ(win32::find_module_in(list.head(), "absent.dll"), 0u);
    }
    // Each lambda yields the raw value to store as the first entry's forward link. It takes the
    // list because the misaligned case needs the address of a real entry.
    struct Broken {
        const char* note;
        std::function<uintptr_t(FakeModuleList&)> link;
    } broken[] = {
        {"null link", [](FakeModuleList&) { return uintptr_t(0); }},
        {"link into the lowest pages", [](FakeModuleList&) { return uintptr_t(0x20); }},
        {"misaligned link", [](FakeModuleList& l) { return reinterpret_cast<uintptr_t>(&l.entry(1)) + 4; }},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.note);
        FakeModuleList list;
        list.add(u"first.dll", fake_base(1));
        list.add(u"target.dll", fake_base(2));
        // The break comes before target.dll, so finding it would mean that the bad link was
        // followed or skipped over. The lookup has to give up with 0 and must not read through the
        // link.
        list.entry(0).flink = reinterpret_cast<FakeModuleList::Entry*>(b.link(list));
        EXPECT_EQ(win32::find_module_in(list.head(), "target.dll"), 0u);
    }
    {
        SCOPED_TRACE("an implausible base");
        FakeModuleList list;
        // The name matches but the base is 8 bytes off a page boundary, so the entry must not be
        // reported.
        list.add(u"odd.dll", fake_base(1) + 8);
        EXPECT_EQ(win32::find_module_in(list.head(), "odd.dll"), 0u);
    }
    EXPECT_EQ(win32::find_module_in(nullptr, "kernel32.dll"), 0u);
}

TEST_F(Win32Test, FindModuleWalksTheProcessLoaderList) {
    struct Case {
        const char* wanted;
        // Differs from wanted where just the case does. "kernel32" expects nothing although
        // GetModuleHandleA would accept it: that call appends .dll by itself and find_module()
        // does not.
        const char* loaded_as;  // null: must not be found
    } cases[] = {
        {"kernel32.dll", "kernel32.dll"}, {"KERNEL32.DLL", "kernel32.dll"}, {"Kernel32.Dll", "kernel32.dll"},
        {"kernelbase.dll", "kernelbase.dll"}, {"NTDLL.dll", "ntdll.dll"},  {"kernel32", nullptr},
        {"kernel32.dl", nullptr},         {"not-loaded.dll", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        uintptr_t expected = c.loaded_as != nullptr ? module_handle(c.loaded_as) : 0;
        if (c.loaded_as != nullptr) {
            // Without this a module that failed to load would give 0 on both sides and the
            // comparison would pass for the wrong reason.
            ASSERT_NE(expected, 0u);
        }
        EXPECT_EQ(win32::find_module(c.wanted), expected);
    }
}

// ---------------------------------------------------------------------------
// Export tables of the system DLLs

struct NamedExport {
    std::string name;
    std::string forwarder;
};

// The export names of a loaded module, with the forwarder text of those that
// are forwarders; read the way the PE format lays them out.
std::vector<NamedExport> named_exports(uintptr_t module) {
    // Follows the headers without checking them, which is fine for a module the system loader has
    // accepted but not for the made-up images further down.
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* names = reinterpret_cast<const uint32_t*>(base + dir->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const uint16_t*>(base + dir->AddressOfNameOrdinals);
    const auto* functions = reinterpret_cast<const uint32_t*>(base + dir->AddressOfFunctions);
    std::vector<NamedExport> out;
    for (uint32_t i = 0; i < dir->NumberOfNames; ++i) {
        // Names and ordinals run in parallel, and the ordinal entry is a direct index into the
        // function table; the directory's Base is not subtracted.
        uint32_t rva = functions[ordinals[i]];
        // The format has no flag for a forwarder: an export address inside the export directory
        // itself is a text, not code.
        bool forwarder = rva >= entry.VirtualAddress && rva < entry.VirtualAddress + entry.Size;
        out.push_back({reinterpret_cast<const char*>(base + names[i]),
                       forwarder ? reinterpret_cast<const char*>(base + rva) : ""});
    }
    return out;
}

// Every named export of the core DLLs resolves to what GetProcAddress gives,
// forwarders included (Wine's kernel32 forwards a good number to ntdll and
// kernelbase, and writes the module part in capitals: "NTDLL.RtlXxx").
TEST_F(Win32Test, ExportsOfSystemDllsAgreeWithGetProcAddress) {
    for (const char* dll : {"kernel32.dll", "kernelbase.dll", "ntdll.dll"}) {
        SCOPED_TRACE(dll);
        uintptr_t module = module_handle(dll);
        ASSERT_NE(module, 0u);
        int plain = 0, forwarded = 0;
        for (const NamedExport& e : named_exports(module)) {
            SCOPED_TRACE(e.name + (e.forwarder.empty() ? "" : " -> " + e.forwarder));
            if (!e.forwarder.empty()) {
                // Splits at the last dot, so a module part that contains dots stays whole.
                // "NTDLL.RtlXxx" gives "NTDLL.dll", which GetModuleHandleA matches without regard
                // to case.
                std::string target = e.forwarder.substr(0, e.forwarder.rfind('.')) + ".dll";
                // A forwarder into a module that is not loaded stays unresolved and loads nothing.
                if (GetModuleHandleA(target.c_str()) == nullptr) {
                    EXPECT_EQ(win32::find_export(module, e.name), 0u);
                    EXPECT_EQ(GetModuleHandleA(target.c_str()), nullptr);
                    // Leaves before the comparison with GetProcAddress, which might load the
                    // target and so change the outcome for later exports.
                    continue;
                }
                ++forwarded;
            } else {
                ++plain;
            }
            EXPECT_EQ(win32::find_export(module, e.name), proc_address(module, e.name.c_str()));
        }
        // Guards against an empty walk: if the names could not be read, the loop would check
        // nothing and still pass.
        EXPECT_GT(plain, 0);
        if (std::strcmp(dll, "kernel32.dll") == 0) {
            EXPECT_GT(forwarded, 0) << "kernel32 has no forwarder to follow";
        }
    }
}

TEST_F(Win32Test, ExportNamesMatchExactly) {
    uintptr_t kernel32 = module_handle("kernel32.dll");
    // Shows that the exact name resolves, so the refusals below come from the names and not from a
    // lookup that fails throughout.
    EXPECT_NE(win32::find_export(kernel32, "GetCurrentProcessId"), 0u);
    for (const char* near_miss : {"getcurrentprocessid", "GETCURRENTPROCESSID", "GetCurrentProcessI",
                                  "GetCurrentProcessIdX", ""}) {
        SCOPED_TRACE(near_miss);
        EXPECT_EQ(win32::find_export(kernel32, near_miss), 0u);
    }
    // The name has 19 characters, so a view of 20 bytes includes the NUL. Comparing as C strings
    // would call this a match; the lookup must compare the full length.
    EXPECT_EQ(win32::find_export(kernel32, std::string_view("GetCurrentProcessId\0", 20)), 0u);
    // An address inside the module, still page-aligned, but with no image header there.
    EXPECT_EQ(win32::find_export(kernel32 + 0x1000, "GetCurrentProcessId"), 0u) << "not a module base";
    EXPECT_EQ(win32::find_export(0, "GetCurrentProcessId"), 0u);
}

// ---------------------------------------------------------------------------
// Forwarders and malformed images in memory

TEST_F(Win32Test, ForwardersAreFollowedThroughListedModulesOnly) {
    const std::string long_module(252, 'm');   // + ".dll": a module part of 256 bytes
    const std::string longer_module(253, 'm');  // 257 bytes
    const std::string bare_module(256, 'n');   // 256 bytes, ".dll" appended
    // The function looked for is export 0 in both images, so code_address(0) of one or the other
    // tells which module the forwarder was resolved into.
    FakeImage target(Exports{{"target", ""}, {"other", ""}});
    FakeImage appended(Exports{{"target", ""}});  // listed as "fake2.Dll.dll"
    struct Case {
        const char* note;
        std::string forwarder;
        // The image whose first export must be returned, or null when the lookup must give 0.
        const FakeImage* resolves_into;
    } cases[] = {
        {"plain", "fake2.target", &target},
        {"module in capitals", "FAKE2.target", &target},
        {"module with .dll", "fake2.dll.target", &target},
        {"module with .DLL", "FAKE2.DLL.target", &target},
        {"other spellings of .dll get .dll appended", "fake2.Dll.target", &appended},
        {"function name is case-sensitive", "fake2.Target", nullptr},
        {"by ordinal", "fake2.#1", nullptr},
        {"missing function", "fake2.nothing", nullptr},
        {"module not in the list", "absent.target", nullptr},
        {"no dot", "fake2target", nullptr},
        {"empty module", ".target", nullptr},
        {"empty function", "fake2.", nullptr},
        {"module part of 256 bytes", long_module + ".dll.target", &target},
        {"module part of 257 bytes", longer_module + ".dll.target", nullptr},
        {"256 bytes before .dll is appended", bare_module + ".target", &target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        FakeImage source(Exports{{"plain", ""}, {"fwd", c.forwarder}});
        FakeModuleList list;
        list.add(u"fake1.dll", source.base());
        list.add(u"fake2.dll", target.base());
        list.add(u"fake2.Dll.dll", appended.base());
        list.add(wide(long_module + ".dll"), target.base());
        // This module is listed as well, so the 257-byte case can fail through the length limit
        // alone and not because the module is absent.
        list.add(wide(longer_module + ".dll"), target.base());
        // The listed name has 260 characters. The limit applies to the module part as written in
        // the forwarder, before .dll is added, so this one still resolves.
        list.add(wide(bare_module + ".dll"), target.base());
        // The plain export of the same source image must resolve in each case, so a refusal of
        // "fwd" is due to the forwarder text and not to the image.
        EXPECT_EQ(win32::find_export_in(list.head(), source.base(), "plain"), source.code_address(0));
        EXPECT_EQ(win32::find_export_in(list.head(), source.base(), "fwd"),
                  c.resolves_into != nullptr ? c.resolves_into->code_address(0) : 0u);
    }
}

TEST_F(Win32Test, ForwarderChainsAreFollowedAtMostFiveDeep) {
    // Runs one step past the limit, so both the deepest chain that resolves and the first that
    // does not are covered.
    for (int forwarders = 0; forwarders <= win32::kMaxForwarderDepth + 1; ++forwarders) {
        SCOPED_TRACE(forwarders);
        // FakeImage can be neither copied nor moved. A deque can grow at the end regardless, which
        // a vector cannot.
        std::deque<FakeImage> chain;
        FakeModuleList list;
        for (int i = 0; i <= forwarders; ++i) {
            // Image i forwards to image i + 1 and the last one holds code. With two forwarders the
            // chain is m0 to m1 to m2, and the lookup started at m0 must return the code address
            // in m2.
            std::string next = i < forwarders ? "m" + std::to_string(i + 1) + ".hop" : "";
            FakeImage& image = chain.emplace_back(Exports{{"hop", next}});
            list.add(wide("m" + std::to_string(i) + ".dll"), image.base());
        }
        uintptr_t expected = forwarders <= win32::kMaxForwarderDepth ? chain.back().code_address(0) : 0;
        EXPECT_EQ(win32::find_export_in(list.head(), chain.front().base(), "hop"), expected);
    }
    {
        SCOPED_TRACE("a cycle");
        FakeImage a(Exports{{"hop", "b.hop"}});
        FakeImage b(Exports{{"hop", "a.hop"}});
        FakeModuleList list;
        list.add(u"a.dll", a.base());
        list.add(u"b.dll", b.base());
        // Both modules are listed and both names exist, so nothing but the depth limit ends the
        // search, and it must end with 0.
        EXPECT_EQ(win32::find_export_in(list.head(), a.base(), "hop"), 0u);
    }
}

TEST_F(Win32Test, MalformedImagesHaveNoExports) {
    using Spoil = std::function<void(FakeImage&)>;
    // Each case after the first spoils an otherwise good image. Several values sit right at an
    // edge: 112 bytes of optional header end just before the data directories, a directory size of
    // 39 is one short of the structure's 40 bytes, and an image size of 0x1010 ends inside the
    // directory that starts at 0x1000.
    struct Case {
        const char* note;
        Spoil spoil;
    } cases[] = {
        {"well-formed", [](FakeImage&) {}},
        {"no MZ", [](FakeImage& i) { i.dos()->e_magic = 0x4D5A; }},
        {"header offset past the first page", [](FakeImage& i) { i.dos()->e_lfanew = 0x1000; }},
        {"header offset into the DOS header", [](FakeImage& i) { i.dos()->e_lfanew = 0x10; }},
        {"no PE signature", [](FakeImage& i) { i.nt()->Signature = 0x00014550; }},
        {"32-bit optional header", [](FakeImage& i) { i.nt()->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC; }},
        {"optional header too short", [](FakeImage& i) { i.nt()->FileHeader.SizeOfOptionalHeader = 112; }},
        {"no data directories", [](FakeImage& i) { i.nt()->OptionalHeader.NumberOfRvaAndSizes = 0; }},
        {"no export directory", [](FakeImage& i) { i.export_entry()->VirtualAddress = 0; }},
        {"export directory too small", [](FakeImage& i) { i.export_entry()->Size = 39; }},
        {"export directory past the image",
         [](FakeImage& i) { i.export_entry()->VirtualAddress = FakeImage::kSize - 16; }},
        {"image size too small for the directory", [](FakeImage& i) { i.nt()->OptionalHeader.SizeOfImage = 0x1010; }},
        {"no function table", [](FakeImage& i) { i.directory()->AddressOfFunctions = 0; }},
        {"no name table", [](FakeImage& i) { i.directory()->AddressOfNames = 0; }},
        {"no ordinal table", [](FakeImage& i) { i.directory()->AddressOfNameOrdinals = 0; }},
        {"function table past the image", [](FakeImage& i) { i.directory()->NumberOfFunctions = 0x4000'0000; }},
        {"name table past the image", [](FakeImage& i) { i.directory()->NumberOfNames = 0x4000'0000; }},
        {"misaligned name table", [](FakeImage& i) { i.directory()->AddressOfNames += 2; }},
        // The slot just past the shortened table still holds g's code address.
        {"ordinal past the function table",
         [](FakeImage& i) {
             // Leaves slot 0 as the one legal index while f's ordinal asks for slot 1. A lookup
             // without the bound check would return an address that looks perfectly good.
             i.directory()->NumberOfFunctions = 1;
             i.ordinals()[0] = 1;
         }},
        {"function address past the image", [](FakeImage& i) { i.functions()[0] = FakeImage::kSize; }},
        {"empty function slot", [](FakeImage& i) { i.functions()[0] = 0; }},
        {"name past the image", [](FakeImage& i) { i.names()[0] = FakeImage::kSize - 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // A new image for each case, so the damage done by one does not carry over into the next.
        FakeImage image(Exports{{"f", ""}, {"g", ""}});
        c.spoil(image);
        // The unspoiled control case is recognised by its note, so rewording that text also means
        // changing it here.
        bool well_formed = std::strcmp(c.note, "well-formed") == 0;
        EXPECT_EQ(win32::find_export(image.base(), "f"), well_formed ? image.code_address(0) : 0u);
    }
    {
        SCOPED_TRACE("forwarder text without its NUL inside the directory");
        FakeImage target(Exports{{"target", ""}});
        FakeImage source(Exports{{"fwd", "fake2.target"}});
        FakeModuleList list;
        list.add(u"fake2.dll", target.base());
        // Confirms that the forwarder resolves before the directory is shortened, so the refusal
        // afterwards can be put down to the one byte taken away.
        ASSERT_EQ(win32::find_export_in(list.head(), source.base(), "fwd"), target.code_address(0));
        source.export_entry()->Size -= 1;  // the forwarder is the last text: its NUL now lies outside
        EXPECT_EQ(win32::find_export_in(list.head(), source.base(), "fwd"), 0u);
    }
}

// ---------------------------------------------------------------------------
// The system-function table

TEST_F(Win32Test, SystemFunctionsComeFromKernelbaseThenKernel32AndUser32) {
    // Has to come before system_functions(): the table needs user32.dll, and a failed first
    // attempt is remembered for the rest of the process.
    ASSERT_NE(user32().module, nullptr);
    const win32::SystemFunctions* t = win32::system_functions();
    ASSERT_NE(t, nullptr);
    uintptr_t kernelbase = module_handle("kernelbase.dll"), kernel32 = module_handle("kernel32.dll");
    uintptr_t user = module_handle("user32.dll");
    // The expected address follows the table's own preference, kernelbase.dll first and
    // kernel32.dll when the name is not exported there. The two can give different addresses for
    // the same name, so the order matters.
    auto kernel = [&](const char* name) {
        uintptr_t f = proc_address(kernelbase, name);
        return f != 0 ? f : proc_address(kernel32, name);
    };
    // Listed in the order of the members of SystemFunctions, since the loop pairs name i with slot
    // i. A member added or moved there needs the same change here.
    const char* names[win32::kSystemFunctionCount] = {
        "VirtualAlloc",     "VirtualFree",         "VirtualProtect",           "FlushInstructionCache",
        "GetCurrentProcess", "GetCurrentProcessId", "GetEnvironmentVariableW",  "GetAsyncKeyState",
        "GetForegroundWindow", "GetWindowThreadProcessId", "GetWindowLongPtrW", "SetWindowLongPtrW",
        "CallWindowProcW",
    };
    // Reads the structure as an array of addresses, which holds as long as it consists of
    // pointer-sized function pointers and nothing else.
    const auto* slots = reinterpret_cast<const uintptr_t*>(t);
    for (int i = 0; i < win32::kSystemFunctionCount; ++i) {
        SCOPED_TRACE(names[i]);
        // The first seven names, up to GetEnvironmentVariableW at index 6, are kernel functions;
        // from GetAsyncKeyState at index 7 on they belong to user32.dll.
        uintptr_t expected = i < 7 ? kernel(names[i]) : proc_address(user, names[i]);
        // A misspelt name would otherwise give 0 as the expected value.
        ASSERT_NE(expected, 0u);
        EXPECT_EQ(slots[i], expected);
    }
    // Calls through the table once, to show that the slot holds a working function of the right
    // type and not just a matching number.
    EXPECT_EQ(t->GetCurrentProcessId(), GetCurrentProcessId());
    EXPECT_EQ(win32::system_functions(), t) << "built once";
}

// ---------------------------------------------------------------------------
// What an open file is

TEST_F(Win32Test, FileFactsAreAskedOfTheOpenHandle) {
    const win32::FileFunctions* t = win32::file_functions();
    ASSERT_NE(t, nullptr);
    uintptr_t kernelbase = module_handle("kernelbase.dll"), kernel32 = module_handle("kernel32.dll");
    const char* names[win32::kFileFunctionCount] = {"GetFileInformationByHandle", "GetFinalPathNameByHandleW",
                                                    "SetEndOfFile"};
    // The same reading of a structure as an array of slots as for the system functions; the names
    // above must keep the order of its members.
    const auto* slots = reinterpret_cast<const uintptr_t*>(t);
    for (int i = 0; i < win32::kFileFunctionCount; ++i) {
        uintptr_t f = proc_address(kernelbase, names[i]);
        EXPECT_EQ(slots[i], f != 0 ? f : proc_address(kernel32, names[i])) << names[i];
    }

    // The process id keeps runs that go on side by side out of each other's folder. Ids are
    // reused, so a folder left by an aborted run is removed before the new one is made.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorl-unit-file-facts-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string folder = dir.string();
    for (const char* name : {"one", "two"}) {
        FILE* f = std::fopen((folder + "\\" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("bytes", f);
        std::fclose(f);
    }
    // A hard link is a second name for the same file, so the file behind "two" counts two names
    // from either side while "one" keeps a single one.
    ASSERT_TRUE(CreateHardLinkA((folder + "\\two_again").c_str(), (folder + "\\two").c_str(), nullptr));
    struct Case {
        const char* opened;
        const char* named;  // the name the facts are asked for
        uint32_t names;
        // True when the open file is the one that the asked name stands for. Opening "one" and
        // asking about "two" must give false even though both files exist.
        bool in_place;
    } cases[] = {
        {"one", "one", 1, true},
        {"one", "ONE", 1, true},  // names compare as Windows compares them
        {"one", "two", 1, false},
        {"two", "two", 2, true},
        {"two_again", "two_again", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opened) + " as " + c.named);
        std::wstring wide = (dir / c.opened).wstring();
        // Share mode 7 combines read, write and delete sharing, so this handle does not keep
        // others from opening the same file.
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 7, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        rt::platform::FileFacts facts;
        EXPECT_TRUE(rt::platform::file_facts(h, rt::Str(folder + "\\" + c.named), &facts));
        EXPECT_FALSE(facts.link);
        EXPECT_FALSE(facts.folder);
        EXPECT_EQ(facts.names, c.names);
        EXPECT_EQ(facts.in_place, c.in_place);
        CloseHandle(h);
    }

    // OPEN_EXISTING leaves the content alone, so the five bytes written above are still there and
    // the size of 0 found later is the work of empty_file().
    HANDLE h = CreateFileW((dir / "one").wstring().c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(rt::platform::empty_file(h));
    // The handle is closed before the size is read by name and before the folder is removed.
    CloseHandle(h);
    EXPECT_EQ(std::filesystem::file_size(dir / "one"), 0u);
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Keys, focus and gamepad

// Wine keeps the asynchronous key state of input sent with SendInput for every
// code, 0 to 255 and the mouse buttons; the snapshot takes only 8 to 254.
TEST_F(Win32Test, OsKeyStateReadsCodes8To254FromAsyncKeyState) {
    ASSERT_NE(user32().module, nullptr);
    // Picks codes on both sides of each limit: 0x07 and 0xFF are just outside, VK_BACK (8) and
    // VK_OEM_CLEAR (254) are the first and last inside, and VK_F22 lies between them.
    const std::vector<WORD> pressed = {0x07, VK_BACK, VK_F22, VK_OEM_CLEAR, 0xFF};
    KeySnapshot s;
    {
        Presses keys(pressed, /*left_button=*/true);
        for (int code : {VK_LBUTTON, 0x07, VK_BACK, VK_F22, VK_OEM_CLEAR, 0xFF}) {
            SCOPED_TRACE(code);
            // The high bit means the key is down now. This confirms that the system reports all
            // six, including those the snapshot must leave out, so their absence below is the
            // snapshot's doing.
            ASSERT_NE(user32().async_key_state(code) & 0x8000, 0) << "the system does not report the press";
        }
        // Fills the array with a non-zero pattern first: an entry that os_key_state() failed to
        // write would then show up as a key held down.
        std::memset(s.down, 0x55, sizeof s.down);
        rt::platform::os_key_state(&s);
        EXPECT_EQ(keys_down(s), (std::vector<int>{VK_BACK, VK_F22, VK_OEM_CLEAR}));
        EXPECT_EQ(s.down[VK_F22], 0x80);
    }
    // The presses were released at the end of the block. The same snapshot is used again, so the
    // old values must be overwritten with zero.
    rt::platform::os_key_state(&s);
    EXPECT_EQ(keys_down(s), std::vector<int>{});
}

TEST_F(Win32Test, NoFocusWhileAnotherProcessOwnsTheForegroundWindow) {
    ASSERT_NE(user32().module, nullptr);
    HWND front = user32().foreground();
    DWORD owner = 0;
    // With no foreground window the owner stays 0, which is not the id of this process, so the
    // test holds on a desktop without windows too.
    if (front != nullptr) user32().window_process(front, &owner);
    // A precondition of the test: if this process owned the foreground window, the checks below
    // would have nothing to show.
    ASSERT_NE(owner, GetCurrentProcessId());
    EXPECT_FALSE(rt::platform::has_focus());
    EXPECT_FALSE(rt::game_has_focus());
}

// A window of this process in front gives the focus: keys come from the
// system, the gamepad is read; without it keys come from the game's buffer.
class FocusTest : public Win32Test {
protected:
    void SetUp() override {
        // The base fixture comes first, so the host is in place before the window is made.
        Win32Test::SetUp();
        ASSERT_NE(user32().module, nullptr);
        // STATIC is a window class the system provides, so no class has to be registered and no
        // window procedure written.
        m_window = user32().create_window(0, L"STATIC", L"quorl test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                          nullptr, GetModuleHandleW(nullptr), nullptr);
        if (m_window == nullptr) GTEST_SKIP() << "no window can be created (Wine has no display driver here)";
        user32().show_window(m_window, SW_SHOW);
        user32().set_foreground(m_window);
        // Windows may refuse to hand over the foreground, and that depends on the desktop rather
        // than on the code under test, so the test is skipped and not failed. Gtest then leaves
        // out the test body but still calls TearDown(), which destroys the window.
        if (user32().foreground() != m_window) GTEST_SKIP() << "the test window cannot come to the front";
    }
    void TearDown() override { close_window(); }
    // May be called more than once: a test closes the window midway to lose the focus, and
    // TearDown() then finds null and does nothing.
    void close_window() {
        if (m_window != nullptr) user32().destroy_window(m_window);
        m_window = nullptr;
    }
    HWND m_window = nullptr;
};

TEST_F(FocusTest, KeySnapshotFollowsTheFocus) {
    // Declared before facts, so that the link record is restored while this module still exists.
    sim::GameModule game;
    GameFacts facts;
    facts.use(game, quorl::game_build::kKnownTimestamp);
    // The game's buffer holds G and the system holds F22, so the key that appears in a snapshot
    // tells which source it came from.
    game.set_key('G', true);
    Presses keys({VK_F22});
    KeySnapshot s;

    ASSERT_TRUE(rt::game_has_focus());
    rt::key_snapshot(&s);
    EXPECT_EQ(keys_down(s), std::vector<int>{VK_F22}) << "with the focus, the system's state alone";

    // Destroying the window gives up the focus. F22 is still held in the system at this point, so
    // its absence from the next snapshot shows that the two sources are not mixed.
    close_window();
    ASSERT_FALSE(rt::game_has_focus());
    rt::key_snapshot(&s);
    EXPECT_EQ(keys_down(s), std::vector<int>{'G'}) << "without it, the game's buffer";
}

TEST_F(FocusTest, PadSnapshotIsIdleWithoutControllers) {
    // Having the focus matters here: it is what makes the snapshot ask for the gamepad, so the
    // idle result comes from the absence of controllers.
    PadState pad = rt::pad_snapshot();
    EXPECT_EQ(pad.buttons, 0);
    EXPECT_EQ(pad.left_x, 0);
    EXPECT_EQ(pad.left_y, 0);
    EXPECT_EQ(pad.left_trigger, 0);
    EXPECT_EQ(pad.right_trigger, 0);
    EXPECT_FALSE(pad.connected);
    // With the focus the gamepad was asked for: XInput is found (loaded if need be).
    EXPECT_NE(win32::xinput_get_state(), nullptr);
}

// Without controllers under Wine, the merge of several is shown on its own.
TEST(GamepadMerge, ButtonsAddUpAndTheLargestDeflectionWins) {
    using G = win32::XInputGamepad;
    // The two types order their fields differently: a gamepad lists buttons, both triggers, left
    // stick, then right stick, while PadState lists buttons, left stick, both triggers and
    // connected. In the magnitude case left_x has 1000, -32768 and 32767, and -32768 wins since
    // its magnitude 32768 is the largest; that magnitude does not fit a signed 16-bit value. The
    // buttons 0x1001 and 0x0010 combine to 0x1011.
    struct Case {
        const char* note;
        std::vector<G> connected;  // in controller order
        PadState merged;
    } cases[] = {
        {"none connected", {}, {}},
        {"one at rest", {G{}}, {0, 0, 0, 0, 0, true}},
        {"buttons of all", {G{0x1001, 0, 0, 0, 0, 0, 0}, G{0x0010, 0, 0, 0, 0, 0, 0}}, {0x1011, 0, 0, 0, 0, true}},
        {"largest magnitude, sign kept",
         {G{0, 10, 200, 1000, -500, 0, 0}, G{0, 90, 20, -32768, 499, 0, 0}, G{0, 0, 0, 32767, -501, 0, 0}},
         {0, -32768, -501, 90, 200, true}},
        {"a tie keeps the earlier value", {G{0, 0, 0, 300, -7, 0, 0}, G{0, 0, 0, -300, 7, 0, 0}},
         {0, 300, -7, 0, 0, true}},
        {"right stick ignored", {G{0, 0, 0, 0, 0, 32767, -32768}}, {0, 0, 0, 0, 0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        PadState pad;
        // Merging starts from a default PadState and goes in controller order, which is what
        // decides ties. With no controllers nothing is merged and the pad stays disconnected.
        for (const G& g : c.connected) win32::merge_gamepad(&pad, g);
        EXPECT_EQ(pad.buttons, c.merged.buttons);
        EXPECT_EQ(pad.left_x, c.merged.left_x);
        EXPECT_EQ(pad.left_y, c.merged.left_y);
        EXPECT_EQ(pad.left_trigger, c.merged.left_trigger);
        EXPECT_EQ(pad.right_trigger, c.merged.right_trigger);
        EXPECT_EQ(pad.connected, c.merged.connected);
    }
}

// ---------------------------------------------------------------------------
// Once-only tables, each in a fresh process

bool pad_idle(const PadState& p) {
    // Idle also means not connected, so a controller at rest does not count as idle.
    return p.buttons == 0 && p.left_x == 0 && p.left_y == 0 && p.left_trigger == 0 && p.right_trigger == 0 &&
           !p.connected;
}

TEST(OnceOnlyDeathTest, WithoutUser32KeysComeFromTheGameAndThePadIsIdle) {
    EXPECT_IN_FRESH_PROCESS([](ChildChecks& c) {
        // The precondition of the whole test. It would break if this program, or a library it
        // loads at start, came to import user32.dll.
        c.check(module_handle("user32.dll") == 0, "user32.dll is loaded from the start");
        sim::GameModule game;
        GameFacts facts;
        facts.use(game, quorl::game_build::kKnownTimestamp);
        game.set_key('K', true);
        game.set_key(VK_F22, true);

        // This first call is the one that tries to build the table, and it has to fail as a whole:
        // the kernel functions are available, but a table without the user32.dll ones is not
        // handed out.
        c.check(win32::system_functions() == nullptr, "a system-function table without user32.dll");
        c.check(!rt::game_has_focus(), "focus without user32.dll");
        KeySnapshot s;
        rt::key_snapshot(&s);
        c.check(keys_down(s) == std::vector<int>{'K', VK_F22}, "keys are not the game's");
        c.check(pad_idle(rt::pad_snapshot()), "the pad is not idle");

        // The module is there now, yet the table must stay unavailable, because the failed attempt
        // was final for this process. The other tests load user32.dll early for this reason.
        LoadLibraryW(L"user32.dll");
        c.check(win32::system_functions() == nullptr, "the table was built after all, on a later call");
    });
}

TEST(OnceOnlyDeathTest, NothingIsLookedUpBeforeTheLinkIsReady) {
    EXPECT_IN_FRESH_PROCESS([](ChildChecks& c) {
        // Takes away the other cause for a refusal, so that the unready link is the one thing that
        // can make system_functions() return null.
        LoadLibraryW(L"user32.dll");
        // Fetched through the system, because find_module() is about to be made to refuse.
        uintptr_t kernel32 = module_handle("kernel32.dll");
        QUORL_LINK.host_ready = 0;
        c.check(win32::find_module("kernel32.dll") == 0, "find_module answered");
        c.check(win32::find_export(kernel32, "GetCurrentProcessId") == 0, "find_export answered");
        c.check(win32::system_functions() == nullptr, "system functions without a link");
        c.check(win32::xinput_get_state() == nullptr, "XInput without a link");
        // A refusal must have no side effects either: the library may not be loaded and then left
        // unused.
        c.check(module_handle("xinput1_4.dll") == 0, "XInput was loaded without a link");
        QUORL_LINK.host_ready = 1;
        // Refusing for want of a link must not mark the tables unavailable.
        c.check(win32::system_functions() != nullptr, "no system functions once linked");
        c.check(win32::xinput_get_state() != nullptr, "no XInput once linked");
    });
}

TEST(OnceOnlyDeathTest, XInputPrefersLoadedModulesThenLoadsInOrder) {
    struct Case {
        const char* note;
        // Modules loaded before the first request. They decide the choice: one that is already
        // loaded is preferred, and if there is none xinput1_4.dll gets loaded.
        std::vector<const wchar_t*> preload;
        const char* chosen;
        std::vector<const char*> left_unloaded;
    } cases[] = {
        {"none loaded", {}, "xinput1_4.dll", {"xinput9_1_0.dll", "xinput1_3.dll"}},
        {"xinput1_3 loaded", {L"xinput1_3.dll"}, "xinput1_3.dll", {"xinput1_4.dll", "xinput9_1_0.dll"}},
        {"xinput1_3 and xinput9_1_0 loaded", {L"xinput1_3.dll", L"xinput9_1_0.dll"}, "xinput9_1_0.dll",
         {"xinput1_4.dll"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.note);
        // The child repeats the loop from the start and runs the statement of its own case alone,
        // so k refers to the right case there too.
        EXPECT_IN_FRESH_PROCESS([&k](ChildChecks& c) {
            // Must happen before xinput_get_state(), whose first successful answer is kept for the
            // rest of the process.
            for (const wchar_t* dll : k.preload) c.check(LoadLibraryW(dll) != nullptr, "cannot preload XInput");
            win32::XInputGetStateFn* get_state = win32::xinput_get_state();
            // Looked up after the call, because in the first case it is the call that loads the
            // module.
            uintptr_t chosen = module_handle(k.chosen);
            c.check(chosen != 0, std::string(k.chosen) + " is not loaded");
            c.check(reinterpret_cast<uintptr_t>(get_state) == proc_address(chosen, "XInputGetState"),
                    std::string("XInputGetState is not the one of ") + k.chosen);
            for (const char* dll : k.left_unloaded)
                c.check(module_handle(dll) == 0, std::string(dll) + " was loaded as well");
            // Goes straight to the platform function rather than through pad_snapshot(), since
            // this process has no window that could hold the focus.
            c.check(pad_idle(rt::platform::os_pad_state()), "a controller reads as connected or active");
        });
    }
}

// The mod's folder is created through the game's imported CreateDirectoryW: a
// game table names its cell, and without one only the known build has
// built-in cells.
TEST(OnceOnlyDeathTest, FolderCreationNeedsTheGameImports) {
    wchar_t temp[MAX_PATH];
    // The path returned ends in a backslash, so the folder name can be appended directly.
    GetTempPathW(MAX_PATH, temp);
    // The name holds no process id, so parent and child work on the same folder and clean() in the
    // parent can remove what a child wrote.
    const std::wstring game = std::wstring(temp) + L"quorl-win32-test-game";
    const std::wstring mod = game + L"\\mods\\quorl_fps";
    struct Case {
        const char* note;
        uint32_t timestamp;
        bool game_table;
        const char* error;  // null: the write succeeds
    } cases[] = {
        {"another build, no game table", kOtherBuild, false, "file error: can't create the mod's folder"},
        {"the known build's built-in cells", quorl::game_build::kKnownTimestamp, false, nullptr},
        {"another build with a game table", kOtherBuild, true, nullptr},
    };
    // The file goes first, because RemoveDirectoryW removes nothing but an empty folder. The
    // results are ignored, as in the failing case neither exists.
    auto clean = [&] {
        DeleteFileW((mod + L"\\a.txt").c_str());
        RemoveDirectoryW(mod.c_str());
    };
    CreateDirectoryW(game.c_str(), nullptr);
    // Creates everything above the mod's own folder, so quorl_fps is the one level the write has
    // to create itself.
    CreateDirectoryW((game + L"\\mods").c_str(), nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.note);
        // A folder left by an earlier case would let the write succeed without creating anything,
        // so each case begins without it.
        clean();
        EXPECT_IN_FRESH_PROCESS([&](ChildChecks& c) {
            sim::GameModule module;
            GameFacts facts;
            facts.use(module, k.timestamp);
            if (k.game_table) {
                // The table has to be in place and validated before the write, which gets the
                // folder-creating function from it. A case without a table skips both steps and
                // depends on the timestamp.
                QUORL_GAME_TABLE = module.game_table();
                rt::validate_game_table();
            }
            // One UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair takes four
            // for its two units, so this holds any path of up to MAX_PATH units including the NUL.
            char dir[MAX_PATH * 3];
            WideCharToMultiByte(CP_UTF8, 0, game.c_str(), -1, dir, sizeof dir, nullptr, nullptr);
            sim::set_game_dir(dir);
            rt::Status written = quorl::write_mod_file("quorl_fps", "a.txt", "x");
            // Turns success and failure into one text, so that a single comparison covers both and
            // the message shows what was returned.
            std::string got = written.ok() ? "ok" : std::string(rt::display(written.error()).view());
            c.check(got == (k.error != nullptr ? k.error : "ok"), "the write gave: " + got);
            DWORD attributes = GetFileAttributesW(mod.c_str());
            // The invalid marker has all bits set, the directory bit among them, so it must be
            // ruled out before the attribute is tested.
            bool exists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // The folder is checked apart from the returned status: a failed write must not leave
            // it behind, and a successful one must have created it.
            c.check(exists == (k.error == nullptr), exists ? "the folder was created" : "the folder is missing");
        });
    }
    // Cleans up after the last case, going from the innermost folder outwards, since a folder has
    // to be empty to be removed.
    clean();
    RemoveDirectoryW((game + L"\\mods").c_str());
    RemoveDirectoryW(game.c_str());
}

}  // namespace
