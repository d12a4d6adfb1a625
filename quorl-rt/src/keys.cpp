// Key names, the binding grammar and the [keys] overrides.
#include "keys.h"

#include "fmt.h"

namespace quorl::rt {

namespace {

// Indexed by the numeric value of BindingError, so the texts must stay in the enum's order and a
// new error needs its text at the matching place.
constexpr Str kErrorTexts[] = {
    "empty key binding",
    "unknown key name",
    "a binding is modifiers plus exactly one key, e.g. Ctrl+F5",
};

// Only the high bit counts; the other bits of the byte are ignored.
bool down(const KeyState& s, uint8_t vk) { return (s.down[vk] & 0x80) != 0; }

// Splits at every `sep`, keeping empty parts, so "a,,b" gives three.
template <class Fn>
bool for_each_part(Str text, char sep, Fn fn) {
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        // The last part has no separator after it and takes the rest of the text. An empty text
        // still calls `fn` once, with an empty part.
        Str part = text.substr(start, at == Str::npos ? Str::npos : at - start);
        if (!fn(part)) return false;
        if (at == Str::npos) return true;
        start = at + 1;
    }
}

ParsedBindings failure(BindingError e) {
    ParsedBindings p;
    p.error = e;
    return p;
}

}  // namespace

Str binding_error_text(BindingError e) { return kErrorTexts[static_cast<uint8_t>(e)]; }

// Neither table read checks its index, so a key taken from a raw byte must be tested against
// kKeyCount first.
Str key_name(Key k) { return kKeyTable[static_cast<uint8_t>(k)].name; }
uint8_t key_vk(Key k) { return kKeyTable[static_cast<uint8_t>(k)].vk; }

std::optional<Key> key_from_name(Str name) {
    for (uint32_t i = 0; i < kKeyCount; ++i)
        if (str_equal_ascii_nocase(name, kKeyTable[i].name)) return static_cast<Key>(i);
    for (const ExtraKeyName& e : kExtraKeyNames)
        if (str_equal_ascii_nocase(name, e.name)) return e.key;
    return std::nullopt;
}

ParsedBindings parse_bindings(Str text) {
    Str value = trim(text);
    if (value.empty()) return failure(BindingError::Empty);
    // These words count only as the whole value: in "none, F5" the first part is looked up as a
    // key and fails with UnknownKey.
    if (str_equal_ascii_nocase(value, "none") || str_equal_ascii_nocase(value, "unbound")) {
        ParsedBindings unbound;
        unbound.ok = true;
        return unbound;
    }

    ParsedBindings out;
    // for_each_part reports only success or failure, so the lambdas leave the reason here before
    // they return false.
    BindingError error = BindingError::Empty;
    bool parsed = for_each_part(value, ',', [&](Str raw_part) {
        Str part = trim(raw_part);
        if (part.empty()) {
            error = BindingError::Empty;
            return false;
        }
        Binding b;
        // Key index 0 is Backspace, so `b.key` alone can't show whether a key was named.
        bool have_key = false;
        // Counts words, not distinct flags: "Ctrl+Ctrl" gives 2 and is refused below, while
        // "Ctrl+Ctrl+F5" has a key and reads as Ctrl+F5.
        unsigned modifier_words = 0;
        Key lone_modifier = Key::Ctrl;
        bool tokens_ok = for_each_part(part, '+', [&](Str raw_token) {
            Str token = trim(raw_token);
            // Modifier words come first: "Shift" is the modifier, not the key.
            if (str_equal_ascii_nocase(token, "ctrl") || str_equal_ascii_nocase(token, "control")) {
                b.ctrl = 1;
                lone_modifier = Key::Ctrl;
                ++modifier_words;
                return true;
            }
            if (str_equal_ascii_nocase(token, "shift")) {
                b.shift = 1;
                lone_modifier = Key::Shift;
                ++modifier_words;
                return true;
            }
            if (str_equal_ascii_nocase(token, "alt")) {
                b.alt = 1;
                lone_modifier = Key::Alt;
                ++modifier_words;
                return true;
            }
            // An empty token matches no name, so "Ctrl+" and "Ctrl++F5" both end in UnknownKey.
            std::optional<Key> k = key_from_name(token);
            if (!k) {
                error = BindingError::UnknownKey;
                return false;
            }
            if (have_key) {
                error = BindingError::NotOneKey;
                return false;
            }
            have_key = true;
            b.key = static_cast<uint8_t>(*k);
            return true;
        });
        if (!tokens_ok) return false;
        if (!have_key) {
            if (modifier_words != 1) {
                error = BindingError::NotOneKey;
                return false;
            }
            // A modifier alone becomes the key and keeps its flag: "Shift" gives shift = 1 and key
            // = Shift, equal to bind(Key::Shift). binding_down relies on that flag, as it compares
            // the held modifiers first.
            b.key = static_cast<uint8_t>(lone_modifier);
        }
        if (!out.bindings.contains(b)) out.bindings.push(b);
        return true;
    });
    // One bad part fails the whole value; bindings already gathered from earlier parts are
    // dropped.
    if (!parsed) return failure(error);
    out.ok = true;
    return out;
}

void append_binding(String& out, Binding b) {
    Key k = static_cast<Key>(b.key);
    // A modifier that is itself the key isn't also written as a prefix, so the lone binding prints
    // as "Ctrl", not "Ctrl+Ctrl".
    if (b.ctrl && k != Key::Ctrl) out.append("Ctrl+");
    if (b.shift && k != Key::Shift) out.append("Shift+");
    if (b.alt && k != Key::Alt) out.append("Alt+");
    out.append(b.key < kKeyCount ? key_name(k) : Str("?"));
}

String format_binding(Binding b) {
    String s;
    append_binding(s, b);
    return s;
}

void append_bindings(String& out, std::span<const Binding> list) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out.append(", ");
        append_binding(out, list[i]);
    }
}

uint8_t modifier_mask(const KeyState& s) {
    uint8_t m = 0;
    // Either the generic code or one side's code is enough to count the modifier as held.
    if (down(s, kVkCtrl) || down(s, kVkLeftCtrl) || down(s, kVkRightCtrl)) m |= kCtrl;
    if (down(s, kVkShift) || down(s, kVkLeftShift) || down(s, kVkRightShift)) m |= kShift;
    if (down(s, kVkAlt) || down(s, kVkLeftAlt) || down(s, kVkRightAlt)) m |= kAlt;
    return m;
}

bool key_down(const KeyState& s, Key k) {
    switch (k) {
    // Modifiers go through the mask so that a left or right variant counts too.
    case Key::Ctrl: return (modifier_mask(s) & kCtrl) != 0;
    case Key::Shift: return (modifier_mask(s) & kShift) != 0;
    case Key::Alt: return (modifier_mask(s) & kAlt) != 0;
    default: return static_cast<uint8_t>(k) < kKeyCount && down(s, key_vk(k));
    }
}

// The held modifiers must match exactly: Ctrl+F5 isn't down while Shift is held as well.
bool binding_down(const KeyState& s, Binding b) { return binding_down(s, modifier_mask(s), b); }

void dedupe_bindings(Vec<Binding>& list) {
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < kept && !seen; ++j) seen = list[j] == list[i];
        // Compacts in place: `kept` never passes `i`, so no unread element is overwritten. F1, F2,
        // F1 leaves F1, F2 with `kept` at 2.
        if (!seen) list[kept++] = list[i];
    }
    list.truncate(kept);
}

void apply_key_overrides(std::span<KeyOverrideTarget> actions, std::span<const ConfigEntry> entries,
                         bool single_mod, Vec<String>& warnings) {
    Vec<NamedValue> keys = section_entries(entries, "keys");
    FileWarnings capped(warnings, Str());
    for (KeyOverrideTarget& a : actions) {
        for (const NamedValue& e : keys) {
            if (!str_equal(e.name, a.name)) continue;
            ParsedBindings p = parse_bindings(e.value);
            if (p.ok)
                *a.bindings = std::move(p.bindings);
            else if (capped.take())
                warnings.push(format("`keys.{}` = {}: {}; keeping the default", a.name, e.value,
                                     binding_error_text(p.error)));
            // The first entry with the action's name decides, even when it failed to parse; later
            // ones aren't tried.
            break;
        }
    }
    if (single_mod) {
        for (const NamedValue& e : keys) {
            bool known = false;
            for (const KeyOverrideTarget& a : actions) known = known || str_equal(e.name, a.name);
            if (!known && capped.take()) warnings.push(format("`keys.{}`: no action has that name", e.name));
        }
    }
    capped.finish();
    // Runs over every action, because defaults that no entry replaced haven't been through the
    // duplicate check in parse_bindings.
    for (KeyOverrideTarget& a : actions) dedupe_bindings(*a.bindings);
}

}  // namespace quorl::rt
