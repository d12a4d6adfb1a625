// The menu engine against a game and a UI in memory: the page model's
// selection and scroll, the inputs the keyboard and the gamepad give (bounce,
// repeat, keys held when a menu opens), the queue's moves and events, one
// menu at a time, the text prompt, the game controls held off around an open
// menu, the view sent to the movie, and the stop.
#include "menu.h"

#include "game_build.h"
#include "menu_engine.h"
#include "runtime.h"
#include "tick.h"

#include "fake_ui.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace gb = quorl::game_build;
namespace rt = quorl::rt;
using quorl::Key;
using quorl::MenuEventKind;
using quorl::MenuInput;
using quorl::MenuInputCode;
using quorl::MenuItem;
using quorl::MenuItemKind;
using quorl::MenuPage;
using quorl::MenuStack;
using quorl::test::FakeArg;
using quorl::test::FakeGame;
using quorl::test::FakeUi;
using C = MenuInputCode;
using Call = quorl::test::Call;

// Tests the menu engine from the inside out: first a page's selection and scroll, then the step
// that turns key and gamepad states into inputs, then whole ticks on a runtime with menus.
// MenuTest is the base for the later parts. Its tick() goes through the key states, while inputs()
// puts inputs straight into a menu's queue, and both move the shared time `now` by 10 ms before
// the prompt and the menus are served. The menus' handlers record what they get in `seen`, keyed
// by the menu's index.
constexpr uint8_t kVkShift = 0x10;

// A page of `count` plain rows "row 0", "row 1", …
MenuPage rows_page(size_t count, uint32_t id = 7) {
    quorl::Vec<MenuItem> rows;
    for (size_t i = 0; i < count; ++i) {
        std::string label = "row " + std::to_string(i);
        rows.push(MenuItem(rt::Str(label), MenuItemKind::Plain));
    }
    // The id 7 is a default for tests that do not look at it. Tests with several pages pass ids of
    // their own to tell the events apart.
    return MenuPage(id, "Rows", std::move(rows));
}

rt::KeySnapshot snapshot(std::initializer_list<Key> keys, bool shift = false) {
    rt::KeySnapshot s{};
    // The key table is indexed by the Key value and gives the virtual key. The high bit, 0x80,
    // marks that key as down.
    for (Key k : keys) s.down[quorl::kKeyTable[static_cast<size_t>(k)].vk] = 0x80;
    if (shift) s.down[kVkShift] = 0x80;
    return s;
}

rt::PadState pad(uint16_t buttons, int16_t x = 0, int16_t y = 0) {
    rt::PadState p;
    p.buttons = buttons;
    p.left_x = x;
    p.left_y = y;
    p.connected = true;
    return p;
}

std::string describe(const std::vector<MenuInput>& inputs) {
    // Indexed by MenuInputCode, so the order must follow that enum. The first entry just fills the
    // place of Char, which is written as the quoted character instead.
    static const char* names[] = {"char", "up", "down", "pgup", "pgdn", "left", "right", "accept", "back", "erase"};
    std::string out;
    for (const MenuInput& in : inputs) {
        if (!out.empty()) out += ' ';
        if (in.code == C::Char)
            out += std::string("'") + in.ch + "'";
        else
            out += names[static_cast<size_t>(in.code)];
    }
    return out;
}

// A recorded event: its kind, page, row, state, direction and text, and the
// kind of the row it names as the handler saw it.
struct Seen {
    MenuEventKind kind;
    uint32_t page_id;
    size_t row;
    bool on;
    int32_t direction;
    std::string text;
    size_t pages;  // the stack's height during the call
};

// ---------------------------------------------------------------------------
// The page model

TEST(MenuPageModel, SetItemsClampsTheSelectionAndKeepsItVisible) {
    quorl::test::install_test_host();
    // A page shows ten rows, and set_items first clamps the selection and then moves the scroll as
    // little as needed. Selection 18 with scroll 0 gives 18 - 9 = 9. With 26 rows the last full
    // page starts at 16, so a scroll of 20 comes back to 16.
    struct Case {
        const char* note;
        size_t rows_before, selected, scroll, rows_after;
        size_t want_selected, want_scroll;
    } cases[] = {
        {"fewer rows than the selection", 20, 7, 0, 3, 2, 0},
        {"fewer rows, scrolled down", 20, 7, 5, 3, 2, 0},
        {"no rows at all", 20, 12, 5, 0, 0, 0},
        {"the same rows keep their place", 25, 24, 15, 25, 24, 15},
        {"a scroll past the last full page comes back", 30, 25, 20, 26, 25, 16},
        {"a selection above the scroll pulls it up", 30, 3, 20, 30, 3, 3},
        {"a selection below the visible rows pulls it down", 30, 18, 0, 30, 18, 9},
    };
    for (const Case& c : cases) {
        MenuPage page = rows_page(c.rows_before);
        page.selected = c.selected;
        page.scroll = c.scroll;
        page.set_items(std::move(rows_page(c.rows_after).items));
        EXPECT_EQ(page.items.size(), c.rows_after) << c.note;
        EXPECT_EQ(page.selected, c.want_selected) << c.note;
        EXPECT_EQ(page.scroll, c.want_scroll) << c.note;
    }
}

// ---------------------------------------------------------------------------
// Collecting input

class MenuInputTest : public testing::Test {
protected:
    void SetUp() override { quorl::test::install_test_host(); }
    // The inputs of one tick.
    std::string tick(const rt::KeySnapshot& keys, const rt::PadState& p, uint64_t now) {
        // The queue is new for each tick while `state` lives on in the fixture, so presses,
        // bounces and repeats are told from `state` alone.
        quorl::Vec<MenuInput> queue;
        quorl::collect_menu_input(state, keys, p, now, queue);
        return describe(std::vector<MenuInput>(queue.begin(), queue.end()));
    }
    std::string keys_tick(std::initializer_list<Key> keys, uint64_t now, bool shift = false) {
        return tick(snapshot(keys, shift), rt::PadState{}, now);
    }
    std::string pad_tick(uint16_t buttons, uint64_t now, int16_t x = 0, int16_t y = 0) {
        return tick(rt::KeySnapshot{}, pad(buttons, x, y), now);
    }
    quorl::MenuKeys state;
};

TEST_F(MenuInputTest, EachKeyGivesItsInput) {
    // Shift changes letters and the main minus key, but digits stay digits and the numpad minus
    // stays '-'. Keys with no menu meaning, such as F5, must give nothing at all.
    struct Case {
        Key key;
        bool shift;
        const char* input;
    } cases[] = {
        {Key::Up, false, "up"},           {Key::Numpad8, false, "up"},
        {Key::Down, false, "down"},       {Key::Numpad2, false, "down"},
        {Key::PageUp, false, "pgup"},     {Key::PageDown, false, "pgdn"},
        {Key::Left, false, "left"},       {Key::Numpad4, false, "left"},
        {Key::Right, false, "right"},     {Key::Numpad6, false, "right"},
        {Key::Enter, false, "accept"},    {Key::Numpad5, false, "accept"},
        {Key::Escape, false, "back"},     {Key::Numpad0, false, "back"},
        {Key::Backspace, false, "erase"}, {Key::Space, false, "' '"},
        {Key::D0, false, "'0'"},          {Key::D9, true, "'9'"},
        {Key::A, false, "'a'"},           {Key::A, true, "'A'"},
        {Key::Z, true, "'Z'"},            {Key::Comma, false, "','"},
        {Key::Minus, false, "'-'"},       {Key::Minus, true, "'_'"},
        {Key::NumpadSubtract, true, "'-'"}, {Key::Period, false, "'.'"},
        {Key::NumpadDecimal, false, "'.'"}, {Key::F5, false, ""},
        {Key::Tab, false, ""},            {Key::Insert, false, ""},
    };
    for (const Case& c : cases) {
        // Every case uses the same time, and A comes twice in a row. With the old state, the
        // second A would count as still held and give no input.
        state = quorl::MenuKeys{};
        EXPECT_EQ(keys_tick({c.key}, 1000, c.shift), c.input) << quorl::kKeyTable[static_cast<size_t>(c.key)].name;
    }
}

TEST_F(MenuInputTest, KeysCountOnceOnTheirPressAndBounceWithin50Ms) {
    // The time up runs from the tick that first saw the key released to the tick that sees it down
    // again. From 2140 to 2189 is 49 ms, so that press is swallowed. It then counts as held: the
    // tick at 2200 gives nothing either, although 60 ms have passed, and the key must be released
    // before it works again.
    struct Step {
        bool down;
        uint64_t at;
        const char* input;
    } steps[] = {
        {true, 1000, "down"}, {true, 1400, ""},  {true, 2000, ""},   // held: no repeat
        {false, 2010, ""},    {true, 2070, "down"},                  // up 60 ms
        {false, 2080, ""},    {true, 2130, "down"},                  // up exactly 50 ms
        {false, 2140, ""},    {true, 2189, ""},                      // up 49 ms: bounce
        {true, 2200, ""},     {false, 2300, ""},  {true, 2400, "down"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(keys_tick(s.down ? std::initializer_list<Key>{Key::Down} : std::initializer_list<Key>{}, s.at),
                  s.input)
            << "at " << s.at;
}

TEST_F(MenuInputTest, HeldGamepadMovesRepeatAfter350MsThenEvery90Ms) {
    constexpr uint16_t kDown = 0x0002;
    // The first repeat is due at 1350 but no tick comes until 1360. The next one is counted from
    // that tick, so it is due at 1450 and not at 1440. After the release at 1610, the new press at
    // 1700 starts the 350 ms wait over and repeats at 2050.
    struct Step {
        uint16_t buttons;
        uint64_t at;
        const char* input;
    } steps[] = {
        {kDown, 1000, "down"}, {kDown, 1200, ""}, {kDown, 1349, ""},
        {kDown, 1360, "down"},  // the first tick 350 ms or more after the press
        {kDown, 1440, ""},      {kDown, 1450, "down"},  // 90 ms after that repeat
        {kDown, 1539, ""},      {kDown, 1600, "down"},
        {0, 1610, ""},          {kDown, 1700, "down"},  // pressed again
        {kDown, 2000, ""},      {kDown, 2050, "down"},
    };
    for (const Step& s : steps) EXPECT_EQ(pad_tick(s.buttons, s.at), s.input) << "at " << s.at;
}

TEST_F(MenuInputTest, GamepadButtonsAndTheStick) {
    // The stick must go beyond 16000 to count, so 16000 itself gives nothing, and a positive y is
    // up. D-pad and stick are merged into one direction before presses are looked for, which is
    // why both together give a single `down`.
    struct Case {
        const char* note;
        uint16_t buttons;
        int16_t x, y;
        const char* input;
    } cases[] = {
        {"D-pad up", 0x0001, 0, 0, "up"},
        {"D-pad left", 0x0004, 0, 0, "left"},
        {"D-pad right", 0x0008, 0, 0, "right"},
        {"A", 0x1000, 0, 0, "accept"},
        {"B", 0x2000, 0, 0, "back"},
        {"left shoulder", 0x0100, 0, 0, "pgup"},
        {"right shoulder", 0x0200, 0, 0, "pgdn"},
        {"X, Y, start and back give nothing", 0x4000 | 0x8000 | 0x0010 | 0x0020, 0, 0, ""},
        {"stick up past 16000", 0, 0, 16001, "up"},
        {"stick up at 16000 is not yet", 0, 0, 16000, ""},
        {"stick down", 0, 0, -16001, "down"},
        {"stick left", 0, -20000, 0, "left"},
        {"stick right", 0, 32767, 0, "right"},
        {"D-pad and stick together are one press", 0x0002, 0, -30000, "down"},
    };
    for (const Case& c : cases) {
        // All cases share the time 1000, so a button or direction left over from the case before
        // would be taken as held or bouncing.
        state = quorl::MenuKeys{};
        EXPECT_EQ(pad_tick(c.buttons, 1000, c.x, c.y), c.input) << c.note;
    }
}

TEST_F(MenuInputTest, KeysHeldWhenTheMenuOpensAreNoPresses) {
    // Takes what is down at this moment as already held, so neither Enter nor the A button accepts
    // a row in the menu that is just opening.
    quorl::hold_menu_input(state, snapshot({Key::Enter}), pad(0x1000 | 0x0002));
    EXPECT_EQ(tick(snapshot({Key::Enter}), pad(0x1000 | 0x0002), 1000), "");
    // A held gamepad move does not start repeating either.
    EXPECT_EQ(tick(snapshot({Key::Enter}), pad(0x1000 | 0x0002), 2000), "");
    // All must be seen released before they can press again, and the next tick comes 100 ms later,
    // beyond the 50 ms bounce time.
    EXPECT_EQ(tick(rt::KeySnapshot{}, rt::PadState{}, 2100), "");
    // Enter and the A button are tracked apart, so pressing both in one tick gives two accepts.
    EXPECT_EQ(tick(snapshot({Key::Enter}), pad(0x1000), 2200), "accept accept");
}

TEST(MenuTypingKeys, BindingsThatTypeACharacter) {
    quorl::test::install_test_host();
    // A binding types when its key gives a character and its modifiers are none or Shift. Ctrl or
    // Alt turns the same key into a command, and Enter gives an input but no character.
    struct Case {
        quorl::Binding binding;
        bool types;
    } cases[] = {
        {quorl::bind(Key::M), true},
        {quorl::bind(quorl::kShift, Key::M), true},
        {quorl::bind(Key::Space), true},
        {quorl::bind(Key::D5), true},
        {quorl::bind(Key::Minus), true},
        {quorl::bind(quorl::kCtrl, Key::M), false},
        {quorl::bind(quorl::kAlt, Key::M), false},
        {quorl::bind(quorl::kCtrl, Key::Insert), false},
        {quorl::bind(Key::F5), false},
        {quorl::bind(Key::Enter), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quorl::binding_types_character(c.binding), c.types) << rt::format_binding(c.binding).view();
}

// ---------------------------------------------------------------------------
// A runtime with menus

class MenuTest : public testing::Test {
protected:
    void SetUp() override {
        m_log.open("menu");
        // Table tests give each case a menu of its own, and each its scene.
        ui.store.capacity = 32;
        // The link data is global and outlives the test, so the old position is kept here and put
        // back in TearDown().
        m_saved_position = QUORL_LINK.mod_position;
        QUORL_LINK.mod_position = 0;
    }
    void TearDown() override {
        QUORL_LINK.mod_position = m_saved_position;
        m_log.close();
    }

    // Adds a menu whose root is `root`; its handler records every event and
    // may do more with `on_event`.
    quorl::MenuSlot& add_menu(std::function<MenuPage()> root = [] { return rows_page(3); }, uint32_t action = 0) {
        // Taken before the slot is added, so it is the new slot's index. The callbacks below
        // capture it by value to file their records under the right menu.
        size_t index = r.menus.size();
        quorl::MenuSlot& m = r.menus.emplace();
        m.action = action;
        m.def.title = rt::String("Test menu");
        m.def.build_root = [root](quorl::TickContext&) -> rt::Result<MenuPage> { return root(); };
        m.def.handle = [this, index](quorl::TickContext&, MenuStack& stack,
                                     const quorl::MenuEvent& e) -> rt::Status {
            // Recorded before `on_event` runs, so the stack height is the one the engine called
            // with, not the one after the test's handler pushed a page. The event's text is copied
            // so that the record owns it.
            seen[index].push_back(Seen{e.kind, e.page_id, e.row, e.on, e.direction, std::string(e.text),
                                       stack.size()});
            if (on_event) return on_event(stack, e);
            return {};
        };
        m.def.on_closed = [this, index](quorl::TickContext&) { ++closed_calls[index]; };
        m.def.on_frame = [this, index](quorl::TickContext&) { ++frame_calls[index]; };
        return m;
    }

    // One tick's menu steps, with these keys down.
    void tick(const rt::KeySnapshot& keys = {}) {
        // The time moves first, then the key states become inputs, then a waiting prompt is
        // served, and the menus come last. A key pressed in this tick therefore reaches the
        // handler before tick() returns.
        now += 10;
        quorl::menu_input(r, keys, now);
        quorl::serve_text_prompt(r, now);
        quorl::serve_menus(r, now);
    }
    // The inputs go straight into the open menu's queue, as the tick's input
    // step would put them there.
    void inputs(size_t menu, std::initializer_list<MenuInput> list) {
        // Inputs pushed here skip the bounce, repeat and held-key rules, so one call can carry a
        // whole sequence that is worked off in a single tick.
        for (const MenuInput& in : list) r.menus[menu].queue.push(in);
        now += 10;
        quorl::serve_text_prompt(r, now);
        quorl::serve_menus(r, now);
    }
    void type(size_t menu, const std::string& text) {
        for (char ch : text) r.menus[menu].queue.push(MenuInput{C::Char, ch});
        // The characters are already queued. The empty list just runs one tick's serving over all
        // of them.
        inputs(menu, {});
    }
    // Uses `now` as it stands, so a menu closed here has been closed for 10 ms when the next
    // tick() runs.
    void toggle(size_t menu) { quorl::toggle_menu(r, menu, now); }
    // The menu must be open, since a closed one has no page on its stack to refer to.
    const MenuPage& top(size_t menu = 0) { return r.menus[menu].stack.back(); }

    std::vector<std::string> new_log_lines() { return m_log.new_lines(); }
    size_t disabled_calls() { return game.calls_of("disable_control").size(); }

    FakeGame game;
    // Built from `game`, so it has to stay declared after it.
    FakeUi ui{game};
    quorl::Runtime r;
    uint64_t now = 10'000;
    // Looking up a menu that got no events adds an empty list, so tests can ask for `seen[0]`
    // without checking first.
    std::map<size_t, std::vector<Seen>> seen;
    std::map<size_t, int> closed_calls, frame_calls;
    // Left empty, the handler accepts each event. A test sets it to push pages or to return an
    // error.
    std::function<rt::Status(MenuStack&, const quorl::MenuEvent&)> on_event;
    quorl::test::LogCapture m_log;
    uint32_t m_saved_position = 0;
};

TEST_F(MenuTest, MovesWrapAndPageByTen) {
    // Single steps wrap around while page moves stop at the ends. Page down from 3 selects 13 and
    // scrolls to 13 - 9 = 4. From 20 it would reach 30, so it stops at 24 with scroll 15. Page up
    // from 24 selects 14, which lies above the old scroll of 15, so the scroll follows to 14.
    struct Case {
        const char* note;
        size_t rows, selected, scroll;
        std::vector<MenuInputCode> moves;
        size_t want_selected, want_scroll;
    } cases[] = {
        {"down on the last row goes to the first", 25, 24, 15, {C::Down}, 0, 0},
        {"up on the first row goes to the last", 25, 0, 0, {C::Up}, 24, 15},
        {"page down from 20 stops at the last row", 25, 20, 11, {C::PageDown}, 24, 15},
        {"page down by ten", 25, 3, 0, {C::PageDown}, 13, 4},
        {"page up stops at the first row", 25, 5, 0, {C::PageUp}, 0, 0},
        {"page up by ten", 25, 24, 15, {C::PageUp}, 14, 14},
        {"down past the visible rows scrolls by one", 25, 9, 0, {C::Down}, 10, 1},
        {"up above the visible rows scrolls by one", 25, 10, 10, {C::Up}, 9, 9},
        {"moves on an empty page do nothing", 0, 0, 0, {C::Down, C::Up, C::PageDown, C::PageUp}, 0, 0},
        {"left and right move nothing on a plain page", 5, 2, 0, {C::Left, C::Right}, 2, 0},
    };
    for (const Case& c : cases) {
        r.menus.clear();
        // Each case adds its menu at index 0 again, so events of the case before would be counted
        // here.
        seen.clear();
        add_menu([&] {
            MenuPage p = rows_page(c.rows);
            p.selected = c.selected;
            p.scroll = c.scroll;
            return p;
        });
        toggle(0);
        // One input for each tick, so the scroll is settled after each move.
        for (MenuInputCode code : c.moves) inputs(0, {MenuInput{code}});
        ASSERT_TRUE(r.menus[0].open()) << c.note << ": " << testing::PrintToString(new_log_lines());
        EXPECT_EQ(top().selected, c.want_selected) << c.note;
        EXPECT_EQ(top().scroll, c.want_scroll) << c.note;
        EXPECT_TRUE(seen[0].empty()) << c.note << ": a plain page reports no moves";
    }
}

TEST_F(MenuTest, AcceptFlipsAToggleBeforeTheHandlerRuns) {
    add_menu([] {
        quorl::Vec<MenuItem> rows;
        rows.push(MenuItem::toggle("Overlay", false));
        rows.push(MenuItem::toggle("Auto-tune", true));
        rows.push(MenuItem("Run benchmark", MenuItemKind::Plain));
        rows.push(MenuItem("Tiers", MenuItemKind::Page));
        return MenuPage(3, "Main", std::move(rows));
    });
    // Filled during the call, to show that the row has already flipped when the handler looks at
    // it.
    std::vector<MenuItemKind> row_kind_in_handler;
    on_event = [&](MenuStack& stack, const quorl::MenuEvent& e) -> rt::Status {
        row_kind_in_handler.push_back(stack.back().items[e.row].kind);
        return {};
    };
    toggle(0);
    // Four accepts with three downs between them. The downs report nothing on a plain page, so
    // exactly four events arrive.
    inputs(0, {{C::Accept}, {C::Down}, {C::Accept}, {C::Down}, {C::Accept}, {C::Down}, {C::Accept}});
    ASSERT_EQ(seen[0].size(), 4u);
    struct Want {
        MenuEventKind kind;
        size_t row;
        bool on;
        MenuItemKind row_kind;
    } want[] = {
        {MenuEventKind::Toggle, 0, true, MenuItemKind::On},
        {MenuEventKind::Toggle, 1, false, MenuItemKind::Off},
        {MenuEventKind::Activate, 2, false, MenuItemKind::Plain},
        {MenuEventKind::Activate, 3, false, MenuItemKind::Page},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[0][i].kind, want[i].kind) << i;
        EXPECT_EQ(seen[0][i].row, want[i].row) << i;
        EXPECT_EQ(seen[0][i].page_id, 3u) << i;
        // `on` has a meaning for toggles alone, so the other kinds are not compared.
        if (want[i].kind == MenuEventKind::Toggle) { EXPECT_EQ(seen[0][i].on, want[i].on) << i; }
        EXPECT_EQ(row_kind_in_handler[i], want[i].row_kind) << i;
    }
    // The handler ignored the events: the rows stay flipped.
    EXPECT_EQ(top().items[0].kind, MenuItemKind::On);
    EXPECT_EQ(top().items[1].kind, MenuItemKind::Off);
}

TEST_F(MenuTest, CustomPagesReportMovesAdjustsAndTheirClosing) {
    add_menu([] { return rows_page(4, 1); });
    // Accept on the root's first row pushes a custom page.
    on_event = [&](MenuStack& stack, const quorl::MenuEvent& e) -> rt::Status {
        if (e.kind == MenuEventKind::Activate && e.page_id == 1) {
            MenuPage p = rows_page(3, 2);
            // What makes the page custom: its moves are now sent to the handler as Select and
            // Adjust events, which a plain page does not do.
            p.custom = true;
            stack.push(std::move(p));
        }
        return {};
    };
    toggle(0);
    // The page pushed by the first accept takes the inputs after it in the same tick. On its three
    // rows, down selects 1, up selects 0, and a second up wraps to 2.
    inputs(0, {{C::Accept}, {C::Down}, {C::Up}, {C::Up}, {C::Left}, {C::Right}, {C::Back}, {C::Back}});
    struct Want {
        MenuEventKind kind;
        uint32_t page_id;
        size_t row;
        int32_t direction;
        // The page is popped before the handler hears of it: PageClosed finds one page left and
        // Closed finds none, so a handler must not reach for the stack's last page on Closed.
        size_t pages;
    } want[] = {
        {MenuEventKind::Activate, 1, 0, 0, 1}, {MenuEventKind::Select, 2, 1, 0, 2},
        {MenuEventKind::Select, 2, 0, 0, 2},   {MenuEventKind::Select, 2, 2, 0, 2},
        {MenuEventKind::Adjust, 2, 0, -1, 2},  {MenuEventKind::Adjust, 2, 0, 1, 2},
        {MenuEventKind::PageClosed, 2, 0, 0, 1}, {MenuEventKind::Closed, 1, 0, 0, 0},
    };
    ASSERT_EQ(seen[0].size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(seen[0][i].kind, want[i].kind) << i;
        EXPECT_EQ(seen[0][i].page_id, want[i].page_id) << i;
        // For the other kinds the row is not compared, and the 0 in the table is just a filler.
        if (want[i].kind == MenuEventKind::Select || want[i].kind == MenuEventKind::Activate) {
            EXPECT_EQ(seen[0][i].row, want[i].row) << i;
        }
        EXPECT_EQ(seen[0][i].direction, want[i].direction) << i;
        EXPECT_EQ(seen[0][i].pages, want[i].pages) << i;
    }
    EXPECT_FALSE(r.menus[0].open());
}

TEST_F(MenuTest, BackPopsPagesAndClosesOnTheLast) {
    add_menu([] { return rows_page(2, 1); });
    on_event = [&](MenuStack& stack, const quorl::MenuEvent& e) -> rt::Status {
        // Pushes a plain page, in contrast to the custom one above, so that going back from it is
        // silent.
        if (e.kind == MenuEventKind::Activate) stack.push(rows_page(2, 2));
        return {};
    };
    toggle(0);
    inputs(0, {{C::Accept}, {C::Back}});
    ASSERT_EQ(seen[0].size(), 1u) << "a plain page's pop is not reported";
    EXPECT_EQ(r.menus[0].stack.size(), 1u);
    // Inputs after the closing back are dropped.
    inputs(0, {{C::Back}, {C::Accept}, {C::Down}});
    // The accept and the down queued behind the closing back added nothing. Closed carries the id
    // of the last page, the root.
    ASSERT_EQ(seen[0].size(), 2u);
    EXPECT_EQ(seen[0][1].kind, MenuEventKind::Closed);
    EXPECT_EQ(seen[0][1].page_id, 1u);
    EXPECT_FALSE(r.menus[0].open());
    EXPECT_TRUE(r.menus[0].queue.empty());
}

TEST_F(MenuTest, TypingOnAPageWithSearch) {
    add_menu([] {
        // An empty search text, as opposed to none, is what makes the page take typing. Selection
        // and scroll start away from the top so that the reset by typing can be seen.
        MenuPage p = rows_page(30);
        p.search = rt::String("");
        p.selected = 17;
        p.scroll = 12;
        return p;
    });
    toggle(0);
    struct Step {
        const char* note;
        std::string typed;  // '\b' erases
        std::string text;   // the page's text after
        size_t events;      // Text events sent by the step
    } steps[] = {
        {"a leading space is ignored", " ", "", 0},
        {"letters and a space after them", "ab c", "ab c", 4},
        {"erase takes the last character", "\b", "ab ", 1},
        {"up to 40 characters", std::string(37, 'x'), "ab " + std::string(37, 'x'), 37},
        {"the 41st is ignored", "y", "ab " + std::string(37, 'x'), 0},
        {"erase makes room again", "\by", "ab " + std::string(36, 'x') + "y", 2},
    };
    size_t events = 0;
    for (const Step& s : steps) {
        for (char ch : s.typed)
            r.menus[0].queue.push(ch == '\b' ? MenuInput{C::Erase} : MenuInput{C::Char, ch});
        inputs(0, {});
        // The recorded events are not cleared between steps, so the expected count adds up as
        // well.
        events += s.events;
        ASSERT_TRUE(top().search.has_value());
        EXPECT_EQ(std::string(top().search->view()), s.text) << s.note;
        ASSERT_EQ(seen[0].size(), events) << s.note;
        if (s.events > 0) {
            EXPECT_EQ(seen[0].back().kind, MenuEventKind::Text) << s.note;
            EXPECT_EQ(seen[0].back().text, s.text) << s.note;
        }
    }
    // Typing changes which rows a page may show, so the old place is given up: 17 and 12 both went
    // back to 0.
    EXPECT_EQ(top().selected, 0u);
    EXPECT_EQ(top().scroll, 0u);
}

TEST_F(MenuTest, TypingOnAPageWithoutSearchDoesNothing) {
    add_menu();
    toggle(0);
    type(0, "abc");
    // Erase, like the characters before it, finds no search text to edit. It must neither send an
    // event nor create a text.
    inputs(0, {{C::Erase}});
    EXPECT_TRUE(seen[0].empty());
    EXPECT_FALSE(top().search.has_value());
}

TEST_F(MenuTest, HandlerErrorsAreLoggedAndKeepTheMenuOpen) {
    add_menu();
    on_event = [](MenuStack&, const quorl::MenuEvent&) -> rt::Status {
        return rt::RuntimeError::invalid("no such row");
    };
    toggle(0);
    // Reads away the lines logged by the opening, so the search below covers only what the
    // handler's error wrote.
    new_log_lines();
    inputs(0, {{C::Accept}});
    std::vector<std::string> lines = new_log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "menu: invalid argument: no such row"), lines.end());
    EXPECT_TRUE(r.menus[0].open());
}

TEST_F(MenuTest, OpeningWhileEnterIsHeldDoesNotActivate) {
    add_menu();
    rt::KeySnapshot enter = snapshot({Key::Enter});
    // The game's key buffer holds Enter when the toggle runs.
    game.global<uint8_t>(gb::kKeyBuffers + 0x0D) = 0x80;
    toggle(0);
    // From here on the keys come from the snapshot given to tick(), in which Enter is still down.
    game.global<uint8_t>(gb::kKeyBuffers + 0x0D) = 0;
    tick(enter);
    tick(enter);
    EXPECT_TRUE(seen[0].empty());
    tick();
    // The release was seen one tick ago, so the next press comes after 110 ms and is not taken for
    // a bounce.
    now += 100;
    tick(enter);
    ASSERT_EQ(seen[0].size(), 1u);
    EXPECT_EQ(seen[0][0].kind, MenuEventKind::Activate);
}

TEST_F(MenuTest, OneMenuAtATime) {
    add_menu([] { return rows_page(2, 1); }, 0);
    add_menu([] { return rows_page(2, 2); }, 1);
    toggle(0);
    toggle(1);
    EXPECT_TRUE(r.menus[0].open());
    EXPECT_FALSE(r.menus[1].open()) << "the second menu's toggle does nothing while the first is open";
    // Inputs collected while the second is closed are dropped.
    r.menus[1].queue.push(MenuInput{C::Accept});
    tick();
    EXPECT_TRUE(r.menus[1].queue.empty());
    // Toggling an open menu closes it, and the handler gets Closed just as it does for a back on
    // the last page.
    toggle(0);
    EXPECT_FALSE(r.menus[0].open());
    ASSERT_EQ(seen[0].size(), 1u);
    EXPECT_EQ(seen[0][0].kind, MenuEventKind::Closed);
    // The refused toggle left nothing behind: once the first menu is closed, the second opens
    // normally.
    toggle(1);
    EXPECT_TRUE(r.menus[1].open());
}

TEST_F(MenuTest, OpeningFailuresAreLogged) {
    add_menu([] { return rows_page(1); });
    // Replaces the builder set by add_menu(), so the opening fails before there is a page. The
    // error goes to the log and the menu stays closed.
    r.menus[0].def.build_root = [](quorl::TickContext&) -> rt::Result<MenuPage> {
        return rt::RuntimeError::of(rt::ErrorKind::NotInGame);
    };
    new_log_lines();
    toggle(0);
    EXPECT_FALSE(r.menus[0].open());
    EXPECT_EQ(new_log_lines(), std::vector<std::string>{"menu: can't open: not in game (no player yet)"});
}

TEST_F(MenuTest, OnFrameWhileOpenAndOnClosedOnceAfter) {
    add_menu();
    tick();
    // A closed menu gets no frame calls, and from here each tick with the menu open adds one.
    EXPECT_EQ(frame_calls[0], 0);
    toggle(0);
    tick();
    tick();
    EXPECT_EQ(frame_calls[0], 2);
    toggle(0);
    tick();
    tick();
    EXPECT_EQ(frame_calls[0], 2);
    // Counted after two more ticks, so a callback run again on later ticks would show.
    EXPECT_EQ(closed_calls[0], 1);
}

// The menu's own hotkey, pressed through whole ticks: it toggles the menu,
// except that a key that types goes into a page that takes text.
TEST_F(MenuTest, TheToggleHotkeyTypesIntoAPageThatTakesText) {
    struct Case {
        const char* note;
        quorl::Binding binding;
        // The buffer needs the modifier's key as well as the main one: 0x11 is Ctrl, 0x10 Shift
        // and 0x12 Alt.
        std::vector<uint8_t> vks;  // held in the game's key buffer
        bool search;
        bool closes;
        const char* typed = "";
    } cases[] = {
        {"Ctrl+Insert closes a page with search", quorl::bind(quorl::kCtrl, Key::Insert), {0x11, 0x2D}, true, true},
        {"M on a page without search closes it", quorl::bind(Key::M), {0x4D}, false, true},
        {"M on a page with search is typing", quorl::bind(Key::M), {0x4D}, true, false, "m"},
        {"Shift+M on a page with search is typing", quorl::bind(quorl::kShift, Key::M), {0x10, 0x4D}, true, false, "M"},
        {"Ctrl+M closes a page with search", quorl::bind(quorl::kCtrl, Key::M), {0x11, 0x4D}, true, true},
        {"Alt+M closes a page with search", quorl::bind(quorl::kAlt, Key::M), {0x12, 0x4D}, true, true},
    };
    for (const Case& c : cases) {
        // Holds this case's action until it is swapped into `r`. The swap at the end takes it out
        // again, so each case registers its hotkey in an empty registry.
        quorl::Runtime rr;
        std::optional<uint32_t> action = rr.registry.register_action(
            "menu", quorl::Vec<quorl::Binding>{c.binding}, [](quorl::TickContext&) -> quorl::ActionResult { return {}; });
        ASSERT_TRUE(action);
        std::swap(r.registry, rr.registry);
        r.menus.clear();
        seen.clear();
        bool search = c.search;
        add_menu([search] {
            MenuPage p = rows_page(2);
            if (search) p.search = rt::String("");
            return p;
        }, *action);
        // A tick with all keys up first, so the keys set below are seen as a fresh press and not
        // as held.
        quorl::tick_runtime(r, now += 10);
        toggle(0);
        // Leaves the opening well behind, so the press is not swallowed as a bounce.
        now += 100;
        for (uint8_t vk : c.vks) game.global<uint8_t>(gb::kKeyBuffers + vk) = 0x80;
        quorl::tick_runtime(r, now += 10);
        for (uint8_t vk : c.vks) game.global<uint8_t>(gb::kKeyBuffers + vk) = 0;
        EXPECT_EQ(r.menus[0].open(), !c.closes) << c.note;
        // The typed letter must land in the text exactly once, with the case that Shift gives it.
        if (!c.closes) { EXPECT_EQ(std::string(top().search->view()), c.typed) << c.note; }
        // Lets the engine see the keys released before the next case presses its own.
        quorl::tick_runtime(r, now += 10);
        std::swap(r.registry, rr.registry);
    }
}

// ---------------------------------------------------------------------------
// Keeping the game out

TEST_F(MenuTest, ControlsAreHeldOffWhileOpenAndFor350MsAfter) {
    add_menu();
    tick();
    EXPECT_EQ(disabled_calls(), 0u) << "a closed menu holds nothing off";
    toggle(0);
    ASSERT_EQ(disabled_calls(), gb::kMenuControlCount) << "opening holds the controls off at once";
    std::vector<Call> calls = game.calls_of("disable_control");
    // The calls must follow the table's order, each with 0 and the control's number.
    for (size_t i = 0; i < gb::kMenuControlCount; ++i) {
        EXPECT_EQ(calls[i].args, (std::vector<uint64_t>{0, gb::kMenuControls[i]})) << gb::kMenuControlNames[i];
    }
    struct Step {
        const char* note;
        uint64_t advance;  // before the tick
        bool close_before;
        size_t calls;
    } steps[] = {
        {"open", 10, false, 144},
        {"open, a second later", 1000, false, 144},
        {"closed 10 ms ago", 10, true, 144},
        {"closed 340 ms ago", 330, false, 144},
        {"closed 350 ms ago", 10, false, 0},
        {"long closed", 1000, false, 0},
    };
    // (Each step's advance includes the tick's own 10 ms.)
    for (const Step& s : steps) {
        now += s.advance - 10;  // tick() adds 10
        if (s.close_before) toggle(0);
        // Cleared after the toggle, so the controls held off by the toggle itself are not counted,
        // just those of the tick.
        game.calls.clear();
        tick();
        EXPECT_EQ(disabled_calls(), s.calls) << s.note;
    }
}

TEST_F(MenuTest, AClockThatSteppedBackDoesNotStretchTheBlock) {
    // High enough that taking 60,000 off below does not wrap the unsigned time.
    now = 100'000;
    add_menu();
    toggle(0);
    tick();
    toggle(0);
    // Closed at 100,010, the menu now sees 40,020 in the next tick. Measured against the old
    // closing time, the block would last another minute.
    now -= 60'000;
    tick();
    // Leaves open whether this tick still blocks, but demands whole sets of controls, never a part
    // of one.
    EXPECT_EQ(disabled_calls() % gb::kMenuControlCount, 0u);
    game.calls.clear();
    now += 340;  // 350 ms after the tick that saw the step back
    tick();
    EXPECT_EQ(disabled_calls(), 0u);
}

// ---------------------------------------------------------------------------
// The text prompt

class MenuPromptTest : public MenuTest {
protected:
    void ask(const std::string& title, const std::string& initial) {
        quorl::ask_text(r, rt::Str(title), rt::Str(initial),
                        [this](quorl::TickContext&, std::optional<rt::String> text) -> rt::Status {
                            // An answer of no text is recorded as "(nothing)", so a cancelled
                            // prompt can be told from one accepted with an empty text.
                            answers.push_back(text ? std::string(text->view()) : "(nothing)");
                            // Read when the answer arrives, so a test may set it after asking. By
                            // default it reports success.
                            return answer_error;
                        });
    }
    std::vector<std::string> answers;
    rt::Status answer_error;
};

TEST_F(MenuPromptTest, ThePromptsPageAndItsAnswers) {
    // The prompt opens on OK, so accept gives the text at once, and one down moves to Cancel. Two
    // erases turn "Lap" into "L". An initial text of 45 characters is cut to 40, the same limit
    // that typing has.
    struct Case {
        const char* note;
        std::string initial;
        std::vector<MenuInput> inputs;
        std::string answer;
    } cases[] = {
        {"accept on OK gives the text", "Lap", {{C::Char, '1'}, {C::Accept}}, "Lap1"},
        {"accept on Cancel gives nothing", "Lap", {{C::Char, '1'}, {C::Down}, {C::Accept}}, "(nothing)"},
        {"back gives nothing", "Lap", {{C::Back}}, "(nothing)"},
        {"erase edits the text", "Lap", {{C::Erase}, {C::Erase}, {C::Accept}}, "L"},
        {"the initial text is cut to 40 characters", std::string(45, 'q'), {{C::Accept}},
         std::string(40, 'q')},
        {"and nothing more is typed after 40", std::string(40, 'q'), {{C::Char, 'x'}, {C::Accept}},
         std::string(40, 'q')},
    };
    for (const Case& c : cases) {
        // Without any menu, the prompt has to make a slot for itself in every case.
        r.menus.clear();
        answers.clear();
        ask("Run name", c.initial);
        EXPECT_TRUE(r.menus.empty()) << "the request waits for the tick";
        tick();
        ASSERT_EQ(r.menus.size(), 1u) << "a slot of its own when the mod has no menu";
        ASSERT_TRUE(r.menus[0].open());
        const MenuPage& page = top();
        EXPECT_EQ(page.page_id, quorl::kPromptPageId);
        EXPECT_EQ(page.title.view(), "Run name");
        ASSERT_EQ(page.items.size(), 2u);
        EXPECT_EQ(page.items[0].label.view(), "OK");
        EXPECT_EQ(page.items[0].help.view(), "Enter accepts");
        EXPECT_EQ(page.items[1].label.view(), "Cancel");
        EXPECT_EQ(page.items[1].help.view(), "Escape cancels");
        for (const MenuInput& in : c.inputs) {
            inputs(0, {in});
            // The OK row shows the text as it is being typed, so its value must match after each
            // input. Once the prompt has closed there is no page left to compare.
            if (r.menus[0].open()) { EXPECT_EQ(top().items[0].value.view(), top().search->view()) << c.note; }
        }
        // Compared as a whole list: the answer must come exactly once.
        EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.note;
        EXPECT_FALSE(r.menus[0].open()) << c.note;
        EXPECT_EQ(frame_calls[0], 0);
    }
}

TEST_F(MenuPromptTest, UsesTheFirstMenuAndLeavesItsHandlerOut) {
    add_menu();
    ask("Name", "x");
    tick();
    // The prompt borrows the existing slot instead of adding a second one.
    ASSERT_EQ(r.menus.size(), 1u);
    EXPECT_EQ(top().page_id, quorl::kPromptPageId);
    type(0, "yz");
    inputs(0, {{C::Accept}});
    EXPECT_EQ(answers, std::vector<std::string>{"xyz"});
    EXPECT_TRUE(seen[0].empty()) << "the prompt's inputs are not the menu's events";
    tick();
    EXPECT_EQ(frame_calls[0], 0);
    // The menu's own frame and closing callbacks must not run for a prompt shown in its slot.
    EXPECT_EQ(closed_calls[0], 0);
}

TEST_F(MenuPromptTest, RefusedWhileTheMenuIsOpenOrCantBeShown) {
    struct Case {
        const char* note;
        bool open, unshowable;
        const char* line;
    } cases[] = {
        {"menu open", true, false, "text prompt `Name`: not shown, the mod's menu is open"},
        {"unshowable", false, true, "text prompt `Name`: not shown, the menu can't be shown"},
    };
    for (const Case& c : cases) {
        r.menus.clear();
        answers.clear();
        add_menu();
        // Opened before asking, so the prompt finds the slot taken when the tick serves it.
        if (c.open) toggle(0);
        // Set by hand, in place of the failure to load or show the movie that would otherwise set
        // it.
        r.menus[0].unshowable = c.unshowable;
        new_log_lines();
        ask("Name", "x");
        // Makes the answer fail too. That error must be logged on its own line, next to the one
        // that says why the prompt was not shown.
        answer_error = rt::RuntimeError::failed("disk full");
        tick();
        std::vector<std::string> lines = new_log_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.note;
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "text prompt: the answer's handler failed: failed: disk full"),
                  lines.end())
            << c.note;
        // A refused prompt is still answered, with nothing, so the asker is not left waiting.
        EXPECT_EQ(answers, std::vector<std::string>{"(nothing)"}) << c.note;
        EXPECT_EQ(r.menus[0].open(), c.open) << c.note;
        if (c.open) { EXPECT_NE(top().page_id, quorl::kPromptPageId) << c.note; }
        // The fixture outlives the case, so the error is taken back.
        answer_error = {};
    }
}

// ---------------------------------------------------------------------------
// The movie

class MenuMovieTest : public MenuTest {
protected:
    std::vector<quorl::test::FakeInvoke> sets() const { return ui.invokes_of("root.quorl_set"); }
    std::vector<quorl::test::FakeInvoke> hides() const { return ui.invokes_of("root.quorl_hide"); }
    static FakeArg str(const std::string& s) { return FakeArg{gb::kMovieString, s, 0}; }
    static FakeArg i32(int32_t v) {
        // Widened with its sign, so that -1, sent when no row is selected, compares equal as a
        // 64-bit value.
        return FakeArg{gb::kMovieInt, "", static_cast<uint64_t>(static_cast<int64_t>(v))};
    }
    static FakeArg null() { return FakeArg{gb::kMovieNull, "", 0}; }
    // Opens the menu with the scene loaded and on screen.
    void open_on_screen() {
        // It takes two ticks: the first starts loading the scene, and the second, after the movie
        // has loaded, shows it and sends the view.
        toggle(0);
        tick();
        ui.finish_loading();
        tick();
    }
};

TEST_F(MenuMovieTest, TheSceneIsLoadedShownAndSentTheView) {
    add_menu([] {
        // Some texts hold a tab or line breaks on purpose. The view separates fields with tabs and
        // rows with newlines, so such characters must each become a space: "60\r\n" arrives as
        // "60" and two spaces.
        quorl::Vec<MenuItem> rows;
        rows.push(MenuItem::toggle("Overlay", true).with_help("Show the overlay"));
        rows.push(MenuItem::toggle("Auto\ttune", false));
        rows.push(MenuItem("Target FPS", MenuItemKind::Page).with_value("60\r\n"));
        rows.push(MenuItem("Run\nbenchmark", MenuItemKind::Plain));
        return MenuPage(1, "Quorl FPS", std::move(rows));
    });
    new_log_lines();
    toggle(0);
    tick();
    EXPECT_EQ(new_log_lines(), std::vector<std::string>{"menu: movie loaded"});
    ASSERT_EQ(ui.scenes.size(), 1u);
    EXPECT_EQ(ui.scenes[0]->name, "quorl_menu");
    tick();
    EXPECT_TRUE(sets().empty()) << "nothing is sent before the scene's movie loaded";
    ui.finish_loading();
    tick();
    EXPECT_EQ(new_log_lines(), (std::vector<std::string>{"menu: on screen", "menu: shown"}));
    ASSERT_EQ(sets().size(), 1u);
    // The arguments are the title, the search text or null, the position, the rows, the selected
    // row within the view, and that row's help. A row is a kind letter, its label and its value: 1
    // and 0 for a toggle on and off, s for a page, a for a plain row.
    EXPECT_EQ(sets()[0].args, (std::vector<FakeArg>{
                                  str("Quorl FPS"),
                                  null(),
                                  str("1/4"),
                                  str("1\tOverlay\t\n0\tAuto tune\t\ns\tTarget FPS\t60  \na\tRun benchmark\t"),
                                  i32(0),
                                  str("Show the overlay"),
                              }));
    tick();
    tick();
    EXPECT_EQ(sets().size(), 1u) << "an unchanged view is not sent again";
    inputs(0, {{C::Down}});
    ASSERT_EQ(sets().size(), 2u);
    EXPECT_EQ(sets()[1].args[2], str("2/4"));
    EXPECT_EQ(sets()[1].args[4], i32(1));
    EXPECT_EQ(sets()[1].args[5], str(""));
    EXPECT_EQ(new_log_lines(), std::vector<std::string>{}) << "\"menu: shown\" only after no view";
    // A toggle's state is part of the view.
    inputs(0, {{C::Accept}});
    ASSERT_EQ(sets().size(), 3u);
    // The first 14 characters reach to the start of the second row, whose 0 has become 1.
    EXPECT_EQ(sets()[2].args[3].text.substr(0, 14), "1\tOverlay\t\n1\tA");
    toggle(0);
    tick();
    EXPECT_EQ(hides().size(), 1u);
    EXPECT_TRUE(hides()[0].args.empty());
    tick();
    // A hidden view is not hidden again on later ticks.
    EXPECT_EQ(hides().size(), 1u);
    open_on_screen();
    // Reopening sends the view again although the movie was sent one before, since hiding it made
    // that one void.
    EXPECT_EQ(sets().size(), 4u);
    EXPECT_EQ(ui.scenes.size(), 1u) << "the scene is loaded once";
}

TEST_F(MenuMovieTest, TheVisibleRowsSearchAndPosition) {
    // Just the ten visible rows are sent, so row 24 of 25 with scroll 15 is row 9 of the view. An
    // empty page sends no rows, position 0/0 and -1 for the selection. An empty search text is
    // still sent as a text, not as null.
    struct Case {
        const char* note;
        size_t rows, selected;
        std::optional<std::string> search;
        std::string position;
        std::string first_line, last_line;
        size_t lines;
        int32_t selected_in_view;
    } cases[] = {
        {"a long page scrolled to the end", 25, 24, std::nullopt, "25/25", "a\trow 15\t", "a\trow 24\t", 10, 9},
        {"a page with a search text", 3, 1, std::string("ro"), "2/3", "a\trow 0\t", "a\trow 2\t", 3, 1},
        {"an empty page", 0, 0, std::string(""), "0/0", "", "", 0, -1},
    };
    for (const Case& c : cases) {
        r.menus.clear();
        ui.invokes.clear();
        add_menu([&] {
            MenuPage p = rows_page(c.rows);
            if (c.search) p.search = rt::String(rt::Str(*c.search));
            p.selected = c.selected;
            // Setting the page's own rows again works out the scroll for the selection, which was
            // assigned directly above.
            p.set_items(std::move(p.items));
            return p;
        });
        open_on_screen();
        ASSERT_EQ(sets().size(), 1u) << c.note;
        const std::vector<FakeArg> args = sets()[0].args;
        ASSERT_EQ(args.size(), 6u);
        EXPECT_EQ(args[1], c.search ? str(*c.search) : null()) << c.note;
        EXPECT_EQ(args[2], str(c.position)) << c.note;
        const std::string& text = args[3].text;
        // Rows are separated, not ended, by newlines, so there is one more row than newlines
        // unless the text is empty.
        size_t lines = text.empty() ? 0 : std::count(text.begin(), text.end(), '\n') + 1;
        EXPECT_EQ(lines, c.lines) << c.note;
        EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line) << c.note;
        EXPECT_EQ(text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1), c.last_line)
            << c.note;
        EXPECT_EQ(args[4], i32(c.selected_in_view)) << c.note;
    }
}

TEST_F(MenuMovieTest, ACustomPageHidesTheView) {
    add_menu([] { return rows_page(2, 1); });
    on_event = [&](MenuStack& stack, const quorl::MenuEvent& e) -> rt::Status {
        if (e.kind == MenuEventKind::Activate) {
            MenuPage p = rows_page(2, 2);
            p.custom = true;
            stack.push(std::move(p));
        }
        return {};
    };
    open_on_screen();
    inputs(0, {{C::Accept}});
    EXPECT_EQ(hides().size(), 1u);
    inputs(0, {{C::Back}});
    // The page below has not changed since it was first sent, but the hide in between means it has
    // to be sent again.
    EXPECT_EQ(sets().size(), 2u) << "the page below comes back";
}

TEST_F(MenuMovieTest, CallsTheMovieRefusesOrIsNotReadyFor) {
    add_menu();
    open_on_screen();
    ASSERT_EQ(sets().size(), 1u);
    new_log_lines();
    ui.invoke_succeeds = false;
    inputs(0, {{C::Down}});
    EXPECT_EQ(new_log_lines(), std::vector<std::string>{"menu: the movie didn't take the update"});
    tick();
    // The second call is the refused one from the move down. Trying it again on each tick would
    // also log its line each time.
    EXPECT_EQ(sets().size(), 2u) << "a refused view is recorded, not repeated";
    ui.invoke_succeeds = true;
    // A scene without its view is not ready: the view waits for it.
    gb::MovieView* view = ui.scenes[0]->object.view;
    // Taking the view away makes the movie unready, which is handled differently from a refusal:
    // nothing is called or recorded, and the changed view is sent once the pointer is back.
    ui.scenes[0]->object.view = nullptr;
    inputs(0, {{C::Down}});
    tick();
    EXPECT_EQ(sets().size(), 2u);
    ui.scenes[0]->object.view = view;
    tick();
    EXPECT_EQ(sets().size(), 3u);
    tick();
    EXPECT_EQ(sets().size(), 3u);
}

TEST_F(MenuMovieTest, ASceneErrorMakesTheMenuUnshowable) {
    // The first two break the loading and show up in the first tick. The third lets the movie load
    // and fails when it is to be shown, so it needs finish_loading() and a second tick.
    struct Case {
        const char* note;
        std::function<void(FakeUi&)> break_it;
        bool before_showing;  // the error comes when showing, not loading
        const char* line;
    } cases[] = {
        {"no UI root", [](FakeUi& u) { u.clear_global(gb::kUiRoot); }, false,
         "menu: can't be shown: the game's UI isn't up yet"},
        {"the loader refuses", [](FakeUi& u) { u.loader_takes = false; }, false,
         "menu: can't be shown: the game couldn't load the movie"},
        {"no display object", [](FakeUi& u) { u.display_fails = true; }, true,
         "menu: can't be shown: out of memory"},
    };
    for (const Case& c : cases) {
        r.menus.clear();
        seen.clear();
        game.shown.clear();
        add_menu();
        // Broken before the toggle, which still opens the menu, since the movie is not touched
        // until the tick.
        c.break_it(ui);
        new_log_lines();
        toggle(0);
        tick();
        if (c.before_showing) {
            ui.finish_loading();
            tick();
        }
        std::vector<std::string> lines = new_log_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.note;
        EXPECT_TRUE(r.menus[0].unshowable) << c.note;
        EXPECT_FALSE(r.menus[0].open()) << c.note;
        // The handler is told that the menu closed, so it can clean up as it would after a normal
        // closing.
        ASSERT_EQ(seen[0].size(), 1u) << c.note;
        EXPECT_EQ(seen[0][0].kind, MenuEventKind::Closed) << c.note;
        // A second try is refused at once. It logs a line that points back to the cause and also
        // tells the player on screen.
        toggle(0);
        EXPECT_FALSE(r.menus[0].open()) << c.note;
        EXPECT_EQ(new_log_lines(),
                  std::vector<std::string>{"menu: not opened, it can't be shown (see the earlier `menu:` line)"})
            << c.note;
        EXPECT_EQ(game.shown, std::vector<std::string>{"Quorl: the menu can't be shown in this game build"})
            << c.note;
        // Undoes all three breaks, whichever was used, so the next case starts with a working UI.
        ui.publish();
        ui.loader_takes = true;
        ui.display_fails = false;
    }
}

TEST_F(MenuMovieTest, TheStopHidesTheMenuOnScreen) {
    add_menu();
    open_on_screen();
    // Works at once, with no tick after it: the menu is closed and the movie hidden. The handler
    // gets no Closed event here, unlike when a toggle or a back closes the menu.
    quorl::stop_menus(r);
    EXPECT_FALSE(r.menus[0].open());
    EXPECT_EQ(hides().size(), 1u);
    EXPECT_TRUE(seen[0].empty());
}

}  // namespace
