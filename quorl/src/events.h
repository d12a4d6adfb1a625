// Events and the inter-mod bus, as a mod sees them: values that travel
// between mods, handlers for named events, the game's events and entity
// notifications, exports other mods can call, and the calls a mod makes (emit
// an event, call another mod's export, list the mods on the bus). The block
// itself is laid out in bus_layout.h; joining, exports and calls live in
// bus.cpp, values and delivery in events.cpp, the heartbeat in tick.h.
#pragma once

#include "bus_layout.h"
#include "engine.h"
#include "error.h"
#include "function.h"
#include "text.h"
#include "vec.h"

#include <stdint.h>

#include <span>

namespace quorl {

using rt::Str;
using rt::String;
using rt::Vec;

class Runtime;
struct TickContext;

// ---- Values -----------------------------------------------------------------

enum class ValueKind : uint8_t {
    Int = bus::kTagInt,
    Float = bus::kTagFloat,
    Bool = bus::kTagBool,
    Text = bus::kTagText,
    Vector = bus::kTagVector,
};

// One value of an event's payload or of an export's arguments or results.
// Only the field of its kind is meaningful.
struct BusValue {
    ValueKind kind = ValueKind::Int;
    int64_t integer = 0;
    double number = 0;
    bool flag = false;
    String text;
    float vec[3] = {0, 0, 0};

    static BusValue of_int(int64_t v);
    static BusValue of_float(double v);
    static BusValue of_bool(bool v);
    static BusValue of_text(Str v);  // cut to 65 535 bytes at a character boundary
    static BusValue of_vector(float x, float y, float z);

    BusValue clone() const;
    bool operator==(const BusValue& o) const;
};
using BusValues = Vec<BusValue>;

// Appends the tagged encoding of the values.
void encode_values(std::span<const BusValue> values, Vec<uint8_t>& out);
// Decodes a whole sequence; false (and `out` unchanged) when a tag is unknown
// or a value's data runs past the end. Text that is not UTF-8 reads with
// U+FFFD for its bad bytes.
bool decode_values(std::span<const uint8_t> bytes, BusValues* out);

// ---- Handlers ---------------------------------------------------------------

// An event as its handlers see it: the sender's mod name is empty for this
// copy's own events and for a sender no longer on the bus.
struct BusEvent {
    Str name;
    Str sender;
    const BusValues& values;
};
using EventFn = rt::Function<rt::Status(TickContext&, const BusEvent&)>;

struct EventHandlerDef {
    String name;  // an event name, or "*" for every event
    EventFn callback;
};

enum class GameEventKind : uint8_t {
    PlayerSpawned = 0,
    PlayerDied = 1,
    PlayerModelChanged = 2,
    EnteredVehicle = 3,
    LeftVehicle = 4,
    SwitchedSeat = 5,
    WeaponChanged = 6,
    WantedLevelChanged = 7,
    InteriorChanged = 8,
    WaypointSet = 9,
    WaypointCleared = 10,
    WaypointReached = 11,
    ZoneEntered = 12,
    ZoneLeft = 13,
};
inline constexpr size_t kGameEventKinds = 14;
// "player_spawned", "player_died", … "zone_left".
Str game_event_name(GameEventKind kind);

// A change the runtime saw in the game between two samples. `value` is the
// kind's number: the vehicle's handle (entered, left), the seat (switched
// seat), the weapon's hash (weapon changed), the interior's id (interior
// changed, 0 outside); `text` is the zone's name for the zone events.
struct GameEvent {
    GameEventKind kind;
    int64_t value = 0;
    String text;
};
using GameEventFn = rt::Function<rt::Status(TickContext&, const GameEvent&)>;

// An entity the game created or removed since the last tick. A handler
// names the pool kind it wants; PoolKind::None wants every kind.
using EntityFn = rt::Function<rt::Status(TickContext&, const rt::EntityRef&)>;
struct EntityHandlerDef {
    rt::PoolKind kind = rt::PoolKind::None;
    EntityFn callback;
};

// What other mods call. `kind` and `text` are published with the name: the
// kind says whether calling changes anything, the text tells a reader of the
// bus what the export takes and gives.
enum : uint8_t {
    kExportCall = 0,   // may change the mod's state
    kExportQuery = 1,  // only reads
};
using ExportFn = rt::Function<rt::Status(TickContext&, const BusValues& args, BusValues& results)>;

struct ExportDef {
    String name;  // at most 47 bytes are published
    uint8_t kind = kExportCall;
    String text;  // at most 119 bytes are published
    ExportFn callback;
};

// ---- Calls a mod makes ------------------------------------------------------

// Publishes an event to the other mods on the bus and to this mod's own
// handlers (both at the next events step). The name is cut to 47 bytes and
// the encoded values to 448 bytes, at a value boundary.
void emit_event(Runtime& rt, Str name, std::span<const BusValue> values);

// Calls the export of the running mod of that name. Errors: NoSuchExport
// ("no such mod or export (or the mod isn't running)"), OtherModBusy ("the
// other mod is busy; try again"), InvalidArgument when the other mod refused
// the arguments, Failed when its handler failed or its results were invalid.
rt::Result<BusValues> call_export(Runtime& rt, Str mod, Str export_name, std::span<const BusValue> args);

struct BusMod {
    String name;
    String version;
    bool running = false;
};
// Every slot in use; empty without a bus.
Vec<BusMod> list_mods(Runtime& rt);

// ---- The runtime's side (events.cpp, bus.cpp) -------------------------------

// An event of this copy waiting for the next events step.
struct OutboxEvent {
    String name;
    Vec<uint8_t> payload;
};

// What the player's state looked like at the last game-event sample: the
// parts of it the game answers for.
struct GameSample {
    bool have_player = false;
    uint64_t ped = 0;
    int64_t vehicle = 0;  // script handle, 0 on foot
    int32_t interior = 0;
};

// A mod this copy has seen on the bus, by slot and generation, with its
// heartbeat when first seen, and whether it was asked for its bindings
// (bus_keys.h).
struct KeysAsked {
    uint32_t slot;
    uint32_t generation;
    uint64_t heartbeat;
    bool asked;
};

struct BusState {
    bus::BusBlock* block = nullptr;  // null: not joined
    uint32_t slot = 0;
    uint64_t read_position = 0;
    // Set while one of this copy's exports runs for another mod.
    bool in_export = false;
    Vec<EventHandlerDef> event_handlers;
    Vec<GameEventFn> game_event_handlers;
    Vec<EntityHandlerDef> entity_created_handlers;
    Vec<EntityHandlerDef> entity_removed_handlers;
    Vec<ExportDef> exports;
    Vec<OutboxEvent> outbox;
    GameSample last_sample;
    bool sampled = false;
    uint64_t last_sample_ms = 0;
    // The live entities of each pool kind at the last tick, in slot order;
    // the first look only takes them in.
    Vec<rt::EntityRef> entities[game_build::kPoolCount];
    Vec<uint64_t> entity_scratch;
    bool entities_taken = false;
    // Hotkeys shared with other mods (bus_keys.h): the mods asked, the time
    // of the last look, the notice waiting for the screen.
    Vec<KeysAsked> keys_asked;
    bool keys_checked = false;
    uint64_t keys_checked_ms = 0;
    String keys_notice;

    bool joined() const { return block != nullptr; }
    uint16_t owner() const { return static_cast<uint16_t>(slot + 1); }
};

// Tick step 11, each only when the copy has handlers of its kind: the outbox
// and the event ring to the event handlers; the game's changes, sampled at
// most every 100 ms, to the game-event handlers.
void deliver_bus_events(Runtime& rt, uint64_t now_ms);
void deliver_game_events(Runtime& rt, uint64_t now_ms);
// Tick step 11 for a copy with entity handlers: the pools compared with the
// last tick's, each handler called for the created or removed entities of
// its kind.
void deliver_entity_events(Runtime& rt, uint64_t now_ms);

// Start-up, before the log is opened: finds or creates the block and, unless
// a copy of this mod from another library runs there already (`twin`), takes
// this mod's slot (`slot` -1: every slot is taken; `block` null: no block,
// for the reason `why_not`).
struct BusSeat {
    bus::BusBlock* block = nullptr;
    int64_t slot = -1;
    uint32_t generation = 0;
    int64_t twin = -1;
    Str why_not;
};
BusSeat take_bus_seat(Str mod_name, Str mod_version, uint64_t now_ms);
// Start-up: publishes the exports on the seat taken and logs the outcome;
// the form without a seat takes one first.
void join_bus(Runtime& rt, uint64_t now_ms, const BusSeat& seat);
void join_bus(Runtime& rt, uint64_t now_ms);
// The stop: clears this copy's exports and prompt records; the slot stays for
// the next copy of the mod.
void leave_bus(Runtime& rt);

// The stop: drops this copy's records from the shared prompt table (an
// all-zero table gets its magic first; a table of another kind is left alone).
void clear_prompt_records(Runtime& rt);

// The text of a NUL-padded field, and a text cut to at most `max_bytes` at a
// character boundary.
Str field_text(const char* field, size_t capacity);
Str cut_utf8(Str text, size_t max_bytes);

// The block at the first of the fixed addresses that holds one (creating it
// when this copy may), or null; found once per process and cached.
bus::BusBlock* find_bus_block(bool may_create, Str* why_not);

// The entry published in the slot; a plain function of the platform's C
// calling convention.
int32_t export_call(void* context, const char* name, size_t name_length, const uint8_t* args, size_t args_length,
                    uint8_t* result, size_t result_capacity, size_t* result_length);

// Raises the block's menu_shown_until to at least `until_ms` (never lowers it).
void raise_menu_shown_until(bus::BusBlock& block, uint64_t until_ms);

#ifdef QUORL_STATIC_LINK
// Tests start many copies in one process: this forgets the cached block and
// zeroes it, as if no copy had created it yet.
void reset_bus_for_tests();
// Where this copy keeps the seat it holds, for tests that lay out a second
// library of the same code.
const uint64_t* bus_seat_word_for_tests();
#endif

}  // namespace quorl
