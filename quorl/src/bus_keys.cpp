// Hotkeys shared with other mods: every copy serves its actions' bindings to
// the others through the export "quorl.keys", and every 2 seconds asks each
// other running mod it has not asked yet, and has seen ticking, for theirs. A binding both use is
// logged in both logs, each naming the other mod; the copy of the pair with
// the larger owner number tells the player once, on screen.
#include "bus_keys.h"

#include "game.h"
#include "key_names.h"
#include "log.h"
#include "runtime.h"

namespace quorl {

using namespace rt;

namespace {

constexpr uint64_t kCheckEveryMs = 2000;

int64_t binding_code(const Binding& b) {
    return static_cast<int64_t>(b.ctrl) | static_cast<int64_t>(b.shift) << 8 | static_cast<int64_t>(b.alt) << 16 |
           static_cast<int64_t>(b.key) << 24;
}

Binding binding_of(int64_t code) {
    return Binding{static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8 & 0xFF),
                   static_cast<uint8_t>(code >> 16 & 0xFF), static_cast<uint8_t>(code >> 24 & 0xFF)};
}

struct OtherMod {
    uint32_t slot;
    uint32_t generation;
    String name;
};

// The running mods of other names this copy has not asked yet and has seen
// tick since it first saw them (a slot left by a library that went away
// without its stop has a heartbeat that never moves, and its entry must not
// be called).
Vec<OtherMod> to_ask(Runtime& r, uint64_t now) {
    Vec<OtherMod> out;
    bus::BusBlock* b = r.bus.block;
    LockGuard guard(&b->lock_word);
    Str own = field_text(b->slots[r.bus.slot].name, bus::kNameBytes);
    for (uint32_t i = 0; i < bus::kSlotCount; ++i) {
        const bus::ModSlot& s = b->slots[i];
        if (i == r.bus.slot || s.generation == 0) continue;
        uint64_t heartbeat = __atomic_load_n(&s.heartbeat_ms, __ATOMIC_RELAXED);
        if (elapsed(heartbeat, now) >= bus::kRunningWithinMs) continue;
        Str name = field_text(s.name, bus::kNameBytes);
        if (name == own) continue;
        KeysAsked* seen = nullptr;
        for (KeysAsked& a : r.bus.keys_asked)
            if (a.slot == i && a.generation == s.generation) seen = &a;
        if (seen == nullptr) {
            r.bus.keys_asked.push(KeysAsked{i, s.generation, heartbeat, false});
            continue;
        }
        if (!seen->asked && seen->heartbeat != heartbeat) out.push(OtherMod{i, s.generation, String(name)});
    }
    return out;
}

void mark_asked(Runtime& r, const OtherMod& other) {
    for (KeysAsked& a : r.bus.keys_asked)
        if (a.slot == other.slot && a.generation == other.generation) a.asked = true;
}

// Compares this copy's bindings with the other mod's answer; logs each
// shared one. Returns the first shared binding's text, empty for none.
String log_shared(Runtime& r, const OtherMod& other, const BusValues& theirs) {
    String first;
    for (size_t k = 0; k + 1 < theirs.size(); k += 2) {
        if (theirs[k].kind != ValueKind::Text || theirs[k + 1].kind != ValueKind::Int) continue;
        Binding b = binding_of(theirs[k + 1].integer);
        for (const Action& a : r.registry) {
            if (!a.bindings.contains(b)) continue;
            String key = format_binding(b);
            log_fmt("keys: {} is `{}` of this mod and `{}` of {}: one press runs both; rebind one in its "
                    "settings.toml [keys]",
                    key, a.name, theirs[k].text.view(), other.name);
            if (first.empty()) first = std::move(key);
        }
    }
    return first;
}

}  // namespace

BusValues keys_export_values(const Runtime& r) {
    BusValues out;
    for (const Action& a : r.registry)
        for (const Binding& b : a.bindings) {
            out.push(BusValue::of_text(a.name.view()));
            out.push(BusValue::of_int(binding_code(b)));
        }
    return out;
}

void check_shared_keys(Runtime& r, uint64_t now) {
    if (r.bus.block == nullptr) return;
    if (r.bus.keys_checked && elapsed(r.bus.keys_checked_ms, now) < kCheckEveryMs) {
        if (r.bus.keys_notice.empty()) return;
    } else {
        r.bus.keys_checked = true;
        r.bus.keys_checked_ms = now;
        for (const OtherMod& other : to_ask(r, now)) {
            Result<BusValues> theirs = call_export(r, other.name.view(), kKeysExport, {});
            // A busy mod is asked again at the next check; one without the
            // export (built before it) is not asked again.
            if (!theirs && theirs.error().kind == ErrorKind::OtherModBusy) continue;
            mark_asked(r, other);
            if (!theirs) continue;
            String shared = log_shared(r, other, *theirs);
            if (!shared.empty() && r.bus.slot > other.slot && r.bus.keys_notice.empty())
                r.bus.keys_notice = format("{} is used by both {} and {}; see their logs", shared, other.name,
                                           field_text(r.bus.block->slots[r.bus.slot].name, bus::kNameBytes));
        }
    }
    // Shown once the game's notifications are up.
    if (!r.bus.keys_notice.empty()) {
        Result<bool> shown = notify(r.bus.keys_notice.view());
        if (shown && *shown) r.bus.keys_notice.clear();
    }
}

}  // namespace quorl
