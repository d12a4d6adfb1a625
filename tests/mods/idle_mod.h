// The idle mod of the tick benchmark and the allocation test: nine actions
// and one menu, each with its default binding, that do nothing.
#pragma once

#include "mod.h"

inline quorl::ModInfo idle_mod_info() { return {"idle_mod", "1.0", "", "", ""}; }

inline quorl::ModDefinition idle_mod_definition() {
    using namespace quorl;
    ModDefinition def;
    def.menu(quorl::MenuDef{quorl::rt::String("Idle"), {}, {}, {}, {}});
    auto nothing = [](TickContext&) -> ActionResult { return {}; };
    def.action("idle_overlay", {bind(kCtrl, Key::Home)}, nothing);
    def.action("idle_auto", {bind(kCtrl, Key::End)}, nothing);
    def.action("idle_tier_next", {bind(kCtrl, Key::PageUp)}, nothing);
    def.action("idle_benchmark", {bind(kCtrl, Key::PageDown)}, nothing);
    def.action("idle_cull_now", {bind(kCtrl, Key::Delete)}, nothing);
    def.action("idle_report", {bind(kCtrl | kShift, Key::F5)}, nothing);
    def.action("idle_reset", {bind(kCtrl | kShift, Key::F6)}, nothing);
    def.action("idle_restore", {bind(kCtrl | kShift, Key::F7)}, nothing);
    def.action("idle_extra", {bind(kAlt, Key::F8)}, nothing);
    return def;
}
