// The bus block: finding or creating it at the fixed addresses, this copy's
// slot (join, heartbeat, leave), its published exports, the entry other mods
// call them through and the calls this mod makes, the mods on the bus, the
// shared menu time and this copy's prompt records.
//
// Sections: block, slot and exports, export calls, menu time and prompts.
#include "events.h"

#include "bus_keys.h"

#include "link.h"
#include "log.h"
#include "mod.h"
#include "runtime.h"
#include "sys.h"
#include "utf.h"

#include <type_traits>

namespace quorl::rt {
// The busy flag of this copy (entry.cpp): taken without waiting by another
// mod's call into one of its exports.
bool take_busy_flag();
// export_call clears the flag only after its own take succeeded, so a refused call leaves the
// current holder's flag alone.
void release_busy_flag();
}  // namespace quorl::rt

namespace quorl {

using namespace rt;
using bus::BusBlock;
using bus::ExportRecord;
using bus::ModSlot;

namespace {

// The limit applies to one address: when several hold memory that never becomes ready,
// look_for_block waits this long at each of them.
constexpr size_t kReadyLooks = 50;
// Readable and writable: read-write, write-copy and their executable forms.
constexpr uint32_t kWritableMask = 0xCC;

// Found (or known to be missing) once for this copy.
constinit BusBlock* g_block = nullptr;
constinit bool g_looked = false;
constinit Str g_why_not = {};
// The runtime whose exports the published entry serves.
constinit Runtime* g_serving = nullptr;
// The seat this copy holds, (slot + 1) << 32 | generation, 0 when none: how
// a later copy of this mod tells the library that took a slot from another
// library of the same code that lies at its address now.
constinit uint64_t g_seat_word = 0;

// Puts m[0] in the lowest byte, as a little-endian load of the same eight bytes does, so
// wait_ready can compare the magic as one number. Bytes 01 02 followed by zeros give 0x0201.
uint64_t magic_word(const char (&m)[8]) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | static_cast<uint8_t>(m[i]);
    return w;
}
uint64_t load_relaxed(const uint64_t& field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }
// Pairs with the release store of `ready` in create_at: whoever reads 1 here also sees the header
// fields written before it.
uint32_t load_acquire(const uint32_t& field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }

// Writes the header fields alone; the slots, exports and ring stay as reserve_fixed delivered
// them.
BusBlock* create_at(uintptr_t address) {
    auto* b = reinterpret_cast<BusBlock*>(address);
    copy_bytes(b->magic, bus::kMagic, sizeof b->magic);
    b->version = bus::kVersion;
    b->size = bus::kBlockSize;
    // Numbering starts at 1, so a ring record whose sequence is still 0 can't pass for a published
    // event.
    b->event_counter = 1;
    // Must stay the last store. A copy in wait_ready may be watching this memory already and
    // trusts magic and version once it sees 1.
    __atomic_store_n(&b->ready, 1u, __ATOMIC_RELEASE);
    return b;
}

// Has to pass before wait_ready, which reads through the address. The region must begin exactly
// there; a larger one that merely contains the address is refused. Protection 0x04 (read-write) &
// 0xCC is non-zero and passes, 0x02 (read-only) gives 0 and fails.
bool region_can_hold_block(const MemoryRegion& m, uintptr_t address) {
    return m.committed && (m.protect & kWritableMask) != 0 && (m.protect & kProtectGuard) == 0 &&
           m.base == address && m.size >= bus::kBlockSize;
}

// One millisecond: the host's sleep, or without one a spin on the clock (a
// bounded one: a clock without a frequency never moves).
void wait_1ms() {
    const HostLink& l = host();
    if (l.sleep_ms != nullptr && l.sleep_ms->entry != nullptr) return sleep_ms(1);
    // The clock counts microseconds, so 1000 is the one millisecond wanted; the spin count ends
    // the loop when the clock stands still.
    uint64_t start = now_us();
    for (uint32_t spins = 0; spins < (1u << 24) && elapsed(start, now_us()) < 1000; ++spins) __builtin_ia32_pause();
}

// Waits up to 50 × 1 ms for the creator to finish; null for a block of
// another kind or one that never became ready.
BusBlock* wait_ready(uintptr_t address) {
    auto* b = reinterpret_cast<BusBlock*>(address);
    for (size_t i = 0; i < kReadyLooks; ++i) {
        uint64_t magic = load_relaxed(*reinterpret_cast<const uint64_t*>(b->magic));
        // A zero magic may be a block whose creator has just reserved the memory, so it is waited
        // for like an unset `ready`.
        if (magic == 0 || load_acquire(b->ready) != 1) {
            wait_1ms();
            continue;
        }
        // Judged only after `ready` was seen, when both fields are final. A mismatch won't change
        // with time, so it returns at once instead of using up the remaining looks.
        if (magic == magic_word(bus::kMagic) && load_acquire(b->version) == bus::kVersion) return b;
        return nullptr;
    }
    return nullptr;
}

// Goes through the addresses in their fixed order, which lets separate copies meet at the same
// block. With may_create false it reserves nothing and can only find a block that exists.
BusBlock* look_for_block(bool may_create, Str* why_not) {
    for (uint64_t address : bus::kAddresses) {
        // Reserving comes before inspecting: the copy that gets the memory is its creator, and one
        // that fails goes on to look at what is there.
        if (may_create && reserve_fixed(address, bus::kBlockSize)) return create_at(address);
        MemoryRegion m;
        if (!query_memory(address, &m)) {
            *why_not = "NoImports";
            // A failed query ends the whole search, not just this address.
            return nullptr;
        }
        // Memory in use for something else is passed over and the next address tried; the same
        // happens below when wait_ready gives null.
        if (!region_can_hold_block(m, address)) continue;
        if (BusBlock* b = wait_ready(address)) return b;
    }
    *why_not = "NoAddress";
    return nullptr;
}

// A text field: at most capacity - 1 bytes, cut back to a character
// boundary, NUL-padded.
void put_field(char* field, size_t capacity, Str text) {
    // The spare byte keeps a NUL at the end. With a capacity of 8, a two-byte character that
    // starts at byte 6 is dropped whole, leaving 6 bytes of text.
    Str cut = cut_utf8(text, capacity - 1);
    // Clearing first removes the rest of a longer old text: "ab" written over "alpha" would
    // otherwise read "abpha".
    fill_bytes(field, 0, capacity);
    copy_bytes(field, cut.data(), cut.size());
}

// Generation 0 marks a slot that was never taken. leave_bus doesn't touch the heartbeat, so a slot
// counts as running until its last beat is kBusRunning-old.
bool running(const ModSlot& s, uint64_t now) {
    return s.generation != 0 && elapsed(load_relaxed(s.heartbeat_ms), now) < bus::kRunningWithinMs;
}

// False for an entry whose library is known to be gone (unmapped without
// its quorl_unload, say): a slot must never send a call there.
bool entry_mapped(uint64_t entry) {
    MemoryRegion m;
    return !query_memory(static_cast<uintptr_t>(entry), &m) || m.committed;
}

void log_not_joined(Str why) { log_fmt("bus: not available ({}); events and exports stay inside this mod", why); }

// Under the lock: the slot of a mod of this name, else the first free one.
int64_t pick_slot(const BusBlock& b, Str name) {
    // Names are matched before free slots are considered, so a mod that is loaded again gets its
    // former slot back. The name is cut for the comparison because the slot holds it cut.
    for (size_t i = 0; i < bus::kSlotCount; ++i)
        if (b.slots[i].generation != 0 && field_text(b.slots[i].name, bus::kNameBytes) == cut_utf8(name, 47))
            return static_cast<int64_t>(i);
    for (size_t i = 0; i < bus::kSlotCount; ++i)
        if (b.slots[i].generation == 0) return static_cast<int64_t>(i);
    return -1;
}

// Under the lock: this copy's records cleared, then one record for each
// export in order until none is free, then (with `serve_keys`) the keys
// export. Returns how many of `exports` were published.
size_t publish_exports(BusBlock& b, uint16_t owner, const Vec<ExportDef>& exports, bool serve_keys) {
    for (ExportRecord& e : b.exports)
        if (e.owner == owner) fill_bytes(&e, 0, sizeof e);
    size_t published = 0;
    size_t next = 0;
    for (const ExportDef& x : exports) {
        while (next < bus::kExportCount && b.exports[next].owner != 0) ++next;
        if (next == bus::kExportCount) break;
        ExportRecord& e = b.exports[next];
        e.owner = owner;
        e.kind = x.kind;
        put_field(e.name, bus::kNameBytes, x.name.view());
        put_field(e.text, bus::kExportTextBytes, x.text.view());
        ++published;
    }
    // The runtime's own export, not counted among the mod's: its bindings
    // for the other mods' shared-hotkey check, when a record is left.
    if (serve_keys) {
        while (next < bus::kExportCount && b.exports[next].owner != 0) ++next;
        if (next < bus::kExportCount && published == exports.size()) {
            ExportRecord& e = b.exports[next];
            e.owner = owner;
            e.kind = kExportQuery;
            put_field(e.name, bus::kNameBytes, kKeysExport);
            put_field(e.text, bus::kExportTextBytes, "() -> (action text, binding int)...");
        }
    }
    return published;
}

}  // namespace

Str cut_utf8(Str text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // Moves back while the byte at the cut is a continuation byte (binary 10xxxxxx). For "aé" (61
    // C3 A9) and a limit of 2, byte 2 is A9, so n drops to 1, where C3 starts a character, and "a"
    // remains.
    size_t n = max_bytes;
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// Returns a view into the field, so it must be used or copied before the lock that protects the
// field is let go. A field without a NUL gives its full capacity.
Str field_text(const char* field, size_t capacity) {
    size_t n = 0;
    while (n < capacity && field[n] != '\0') ++n;
    return Str(field, n);
}

BusBlock* find_bus_block(bool may_create, Str* why_not) {
    // A failed search is repeated only for a caller that may create. So list_mods can find nothing
    // early on and join_bus still gets its block later.
    if (!g_looked || (g_block == nullptr && may_create)) {
        g_block = look_for_block(may_create, &g_why_not);
        g_looked = true;
    }
    if (why_not != nullptr) *why_not = g_why_not;
    return g_block;
}

// ---------------------------------------------------------------------------
// Slot and exports

namespace {

// True when `size` bytes at `at` lie in one committed region whose
// protection has one of `kinds`.
bool readable(uint64_t at, size_t size, uint32_t kinds) {
    MemoryRegion m;
    return query_memory(static_cast<uintptr_t>(at), &m) && m.committed && (m.protect & kinds) != 0 &&
           (m.protect & kProtectGuard) == 0 && m.base <= at && m.base + m.size >= at + size;
}

// True when the entry of slot `i` is this library's code loaded a second
// time and that copy holds the slot still: the same bytes at the entry, the
// mod's own definition code at the same distance from it, and at the
// distance of this copy's seat word a word that names slot `i` at its
// generation. Every mod carries the runtime's entry code, so the entry alone
// does not tell them apart; and a library that went away without its stop
// may have left its entry where another copy of the same code lies now,
// holding a seat of its own or none.
bool twin_holds_slot(uint64_t entry, size_t i, uint32_t generation) {
    constexpr size_t kCompared = 64;
    constexpr uint32_t kReadableCode = kProtectExecuteRead | kProtectExecuteReadWrite | kProtectExecuteWriteCopy;
    const auto own_entry = reinterpret_cast<uint64_t>(&export_call);
    const auto own_mod = reinterpret_cast<uint64_t>(&quorl_define_mod);
    const auto own_seat = reinterpret_cast<uint64_t>(&g_seat_word);
    const uint64_t mod = entry + (own_mod - own_entry);  // wraps as addresses do
    const uint64_t seat = entry + (own_seat - own_entry);
    if (!readable(entry, kCompared, kReadableCode) || !readable(mod, kCompared, kReadableCode) ||
        !readable(seat, sizeof(uint64_t), kWritableMask) ||
        !bytes_equal(reinterpret_cast<const void*>(entry), reinterpret_cast<const void*>(own_entry), kCompared) ||
        !bytes_equal(reinterpret_cast<const void*>(mod), reinterpret_cast<const void*>(own_mod), kCompared))
        return false;
    const uint64_t held = __atomic_load_n(reinterpret_cast<const uint64_t*>(seat), __ATOMIC_RELAXED);
    return held == ((static_cast<uint64_t>(i) + 1) << 32 | generation);
}

// Under the lock: the slot of a running copy of this mod in another library,
// or -1. A copy that stopped cleared its entry; an entry that is not this
// library's code holding that slot (the library went away without its stop)
// is no copy; an entry in this library is this copy's own earlier life.
int64_t running_twin(const BusBlock& b, Str name, uint64_t now) {
    for (size_t i = 0; i < bus::kSlotCount; ++i) {
        const ModSlot& s = b.slots[i];
        if (!running(s, now) || field_text(s.name, bus::kNameBytes) != cut_utf8(name, bus::kNameBytes - 1)) continue;
        if (s.export_call == 0 || s.export_call == reinterpret_cast<uint64_t>(&export_call)) continue;
        if (!twin_holds_slot(s.export_call, i, s.generation)) continue;
        return static_cast<int64_t>(i);
    }
    return -1;
}

}  // namespace

BusSeat take_bus_seat(Str name, Str version, uint64_t now) {
    BusSeat seat;
    seat.block = find_bus_block(true, &seat.why_not);
    if (seat.block == nullptr) return seat;
    BusBlock* b = seat.block;
    LockGuard guard(&b->lock_word);
    seat.twin = running_twin(*b, name, now);
    if (seat.twin >= 0) return seat;
    seat.slot = pick_slot(*b, name);
    if (seat.slot < 0) return seat;
    ModSlot& s = b->slots[seat.slot];
    put_field(s.name, bus::kNameBytes, name);
    put_field(s.version, bus::kVersionBytes, version);
    seat.generation = s.generation + 1 == 0 ? 1 : s.generation + 1;
    s.generation = seat.generation;
    __atomic_store_n(&s.heartbeat_ms, now, __ATOMIC_RELAXED);
    s.export_call = reinterpret_cast<uint64_t>(&export_call);
    __atomic_store_n(&g_seat_word, (static_cast<uint64_t>(seat.slot) + 1) << 32 | seat.generation, __ATOMIC_RELAXED);
    return seat;
}

void join_bus(Runtime& r, uint64_t now) { join_bus(r, now, take_bus_seat(r.mod_name.view(), r.mod_version.view(), now)); }

void join_bus(Runtime& r, uint64_t now, const BusSeat& seat) {
    BusBlock* b = seat.block;
    if (b == nullptr) return log_not_joined(seat.why_not);
    if (seat.slot < 0) {
        log_line("bus: every mod slot is taken; events and exports stay inside this mod");
        return;
    }
    int64_t slot = seat.slot;
    r.bus.block = b;
    r.bus.slot = static_cast<uint32_t>(slot);
    g_serving = &r;

    size_t published;
    size_t others = 0;
    {
        LockGuard guard(&b->lock_word);
        published = publish_exports(*b, r.bus.owner(), r.bus.exports, true);
        for (size_t i = 0; i < bus::kSlotCount; ++i)
            if (i != static_cast<size_t>(slot) && running(b->slots[i], now) &&
                field_text(b->slots[i].name, bus::kNameBytes) != field_text(b->slots[slot].name, bus::kNameBytes))
                ++others;
        r.bus.read_position = b->event_counter;
    }
    if (published < r.bus.exports.size())
        log_fmt("bus: only {} of {} exports fit", published, r.bus.exports.size());
    log_fmt("bus: at {:#x}, mod slot {} (generation {}), {} export(s); {} other mod(s) running",
            reinterpret_cast<uintptr_t>(b), slot, seat.generation, published, others);
}

void leave_bus(Runtime& r) {
    BusBlock* b = r.bus.block;
    if (b == nullptr) return;
    {
        LockGuard guard(&b->lock_word);
        publish_exports(*b, r.bus.owner(), Vec<ExportDef>{}, false);
        // A stopped copy serves nothing: a later copy of the mod from
        // another library does not take it for a running twin.
        b->slots[r.bus.slot].export_call = 0;
        __atomic_store_n(&g_seat_word, 0, __ATOMIC_RELAXED);
    }
    if (g_serving == &r) g_serving = nullptr;
    r.bus.block = nullptr;
}

Vec<BusMod> list_mods(Runtime& r) {
    Vec<BusMod> out;
    // A copy that found no free slot still sees the others.
    BusBlock* b = r.bus.block != nullptr ? r.bus.block : find_bus_block(false, nullptr);
    if (b == nullptr) return out;
    uint64_t now = now_ms();
    LockGuard guard(&b->lock_word);
    // Lists this mod too, and mods that have stopped, which show up with their running state
    // false.
    for (const ModSlot& s : b->slots) {
        if (s.generation == 0) continue;
        out.push(BusMod{utf8_lossy(field_text(s.name, bus::kNameBytes)),
                        utf8_lossy(field_text(s.version, bus::kVersionBytes)), running(s, now)});
    }
    return out;
}

// ---------------------------------------------------------------------------
// Export calls

namespace {

// The results encoded into the caller's buffer.
int32_t put_results(const BusValues& results, uint8_t* result, size_t capacity, size_t* result_length) {
    Vec<uint8_t> encoded;
    encode_values(results.span(), encoded);
    if (encoded.size() > capacity) return bus::kCallResultTooLarge;
    copy_bytes(result, encoded.data(), encoded.size());
    *result_length = encoded.size();
    return bus::kCallDone;
}

int32_t serve_call(Runtime& r, Str name, std::span<const uint8_t> arg_bytes, uint8_t* result, size_t capacity,
                   size_t* result_length) {
    if (r.unloading || r.bus.block == nullptr) return bus::kCallNotRunning;
    if (r.borrowed || r.bus.in_export) return bus::kCallReentered;
    if (!utf8_valid(name)) return bus::kCallNoExport;
    if (name == kKeysExport) {
        BusValues args;
        if (!decode_values(arg_bytes, &args)) return bus::kCallInvalidArgs;
        return put_results(keys_export_values(r), result, capacity, result_length);
    }
    ExportDef* x = nullptr;
    // Other mods know the name as it was published.
    for (ExportDef& e : r.bus.exports)
        if (cut_utf8(e.name.view(), bus::kNameBytes - 1) == name) {
            x = &e;
            break;
        }
    if (x == nullptr) return bus::kCallNoExport;
    BusValues args;
    if (!decode_values(arg_bytes, &args)) return bus::kCallInvalidArgs;

    bool profiling = r.config.profile_actions;
    uint64_t start = profiling ? now_us() : 0;
    TickContext ctx{r, now_ms()};
    BusValues results;
    r.borrowed = true;
    r.bus.in_export = true;
    Status s = x->callback(ctx, args, results);
    r.bus.in_export = false;
    r.borrowed = false;
    if (profiling) profile_record(r.profile.scopes, "command:", x->name.view(), elapsed(start, now_us()));

    if (!s) {
        String text = display(s.error());
        size_t n = text.size() < capacity ? text.size() : capacity;
        copy_bytes(result, text.data(), n);
        *result_length = n;
        return bus::kCallHandlerFailed;
    }
    return put_results(results, result, capacity, result_length);
}

constexpr size_t kFirstResultCapacity = 4096;
// Doubling from 4096 reaches this size exactly, so call_export makes at most nine attempts.
constexpr size_t kMaxResultCapacity = 1 << 20;

}  // namespace

// The entry travels through the block as an integer, where the compiler can't check its type; this
// ties the signature to the one callers cast to.
static_assert(std::is_same_v<decltype(export_call), bus::ExportCallFn>);

int32_t export_call(void*, const char* name, size_t name_length, const uint8_t* args, size_t args_length,
                    uint8_t* result, size_t result_capacity, size_t* result_length) {
    // Stands in for a missing length pointer, so the code below can write the length without
    // testing for null.
    size_t ignored = 0;
    if (result_length == nullptr) result_length = &ignored;
    *result_length = 0;
    // Returns instead of waiting: two mods calling each other at the same time could otherwise
    // wait forever.
    if (!take_busy_flag()) return bus::kCallBusy;
    int32_t status = bus::kCallNotRunning;
    if (g_serving != nullptr) {
        // A null pointer is accepted only together with a length of zero.
        if ((name == nullptr && name_length != 0) || (args == nullptr && args_length != 0) ||
            (result == nullptr && result_capacity != 0))
            status = bus::kCallInvalidArgs;
        else
            status = serve_call(*g_serving, Str(name, name_length), std::span<const uint8_t>(args, args_length),
                                result, result_capacity, result_length);
    }
    release_busy_flag();
    return status;
}

Result<BusValues> call_export(Runtime& r, Str mod, Str export_name, std::span<const BusValue> args) {
    BusBlock* b = r.bus.block;
    if (b == nullptr) return RuntimeError::of(ErrorKind::NoSuchExport);
    uint64_t entry = 0;
    {
        uint64_t now = now_ms();
        LockGuard guard(&b->lock_word);
        for (size_t i = 0; i < bus::kSlotCount && entry == 0; ++i) {
            const ModSlot& s = b->slots[i];
            if (!running(s, now) || field_text(s.name, bus::kNameBytes) != mod) continue;
            for (const ExportRecord& e : b->exports)
                if (e.owner == i + 1 && field_text(e.name, bus::kNameBytes) == export_name) {
                    entry = s.export_call;
                    break;
                }
        }
    }
    if (entry == 0 || !entry_mapped(entry)) return RuntimeError::of(ErrorKind::NoSuchExport);

    Vec<uint8_t> encoded;
    encode_values(args, encoded);
    auto* call = reinterpret_cast<bus::ExportCallFn*>(entry);
    for (size_t capacity = kFirstResultCapacity;; capacity *= 2) {
        Vec<uint8_t> out;
        out.resize(capacity);
        size_t length = 0;
        int32_t status = call(nullptr, export_name.data(), export_name.size(), encoded.data(), encoded.size(),
                              out.data(), capacity, &length);
        switch (status) {
        case bus::kCallDone: {
            BusValues results;
            if (length > capacity || !decode_values(std::span<const uint8_t>(out.data(), length), &results))
                return RuntimeError::failed("the other mod's results are not valid values");
            return results;
        }
        case bus::kCallResultTooLarge:
            if (capacity * 2 > kMaxResultCapacity) return RuntimeError::failed("the other mod's results are too large");
            continue;
        case bus::kCallBusy:
        case bus::kCallReentered: return RuntimeError::of(ErrorKind::OtherModBusy);
        case bus::kCallInvalidArgs: return RuntimeError::invalid("the other mod refused the arguments");
        case bus::kCallHandlerFailed: return RuntimeError::failed("the other mod's export failed");
        default: return RuntimeError::of(ErrorKind::NoSuchExport);
        }
    }
}

// ---------------------------------------------------------------------------
// Menu time and prompts

void raise_menu_shown_until(BusBlock& b, uint64_t until) {
    // The shared time only moves forward. A failed exchange reloads `seen`: going from 500 to 800
    // while another mod stores 900, the retry sees 900 and stops. The weak exchange may also fail
    // without cause, which the loop absorbs.
    uint64_t seen = __atomic_load_n(&b.menu_shown_until, __ATOMIC_RELAXED);
    while (seen < until &&
           !__atomic_compare_exchange_n(&b.menu_shown_until, &seen, until, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

void share_menu_blocked_until(Runtime& r, uint64_t until) {
    // A copy without a slot can still share its menu time, but it doesn't create a block for that.
    BusBlock* b = r.bus.block != nullptr ? r.bus.block : find_bus_block(false, nullptr);
    if (b != nullptr) raise_menu_shown_until(*b, until);
}

void clear_prompt_records(Runtime& r) {
    BusBlock* b = r.bus.block;
    if (b == nullptr) return;  // without a bus no other mod could read a table, so none is kept
    LockGuard guard(&b->lock_word);
    bus::PromptTable& t = b->prompts;
    bool all_zero = true;
    for (size_t i = 0; i < sizeof t && all_zero; ++i) all_zero = reinterpret_cast<const uint8_t*>(&t)[i] == 0;
    if (all_zero) copy_bytes(t.magic, bus::kPromptMagic, sizeof t.magic);
    if (!bytes_equal(t.magic, bus::kPromptMagic, sizeof t.magic)) return;
    for (bus::PromptRecord& p : t.records)
        if (p.owner == r.bus.owner()) fill_bytes(&p, 0, sizeof p);
}

#ifdef QUORL_STATIC_LINK
void reset_bus_for_tests() {
    if (g_block != nullptr) release_fixed(reinterpret_cast<uintptr_t>(g_block), bus::kBlockSize);
    g_block = nullptr;
    g_looked = false;
    g_why_not = {};
    g_serving = nullptr;
    g_seat_word = 0;
}

const uint64_t* bus_seat_word_for_tests() { return &g_seat_word; }
#endif

}  // namespace quorl
