#include "foreground.h"

#include <windows.h>

namespace sim {

namespace {

// user32 is loaded only here, when a window is wanted: without one the mods'
// runtime finds no user32 functions and reads keys from the game's buffer,
// as it does in a game whose window is not in front.
struct User32 {
    decltype(&::CreateWindowExW) create_window = nullptr;
    decltype(&::DestroyWindow) destroy_window = nullptr;
    decltype(&::ShowWindow) show_window = nullptr;
    decltype(&::SetForegroundWindow) set_foreground = nullptr;
    decltype(&::GetForegroundWindow) foreground = nullptr;
    decltype(&::SendInput) send_input = nullptr;
    decltype(&::PeekMessageW) peek_message = nullptr;
    decltype(&::DispatchMessageW) dispatch_message = nullptr;
    bool ok = false;
};

const User32& user32() {
    static const User32 u = [] {
        User32 r;
        HMODULE m = LoadLibraryW(L"user32.dll");
        if (m == nullptr) return r;
        auto get = [&](auto* slot, const char* name) {
            *slot = reinterpret_cast<std::remove_reference_t<decltype(*slot)>>(
                reinterpret_cast<void*>(GetProcAddress(m, name)));
            return *slot != nullptr;
        };
        r.ok = get(&r.create_window, "CreateWindowExW") && get(&r.destroy_window, "DestroyWindow") &&
               get(&r.show_window, "ShowWindow") && get(&r.set_foreground, "SetForegroundWindow") &&
               get(&r.foreground, "GetForegroundWindow") && get(&r.send_input, "SendInput") &&
               get(&r.peek_message, "PeekMessageW") && get(&r.dispatch_message, "DispatchMessageW");
        return r;
    }();
    return u;
}

// The window's messages (the keys sent to it, its painting) go to its
// class's own handling, so that its queue stays short. A bounded number per
// call: a window keeps asking to be painted until it is.
void drain(const User32& u) {
    MSG msg;
    for (int i = 0; i < 256 && u.peek_message(&msg, nullptr, 0, 0, PM_REMOVE); ++i) u.dispatch_message(&msg);
}

}  // namespace

Foreground::~Foreground() {
    const User32& u = user32();
    for (int vk = 0; vk < 256; ++vk)
        if (m_down[vk]) send_key(static_cast<uint8_t>(vk), false);
    if (m_window != nullptr && u.ok) {
        u.destroy_window(static_cast<HWND>(m_window));
        drain(u);
    }
}

bool Foreground::open(std::string* error) {
    const User32& u = user32();
    if (!u.ok) {
        if (error) *error = "no user32.dll functions for a window of quorl-sim's";
        return false;
    }
    HWND w = u.create_window(0, L"STATIC", L"quorl-sim", WS_OVERLAPPEDWINDOW, 0, 0, 640, 360, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (w == nullptr) {
        if (error)
            *error = "quorl-sim can't make a window to give the game the focus (Wine without a display: give the "
                     "prefix the null display driver, `wine reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics "
                     "/d null /f`; scripts/wine-run does)";
        return false;
    }
    m_window = w;
    u.show_window(w, SW_SHOW);
    u.set_foreground(w);
    drain(u);
    if (u.foreground() != w) {
        if (error) *error = "quorl-sim's window can't come to the front, so the game has no focus";
        return false;
    }
    return true;
}

void Foreground::send_key(uint8_t vk, bool down) {
    const User32& u = user32();
    if (!u.ok || m_window == nullptr || m_down[vk] == down) return;
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    u.send_input(1, &in, sizeof in);
    m_down[vk] = down;
    drain(u);
}

}  // namespace sim
