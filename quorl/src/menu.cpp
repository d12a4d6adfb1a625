// The menu engine: pages and their rows, opening and closing a menu, the
// tick's steps for menus (collecting input and keeping the game out, the
// text prompt, serving every menu) and the stop's closing of the menus.
//
// Sections: the text prompt's page and answer; working through the inputs;
// pages; opening and closing; the tick's steps; the stop.
#include "menu.h"

#include "game.h"
#include "game_build.h"
#include "log.h"
#include "runtime.h"
#include "tick.h"

namespace quorl {

using namespace rt;

namespace {

constexpr size_t kPageStep = 10;
constexpr Str kOk = "OK";
constexpr Str kCancel = "Cancel";

// The selected row visible: the scroll moves as little as it must, and the
// last page is a full one.
void derive_scroll(MenuPage& p) {
    size_t count = p.items.size();
    if (p.selected < p.scroll) p.scroll = p.selected;
    if (p.selected >= p.scroll + kMenuVisibleRows) p.scroll = p.selected - (kMenuVisibleRows - 1);
    size_t last = count > kMenuVisibleRows ? count - kMenuVisibleRows : 0;
    if (p.scroll > last) p.scroll = last;
}

// Typed text counts characters, not bytes: the prompt's initial text may be
// any UTF-8.
bool continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

size_t char_count(Str text) {
    size_t n = 0;
    for (char c : text) n += continuation(c) ? 0 : 1;
    return n;
}

Str first_chars(Str text, size_t limit) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (continuation(text[i])) continue;
        if (n == limit) return text.substr(0, i);
        ++n;
    }
    return text;
}

void erase_last_char(String& text) {
    size_t n = text.size();
    while (n > 0 && continuation(text.data()[n - 1])) --n;
    text.truncate(n > 0 ? n - 1 : 0);
}

void disable_menu_controls() {
    for (uint32_t control : game_build::kMenuControls) (void)disable_control(0, control);
}

void hold_game_off(Runtime& r, uint64_t until) {
    share_menu_blocked_until(r, until);
    disable_menu_controls();
}

// The bus's shared menu time is ahead of everything this copy's menus hold:
// another mod's menu is on screen, or closed less than 350 ms ago. A time
// further ahead than a menu holds is from a clock that stepped back.
bool another_mods_menu_shows(const Runtime& r, uint64_t now) {
    if (r.bus.block == nullptr) return false;
    uint64_t until = __atomic_load_n(&r.bus.block->menu_shown_until, __ATOMIC_RELAXED);
    if (until <= now || until - now > kMenuBlockMs) return false;
    for (const MenuSlot& m : r.menus)
        if (m.blocked_until >= until) return false;
    return true;
}

void log_handler_error(const Status& s) {
    if (!s) log_fmt("menu: {}", s.error());
}

Status send_event(Runtime& r, MenuSlot& m, uint64_t now, const MenuEvent& e) {
    if (!m.def.handle) return {};
    TickContext ctx{r, now};
    return m.def.handle(ctx, m.stack, e);
}

// ---- the text prompt ---------------------------------------------------------

Vec<MenuItem> prompt_rows(Str text) {
    Vec<MenuItem> rows;
    rows.push(MenuItem(kOk, MenuItemKind::Plain).with_value(text).with_help("Enter accepts"));
    rows.push(MenuItem(kCancel, MenuItemKind::Plain).with_help("Escape cancels"));
    return rows;
}

void call_answer(Runtime& r, TextAnswer& answer, uint64_t now, std::optional<String> text) {
    if (!answer) return;
    TickContext ctx{r, now};
    Status s = answer(ctx, std::move(text));
    if (!s) log_fmt("text prompt: the answer's handler failed: {}", s.error());
    answer.reset();
}

// The menu closed: no pages, no inputs, no key state, and the game's input
// stays blocked for a while yet.
void end_menu(MenuSlot& m, uint64_t now) {
    m.stack.clear();
    m.queue.clear();
    m.keys = MenuKeys{};
    m.blocked_until = now + kMenuBlockMs;
}

// The prompt's page goes and its answer is given.
void finish_prompt(Runtime& r, MenuSlot& m, uint64_t now, std::optional<String> text) {
    TextAnswer answer = std::move(m.prompt);
    m.prompt_up = false;
    end_menu(m, now);
    call_answer(r, answer, now, std::move(text));
}

// ---- working through the inputs ---------------------------------------------

bool is_move(MenuInputCode c) {
    return c == MenuInputCode::Up || c == MenuInputCode::Down || c == MenuInputCode::PageUp ||
           c == MenuInputCode::PageDown;
}

void move_selection(MenuPage& p, MenuInputCode c) {
    size_t count = p.items.size();
    switch (c) {
    case MenuInputCode::Up: p.selected = (p.selected + count - 1) % count; break;
    case MenuInputCode::Down: p.selected = (p.selected + 1) % count; break;
    case MenuInputCode::PageUp: p.selected = p.selected > kPageStep ? p.selected - kPageStep : 0; break;
    default: p.selected = p.selected + kPageStep < count ? p.selected + kPageStep : count - 1; break;
    }
    derive_scroll(p);
}

// A typed character or an erase on a page that takes text: true when the
// text is to be reported.
bool edit_search(MenuPage& p, const MenuInput& in) {
    if (!p.search) return false;
    String& text = *p.search;
    if (in.code == MenuInputCode::Erase) {
        erase_last_char(text);
    } else {
        if (char_count(text.view()) >= kMenuTextLimit) return false;
        if (in.ch == ' ' && text.empty()) return false;
        text.push(in.ch);
    }
    p.selected = 0;
    p.scroll = 0;
    return true;
}

void on_back(Runtime& r, MenuSlot& m, uint64_t now) {
    if (m.prompt_up) return finish_prompt(r, m, now, std::nullopt);
    MenuEvent e;
    e.page_id = m.stack.back().page_id;
    bool custom = m.stack.back().custom;
    m.stack.pop();
    if (m.stack.empty()) {
        // Closed by its last page: the rest of the inputs go with it.
        end_menu(m, now);
        e.kind = MenuEventKind::Closed;
    } else if (custom) {
        e.kind = MenuEventKind::PageClosed;
    } else {
        return;
    }
    log_handler_error(send_event(r, m, now, e));
}

void on_accept(Runtime& r, MenuSlot& m, uint64_t now) {
    MenuPage& top = m.stack.back();
    // A handler that replaced the rows without set_items may leave the
    // selection past them.
    size_t row = top.selected;
    if (row >= top.items.size()) return;
    if (m.prompt_up) {
        std::optional<String> text;
        if (row == 0 && top.search) text = top.search->clone();
        return finish_prompt(r, m, now, std::move(text));
    }
    MenuItem& item = top.items[row];
    MenuEvent e;
    e.page_id = top.page_id;
    e.row = row;
    if (item.is_toggle()) {
        item.kind = item.kind == MenuItemKind::On ? MenuItemKind::Off : MenuItemKind::On;
        e.kind = MenuEventKind::Toggle;
        e.on = item.kind == MenuItemKind::On;
    } else {
        e.kind = MenuEventKind::Activate;
    }
    log_handler_error(send_event(r, m, now, e));
}

void apply_input(Runtime& r, MenuSlot& m, const MenuInput& in, uint64_t now) {
    MenuPage& top = m.stack.back();
    MenuEvent e;
    e.page_id = top.page_id;
    switch (in.code) {
    case MenuInputCode::Left:
    case MenuInputCode::Right:
        if (!top.custom) return;
        e.kind = MenuEventKind::Adjust;
        e.direction = in.code == MenuInputCode::Left ? -1 : 1;
        return log_handler_error(send_event(r, m, now, e));
    case MenuInputCode::Accept: return on_accept(r, m, now);
    case MenuInputCode::Back: return on_back(r, m, now);
    case MenuInputCode::Char:
    case MenuInputCode::Erase: {
        if (!edit_search(top, in)) return;
        if (m.prompt_up) return top.set_items(prompt_rows(top.search->view()));
        // The handler may change the page's text; the event keeps its own.
        String text = top.search->clone();
        e.kind = MenuEventKind::Text;
        e.text = text.view();
        return log_handler_error(send_event(r, m, now, e));
    }
    default:
        if (!is_move(in.code) || top.items.empty()) return;
        move_selection(top, in.code);
        if (!top.custom) return;
        e.kind = MenuEventKind::Select;
        e.row = top.selected;
        return log_handler_error(send_event(r, m, now, e));
    }
}

// The queue in order against the top page; each input sees what the handler
// made of the one before.
void work_through_inputs(Runtime& r, MenuSlot& m, uint64_t now) {
    if (m.queue.empty()) return;
    Vec<MenuInput> inputs = std::move(m.queue);
    for (const MenuInput& in : inputs) {
        if (m.stack.empty()) break;
        apply_input(r, m, in, now);
    }
    inputs.clear();
    if (m.queue.empty()) m.queue = std::move(inputs);
}

// Shows the prompt on the first menu, or says why not.
void take_text_prompt(Runtime& r, TextPromptRequest& request, uint64_t now) {
    Str reason;
    if (any_menu_open(r))
        reason = "the mod's menu is open";
    else if (!r.menus.empty() && r.menus[0].unshowable)
        reason = "the menu can't be shown";
    if (!reason.empty()) {
        log_fmt("text prompt `{}`: not shown, {}", request.title, reason);
        return call_answer(r, request.answer, now, std::nullopt);
    }
    if (r.menus.empty()) r.menus.emplace();
    MenuSlot& m = r.menus[0];
    Str initial = first_chars(request.initial.view(), kMenuTextLimit);
    MenuPage page(kPromptPageId, request.title.view(), prompt_rows(initial));
    page.search = String(initial);
    m.stack.push(std::move(page));
    m.prompt = std::move(request.answer);
    m.prompt_up = true;
    KeySnapshot keys;
    key_snapshot(&keys);
    hold_menu_input(m.keys, keys, pad_snapshot());
    m.queue.clear();
    m.blocked_until = now + kMenuBlockMs;
}

}  // namespace

// ---- pages ---------------------------------------------------------------------

void MenuPage::set_items(Vec<MenuItem> rows) {
    items = std::move(rows);
    size_t count = items.size();
    if (selected >= count) selected = count == 0 ? 0 : count - 1;
    derive_scroll(*this);
}

void ask_text(Runtime& r, Str title, Str initial, TextAnswer answer) {
    r.text_prompts.push(TextPromptRequest{String(title), String(initial), std::move(answer)});
}

// ---- opening and closing ---------------------------------------------------------

bool any_menu_open(const Runtime& r) {
    for (const MenuSlot& m : r.menus)
        if (m.open()) return true;
    return false;
}

bool menu_takes_text(const MenuSlot& m) {
    return m.open() && (m.prompt_up || m.stack.back().search.has_value());
}

void close_menu(Runtime& r, MenuSlot& m, uint64_t now) {
    if (m.prompt_up) return finish_prompt(r, m, now, std::nullopt);
    uint32_t page_id = m.stack.empty() ? 0 : m.stack.back().page_id;
    end_menu(m, now);
    MenuEvent e;
    e.kind = MenuEventKind::Closed;
    e.page_id = page_id;
    log_handler_error(send_event(r, m, now, e));
}

void toggle_menu(Runtime& r, size_t index, uint64_t now) {
    for (size_t i = 0; i < r.menus.size(); ++i)
        if (i != index && r.menus[i].open()) return;
    MenuSlot& m = r.menus[index];
    if (m.open()) return close_menu(r, m, now);
    if (m.unshowable) {
        log_line("menu: not opened, it can't be shown (see the earlier `menu:` line)");
        (void)notify("Quorl: the menu can't be shown in this game build");
        return;
    }
    // The prompt's own slot is no menu of the mod's.
    if (m.action == MenuSlot::kNoAction) return;
    // Mods share Ctrl+Insert: of two menus on one press, the first to open
    // is the one shown.
    if (another_mods_menu_shows(r, now)) {
        log_line("menu: not opened, another mod's menu is on screen");
        return;
    }
    TickContext ctx{r, now};
    // A menu without a root of its own opens one empty page of its title.
    Result<MenuPage> root = m.def.build_root ? m.def.build_root(ctx)
                                             : Result<MenuPage>(MenuPage(0, m.def.title.view(), {}));
    if (!root) {
        log_fmt("menu: can't open: {}", root.error());
        return;
    }
    m.stack.clear();
    m.stack.push(root.take());
    // Keys held at this moment (the toggle's own, Enter) are no presses.
    KeySnapshot keys;
    key_snapshot(&keys);
    hold_menu_input(m.keys, keys, pad_snapshot());
    m.queue.clear();
    m.blocked_until = now + kMenuBlockMs;
    // At once, so that the other mods' ticks later in this frame see it.
    hold_game_off(r, m.blocked_until);
}

// ---- the tick's steps -------------------------------------------------------------

void take_text_prompts(Runtime& r, uint64_t now) {
    Vec<TextPromptRequest> requests = std::move(r.text_prompts);
    for (TextPromptRequest& request : requests) take_text_prompt(r, request, now);
}

// One menu's inputs, its frame and closing callbacks, and its view.
void serve_menu(Runtime& r, size_t index, uint64_t now) {
    MenuSlot& m = r.menus[index];
    work_through_inputs(r, m, now);
    bool open = m.open() && !m.prompt_up;
    TickContext ctx{r, now};
    if (open && m.def.on_frame) m.def.on_frame(ctx);
    if (m.was_open && !open && m.def.on_closed) m.def.on_closed(ctx);
    m.was_open = open;
    show_menu_view(r, index, now);
}

void collect_menus_input(Runtime& r, const KeyState& keys, uint64_t now) {
    uint64_t blocked_until = 0;
    bool have_pad = false;
    PadState pad;
    for (MenuSlot& m : r.menus) {
        if (m.open()) {
            if (!have_pad) {
                pad = pad_snapshot();
                have_pad = true;
            }
            collect_menu_input(m.keys, keys, pad, now, m.queue);
            m.blocked_until = now + kMenuBlockMs;
        } else if (!m.queue.empty()) {
            m.queue.clear();
        }
        // A clock that stepped back does not stretch the block.
        if (m.blocked_until > now + kMenuBlockMs) m.blocked_until = now + kMenuBlockMs;
        if (m.blocked_until > blocked_until) blocked_until = m.blocked_until;
    }
    if (now < blocked_until) hold_game_off(r, blocked_until);
}

// ---- the stop ----------------------------------------------------------------------

void stop_menus(Runtime& r) {
    for (MenuSlot& m : r.menus) {
        if (!m.open()) continue;
        m.stack.clear();
        m.queue.clear();
        m.prompt.reset();
        m.prompt_up = false;
        if (m.movie.shown) (void)call_movie(m.movie, "root.quorl_hide", {});
        m.view.present = false;
    }
}

}  // namespace quorl
