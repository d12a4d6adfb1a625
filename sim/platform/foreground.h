// A window of quorl-sim's own in front while a gamepad script plays, so that
// the game has the focus: the mods' runtime reads the gamepad only then, and
// then takes keys from the system's key state instead of the game's buffer.
// Key changes are therefore also sent to the system (SendInput), which Wine
// takes without a display once the prefix has the null display driver
// (scripts/wine-run gives its prefixes that driver). Windows only; elsewhere
// open() says why not.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class Foreground {
public:
    Foreground() = default;
    // Lets go of the keys it holds down and closes the window.
    ~Foreground();
    Foreground(const Foreground&) = delete;
    Foreground& operator=(const Foreground&) = delete;

    // Creates the window and brings it to the front.
    bool open(std::string* error);
    // A key goes down or up in the system's key state.
    void send_key(uint8_t vk, bool down);

private:
    void* m_window = nullptr;
    bool m_down[256] = {};
};

}  // namespace sim
