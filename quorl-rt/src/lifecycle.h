// The calls the exported entry points make into the runtime above them: start,
// tick, stop, and the action lookup quorl_queue_action needs. Declared here so
// the entry points know nothing of the Runtime's insides; defined in
// quorl/src (runtime.cpp, tick.cpp).
#pragma once

#include "text.h"

#include <stdint.h>

namespace quorl {

class Runtime;

// Runs the start-up sequence with the library's mod (quorl_mod_info, quorl_define_mod).
// Returns the new runtime, or null when the runtime must stay stopped (not
// linked, or disabled by configuration).
Runtime* start_runtime(bool early, uint32_t thread_id);
// One tick (busy flag held, state running).
void tick_runtime(Runtime& rt, uint64_t now_ms);
// The stop sequence of quorl_unload, from "unloading: …" to "unloaded".
void stop_runtime(Runtime& rt);
// The first action with exactly this name (byte for byte), or -1.
int64_t runtime_find_action(const Runtime& rt, rt::Str name);

}  // namespace quorl
