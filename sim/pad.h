// Gamepad scripts: "14s down 500ms", "20s a x3 every 300ms", "9s stick-up+lb".
// A script's names become the state one XInput controller reports: button
// bits and the left stick pushed fully one way.
#pragma once

#include "scenario.h"

#include <cstdint>
#include <string>

namespace sim {

// XInput's button bits.
inline constexpr uint16_t kPadUp = 0x0001, kPadDown = 0x0002, kPadLeft = 0x0004, kPadRight = 0x0008,
                          kPadStart = 0x0010, kPadBack = 0x0020, kPadLb = 0x0100, kPadRb = 0x0200,
                          kPadA = 0x1000, kPadB = 0x2000, kPadX = 0x4000, kPadY = 0x8000;
inline constexpr int16_t kStickFull = 32767, kStickFullNegative = -32768;

// What a controller reports: buttons and the left stick (+y is up).
struct PadInput {
    uint16_t buttons = 0;
    int16_t left_x = 0;
    int16_t left_y = 0;
    bool operator==(const PadInput&) const = default;
};

// "down", "a+b", "stick-left+x" (names case-insensitive): the state they hold.
bool pad_input(const std::string& names, PadInput* out, std::string* error);

// Several inputs held at once: buttons add up; on each stick axis the input
// held last that pushes it wins.
void add_pad_input(PadInput* held, const PadInput& more);

// "14s down", optionally with the hold ("500ms"), repeats ("x5") and their
// spacing ("every 250ms"), as key presses take them.
bool parse_pad(const std::string& text, PadPress* out, std::string* error);

}  // namespace sim
