// Byte strings: `Str` is a borrowed view, `String` an owned, growable UTF-8
// text on the host's allocator. Neither is NUL-terminated unless asked.
#pragma once

#include "vec.h"

#include <stddef.h>
#include <stdint.h>

#include <string_view>

namespace quorl::rt {

using Str = std::string_view;

class String {
public:
    String() = default;
    String(Str s) { append(s); }
    String(const char* s) : String(Str(s)) {}
    String(String&&) noexcept = default;
    String& operator=(String&&) noexcept = default;
    String(const String&) = delete;
    String& operator=(const String&) = delete;

    String clone() const { return String(view()); }

    Str view() const { return Str(m_bytes.data(), m_bytes.size()); }
    operator Str() const { return view(); }
    const char* data() const { return m_bytes.data(); }
    char* data() { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    char operator[](size_t i) const { return m_bytes[i]; }
    char& operator[](size_t i) { return m_bytes[i]; }

    void push(char c) { m_bytes.push(c); }
    void append(Str s);
    void append(const char* p, size_t n) { append(Str(p, n)); }
    void clear() { m_bytes.clear(); }
    void truncate(size_t n) { m_bytes.truncate(n); }
    void reserve(size_t n) { m_bytes.reserve(n); }
    size_t capacity() const { return m_bytes.capacity(); }
    // n bytes more, for the caller to write (a file read into the text).
    char* extend(size_t n) { return m_bytes.extend(n); }

    // A pointer to the text followed by a NUL (which is not part of the size).
    const char* c_str();

    bool operator==(Str other) const;

private:
    Vec<char> m_bytes;
};

// Byte-wise equality through the host's compare service.
bool str_equal(Str a, Str b);
// ASCII letters compared without regard to case.
bool str_equal_ascii_nocase(Str a, Str b);
bool starts_with(Str s, Str prefix);
bool ends_with(Str s, Str suffix);

// Trims Unicode white space at both ends (ASCII and the UTF-8 encoded spaces).
Str trim(Str s);
inline bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
String lower_ascii(Str s);

}  // namespace quorl::rt
