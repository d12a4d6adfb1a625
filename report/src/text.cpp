// Small text helpers shared by the readers of the mod's files.
#include "text.h"

#include <charconv>
#include <cstdlib>

namespace report {

// A name's position here is the index tier_index() returns, so order and length must match its
// loop over 5.
const char* const kTierNames[5] = {"ULTRA", "HIGH", "MEDIUM", "LOW", "POTATO"};

// The views point into `text`, so its buffer must outlive them. An empty text gives no lines;
// "a\n\nb" gives three, the middle one empty.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Unlike split_lines(), an empty `text` gives one empty field, and "a," split at "," gives "a" and
// "". `sep` must not be empty, or find() would match without moving `start`.
std::vector<std::string_view> split(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::optional<uint64_t> read_count(std::string_view s) {
    if (!all_digits(s)) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reports a value above 2^64 - 1 as out of range, so an overlong count gives
    // nothing instead of a wrapped number.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> read_fixed(std::string_view s, int decimals) {
    std::string_view body = s;
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    size_t point = body.find('.');
    // The mod writes no leading zeros: "07.5" is not one of its numbers.
    const size_t whole = point == std::string_view::npos ? body.size() : point;
    if (whole > 1 && body[0] == '0') return std::nullopt;
    if (decimals == 0) {
        if (!all_digits(body)) return std::nullopt;
    } else {
        // "-12.50" with 2 decimals: the body "12.50" has its point at 2, and 5 - 2 - 1 = 2 digits
        // follow it.
        if (point == std::string_view::npos || !all_digits(body.substr(0, point)) ||
            body.size() - point - 1 != static_cast<size_t>(decimals) || !all_digits(body.substr(point + 1)))
            return std::nullopt;
    }
    // Parses `s`, not `body`, to keep the sign; the copy supplies the terminating NUL strtod
    // needs.
    return std::strtod(std::string(s).c_str(), nullptr);
}

std::optional<std::string_view> between(std::string_view s, std::string_view prefix, std::string_view suffix) {
    // The length test comes first so that prefix and suffix can't share characters: "ab" with "ab"
    // and "b" gives nothing.
    if (s.size() < prefix.size() + suffix.size() || s.substr(0, prefix.size()) != prefix ||
        s.substr(s.size() - suffix.size()) != suffix)
        return std::nullopt;
    return s.substr(prefix.size(), s.size() - prefix.size() - suffix.size());
}

std::optional<int> tier_index(std::string_view name) {
    for (int i = 0; i < 5; ++i)
        if (name == kTierNames[i]) return i;
    return std::nullopt;
}

}  // namespace report
