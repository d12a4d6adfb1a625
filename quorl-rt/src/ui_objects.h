// The game's user-interface objects as the runtime reaches them: the object a
// [ui] global of the build points at, and the functions inside an object.
// An object is used only when its address passes the address rules, its whole
// record lies in the user range and its class word is the one this build
// gives it; a function only when its address is plausible code. Whatever
// fails a check is treated as absent.
#pragma once

#include "engine.h"

#include <stddef.h>
#include <stdint.h>

namespace quorl::rt {

// The object of type T at `address` if it passes the checks, else 0.
template <class T>
uint64_t ui_object(uint64_t address, uint64_t klass) {
    if (!address_ok(address) || !range_ok(address, sizeof(T))) return 0;
    return read_game<uint64_t>(address) == klass ? address : 0;
}

// The object a [ui] global of the running build points at, checked; 0 when
// the build has no profile or the object is absent.
template <class T>
uint64_t ui_global(uint32_t GameProfile::*global, uint64_t klass) {
    const GameProfile* profile = game_profile();
    if (profile == nullptr) return 0;
    return ui_object<T>(read_game<uint64_t>(game_global(*profile, profile->*global)), klass);
}

// The function stored at `offset` in a checked object; null when its address
// is no plausible code address.
template <class Fn>
Fn ui_function(uint64_t object, size_t offset) {
    uint64_t fn = read_game<uint64_t>(object + offset);
    return address_ok(fn, 1) ? reinterpret_cast<Fn>(fn) : nullptr;
}

}  // namespace quorl::rt

// ui_function for a field of one of the build's UI records:
// QUORL_UI_FUNCTION(UiRoot, root, has_scene).
#define QUORL_UI_FUNCTION(Record, object, field)                                     \
    ::quorl::rt::ui_function<decltype(::quorl::game_build::Record::field)>((object), \
                                                                           offsetof(::quorl::game_build::Record, field))
