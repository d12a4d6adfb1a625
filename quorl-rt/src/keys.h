// Hotkeys: the Binding (modifiers plus exactly one key), its text form as
// users write it in [keys] and the log shows it, the checks applied to user
// overrides, and the key-state tests the tick's poll is made of.
#pragma once

#include "config.h"
#include "key_names.h"
#include "link.h"
#include "sys.h"
#include "text.h"
#include "vec.h"

#include <stdint.h>

#include <optional>
#include <span>

namespace quorl {

// Four bytes: Ctrl, Shift and Alt flags (0 or 1) and the key's index. A
// binding whose key is itself a modifier carries that modifier's flag.
struct Binding {
    uint8_t ctrl = 0;
    uint8_t shift = 0;
    uint8_t alt = 0;
    uint8_t key = 0;
    bool operator==(const Binding&) const = default;
};
static_assert(sizeof(Binding) == 4);

// Modifier flags for bind().
enum Modifiers : uint8_t { kNoMods = 0, kCtrl = 1, kShift = 2, kAlt = 4 };

// The way a mod writes its default hotkeys: bind(kCtrl, Key::F5),
// bind(kCtrl | kShift, Key::Home), bind(Key::Shift).
constexpr Binding bind(unsigned mods, Key k) {
    Binding b;
    b.ctrl = (mods & kCtrl) != 0 || k == Key::Ctrl;
    b.shift = (mods & kShift) != 0 || k == Key::Shift;
    b.alt = (mods & kAlt) != 0 || k == Key::Alt;
    b.key = static_cast<uint8_t>(k);
    return b;
}
constexpr Binding bind(Key k) { return bind(kNoMods, k); }

}  // namespace quorl

namespace quorl::rt {

// 256 bytes indexed by virtual-key code, high bit set when the key is down.
using KeyState = KeySnapshot;

enum class BindingError : uint8_t {
    Empty = 0,       // "empty key binding"
    UnknownKey = 1,  // "unknown key name"
    NotOneKey = 2,   // "a binding is modifiers plus exactly one key, e.g. Ctrl+F5"
};
Str binding_error_text(BindingError e);

// A parse either fails with one error or gives a list of distinct bindings;
// an empty list means the value said "none" or "unbound".
struct ParsedBindings {
    bool ok = false;
    BindingError error = BindingError::Empty;
    Vec<Binding> bindings;
};
ParsedBindings parse_bindings(Str text);

// "Ctrl+Shift+Home", "Ctrl", "Alt+Numpad5".
void append_binding(String& out, Binding b);
String format_binding(Binding b);
// The list joined by ", ".
void append_bindings(String& out, std::span<const Binding> list);

Str key_name(Key k);
uint8_t key_vk(Key k);
// A canonical or extra key name, ASCII case-insensitive.
std::optional<Key> key_from_name(Str name);

bool key_down(const KeyState& state, Key k);
bool binding_down(const KeyState& state, Binding b);

// The modifiers held in a snapshot as Modifiers flags; binding_down with the
// mask worked out once, for the per-tick poll over every binding.
uint8_t modifier_mask(const KeyState& state);
inline bool binding_down(const KeyState& state, uint8_t mods_held, Binding b) {
    uint8_t want = static_cast<uint8_t>(b.ctrl | (b.shift << 1) | (b.alt << 2));
    if (want != mods_held || b.key >= kKeyCount) return false;
    // A modifier key is down exactly when its flag matched.
    Key k = static_cast<Key>(b.key);
    if (k == Key::Ctrl || k == Key::Shift || k == Key::Alt) return true;
    return (state.down[kKeyTable[b.key].vk] & 0x80) != 0;
}

// A key, binding or button seen from tick to tick: it counts once, on the
// tick it goes down, unless it went up less than 50 ms before (contact
// bounce). Hotkeys and menus both count their presses this way.
inline constexpr uint64_t kKeyBounceMs = 50;
struct KeyEdge {
    bool down = false;      // on the previous tick
    bool released = false;  // it went up at least once: release_ms holds when
    uint64_t release_ms = 0;

    // Takes this tick's state; true on a press that counts.
    bool press(bool down_now, uint64_t now_ms) {
        bool counts = false;
        if (down_now && !down) {
            counts = !(released && elapsed(release_ms, now_ms) < kKeyBounceMs);
        } else if (!down_now && down) {
            released = true;
            release_ms = now_ms;
        }
        down = down_now;
        return counts;
    }
};

// Keeps the first of equal bindings.
void dedupe_bindings(Vec<Binding>& list);

// One action's bindings as the overrides see them.
struct KeyOverrideTarget {
    Str name;
    Vec<Binding>* bindings;
};
// Lays the [keys] section of `entries` over the actions' defaults. Warnings
// are appended without the "config: " prefix. With several mods in the
// process the section is shared, so names of no action are only reported
// when `single_mod` is set.
void apply_key_overrides(std::span<KeyOverrideTarget> actions, std::span<const ConfigEntry> entries,
                         bool single_mod, Vec<String>& warnings);

}  // namespace quorl::rt
