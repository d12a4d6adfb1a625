// Several sessions in a row on one game folder, as a player who starts the
// game on several evenings: which scenario each session plays, with which
// seed, and how the world's clock and weather go on when the same scenario
// is played again.
#pragma once

#include "scenario.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct PlannedSession {
    Scenario scenario;
    uint64_t seed = 1;
    double seconds = 0;  // simulated seconds to play
};

// `count` sessions (at least one per scenario given; 0: one per scenario)
// cycling through `scenarios` in order. Session i plays with seed + i, where
// seed is `seed` when given, else its scenario's, else 1. `seconds` replaces
// each scenario's length when given. A session that plays the same scenario
// as the one before it goes on from where that one left the clock and the
// weather; another scenario starts from its own.
std::vector<PlannedSession> plan_sessions(const std::vector<Scenario>& scenarios, size_t count,
                                          std::optional<uint64_t> seed, std::optional<double> seconds);

// The scenario as it stands `played_s` seconds into it: its clock moved on,
// its weather schedule turned so that it starts with the weather of that
// moment and goes on from there.
Scenario continued(const Scenario& s, double played_s);

// "run.jsonl" for session 2 becomes "run-2.jsonl"; a name without an
// extension gets the index at its end.
std::string indexed_path(const std::string& path, size_t index);

}  // namespace sim
