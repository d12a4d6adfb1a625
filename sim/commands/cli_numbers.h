// Checks of quorl-sim's numeric options that say in plain words what an
// option takes ("--seconds: a positive number of seconds, not `-5`"), where
// CLI11's own checks print their bounds in full (300 digits for a double's).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace sim {

// A finite number above 0: "a positive number of {what}".
CLI::Validator positive_number(const std::string& what);
// A finite number of 0 or more: "a number of {what}, 0 or more".
CLI::Validator number_from_zero(const std::string& what);
// Digits only, from `least` to `most`: "a whole number of {what}, {least} or
// more" ("…, {least} to {most}" with a bound; "a whole number, …" without a what).
CLI::Validator whole_number(const std::string& what, uint64_t least, uint64_t most = UINT64_MAX);

}  // namespace sim
