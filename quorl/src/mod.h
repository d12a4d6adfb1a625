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

// The mod's texts. The runtime reads them before any of the mod's code runs:
// the banner and the log's file name need them even when the configuration
// keeps the mod from starting.
struct ModInfo {
    Str name;  // also names the mod's folder and, with several mods, its log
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
