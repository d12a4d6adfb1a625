// A menu's inputs from the keyboard and the gamepad: which keys and buttons
// give which input, their press edges with the bounce rule, and the repeat
// of the gamepad's moves while held.
#include "menu_engine.h"

#include "link.h"

namespace quorl {

using namespace rt;

namespace {

// At most one repeat comes per tick: with ticks at 1000, 1350 and 1440 ms, a move pressed at 1000
// repeats at 1350 and 1440.
constexpr uint64_t kFirstRepeatMs = 350;
constexpr uint64_t kRepeatMs = 90;
// A bit under half of the stick's 16-bit range of 32767. The comparisons are strict, so exactly
// 16000 still counts as centred.
constexpr int16_t kStickPush = 16000;

using C = MenuInputCode;

// A key and its input: a code, or a character (`upper` with Shift).
struct KeyInput {
    // For keys that don't type, both characters stay 0, so their inputs carry `ch` 0 whether or
    // not Shift is held.
    Key key;
    MenuInputCode code;
    char lower = 0;
    char upper = 0;
};

constexpr KeyInput move(Key k, MenuInputCode c) { return KeyInput{k, c}; }
constexpr KeyInput types(Key k, char lower, char upper) { return KeyInput{k, C::Char, lower, upper}; }

// A key's place here is also its slot in MenuKeys::keys, and keys going down in the same tick are
// queued in this order. Keys that share a code, such as Up and Numpad8, have separate slots, so
// pressing one while the other is held still counts.
constexpr KeyInput kKeyInputs[] = {
    move(Key::Up, C::Up), move(Key::Numpad8, C::Up),
    move(Key::Down, C::Down), move(Key::Numpad2, C::Down),
    move(Key::PageUp, C::PageUp), move(Key::PageDown, C::PageDown),
    move(Key::Left, C::Left), move(Key::Numpad4, C::Left),
    move(Key::Right, C::Right), move(Key::Numpad6, C::Right),
    move(Key::Enter, C::Accept), move(Key::Numpad5, C::Accept),
    move(Key::Escape, C::Back), move(Key::Numpad0, C::Back),
    move(Key::Backspace, C::Erase),
    types(Key::Space, ' ', ' '),
    types(Key::D0, '0', '0'), types(Key::D1, '1', '1'), types(Key::D2, '2', '2'), types(Key::D3, '3', '3'),
    types(Key::D4, '4', '4'), types(Key::D5, '5', '5'), types(Key::D6, '6', '6'), types(Key::D7, '7', '7'),
    types(Key::D8, '8', '8'), types(Key::D9, '9', '9'),
    types(Key::A, 'a', 'A'), types(Key::B, 'b', 'B'), types(Key::C, 'c', 'C'), types(Key::D, 'd', 'D'),
    types(Key::E, 'e', 'E'), types(Key::F, 'f', 'F'), types(Key::G, 'g', 'G'), types(Key::H, 'h', 'H'),
    types(Key::I, 'i', 'I'), types(Key::J, 'j', 'J'), types(Key::K, 'k', 'K'), types(Key::L, 'l', 'L'),
    types(Key::M, 'm', 'M'), types(Key::N, 'n', 'N'), types(Key::O, 'o', 'O'), types(Key::P, 'p', 'P'),
    types(Key::Q, 'q', 'Q'), types(Key::R, 'r', 'R'), types(Key::S, 's', 'S'), types(Key::T, 't', 'T'),
    types(Key::U, 'u', 'U'), types(Key::V, 'v', 'V'), types(Key::W, 'w', 'W'), types(Key::X, 'x', 'X'),
    types(Key::Y, 'y', 'Y'), types(Key::Z, 'z', 'Z'),
    types(Key::Comma, ',', ','), types(Key::Minus, '-', '_'), types(Key::NumpadSubtract, '-', '-'),
    types(Key::Period, '.', '.'), types(Key::NumpadDecimal, '.', '.'),
};
// The loops index this table and MenuKeys::keys with the same number, so a row added here needs
// kMenuKeyInputs raised with it.
static_assert(sizeof(kKeyInputs) / sizeof(kKeyInputs[0]) == kMenuKeyInputs);

// XInput button bits.
constexpr uint16_t kPadUp = 0x0001, kPadDown = 0x0002, kPadLeft = 0x0004, kPadRight = 0x0008;
constexpr uint16_t kPadLB = 0x0100, kPadRB = 0x0200, kPadA = 0x1000, kPadB = 0x2000;

// Accept and Back don't repeat, so a held button activates one row or goes back once instead of
// running through several.
struct PadInput {
    MenuInputCode code;
    bool repeats;
};

// The order must match the one pad_down writes: the index links an input's code, its down state
// and its slot in MenuKeys::pad.
constexpr PadInput kPadInputs[] = {
    {C::Up, true},     {C::Down, true},     {C::Left, true},    {C::Right, true},
    {C::PageUp, true}, {C::PageDown, true}, {C::Accept, false}, {C::Back, false},
};
static_assert(sizeof(kPadInputs) / sizeof(kPadInputs[0]) == kMenuPadInputs);

// Which of the gamepad inputs are down, in kPadInputs order.
void pad_down(const PadState& pad, bool out[kMenuPadInputs]) {
    // The D-pad and the left stick are merged before the edges are taken. Pushing the stick up
    // while D-pad up is held is therefore no second press, and the input ends only when both are
    // let go. A positive `left_y` is up.
    uint16_t b = pad.buttons;
    out[0] = (b & kPadUp) != 0 || pad.left_y > kStickPush;
    out[1] = (b & kPadDown) != 0 || pad.left_y < -kStickPush;
    out[2] = (b & kPadLeft) != 0 || pad.left_x < -kStickPush;
    out[3] = (b & kPadRight) != 0 || pad.left_x > kStickPush;
    out[4] = (b & kPadLB) != 0;
    out[5] = (b & kPadRB) != 0;
    out[6] = (b & kPadA) != 0;
    out[7] = (b & kPadB) != 0;
}

// A held move that was counted comes again 350 ms after its press and then
// 90 ms after each repeat.
bool repeated(InputEdge& e, uint64_t now) {
    if (!e.edge.down || !e.repeating) return false;
    uint64_t wait = e.repeats == 0 ? kFirstRepeatMs : kRepeatMs;
    if (elapsed(e.mark_ms, now) < wait) return false;
    // The mark takes the tick's time, not the time the repeat was due. A repeat due at 1350 ms but
    // seen at 1360 makes the next one due at 1450, so a slow tick delays the repeats and leaves no
    // backlog to catch up.
    e.mark_ms = now;
    ++e.repeats;
    return true;
}

}  // namespace

// Every key and button goes through its edge on each call, also when it is up, because the edge
// has to see the release before it can count the next press.
void collect_menu_input(MenuKeys& state, const KeySnapshot& keys, const PadState& pad, uint64_t now,
                        Vec<MenuInput>& queue) {
    bool shift = key_down(keys, Key::Shift);
    for (size_t i = 0; i < kMenuKeyInputs; ++i) {
        const KeyInput& k = kKeyInputs[i];
        if (!state.keys[i].edge.press(key_down(keys, k.key), now)) continue;
        // With Shift, Minus gives '_' instead of '-', while D1 gives '1' either way because both
        // its characters are the same.
        queue.push(MenuInput{k.code, shift ? k.upper : k.lower});
    }

    bool down[kMenuPadInputs];
    pad_down(pad, down);
    for (size_t i = 0; i < kMenuPadInputs; ++i) {
        InputEdge& e = state.pad[i];
        // Only a counted press sets `repeating`. If the bounce rule rejects a press, the button
        // can stay held without giving any repeats.
        if (e.edge.press(down[i], now)) {
            queue.push(MenuInput{kPadInputs[i].code});
            e.repeating = kPadInputs[i].repeats;
            e.repeats = 0;
            e.mark_ms = now;
        } else if (repeated(e, now)) {
            queue.push(MenuInput{kPadInputs[i].code});
        }
        // Clearing this on release keeps a later press that doesn't count from carrying on the
        // repeats of the one before.
        if (!e.edge.down) e.repeating = false;
    }
}

// After the reset only `down` is set and `repeating` stays false, so a stick already pushed at
// this moment gives neither a press nor repeats until it was let go and pushed again.
void hold_menu_input(MenuKeys& state, const KeySnapshot& keys, const PadState& pad) {
    state = MenuKeys{};
    for (size_t i = 0; i < kMenuKeyInputs; ++i) state.keys[i].edge.down = key_down(keys, kKeyInputs[i].key);
    bool down[kMenuPadInputs];
    pad_down(pad, down);
    for (size_t i = 0; i < kMenuPadInputs; ++i) state.pad[i].edge.down = down[i];
}

// Shift doesn't matter here, since a key with Shift still types. M alone gives true, Ctrl+M gives
// false, and Enter gives false because its code is Accept and not Char.
bool binding_types_character(Binding b) {
    if (b.ctrl || b.alt) return false;
    for (const KeyInput& k : kKeyInputs)
        if (k.code == C::Char && static_cast<uint8_t>(k.key) == b.key) return true;
    return false;
}

}  // namespace quorl
