// The menu engine's model as a mod sees it: rows, pages, the events a mod's
// menu gets, and the menu object a mod registers. The engine keeps a stack
// of pages per menu, turns keys and gamepad buttons into moves and events,
// keeps the game from reacting to them while the menu shows, and mirrors the
// visible part of the top page into the user-interface movie. The mod decides
// what the rows are and what they do; the engine never reads their labels.
// All of it runs on the game's script thread, inside the runtime's tick.
#pragma once

#include "error.h"
#include "function.h"
#include "keys.h"
#include "text.h"
#include "vec.h"

#include <stddef.h>
#include <stdint.h>

#include <optional>

namespace quorl {

using rt::Str;
using rt::String;
using rt::Vec;

struct TickContext;

// A row: a toggle (off or on), a plain row (a button or an information line)
// or a row that opens a page.
enum class MenuItemKind : uint8_t { Off = 0, On = 1, Plain = 2, Page = 3 };

struct MenuItem {
    String label;
    String value;  // shown at the row's right end
    String help;   // shown under the list while the row is selected
    MenuItemKind kind = MenuItemKind::Plain;

    MenuItem() = default;
    MenuItem(Str l, MenuItemKind k) : label(l), kind(k) {}
    static MenuItem toggle(Str l, bool on) { return MenuItem(l, on ? MenuItemKind::On : MenuItemKind::Off); }
    // Replace the texts; chainable: MenuItem("Target FPS", MenuItemKind::Page).with_value("60").
    MenuItem& with_value(Str v) & { value = String(v); return *this; }
    MenuItem&& with_value(Str v) && { value = String(v); return std::move(*this); }
    MenuItem& with_help(Str h) & { help = String(h); return *this; }
    MenuItem&& with_help(Str h) && { help = String(h); return std::move(*this); }

    bool is_toggle() const { return kind == MenuItemKind::Off || kind == MenuItemKind::On; }
};

// Rows shown at once; the text prompt's page id; the longest typed text.
inline constexpr size_t kMenuVisibleRows = 10;
inline constexpr uint32_t kPromptPageId = 165;
inline constexpr size_t kMenuTextLimit = 40;

struct MenuPage {
    uint32_t page_id = 0;
    String title;
    Vec<MenuItem> items;
    // Present only on pages that take typed text.
    std::optional<String> search;
    size_t selected = 0;
    size_t scroll = 0;  // the first visible row
    // Drawn by the mod itself: no movie while on top, and every move,
    // left/right and its closing go to the handler.
    bool custom = false;

    MenuPage() = default;
    MenuPage(uint32_t id, Str t, Vec<MenuItem> rows) : page_id(id), title(t), items(std::move(rows)) {}

    // Replaces the rows, clamps the selection to the last row (0 when empty)
    // and derives the scroll again so that the selection is visible.
    void set_items(Vec<MenuItem> rows);
};

// The page stack of one menu: empty when closed, the top page last.
using MenuStack = Vec<MenuPage>;

enum class MenuEventKind : uint8_t { Activate, Toggle, Text, Select, Adjust, PageClosed, Closed };

struct MenuEvent {
    MenuEventKind kind = MenuEventKind::Closed;
    uint32_t page_id = 0;  // the top page's, when the event came
    size_t row = 0;        // Activate, Toggle, Select
    bool on = false;       // Toggle: the row's new state
    int32_t direction = 0; // Adjust: -1 left, +1 right
    Str text;              // Text: the page's new search text
};

// The menu object a mod registers. Registering one also registers its
// action ("menu" for the first, "menu_2", ... after) on `key`, which toggles
// it. Errors of the callbacks are logged with the "menu: " prefix and never
// close the menu.
struct MenuDef {
    String title;
    // The root page, when the menu opens.
    rt::Function<rt::Result<MenuPage>(TickContext&)> build_root;
    // One event with the page stack, which the handler may change (push
    // pages, replace rows with set_items).
    rt::Function<rt::Status(TickContext&, MenuStack&, const MenuEvent&)> handle;
    // Once, on the first tick after the menu closed.
    rt::Function<void(TickContext&)> on_closed;
    // Every tick while the menu is open and no text prompt is up.
    rt::Function<void(TickContext&)> on_frame;
    // The menu action's default hotkey; [keys] may replace it. Give a mod
    // that runs beside others a key of its own.
    Binding key = bind(kCtrl, Key::Insert);
};

// The answer of a text prompt: the text, or nothing when the player
// cancelled or the prompt could not be shown.
using TextAnswer = rt::Function<rt::Status(TickContext&, std::optional<String>)>;

class Runtime;

// Asks the player for a line of text: the next tick shows a page titled
// `title` with `initial` (cut to 40 characters) to edit, "OK" and "Cancel".
// The handler gets the answer later; it gets nothing when a menu of this
// copy is open or menus can't be shown.
void ask_text(Runtime& rt, Str title, Str initial, TextAnswer answer);

}  // namespace quorl
