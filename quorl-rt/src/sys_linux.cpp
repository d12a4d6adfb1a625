// The Linux build has no window system of its own to ask: the game is never
// known to have the focus, keys come from the game's buffers, and there is no
// gamepad.
#include "sys.h"

namespace quorl::rt::platform {

bool has_focus() { return false; }
void os_key_state(KeySnapshot* out) {
    for (auto& b : out->down) b = 0;
}
PadState os_pad_state() { return PadState{}; }

}  // namespace quorl::rt::platform
