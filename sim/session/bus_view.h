// The inter-mod bus block as quorl-sim sees it in its own memory: the mods
// share quorl-sim's process, so the block they made lies at one of its fixed
// addresses here. Read at a session's end for the summary's "bus" section and
// the record's bus event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct BusSlotView {
    uint32_t slot = 0;   // from 0
    uint32_t owner = 0;  // slot + 1
    std::string name, version;
    uint32_t generation = 0;
    uint64_t heartbeat_ms = 0;
    int64_t heartbeat_age_ms = 0;  // by the host's clock at the reading
    bool running = false;          // in use, and a heartbeat younger than 5000 ms
};

struct BusExportView {
    uint32_t owner = 0;
    std::string name;
    uint32_t kind = 0;
    std::string text;
};

// A button prompt a mod published.
struct BusPromptView {
    uint32_t owner = 0;
    uint32_t style = 0;  // 0 keyboard, 1 gamepad
    uint64_t until_ms = 0;
    std::string text;
};

struct BusView {
    uint64_t address = 0;
    uint64_t event_counter = 0;
    uint64_t menu_shown_until = 0;
    std::vector<BusSlotView> slots;  // the slots in use (generation not 0)
    std::vector<BusExportView> exports;
    std::vector<BusPromptView> prompts;  // the records in use, in table order
};

// The first of the fixed addresses that holds a ready block of this layout,
// read under the block's lock; none when no mod made one. `now_ms` is the
// host's clock, against which heartbeats are aged.
std::optional<BusView> read_bus(uint64_t now_ms);

// The summary's section ("bus" and its lines) and the same as one JSON object.
std::string bus_text(const std::optional<BusView>& bus);
std::string bus_json(const std::optional<BusView>& bus);

// Whether `size` bytes at `address` are mapped readable and writable in this
// process (bus_view_linux.cpp / bus_view_win32.cpp).
bool region_mapped(uint64_t address, uint64_t size);

}  // namespace sim
