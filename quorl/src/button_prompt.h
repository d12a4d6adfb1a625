// On-screen button prompts: "[E] Open the boot" while the player uses the
// keyboard, "[A] Open the boot" once he touches the gamepad ("[Cross] …" when
// a mod named "quorl-ps-button-prompts" runs on the bus). A copy's prompts
// are shown as one text through the game's help-text display, hidden while
// any mod's menu is on screen, and published in the bus's prompt table.
// Nothing here runs for a copy that never showed a prompt.
#pragma once

#include "error.h"
#include "keys.h"
#include "text.h"
#include "vec.h"

#include <stdint.h>

namespace quorl {

class Runtime;

// Gamepad buttons, by their Xbox names (the PlayStation names follow them).
// None: a prompt for the keyboard only, left out while the gamepad is used.
enum class PadButton : uint8_t { A, B, X, Y, LB, RB, Menu, View, LS, RS, None };

// "A", "Cross", …; empty for None.
rt::Str pad_button_name(PadButton button, bool playstation);

enum class PromptStyle : uint8_t { Keyboard = 0, Gamepad = 1 };

struct ButtonPrompt {
    rt::String label;
    rt::String keys;  // the keyboard binding as the player reads it, "Ctrl+Shift+T"
    PadButton button;
    uint64_t until_ms = 0;  // 0: until hidden
};

struct ButtonPrompts {
    rt::Vec<ButtonPrompt> items;
    PromptStyle style = PromptStyle::Keyboard;
    bool playstation = false;
    bool looked_for_ps = false;
    uint64_t ps_checked_ms = 0;
    // The text on screen (empty: none), and the one being made.
    rt::String shown;
    rt::String next;
    bool active() const { return !items.empty() || !shown.empty(); }
};

// Shows a prompt for `keys` on the keyboard (bind(Key::E), bind(kCtrl,
// Key::T)) and `button` on the gamepad with `label` (1 to 48 bytes of UTF-8),
// for `duration_ms` (0: until hidden). A prompt of the same label is
// replaced. At most 16 prompts at a time.
rt::Status show_button_prompt(Runtime& runtime, rt::Str label, Binding keys, PadButton button, uint32_t duration_ms,
                              uint64_t now_ms);
// Takes the prompt of that label down; nothing when there is none.
void hide_button_prompt(Runtime& runtime, rt::Str label);

// Tick step 3: the gamepad poll, the style switch, the PlayStation-names look
// every 2000 ms, expired prompts out, the prompt records published.
void poll_button_prompts(Runtime& runtime, const rt::KeyState& keys, uint64_t now_ms);
// Tick step 18: the prompts' text on screen (or taken down).
void draw_button_prompts(Runtime& runtime, uint64_t now_ms);
// The stop: the text taken down and the prompts forgotten.
void stop_button_prompts(Runtime& runtime);

}  // namespace quorl
