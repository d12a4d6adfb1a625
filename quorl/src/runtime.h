// The Runtime: the state of one loaded copy of the runtime, its start-up and
// its stop. The tick lives in tick.cpp.
#pragma once

#include "config.h"
#include "mod.h"
#include "storage.h"

#include <stdint.h>

namespace quorl {

struct Action {
    String name;
    Vec<Binding> bindings;
    ActionFn callback;
    bool was_down = false;
    bool released = false;
    uint64_t release_ms = 0;
};

class Runtime {
public:
    // The [quorl] settings the runtime keeps.
    rt::RuntimeConfig config;
    // Every configuration entry: embedded, quorl.toml, then settings.toml.
    Vec<rt::ConfigEntry> entries;
    // The saved settings (settings.toml) and the key/value store (store.txt).
    SettingsStore settings;
    KeyValueStore store;

    String mod_name, mod_version, mod_author, mod_description, mod_address;

    Vec<Action> actions;
    Vec<Hook> start_hooks;
    Vec<Hook> unload_hooks;

    // Thread tracking.
    uint32_t home_thread = 0;
    uint32_t home_changes = 0;
    uint64_t last_home_tick_ms = 0;

    bool unloading = false;

    // Single-owner borrow: the runtime never re-enters itself.
    bool borrowed = false;

    // The first action with exactly this name (byte for byte), or -1.
    int64_t find_action(Str name) const;
};

// Runs the start-up sequence. Returns the new runtime, or null when the
// runtime must stay stopped (not linked, or disabled by configuration).
Runtime* start_runtime(bool early, uint32_t thread_id);
// One tick (busy flag held, state running).
void tick_runtime(Runtime& rt, uint64_t now_ms);
// The stop sequence of quorl_unload, from "unloading: …" to "unloaded".
void stop_runtime(Runtime& rt);

}  // namespace quorl
