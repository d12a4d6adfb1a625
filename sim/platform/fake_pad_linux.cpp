/*
 * Offers no gamepad: open() fails with a reason, and set() and the destructor do nothing.
 */
#include "fake_pad.h"

namespace sim {

bool gamepad_supported() { return false; }

FakePad::~FakePad() = default;

bool FakePad::open(std::string* error) {
    if (error) *error = "the Linux build of the mods reads no gamepad";
    return false;
}

void FakePad::set(const PadInput&) {}

}  // namespace sim
