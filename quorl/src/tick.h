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

// ---- Menus (menu.cpp) --------------------------------------------------------
// Closes the menu if it is open; opens it if it is closed and no other menu
// of this copy is open.
void toggle_menu(Runtime& rt, size_t menu, uint64_t now_ms);
bool any_menu_open(const Runtime& rt);
// The menu is open with a page that takes typed text on top, or the text
// prompt is up on it.
bool menu_takes_text(const MenuSlot& menu);
// Step 5: key presses, characters and buttons for the open menu (from the
// tick's key snapshot), and the controls held off while a menu shows or
// just closed. Step 16: the text prompts the mod asked for. Step 17: the
// menu engine's pass over every menu. An idle tick (every menu closed and
// hidden, no block pending, no prompt asked for) ends each at the inline
// check.
void collect_menus_input(Runtime& rt, const rt::KeyState& keys, uint64_t now_ms);
void take_text_prompts(Runtime& rt, uint64_t now_ms);
void serve_menu(Runtime& rt, size_t menu, uint64_t now_ms);

// Another copy's menu, seen through the bus's shared time (tick_steps.cpp):
// the game's menu-conflicting controls stay off here too.
void hold_game_off_for_other_mods(Runtime& rt);

inline void menu_input(Runtime& rt, const rt::KeyState& keys, uint64_t now_ms) {
    for (const MenuSlot& m : rt.menus)
        if (m.open() || now_ms < m.blocked_until) return collect_menus_input(rt, keys, now_ms);
    if (rt.bus.block == nullptr) return;
    // A time further ahead than any menu holds the game off was set before
    // the clock stepped back.
    uint64_t until = __atomic_load_n(&rt.bus.block->menu_shown_until, __ATOMIC_RELAXED);
    if (now_ms < until && until - now_ms <= kMenuBlockMs) hold_game_off_for_other_mods(rt);
}
inline void serve_text_prompt(Runtime& rt, uint64_t now_ms) {
    if (!rt.text_prompts.empty()) take_text_prompts(rt, now_ms);
}
inline void serve_menus(Runtime& rt, uint64_t now_ms) {
    for (size_t i = 0; i < rt.menus.size(); ++i) {
        const MenuSlot& m = rt.menus[i];
        // Closed, its closing told and its view hidden: nothing to do.
        if (m.open() || m.was_open || m.view.present) serve_menu(rt, i, now_ms);
    }
}
// The stop: every menu on screen is hidden and its pages cleared.
void stop_menus(Runtime& rt);

// ---- Steps of features built elsewhere (tick_steps.cpp) --------------------
// Step 1: the bus heartbeat, one store into this copy's slot.
inline void bus_heartbeat(Runtime& rt, uint64_t now_ms) {
    if (rt.bus.block != nullptr) __atomic_store_n(&rt.bus.block->slots[rt.bus.slot].heartbeat_ms, now_ms, __ATOMIC_RELAXED);
}
// Step 3: gamepad poll and prompt style, for a copy with button prompts.
void button_prompt_input(Runtime& rt, const rt::KeyState& keys, uint64_t now_ms);
// Step 5, from the menu engine: raises the bus's shared input-blocked-until
// time to at least `until_ms`, so the other copies keep the game's input
// blocked too.
void share_menu_blocked_until(Runtime& rt, uint64_t until_ms);
// Step 7: game-side upkeep of the services the mod asked for, besides the
// weather lock and the store's autosave, which the tick calls itself.
void game_upkeep(Runtime& rt, uint64_t now_ms);
// Step 11: events of this copy and other mods, the game's events and entity
// notifications, each only for a copy with handlers of its kind.
inline void deliver_events(Runtime& rt, uint64_t now_ms) {
    if (!rt.bus.event_handlers.empty()) deliver_bus_events(rt, now_ms);
    if (!rt.bus.game_event_handlers.empty()) deliver_game_events(rt, now_ms);
    if (!rt.bus.entity_created_handlers.empty() || !rt.bus.entity_removed_handlers.empty())
        deliver_entity_events(rt, now_ms);
}
// Step 18: the button prompts on screen.
void show_button_prompts(Runtime& rt, uint64_t now_ms);

}  // namespace quorl
