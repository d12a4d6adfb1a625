// The visible part of a menu's top page and its way to the movie: the view
// snapshot, its comparison with the view last sent, the rows as the movie's
// text, and the scene's loading, showing and method calls.
#include "menu_engine.h"

#include "link.h"
#include "log.h"
#include "runtime.h"
#include "scenes.h"

namespace quorl {

using namespace rt;

namespace {

// The switch names every kind; the last return covers a value outside the enum.
char row_marker(MenuItemKind kind) {
    switch (kind) {
    case MenuItemKind::Off: return '0';
    case MenuItemKind::On: return '1';
    case MenuItemKind::Plain: return 'a';
    case MenuItemKind::Page: return 's';
    }
    return 'a';
}

// The movie's rows text is split at tabs and lines.
void append_cell(String& out, Str text) {
    // A tab inside a label would add a column and a line feed would add a row, which would put the
    // rows out of step with the selected index.
    for (char c : text) out.push(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

void set_text(String& out, Str text) {
    out.clear();
    out.append(text);
}

// The help text counts as well, so a change to it makes the views differ even on a row that isn't
// selected.
bool same_row(const MenuViewRow& a, const MenuViewRow& b) {
    return a.kind == b.kind && a.label == b.label.view() && a.value == b.value.view() && a.help == b.help.view();
}

// The scene can't be used for the rest of the run.
void give_up(Runtime& r, MenuSlot& m, Str error, uint64_t now) {
    log_fmt("menu: can't be shown: {}", error);
    // From here on show_menu_view stops before it builds a view, so the scene isn't tried again
    // and the error is logged once.
    m.unshowable = true;
    if (m.open()) close_menu(r, m, now);
}

}  // namespace

void build_menu_view(const MenuStack& stack, MenuView& out) {
    // An absent view keeps its old texts and rows. same_menu_view ignores them, and their room is
    // reused when a page comes back.
    out.present = !stack.empty() && !stack.back().custom;
    if (!out.present) return;
    const MenuPage& page = stack.back();
    size_t count = page.items.size();
    set_text(out.title, page.title.view());
    out.has_search = page.search.has_value();
    set_text(out.search, out.has_search ? page.search->view() : Str());
    out.position.clear();
    if (count == 0)
        out.position.append("0/0");
    else
        format_to(out.position, "{}/{}", page.selected + 1, count);

    // Limiting `first` to the count keeps the unsigned subtraction below from wrapping. With 25
    // rows, a scroll of 12 shows 10 rows, 20 shows the last 5, and 30 shows none.
    size_t first = page.scroll < count ? page.scroll : count;
    size_t shown = count - first < kMenuVisibleRows ? count - first : kMenuVisibleRows;
    while (out.rows.size() > shown) out.rows.pop();
    while (out.rows.size() < shown) out.rows.emplace();
    for (size_t i = 0; i < shown; ++i) {
        const MenuItem& item = page.items[first + i];
        MenuViewRow& row = out.rows[i];
        set_text(row.label, item.label.view());
        set_text(row.value, item.value.view());
        set_text(row.help, item.help.view());
        row.kind = item.kind;
    }
    bool visible = count > 0 && page.selected >= first && page.selected < first + shown;
    // The movie counts from the first visible row: row 14 with a scroll of 12 becomes 2.
    out.selected = visible ? static_cast<int32_t>(page.selected - first) : -1;
    // Taken from the page and not from the visible rows, so the help is there even if the
    // selection lies outside them.
    set_text(out.help, count > 0 && page.selected < count ? page.items[page.selected].help.view() : Str());
}

bool same_menu_view(const MenuView& a, const MenuView& b) {
    if (a.present != b.present) return false;
    // Two absent views are equal whatever their other fields still hold.
    if (!a.present) return true;
    if (a.title != b.title.view() || a.has_search != b.has_search || a.search != b.search.view() ||
        a.position != b.position.view() || a.selected != b.selected || a.help != b.help.view() ||
        a.rows.size() != b.rows.size())
        return false;
    for (size_t i = 0; i < a.rows.size(); ++i)
        if (!same_row(a.rows[i], b.rows[i])) return false;
    return true;
}

// Each row has exactly two tabs, also when its value is empty. A toggle that is off followed by a
// page row gives "0\tOverlay\t" and "s\tTarget FPS\t60", with a line feed between them.
void menu_rows_text(const MenuView& view, String& out) {
    out.clear();
    for (size_t i = 0; i < view.rows.size(); ++i) {
        const MenuViewRow& row = view.rows[i];
        if (i > 0) out.push('\n');
        out.push(row_marker(row.kind));
        out.push('\t');
        append_cell(out, row.label.view());
        out.push('\t');
        append_cell(out, row.value.view());
    }
}

// `m.view` is what the movie was last sent and `m.next_view` what it should show now. Each return
// before the swap at the end leaves `m.view` as it was, so a later call finds the same difference
// and tries again.
void show_menu_view(Runtime& r, size_t index, uint64_t now) {
    MenuSlot& m = r.menus[index];
    // Closed and already hidden: the idle tick stops here.
    if (!m.view.present && (m.stack.empty() || m.stack.back().custom)) return;
    if (m.unshowable) return;
    build_menu_view(m.stack, m.next_view);
    if (same_menu_view(m.next_view, m.view)) return;

    // The scene is loaded once, when the menu first has something to show; the handle stays in the
    // slot for later updates.
    if (m.movie.state != MovieState::Loaded) {
        SceneName scene = menu_scene(host().mod_position, static_cast<uint32_t>(index + 1));
        MovieLoad loaded = load_movie(scene.name.view(), scene.key);
        if (!loaded.ok()) return give_up(r, m, loaded.status.error, now);
        m.movie = loaded.handle;
        log_line("menu: movie loaded");
    }

    MovieCall outcome;
    if (!m.next_view.present) {
        // Reached only when the view last sent was present, since two absent views compare equal
        // above.
        outcome = call_movie(m.movie, "root.quorl_hide", {});
    } else {
        if (!m.movie.shown) {
            // Loading can take several ticks. Returning here without an error leaves the update
            // for a later call.
            if (!movie_loaded(m.movie)) return;
            MovieStatus shown = show_movie(m.movie);
            if (!shown.ok()) return give_up(r, m, shown.error, now);
            log_line("menu: on screen");
        }
        const MenuView& v = m.next_view;
        menu_rows_text(v, m.rows_text);
        // The order is that of the parameters of "root.quorl_set". A null search means that the
        // page takes no text, while an empty string is a text field with nothing typed yet.
        MovieValue args[6] = {
            MovieValue::string(v.title.view()),
            v.has_search ? MovieValue::string(v.search.view()) : MovieValue::null(),
            MovieValue::string(v.position.view()),
            MovieValue::string(m.rows_text.view()),
            MovieValue::int32(v.selected),
            MovieValue::string(v.help.view()),
        };
        outcome = call_movie(m.movie, "root.quorl_set", std::span<const MovieValue>(args, 6));
    }

    switch (outcome) {
    case MovieCall::NotReady: return;
    // A failed update still counts as sent. Otherwise the same view would be sent and the line
    // logged again on every tick; the next change of the view makes a new attempt.
    case MovieCall::Failed: log_line("menu: the movie didn't take the update"); break;
    case MovieCall::Ok:
        if (!m.view.present && m.next_view.present) log_line("menu: shown");
        break;
    }
    // Swapping instead of copying hands the old view's buffers to the next build. The "shown"
    // check above has to come first, because it needs the view from before this update.
    std::swap(m.view, m.next_view);
}

}  // namespace quorl
