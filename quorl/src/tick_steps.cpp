// The tick's steps for features that are built on top of the core: the bus,
// button prompts, the bus's side of the menus, events and the game-side
// upkeep. The tick already calls each in its place; a step whose feature has
// not arrived yet does nothing.
#include "tick.h"

#include "game.h"

namespace quorl {

void bus_heartbeat(Runtime&, uint64_t) {}
void button_prompt_input(Runtime&, uint64_t) {}
// The player requests of the SDK; an idle tick only looks at two flags.
void game_upkeep(Runtime& r, uint64_t now) {
    if (r.seat_request.pending) follow_up_seating(r, now);
    if (r.weapon_request.pending) follow_up_weapon(r, now);
}
void deliver_events(Runtime&, uint64_t) {}
void share_menu_blocked_until(Runtime&, uint64_t) {}
void show_button_prompts(Runtime&, uint64_t) {}

}  // namespace quorl
