/*
 * Reads timed script lines by cutting them into words or characters and checking each piece,
 * keeping no state between calls. A press goes through parse_timed, which peels the options off
 * the end of the line, then through binding_keys and check_repeat. Typed text is checked one
 * character at a time by typed_binding. The parsers fill a local record and copy it to `out` only
 * once all checks have passed, so a failed call leaves the caller's record as it was. Where an
 * error text is given, `error` may be null.
 */
#include "input_scripts.h"

#include "key_names.h"

#include <cctype>
#include <cmath>
#include <sstream>

namespace sim {

namespace {

bool same_nocase(const std::string& a, const char* b) {
    size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// "12.5s", "300ms" or a plain number of seconds.
bool parse_seconds(const std::string& text, double* out) {
    // "ms" is tested before "s" because "300ms" ends in both: cutting only the "s" would leave
    // "300m", which fails below. Here "300ms" becomes 300 * 0.001 = 0.3.
    std::string t = text;
    double scale = 1;
    if (t.size() > 2 && t.compare(t.size() - 2, 2, "ms") == 0) {
        t.resize(t.size() - 2);
        scale = 0.001;
    } else if (t.size() > 1 && t.back() == 's') {
        t.pop_back();
    }
    if (t.empty()) return false;
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(t, &used);
    } catch (const std::exception&) {
        return false;
    }
    // stod stops quietly at the first character it can't use, so `used` catches "12abc". Writing
    // !(v >= 0) instead of v < 0 turns away NaN along with negative numbers.
    if (used != t.size() || !(v >= 0) || !std::isfinite(v)) return false;
    *out = v * scale;
    return true;
}

}  // namespace

// Collects the modifiers and the key first and fills `vks` only at the end, so a failed call
// leaves it empty.
bool binding_keys(const std::string& binding, std::vector<uint8_t>* vks, std::string* error) {
    vks->clear();
    bool ctrl = false, shift = false, alt = false;
    int modifier_words = 0;
    int key = -1;
    std::stringstream parts(binding);
    std::string token;
    std::vector<std::string> tokens;
    while (std::getline(parts, token, '+')) tokens.push_back(trimmed(token));
    // getline gives no empty last piece after a trailing '+'. Without this token "Ctrl+" would
    // pass as Ctrl held alone; with it the empty name is looked up like any other.
    if (!binding.empty() && binding.back() == '+') tokens.push_back("");
    for (const std::string& t : tokens) {
        if (same_nocase(t, "ctrl") || same_nocase(t, "control")) {
            ctrl = true;
            ++modifier_words;
            continue;
        }
        if (same_nocase(t, "shift")) {
            shift = true;
            ++modifier_words;
            continue;
        }
        if (same_nocase(t, "alt")) {
            alt = true;
            ++modifier_words;
            continue;
        }
        int found = -1;
        for (uint32_t i = 0; i < quorl::kKeyCount && found < 0; ++i)
            if (same_nocase(t, quorl::kKeyTable[i].name)) found = static_cast<int>(i);
        // The extra names are further spellings of keys in kKeyTable: `key` is an index into that
        // table, and the table's own names win.
        for (const quorl::ExtraKeyName& e : quorl::kExtraKeyNames)
            if (found < 0 && same_nocase(t, e.name)) found = static_cast<int>(e.key);
        if (found < 0) {
            if (error) *error = "unknown key name `" + t + "` in `" + binding + "`";
            return false;
        }
        // Naming the same key twice, as in "A+A", fails here too.
        if (key >= 0) {
            if (error) *error = "`" + binding + "` names more than one key";
            return false;
        }
        key = found;
    }
    // Modifiers alone are a press too ("Ctrl+Shift" holds both).
    if (key < 0 && modifier_words == 0) {
        // Reached by the empty binding, which yields no tokens at all.
        if (error) *error = "`" + binding + "` names no key";
        return false;
    }
    if (ctrl) vks->insert(vks->end(), {quorl::kVkCtrl, quorl::kVkLeftCtrl});
    if (shift) vks->insert(vks->end(), {quorl::kVkShift, quorl::kVkLeftShift});
    if (alt) vks->insert(vks->end(), {quorl::kVkAlt, quorl::kVkLeftAlt});
    if (key >= 0) {
        uint8_t vk = quorl::kKeyTable[key].vk;
        // A named key may have a code that a modifier already put in the list; each code is listed
        // once.
        bool listed = false;
        for (uint8_t v : *vks) listed = listed || v == vk;
        if (!listed) vks->push_back(vk);
    }
    return true;
}

// Options are taken from the last word backwards until one isn't recognised. "10s Down x5 every
// 250ms" has five words: "every 250ms" brings `last` to 3, "x5" brings it to 2, and "Down" is left
// as the only word. The loop stops at 2, so at least one word remains after the time. No error
// text is given here; callers write their own.
bool parse_timed(const std::string& text, TimedScript* out) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    TimedScript t;
    if (words.size() < 2 || !parse_seconds(words[0], &t.at)) return false;
    size_t last = words.size();
    auto is_ms = [](const std::string& w) { return w.size() > 2 && w.compare(w.size() - 2, 2, "ms") == 0; };
    for (bool more = true; more && last > 2;) {
        const std::string& w = words[last - 1];
        double v = 0;
        more = false;
        // This is tried before the hold, which would otherwise take the "250ms" of "every 250ms".
        // The tests on `every` and `hold` ask whether they were set, so "0ms" counts as given, and
        // a second hold stays among the words.
        if (!t.every && last > 3 && words[last - 2] == "every" && parse_seconds(w, &v)) {
            t.every = v;
            last -= 2;
            more = true;
        } else if (!t.hold && is_ms(w) && parse_seconds(w, &v)) {
            t.hold = v;
            --last;
            more = true;
        } else if (t.count == 1 && w.size() > 1 && w[0] == 'x' &&
                   w.find_first_not_of("0123456789", 1) == std::string::npos && w.size() < 8) {
            // The size limit allows at most six digits, so stoul can't overflow. "x0" is let
            // through for check_repeat to refuse.
            t.count = static_cast<uint32_t>(std::stoul(w.substr(1)));
            --last;
            more = true;
        }
    }
    t.words.assign(words.begin() + 1, words.begin() + static_cast<std::ptrdiff_t>(last));
    *out = std::move(t);
    return true;
}

bool check_repeat(double hold, uint32_t count, double every, std::string* error) {
    if (count == 0) {
        if (error) *error = "a press repeated 0 times is no press";
        return false;
    }
    // Equal times fail as well, since each release would fall on the next press. A single press
    // skips this test and may be held longer than the spacing.
    if (count > 1 && !(hold < every)) {
        if (error)
            *error = "repeated presses must be held (" + std::to_string(std::lround(hold * 1000)) +
                     " ms) for less than their spacing (" + std::to_string(std::lround(every * 1000)) + " ms)";
        return false;
    }
    return true;
}

bool parse_press(const std::string& text, KeyPress* out, std::string* error) {
    TimedScript t;
    if (!parse_timed(text, &t)) {
        if (error)
            *error = "a press reads \"{seconds}s {binding} [{hold}ms] [x{count}] [every {spacing}]\", e.g. "
                     "\"12.5s Ctrl+End\"; got \"" + text + "\"";
        return false;
    }
    KeyPress p;
    p.at = t.at;
    // The words are joined without spaces, so "Ctrl + End" reads as "Ctrl+End". A stray word
    // therefore ends up in the key name, and "Down fast" is looked up as "Downfast".
    for (const std::string& w : t.words) p.key += w;
    if (t.hold) p.hold = *t.hold;
    p.count = t.count;
    if (t.every) p.every = *t.every;
    std::vector<uint8_t> vks;
    // The codes are thrown away: this only proves that the binding can be read, and the record
    // keeps its text.
    if (!binding_keys(p.key, &vks, error) || !check_repeat(p.hold, p.count, p.every, error)) return false;
    *out = p;
    return true;
}

bool typed_binding(char c, std::string* binding, std::string* error) {
    if (c >= 'a' && c <= 'z') *binding = std::string(1, static_cast<char>(c - 'a' + 'A'));
    else if (c >= 'A' && c <= 'Z') *binding = std::string("Shift+") + c;
    else if (c >= '0' && c <= '9') *binding = std::string(1, c);
    else if (c == ' ') *binding = "Space";
    else if (c == ',') *binding = "Comma";
    else if (c == '-') *binding = "Minus";
    else if (c == '.') *binding = "Period";
    else if (c == '_') *binding = "Shift+Minus";
    else {
        if (error) {
            // Going through unsigned char keeps bytes above 127 positive, so 0xC3 is shown as
            // "byte 195".
            unsigned char u = static_cast<unsigned char>(c);
            std::string shown = u >= 0x20 && u < 0x7F ? "`" + std::string(1, c) + "`" : "byte " + std::to_string(u);
            *error = shown + " can't be typed (letters, digits, space, comma, minus, period and underscore can)";
        }
        return false;
    }
    return true;
}

bool parse_typing(const std::string& text, KeyPress* out, std::string* error) {
    // Only the first space separates, so any further ones belong to the text: "12s  Hi" types a
    // space and then "Hi".
    size_t space = text.find(' ');
    KeyPress p;
    if (space == std::string::npos || space + 1 >= text.size() || !parse_seconds(text.substr(0, space), &p.at)) {
        if (error) *error = "a text to type reads \"{seconds}s {text}\", e.g. \"12s Hello\"; got \"" + text + "\"";
        return false;
    }
    p.text = text.substr(space + 1);
    std::string binding;
    for (char c : p.text)
        if (!typed_binding(c, &binding, error)) return false;
    *out = p;
    return true;
}

bool parse_queued(const std::string& text, QueuedAction* out, std::string* error) {
    std::istringstream in(text);
    std::string when, name, extra;
    QueuedAction a;
    // A third word makes the line fail, so a queued name can't contain spaces.
    if (!(in >> when >> name) || (in >> extra) || !parse_seconds(when, &a.at)) {
        if (error) *error = "a queued name reads \"{seconds}s {name}\", e.g. \"3s fps_auto\"; got \"" + text + "\"";
        return false;
    }
    a.name = name;
    *out = a;
    return true;
}

}  // namespace sim
