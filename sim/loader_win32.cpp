/*
 * Loads a mod library through the Win32 loader and looks up six exports by name. A library that
 * lacks one of them is closed again at once, so that no half-bound mod stays loaded.
 */
#include "loader.h"

#include <windows.h>

namespace sim {

bool ModLibrary::load(const std::string& path, std::string* error) {
    HMODULE m = LoadLibraryA(path.c_str());
    if (!m) {
        if (error) *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    m_handle = m;
    m_path = path;
    auto sym = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(m, name)); };
    m_exports.link = static_cast<quorl::HostLink*>(sym("QUORL_LINK"));
    m_exports.game_table = static_cast<const quorl::GameTable**>(sym("QUORL_GAME_TABLE"));
    m_exports.early_init = reinterpret_cast<void (*)()>(sym("quorl_early_init"));
    m_exports.input_hook = sym("quorl_input_hook");
    m_exports.queue_action = reinterpret_cast<int32_t (*)(const char*, size_t)>(sym("quorl_queue_action"));
    m_exports.unload = reinterpret_cast<int32_t (*)()>(sym("quorl_unload"));
    if (!m_exports.link || !m_exports.game_table || !m_exports.early_init || !m_exports.input_hook ||
        !m_exports.queue_action || !m_exports.unload) {
        if (error) *error = "the library lacks one of the quorl_ exports";
        close();
        return false;
    }
    return true;
}

// Clears the handle so that a second call, such as the destructor's after a refused library,
// doesn't free it twice. The exports are cleared too, as their addresses lie inside the library.
void ModLibrary::close() {
    if (m_handle) FreeLibrary(static_cast<HMODULE>(m_handle));
    m_handle = nullptr;
    m_exports = {};
}

ModLibrary::~ModLibrary() { close(); }

}  // namespace sim
