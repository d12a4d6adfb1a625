// The grammar of a scenario's timed script lines: key presses in the binding
// grammar ("12.5s Ctrl+End", "10s Down x5 every 250ms"), texts to type
// ("12s Hello") and queued action names ("3s fps_auto"), read into the
// scenario's own records. The scenario reader and the session's input both
// read them.
#pragma once

#include "scenario.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The virtual-key codes one binding holds down: for each modifier its generic
// code and its left variant (as Windows reports a held left Ctrl), then the
// key. "Ctrl+End" gives 0x11, 0xA2, 0x23; modifiers alone ("Ctrl+Shift")
// are a press as well.
bool binding_keys(const std::string& binding, std::vector<uint8_t>* vks, std::string* error);

// A timed script line: "{seconds}s {words…}", then in any order the hold
// ("300ms"), the number of presses ("x5") and their spacing ("every 250ms",
// "every 1s"). Absent options stay unset (count 1).
struct TimedScript {
    double at = 0;
    std::vector<std::string> words;
    std::optional<double> hold, every;
    uint32_t count = 1;
};
bool parse_timed(const std::string& text, TimedScript* out);

// Repeated presses must not run into each other: a hold shorter than the
// spacing, and at least one press.
bool check_repeat(double hold, uint32_t count, double every, std::string* error);

// "12.5s Ctrl+End", optionally followed by the hold time ("12.5s Ctrl+End
// 300ms") and repeats ("10s Down x5", "10s Down x5 every 250ms"); the hold is
// 100 ms and the spacing 200 ms when not given.
bool parse_press(const std::string& text, KeyPress* out, std::string* error);

// "12s Hello_world-1.5": the text after the time, typed one character at a
// time, 200 ms apart.
bool parse_typing(const std::string& text, KeyPress* out, std::string* error);

// The binding that types one character: letters ("a", Shift for "A"),
// digits, space, comma, minus, period, and Shift+Minus for "_".
bool typed_binding(char c, std::string* binding, std::string* error);
// "3s fps_auto": the name handed to quorl_queue_action at 3 s.
bool parse_queued(const std::string& text, QueuedAction* out, std::string* error);

}  // namespace sim
