// The tick's steps for features that are built on top of the core: the bus,
// button prompts, the menu engine, events and the game-side upkeep. The
// tick already calls each in its place; a step whose feature has not arrived
// yet does nothing.
#include "tick.h"

#include "game.h"

namespace quorl {

void bus_heartbeat(Runtime&, uint64_t) {}
void button_prompt_input(Runtime&, uint64_t) {}
void menu_input(Runtime&, uint64_t) {}
// The player requests of the SDK; an idle tick only looks at two flags.
void game_upkeep(Runtime& r, uint64_t now) {
    if (r.seat_request.pending) follow_up_seating(r, now);
    if (r.weapon_request.pending) follow_up_weapon(r, now);
}
void deliver_events(Runtime&, uint64_t) {}
void serve_text_prompt(Runtime&, uint64_t) {}
void serve_menus(Runtime&, uint64_t) {}
void show_button_prompts(Runtime&, uint64_t) {}
void menu_shown(Runtime&, MenuSlot&) {}
void menu_hidden(Runtime&, MenuSlot&) {}

}  // namespace quorl
