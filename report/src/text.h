// Small text helpers shared by the readers of the mod's files: lines, fields
// and the exact number forms the mod writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// The lines of a text split at "\n", each without one trailing "\r"; a final
// line feed does not start another line.
std::vector<std::string_view> split_lines(std::string_view text);

// `text` split at every occurrence of `sep` (empty fields kept).
std::vector<std::string_view> split(std::string_view text, std::string_view sep);

// Digits only, as the mod writes counts and times: "0", "42".
std::optional<uint64_t> read_count(std::string_view s);

// A fixed-point number with exactly `decimals` digits after the point (no
// point when 0), an optional leading "-" and no leading zeros: "12.50",
// "-3.0", "17", "0.25".
std::optional<double> read_fixed(std::string_view s, int decimals);

// `s` without `prefix` and `suffix` when it has both, else nothing.
std::optional<std::string_view> between(std::string_view s, std::string_view prefix, std::string_view suffix);

// The quality tier's index (0 ULTRA .. 4 POTATO) of its name.
std::optional<int> tier_index(std::string_view name);
extern const char* const kTierNames[5];

}  // namespace report
