/*
 * Offers no window: open() fails with a reason and send_key() does nothing.
 */
#include "foreground.h"

namespace sim {

Foreground::~Foreground() = default;

bool Foreground::open(std::string* error) {
    if (error) *error = "the Linux build of the mods knows no window focus";
    return false;
}

void Foreground::send_key(uint8_t, bool) {}

}  // namespace sim
