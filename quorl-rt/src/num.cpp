// Number conversion without a C library. Everything here is integer
// arithmetic, so the results do not depend on the floating-point environment
// the host leaves behind (rounding mode, precision control).
//
// Index of this file:
//   [SECTION] Integers
//   [SECTION] Helpers: bit patterns, 128-bit powers of ten, a small bignum
//   [SECTION] Shortest digits (Schubfach)
//   [SECTION] Fixed notation
//   [SECTION] Parsing
#include "num.h"

#include "fatal.h"
#include "num_pow10.h"

#include <bit>

namespace quorl::rt {

using namespace num_detail;

namespace {

using u128 = unsigned __int128;

// ---------------------------------------------------------------------------
// [SECTION] Integers

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int decimal_length(uint64_t v) {
    int n = 1;
    while (v >= 10000) {
        v /= 10000;
        n += 4;
    }
    if (v >= 100) {
        v /= 100;
        n += 2;
    }
    return v >= 10 ? n + 1 : n;
}

// Writes exactly `len` digits of v (len = decimal_length(v), or more for
// leading zeros) ending at buf + len.
void write_digits(char* buf, uint64_t v, int len) {
    char* p = buf + len;
    while (v >= 100) {
        unsigned pair = static_cast<unsigned>(v % 100) * 2;
        v /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
    if (v >= 10) {
        unsigned pair = static_cast<unsigned>(v) * 2;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    } else {
        *--p = static_cast<char>('0' + v);
    }
    while (p > buf) *--p = '0';
}

}  // namespace

int u64_to_chars(char* buf, uint64_t v) {
    int n = decimal_length(v);
    write_digits(buf, v, n);
    return n;
}

int u64_to_hex(char* buf, uint64_t v, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = v == 0 ? 1 : (67 - std::countl_zero(v)) / 4;
    for (int i = n - 1; i >= 0; --i) {
        buf[i] = digits[v & 15];
        v >>= 4;
    }
    return n;
}

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Helpers: bit patterns, 128-bit powers of ten, a small bignum

// The two binary formats, described by their significand width (with the
// hidden bit) and the exponents of the least significant bit of the smallest
// and the largest finite values.
struct Format {
    int bits;          // 53 or 24
    int min_exp;       // -1074 or -149
    int max_exp;       // 971 or 104
    int exp_field;     // 11 or 8
};
constexpr Format kDouble{53, -1074, 971, 11};
constexpr Format kFloat{24, -149, 104, 8};

// A finite value as c * 2^q.
struct Binary {
    bool negative;
    bool finite;
    bool nan;
    uint64_t c;  // 0 for zero
    int q;
    bool lower_closer;  // the gap to the next smaller value is half the upper one
};

Binary decompose(uint64_t bits, const Format& f) {
    int frac_bits = f.bits - 1;
    uint64_t frac = bits & ((uint64_t{1} << frac_bits) - 1);
    int field = static_cast<int>((bits >> frac_bits) & ((1u << f.exp_field) - 1));
    Binary b{};
    b.negative = (bits >> (frac_bits + f.exp_field)) != 0;
    if (field == (1 << f.exp_field) - 1) {
        b.nan = frac != 0;
        return b;
    }
    b.finite = true;
    if (field == 0) {
        b.c = frac;
        b.q = f.min_exp;
    } else {
        b.c = frac | (uint64_t{1} << frac_bits);
        b.q = f.min_exp + field - 1;
        b.lower_closer = frac == 0 && field > 1;
    }
    return b;
}

// Bits of c * 2^q, where c < 2^bits and either c >= 2^(bits-1) or q is the
// minimum exponent (a subnormal or zero). q above the maximum is infinity.
uint64_t compose(bool negative, uint64_t c, int q, const Format& f) {
    int frac_bits = f.bits - 1;
    uint64_t sign = uint64_t{negative} << (frac_bits + f.exp_field);
    if (q > f.max_exp) return sign | (((uint64_t{1} << f.exp_field) - 1) << frac_bits);
    uint64_t field = (c >> frac_bits) != 0 ? static_cast<uint64_t>(q - f.min_exp + 1) : 0;
    return sign | (field << frac_bits) | (c & ((uint64_t{1} << frac_bits) - 1));
}

// floor(q * log2(10)), floor(log10(2^e)) and floor(log10(3/4 * 2^e)),
// exact over the ranges used here (checked by the table generator).
int floor_log2_pow10(int q) { return (q * 1741647) >> 19; }
int floor_log10_pow2(int e) { return static_cast<int>((int64_t{e} * 661971961083) >> 41); }
int floor_log10_three_quarters_pow2(int e) {
    return static_cast<int>((int64_t{e} * 661971961083 - 274743187321) >> 41);
}

// An unsigned integer of up to kLimbs 32-bit limbs, little-endian. The sizes
// used here are bounded by construction (4096 bits covers an 800-digit
// significand scaled into the subnormal range); exceeding it is a fault.
class BigUint {
public:
    static constexpr int kLimbs = 128;

    explicit BigUint(uint64_t v = 0) {
        m_limb[0] = static_cast<uint32_t>(v);
        m_limb[1] = static_cast<uint32_t>(v >> 32);
        m_size = m_limb[1] != 0 ? 2 : m_limb[0] != 0 ? 1 : 0;
    }
    // Copies only the limbs in use.
    BigUint(const BigUint& o) : m_size(o.m_size) {
        for (int i = 0; i < m_size; ++i) m_limb[i] = o.m_limb[i];
    }
    BigUint& operator=(const BigUint&) = delete;

    bool is_zero() const { return m_size == 0; }

    int bit_length() const {
        if (m_size == 0) return 0;
        return m_size * 32 - std::countl_zero(m_limb[m_size - 1]);
    }

    bool bit(int i) const {
        int limb = i / 32;
        return limb < m_size && ((m_limb[limb] >> (i % 32)) & 1) != 0;
    }

    // Whether any bit below position i is set.
    bool any_below(int i) const {
        int limb = i / 32;
        for (int k = 0; k < limb && k < m_size; ++k)
            if (m_limb[k] != 0) return true;
        if (limb < m_size && (m_limb[limb] & ((uint32_t{1} << (i % 32)) - 1)) != 0) return true;
        return false;
    }

    void mul_add_small(uint32_t mul, uint32_t add) {
        uint64_t carry = add;
        for (int i = 0; i < m_size; ++i) {
            uint64_t t = uint64_t{m_limb[i]} * mul + carry;
            m_limb[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) push_limb(static_cast<uint32_t>(carry));
    }

    void mul_pow5(int n) {
        constexpr uint32_t kPow5_13 = 1220703125;
        while (n >= 13) {
            mul_add_small(kPow5_13, 0);
            n -= 13;
        }
        uint32_t rest = 1;
        while (n-- > 0) rest *= 5;
        if (rest != 1) mul_add_small(rest, 0);
    }

    void mul_pow10(int n) {
        mul_pow5(n);
        shift_left(n);
    }

    void shift_left(int n) {
        if (m_size == 0 || n == 0) return;
        int limbs = n / 32, bits = n % 32;
        int size = m_size + limbs + 1;
        if (size > kLimbs) QUORL_FATAL("number conversion overflow");
        m_limb[size - 1] = 0;
        for (int i = m_size - 1; i >= 0; --i) {
            uint64_t v = uint64_t{m_limb[i]} << bits;
            m_limb[i + limbs + 1] |= static_cast<uint32_t>(v >> 32);
            m_limb[i + limbs] = static_cast<uint32_t>(v);
        }
        for (int i = 0; i < limbs; ++i) m_limb[i] = 0;
        m_size = size;
        trim();
    }

    void shift_right(int n) {
        int limbs = n / 32, bits = n % 32;
        if (limbs >= m_size) {
            m_size = 0;
            return;
        }
        int size = m_size - limbs;
        for (int i = 0; i < size; ++i) {
            uint64_t v = m_limb[i + limbs];
            if (i + limbs + 1 < m_size) v |= uint64_t{m_limb[i + limbs + 1]} << 32;
            m_limb[i] = static_cast<uint32_t>(v >> bits);
        }
        m_size = size;
        trim();
    }

    // this -= o; requires this >= o.
    void sub(const BigUint& o) {
        int64_t borrow = 0;
        for (int i = 0; i < m_size; ++i) {
            int64_t t = int64_t{m_limb[i]} - (i < o.m_size ? int64_t{o.m_limb[i]} : 0) - borrow;
            borrow = t < 0;
            m_limb[i] = static_cast<uint32_t>(t);
        }
        trim();
    }

    // Divides by d in place and returns the remainder.
    uint32_t div_small(uint32_t d) {
        uint64_t rem = 0;
        for (int i = m_size - 1; i >= 0; --i) {
            uint64_t cur = (rem << 32) | m_limb[i];
            m_limb[i] = static_cast<uint32_t>(cur / d);
            rem = cur % d;
        }
        trim();
        return static_cast<uint32_t>(rem);
    }

    uint64_t low_u64() const {
        return (m_size > 0 ? m_limb[0] : 0) | (m_size > 1 ? uint64_t{m_limb[1]} << 32 : 0);
    }

    friend int compare(const BigUint& a, const BigUint& b) {
        if (a.m_size != b.m_size) return a.m_size < b.m_size ? -1 : 1;
        for (int i = a.m_size - 1; i >= 0; --i)
            if (a.m_limb[i] != b.m_limb[i]) return a.m_limb[i] < b.m_limb[i] ? -1 : 1;
        return 0;
    }

private:
    void push_limb(uint32_t v) {
        if (m_size == kLimbs) QUORL_FATAL("number conversion overflow");
        m_limb[m_size++] = v;
    }
    void trim() {
        while (m_size > 0 && m_limb[m_size - 1] == 0) --m_size;
    }

    uint32_t m_limb[kLimbs];
    int m_size;
};

// Writes the decimal digits of v (consumed) into buf and returns their count;
// zero gives no digits. The values formatted here have at most 309 digits.
constexpr int kMaxBigDigits = 320;
int big_to_decimal(BigUint& v, char* buf) {
    uint32_t groups[kMaxBigDigits / 9 + 1];
    int n = 0;
    while (!v.is_zero()) {
        if (n == kMaxBigDigits / 9) QUORL_FATAL("number conversion overflow");
        groups[n++] = v.div_small(1000000000);
    }
    if (n == 0) return 0;
    int len = decimal_length(groups[n - 1]);
    write_digits(buf, groups[n - 1], len);
    for (int i = n - 2; i >= 0; --i) {
        write_digits(buf + len, groups[i], 9);
        len += 9;
    }
    return len;
}

// ---------------------------------------------------------------------------
// [SECTION] Shortest digits (Schubfach)
//
// For v = c * 2^q the rounding interval is [c - 1/2, c + 1/2] * 2^q (half as
// wide below when c is a power of two above the smallest normal); its bounds
// belong to it when c is even, since reading text rounds ties to even. With k
// chosen so that 10^k is at most the interval's width, one of the two
// multiples of 10^k next to v lies in the interval, and at most one multiple of
// 10^(k+1) does: that one if it exists, else the nearer (ties to even) of the
// multiples of 10^k inside. The values are scaled by 4 * 10^-k with a 128-bit
// upper bound of 10^-k and rounded to odd, which keeps every comparison exact.

struct Decimal {
    uint64_t digits;  // no trailing zeros
    int exp10;        // value = digits * 10^exp10
};

Pow10Entry pow10_upper(int k) {
    Pow10Entry g = kPow10[k - kPow10Min];
    g.lo += 1;
    if (g.lo == 0) g.hi += 1;
    return g;
}

uint64_t round_to_odd(const Pow10Entry& g, uint64_t cp) {
    u128 x = static_cast<u128>(g.lo) * cp;
    u128 y = static_cast<u128>(g.hi) * cp + static_cast<uint64_t>(x >> 64);
    return static_cast<uint64_t>(y >> 64) | (static_cast<uint64_t>(y) > 1 ? 1 : 0);
}

uint32_t round_to_odd(uint64_t g, uint32_t cp) {
    uint64_t lo = (g & 0xffffffff) * cp;
    uint64_t hi = (g >> 32) * cp + (lo >> 32);
    return static_cast<uint32_t>(hi >> 32) | ((hi & 0xffffffff) > 1 ? 1 : 0);
}

void strip_trailing_zeros(Decimal& d) {
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        d.exp10 += 1;
    }
}

// The choice between candidates, shared by both widths: vb, vbl, vbr are v and
// its interval bounds scaled by 4 * 10^-k (bounds already made exclusive).
template <class U>
Decimal choose_shortest(U vb, U vbl, U vbr, int k) {
    U s = vb >> 2;
    if (s >= 10) {
        U sp = s / 10;
        bool u_in = vbl <= 40 * sp;
        bool w_in = 40 * sp + 40 <= vbr;
        if (u_in != w_in) return {static_cast<uint64_t>(sp + w_in), k + 1};
    }
    bool u_in = vbl <= 4 * s;
    bool w_in = 4 * s + 4 <= vbr;
    if (u_in != w_in) return {static_cast<uint64_t>(s + w_in), k};
    U mid = 4 * s + 2;
    bool up = vb > mid || (vb == mid && (s & 1) != 0);
    return {static_cast<uint64_t>(s + up), k};
}

Decimal shortest64(uint64_t c, int q, bool lower_closer) {
    bool closed = (c & 1) == 0;
    uint64_t cb = c << 2;
    uint64_t cbr = cb + 2;
    uint64_t cbl = lower_closer ? cb - 1 : cb - 2;
    int k = lower_closer ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
    int h = q + floor_log2_pow10(-k) + 1;
    Pow10Entry g = pow10_upper(-k);
    uint64_t vb = round_to_odd(g, cb << h);
    uint64_t vbl = round_to_odd(g, cbl << h) + (closed ? 0 : 1);
    uint64_t vbr = round_to_odd(g, cbr << h) - (closed ? 0 : 1);
    Decimal d = choose_shortest<uint64_t>(vb, vbl, vbr, k);
    strip_trailing_zeros(d);
    return d;
}

Decimal shortest32(uint32_t c, int q, bool lower_closer) {
    bool closed = (c & 1) == 0;
    uint32_t cb = c << 2;
    uint32_t cbr = cb + 2;
    uint32_t cbl = lower_closer ? cb - 1 : cb - 2;
    int k = lower_closer ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
    int h = q + floor_log2_pow10(-k) + 1;
    // The leading 64 bits of 10^-k, rounded up.
    uint64_t g = kPow10[-k - kPow10Min].hi + 1;
    uint32_t vb = round_to_odd(g, cb << h);
    uint32_t vbl = round_to_odd(g, cbl << h) + (closed ? 0 : 1);
    uint32_t vbr = round_to_odd(g, cbr << h) - (closed ? 0 : 1);
    Decimal d = choose_shortest<uint32_t>(vb, vbl, vbr, k);
    strip_trailing_zeros(d);
    return d;
}

int digits_with_point(const Decimal& d, char* digits, int* point) {
    int n = u64_to_chars(digits, d.digits);
    *point = d.exp10 + n;
    return n;
}

int shortest_of(const Binary& b, bool is_float, char* digits, int* point) {
    if (!b.finite) return 0;
    if (b.c == 0) {
        digits[0] = '0';
        *point = 1;
        return 1;
    }
    Decimal d = is_float ? shortest32(static_cast<uint32_t>(b.c), b.q, b.lower_closer)
                         : shortest64(b.c, b.q, b.lower_closer);
    return digits_with_point(d, digits, point);
}

void append_special(String& out, const Binary& b) {
    if (b.nan)
        out.append("NaN");
    else
        out.append(b.negative ? Str("-inf") : Str("inf"));
}

// Digits 0.d1..dn * 10^point in positional notation.
void append_positional(String& out, bool negative, const char* digits, int n, int point) {
    // point lies in -323..309, so the text fits.
    char buf[360];
    int len = 0;
    if (negative) buf[len++] = '-';
    if (point <= 0) {
        buf[len++] = '0';
        buf[len++] = '.';
        for (int i = 0; i < -point; ++i) buf[len++] = '0';
        for (int i = 0; i < n; ++i) buf[len++] = digits[i];
    } else if (point < n) {
        for (int i = 0; i < point; ++i) buf[len++] = digits[i];
        buf[len++] = '.';
        for (int i = point; i < n; ++i) buf[len++] = digits[i];
    } else {
        for (int i = 0; i < n; ++i) buf[len++] = digits[i];
        for (int i = n; i < point; ++i) buf[len++] = '0';
    }
    out.append(buf, static_cast<size_t>(len));
}

void append_shortest_of(String& out, const Binary& b, bool is_float) {
    if (!b.finite) {
        append_special(out, b);
        return;
    }
    char digits[20];
    int point = 0;
    int n = shortest_of(b, is_float, digits, &point);
    append_positional(out, b.negative, digits, n, point);
}

}  // namespace

int shortest_digits(double v, char* digits, int* point) {
    return shortest_of(decompose(std::bit_cast<uint64_t>(v), kDouble), false, digits, point);
}

int shortest_digits(float v, char* digits, int* point) {
    return shortest_of(decompose(std::bit_cast<uint32_t>(v), kFloat), true, digits, point);
}

void append_shortest(String& out, double v) {
    append_shortest_of(out, decompose(std::bit_cast<uint64_t>(v), kDouble), false);
}

void append_shortest(String& out, float v) {
    append_shortest_of(out, decompose(std::bit_cast<uint32_t>(v), kFloat), true);
}

namespace {

// Writes the n digits (1 to 9) of v < 10^9 at buf and, after them up to
// buf + 8 (+ 1 with nine digits), '0's: the last eight as the bytes of one
// word, made from v in a few multiplications (two groups of four digits,
// each split into pairs, each pair into digits; every lane's quotient exact
// for its range) instead of a division a pair.
[[gnu::always_inline]] inline void write_float_digits(char* buf, uint32_t v, int n) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    if (n == 9) {
        const uint32_t top = v / 100000000u;
        *buf++ = static_cast<char>('0' + top);
        v -= top * 100000000u;
        n = 8;
    }
    const uint32_t high = v / 10000u;
    uint64_t x = high | static_cast<uint64_t>(v - high * 10000u) << 32;  // lanes below 10^4
    const uint64_t hundreds = ((x * 10486u) >> 20) & 0x0000'007F'0000'007Fu;
    x = (x - hundreds * 100u) << 16 | hundreds;  // 16-bit lanes below 100
    const uint64_t tens = ((x * 103u) >> 10) & 0x000F'000F'000F'000Fu;
    x = (x - tens * 10u) << 8 | tens;  // one digit a byte, the first lowest
    x = x >> (8 * (8 - n)) | 0x3030'3030'3030'3030u;
    __builtin_memcpy(buf, &x, 8);
}

}  // namespace

size_t short_float_text(char* out, float v) {
    const Binary b = decompose(std::bit_cast<uint32_t>(v), kFloat);
    if (!b.finite) return 0;
    char* p = out;
    *p = '-';
    p += b.negative ? 1 : 0;
    if (b.c == 0) {
        *p = '0';
        return static_cast<size_t>(p + 1 - out);
    }
    const Decimal d = shortest32(static_cast<uint32_t>(b.c), b.q, b.lower_closer);
    // A float's shortest form has at most 9 digits.
    static constexpr uint32_t kPow10U32[10] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    const uint32_t digits = static_cast<uint32_t>(d.digits);
    // From the bit length: floor(bits * log10(2)) + 1 digits, one more at
    // or past the next power of ten.
    const int bits = 32 - std::countl_zero(digits | 1u);
    int n = (bits * 1233) >> 12;
    n += digits >= kPow10U32[n] ? 1 : 0;
    const int point = d.exp10 + n;
    if (point < kShortFloatMinPoint || point > kShortFloatMaxPoint) return 0;
    // The digits at the end of a block of zeros, then the block copied in
    // one piece or two around the point.
    char block[32];
    __builtin_memset(block, '0', sizeof block);
    if (point <= 0) {
        // "0." then -point zeros, then the digits.
        *p++ = '0';
        *p++ = '.';
        write_float_digits(block + (-point), digits, n);
        __builtin_memcpy(p, block, 16);
        return static_cast<size_t>(p + (-point) + n - out);
    }
    write_float_digits(block, digits, n);
    if (point >= n) {
        // The digits, then point - n zeros.
        __builtin_memcpy(p, block, 16);
        return static_cast<size_t>(p + point - out);
    }
    __builtin_memcpy(p, block, 8);  // the integer part: point < n <= 9, at most 8 digits
    p[point] = '.';
    __builtin_memcpy(p + point + 1, block + point, 8);  // the rest: n - point <= 8 digits
    return static_cast<size_t>(p + n + 1 - out);
}

// ---------------------------------------------------------------------------
// [SECTION] Fixed notation
//
// v = c * 2^q. For q >= 0 the value is an integer. Otherwise the result is
// c * 10^decimals / 2^-q rounded to an integer (ties to even), printed with the
// point placed `decimals` digits from the right: the carry of the rounding
// then moves into the integer part by itself.

namespace {

void append_point_and_zeros(String& out, unsigned decimals) {
    if (decimals == 0) return;
    out.push('.');
    for (unsigned i = 0; i < decimals; ++i) out.push('0');
}

// Appends the integer n (as digits, at least decimals + 1 of them) with a point
// before the last `decimals`.
void append_scaled(String& out, const char* digits, int n, unsigned decimals) {
    int d = static_cast<int>(decimals);
    if (n <= d) {
        out.push('0');
        if (d > 0) out.push('.');
        for (int i = n; i < d; ++i) out.push('0');
        append_short(out, digits, static_cast<size_t>(n));
        return;
    }
    append_short(out, digits, static_cast<size_t>(n - d));
    if (d > 0) {
        out.push('.');
        append_short(out, digits + (n - d), static_cast<size_t>(d));
    }
}

constexpr uint64_t kPow10U64[] = {1,
                                  10,
                                  100,
                                  1000,
                                  10000,
                                  100000,
                                  1000000,
                                  10000000,
                                  100000000,
                                  1000000000,
                                  10000000000,
                                  100000000000,
                                  1000000000000,
                                  10000000000000,
                                  100000000000000,
                                  1000000000000000,
                                  10000000000000000,
                                  100000000000000000,
                                  1000000000000000000,
                                  10000000000000000000u};

}  // namespace

void append_fixed(String& out, double v, unsigned decimals) {
    if (decimals > 40) decimals = 40;
    Binary b = decompose(std::bit_cast<uint64_t>(v), kDouble);
    if (!b.finite) {
        append_special(out, b);
        return;
    }
    if (b.negative) out.push('-');
    char buf[kMaxBigDigits];
    if (b.c == 0 || b.q >= 0) {
        if (b.c == 0) {
            out.push('0');
        } else if (b.q < 11) {
            append_short(out, buf, static_cast<size_t>(u64_to_chars(buf, b.c << b.q)));
        } else {
            BigUint n(b.c);
            n.shift_left(b.q);
            out.append(buf, static_cast<size_t>(big_to_decimal(n, buf)));
        }
        append_point_and_zeros(out, decimals);
        return;
    }
    int shift = -b.q;
    if (decimals <= 19 && shift < 128) {
        // c < 2^53 and 10^decimals < 2^64: the product fits in 128 bits.
        u128 scaled = static_cast<u128>(b.c) * kPow10U64[decimals];
        u128 n = scaled >> shift;
        u128 rem = scaled - (n << shift);
        u128 half = static_cast<u128>(1) << (shift - 1);
        if (rem > half || (rem == half && (n & 1) != 0)) n += 1;
        if ((n >> 64) == 0) {
            int len = u64_to_chars(buf, static_cast<uint64_t>(n));
            append_scaled(out, buf, len, decimals);
            return;
        }
    }
    BigUint scaled(b.c);
    scaled.mul_pow10(static_cast<int>(decimals));
    bool above_half = scaled.bit(shift - 1) && scaled.any_below(shift - 1);
    bool at_half = scaled.bit(shift - 1) && !above_half;
    scaled.shift_right(shift);
    if (above_half || (at_half && (scaled.low_u64() & 1) != 0)) scaled.mul_add_small(1, 1);
    // Below 2^53 * 10^40 the scaled value has at most 56 digits.
    int len = big_to_decimal(scaled, buf);
    append_scaled(out, buf, len, decimals);
}

// ---------------------------------------------------------------------------
// [SECTION] Parsing
//
// The text is first scanned into its significant digits and the position of
// the decimal point. The leading 19 digits w and their power of ten q give a
// 128-bit approximation of w * 10^q (error below two units in its last
// place), which decides the rounding unless the value lies within that error
// of a halfway point. Beyond 19 digits the value lies between w and w + 1
// scaled; when both round alike that is the answer. Otherwise an exact
// computation with big integers decides, over the first 800 significant
// digits: every halfway point has fewer, so later digits only break ties.

namespace {

struct Scanned {
    bool negative = false;
    bool infinite = false;
    bool nan = false;
    bool zero = false;
    const char* sig = nullptr;  // first significant (nonzero) digit
    const char* end = nullptr;  // end of the digits (start of the exponent)
    int64_t point = 0;          // value = 0.S * 10^point, S the significant digits
    uint64_t w = 0;             // the first up to 19 significant digits
    int w_count = 0;
    bool w_truncated = false;   // a nonzero digit follows those 19
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equal_nocase(Str s, Str lower_word) {
    if (s.size() != lower_word.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (ascii_lower(s[i]) != lower_word[i]) return false;
    return true;
}

bool scan(Str text, Scanned& out) {
    const char* p = text.data();
    const char* end = p + text.size();
    if (p != end && (*p == '+' || *p == '-')) {
        out.negative = *p == '-';
        ++p;
    }
    Str rest(p, static_cast<size_t>(end - p));
    if (equal_nocase(rest, "inf") || equal_nocase(rest, "infinity")) {
        out.infinite = true;
        return true;
    }
    if (equal_nocase(rest, "nan")) {
        out.nan = true;
        return true;
    }
    int64_t int_digits = 0;  // integer-part digits from the first nonzero one
    int64_t lead_frac_zeros = 0;
    bool any_digit = false;
    bool seen_point = false;
    for (; p != end; ++p) {
        char ch = *p;
        if (ch == '.') {
            if (seen_point) return false;
            seen_point = true;
            continue;
        }
        if (!is_digit(ch)) break;
        any_digit = true;
        if (out.sig == nullptr) {
            if (ch == '0') {
                if (seen_point) ++lead_frac_zeros;
                continue;
            }
            out.sig = p;
        }
        if (!seen_point) ++int_digits;
        if (out.w_count < 19) {
            out.w = out.w * 10 + static_cast<uint64_t>(ch - '0');
            ++out.w_count;
        } else if (ch != '0') {
            out.w_truncated = true;
        }
    }
    if (!any_digit) return false;
    out.end = p;
    int64_t exp = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exp_negative = false;
        if (p != end && (*p == '+' || *p == '-')) {
            exp_negative = *p == '-';
            ++p;
        }
        if (p == end) return false;
        for (; p != end && is_digit(*p); ++p)
            if (exp < 1000000000) exp = exp * 10 + (*p - '0');
        if (exp_negative) exp = -exp;
    }
    if (p != end) return false;
    if (out.sig == nullptr) {
        out.zero = true;
        return true;
    }
    out.point = (int_digits > 0 ? int_digits : -lead_frac_zeros) + exp;
    return true;
}

enum class Rounded { Decided, Undecided };

// Rounds w * 10^q (w > 0, q within the table) to the format, from the 128-bit
// approximation.
Rounded round_approx(uint64_t w, int q, const Format& f, uint64_t* c_out, int* q_out) {
    int lz = std::countl_zero(w);
    uint64_t wn = w << lz;
    const Pow10Entry& t = kPow10[q - kPow10Min];
    u128 a = static_cast<u128>(wn) * t.hi;
    u128 b = static_cast<u128>(wn) * t.lo;
    u128 x = a + static_cast<uint64_t>(b >> 64);
    // w * 10^q = x' * 2^x_exp with x' in [x, x + 2), exactly x plus the
    // dropped low bits when the table entry is exact.
    bool exact = q >= 0 && q <= 55;
    int x_exp = floor_log2_pow10(q) - 63 - lz;
    int lead = (x >> 127) != 0 ? 127 : 126;
    int e = lead + x_exp - (f.bits - 1);
    if (e < f.min_exp) e = f.min_exp;
    int sh = e - x_exp;
    if (sh >= 128) return Rounded::Undecided;
    u128 mask = (static_cast<u128>(1) << sh) - 1;
    uint64_t c = static_cast<uint64_t>(x >> sh);
    u128 r = x & mask;
    u128 half = static_cast<u128>(1) << (sh - 1);
    bool up;
    if (exact) {
        uint64_t low = static_cast<uint64_t>(b);
        up = r > half || (r == half && (low != 0 || (c & 1) != 0));
    } else {
        if (r == half || r + 1 == half) return Rounded::Undecided;
        up = r > half;
    }
    if (up) {
        c += 1;
        if (c == (uint64_t{1} << f.bits)) {
            c >>= 1;
            e += 1;
        }
    }
    *c_out = c;
    *q_out = e;
    return Rounded::Decided;
}

// The exact rounding of the scanned digits, with big integers.
void round_exact(const Scanned& s, const Format& f, uint64_t* c_out, int* q_out) {
    constexpr int kMaxDigits = 800;
    BigUint num(0);
    int count = 0;
    bool sticky = false;
    uint32_t chunk = 0;
    int chunk_len = 0;
    for (const char* p = s.sig; p != s.end; ++p) {
        if (*p == '.') continue;
        if (count == kMaxDigits) {
            if (*p != '0') {
                sticky = true;
                break;
            }
            continue;
        }
        chunk = chunk * 10 + static_cast<uint32_t>(*p - '0');
        ++count;
        if (++chunk_len == 9) {
            num.mul_add_small(1000000000, chunk);
            chunk = 0;
            chunk_len = 0;
        }
    }
    if (chunk_len > 0) num.mul_add_small(static_cast<uint32_t>(kPow10U64[chunk_len]), chunk);
    // value = num * 10^q10 / 1 or num / den.
    int q10 = static_cast<int>(s.point) - count;
    BigUint den(1);
    if (q10 >= 0)
        num.mul_pow10(q10);
    else
        den.mul_pow10(-q10);
    // e2 = floor(log2(num / den)).
    int e2 = num.bit_length() - den.bit_length();
    {
        BigUint scaled_num = num;  // copy: compare num with den * 2^e2
        BigUint scaled_den = den;
        if (e2 >= 0)
            scaled_den.shift_left(e2);
        else
            scaled_num.shift_left(-e2);
        if (compare(scaled_num, scaled_den) < 0) e2 -= 1;
    }
    int e = e2 - (f.bits - 1);
    if (e < f.min_exp) e = f.min_exp;
    if (e > f.max_exp) {
        *c_out = 0;
        *q_out = e;
        return;
    }
    if (e >= 0)
        den.shift_left(e);
    else
        num.shift_left(-e);
    // c = floor(num / den) has at most f.bits bits.
    uint64_t c = 0;
    BigUint step = den;
    step.shift_left(f.bits - 1);
    for (int i = f.bits - 1; i >= 0; --i) {
        if (compare(num, step) >= 0) {
            num.sub(step);
            c |= uint64_t{1} << i;
        }
        step.shift_right(1);
    }
    num.shift_left(1);
    int cmp = compare(num, den);
    if (cmp > 0 || (cmp == 0 && (sticky || (c & 1) != 0))) {
        c += 1;
        if (c == (uint64_t{1} << f.bits)) {
            c >>= 1;
            e += 1;
        }
    }
    *c_out = c;
    *q_out = e;
}

bool parse_bits(Str text, const Format& f, uint64_t* bits) {
    Scanned s;
    if (!scan(text, s)) return false;
    int frac_bits = f.bits - 1;
    uint64_t sign = uint64_t{s.negative} << (frac_bits + f.exp_field);
    uint64_t inf = ((uint64_t{1} << f.exp_field) - 1) << frac_bits;
    if (s.infinite || s.nan) {
        *bits = sign | inf | (s.nan ? uint64_t{1} << (frac_bits - 1) : 0);
        return true;
    }
    // Below 10^max_point the value may be finite; below 10^min_point it
    // rounds to zero.
    const int64_t max_point = f.bits == 53 ? 310 : 39;
    const int64_t min_point = f.bits == 53 ? -323 : -45;
    if (s.zero || s.point < min_point) {
        *bits = sign;
        return true;
    }
    if (s.point > max_point) {
        *bits = sign | inf;
        return true;
    }
    int q = static_cast<int>(s.point) - s.w_count;
    uint64_t c = 0;
    int e = 0;
    Rounded r = round_approx(s.w, q, f, &c, &e);
    if (r == Rounded::Decided && s.w_truncated) {
        uint64_t c2 = 0;
        int e2 = 0;
        if (round_approx(s.w + 1, q, f, &c2, &e2) != Rounded::Decided || c2 != c || e2 != e)
            r = Rounded::Undecided;
    }
    if (r == Rounded::Undecided) round_exact(s, f, &c, &e);
    *bits = compose(s.negative, c, e, f);
    return true;
}

}  // namespace

namespace {

// The common case of a plain decimal (see plain_decimal) with a sign or
// not. False for anything else, which the full reader takes.
bool parse_plain_f64(Str text, double* out) {
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* start = p;
    uint64_t w = 0;
    while (p != end && static_cast<unsigned char>(*p - '0') <= 9) w = w * 10 + static_cast<uint64_t>(*p++ - '0');
    const int whole = static_cast<int>(p - start);
    int frac = 0;
    if (p != end && *p == '.' && whole > 0) {
        const char* point = ++p;
        while (p != end && static_cast<unsigned char>(*p - '0') <= 9) w = w * 10 + static_cast<uint64_t>(*p++ - '0');
        frac = static_cast<int>(p - point);
        if (frac == 0) return false;
    }
    if (p != end || whole == 0 || static_cast<size_t>(whole + frac) > kPlainDigits) return false;
    const double v = plain_decimal(w, static_cast<size_t>(frac));
    *out = negative ? -v : v;
    return true;
}

}  // namespace

bool parse_f64(Str text, double* out) {
    if (parse_plain_f64(text, out)) return true;
    uint64_t bits = 0;
    if (!parse_bits(text, kDouble, &bits)) return false;
    *out = std::bit_cast<double>(bits);
    return true;
}

bool parse_f32(Str text, float* out) {
    uint64_t bits = 0;
    if (!parse_bits(text, kFloat, &bits)) return false;
    *out = std::bit_cast<float>(static_cast<uint32_t>(bits));
    return true;
}

}  // namespace quorl::rt
