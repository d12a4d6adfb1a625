// A mod name with capitals and a space: refused when the definition compiles.
#include "mod.h"

quorl::ModInfo quorl_mod_info() { return {"Press Count", "1.0.0", "", "", ""}; }
