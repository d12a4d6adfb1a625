// Number conversion without a C library: integers, floating point in fixed
// notation correctly rounded, the shortest text that reads back to the same
// value, and a correctly rounding decimal parser. Every file format and log
// line of the library relies on these to the last digit.
#pragma once

#include "text.h"

#include <stdint.h>

namespace quorl::rt {

// Decimal digits of an unsigned integer; returns the number of characters
// written to buf (at least 20 bytes).
int u64_to_chars(char* buf, uint64_t v);
// Hexadecimal digits, lower or upper case; buf at least 16 bytes.
int u64_to_hex(char* buf, uint64_t v, bool upper);

// The shortest digits d1..dn and exponent e with value = 0.d1..dn * 10^e that
// read back to v (among those of that length, the one nearest to v), written
// in plain positional notation without an exponent: 0.1, 100, 1e21 as
// "1000000000000000000000", 5e-324 as "0.000…5". NaN is "NaN", infinities
// "inf" and "-inf"; negative zero is "-0".
void append_shortest(String& out, double v);
void append_shortest(String& out, float v);

// The text append_shortest(float) gives, written at `out` (at least
// kShortFloatRoom bytes, which it may write past the text), for zero and for
// the finite v of shortest digits 0.d1..dn * 10^point with point from
// kShortFloatMinPoint to kShortFloatMaxPoint (|v| from about 1e-7 to below
// 1e16); gives its size, or 0 for any other v.
inline constexpr size_t kShortFloatRoom = 24;
inline constexpr int kShortFloatMinPoint = -6;
inline constexpr int kShortFloatMaxPoint = 16;
size_t short_float_text(char* out, float v);

// Like printf("%.*f", decimals, v): the exact value rounded to `decimals`
// places, ties to even. decimals may be 0 to 40.
void append_fixed(String& out, double v, unsigned decimals);

// Appends the n bytes at p: up to 16 in two blocks that may overlap, without
// the host's copy service (for a number's or a label's few bytes, cheaper
// than its call).
inline void append_short(String& out, const char* p, size_t n) {
    if (n > 16) return out.append(p, n);
    copy_inline(out.extend(n), p, n);
}

// The raw shortest digits of a finite, nonzero |v|: writes up to 17 ASCII
// digits into digits and returns their count; *point is the decimal exponent
// so that |v| ≈ 0.digits × 10^point. For tests and the formatters above.
int shortest_digits(double v, char* digits, int* point);
int shortest_digits(float v, char* digits, int* point);

// Reads the whole text as a decimal floating-point number: an optional sign,
// digits with an optional ".", an optional exponent ("e" or "E", sign,
// digits); also "inf", "infinity" and "nan" in any case. The result is the
// nearest representable value (ties to even); overflow gives infinity.
// Returns false for any other text.
bool parse_f64(Str text, double* out);
bool parse_f32(Str text, float* out);

// The plain decimals parse_f64 reads with one division: digits, then a point
// and digits or not, kPlainDigits digits at most in all. Their digits as an
// integer (below 2^53) and 10^decimals are both exact doubles, so the one
// correctly rounded quotient is the correctly rounded value: the value of
// such a text is plain_decimal(its digits, the count after the point).
inline constexpr size_t kPlainDigits = 15;
inline double plain_decimal(uint64_t digits, size_t decimals) {
    static constexpr double kExactPow10[kPlainDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double v = static_cast<double>(digits);
    return decimals == 0 ? v : v / kExactPow10[decimals];
}

}  // namespace quorl::rt
