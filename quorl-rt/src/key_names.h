// The keys a binding can name: index, canonical name and Windows virtual-key
// code of each, and the extra names accepted on input only. Plain C++ with no
// runtime dependency, so the simulated host can read bindings the same way.
#pragma once

#include <stdint.h>

namespace quorl {

// The key's position in kKeyTable; a Binding stores it as one byte.
enum class Key : uint8_t {
    Backspace, Tab, Enter, Shift, Ctrl, Alt, Pause, CapsLock, Escape, Space,
    PageUp, PageDown, End, Home, Left, Up, Right, Down, Insert, Delete,
    D0, D1, D2, D3, D4, D5, D6, D7, D8, D9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
    NumpadMultiply, NumpadAdd, NumpadSubtract, NumpadDecimal, NumpadDivide,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Comma, Minus, Period,
};

inline constexpr uint32_t kKeyCount = 86;

struct KeyInfo {
    const char* name;  // canonical: written in the log and accepted on input
    uint8_t vk;
};

inline constexpr KeyInfo kKeyTable[kKeyCount] = {
    {"Backspace", 0x08}, {"Tab", 0x09}, {"Enter", 0x0D}, {"Shift", 0x10}, {"Ctrl", 0x11},
    {"Alt", 0x12}, {"Pause", 0x13}, {"CapsLock", 0x14}, {"Escape", 0x1B}, {"Space", 0x20},
    {"PageUp", 0x21}, {"PageDown", 0x22}, {"End", 0x23}, {"Home", 0x24}, {"Left", 0x25},
    {"Up", 0x26}, {"Right", 0x27}, {"Down", 0x28}, {"Insert", 0x2D}, {"Delete", 0x2E},
    {"0", 0x30}, {"1", 0x31}, {"2", 0x32}, {"3", 0x33}, {"4", 0x34},
    {"5", 0x35}, {"6", 0x36}, {"7", 0x37}, {"8", 0x38}, {"9", 0x39},
    {"A", 0x41}, {"B", 0x42}, {"C", 0x43}, {"D", 0x44}, {"E", 0x45}, {"F", 0x46}, {"G", 0x47},
    {"H", 0x48}, {"I", 0x49}, {"J", 0x4A}, {"K", 0x4B}, {"L", 0x4C}, {"M", 0x4D}, {"N", 0x4E},
    {"O", 0x4F}, {"P", 0x50}, {"Q", 0x51}, {"R", 0x52}, {"S", 0x53}, {"T", 0x54}, {"U", 0x55},
    {"V", 0x56}, {"W", 0x57}, {"X", 0x58}, {"Y", 0x59}, {"Z", 0x5A},
    {"Numpad0", 0x60}, {"Numpad1", 0x61}, {"Numpad2", 0x62}, {"Numpad3", 0x63}, {"Numpad4", 0x64},
    {"Numpad5", 0x65}, {"Numpad6", 0x66}, {"Numpad7", 0x67}, {"Numpad8", 0x68}, {"Numpad9", 0x69},
    {"NumpadMultiply", 0x6A}, {"NumpadAdd", 0x6B}, {"NumpadSubtract", 0x6D}, {"NumpadDecimal", 0x6E},
    {"NumpadDivide", 0x6F},
    {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72}, {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75},
    {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B},
    {"Comma", 0xBC}, {"Minus", 0xBD}, {"Period", 0xBE},
};

struct ExtraKeyName {
    const char* name;
    Key key;
};

// Accepted on input, never written.
inline constexpr ExtraKeyName kExtraKeyNames[] = {
    {"Return", Key::Enter}, {"Esc", Key::Escape}, {"PgUp", Key::PageUp}, {"PgDn", Key::PageDown},
    {"Ins", Key::Insert}, {"Del", Key::Delete},
    {"Num0", Key::Numpad0}, {"Num1", Key::Numpad1}, {"Num2", Key::Numpad2}, {"Num3", Key::Numpad3},
    {"Num4", Key::Numpad4}, {"Num5", Key::Numpad5}, {"Num6", Key::Numpad6}, {"Num7", Key::Numpad7},
    {"Num8", Key::Numpad8}, {"Num9", Key::Numpad9},
    {"NumpadStar", Key::NumpadMultiply}, {"NumpadPlus", Key::NumpadAdd}, {"NumpadMinus", Key::NumpadSubtract},
    {"NumpadDot", Key::NumpadDecimal}, {"NumpadSlash", Key::NumpadDivide},
};

// The left and right variants the operating system reports beside the
// generic code of each modifier key.
inline constexpr uint8_t kVkShift = 0x10, kVkLeftShift = 0xA0, kVkRightShift = 0xA1;
inline constexpr uint8_t kVkCtrl = 0x11, kVkLeftCtrl = 0xA2, kVkRightCtrl = 0xA3;
inline constexpr uint8_t kVkAlt = 0x12, kVkLeftAlt = 0xA4, kVkRightAlt = 0xA5;

}  // namespace quorl
