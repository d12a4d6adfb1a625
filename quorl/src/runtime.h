// The Runtime: the state of one loaded copy of the runtime, its start-up and
// its stop. The tick lives in tick.cpp.
#pragma once

#include "button_prompt.h"
#include "config.h"
#include "events.h"
#include "game.h"
#include "game_features.h"
#include "lifecycle.h"
#include "menu_engine.h"
#include "mod.h"
#include "profile.h"
#include "registry.h"
#include "schedule.h"
#include "storage.h"
#include "textures.h"

#include <stdint.h>

namespace quorl {

// A menu of the mod with the action that toggles it, and the engine's state
// of it (menu.cpp, menu_input.cpp, menu_view.cpp).
struct MenuSlot {
    // The slot the text prompt makes when the mod registered no menu has no
    // action.
    static constexpr uint32_t kNoAction = 0xFFFF'FFFF;

    MenuDef def;
    uint32_t action = kNoAction;
    // Empty while the menu is closed; the top page last.
    MenuStack stack;
    // This tick's inputs, taken in the tick's menu-input step and worked
    // through when the menus are served.
    Vec<MenuInput> queue;
    MenuKeys keys;
    // The text prompt's answer while the prompt's page is up on this menu.
    TextAnswer prompt;
    bool prompt_up = false;
    // The view the movie has, and the one being made (kept for its room).
    MenuView view;
    MenuView next_view;
    String rows_text;
    rt::MovieHandle movie;  // state Failed until the scene is loaded
    // A scene error: the menu can't be shown for the rest of the run.
    bool unshowable = false;
    // Open (without the prompt) when the menus were last served.
    bool was_open = false;
    // The game's input stays blocked until then.
    uint64_t blocked_until = 0;

    bool open() const { return !stack.empty(); }
};

// An action index with a time: when a press was seen on another thread, or
// when an action waiting for a model was first tried.
struct TimedAction {
    uint32_t action = 0;
    uint64_t ms = 0;
};

class Runtime {
public:
    // ---- Configuration ------------------------------------------------------
    // The [quorl] settings the runtime keeps.
    rt::RuntimeConfig config;
    // Every configuration entry: embedded, quorl.toml, then settings.toml.
    Vec<rt::ConfigEntry> entries;
    // The saved settings (settings.toml) and the key/value store (store.txt).
    SettingsStore settings;
    KeyValueStore store;
    // The mod-relative paths of files read only in part (over 16 MiB), which
    // storage never replaces; noted by reads, which take the runtime as const.
    mutable Vec<String> read_in_part;

    // ---- The mod ------------------------------------------------------------
    String mod_name, mod_version, mod_author, mod_description, mod_address;
    // Fixed after the start-up: an action's index names it everywhere.
    Registry registry;
    Vec<MenuSlot> menus;
    // Text prompts asked for with ask_text, taken by the next tick.
    Vec<TextPromptRequest> text_prompts;
    Vec<Hook> start_hooks;
    Vec<Hook> unload_hooks;
    Schedule schedule;

    // ---- Dispatch (tick.cpp) -------------------------------------------------
    // This tick's actions to run, in order, without duplicates; kept between
    // ticks for its capacity, like the scratch list.
    Vec<uint32_t> run_list;
    Vec<uint32_t> run_scratch;
    // Some action's binding was down at the last hotkey poll; while it is
    // not and no key is down, the poll has nothing to do.
    bool hotkey_held = false;
    // Actions whose model is still streaming in, with their first attempt.
    Vec<TimedAction> waiting;
    Vec<TimedAction> waiting_scratch;

    // ---- Threads --------------------------------------------------------------
    // 0 after an early start: the first tick's thread takes over.
    uint32_t home_thread = 0;
    uint32_t home_changes = 0;
    uint64_t last_home_tick_ms = 0;
    Vec<uint32_t> other_threads;  // at most 8
    Vec<TimedAction> foreign_presses;

    // ---- The bus and events (bus.cpp, events.cpp) ---------------------------
    BusState bus;

    // ---- Profile ---------------------------------------------------------------
    Profile profile;

    // ---- Texture dictionaries and the images layer (textures.cpp) -------------
    ImagesLayer images;

    // ---- Player requests (game.cpp), followed up by the tick's game upkeep ----
    SeatRequest seat_request;
    WeaponRequest weapon_request;
    // The game features the mod asked for (game_features.h), kept up by the
    // same upkeep.
    GameFeatures features;
    // ---- Button prompts (button_prompt.cpp), tick steps 3 and 18 --------------
    ButtonPrompts prompts;

    // ---- Flags -----------------------------------------------------------------
    bool unloading = false;
    // Set by open_menu_request(): the tick toggles the first menu open.
    bool menu_open_requested = false;

    // Single-owner borrow: the runtime never re-enters itself.
    bool borrowed = false;

    // The first action with exactly this name (byte for byte), or -1.
    int64_t find_action(Str name) const;
};

// start_runtime(early, thread_id), tick_runtime and stop_runtime are declared
// in lifecycle.h, for the entry points.
// start_runtime with a given mod: tests and benchmarks start small mods of their
// own this way. `define` runs only once the configuration lets the mod start.
Runtime* start_runtime(const ModInfo& info, ModDefinition (*define)(), bool early, uint32_t thread_id);

// Asks the tick to open the mod's first menu (unless it is already on screen).
inline void open_menu_request(Runtime& rt) { rt.menu_open_requested = true; }

}  // namespace quorl
