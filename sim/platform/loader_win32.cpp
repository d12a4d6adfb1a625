/*
 * Loads a mod with LoadLibraryA and resolves its exports, closing it again if one is missing.
 * close() nulls the handle, so the destructor can call it a second time without effect.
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
    // Set before the exports are resolved, because close() frees what m_handle holds.
    m_handle = m;
    m_path = path;
    auto lookup = [](void* h, const char* name) -> void* { return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(h), name)); };
    if (!resolve_exports(m_exports, lookup, m_handle, error)) {
        close();
        return false;
    }
    return true;
}

void ModLibrary::close() {
    if (m_handle) FreeLibrary(static_cast<HMODULE>(m_handle));
    m_handle = nullptr;
    m_exports = {};
}

ModLibrary::~ModLibrary() { close(); }

}  // namespace sim
