// The inter-mod bus block as it lies in memory: a 256 KiB block at one of four
// fixed process addresses, shared byte for byte by every mod built on the
// runtime, whoever built it. Plain structs and constants only, so that tools
// (quorl-sim's bus inspector) read the same layout the runtime writes.
//
// All multi-byte fields are little-endian; the block is only ever used by
// x86-64 processes, so the structs are read and written in place.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace quorl::bus {

inline constexpr uint64_t kAddresses[4] = {0x514F'5000'0000ull, 0x514F'6000'0000ull, 0x514F'7000'0000ull,
                                           0x514F'8000'0000ull};
inline constexpr uint32_t kBlockSize = 0x40000;
inline constexpr char kMagic[8] = {'Q', 'O', 'R', 'L', 'B', 'U', 'S', '1'};
inline constexpr uint32_t kVersion = 1;

inline constexpr size_t kSlotCount = 64;
inline constexpr size_t kExportCount = 512;
inline constexpr size_t kRingSize = 256;
inline constexpr size_t kPromptCount = 16;

inline constexpr size_t kNameBytes = 48;  // at most 47 written, NUL-padded
inline constexpr size_t kVersionBytes = 16;
inline constexpr size_t kExportTextBytes = 120;  // at most 119 written
inline constexpr size_t kPayloadBytes = 448;

// A copy counts as running while its heartbeat is younger than this.
inline constexpr uint64_t kRunningWithinMs = 5000;

// One mod's place. Slot n belongs to owner number n + 1; owner 0 is nobody.
struct ModSlot {
    char name[kNameBytes];
    uint32_t generation;  // 0: free; +1 at every join, skipping 0
    uint32_t reserved0;
    uint64_t heartbeat_ms;  // the owning copy's now_ms at its last tick
    uint64_t export_call;   // address of the copy's ExportCallFn
    char version[kVersionBytes];
};

struct ExportRecord {
    uint16_t owner;  // 0: free
    uint8_t kind;
    uint8_t reserved0[5];
    char name[kNameBytes];
    char text[kExportTextBytes];
};

// Valid for sequence s only while `sequence` equals s; sequence s lies at
// index s % kRingSize.
struct EventRecord {
    uint64_t sequence;
    uint16_t sender;  // owner number
    uint16_t payload_length;
    uint32_t reserved0;
    char name[kNameBytes];
    uint8_t payload[kPayloadBytes];
};

struct PromptRecord {
    uint16_t owner;  // 0: free
    uint8_t data[86];
};

// What this runtime writes into a prompt record after the owner number, by
// offsets from the record's start: the style (0 keyboard, 1 gamepad) at +2,
// the prompt's end in ms (0: none) at +8, its text, NUL-padded, at +16.
inline constexpr size_t kPromptStyleAt = 2;
inline constexpr size_t kPromptUntilAt = 8;
inline constexpr size_t kPromptTextAt = 16;
inline constexpr size_t kPromptTextBytes = 72;

inline constexpr char kPromptMagic[8] = {'Q', 'O', 'R', 'L', 'P', 'R', 'M', '1'};

struct PromptTable {
    char magic[8];
    PromptRecord records[kPromptCount];
};

struct BusBlock {
    char magic[8];
    uint32_t version;
    uint32_t size;
    uint64_t lock_word;  // the host's exclusive lock; guards slots, exports, ring and prompts
    uint32_t ready;      // 1 once the creator has initialised the block
    uint32_t reserved0;
    uint64_t event_counter;  // the sequence the next event gets; starts at 1
    uint64_t menu_shown_until;  // ms; only ever raised, by compare-and-swap
    uint8_t reserved1[0x10];
    ModSlot slots[kSlotCount];
    ExportRecord exports[kExportCount];
    EventRecord ring[kRingSize];
    uint8_t reserved2[0x3E000 - 0x37640];
    PromptTable prompts;
    uint8_t reserved3[kBlockSize - 0x3E000 - sizeof(PromptTable)];
};

// The entry each copy publishes in its slot. `context` is not used. The
// result length is set for every status (0 unless the status is kCallDone or
// kCallHandlerFailed).
using ExportCallFn = int32_t(void* context, const char* name, size_t name_length, const uint8_t* args,
                             size_t args_length, uint8_t* result, size_t result_capacity, size_t* result_length);

enum : int32_t {
    kCallDone = 0,
    kCallBusy = -2,  // the copy's busy flag is held; try again
    kCallInvalidArgs = 250,
    kCallResultTooLarge = 251,
    kCallNotRunning = 252,
    kCallHandlerFailed = 253,  // the message text is in the result buffer
    kCallReentered = 254,      // the export is being called, or the runtime is in use
    kCallNoExport = 255,       // no export of that name, or the name is not UTF-8
};

// Value tags of event payloads and export arguments and results.
enum : uint8_t {
    kTagInt = 1,     // 8 bytes, signed 64-bit integer
    kTagFloat = 2,   // 8 bytes, 64-bit float
    kTagBool = 3,    // 1 byte, nonzero = true
    kTagText = 4,    // 16-bit length, then that many UTF-8 bytes
    kTagVector = 5,  // 12 bytes, three 32-bit floats
};
inline constexpr size_t kMaxTextBytes = 65535;

static_assert(sizeof(ModSlot) == 88);
static_assert(offsetof(ModSlot, name) == 0);
static_assert(offsetof(ModSlot, generation) == 48);
static_assert(offsetof(ModSlot, heartbeat_ms) == 56);
static_assert(offsetof(ModSlot, export_call) == 64);
static_assert(offsetof(ModSlot, version) == 72);

static_assert(sizeof(ExportRecord) == 176);
static_assert(offsetof(ExportRecord, owner) == 0);
static_assert(offsetof(ExportRecord, kind) == 2);
static_assert(offsetof(ExportRecord, name) == 8);
static_assert(offsetof(ExportRecord, text) == 56);

static_assert(sizeof(EventRecord) == 512);
static_assert(offsetof(EventRecord, sequence) == 0);
static_assert(offsetof(EventRecord, sender) == 8);
static_assert(offsetof(EventRecord, payload_length) == 10);
static_assert(offsetof(EventRecord, name) == 16);
static_assert(offsetof(EventRecord, payload) == 64);

static_assert(sizeof(PromptRecord) == 88);
static_assert(kPromptTextAt + kPromptTextBytes == sizeof(PromptRecord));
static_assert(sizeof(PromptTable) == 8 + 16 * 88);

static_assert(offsetof(BusBlock, magic) == 0x00000);
static_assert(offsetof(BusBlock, version) == 0x00008);
static_assert(offsetof(BusBlock, size) == 0x0000C);
static_assert(offsetof(BusBlock, lock_word) == 0x00010);
static_assert(offsetof(BusBlock, ready) == 0x00018);
static_assert(offsetof(BusBlock, event_counter) == 0x00020);
static_assert(offsetof(BusBlock, menu_shown_until) == 0x00028);
static_assert(offsetof(BusBlock, slots) == 0x00040);
static_assert(offsetof(BusBlock, exports) == 0x01640);
static_assert(offsetof(BusBlock, ring) == 0x17640);
static_assert(offsetof(BusBlock, prompts) == 0x3E000);
static_assert(sizeof(BusBlock) == kBlockSize);

}  // namespace quorl::bus
