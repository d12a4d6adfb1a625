// A mod that does nothing but run under the name by which mods with button
// prompts learn to name gamepad buttons the PlayStation way.
#include "mod.h"

quorl::ModInfo quorl_mod_info() { return {"quorl-ps-button-prompts", "0.1", "", "PlayStation button names", ""}; }
quorl::ModDefinition quorl_define_mod() { return quorl::ModDefinition(); }
