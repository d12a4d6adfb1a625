// The menu engine's own state, kept per menu by the runtime: the inputs a
// tick collected, the edge state of the keys and gamepad buttons they come
// from, and the view the movie was last sent. The mod sees none of it; its
// side is menu.h.
#pragma once

#include "keys.h"
#include "menu.h"
#include "movie.h"
#include "sys.h"

#include <stdint.h>

namespace quorl {

// One menu input: a move or command, or a typed character.
enum class MenuInputCode : uint8_t { Char, Up, Down, PageUp, PageDown, Left, Right, Accept, Back, Erase };

struct MenuInput {
    MenuInputCode code = MenuInputCode::Char;
    char ch = 0;  // Char: the character (the keys that type give ASCII only)
    bool operator==(const MenuInput&) const = default;
};

// The game's input stays blocked this long after a menu opened, after its
// last open tick, and after it closed.
inline constexpr uint64_t kMenuBlockMs = 350;

// One key or button seen from tick to tick. It counts on the tick it goes
// down, unless it went up less than 50 ms before (contact bounce). Moves of
// the gamepad repeat while held: first after 350 ms, then every 90 ms.
struct InputEdge {
    rt::KeyEdge edge;
    bool repeating = false;  // counted as a press and held since
    uint32_t repeats = 0;
    uint64_t mark_ms = 0;    // the press, then the last repeat
};

// The inputs of the keyboard mapping and of the gamepad.
inline constexpr size_t kMenuKeyInputs = 57;
inline constexpr size_t kMenuPadInputs = 8;

struct MenuKeys {
    InputEdge keys[kMenuKeyInputs];
    InputEdge pad[kMenuPadInputs];
};

// Appends this tick's inputs from the keyboard and the gamepad to `queue`,
// keyboard first. Depends only on its arguments, so tests give it made-up
// snapshots.
void collect_menu_input(MenuKeys& state, const rt::KeySnapshot& keys, const rt::PadState& pad, uint64_t now_ms,
                        Vec<MenuInput>& queue);
// Takes the keys and buttons down in these snapshots as already down: none
// of them counts until it went up and down again.
void hold_menu_input(MenuKeys& state, const rt::KeySnapshot& keys, const rt::PadState& pad);
// The binding's key types a character into a page that takes text, and it
// is held without Ctrl or Alt.
bool binding_types_character(Binding b);

// One visible row as the movie shows it.
struct MenuViewRow {
    String label;
    String value;
    String help;
    MenuItemKind kind = MenuItemKind::Plain;
};

// What the movie shows of the top page; absent when no page is on top or
// the top page is drawn by the mod.
struct MenuView {
    bool present = false;
    String title;
    bool has_search = false;
    String search;
    String position;  // "{selected + 1}/{count}", "0/0" for no rows
    Vec<MenuViewRow> rows;  // at most 10, from the page's scroll
    int32_t selected = -1;  // within `rows`, -1 without rows
    String help;            // the selected row's
};

// Fills `out` from the top of the stack, reusing its texts' room.
void build_menu_view(const MenuStack& stack, MenuView& out);
// Field by field; toggle rows are equal only in the same state.
bool same_menu_view(const MenuView& a, const MenuView& b);
// One line per row, "{marker}\t{label}\t{value}", joined by line feeds; the
// markers "0" and "1" for toggles, "a" for plain rows, "s" for rows that
// open a page. Tabs, line feeds and carriage returns in the texts become
// spaces.
void menu_rows_text(const MenuView& view, String& out);

class Runtime;
struct MenuSlot;

// Closes an open menu: empties its stack, drops its inputs and key state and
// keeps the game's input blocked for another 350 ms. The handler gets Closed,
// or, when the text prompt was up, the prompt's answer gets nothing.
void close_menu(Runtime& rt, MenuSlot& menu, uint64_t now_ms);

// Sends the menu's view to its movie when it changed: loads the menu's scene
// first, puts it on screen, then "root.quorl_set" or "root.quorl_hide". A
// scene error makes the menu unshowable for the run and closes it.
void show_menu_view(Runtime& rt, size_t menu, uint64_t now_ms);

// A text prompt asked for by the mod, taken by the next tick.
struct TextPromptRequest {
    String title;
    String initial;
    TextAnswer answer;
};

}  // namespace quorl
