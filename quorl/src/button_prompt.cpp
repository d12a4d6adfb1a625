// Button prompts: the style the player last used, the names of the buttons,
// the one text on screen through the game's help-text display, and this
// copy's records in the bus's prompt table.
#include "button_prompt.h"

#include "bus_layout.h"
#include "command.h"
#include "events.h"
#include "link.h"
#include "log.h"
#include "memory.h"
#include "runtime.h"
#include "sys.h"
#include "tick.h"
#include "utf.h"

namespace quorl {

using namespace rt;
namespace gb = game_build;

namespace {

constexpr size_t kMaxPrompts = bus::kPromptCount;
constexpr size_t kLabelLimit = 48;
constexpr size_t kHelpTextLimit = 250;
constexpr uint64_t kPsLookMs = 2000;
constexpr Str kPsNamesMod = "quorl-ps-button-prompts";
constexpr uint8_t kTriggerActive = 41;
constexpr int16_t kStickActive = 12000;


struct ButtonNames {
    Str xbox;
    Str playstation;
};
constexpr ButtonNames kButtonNames[] = {
    {"A", "Cross"}, {"B", "Circle"},     {"X", "Square"},   {"Y", "Triangle"}, {"LB", "L1"},
    {"RB", "R1"},   {"Menu", "Options"}, {"View", "Create"}, {"LS", "L3"},     {"RS", "R3"},
    {"", ""},
};
static_assert(sizeof kButtonNames / sizeof kButtonNames[0] == static_cast<size_t>(PadButton::None) + 1);

// A prompt the current style shows (one for the keyboard only is not shown
// while the gamepad is used).
bool shown_in_style(const ButtonPrompts& p, const ButtonPrompt& q) {
    return p.style == PromptStyle::Keyboard || q.button != PadButton::None;
}

bool pad_active(const PadState& pad) {
    auto beyond = [](int16_t v) { return v > kStickActive || v < -kStickActive; };
    return pad.buttons != 0 || pad.left_trigger >= kTriggerActive || pad.right_trigger >= kTriggerActive ||
           beyond(pad.left_x) || beyond(pad.left_y);
}

// A key of the keyboard is down (the mouse buttons are not keys).
bool keyboard_active(const KeyState& keys) {
    for (size_t vk = 0x08; vk < 0xFF; ++vk)
        if ((keys.down[vk] & 0x80) != 0) return true;
    return false;
}

// "[E] Open the boot", in the current style.
void append_prompt(String& out, const ButtonPrompts& p, const ButtonPrompt& q) {
    out.push('[');
    out.append(p.style == PromptStyle::Gamepad ? pad_button_name(q.button, p.playstation) : q.keys.view());
    out.append("] ");
    out.append(q.label.view());
}

// "[E] Open the boot   [F] Take the bag".
void compose(const ButtonPrompts& p, String& out) {
    out.clear();
    for (const ButtonPrompt& q : p.items) {
        if (!shown_in_style(p, q)) continue;
        if (!out.view().empty()) out.append("   ");
        append_prompt(out, p, q);
    }
}

// This copy's records in the bus's prompt table: its own cleared (which also
// gives an all-zero table its magic), then one free record per prompt.
void publish_records(Runtime& r) {
    clear_prompt_records(r);
    bus::BusBlock* b = r.bus.block;
    if (b == nullptr) return;
    const ButtonPrompts& p = r.prompts;
    LockGuard guard(&b->lock_word);
    bus::PromptTable& t = b->prompts;
    if (!bytes_equal(t.magic, bus::kPromptMagic, sizeof t.magic)) return;
    size_t next = 0;
    String one;
    for (const ButtonPrompt& q : p.items) {
        if (!shown_in_style(p, q)) continue;
        while (next < kMaxPrompts && t.records[next].owner != 0) ++next;
        if (next == kMaxPrompts) return;
        bus::PromptRecord& rec = t.records[next];
        rec.owner = r.bus.owner();
        uint8_t* at = reinterpret_cast<uint8_t*>(&rec);
        at[bus::kPromptStyleAt] = static_cast<uint8_t>(p.style);
        copy_bytes(at + bus::kPromptUntilAt, &q.until_ms, sizeof q.until_ms);
        one.clear();
        append_prompt(one, p, q);
        Str text = cut_utf8(one.view(), bus::kPromptTextBytes - 1);
        copy_bytes(at + bus::kPromptTextAt, text.data(), text.size());
    }
}

Status help_text(const CommandSpec& command, Str text, bool* shown) {
    char buffer[kHelpTextLimit + 1];
    Str cut = cut_utf8(text, kHelpTextLimit);
    copy_bytes(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    CommandContext c;
    reset_args(c);
    if (&command == &gb::kShowHelpText) push_args(c, {word_address(buffer)});
    if (Status s = run_command(command, c, 1); !s) return s;
    if (shown != nullptr) *shown = result_bool(c, 0);
    return {};
}

bool menu_on_screen(Runtime& r, uint64_t now) {
    if (any_menu_open(r)) return true;
    for (const MenuSlot& m : r.menus)
        if (now < m.blocked_until) return true;
    if (r.bus.block == nullptr) return false;
    // A time further ahead than any menu holds the game off was set before
    // the clock stepped back (or by a game session of its own).
    uint64_t until = __atomic_load_n(&r.bus.block->menu_shown_until, __ATOMIC_RELAXED);
    return now < until && until - now <= kMenuBlockMs;
}

}  // namespace

Str pad_button_name(PadButton button, bool playstation) {
    const ButtonNames& n = kButtonNames[static_cast<size_t>(button)];
    return playstation ? n.playstation : n.xbox;
}

Status show_button_prompt(Runtime& runtime, Str label, Binding keys, PadButton button, uint32_t duration_ms,
                          uint64_t now_ms) {
    if (label.empty() || label.size() > kLabelLimit || !utf8_valid(label))
        return RuntimeError::invalid("a prompt's label is 1 to 48 bytes of UTF-8");
    if (static_cast<size_t>(button) > static_cast<size_t>(PadButton::None))
        return RuntimeError::invalid("no such gamepad button");
    ButtonPrompts& p = runtime.prompts;
    uint64_t until = duration_ms == 0 ? 0 : now_ms + duration_ms;
    for (ButtonPrompt& q : p.items) {
        if (q.label == label) {
            q.keys = format_binding(keys);
            q.button = button;
            q.until_ms = until;
            publish_records(runtime);
            return {};
        }
    }
    if (p.items.size() == kMaxPrompts) return RuntimeError::refused("16 prompts are on screen already");
    p.items.push(ButtonPrompt{String(label), format_binding(keys), button, until});
    publish_records(runtime);
    return {};
}

void hide_button_prompt(Runtime& runtime, Str label) {
    Vec<ButtonPrompt>& items = runtime.prompts.items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].label == label) {
            // Kept in order: the text reads the same way from frame to frame.
            for (size_t k = i + 1; k < items.size(); ++k) std::swap(items[k - 1], items[k]);
            items.pop();
            publish_records(runtime);
            return;
        }
    }
}

void poll_button_prompts(Runtime& r, const KeyState& keys, uint64_t now) {
    ButtonPrompts& p = r.prompts;
    if (!p.active()) return;
    bool changed = false;
    PromptStyle style = p.style;
    if (pad_active(pad_snapshot()))
        style = PromptStyle::Gamepad;
    else if (keyboard_active(keys))
        style = PromptStyle::Keyboard;
    changed = style != p.style;
    p.style = style;

    if (!p.looked_for_ps || elapsed(p.ps_checked_ms, now) >= kPsLookMs) {
        p.looked_for_ps = true;
        p.ps_checked_ms = now;
        bool ps = false;
        if (r.bus.block != nullptr)
            for (const BusMod& m : list_mods(r)) ps = ps || (m.running && m.name == kPsNamesMod);
        changed = changed || ps != p.playstation;
        p.playstation = ps;
    }

    for (size_t i = p.items.size(); i-- > 0;) {
        if (p.items[i].until_ms == 0 || now < p.items[i].until_ms) continue;
        for (size_t k = i + 1; k < p.items.size(); ++k) std::swap(p.items[k - 1], p.items[k]);
        p.items.pop();
        changed = true;
    }
    if (changed) publish_records(r);
}

void draw_button_prompts(Runtime& r, uint64_t now) {
    ButtonPrompts& p = r.prompts;
    if (!p.active()) return;
    if (menu_on_screen(r, now))
        p.next.clear();
    else
        compose(p, p.next);
    if (p.next == p.shown.view()) return;
    if (!p.shown.view().empty()) (void)help_text(gb::kClearHelpText, "", nullptr);
    p.shown.clear();
    if (p.next.view().empty()) return;
    bool shown = false;
    if (Status s = help_text(gb::kShowHelpText, p.next.view(), &shown); !s) {
        log_fmt("button prompts: not shown: {}", s.error());
        p.items.clear();
        return;
    }
    // A help display that isn't up yet is tried again next frame.
    if (shown) std::swap(p.shown, p.next);
}

void stop_button_prompts(Runtime& r) {
    ButtonPrompts& p = r.prompts;
    if (!p.shown.view().empty()) (void)help_text(gb::kClearHelpText, "", nullptr);
    p.shown.clear();
    p.items.clear();
}

}  // namespace quorl
