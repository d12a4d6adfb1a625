// A mod name of 48 bytes: one more than the bus's slot holds.
#include "mod.h"

quorl::ModInfo quorl_mod_info() { return {"press_count_press_count_press_count_press_count_", "1.0.0", "", "", ""}; }
