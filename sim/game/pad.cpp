/*
 * Turns gamepad script text into button bits and stick positions. parse_pad has parse_timed split
 * the line, then checks the input names with pad_input and the timing with check_repeat, the same
 * rule key presses follow. pad_input looks up each name and merges it into one state through
 * add_pad_input. Both parsers write `out` only on success.
 */
#include "pad.h"

#include "input_scripts.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace sim {

namespace {

struct PadName {
    const char* name;
    PadInput input;
};

// Each entry sets either one button or one stick axis; a zero axis means the name doesn't push it.
// Names must be lower case, since the text is lowered before comparing.
constexpr PadName kPadNames[] = {
    {"up", {kPadUp, 0, 0}},
    {"down", {kPadDown, 0, 0}},
    {"left", {kPadLeft, 0, 0}},
    {"right", {kPadRight, 0, 0}},
    {"a", {kPadA, 0, 0}},
    {"b", {kPadB, 0, 0}},
    {"x", {kPadX, 0, 0}},
    {"y", {kPadY, 0, 0}},
    {"lb", {kPadLb, 0, 0}},
    {"rb", {kPadRb, 0, 0}},
    {"start", {kPadStart, 0, 0}},
    {"back", {kPadBack, 0, 0}},
    {"stick-up", {0, 0, kStickFull}},
    {"stick-down", {0, 0, kStickFullNegative}},
    {"stick-left", {0, kStickFullNegative, 0}},
    {"stick-right", {0, kStickFull, 0}},
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool pad_input(const std::string& names, PadInput* out, std::string* error) {
    PadInput held;
    std::stringstream parts(names);
    std::vector<std::string> tokens;
    for (std::string t; std::getline(parts, t, '+');) tokens.push_back(lower(t));
    // An empty text or a trailing '+' gets an empty token, which matches no name and so fails.
    if (names.empty() || names.back() == '+') tokens.push_back("");
    for (const std::string& t : tokens) {
        const PadName* found = nullptr;
        for (const PadName& n : kPadNames)
            if (t == n.name) found = &n;
        if (found == nullptr) {
            if (error)
                *error = "unknown gamepad input `" + t + "` in `" + names +
                         "` (up, down, left, right, a, b, x, y, lb, rb, start, back, stick-up, stick-down, "
                         "stick-left, stick-right)";
            return false;
        }
        // Each axis takes one push, so even "stick-up+stick-up" fails, while "stick-up+stick-left"
        // gives a diagonal.
        if ((found->input.left_x != 0 && held.left_x != 0) || (found->input.left_y != 0 && held.left_y != 0)) {
            if (error) *error = "`" + names + "` pushes the stick two ways at once";
            return false;
        }
        add_pad_input(&held, found->input);
    }
    *out = held;
    return true;
}

void add_pad_input(PadInput* held, const PadInput& more) {
    held->buttons |= more.buttons;
    if (more.left_x != 0) held->left_x = more.left_x;
    if (more.left_y != 0) held->left_y = more.left_y;
}

bool parse_pad(const std::string& text, PadPress* out, std::string* error) {
    TimedScript t;
    PadPress p;
    // The inputs must be one word: "a+b" is read, "a + b" is not.
    if (!parse_timed(text, &t) || t.words.size() != 1) {
        if (error)
            *error = "a gamepad press reads \"{seconds}s {inputs} [{hold}ms] [x{count}] [every {spacing}]\", e.g. "
                     "\"14s down 500ms\"; got \"" + text + "\"";
        return false;
    }
    p.at = t.at;
    p.buttons = t.words[0];
    if (t.hold) p.hold = *t.hold;
    p.count = t.count;
    if (t.every) p.every = *t.every;
    PadInput input;
    // `input` serves only as a check; the record keeps the names as text.
    if (!pad_input(p.buttons, &input, error) || !check_repeat(p.hold, p.count, p.every, error)) return false;
    *out = p;
    return true;
}

}  // namespace sim
