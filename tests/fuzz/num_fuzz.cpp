// Number parsing and formatting against the C library, bit for bit. The whole
// input is read as a number's text; its first bytes are also taken as the
// bits of a double, a float and an integer, and a count of decimals.
// Properties: parse_f64/parse_f32 accept exactly the decimal grammar (sign,
// digits with an optional point, exponent; inf, infinity, nan) and give
// strtod's/strtof's value; the shortest text reads back to the same bits and
// has the digits of printf's "%.*e" at the shortest length that reads back;
// fixed notation is printf's "%.*f"; integers are printf's "%llu", "%llx" and
// "%llX".
#include "fuzz_support.h"
#include "num.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace quorl;
using quorl::fuzz::check;

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != b[i]) return false;
    return true;
}

// The grammar both readers take: the C library's decimal form without white
// space, hexadecimal or NaN payloads.
bool in_grammar(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::string_view word = s.substr(i);
    if (equal_nocase(word, "inf") || equal_nocase(word, "infinity") || equal_nocase(word, "nan")) return true;
    size_t digits = 0;
    while (i < s.size() && digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

template <class T>
bool same(T a, T b) {
    if (std::isnan(a)) return std::isnan(b);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void check_parsing(const std::string& text) {
    bool grammar = text.find('\0') == std::string::npos && in_grammar(text);
    double d = 7;
    float f = 7;
    bool d_ok = rt::parse_f64(rt::Str(text), &d);
    bool f_ok = rt::parse_f32(rt::Str(text), &f);
    check(d_ok == grammar && f_ok == grammar);
    if (!grammar) {
        check(d == 7 && f == 7);
        return;
    }
    check(same(d, std::strtod(text.c_str(), nullptr)));
    check(same(f, std::strtof(text.c_str(), nullptr)));
}

// The digits of printf's "%.{n-1}e": the n-digit decimal nearest to |v|.
std::string printf_digits(double v, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, std::fabs(v));
    std::string out;
    for (char* p = buf; *p != 'e'; ++p)
        if (digit(*p)) out += *p;
    return out;
}

// printf's nearest n digits read back to v.
bool reads_back(double v, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, v);
    return same(std::strtod(buf, nullptr), v);
}
bool reads_back(float v, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, static_cast<double>(v));
    return same(std::strtof(buf, nullptr), v);
}

// 0.{digits} × 10^point, signed as v, reads back to v.
template <class T>
bool digits_read_back(T v, const char* digits, int n, int point) {
    std::string text = (v < 0 ? "-0." : "0.") + std::string(digits, n) + "e" + std::to_string(point);
    if constexpr (sizeof(T) == 8)
        return same(std::strtod(text.c_str(), nullptr), v);
    else
        return same(std::strtof(text.c_str(), nullptr), v);
}

template <class T>
void check_shortest(T v) {
    rt::String text;
    rt::append_shortest(text, v);
    std::string s(text.view());
    if (std::isnan(v)) return check(s == "NaN");
    if (std::isinf(v)) return check(s == (v < 0 ? "-inf" : "inf"));
    check(s.find_first_of("eE") == std::string::npos);
    T back;
    if constexpr (sizeof(T) == 8)
        check(rt::parse_f64(text.view(), &back) && same(back, std::strtod(s.c_str(), nullptr)));
    else
        check(rt::parse_f32(text.view(), &back) && same(back, std::strtof(s.c_str(), nullptr)));
    check(same(back, v));
    if (v == 0) return;

    char digits[24];
    int point = 0;
    int n = rt::shortest_digits(v, digits, &point);
    check(n >= 1 && n <= 17 && digits_read_back(v, digits, n, point));
    // Away from a power of two the values that read back to v lie evenly
    // around it: no shorter text does, and the nearest of n digits is printf's.
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    Bits mantissa = std::bit_cast<Bits>(v) & ((Bits(1) << (sizeof(T) == 8 ? 52 : 23)) - 1);
    if (mantissa != 0) {
        if (n > 1) check(!reads_back(v, n - 1));
        check(std::string(digits, n) == printf_digits(static_cast<double>(v), n));
    }
}

void check_fixed(double v, unsigned decimals) {
    rt::String text;
    rt::append_fixed(text, v, decimals);
    if (std::isnan(v)) return check(text.view() == "NaN");
    std::string want(400, '\0');
    int n = std::snprintf(want.data(), want.size(), "%.*f", static_cast<int>(decimals), v);
    want.resize(static_cast<size_t>(n));
    check(text.view() == want);
}

void check_integers(uint64_t v) {
    char buf[32], want[32];
    int n = rt::u64_to_chars(buf, v);
    std::snprintf(want, sizeof want, "%llu", static_cast<unsigned long long>(v));
    check(std::string(buf, n) == want);
    n = rt::u64_to_hex(buf, v, false);
    std::snprintf(want, sizeof want, "%llx", static_cast<unsigned long long>(v));
    check(std::string(buf, n) == want);
    n = rt::u64_to_hex(buf, v, true);
    std::snprintf(want, sizeof want, "%llX", static_cast<unsigned long long>(v));
    check(std::string(buf, n) == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::host();
    check_parsing(std::string(reinterpret_cast<const char*>(data), size));

    uint8_t bytes[9] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    uint64_t bits64;
    uint32_t bits32;
    std::memcpy(&bits64, bytes, 8);
    std::memcpy(&bits32, bytes, 4);
    double d = std::bit_cast<double>(bits64);
    check_shortest(d);
    check_shortest(std::bit_cast<float>(bits32));
    check_fixed(d, bytes[8] % 41u);
    check_integers(bits64);
    return 0;
}
