// The Linux build has no window system of its own to ask: the game is never
// known to have the focus, keys come from the game's buffers, and there is no
// gamepad. Paths go to the host as they are: it serves the Windows contracts
// on a file system without Windows' path limits.
#include "sys.h"

#include "utf.h"

namespace quorl::rt::platform {

Vec<char16_t> file_path(Str full_path) { return utf16_from_utf8(full_path); }

bool has_focus() { return false; }
void os_key_state(KeySnapshot* out) {
    for (auto& b : out->down) b = 0;
}
PadState os_pad_state() { return PadState{}; }

}  // namespace quorl::rt::platform
