// quorl-sim's own xinput1_4.dll: one controller whose state quorl-sim sets
// through quorl_sim_set_pad, read by the mods' runtime through
// XInputGetState like any XInput. quorl-sim loads it by its full path before
// the mods, so that the runtime finds it among the loaded modules.
#include <cstdint>

namespace {

// XINPUT_STATE: a packet number and the gamepad.
struct PadState {
    uint32_t packet;
    uint16_t buttons;
    uint8_t left_trigger, right_trigger;
    int16_t left_x, left_y, right_x, right_y;
};
static_assert(sizeof(PadState) == 16);

constexpr uint32_t kSuccess = 0, kNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED

bool g_connected = false;
PadState g_state{};

}  // namespace

extern "C" __declspec(dllexport) uint32_t XInputGetState(uint32_t user, PadState* state) {
    if (state == nullptr) return 87;  // ERROR_INVALID_PARAMETER
    if (user != 0 || !g_connected) return kNotConnected;
    *state = g_state;
    return kSuccess;
}

// Controller 0 connected (or not) with these buttons and left stick; the
// packet number moves on with every change, as XInput's does.
extern "C" __declspec(dllexport) void quorl_sim_set_pad(uint32_t connected, uint16_t buttons, int16_t left_x,
                                                        int16_t left_y) {
    g_connected = connected != 0;
    g_state.buttons = buttons;
    g_state.left_x = left_x;
    g_state.left_y = left_y;
    ++g_state.packet;
}
