// Menu text input on any bytes: a page that takes text, opened with an initial
// text from the input (repaired to UTF-8, as a mod's text may be anything),
// then typed into and erased from by the rest of the input (byte 0x08 erases,
// every other byte is typed). Properties: the page's text follows a model of
// the typing rules (at most 40 characters, no leading space, erase takes the
// last character whole), each edit sends one Text event with the text as it
// is then, the text stays UTF-8 when the typed bytes were ASCII, and the view
// the movie would be sent shows the text.
//
// The page is drawn by the mod (a custom page), so no movie is loaded: the
// typed-text path is the same on every page that takes text.
#include "fuzz_support.h"
#include "menu.h"
#include "menu_engine.h"
#include "runtime.h"
#include "tick.h"
#include "utf.h"

#include "fake_game.h"

#include <string>
#include <vector>

using namespace quorl;
using quorl::fuzz::check;

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t characters(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += continuation(c) ? 0 : 1;
    return n;
}

// The typing rules: returns whether the input changed the text (and so is
// reported).
bool model_apply(std::string& text, uint8_t byte) {
    if (byte == 0x08) {
        size_t n = text.size();
        while (n > 0 && continuation(text[n - 1])) --n;
        text.resize(n > 0 ? n - 1 : 0);
        return true;
    }
    if (characters(text) >= kMenuTextLimit) return false;
    if (byte == ' ' && text.empty()) return false;
    text += static_cast<char>(byte);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::host();
    rt::Str initial_bytes, typed;
    fuzz::split(fuzz::str_of(data, size), &initial_bytes, &typed);
    rt::String initial = rt::utf8_lossy(initial_bytes.substr(0, 200));

    // The game's memory is large: one for the whole run, its call record
    // emptied for each input. Opening the menu holds the game's 144 menu
    // controls off, one game command each, which took nearly all of an
    // input's time: the game here knows no disable_control (the mod goes on
    // without it, as it does with a game that lacks the command), and the
    // typing is all that is run.
    static test::FakeGame* game = [] {
        auto* g = new test::FakeGame;
        g->missing.insert("disable_control");
        return g;
    }();
    game->calls.clear();
    Runtime r;
    uint32_t saved_position = QUORL_LINK.mod_position;
    QUORL_LINK.mod_position = 0;

    std::vector<std::string> texts;
    MenuSlot& m = r.menus.emplace();
    m.action = 0;
    m.def.title = rt::String("Fuzz menu");
    std::string initial_text(initial.view());
    m.def.build_root = [&initial_text](TickContext&) -> rt::Result<MenuPage> {
        MenuPage p(7, "Search", {});
        p.search = rt::String(rt::Str(initial_text));
        p.custom = true;
        return p;
    };
    m.def.handle = [&texts](TickContext&, MenuStack&, const MenuEvent& e) -> rt::Status {
        if (e.kind == MenuEventKind::Text) texts.emplace_back(e.text);
        return {};
    };
    uint64_t now = 10'000;
    toggle_menu(r, 0, now);
    check(r.menus[0].open());

    std::string model = initial_text;
    std::vector<std::string> want_texts;
    bool ascii_typed = true;
    for (char c : typed) {
        uint8_t byte = static_cast<uint8_t>(c);
        r.menus[0].queue.push(byte == 0x08 ? MenuInput{MenuInputCode::Erase} : MenuInput{MenuInputCode::Char, c});
        if (model_apply(model, byte)) want_texts.push_back(model);
        ascii_typed = ascii_typed && byte < 0x80;
    }
    now += 10;
    serve_text_prompt(r, now);
    serve_menus(r, now);

    const MenuPage& top = r.menus[0].stack.back();
    check(top.search.has_value());
    check(std::string(top.search->view()) == model);
    check(texts == want_texts);
    if (ascii_typed) check(rt::utf8_valid(top.search->view()));

    MenuStack& stack = r.menus[0].stack;
    stack.back().custom = false;
    MenuView view;
    build_menu_view(stack, view);
    check(view.present && view.has_search && std::string(view.search.view()) == model);

    close_menu(r, r.menus[0], now);
    QUORL_LINK.mod_position = saved_position;
    return 0;
}
