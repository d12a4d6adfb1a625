// The tick's steps for features that are built on top of the core: the bus,
// button prompts, the menu engine, events and the game-side upkeep. Each
// does nothing until its feature arrives; the tick already calls each in its
// place.
#include "tick.h"

namespace quorl {

void bus_heartbeat(Runtime&, uint64_t) {}
void button_prompt_input(Runtime&, uint64_t) {}
void menu_input(Runtime&, uint64_t) {}
void game_upkeep(Runtime&, uint64_t) {}
void deliver_events(Runtime&, uint64_t) {}
void serve_text_prompt(Runtime&, uint64_t) {}
void serve_menus(Runtime&, uint64_t) {}
void show_button_prompts(Runtime&, uint64_t) {}
void menu_shown(Runtime&, MenuSlot&) {}
void menu_hidden(Runtime&, MenuSlot&) {}

}  // namespace quorl
