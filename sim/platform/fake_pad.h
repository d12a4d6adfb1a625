// The gamepad the mods see. On Windows it is quorl-sim's own xinput1_4.dll
// (in xinput/), loaded by its full path before the mods so that their runtime
// finds it among the loaded modules; under Wine that takes the DLL override
// xinput1_4=n,b (scripts/wine-run sets it), or Wine hands out its own
// xinput1_4.dll instead. The Linux build of the runtime reads no gamepad.
#pragma once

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

// Whether the mods of this build read a gamepad at all.
bool gamepad_supported();

class FakePad {
public:
    FakePad() = default;
    // Disconnects controller 0 again.
    ~FakePad();
    FakePad(const FakePad&) = delete;
    FakePad& operator=(const FakePad&) = delete;

    // Loads the DLL (once per process) and connects controller 0, at rest.
    bool open(std::string* error);
    void set(const PadInput& input);

private:
    void (*m_set)(uint32_t, uint16_t, int16_t, int16_t) = nullptr;
};

}  // namespace sim
