// Values and events: the tagged value encoding, emitting an event, and the
// tick's events step (this copy's outbox and the bus's event ring to the
// event handlers, the game's changes to the game-event handlers, the pools'
// changes to the entity handlers).
//
// Sections: values, emitting, delivery, game events, entity notifications.
#include "events.h"

#include "game.h"
#include "link.h"
#include "log.h"
#include "runtime.h"
#include "utf.h"

namespace quorl {

using namespace rt;
using bus::BusBlock;
using bus::EventRecord;

// ---------------------------------------------------------------------------
// Values

BusValue BusValue::of_int(int64_t v) {
    // These makers set `kind` and the member that belongs to it; comparing and encoding read no
    // other member.
    BusValue x;
    x.kind = ValueKind::Int;
    x.integer = v;
    return x;
}
BusValue BusValue::of_float(double v) {
    BusValue x;
    x.kind = ValueKind::Float;
    x.number = v;
    return x;
}
BusValue BusValue::of_bool(bool v) {
    BusValue x;
    x.kind = ValueKind::Bool;
    x.flag = v;
    return x;
}
// Cuts at a character boundary to the limit that encode_one applies as well, so a value made here
// is encoded without further loss.
BusValue BusValue::of_text(Str v) {
    BusValue x;
    x.kind = ValueKind::Text;
    x.text = String(cut_utf8(v, bus::kMaxTextBytes));
    return x;
}
BusValue BusValue::of_vector(float a, float b, float c) {
    BusValue x;
    x.kind = ValueKind::Vector;
    x.vec[0] = a;
    x.vec[1] = b;
    x.vec[2] = c;
    return x;
}

// Copies every member whatever the kind. The text needs its own clone call, the others are plain
// values.
BusValue BusValue::clone() const {
    BusValue x;
    x.kind = kind;
    x.integer = integer;
    x.number = number;
    x.flag = flag;
    x.text = text.clone();
    for (int i = 0; i < 3; ++i) x.vec[i] = vec[i];
    return x;
}

bool BusValue::operator==(const BusValue& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case ValueKind::Int: return integer == o.integer;
    // Compared by bits, so a NaN equals a NaN with the same bits, while 0.0 and -0.0 differ.
    // Vectors below use ordinary float comparison, where both cases turn out the other way.
    case ValueKind::Float: return __builtin_bit_cast(uint64_t, number) == __builtin_bit_cast(uint64_t, o.number);
    case ValueKind::Bool: return flag == o.flag;
    case ValueKind::Text: return text.view() == o.text.view();
    case ValueKind::Vector: return vec[0] == o.vec[0] && vec[1] == o.vec[1] && vec[2] == o.vec[2];
    }
    return false;
}

namespace {

// Lowest byte first, whatever the machine's own order: 0x1234 in 2 bytes becomes 34 12.
void put_le(Vec<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push(static_cast<uint8_t>(v >> (8 * i)));
}
// The inverse of put_le; it starts at the highest byte, so 34 12 gives 0x1234 again. The caller
// makes sure that the bytes exist.
uint64_t get_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// One tag byte, then the content. The integer 42 takes 9 bytes (tag, 2A, seven zeros), the text
// "hi" takes 5 (tag, 02 00, 68 69) and a vector 13. The tag is the kind's own number, so ValueKind
// and the bus tags in decode_values must agree.
void encode_one(const BusValue& v, Vec<uint8_t>& out) {
    out.push(static_cast<uint8_t>(v.kind));
    switch (v.kind) {
    case ValueKind::Int: put_le(out, static_cast<uint64_t>(v.integer), 8); break;
    case ValueKind::Float: put_le(out, __builtin_bit_cast(uint64_t, v.number), 8); break;
    case ValueKind::Bool: out.push(v.flag ? 1 : 0); break;
    case ValueKind::Text: {
        // Cut here as well, because a text can be set without of_text, as decode_values does.
        Str t = cut_utf8(v.text.view(), bus::kMaxTextBytes);
        put_le(out, t.size(), 2);
        out.append(reinterpret_cast<const uint8_t*>(t.data()), t.size());
        break;
    }
    case ValueKind::Vector:
        for (float f : v.vec) put_le(out, __builtin_bit_cast(uint32_t, f), 4);
        break;
    }
}

}  // namespace

// Writes no count or end mark: the reader goes on until the bytes run out, so the total length has
// to travel beside them.
void encode_values(std::span<const BusValue> values, Vec<uint8_t>& out) {
    for (const BusValue& v : values) encode_one(v, out);
}

// Collects into a local list and hands it over only after the last byte was understood, so a false
// return leaves `out` unchanged. Empty input is valid and gives an empty list.
bool decode_values(std::span<const uint8_t> bytes, BusValues* out) {
    BusValues values;
    size_t at = 0;
    // `at` never passes the end, so the subtraction can't wrap. Comparing what is left, rather
    // than adding to `at`, also keeps a large n from overflowing.
    auto has = [&](size_t n) { return bytes.size() - at >= n; };
    while (at < bytes.size()) {
        uint8_t tag = bytes[at++];
        // May point just past the last byte when the tag was the final one, so has() must be asked
        // before each read through it.
        const uint8_t* p = bytes.data() + at;
        switch (tag) {
        case bus::kTagInt:
            if (!has(8)) return false;
            values.push(BusValue::of_int(static_cast<int64_t>(get_le(p, 8))));
            at += 8;
            break;
        case bus::kTagFloat:
            if (!has(8)) return false;
            values.push(BusValue::of_float(__builtin_bit_cast(double, get_le(p, 8))));
            at += 8;
            break;
        case bus::kTagBool:
            if (!has(1)) return false;
            values.push(BusValue::of_bool(p[0] != 0));
            at += 1;
            break;
        case bus::kTagText: {
            if (!has(2)) return false;
            size_t n = get_le(p, 2);
            // Counts the two length bytes again because `at` still stands before them: a text of 5
            // bytes needs 7 from here.
            if (!has(2 + n)) return false;
            BusValue v;
            v.kind = ValueKind::Text;
            // The bytes may come from another mod, so invalid UTF-8 is replaced here instead of
            // reaching the handlers.
            utf8_append_lossy(v.text, Str(reinterpret_cast<const char*>(p + 2), n));
            values.push(std::move(v));
            at += 2 + n;
            break;
        }
        case bus::kTagVector:
            if (!has(12)) return false;
            values.push(BusValue::of_vector(__builtin_bit_cast(float, static_cast<uint32_t>(get_le(p, 4))),
                                            __builtin_bit_cast(float, static_cast<uint32_t>(get_le(p + 4, 4))),
                                            __builtin_bit_cast(float, static_cast<uint32_t>(get_le(p + 8, 4)))));
            at += 12;
            break;
        // The length behind an unknown tag can't be known, so nothing after it could be read
        // either and the whole input is refused.
        default: return false;
        }
    }
    *out = std::move(values);
    return true;
}

// ---------------------------------------------------------------------------
// Emitting

namespace {

// Under the block's lock: the event takes the next sequence number.
void publish_event(BusBlock& b, uint16_t sender, Str name, const Vec<uint8_t>& payload) {
    uint64_t sequence = b.event_counter;
    // Sequence numbers wrap around the ring: with 256 records, event 257 lands in record 1 and
    // overwrites event 1.
    EventRecord& e = b.ring[sequence % bus::kRingSize];
    // Clearing the record first also supplies the NUL padding behind the name, which is copied
    // without one.
    fill_bytes(&e, 0, sizeof e);
    e.sender = sender;
    e.payload_length = static_cast<uint16_t>(payload.size());
    // Neither copy checks its length. emit_event has already cut the name to leave room for a NUL
    // and kept the payload within kPayloadBytes.
    copy_bytes(e.name, name.data(), name.size());
    copy_bytes(e.payload, payload.data(), payload.size());
    // The number goes in after the content, and the counter moves last, so both refer to a
    // finished record.
    __atomic_store_n(&e.sequence, sequence, __ATOMIC_RELEASE);
    b.event_counter = sequence + 1;
}

}  // namespace

void emit_event(Runtime& r, Str name, std::span<const BusValue> values) {
    Str cut_name = cut_utf8(name, bus::kNameBytes - 1);
    Vec<uint8_t> payload;
    // Values are kept from the front as long as they fit whole. With 5 bytes left, an integer (9
    // bytes) is taken out again and the loop ends, so a bool after it (2 bytes) is not sent
    // either.
    for (const BusValue& v : values) {
        size_t before = payload.size();
        encode_one(v, payload);
        if (payload.size() > bus::kPayloadBytes) {
            payload.truncate(before);
            break;
        }
    }
    // Without a bus the event still reaches this mod's own handlers through the outbox.
    if (BusBlock* b = r.bus.block) {
        LockGuard guard(&b->lock_word);
        publish_event(*b, r.bus.owner(), cut_name, payload);
    }
    // Without handlers of its own, nothing in this copy would take it.
    if (!r.bus.event_handlers.empty()) r.bus.outbox.push(OutboxEvent{String(cut_name), std::move(payload)});
}

// ---------------------------------------------------------------------------
// Delivery

namespace {

// Holds its own copies, since the ring record can be overwritten as soon as the lock is released,
// before the handlers run.
struct Received {
    String name;
    String sender;
    Vec<uint8_t> payload;
};

// Under the lock: every event other copies published since the read position
// (the newest 256 at most), and how many were overwritten before this copy
// came to them.
uint64_t read_ring(Runtime& r, Vec<Received>& out) {
    BusBlock& b = *r.bus.block;
    LockGuard guard(&b.lock_word);
    uint64_t c = b.event_counter;
    uint64_t from = r.bus.read_position;
    uint64_t lost = 0;
    // A position ahead of the counter would make the subtraction below wrap to a huge number.
    if (from > c) from = c;
    // With the counter at 1000, the position at 700 and 256 records, 300 events are pending: 1000
    // - 256 - 700 = 44 are lost and reading starts at 744.
    if (c - from > bus::kRingSize) {
        lost = c - bus::kRingSize - from;
        from = c - bus::kRingSize;
    }
    for (uint64_t s = from; s < c; ++s) {
        const EventRecord& e = b.ring[s % bus::kRingSize];
        // A record that doesn't carry the expected number is not the event looked for. This copy's
        // own events are skipped because the outbox delivers them; they would otherwise arrive
        // twice.
        if (e.sequence != s || e.sender == r.bus.owner()) continue;
        Received& got = out.emplace();
        got.name = utf8_lossy(field_text(e.name, bus::kNameBytes));
        // Senders count from 1, so sender 1 is slot 0. A number outside the slots leaves the
        // sender's name empty instead of reading past the array.
        if (e.sender >= 1 && e.sender <= bus::kSlotCount)
            got.sender = utf8_lossy(field_text(b.slots[e.sender - 1].name, bus::kNameBytes));
        // The length was written by another copy and is limited to the field before anything is
        // copied.
        size_t n = e.payload_length < bus::kPayloadBytes ? e.payload_length : bus::kPayloadBytes;
        got.payload.append(e.payload, n);
    }
    // Moves past skipped events too, so the next call begins with what is published from now on.
    r.bus.read_position = c;
    return lost;
}

void deliver_one(Runtime& r, uint64_t now, Str name, Str sender, const Vec<uint8_t>& payload) {
    BusValues values;
    // A payload that can't be decoded drops the event without a log line, and no handler sees part
    // of it.
    if (!decode_values(payload.span(), &values)) return;
    BusEvent event{name, sender, values};
    bool profiling = r.config.profile_actions;
    for (EventHandlerDef& h : r.bus.event_handlers) {
        // A handler registered as "*" takes events of any name. A failing handler is logged and
        // the ones after it still run.
        if (h.name.view() != name && h.name.view() != "*") continue;
        uint64_t start = profiling ? now_us() : 0;
        TickContext ctx{r, now};
        Status s = h.callback(ctx, event);
        if (profiling) profile_record(r.profile.scopes, "event:", h.name.view(), elapsed(start, now_us()));
        if (!s) log_fmt("event `{}` handler failed: {}", name, s.error());
    }
}

}  // namespace

void deliver_bus_events(Runtime& r, uint64_t now) {
    // Taken out before any handler runs: events that handlers emit go into a fresh outbox and wait
    // for the next call, so a handler answering its own event can't keep this loop going.
    Vec<OutboxEvent> outbox = std::move(r.bus.outbox);
    Vec<Received> received;
    // The ring is copied completely before delivery starts, so no lock is held while handlers run
    // and they may emit events themselves.
    uint64_t lost = r.bus.joined() ? read_ring(r, received) : 0;
    if (lost > 0) log_fmt("events: {} event(s) from other mods were overwritten before this mod read them", lost);
    // This mod's own events come first, with an empty sender, then those of other mods in ring
    // order.
    for (const OutboxEvent& e : outbox) deliver_one(r, now, e.name.view(), Str(), e.payload);
    for (const Received& e : received) deliver_one(r, now, e.name.view(), e.sender.view(), e.payload);
}

// ---------------------------------------------------------------------------
// Game events

namespace {

// A change that is undone between two samples is not noticed, such as leaving a vehicle and
// getting back in within that time.
constexpr uint64_t kSampleEveryMs = 100;

constexpr Str kGameEventNames[kGameEventKinds] = {
    "player_spawned", "player_died",      "player_model_changed", "entered_vehicle", "left_vehicle",
    "switched_seat",  "weapon_changed",   "wanted_level_changed", "interior_changed", "waypoint_set",
    "waypoint_cleared", "waypoint_reached", "zone_entered",       "zone_left",
};

// What the game tells about the player. The game answers for the ped, its
// vehicle and its interior; death, model, seat, weapon in hand, wanted
// level, waypoint and zone are not asked, so their events never come.
GameSample sample_game(Runtime& r) {
    GameSample s;
    // Without a player the sample keeps its initial values, which is also the result when the
    // character can't be found.
    if (!game_has_player(r)) return s;
    Result<EntityRef> ped = player_character();
    if (!ped) return s;
    s.have_player = true;
    s.ped = ped->address;
    // Prefers the script handle and falls back to the entity's own handle when there is none.
    if (Result<EntityRef> v = vehicle_of(*ped); v && !v->is_none())
        s.vehicle = static_cast<int64_t>(script_handle(*v).value_or(v->handle));
    if (Result<uint32_t> i = interior_of(*ped)) s.interior = static_cast<int32_t>(*i);
    return s;
}

void changes(const GameSample& was, const GameSample& now, Vec<GameEvent>& out) {
    // Reported when a player appears and also when the ped's address changes between two samples.
    if (now.have_player && (!was.have_player || now.ped != was.ped))
        out.push(GameEvent{GameEventKind::PlayerSpawned, 0, {}});
    // Leaving is reported before entering. A change from vehicle 12 to 34 gives LeftVehicle with
    // 12, then EnteredVehicle with 34; from 12 to 0 gives only the first.
    if (was.vehicle != now.vehicle) {
        if (was.vehicle != 0) out.push(GameEvent{GameEventKind::LeftVehicle, was.vehicle, {}});
        if (now.vehicle != 0) out.push(GameEvent{GameEventKind::EnteredVehicle, now.vehicle, {}});
    }
    if (was.interior != now.interior) out.push(GameEvent{GameEventKind::InteriorChanged, now.interior, {}});
}

}  // namespace

Str game_event_name(GameEventKind kind) {
    size_t i = static_cast<size_t>(kind);
    // A kind beyond the table gives an empty name instead of reading past its end.
    return i < kGameEventKinds ? kGameEventNames[i] : Str();
}

void deliver_game_events(Runtime& r, uint64_t now) {
    BusState& b = r.bus;
    // The first call has no earlier sample time to compare with, so it goes through regardless of
    // the clock.
    if (b.sampled && elapsed(b.last_sample_ms, now) < kSampleEveryMs) return;
    b.sampled = true;
    b.last_sample_ms = now;
    GameSample next = sample_game(r);
    Vec<GameEvent> events;
    changes(b.last_sample, next, events);
    // Stored before the handlers run, so a failing handler doesn't make the same change come up
    // again at the next sample.
    b.last_sample = next;
    bool profiling = r.config.profile_actions;
    for (const GameEvent& e : events) {
        Str name = game_event_name(e.kind);
        for (GameEventFn& h : b.game_event_handlers) {
            uint64_t start = profiling ? now_us() : 0;
            TickContext ctx{r, now};
            Status s = h(ctx, e);
            if (profiling) profile_record(r.profile.scopes, "event:", name, elapsed(start, now_us()));
            if (!s) log_fmt("game event `{}` handler failed: {}", name, s.error());
        }
    }
}

// ---------------------------------------------------------------------------
// Entity notifications

namespace {

enum class Change { Created, Removed };

// A handler whose kind is None wants the entities of any pool; notify applies the same rule.
bool wants(const Vec<EntityHandlerDef>& handlers, PoolKind kind) {
    for (const EntityHandlerDef& h : handlers)
        if (h.kind == kind || h.kind == PoolKind::None) return true;
    return false;
}

// For a removal, `e` is the reference kept from the earlier pass, and the pool no longer lists
// that entity.
void notify(Runtime& r, uint64_t now, Change change, const EntityRef& e) {
    Vec<EntityHandlerDef>& handlers =
        change == Change::Created ? r.bus.entity_created_handlers : r.bus.entity_removed_handlers;
    for (EntityHandlerDef& h : handlers) {
        if (h.kind != e.kind && h.kind != PoolKind::None) continue;
        TickContext ctx{r, now};
        Status s = h.callback(ctx, e);
        if (s) continue;
        if (change == Change::Created)
            log_fmt("entity created handler failed: {}", s.error());
        else
            log_fmt("entity removed handler failed: {}", s.error());
    }
}

// Both lists are in slot order, so addresses ascend: one merge finds the
// entities that left (or whose slot now holds another) and those that came.
void compare(Runtime& r, uint64_t now, const Vec<EntityRef>& was, const Vec<EntityRef>& is, bool report) {
    // For addresses 10, 20, 30 before and 10, 30, 40 now, 20 is reported as removed and 40 as
    // created. When one list has ended, the rest of the other falls to its side.
    size_t i = 0, j = 0;
    while (i < was.size() || j < is.size()) {
        if (j == is.size() || (i < was.size() && was[i].address < is[j].address)) {
            if (report) notify(r, now, Change::Removed, was[i]);
            ++i;
        } else if (i == was.size() || is[j].address < was[i].address) {
            if (report) notify(r, now, Change::Created, is[j]);
            ++j;
        } else {
            // The same address with another handle means the slot was reused between two passes:
            // the old entity's removal is told before the new one's creation.
            if (report && was[i].handle != is[j].handle) {
                notify(r, now, Change::Removed, was[i]);
                notify(r, now, Change::Created, is[j]);
            }
            ++i;
            ++j;
        }
    }
}

}  // namespace

void deliver_entity_events(Runtime& r, uint64_t now) {
    BusState& b = r.bus;
    // The first pass only records what is there, so entities that already existed aren't announced
    // as created.
    bool report = b.entities_taken;
    b.entities_taken = true;
    for (uint32_t k = 0; k < game_build::kPoolCount; ++k) {
        PoolKind kind = static_cast<PoolKind>(k);
        // A pool that no handler asks about is not listed at all, and its stored list stays as it
        // was.
        if (!wants(b.entity_created_handlers, kind) && !wants(b.entity_removed_handlers, kind)) continue;
        pool_entities_into(kind, b.entity_scratch);
        Vec<EntityRef> is;
        is.reserve(b.entity_scratch.size());
        // Addresses that don't resolve to an entity are left out. The others keep their order,
        // which the merge in compare depends on.
        for (uint64_t address : b.entity_scratch)
            if (std::optional<EntityRef> e = entity_ref(kind, address)) is.push(*e);
        // The old list moves to a local before the new one takes its place, so compare has both
        // and the next pass starts from the current state.
        Vec<EntityRef> was = std::move(b.entities[k]);
        b.entities[k] = std::move(is);
        compare(r, now, was, b.entities[k], report);
    }
}

}  // namespace quorl
