// Number conversion checked against the C library (printf, strtod, strtof) and
// std::to_chars over random bit patterns, random decimal texts and the values
// where conversions go wrong: subnormals, the extremes, powers of two and ten,
// and texts within a hair of a halfway point.
#include "num.h"

#include "sweep_scale.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using quorl::test::kSweep;

using quorl::rt::String;

// gtest builds a new fixture and runs SetUp before each test body, so a test can run alone or in
// another order and still find the host installed.
class NumTest : public ::testing::Test {
protected:
    void SetUp() override { quorl::test::install_test_host(); }
};

// Failure messages show the bit pattern because a decimal text could hide what differs: -0.0 and
// 0.0 compare equal as numbers, and neighbouring doubles can print alike at low precision.
std::string hex_bits(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
    return buf;
}
// Without this overload a float argument would widen to double and the message would show the
// 64-bit pattern of the widened value rather than the 32 bits under test.
std::string hex_bits(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08x", std::bit_cast<uint32_t>(v));
    return buf;
}

// Starts from an empty String on each call, so the result is the text of one conversion, and
// copies it out because the view refers to a local that ends with the function.
std::string fixed(double v, unsigned decimals) {
    String s;
    quorl::rt::append_fixed(s, v, decimals);
    return std::string(s.view());
}
// Passes v on as T, so a float is not widened first. That matters for the digits: 0.1f has to give
// "0.1", while the same value taken as a double needs many more digits to be told from its
// neighbours.
template <class T>
std::string shortest(T v) {
    String s;
    quorl::rt::append_shortest(s, v);
    return std::string(s.view());
}

// The shortest digits and point (value = 0.digits * 10^point) that
// std::to_chars gives in its shortest scientific form.
template <class T>
std::string reference_shortest(T v) {
    char buf[64];
    // The sign is dropped because the result describes only digits and point, which lets the tests
    // compare a negative value with the same reference as its positive twin.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string text(buf, r.ptr);
    size_t e = text.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    // Scientific form puts one digit before the point while this notation puts none, hence the
    // extra 1. For 123.456 the text is 1.23456e+02, the digits are 123456 and the point is 2 + 1 =
    // 3, as 0.123456 * 10^3. The copy into a std::string also supplies the terminator that atoi
    // needs, since to_chars writes none.
    int point = std::atoi(text.c_str() + e + 1) + 1;
    return digits + " " + std::to_string(point);
}
// Digits and point are joined into one string in the same layout as reference_shortest, so a
// single comparison covers both. The length comes from the return value; nothing here relies on a
// terminator after the digits.
template <class T>
std::string our_shortest(T v) {
    char digits[24];
    int point = 0;
    int n = quorl::rt::shortest_digits(v, digits, &point);
    return std::string(digits, static_cast<size_t>(n)) + " " + std::to_string(point);
}

// Values where shortest and fixed conversions are fragile: both ends of the
// subnormal range, the smallest normal, the largest value, integers around
// 2^53, powers of two and ten and their neighbours.
template <class T>
std::vector<T> edge_values() {
    using L = std::numeric_limits<T>;
    // The list is shared by both types, so some entries do not survive the conversion to float:
    // 5e-324 becomes 0, for example. The filter further down drops zeros and infinities before
    // neighbours are taken.
    std::vector<T> v = {L::denorm_min(), L::min(), L::max(), L::epsilon(), T(1), T(0.1), T(1) / 3,
                        std::nextafter(L::min(), T(0)), T(9007199254740991.0), T(9007199254740992.0),
                        T(9007199254740994.0), T(1e21), T(1e22), T(1e23), T(5e-324), T(2.2250738585072011e-308),
                        T(1.7976931348623157e308), T(123456789), T(0.3), T(2.5), T(100)};
    // numeric_limits counts exponents for a significand in [0.5, 1), hence e - 1. For double this
    // runs from 2^-1075, which rounds to zero and is filtered out, through the smallest subnormal
    // 2^-1074, up to 2^1023.
    for (int e = L::min_exponent - L::digits; e <= L::max_exponent; ++e) v.push_back(std::ldexp(T(1), e - 1));
    // The range starts 20 decades under the smallest normal power of ten to take in the
    // subnormals; the powers too small to represent become zero and are filtered out. The values
    // are read from text, as repeated multiplication would gather rounding errors.
    for (int e = L::min_exponent10 - 20; e <= L::max_exponent10; ++e) {
        T p = static_cast<T>(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
        v.push_back(p);
    }
    std::vector<T> out;
    for (T x : v) {
        if (!(x > 0) || std::isinf(x)) continue;
        T lo = x, hi = x;
        // The first round adds x itself twice, and the next two add the neighbours one and two
        // steps away on each side, so each x yields six entries.
        for (int k = 0; k < 3; ++k) {
            out.push_back(lo);
            out.push_back(hi);
            lo = std::nextafter(lo, T(0));
            hi = std::nextafter(hi, L::infinity());
        }
    }
    // A second filter is needed because stepping away from an end can leave the range: below the
    // smallest subnormal lies 0 and above the largest value lies infinity.
    std::vector<T> finite;
    for (size_t i = 0; i < out.size(); i += kSweep)
        if (out[i] > 0 && !std::isinf(out[i])) finite.push_back(out[i]);
    return finite;
}

// A random finite, nonzero value from a uniform bit pattern.
double random_double(std::mt19937_64& rng) {
    // Draws again when the exponent bits are all ones (infinity or NaN, one pattern in 2048) or
    // the value is a zero, so the loop rarely repeats. Uniform bits spread the values over the
    // whole exponent range and both signs, not evenly over the number line.
    for (;;) {
        double v = std::bit_cast<double>(rng());
        if (std::isfinite(v) && v != 0) return v;
    }
}
float random_float(std::mt19937_64& rng) {
    for (;;) {
        // Uses the low 32 bits of a 64-bit draw. One pattern in 256 is infinity or NaN and is
        // drawn again.
        float v = std::bit_cast<float>(static_cast<uint32_t>(rng()));
        if (std::isfinite(v) && v != 0) return v;
    }
}

// ---------------------------------------------------------------------------
// Integers

TEST_F(NumTest, IntegersMatchPrintf) {
    std::vector<uint64_t> values = {0, 1, 9, 10, 99, 100, 999, 1000, 65535, 4294967295ull, 4294967296ull,
                                    9999999999999999999ull, 10000000000000000000ull, UINT64_MAX};
    // The bound keeps p *= 10 from wrapping around. The last power pushed is 10^18; 10^19 and its
    // predecessor exceed the bound and stand in the list above instead.
    for (uint64_t p = 1; p <= UINT64_MAX / 10; p *= 10) {
        values.push_back(p - 1);
        values.push_back(p);
    }
    std::mt19937_64 rng(1);
    // A random shift of 0 to 63 bits gives values of all bit lengths. Unshifted draws would nearly
    // all have 19 or 20 decimal digits and leave the short outputs untested.
    for (int i = 0; i < 200000 / kSweep; ++i) values.push_back(rng() >> (rng() % 64));
    for (uint64_t v : values) {
        // 32 bytes hold the longest output, 20 decimal or 16 hexadecimal digits. The converters
        // return a length, and the string is built from that count, so no terminator is expected
        // in got.
        char want[32], got[32];
        std::snprintf(want, sizeof want, "%llu", static_cast<unsigned long long>(v));
        ASSERT_EQ(std::string(got, static_cast<size_t>(quorl::rt::u64_to_chars(got, v))), want);
        std::snprintf(want, sizeof want, "%llx", static_cast<unsigned long long>(v));
        ASSERT_EQ(std::string(got, static_cast<size_t>(quorl::rt::u64_to_hex(got, v, false))), want);
        std::snprintf(want, sizeof want, "%llX", static_cast<unsigned long long>(v));
        ASSERT_EQ(std::string(got, static_cast<size_t>(quorl::rt::u64_to_hex(got, v, true))), want);
    }
}

// ---------------------------------------------------------------------------
// Shortest digits

TEST_F(NumTest, ShortestDigitsMatchToCharsForDoubles) {
    std::vector<double> values = edge_values<double>();
    std::mt19937_64 rng(2);
    for (int i = 0; i < 1500000 / kSweep; ++i) values.push_back(random_double(rng));
    // Short decimals, whose shorter candidates are the ones that win.
    for (int i = 0; i < 200000 / kSweep; ++i) {
        // At most five significant digits, scaled by 10^-20 to 10^19. The product may be rounded
        // and so need more digits than intended, which does no harm because the expected text is
        // worked out from v itself.
        double v = static_cast<double>(rng() % 100000) * std::pow(10.0, static_cast<int>(rng() % 40) - 20);
        if (v != 0) values.push_back(v);
    }
    // Subnormals with few significant bits.
    for (uint64_t c = 1; c < 5000; ++c) values.push_back(std::bit_cast<double>(c));
    for (double v : values) {
        ASSERT_EQ(our_shortest(v), reference_shortest(v)) << hex_bits(v);
        // The sign must not affect digits or point, so -v is held against the reference for v.
        ASSERT_EQ(our_shortest(-v), reference_shortest(v)) << hex_bits(-v);
    }
}

TEST_F(NumTest, ShortestDigitsMatchToCharsForFloats) {
    std::vector<float> values = edge_values<float>();
    std::mt19937_64 rng(3);
    for (int i = 0; i < 1500000 / kSweep; ++i) values.push_back(random_float(rng));
    // Small bit patterns are subnormal floats: pattern c stands for c * 2^-149.
    for (uint32_t c = 1; c < 5000; ++c) values.push_back(std::bit_cast<float>(c));
    // Random floats come with either sign; reference_shortest removes it, so shortest_digits has
    // to ignore it as well.
    for (float v : values) ASSERT_EQ(our_shortest(v), reference_shortest(v)) << hex_bits(v);
}

// Every float, for a change in the shortest-digits code (about four minutes):
// --gtest_also_run_disabled_tests --gtest_filter=*AllFloats*
TEST_F(NumTest, DISABLED_ShortestDigitsMatchToCharsForAllFloats) {
    // 0x7f800000 is the pattern of infinity, so the loop covers the positive finite floats;
    // starting at 1 leaves out zero. Negative floats differ only in the sign bit.
    for (uint64_t bits = 1; bits < 0x7f800000; ++bits) {
        float v = std::bit_cast<float>(static_cast<uint32_t>(bits));
        char digits[24], ref[64];
        int point = 0;
        int n = quorl::rt::shortest_digits(v, digits, &point);
        // One byte is held back for the terminator written next, without which atoi could read
        // past the exponent.
        auto r = std::to_chars(ref, ref + sizeof ref - 1, v, std::chars_format::scientific);
        *r.ptr = '\0';
        // The reference's digits with the point removed, and its exponent.
        char* e = std::find(ref, r.ptr, 'e');
        std::string want;
        for (char* p = ref; p != e; ++p)
            if (*p != '.') want += *p;
        if (std::string(digits, static_cast<size_t>(n)) != want || point != std::atoi(e + 1) + 1)
            FAIL() << hex_bits(v);
    }
}

// short_float_text against append_shortest: the same text wherever it
// takes the value, and 0 exactly outside its range. Every float from 0.5 to
// 4, the ends of every binade and random bit patterns; the sweep over every
// float is below.
void expect_short_text_of(float v) {
    String s;
    quorl::rt::append_shortest(s, v);
    char out[quorl::rt::kShortFloatRoom];
    const size_t n = quorl::rt::short_float_text(out, v);
    char digits[24];
    int point = 0;
    const bool finite = std::isfinite(v);
    const bool in_range = finite && (v == 0 || (quorl::rt::shortest_digits(v, digits, &point),
                                                point >= quorl::rt::kShortFloatMinPoint &&
                                                    point <= quorl::rt::kShortFloatMaxPoint));
    if (!in_range) {
        ASSERT_EQ(n, 0u) << hex_bits(v);
        return;
    }
    ASSERT_EQ(std::string(out, n), std::string(s.view())) << hex_bits(v);
}

TEST_F(NumTest, ShortFloatTextIsTheShortestText) {
    for (uint32_t bits = std::bit_cast<uint32_t>(0.5f); bits < std::bit_cast<uint32_t>(4.0f); bits += kSweep)
        expect_short_text_of(std::bit_cast<float>(bits));
    for (uint32_t field = 0; field < 256; ++field)
        for (uint32_t frac = 0; frac < 2048; ++frac)
            for (uint32_t sign : {0u, 0x80000000u}) {
                expect_short_text_of(std::bit_cast<float>(sign | field << 23 | frac));
                expect_short_text_of(std::bit_cast<float>(sign | field << 23 | (0x7FFFFF - frac)));
            }
    std::mt19937_64 rng(9);
    for (int i = 0; i < 2000000 / kSweep; ++i) expect_short_text_of(std::bit_cast<float>(static_cast<uint32_t>(rng())));
    // Either side of the range's ends.
    for (float v : {1e-7f, 9.99999e-8f, 1.00001e-7f, 1e16f, 9.999999e15f, 1.0000001e16f, 123456789.0f, 0.000001f})
        expect_short_text_of(v);
}

// Every float, for a change in short_float_text (a few minutes):
// --gtest_also_run_disabled_tests --gtest_filter=*ShortFloatTextForAllFloats*
TEST_F(NumTest, DISABLED_ShortFloatTextForAllFloats) {
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; ++bits) {
        expect_short_text_of(std::bit_cast<float>(static_cast<uint32_t>(bits)));
        if (HasFatalFailure()) return;
    }
}

TEST_F(NumTest, ShortestTextIsPositional) {
    struct Case {
        double v;
        std::string text;
    };
    // Some literals change before the call: 9007199254740993.0 is 2^53 + 1, halfway between two
    // doubles, and becomes the even neighbour ending in 2. 5e-324 is 0.5 * 10^-323, hence 323
    // zeros after the point. The largest double has 17 digits filled up with 292 zeros to its full
    // 309 places. NaN prints without a sign.
    const Case doubles[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {100.0, "100"},
        {60.0, "60"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.5e-7, "0.00000015"},
        {1e21, "1000000000000000000000"},
        {123456.789, "123456.789"},
        {9007199254740993.0, "9007199254740992"},
        {0.3, "0.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : doubles) EXPECT_EQ(shortest(c.v), c.text) << hex_bits(c.v);
    struct FloatCase {
        float v;
        const char* text;
    };
    // 1e-45f is really the smallest subnormal, about 1.4e-45, but the single digit 1 is enough to
    // read it back. 16777217.0f is 2^24 + 1 and rounds to 2^24 before the call.
    const FloatCase floats[] = {
        {0.1f, "0.1"},
        {-0.0f, "-0"},
        {16.6f, "16.6"},
        {1e10f, "10000000000"},
        {3.4028235e38f, "340282350000000000000000000000000000000"},
        {1e-45f, "0.000000000000000000000000000000000000000000001"},
        {16777217.0f, "16777216"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const FloatCase& c : floats) EXPECT_EQ(shortest(c.v), c.text) << hex_bits(c.v);
}

// The positional text is to_chars' fixed form wherever that form shows the
// shortest digits (it prints large integers in full), and it always reads back.
TEST_F(NumTest, ShortestTextMatchesToCharsAndReadsBack) {
    std::mt19937_64 rng(4);
    String s;
    for (int i = 0; i < 300000 / kSweep; ++i) {
        // Odd rounds use multiples of 1/1024 between about -977 and 977. Random bit patterns
        // seldom land at such magnitudes, and there to_chars often picks the fixed form that can
        // be compared directly.
        double v = i % 2 == 0 ? random_double(rng)
                              : static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) / 1024.0;
        s.clear();
        quorl::rt::append_shortest(s, v);
        std::string text(s.view());
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        // Comparing bits rather than values also proves that the sign of a zero survives.
        ASSERT_EQ(std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)), std::bit_cast<uint64_t>(v)) << text;
        char ref[64];
        auto r = std::to_chars(ref, ref + sizeof ref, v);
        std::string want(ref, r.ptr);
        // Plain to_chars takes the shorter of fixed and scientific form, so an 'e' means there is
        // no positional text to compare.
        if (want.find('e') == std::string::npos && std::fabs(v) < 9007199254740992.0) {
            ASSERT_EQ(text, want);
        }

        float f = random_float(rng);
        s.clear();
        quorl::rt::append_shortest(s, f);
        text = std::string(s.view());
        ASSERT_EQ(std::bit_cast<uint32_t>(std::strtof(text.c_str(), nullptr)), std::bit_cast<uint32_t>(f)) << text;
        r = std::to_chars(ref, ref + sizeof ref, f);
        want = std::string(ref, r.ptr);
        // From 2^24 on, the two may differ in whole numbers. The float 123456792 has the shortest
        // digits 12345679, which append_shortest fills up to 123456790, while the fixed form of
        // to_chars shows the exact 123456792.
        if (want.find('e') == std::string::npos && std::fabs(f) < 16777216.0f) {
            ASSERT_EQ(text, want);
        }
    }
}

// ---------------------------------------------------------------------------
// Fixed notation

std::string printf_fixed(double v, unsigned decimals) {
    // The longest text is a sign, 309 integer digits, a point and 40 decimals, 351 characters in
    // all, so 400 bytes hold any double at up to 40 decimals.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(decimals), v);
    return buf;
}

TEST_F(NumTest, FixedMatchesPrintf) {
    std::mt19937_64 rng(5);
    String s;
    // The String is cleared and reused because append_fixed adds to what it holds. A failed
    // assertion returns from this lambda only, so the loops below go on with their next value.
    auto check = [&](double v, unsigned decimals) {
        s.clear();
        quorl::rt::append_fixed(s, v, decimals);
        ASSERT_EQ(std::string(s.view()), printf_fixed(v, decimals)) << hex_bits(v) << " decimals " << decimals;
    };
    for (double v : edge_values<double>())
        for (unsigned d : {0u, 1u, 2u, 6u, 17u, 20u, 40u}) {
            check(v, d);
            check(-v, d);
        }
    // Uniform bit patterns: mostly huge or tiny values.
    for (int i = 0; i < 150000 / kSweep; ++i) check(random_double(rng), static_cast<unsigned>(rng() % 41));
    // Everyday magnitudes, where the digits and the rounding matter most.
    for (int i = 0; i < 600000 / kSweep; ++i) {
        // The shift leaves 53 bits, which a double holds exactly, and ldexp then moves the binary
        // point by -120 to 19 places.
        double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 140) - 120);
        if (rng() & 1) v = -v;
        check(v, static_cast<unsigned>(rng() % 41));
    }
    // Exact ties: t / 2^n has n decimals, the last a 5, so n - 1 decimals
    // round half to even; also whole-number ties at 0 decimals.
    for (int i = 0; i < 200000 / kSweep; ++i) {
        int n = 1 + static_cast<int>(rng() % 40);
        // The low bit is set to make t odd. An even t would cancel against 2^n, leaving fewer
        // decimals and no tie. With t = 5 and n = 3 the value is 0.625, and at 2 decimals the
        // expected text is 0.62.
        double v = std::ldexp(static_cast<double>((rng() >> 12) | 1), -n);
        check(v, static_cast<unsigned>(n - 1));
    }
}

TEST_F(NumTest, FixedEdgeTexts) {
    struct Case {
        double v;
        unsigned decimals;
        const char* text;
    };
    // Exact ties go to the even digit, so 0.125 gives 0.12 but 0.375 gives 0.38. A carry can
    // lengthen the integer part, as 999.5 becomes 1000. The sign stays even when the digits round
    // to zero, as in -0.01 at 1 decimal. Past 17 digits the exact binary value shows, not filler
    // zeros.
    const Case cases[] = {
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {2.5, 0, "2"},
        {-2.5, 0, "-2"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {9.995, 2, "9.99"},  // the double lies below 9.995
        {9.9951, 2, "10.00"},
        {999.5, 0, "1000"},
        {1.0, 0, "1"},
        {1.0, 3, "1.000"},
        {0.0, 0, "0"},
        {0.0, 2, "0.00"},
        {-0.0, 1, "-0.0"},
        {-0.0, 0, "-0"},
        {-0.01, 1, "-0.0"},
        {16.666666666666668, 2, "16.67"},
        {1e21, 1, "1000000000000000000000.0"},
        {0.1, 20, "0.10000000000000000555"},
        {0.1, 40, "0.1000000000000000055511151231257827021182"},
        {5e-324, 40, "0.0000000000000000000000000000000000000000"},
        {18446744073709551616.0, 0, "18446744073709551616"},
        {std::numeric_limits<double>::infinity(), 2, "inf"},
        {-std::numeric_limits<double>::infinity(), 2, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), 0, "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed(c.v, c.decimals), c.text) << c.v << " decimals " << c.decimals;
    // Fixed notation has to print all 309 exact digits here, unlike append_shortest, which fills
    // up with zeros after the shortest digits.
    EXPECT_EQ(fixed(1.7976931348623157e308, 0), printf_fixed(1.7976931348623157e308, 0));
    // More than 40 decimals is 40.
    EXPECT_EQ(fixed(0.25, 99), fixed(0.25, 40));
}

// ---------------------------------------------------------------------------
// Parsing

uint64_t parsed64(const std::string& text) {
    double v = 0;
    // An EXPECT is used because the fatal ASSERT form cannot return from a function with a result.
    // After a refusal the caller still gets bits to compare, and the message names the text.
    EXPECT_TRUE(quorl::rt::parse_f64(text, &v)) << text;
    return std::bit_cast<uint64_t>(v);
}
uint32_t parsed32(const std::string& text) {
    float v = 0;
    EXPECT_TRUE(quorl::rt::parse_f32(text, &v)) << text;
    return std::bit_cast<uint32_t>(v);
}
uint64_t strtod_bits(const std::string& text) { return std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)); }
// Calls strtof directly: narrowing a strtod result would round twice and could give the wrong
// reference near a halfway point.
uint32_t strtof_bits(const std::string& text) { return std::bit_cast<uint32_t>(std::strtof(text.c_str(), nullptr)); }

TEST_F(NumTest, ParseGrammar) {
    struct Case {
        const char* text;
        double value;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Exponents of 20 digits do not fit in 64 bits, so they must saturate: to infinity, to zero,
    // or to no effect on a zero significand. Half the smallest subnormal is about
    // 2.47032822920623272e-324; the text ending in 328 lies just above it and rounds up, the one
    // ending in 327 lies just below and gives 0.
    const Case good[] = {
        {"0", 0.0},
        {"-0", -0.0},
        {"+0.000", 0.0},
        {"-0e5", -0.0},
        {"1", 1.0},
        {"+1", 1.0},
        {"-1.5", -1.5},
        {"1.", 1.0},
        {".5", 0.5},
        {"-.5e1", -5.0},
        {"1e3", 1000.0},
        {"1E+3", 1000.0},
        {"25e-1", 2.5},
        {"000123.4500", 123.45},
        {"0.000001", 1e-6},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"1e99999999999999999999", inf},
        {"1e-99999999999999999999", 0.0},
        {"0e99999999999999999999", 0.0},
        {"inf", inf},
        {"-Infinity", -inf},
        {"+INF", inf},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.7976931348623159e308", inf},  // past the largest value plus half a step
        {"4.9406564584124654e-324", 5e-324},
        {"2.4703282292062328e-324", 5e-324},
        {"2.4703282292062327e-324", 0.0},
    };
    for (const Case& c : good) {
        // The start value equals no expected result, so a parser that reports success without
        // storing anything fails, even for the zero cases.
        double v = 12345;
        ASSERT_TRUE(quorl::rt::parse_f64(c.text, &v)) << c.text;
        EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(c.value)) << c.text;
    }
    for (const char* text : {"nan", "NaN", "-nan", "+NAN"}) {
        double d = 0;
        float f = 0;
        ASSERT_TRUE(quorl::rt::parse_f64(text, &d)) << text;
        ASSERT_TRUE(quorl::rt::parse_f32(text, &f)) << text;
        // NaN results are checked with isnan because NaN has many bit patterns and compares
        // unequal to itself.
        EXPECT_TRUE(std::isnan(d) && std::isnan(f)) << text;
    }
    const char* bad[] = {
        "",        // nothing
        "+",       // a sign alone
        ".",       // a point without digits
        "-.",      //
        "e5",      // an exponent without a significand
        "1e",      // an exponent without digits
        "1e+",     //
        "1e-x",    //
        " 1",      // white space is not part of a number
        "1 ",      //
        "1..2",    // two points
        "1.2.3",   //
        "--1",     // two signs
        "+-1",     //
        "0x10",    // no hexadecimal form
        "1,5",     // no decimal comma
        "infinit", // not quite a word
        "infinityy",
        "nan(1)",  // no payload
        "in",      //
        "1e5.0",   // no fraction in the exponent
        "1f",      // no suffix
    };
    for (const char* text : bad) {
        // Both outputs start at 7 to show that a refused text leaves the caller's variable
        // unchanged.
        double d = 7;
        float f = 7;
        EXPECT_FALSE(quorl::rt::parse_f64(text, &d)) << text;
        EXPECT_FALSE(quorl::rt::parse_f32(text, &f)) << text;
        EXPECT_EQ(d, 7) << text;
        EXPECT_EQ(f, 7) << text;
    }
    // A decimal point may sit anywhere in a long run of digits.
    std::string long_text = "0." + std::string(5000, '0') + "1e5010";
    // The digit 1 sits at decimal place 5001, so the value is 10^-5001 * 10^5010 = 1e9. Neither
    // the digit run nor the exponent may be judged alone: the first suggests zero, the second
    // infinity.
    EXPECT_EQ(parsed64(long_text), std::bit_cast<uint64_t>(1e9));
    EXPECT_EQ(parsed64("0." + std::string(200000, '0') + "25e200001"), std::bit_cast<uint64_t>(2.5));
    // The digits come to just under 10^400, and the exponent brings the value back to just under
    // 1.
    EXPECT_EQ(parsed64(std::string(400, '9') + ".5e-400"), strtod_bits(std::string(400, '9') + ".5e-400"));
}

// A field read up to its stop is what parse_f64 makes of the field, bit for
// bit, and ends at the stop; a field that is no number gives null. Plain
// decimals, the forms only the full reader takes, fields at the text's end,
// and many random decimals up to 17 digits.
// The plain forms the mod's files hold, read by one division, around its
// limit of 15 digits (16 go to the full reader).
TEST_F(NumTest, PlainDecimalsMatchStrtod) {
    std::mt19937_64 rng(25);
    for (int i = 0; i < 200000 / kSweep; ++i) {
        const int digits = 1 + static_cast<int>(rng() % 16), point = static_cast<int>(rng() % (digits + 1));
        std::string text;
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0) text += '.';
            text += static_cast<char>('0' + rng() % 10);
        }
        double got = 7;
        ASSERT_TRUE(quorl::rt::parse_f64(text, &got)) << text;
        ASSERT_EQ(hex_bits(got), hex_bits(std::strtod(text.c_str(), nullptr))) << text;
        // The same value from the digits and the count after the point.
        const size_t dot = text.find('.');
        if (digits > 15) continue;
        std::string all = text;
        if (dot != std::string::npos) all.erase(dot, 1);
        const size_t decimals = dot == std::string::npos ? 0 : text.size() - dot - 1;
        ASSERT_EQ(hex_bits(quorl::rt::plain_decimal(std::stoull(all), decimals)), hex_bits(got)) << text;
    }
}

// Random decimal texts within the grammar: digit counts from 1 to hundreds,
// points anywhere, exponents across the whole range and beyond.
std::string random_decimal(std::mt19937_64& rng) {
    static const int kLengths[] = {1, 2, 3, 5, 8, 12, 15, 16, 17, 18, 19, 20, 21, 25, 40, 120, 780, 820};
    // One text in four takes its digit count from the table, the others have 1 to 20 digits.
    int n = rng() % 4 == 0 ? kLengths[rng() % (sizeof kLengths / sizeof kLengths[0])] : 1 + static_cast<int>(rng() % 20);
    std::string digits;
    for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + rng() % 10);
    // One text in eight gets a run of n / 2 zeros at a random place, which may be the front, the
    // middle or the end.
    if (rng() % 8 == 0) digits.insert(digits.end() - static_cast<long>(rng() % (n + 1)), n / 2, '0');
    std::string text;
    if (rng() % 2) text += rng() % 2 ? '-' : '+';
    int point = static_cast<int>(rng() % (digits.size() + 1));
    text += digits.substr(0, static_cast<size_t>(point));
    // When the split falls behind the last digit the point is always written, giving texts such as
    // "12."; elsewhere it is left out half of the time.
    if (rng() % 2 || point == static_cast<int>(digits.size())) {
        text += '.';
    }
    text += digits.substr(static_cast<size_t>(point));
    if (text.back() == '.' && point == 0) text += '0';
    // The value's order of magnitude, mostly inside the finite range.
    int magnitude = static_cast<int>(rng() % 700) - 345;
    // Subtracting the digits before the point keeps the size near the wanted one: with 123.45 and
    // magnitude 10 the exponent is 7, and 123.45e7 lies just under 10^10.
    int exp = magnitude - point;
    if (rng() % 16 != 0) {
        text += rng() % 2 ? 'e' : 'E';
        // A plus sign is optional and only fits a non-negative exponent; to_string writes the
        // minus itself.
        if (exp >= 0 && rng() % 2) text += '+';
        text += std::to_string(exp);
    }
    return text;
}

TEST_F(NumTest, ParseMatchesStrtod) {
    std::mt19937_64 rng(6);
    for (int i = 0; i < 600000 / kSweep; ++i) {
        std::string text = random_decimal(rng);
        ASSERT_EQ(parsed64(text), strtod_bits(text)) << text;
        ASSERT_EQ(parsed32(text), strtof_bits(text)) << text;
    }
    // Texts of real values at several precisions, including 17 and 9 digits.
    char buf[64];
    for (int i = 0; i < 300000 / kSweep; ++i) {
        double v = random_double(rng);
        std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(rng() % 20), v);
        ASSERT_EQ(parsed64(buf), strtod_bits(buf)) << buf;
        float f = random_float(rng);
        std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(rng() % 12), static_cast<double>(f));
        ASSERT_EQ(parsed32(buf), strtof_bits(buf)) << buf;
    }
    for (double v : edge_values<double>()) {
        std::snprintf(buf, sizeof buf, "%.17g", v);
        ASSERT_EQ(parsed64(buf), strtod_bits(buf)) << buf;
    }
    for (float v : edge_values<float>()) {
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
        ASSERT_EQ(parsed32(buf), strtof_bits(buf)) << buf;
    }
    // Plain decimals of up to 16 digits, as the figures files hold them (the
    // short ones take a quicker road to the same bits).
    for (int i = 0; i < 300000 / kSweep; ++i) {
        std::string text = rng() % 4 == 0 ? "-" : rng() % 8 == 0 ? "+" : "";
        int digits = 1 + static_cast<int>(rng() % 16);
        int point = static_cast<int>(rng() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point && d != 0) text += '.';
            text += static_cast<char>('0' + rng() % 10);
        }
        ASSERT_EQ(parsed64(text), strtod_bits(text)) << text;
    }
    for (const char* text : {"-0.000", "0.000", "999999999999999", "999999999999.999", "0.000000000000001",
                             "123456789012345.6", "1.", ".5", "-.5", "5.e1", "0.1", "2048.123"})
        EXPECT_EQ(parsed64(text), strtod_bits(text)) << text;
    for (const char* text : {"9007199254740993", "9007199254740995", "9007199254740992.5", "16777217", "16777219",
                             "3.4028235677973366e38", "3.4028235677973367e38", "7.006492321624085e-46",
                             "7.006492321624086e-46", "1.1754942807573643e-38", "1e-46", "1e39"}) {
        EXPECT_EQ(parsed64(text), strtod_bits(text)) << text;
        EXPECT_EQ(parsed32(text), strtof_bits(text)) << text;
    }
}

// The exact decimal text of the midpoint between neighbours (as the C library
// prints it in full), and texts a hair below and above it, short and long.
std::vector<std::string> near_halfway_texts(long double mid) {
    // The buffer is shared between calls, so its content is copied into text before any work on
    // it.
    static char buf[1300];
    std::snprintf(buf, sizeof buf, "%.1150Le", mid);
    std::string text(buf);
    size_t e = text.find('e');
    std::string mant = text.substr(0, e), exp = text.substr(e);
    while (mant.back() == '0') mant.pop_back();
    // A one-digit mantissa such as 4.000 is left as "4." once the zeros are gone, and loses the
    // point too.
    if (mant.back() == '.') mant.pop_back();
    std::string below = mant;
    // The last digit is nonzero, so it can drop by one without a borrow (unless
    // the text is a single digit).
    if (below.size() > 1 && below.back() != '.') {
        // Turns 1.25 into 1.24 and then 1.24999999, slightly under the midpoint.
        below.back() = static_cast<char>(below.back() - 1);
        below += "999999";
    }
    // A mantissa without a point needs one before digits are added: 4 must become 4.0000001, not
    // 40000001.
    std::string dot = mant.find('.') == std::string::npos ? "." : "";
    // The long texts differ from the midpoint only after about a thousand further digits. A parser
    // that ignored digits past some limit would take the one ending in 1 for an exact tie and
    // could round it the wrong way. The text with trailing zeros alone must still count as a tie.
    return {mant + exp,
            below + exp,
            mant + dot + "0000001" + exp,
            mant + dot + std::string(1000, '0') + "1" + exp,
            mant + dot + std::string(1000, '0') + exp,
            below + std::string(1000, '9') + exp};
}

TEST_F(NumTest, ParseNearHalfwayPoints) {
    std::mt19937_64 rng(7);
    std::vector<double> doubles = edge_values<double>();
    for (int i = 0; i < 8000 / kSweep; ++i) doubles.push_back(random_double(rng));
    for (double v : doubles) {
        v = std::fabs(v);
        // Above the largest value the next step would be 2^1024.
        double next = std::nextafter(v, std::numeric_limits<double>::infinity());
        // The step above the largest double is infinity, which would make the midpoint infinite.
        // The wider exponent range of long double can hold 2^1024, and the midpoint then marks
        // where rounding turns to infinity.
        long double upper = std::isinf(next) ? std::ldexp(1.0L, 1024) : static_cast<long double>(next);
        long double mid = (static_cast<long double>(v) + upper) / 2;  // exact: 64 bits of precision
        for (const std::string& text : near_halfway_texts(mid)) ASSERT_EQ(parsed64(text), strtod_bits(text)) << text;
    }
    std::vector<float> floats = edge_values<float>();
    for (int i = 0; i < 8000 / kSweep; ++i) floats.push_back(random_float(rng));
    for (float v : floats) {
        v = std::fabs(v);
        float next = std::nextafter(v, std::numeric_limits<float>::infinity());
        // The same substitution for float, whose next step above the largest value would be 2^128.
        long double upper = std::isinf(next) ? std::ldexp(1.0L, 128) : static_cast<long double>(next);
        long double mid = (static_cast<long double>(v) + upper) / 2;
        // Reading these through a double first would round twice.
        for (const std::string& text : near_halfway_texts(mid)) ASSERT_EQ(parsed32(text), strtof_bits(text)) << text;
    }
}

TEST_F(NumTest, ShortestTextReadsBackThroughParse) {
    std::mt19937_64 rng(8);
    String s;
    for (int i = 0; i < 300000 / kSweep; ++i) {
        double v = random_double(rng);
        s.clear();
        quorl::rt::append_shortest(s, v);
        // v is never zero, so starting at 0 means a parser that stores nothing cannot pass.
        double d = 0;
        ASSERT_TRUE(quorl::rt::parse_f64(s.view(), &d));
        ASSERT_EQ(std::bit_cast<uint64_t>(d), std::bit_cast<uint64_t>(v)) << hex_bits(v);
        float f = random_float(rng);
        s.clear();
        quorl::rt::append_shortest(s, f);
        float g = 0;
        // A float's shortest digits are only enough to pick it out among floats, so they must be
        // read with parse_f32. "0.1" read as a double is not the value of 0.1f.
        ASSERT_TRUE(quorl::rt::parse_f32(s.view(), &g));
        ASSERT_EQ(std::bit_cast<uint32_t>(g), std::bit_cast<uint32_t>(f)) << hex_bits(f);
    }
}

}  // namespace
