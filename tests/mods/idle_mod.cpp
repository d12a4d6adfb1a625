// The idle mod as a library of its own (see idle_mod.h).
#include "idle_mod.h"

quorl::ModInfo quorl_mod_info() { return idle_mod_info(); }
quorl::ModDefinition quorl_define_mod() { return idle_mod_definition(); }
