/*
 * Finds the bus block in this process's memory, copies it into plain structs and formats that copy
 * as text or JSON. read_bus() tries the fixed addresses in turn and, at the first block that is
 * mapped, matches and is ready, calls read_block() with the block's lock held. The result owns its
 * strings, so bus_text() and bus_json() need neither the lock nor the block. Prompts are part of
 * the view but of neither output.
 */
#include "bus_view.h"

#include "bus_layout.h"
#include "host.h"
#include "record.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// A text that fills its field has no terminating zero, so the search stops at the width: "abc" in
// 8 bytes gives 3 characters, and 8 letters give all 8.
std::string padded(const char* text, size_t width) { return std::string(text, strnlen(text, width)); }

std::string hex(uint64_t v) {
    char out[32];
    std::snprintf(out, sizeof out, "0x%llX", static_cast<unsigned long long>(v));
    return out;
}

// The caller must hold the block's lock, and now_ms must come from the clock the heartbeats use,
// or the ages mean nothing.
BusView read_block(const quorl::bus::BusBlock& b, uint64_t address, uint64_t now_ms) {
    BusView v;
    v.address = address;
    v.event_counter = __atomic_load_n(&b.event_counter, __ATOMIC_ACQUIRE);
    v.menu_shown_until = __atomic_load_n(&b.menu_shown_until, __ATOMIC_ACQUIRE);
    for (uint32_t i = 0; i < quorl::bus::kSlotCount; ++i) {
        const quorl::bus::ModSlot& s = b.slots[i];
        // Free slots are left out but the others keep their index, so with slots 0 and 1 free,
        // slot 2 is still reported as owner 3.
        if (s.generation == 0) continue;
        BusSlotView slot;
        slot.slot = i;
        slot.owner = i + 1;
        slot.name = padded(s.name, sizeof s.name);
        slot.version = padded(s.version, sizeof s.version);
        slot.generation = s.generation;
        slot.heartbeat_ms = __atomic_load_n(&s.heartbeat_ms, __ATOMIC_ACQUIRE);
        // The difference is unsigned until the cast: a heartbeat 5 ms ahead of now_ms gives an age
        // of -5. The uncast comparison below sees a huge number there, so such a slot counts as
        // not running.
        slot.heartbeat_age_ms = static_cast<int64_t>(now_ms - slot.heartbeat_ms);
        slot.running = now_ms - slot.heartbeat_ms < quorl::bus::kRunningWithinMs;
        v.slots.push_back(slot);
    }
    for (const quorl::bus::ExportRecord& e : b.exports) {
        if (e.owner == 0) continue;
        v.exports.push_back({e.owner, padded(e.name, sizeof e.name), e.kind, padded(e.text, sizeof e.text)});
    }
    // The prompts carry a magic of their own; a block without it still yields its slots and
    // exports, with an empty prompt list.
    if (std::memcmp(b.prompts.magic, quorl::bus::kPromptMagic, sizeof b.prompts.magic) == 0) {
        for (const quorl::bus::PromptRecord& p : b.prompts.records) {
            if (p.owner == 0) continue;
            // The fields below are taken at byte offsets from the record's start, not through
            // members.
            const char* at = reinterpret_cast<const char*>(&p);
            BusPromptView prompt;
            prompt.owner = p.owner;
            prompt.style = static_cast<uint8_t>(at[quorl::bus::kPromptStyleAt]);
            // memcpy reads the value whatever the alignment of that offset.
            std::memcpy(&prompt.until_ms, at + quorl::bus::kPromptUntilAt, sizeof prompt.until_ms);
            prompt.text = padded(at + quorl::bus::kPromptTextAt, quorl::bus::kPromptTextBytes);
            v.prompts.push_back(prompt);
        }
    }
    return v;
}

}  // namespace

std::optional<BusView> read_bus(uint64_t now_ms) {
    for (uint64_t address : quorl::bus::kAddresses) {
        // Has to come before the magic is read, as touching an unmapped address would crash the
        // process.
        if (!region_mapped(address, quorl::bus::kBlockSize)) continue;
        auto* b = reinterpret_cast<quorl::bus::BusBlock*>(address);
        // The lock word is touched only after magic, version and ready match, because in memory
        // laid out otherwise those bytes would not be a lock.
        if (std::memcmp(b->magic, quorl::bus::kMagic, 8) != 0 || b->version != quorl::bus::kVersion ||
            __atomic_load_n(&b->ready, __ATOMIC_ACQUIRE) != 1)
            continue;
        // Held for the whole copy, so that a mod taking the same lock can't change a record
        // halfway through; the formatting happens after the release.
        platform::lock_exclusive(&b->lock_word);
        BusView v = read_block(*b, address, now_ms);
        platform::unlock_exclusive(&b->lock_word);
        return v;
    }
    return std::nullopt;
}

std::string bus_text(const std::optional<BusView>& bus) {
    if (!bus) return "bus           none (no mod made the block)\n";
    std::string out = "bus           at " + hex(bus->address) + ", event counter " +
                      std::to_string(bus->event_counter) + ", menu_shown_until " +
                      std::to_string(bus->menu_shown_until) + " ms\n";
    for (const BusSlotView& s : bus->slots) {
        char line[256];
        std::snprintf(line, sizeof line, "  slot %u (owner %u): %s %s, generation %u, heartbeat %lld ms ago, %s\n",
                      s.slot, s.owner, s.name.c_str(), s.version.c_str(), s.generation,
                      static_cast<long long>(s.heartbeat_age_ms), s.running ? "running" : "not running");
        out += line;
    }
    for (const BusExportView& e : bus->exports)
        out += "  export " + e.name + " (owner " + std::to_string(e.owner) + ", kind " + std::to_string(e.kind) +
               "): " + e.text + "\n";
    return out;
}

std::string bus_json(const std::optional<BusView>& bus) {
    // null keeps the case of no block apart from a block whose lists are empty.
    if (!bus) return "null";
    std::string out = "{\"address\":" + json_string(hex(bus->address)) +
                      ",\"event_counter\":" + std::to_string(bus->event_counter) +
                      ",\"menu_shown_until\":" + std::to_string(bus->menu_shown_until) + ",\"slots\":[";
    for (size_t i = 0; i < bus->slots.size(); ++i) {
        const BusSlotView& s = bus->slots[i];
        // The comma goes before each element but the first, so an empty list comes out as [].
        out += std::string(i ? "," : "") + "{\"slot\":" + std::to_string(s.slot) + ",\"owner\":" +
               std::to_string(s.owner) + ",\"name\":" + json_string(s.name) + ",\"version\":" + json_string(s.version) +
               ",\"generation\":" + std::to_string(s.generation) +
               ",\"heartbeat_age_ms\":" + std::to_string(s.heartbeat_age_ms) +
               ",\"running\":" + (s.running ? "true" : "false") + "}";
    }
    out += "],\"exports\":[";
    for (size_t i = 0; i < bus->exports.size(); ++i) {
        const BusExportView& e = bus->exports[i];
        out += std::string(i ? "," : "") + "{\"owner\":" + std::to_string(e.owner) + ",\"name\":" +
               json_string(e.name) + ",\"kind\":" + std::to_string(e.kind) + ",\"text\":" + json_string(e.text) + "}";
    }
    return out + "]}";
}

}  // namespace sim
