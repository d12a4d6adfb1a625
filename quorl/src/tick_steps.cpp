// The tick's steps for features that are built on top of the core: button
// prompts, other mods' menus and the game-side upkeep (the bus heartbeat and
// the events step are inline in tick.h). Each looks at a flag or an empty
// list first, so a mod that asks for none of them pays for no more.
#include "tick.h"

#include "button_prompt.h"

#include "game.h"
#include "game_features.h"
#include "game_build.h"

namespace quorl {

void button_prompt_input(Runtime& r, const rt::KeyState& keys, uint64_t now) {
    if (r.prompts.active()) poll_button_prompts(r, keys, now);
}
// The game features and player requests of the SDK; an idle tick only looks
// at a flag or an empty list for each.
void game_upkeep(Runtime& r, uint64_t now) {
    GameFeatures& f = r.features;
    if (f.invincibility.on || f.slot_limit.on) keep_player_adjustments(r, now);
    if (f.teleport.pending) follow_up_teleport(r, now);
    if (f.focus.held) give_back_focus_when_due(r, now);
    if (!f.model_requests.empty()) release_unused_models(r, now);
    if (r.seat_request.pending) follow_up_seating(r, now);
    if (r.weapon_request.pending) follow_up_weapon(r, now);
}
void show_button_prompts(Runtime& r, uint64_t now) {
    if (r.prompts.active()) draw_button_prompts(r, now);
}

void hold_game_off_for_other_mods(Runtime&) {
    for (uint32_t control : game_build::kMenuControls) (void)disable_control(0, control);
}

}  // namespace quorl
