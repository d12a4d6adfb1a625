// What a mod author writes: a ModDefinition with the mod's texts, hooks,
// menus and actions. The runtime's start-up asks the library's one mod for
// its definition through quorl_define_mod().
#pragma once

#include "error.h"
#include "events.h"
#include "function.h"
#include "keys.h"
#include "menu.h"
#include "text.h"
#include "vec.h"

#include <stdint.h>

namespace quorl {

using rt::Str;
using rt::String;
using rt::Vec;

class Runtime;

// What every action, hook, timer body and handler receives.
struct TickContext {
    Runtime& runtime;
    uint64_t now_ms;
};

// Done, or an error; the error of kind ModelStreaming asks for a retry.
using ActionResult = rt::Status;

using Hook = rt::Function<rt::Status(TickContext&)>;
using ActionFn = rt::Function<ActionResult(TickContext&)>;

struct ActionDef {
    String name;
    Vec<Binding> bindings;  // the defaults; [keys] may replace them
    ActionFn callback;
};

// The rule for a mod's name, which names its folder, its log and its place on
// the bus: 1 to 47 of 'a'-'z', '0'-'9', '_' and '-'.
inline constexpr size_t kModNameMaxBytes = 47;
constexpr bool is_valid_mod_name(Str name) {
    if (name.empty() || name.size() > kModNameMaxBytes) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

namespace mod_name_rule {
// Not constexpr on purpose: a name checked at compile time that breaks the
// rule makes the compiler name this function in its error.
void the_mod_name_must_be_1_to_47_lower_case_letters_digits_underscores_or_dashes();
}  // namespace mod_name_rule

// A mod's name, checked when the definition is compiled: ModInfo{"press_count",
// ...}. A name made at run time goes through ModName::at_run_time, and the
// start-up refuses one that breaks the rule.
class ModName {
public:
    consteval ModName(Str name) : m_text(name) {
        if (!is_valid_mod_name(name))
            mod_name_rule::the_mod_name_must_be_1_to_47_lower_case_letters_digits_underscores_or_dashes();
    }
    template <size_t N>
    consteval ModName(const char (&name)[N]) : ModName(Str(name, N - 1)) {}
    static constexpr ModName at_run_time(Str name) { return ModName(name, 0); }

    constexpr Str view() const { return m_text; }
    constexpr operator Str() const { return m_text; }

private:
    constexpr ModName(Str name, int) : m_text(name) {}
    Str m_text;
};

// The mod's texts. The runtime reads them before any of the mod's code runs:
// the banner and the log's file name need them even when the configuration
// keeps the mod from starting.
struct ModInfo {
    ModName name;  // also names the mod's folder and, with several mods, its log
    Str version;
    Str author;
    Str description;
    Str address;
};

// What the mod brings to the runtime once the configuration lets it start.
struct ModDefinition {
    Vec<Hook> start_hooks;
    Vec<Hook> unload_hooks;
    // Registered in this order: the menus' actions first, then the actions.
    Vec<MenuDef> menus;
    Vec<ActionDef> actions;
    // Events, game events and exports (events.h), each kept in this order.
    Vec<EventHandlerDef> event_handlers;
    Vec<GameEventFn> game_event_handlers;
    Vec<EntityHandlerDef> entity_created_handlers;
    Vec<EntityHandlerDef> entity_removed_handlers;
    Vec<ExportDef> exports;

    // def.action("fps_overlay", {bind(kCtrl, Key::Home)}, [](TickContext&) -> ActionResult { ... });
    ModDefinition& action(Str name, Vec<Binding> bindings, ActionFn callback) {
        actions.push(ActionDef{String(name), std::move(bindings), std::move(callback)});
        return *this;
    }
    // A menu (menu.h); its action is registered before the mod's own.
    ModDefinition& menu(MenuDef m) {
        menus.push(std::move(m));
        return *this;
    }
    ModDefinition& on_start(Hook h) {
        start_hooks.push(std::move(h));
        return *this;
    }
    ModDefinition& on_unload(Hook h) {
        unload_hooks.push(std::move(h));
        return *this;
    }
    // def.on_event("trip_started", [](TickContext&, const BusEvent& e) -> rt::Status { ... });
    // The name "*" receives every event.
    ModDefinition& on_event(Str name, EventFn callback) {
        event_handlers.push(EventHandlerDef{String(name), std::move(callback)});
        return *this;
    }
    ModDefinition& on_game_event(GameEventFn callback) {
        game_event_handlers.push(std::move(callback));
        return *this;
    }
    // Entities of a pool kind (PoolKind::None: of every kind) the game made
    // or removed since the last tick.
    ModDefinition& on_entity_created(rt::PoolKind kind, EntityFn callback) {
        entity_created_handlers.push(EntityHandlerDef{kind, std::move(callback)});
        return *this;
    }
    ModDefinition& on_entity_removed(rt::PoolKind kind, EntityFn callback) {
        entity_removed_handlers.push(EntityHandlerDef{kind, std::move(callback)});
        return *this;
    }
    // def.export_fn("trip_log", kExportQuery, "() -> text", [](TickContext&, const BusValues& args,
    //               BusValues& results) -> rt::Status { ... });
    ModDefinition& export_fn(Str name, uint8_t kind, Str text, ExportFn callback) {
        exports.push(ExportDef{String(name), kind, String(text), std::move(callback)});
        return *this;
    }
};

}  // namespace quorl

// Defined by the mod: its texts, and its definition (with its shared state),
// built once at start-up after the configuration and the saved settings are read.
quorl::ModInfo quorl_mod_info();
quorl::ModDefinition quorl_define_mod();
