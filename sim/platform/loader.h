// sim/platform, with sim/host the lowest layer of quorl-sim: the system's
// shims (the mod loader, the process's memory, the terminal, a window in
// front, the fake gamepad and, in xinput/, its DLL). It uses nothing else of
// sim/.
//
// Loads a mod library with the platform's own loader and finds its exports.
#pragma once

#include "host_link.h"

#include <cstdint>
#include <string>

namespace sim {

struct ModExports {
    quorl::HostLink* link = nullptr;
    const quorl::GameTable** game_table = nullptr;
    void (*early_init)() = nullptr;
    void* input_hook = nullptr;  // called through the game's own signature
    int32_t (*queue_action)(const char* name, size_t len) = nullptr;
    int32_t (*unload)() = nullptr;
};

// Looks each export up by name; false (with the reason) when one is missing.
bool resolve_exports(ModExports& out, void* (*lookup)(void* handle, const char* name), void* handle,
                     std::string* error);

class ModLibrary {
public:
    ModLibrary() = default;
    ~ModLibrary();
    ModLibrary(const ModLibrary&) = delete;
    ModLibrary& operator=(const ModLibrary&) = delete;

    // Loads the library at `path`. Each load of a path gets its own copy of
    // the library's state only if the path differs, so callers that load one
    // library several times copy it to distinct names first.
    bool load(const std::string& path, std::string* error);
    void close();
    const ModExports& exports() const { return m_exports; }
    const std::string& path() const { return m_path; }

private:
    void* m_handle = nullptr;
    std::string m_path;
    ModExports m_exports;
};

}  // namespace sim
