// The parts of the tick that tests and later features reach: the hotkey
// poll, one action's run, the menu toggle, and the steps that serve features
// built elsewhere (bus, button prompts, menus, events, game upkeep), each a
// call the tick makes in its place of the order.
#pragma once

#include "keys.h"
#include "runtime.h"

#include <stdint.h>

namespace quorl {

// Adds to rt.run_list every action whose bindings went from up to down in
// this snapshot, unless its keys went up less than 50 ms ago.
void poll_hotkeys(Runtime& rt, const rt::KeyState& state, uint64_t now_ms);

// Runs one action with its retries for a model that is still streaming in.
// Whether this is the first attempt is said, not read from the times: a
// clock that stepped back can meet the first attempt's time again.
enum class Attempt { First, Retry };
void run_action(Runtime& rt, uint32_t action, uint64_t first_attempt_ms, uint64_t now_ms, Attempt attempt);

// Closes the menu if it is open; opens it if it is closed and no other menu
// of this copy is open.
void toggle_menu(Runtime& rt, size_t menu);
bool any_menu_open(const Runtime& rt);

// ---- Steps of features built elsewhere (tick_steps.cpp) --------------------
// Step 1: the bus heartbeat.
void bus_heartbeat(Runtime& rt, uint64_t now_ms);
// Step 3: gamepad poll and prompt style, for a copy with button prompts.
void button_prompt_input(Runtime& rt, uint64_t now_ms);
// Step 5: key presses, characters and buttons for open menus, and the
// controls held off while a menu shows or just closed.
void menu_input(Runtime& rt, uint64_t now_ms);
// Step 7: game-side upkeep of the services the mod asked for, besides the
// weather lock and the store's autosave, which the tick calls itself.
void game_upkeep(Runtime& rt, uint64_t now_ms);
// Step 11: events of other mods and the game, entity notifications.
void deliver_events(Runtime& rt, uint64_t now_ms);
// Step 16: a text prompt the mod asked for.
void serve_text_prompt(Runtime& rt, uint64_t now_ms);
// Step 17: the menu engine's pass over every menu.
void serve_menus(Runtime& rt, uint64_t now_ms);
// Step 18: the button prompts on screen.
void show_button_prompts(Runtime& rt, uint64_t now_ms);
// The menu engine's side of a toggle, and of the stop.
void menu_shown(Runtime& rt, MenuSlot& menu);
void menu_hidden(Runtime& rt, MenuSlot& menu);

}  // namespace quorl
