/*
 * Loads a mod with dlopen and resolves its exports, closing it again if one is missing.
 */
#include "loader.h"

#include <dlfcn.h>

namespace sim {

bool ModLibrary::load(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved symbol fail here and not at its first call; RTLD_LOCAL keeps
    // mods with the same export names apart.
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        if (error) *error = ::dlerror();
        return false;
    }
    m_path = path;
    auto lookup = [](void* h, const char* name) -> void* { return ::dlsym(h, name); };
    if (!resolve_exports(m_exports, lookup, m_handle, error)) {
        close();
        return false;
    }
    return true;
}

void ModLibrary::close() {
    if (m_handle) ::dlclose(m_handle);
    m_handle = nullptr;
    m_exports = {};
}

ModLibrary::~ModLibrary() { close(); }

}  // namespace sim
