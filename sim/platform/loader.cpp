/*
 * Fills a ModExports by name through a lookup function the caller passes in, so that one list of
 * exports serves both dlsym and GetProcAddress.
 */
#include "loader.h"

namespace sim {

bool resolve_exports(ModExports& e, void* (*lookup)(void* handle, const char* name), void* handle,
                     std::string* error) {
    e.link = static_cast<quorl::HostLink*>(lookup(handle, "QUORL_LINK"));
    e.game_table = static_cast<const quorl::GameTable**>(lookup(handle, "QUORL_GAME_TABLE"));
    e.early_init = reinterpret_cast<void (*)()>(lookup(handle, "quorl_early_init"));
    e.input_hook = lookup(handle, "quorl_input_hook");
    e.queue_action = reinterpret_cast<int32_t (*)(const char*, size_t)>(lookup(handle, "quorl_queue_action"));
    e.unload = reinterpret_cast<int32_t (*)()>(lookup(handle, "quorl_unload"));
    // Checked after all six lookups, so on failure the exports that were found stay set until
    // ModLibrary::load clears them through close().
    if (e.link && e.game_table && e.early_init && e.input_hook && e.queue_action && e.unload) return true;
    if (error) *error = "the library lacks one of the quorl_ exports";
    return false;
}

}  // namespace sim
