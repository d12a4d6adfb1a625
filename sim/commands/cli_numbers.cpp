/*
 * Builds CLI11 validators that parse an option's whole text and answer with an empty string for a
 * good value, or with a sentence quoting the rejected text. The phrase saying what is wanted is
 * put together when the validator is made and captured by value, so it does not depend on the
 * caller's string later.
 */
#include "cli_numbers.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace sim {

namespace {

// from_chars has to use up the whole text, so `5s` gives nothing. It also reads `inf` and `nan`,
// which the isfinite test turns away.
std::optional<double> finite(const std::string& text) {
    double v = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string not_this(const std::string& wanted, const std::string& text) { return wanted + ", not `" + text + "`"; }

}  // namespace

CLI::Validator positive_number(const std::string& what) {
    std::string wanted = "a positive number of " + what;
    return CLI::Validator(
        [wanted](std::string& text) {
            std::optional<double> v = finite(text);
            return v && *v > 0 ? std::string() : not_this(wanted, text);
        },
        "POSITIVE");
}

CLI::Validator number_from_zero(const std::string& what) {
    std::string wanted = "a number of " + what + ", 0 or more";
    return CLI::Validator(
        [wanted](std::string& text) {
            std::optional<double> v = finite(text);
            return v && *v >= 0 ? std::string() : not_this(wanted, text);
        },
        "NONNEGATIVE");
}

CLI::Validator whole_number(const std::string& what, uint64_t least, uint64_t most) {
    // UINT64_MAX as `most` means no upper bound and reads "or more"; 1 and 4 read "1 to 4".
    std::string wanted = "a whole number" + (what.empty() ? "" : " of " + what) + ", " + std::to_string(least) +
                         (most == UINT64_MAX ? " or more" : " to " + std::to_string(most));
    return CLI::Validator(
        [wanted, least, most](std::string& text) {
            // Digits too large for 64 bits set r.ec and are refused, not wrapped.
            uint64_t v = 0;
            const char* end = text.data() + text.size();
            auto r = std::from_chars(text.data(), end, v);
            bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            return digits && r.ec == std::errc() && r.ptr == end && v >= least && v <= most
                       ? std::string()
                       : not_this(wanted, text);
        },
        "");
}

}  // namespace sim
