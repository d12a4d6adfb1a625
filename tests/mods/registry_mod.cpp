// A small mod for the end-to-end tests of the start-up: every text of the
// "mod:" line, names the registry refuses, a second menu, a mod action that
// collides with a menu's, several bindings per action and an unbound one.
#include "log.h"
#include "mod.h"

using namespace quorl;

namespace {
ActionFn nothing() {
    return [](TickContext&) -> ActionResult { return {}; };
}
}  // namespace

ModInfo quorl_mod_info() {
    return {"registry_mod", "2.0", "Tester", "registration test mod", "https://example.org/registry_mod"};
}

ModDefinition quorl_define_mod() {
    // Shows in the log when, and whether, the runtime ran the mod's code.
    rt::log_line("registry_mod: building the definition");
    ModDefinition def;
    def.menu(quorl::MenuDef{quorl::rt::String("First"), {}, {}, {}, {}});
    def.menu(quorl::MenuDef{quorl::rt::String("Second"), {}, {}, {}, {}});
    def.action("Fps_Overlay", {bind(kCtrl, Key::Home)}, nothing());
    def.action("", {}, nothing());
    def.action("fps_auto", {bind(kCtrl, Key::End)}, nothing());
    def.action("fps_auto", {bind(kCtrl, Key::F9)}, nothing());
    def.action("menu", {}, nothing());
    def.action("fps_multi", {bind(kCtrl, Key::F5), bind(kAlt, Key::Numpad5), bind(kCtrl, Key::F5)}, nothing());
    def.action("fps_quiet", {}, nothing());
    def.action("fps_shift", {bind(kCtrl | kShift, Key::Home)}, nothing());
    return def;
}
