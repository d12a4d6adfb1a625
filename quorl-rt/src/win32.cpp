// Placeholder until the Windows platform layer lands: behaves like Linux.


#include "sys.h"

namespace quorl::rt::platform {

bool has_focus() { return false; }
void os_key_state(KeySnapshot* out) {
    for (auto& b : out->down) b = 0;
}
PadState os_pad_state() { return PadState{}; }

}  // namespace quorl::rt::platform
