// The tick's steps for features that are built on top of the core: button
// prompts, other mods' menus and the game-side upkeep (the bus heartbeat and
// the events step are inline in tick.h). The tick already calls each in its
// place; a step whose feature has not arrived yet does nothing.
#include "tick.h"

#include "game.h"
#include "game_build.h"

namespace quorl {

void button_prompt_input(Runtime&, uint64_t) {}
// The player requests of the SDK; an idle tick only looks at two flags.
void game_upkeep(Runtime& r, uint64_t now) {
    if (r.seat_request.pending) follow_up_seating(r, now);
    if (r.weapon_request.pending) follow_up_weapon(r, now);
}
void show_button_prompts(Runtime&, uint64_t) {}

void hold_game_off_for_other_mods(Runtime&) {
    for (uint32_t control : game_build::kMenuControls) (void)disable_control(0, control);
}

}  // namespace quorl
