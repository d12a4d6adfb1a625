// Gamepad scripts: "14s down 500ms", "20s a x3 every 300ms", "9s stick-up+lb".
// A script's names become the state one XInput controller reports: button
// bits and the left stick pushed fully one way.
#pragma once

#include "fake_pad.h"
#include "scenario.h"

#include <cstdint>
#include <string>

namespace sim {

// "down", "a+b", "stick-left+x" (names case-insensitive): the state they hold.
bool pad_input(const std::string& names, PadInput* out, std::string* error);

// Several inputs held at once: buttons add up; on each stick axis the input
// held last that pushes it wins.
void add_pad_input(PadInput* held, const PadInput& more);

// "14s down", optionally with the hold ("500ms"), repeats ("x5") and their
// spacing ("every 250ms"), as key presses take them.
bool parse_pad(const std::string& text, PadPress* out, std::string* error);

}  // namespace sim
