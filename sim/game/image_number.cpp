#include "image_number.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace sim {

namespace {

// strtod's reading of the whole field.
double number_by_strtod(std::string_view field) {
    const std::string text(field);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() ? v : NAN;
}

}  // namespace

double image_number(std::string_view field) {
    if (field.empty()) return NAN;
    // A plain decimal ("-12.5", "7", ".25", "3.") of at most 15 digits is an
    // integer below 2^53 divided by a power of ten up to 10^15, both exact
    // doubles: one correctly rounded division, the value strtod rounds to.
    // Anything else (exponents, signs, spaces, hex, inf, nan, long digit
    // runs) goes to strtod itself.
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* const p = field.data();
    const size_t n = field.size();
    const bool negative = p[0] == '-';
    uint64_t digits = 0;  // (past 19 digits it wraps, but those go to strtod)
    size_t after_point = 0;  // the index after the point; 0 without one
    for (size_t i = negative; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(p[i]) - static_cast<unsigned>('0');
        if (d <= 9) {
            digits = digits * 10 + d;
        } else if (p[i] == '.' && after_point == 0) {
            after_point = i + 1;
        } else {
            return number_by_strtod(field);
        }
    }
    // Every character but the sign and the point is a digit.
    const size_t count = n - negative - (after_point != 0);
    if (count == 0 || count > 15) return number_by_strtod(field);
    const double v = static_cast<double>(digits) / kTens[after_point != 0 ? n - after_point : 0];
    return negative ? -v : v;
}

}  // namespace sim
