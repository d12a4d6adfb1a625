// Hotkeys shared with other mods on the bus (bus_keys.cpp).
#pragma once

#include "events.h"

namespace quorl {

class Runtime;

// The export every copy serves: its actions' bindings, as pairs of the
// action's name (text) and the binding (int: Ctrl, Shift, Alt and key index
// in its four low bytes).
inline constexpr Str kKeysExport = "quorl.keys";
BusValues keys_export_values(const Runtime& rt);

// Tick step 1, after the heartbeat: every 2 s, the running mods not asked
// yet are asked for their bindings; each binding shared with this copy is
// logged, and one notice a pair of mods is shown on screen.
void check_shared_keys(Runtime& rt, uint64_t now_ms);

}  // namespace quorl
