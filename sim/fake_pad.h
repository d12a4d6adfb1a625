// The gamepad the mods see. On Windows it is quorl-sim's own xinput1_4.dll
// (sim/xinput), loaded by its full path before the mods so that their runtime
// finds it among the loaded modules; under Wine that takes the DLL override
// xinput1_4=n,b (scripts/wine-run sets it), or Wine hands out its own
// xinput1_4.dll instead. The Linux build of the runtime reads no gamepad.
#pragma once

#include "pad.h"

#include <string>

namespace sim {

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
