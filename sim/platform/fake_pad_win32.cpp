/*
 * Finds the gamepad DLL on disk, loads it by full path and drives it through one function pointer,
 * m_set, that open() fetches from it. Until open() has found that function m_set is null, and
 * set() and the destructor do nothing. Nothing here frees the library, so the pointer outlives
 * open().
 */
#include "fake_pad.h"

#include <windows.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace sim {

namespace {

constexpr wchar_t kDllName[] = L"xinput1_4.dll";

fs::path program_folder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result that fills the buffer means the path was cut short, so it counts as a failure just
    // as 0 does.
    if (n == 0 || n >= MAX_PATH) return {};
    return fs::path(path).parent_path();
}

// Beside the program, or in the sim folder beside the program's (the tests
// of a build run next to it).
fs::path dll_path() {
    fs::path here = program_folder();
    std::error_code ec;
    for (const fs::path& p : {here / kDllName, here.parent_path() / "sim" / kDllName})
        if (fs::exists(p, ec)) return p;
    return here / kDllName;
}

}  // namespace

bool gamepad_supported() { return true; }

FakePad::~FakePad() {
    if (m_set) m_set(0, 0, 0, 0);
}

bool FakePad::open(std::string* error) {
    fs::path path = dll_path();
    HMODULE dll = LoadLibraryW(path.c_str());
    if (dll == nullptr) {
        if (error) *error = "can't load quorl-sim's gamepad, " + path.string();
        return false;
    }
    m_set = reinterpret_cast<decltype(m_set)>(reinterpret_cast<void*>(GetProcAddress(dll, "quorl_sim_set_pad")));
    // Another DLL of the same name loads without an error; the missing export is what tells it
    // apart.
    if (m_set == nullptr) {
        if (error)
            *error = "loading " + path.string() +
                     " gave Wine's own xinput1_4.dll, not quorl-sim's gamepad: run quorl-sim with "
                     "WINEDLLOVERRIDES=xinput1_4=n,b (scripts/wine-run sets it)";
        return false;
    }
    m_set(1, 0, 0, 0);
    return true;
}

void FakePad::set(const PadInput& input) {
    if (m_set) m_set(1, input.buttons, input.left_x, input.left_y);
}

}  // namespace sim
