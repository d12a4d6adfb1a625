// Owned text and the small string helpers every parser here uses.
#include "text.h"

#include "link.h"

namespace quorl::rt {

void String::append(Str s) {
    m_bytes.append(s.data(), s.size());
}

const char* String::c_str() {
    m_bytes.push('\0');
    m_bytes.pop();
    return m_bytes.data();
}

bool String::operator==(Str other) const { return str_equal(view(), other); }

bool str_equal(Str a, Str b) { return a.size() == b.size() && bytes_equal(a.data(), b.data(), a.size()); }

bool str_equal_ascii_nocase(Str a, Str b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool starts_with(Str s, Str prefix) { return s.size() >= prefix.size() && str_equal(s.substr(0, prefix.size()), prefix); }
bool ends_with(Str s, Str suffix) {
    return s.size() >= suffix.size() && str_equal(s.substr(s.size() - suffix.size()), suffix);
}

namespace {
// Length of the Unicode white-space character at the start of s, or 0.
size_t space_at_start(Str s) {
    if (s.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return is_ascii_space(static_cast<char>(c)) ? 1 : 0;
    auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;    // U+1680
    if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the white-space character that ends s, or 0.
size_t space_at_end(Str s) {
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        Str tail = s.substr(s.size() - len);
        // Only a lead byte may start the candidate.
        if (len > 1 && (static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
        if (space_at_start(tail) == len) return len;
    }
    return 0;
}
}  // namespace

Str trim(Str s) {
    for (size_t n; (n = space_at_start(s)) != 0;) s.remove_prefix(n);
    for (size_t n; (n = space_at_end(s)) != 0;) s.remove_suffix(n);
    return s;
}

String lower_ascii(Str s) {
    String out;
    out.reserve(s.size());
    for (char c : s) out.push(ascii_lower(c));
    return out;
}

}  // namespace quorl::rt
