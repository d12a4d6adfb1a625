// A window of quorl-sim's own, brought to the front while a gamepad input is
// held, so that the game has the focus: the mods' runtime reads the gamepad
// only then, and then takes keys from the system's key state instead of the
// game's buffer. Key changes are therefore also sent to the system
// (SendInput), which Wine takes without a display once the prefix has the
// null display driver (scripts/wine-run gives its prefixes that driver).
// With the focus, the runtime asks the system for every key's state each
// frame, a call to Wine's server each, hundreds of times slower than reading
// the game's buffer: so the window is in front only while the gamepad is in
// use. Windows only; elsewhere open() says why not.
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

    // Creates the window, behind, after trying that it can come to the front.
    bool open(std::string* error);
    // Brings the window to the front, or hides it so the game loses the focus.
    void set_in_front(bool in_front);
    // A key goes down or up in the system's key state.
    void send_key(uint8_t vk, bool down);

private:
    void* m_window = nullptr;
    bool m_down[256] = {};
};

}  // namespace sim
