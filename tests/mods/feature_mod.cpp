// A small mod for the end-to-end tests of the runtime's game features:
// actions, queued by name, that make the player invincible, lift his
// weapon-slot limit, hold the streaming focus, teleport him, spawn entities
// and show button prompts, each logging what the runtime answered; and a
// menu of one page.
#include "button_prompt.h"
#include "fmt.h"
#include "game.h"
#include "game_features.h"
#include "log.h"
#include "mod.h"
#include "runtime.h"

using namespace quorl;
using rt::RuntimeError;
using rt::Status;

namespace {

// Set by `spawn` when an entity is made and read by `fm_remove_spawned`. Each success overwrites
// it, so only the latest entity can be removed through it; a failed spawn leaves the earlier one
// in place. Until the first success it is an empty reference.
constinit EntityRef g_spawned = {};

void log_status(Str what, const Status& s) {
    if (s.ok())
        rt::log_fmt("feature_mod: {}: ok", what);
    else
        rt::log_fmt("feature_mod: {}: {}", what, s.error());
}

// A spawn that waits for its model gives the runtime's error back, so that
// the action is run again; every other answer is logged.
ActionResult spawn(TickContext& ctx, PoolKind kind, Str model) {
    // Every spawn asks for the same place, so only the kind and the model name tell the actions
    // apart.
    rt::Result<EntityRef> made = spawn_entity(ctx.runtime, kind, name_hash(model), Vec3{12, 34, 30}, 0.5f, ctx.now_ms);
    // This has to come before the general error branch, which would log the wait as a failure and
    // end the action with an empty result, so the model would never be tried again.
    if (!made && made.error().kind == rt::ErrorKind::ModelStreaming) return made.error();
    if (!made) {
        rt::log_fmt("feature_mod: spawn {}: {}", model, made.error());
        return {};
    }
    g_spawned = *made;
    // The position is read back from the entity itself and not repeated from the request. If the
    // read fails, the log shows -1 for all three coordinates.
    rt::Result<Vec3> at = entity_position(*made);
    rt::log_fmt("feature_mod: spawn {}: made at {} {} {}, spawned {}", model, at ? at->x : -1.0f, at ? at->y : -1.0f,
                at ? at->z : -1.0f, is_spawned(*made) ? "yes" : "no");
    return {};
}

}  // namespace

ModInfo quorl_mod_info() { return {"feature_mod", "0.1", "", "game features test mod", ""}; }

ModDefinition quorl_define_mod() {
    ModDefinition def;
    MenuDef menu;
    menu.title = rt::String("Feature mod");
    def.menu(std::move(menu));
    def.action("fm_invincible", {}, [](TickContext& ctx) -> ActionResult {
        log_status("invincible", set_player_invincible(ctx.runtime, true, ctx.now_ms));
        return {};
    });
    def.action("fm_vulnerable", {}, [](TickContext& ctx) -> ActionResult {
        log_status("vulnerable", set_player_invincible(ctx.runtime, false, ctx.now_ms));
        return {};
    });
    def.action("fm_lift", {}, [](TickContext& ctx) -> ActionResult {
        log_status("lift the slot limit", lift_weapon_slot_limit(ctx.runtime, ctx.now_ms));
        return {};
    });
    def.action("fm_focus", {}, [](TickContext& ctx) -> ActionResult {
        // An ordinary 1500 ms hold goes first, then the durations 0 and 60001. Each answer is
        // logged under its own label, and a refused call doesn't keep the next from running.
        log_status("focus", set_streaming_focus(ctx.runtime, Vec3{100, 200, 30}, 1500, ctx.now_ms));
        log_status("focus for 0 ms", set_streaming_focus(ctx.runtime, Vec3{1, 2, 3}, 0, ctx.now_ms));
        log_status("focus for 60001 ms", set_streaming_focus(ctx.runtime, Vec3{1, 2, 3}, 60001, ctx.now_ms));
        return {};
    });
    def.action("fm_teleport", {}, [](TickContext& ctx) -> ActionResult {
        log_status("teleport", teleport_player(ctx.runtime, Vec3{500.3f, -300.4f, 200}, ctx.now_ms));
        return {};
    });
    def.action("fm_spawn_van", {}, [](TickContext& ctx) { return spawn(ctx, PoolKind::Vehicle, "sim_van"); });
    def.action("fm_spawn_ped", {}, [](TickContext& ctx) { return spawn(ctx, PoolKind::Ped, "sim_ped_b"); });
    // The same model that `fm_spawn_van` asks for as a vehicle, here asked for as a ped, so that
    // kind and model disagree.
    def.action("fm_spawn_wrong", {}, [](TickContext& ctx) { return spawn(ctx, PoolKind::Ped, "sim_van"); });
    def.action("fm_spawn_unknown", {}, [](TickContext& ctx) { return spawn(ctx, PoolKind::Vehicle, "sim_tank"); });
    def.action("fm_spawn_building", {}, [](TickContext& ctx) { return spawn(ctx, PoolKind::Building, "sim_van"); });
    def.action("fm_prompt", {}, [](TickContext& ctx) -> ActionResult {
        // The three calls differ in label, binding, pad button and duration; the last has an empty
        // label. All run in one tick, whatever the earlier ones answered.
        log_status("prompt boot", show_button_prompt(ctx.runtime, "Open the boot", bind(Key::E), PadButton::A, 3000, ctx.now_ms));
        log_status("prompt bag", show_button_prompt(ctx.runtime, "Take the bag", bind(Key::F), PadButton::Y, 0, ctx.now_ms));
        log_status("prompt without a label", show_button_prompt(ctx.runtime, "", bind(kCtrl, Key::G), PadButton::B, 0, ctx.now_ms));
        return {};
    });
    def.action("fm_prompt_keys", {}, [](TickContext& ctx) -> ActionResult {
        log_status("prompt for the keyboard",
                   show_button_prompt(ctx.runtime, "Drop it", bind(kCtrl, Key::K), PadButton::None, 0, ctx.now_ms));
        return {};
    });
    def.action("fm_prompt_hide", {}, [](TickContext& ctx) -> ActionResult {
        // The prompt is named by its label, so this text must stay the same as the one `fm_prompt`
        // shows.
        hide_button_prompt(ctx.runtime, "Take the bag");
        return {};
    });
    def.action("fm_menu", {}, [](TickContext& ctx) -> ActionResult {
        open_menu_request(ctx.runtime);
        return {};
    });
    def.action("fm_remove_spawned", {}, [](TickContext&) -> ActionResult {
        // The reference is kept afterwards, so running the action twice passes the same one again
        // and logs the second answer too.
        log_status("remove the spawned one", remove_entity(g_spawned));
        return {};
    });
    return def;
}
