// Scenarios nobody wrote by hand: drawn from the distributions that
// docs/quorl-sim.md ("Generated scenarios") gives, the same text for the same
// seed and number on every machine.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The name of the `index`th scenario of the set of `seed`: "gen-{seed}-{index:03}".
std::string generated_name(uint64_t seed, uint32_t index);

// The scenario file (TOML, as parse_scenario reads it) of the `index`th
// scenario of the set of `seed`.
std::string generate_scenario(uint64_t seed, uint32_t index);

}  // namespace sim
