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
    size_t i = field[0] == '-' ? 1 : 0;
    uint64_t digits = 0;
    unsigned count = 0, decimals = 0;
    bool point = false;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9') {
            if (++count > 15) return number_by_strtod(field);
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            decimals += point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return number_by_strtod(field);
        }
    }
    if (count == 0) return number_by_strtod(field);
    const double v = static_cast<double>(digits) / kTens[decimals];
    return field[0] == '-' ? -v : v;
}

}  // namespace sim
