// Placeholder UTF handling (ASCII-exact) until the full implementation lands.
#include "utf.h"

namespace quorl::rt {

bool utf8_valid(Str bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return true;
}
void utf8_append_lossy(String& out, Str bytes) { out.append(bytes); }
String utf8_lossy(Str bytes) { return String(bytes); }
Vec<char16_t> utf16_from_utf8(Str text) {
    Vec<char16_t> v;
    for (char c : text) v.push(static_cast<unsigned char>(c));
    v.push(0);
    v.pop();
    return v;
}
String utf8_from_utf16(const char16_t* units, size_t count) {
    String s;
    for (size_t i = 0; i < count; ++i) s.push(static_cast<char>(units[i]));
    return s;
}

}  // namespace quorl::rt
