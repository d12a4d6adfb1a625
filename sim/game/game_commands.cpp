/*
 * Serves the game's commands to the runtime on behalf of a simulated world. GameSide writes the
 * address of lookup_command and the world's pool records into cells of the module image; a caller
 * reads the lookup cell, asks for a command by hash and gets a wrapper that counts the call and
 * runs the handler. Handlers take their arguments from the context's words, act on the world bound
 * last and write result words back. The bindings, counters and refused hash are shared by all
 * GameSide objects. After construction, publish refreshes the cells that change from frame to
 * frame.
 */
#include "game_commands.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

namespace {

// Plain functions serve the commands and have no object to carry state, so they find their module
// and world here. Both are null while no GameSide lives.
GameModule* g_module = nullptr;
World* g_world = nullptr;
// Every live binding, the latest last; the latest is the one served.
std::vector<std::pair<GameModule*, World*>> g_bindings;
// The counters belong to the program, not to one GameSide: they run on across sessions, so a test
// of one session should compare differences.
std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_unknown{0};
std::atomic<uint64_t> g_refused{0};  // hash of the command the game refuses; 0: none

// The weather type table the module's cell points at.
uint32_t g_weather_hashes[std::size(gb::kWeatherTable)] = {};

using Ctx = gb::CommandContext;

// Handlers check this before they read a word; with too few arguments they return and leave the
// results as they were.
bool has_args(const Ctx* c, uint32_t n) { return c->arg_count >= n; }
float f32(const Ctx* c, uint32_t i) { return word_float(c->args[i]); }
void put_f32(Ctx* c, uint32_t i, double v) { c->results[i] = float_word(static_cast<float>(v)); }
// The detour through uint32_t keeps the upper half of the word zero: -1 becomes
// 0x00000000FFFFFFFF, not a word of all ones.
void put_i32(Ctx* c, uint32_t i, int32_t v) { c->results[i] = static_cast<uint32_t>(v); }

// NUL-ended text the runtime handed over; none for a null address.
const char* text(const Ctx* c, uint32_t i) { return reinterpret_cast<const char*>(c->args[i]); }

// The live entity named by the two words at `i`.
std::optional<std::pair<gb::PoolKind, uint32_t>> entity(const Ctx* c, uint32_t i) {
    // An entity takes two words, so one that starts at word 2 needs four arguments.
    if (!has_args(c, i + 2)) return std::nullopt;
    return g_world->find(c->args[i], c->args[i + 1]);
}

// Brings the module's cell up to date within the command itself, so a reader sees the new index
// without waiting for the next publish. Commands that load, release, set or clear a modifier end
// with it.
void write_modifier_index() {
    if (g_module && g_world) *g_module->at<int32_t>(gb::kModifierIndex) = g_world->timecycle().active_index();
}

// ---- entities
void entity_script_handle(Ctx* c) {
    // Unlike the other entity commands this one takes a single word, the slot's address. An
    // address the world does not find leaves the result untouched, while a found entity without a
    // script handle gives 0.
    if (!has_args(c, 1)) return;
    auto e = g_world->find_address(c->args[0]);
    if (e) c->results[0] = g_world->pool(e->first).slot(e->second).tail.script_handle;
}
void entity_interior(Ctx* c) {
    if (auto e = entity(c, 0)) c->results[0] = g_world->entity_interior(e->first, e->second);
}
void entity_is_needed(Ctx* c) {
    if (auto e = entity(c, 0)) c->results[0] = g_world->entity_needed(e->first, e->second) ? 1 : 0;
}
void ped_can_be_deleted(Ctx* c) {
    // The deletable flag is a matter for peds, so an entity of another pool gets no answer and the
    // result stays as it was.
    auto e = entity(c, 0);
    if (e && e->first == gb::PoolKind::Ped) c->results[0] = g_world->ped_deletable(e->second) ? 1 : 0;
}
void delete_entity(Ctx* c) {
    if (auto e = entity(c, 0)) c->results[0] = g_world->script_delete(e->first, e->second) ? 1 : 0;
}

// ---- clock and camera
void clock_hours(Ctx* c) { c->results[0] = static_cast<uint64_t>(g_world->clock_hour()); }
void camera_position(Ctx* c) {
    Vec3 p = g_world->camera_position();
    put_f32(c, 0, p.x);
    put_f32(c, 1, p.y);
    put_f32(c, 2, p.z);
}
void camera_rotation(Ctx* c) {
    put_f32(c, 0, g_world->camera_pitch());
    put_f32(c, 1, g_world->camera_heading());
}

// ---- densities and rain. The game takes what it is given and clamps it;
// the range checks with their messages are the runtime's.
std::optional<float> density_arg(const Ctx* c) {
    if (!has_args(c, 1)) return std::nullopt;
    float f = f32(c, 0);
    // NaN has to go before the clamp: fmax(0, NaN) is 0, so it would otherwise pass as a density
    // of zero. Numbers are pulled into range, 1.7 to 1 and -0.2 to 0.
    if (std::isnan(f)) return std::nullopt;
    return std::fmin(1.0f, std::fmax(0.0f, f));
}
void set_traffic_density(Ctx* c) {
    if (auto f = density_arg(c)) g_world->set_traffic_density(*f);
}
// No value is not the same as 0: it takes the override away, where 0 would be an override of its
// own.
void reset_traffic_density(Ctx*) { g_world->set_traffic_density(std::nullopt); }
void set_parked_density(Ctx* c) {
    if (auto f = density_arg(c)) g_world->set_parked_density(*f);
}
void reset_parked_density(Ctx*) { g_world->set_parked_density(std::nullopt); }
void hold_rain(Ctx* c) {
    if (has_args(c, 1)) g_world->hold_rain(c->args[0] != 0);
}

// ---- weather
void set_weather_now(Ctx* c) {
    if (has_args(c, 1)) g_world->set_weather_now(static_cast<uint32_t>(c->args[0]));
}
void clear_weather_override(Ctx*) { g_world->clear_weather_override(); }
void current_weather(Ctx* c) { put_i32(c, 0, g_world->current_weather()); }
void weather_transition(Ctx* c) {
    World::Transition t = g_world->weather_transition();
    c->results[0] = t.from;
    c->results[1] = t.to;
    put_f32(c, 2, t.fraction);
}

// ---- in-memory files and timecycle modifiers
void register_file(Ctx* c) {
    if (!has_args(c, 4)) return;
    const char* name = text(c, 0);
    const char* bytes = reinterpret_cast<const char*>(c->args[1]);
    uint64_t count = c->args[2];
    char* out = reinterpret_cast<char*>(c->args[3]);
    if (!out) return;
    // Emptied before the remaining checks, so a refusal from here on leaves the caller an empty
    // string and not old text in the buffer.
    out[0] = '\0';
    // An empty file may come with a null address; a file with bytes may not. The limit is 64 MiB,
    // and a file of exactly that size still passes.
    if (!name || (count && !bytes) || count > (64u << 20)) return;
    // The scan stops after 65 bytes even if no NUL has come. A name longer than 64 characters
    // arrives as 65, so it cannot pass for one that fits.
    size_t name_len = strnlen(name, 65);
    auto path = g_world->timecycle().register_file(std::string_view(name, name_len), std::string(bytes, count));
    if (!path || path->size() >= gb::kFilePathBuffer) return;
    // The extra byte is the closing NUL, which is why a path as long as the whole buffer is
    // refused above.
    std::memcpy(out, path->c_str(), path->size() + 1);
    c->results[0] = 1;
}
void load_modifier_document(Ctx* c) {
    // The document is named by NUL-ended text, read here without a length limit.
    if (!has_args(c, 1) || !text(c, 0)) return;
    Timecycle::LoadResult r = g_world->timecycle().load_document(text(c, 0));
    c->results[0] = r.handle;
    c->results[1] = r.loaded ? 1 : 0;
    write_modifier_index();
}
void release_modifier_document(Ctx* c) {
    if (!has_args(c, 1)) return;
    g_world->timecycle().release_document(static_cast<uint32_t>(c->args[0]));
    write_modifier_index();
}
void set_modifier(Ctx* c) {
    if (!has_args(c, 1)) return;
    c->results[0] = g_world->timecycle().set_active(static_cast<uint32_t>(c->args[0])) ? 1 : 0;
    write_modifier_index();
}
void set_modifier_strength(Ctx* c) {
    if (!has_args(c, 1) || std::isnan(f32(c, 0))) return;
    c->results[0] = g_world->timecycle().set_strength(f32(c, 0)) ? 1 : 0;
}
void clear_modifier(Ctx*) {
    g_world->timecycle().clear();
    write_modifier_index();
}

// ---- messages and controls
std::string bounded(const char* t, size_t limit) { return t ? std::string(t, strnlen(t, limit)) : std::string(); }
// The text is cut after 250 bytes, and bounded looks no further than that for its end. Without
// text the result is left alone.
void notify(Ctx* c) {
    if (!has_args(c, 1) || !text(c, 0)) return;
    c->results[0] = g_world->notify(bounded(text(c, 0), 250)) ? 1 : 0;
}
void titled_message(Ctx* c) {
    if (!has_args(c, 2) || !text(c, 0) || !text(c, 1)) return;
    c->results[0] = g_world->titled_message(bounded(text(c, 0), 120), bounded(text(c, 1), 250)) ? 1 : 0;
}
void disable_control(Ctx* c) {
    if (has_args(c, 2)) g_world->disable_control(static_cast<uint32_t>(c->args[0]), static_cast<uint32_t>(c->args[1]));
}

// ---- seating and weapons
std::optional<uint32_t> entity_of(const Ctx* c, uint32_t i, gb::PoolKind kind) {
    // A slot index means something only within its own pool, so an entity of another kind is
    // refused before its index can be used on the wrong one.
    auto e = entity(c, i);
    if (!e || e->first != kind) return std::nullopt;
    return e->second;
}
void vehicle_seating_ready(Ctx* c) {
    if (auto v = entity_of(c, 0, gb::PoolKind::Vehicle)) c->results[0] = g_world->seating_ready(*v) ? 1 : 0;
}
void seat_ped_in_vehicle(Ctx* c) {
    // Words 0 and 1 name the ped, words 2 and 3 the vehicle. Both must be live and of the right
    // kind before the world is asked.
    auto ped = entity_of(c, 0, gb::PoolKind::Ped);
    auto vehicle = entity_of(c, 2, gb::PoolKind::Vehicle);
    if (ped && vehicle) c->results[0] = g_world->seat_ped(*ped, *vehicle) ? 1 : 0;
}
void weapon_exists(Ctx* c) {
    if (has_args(c, 1)) c->results[0] = weapon_known(static_cast<uint32_t>(c->args[0])) ? 1 : 0;
}
// The commands of a ped and a weapon: (ped entity, weapon hash).
std::optional<std::pair<uint32_t, uint32_t>> ped_weapon(const Ctx* c) {
    auto ped = entity_of(c, 0, gb::PoolKind::Ped);
    // The ped takes words 0 and 1 and the hash word 2, hence three.
    if (!ped || !has_args(c, 3)) return std::nullopt;
    return std::make_pair(*ped, static_cast<uint32_t>(c->args[2]));
}
void give_weapon(Ctx* c) {
    if (auto a = ped_weapon(c)) c->results[0] = g_world->give_weapon(a->first, a->second) ? 1 : 0;
}
void ped_has_weapon(Ctx* c) {
    if (auto a = ped_weapon(c)) c->results[0] = g_world->has_weapon(a->first, a->second) ? 1 : 0;
}
void equip_weapon(Ctx* c) {
    if (auto a = ped_weapon(c)) c->results[0] = g_world->equip_weapon(a->first, a->second) ? 1 : 0;
}
void set_current_weapon(Ctx* c) {
    if (auto a = ped_weapon(c)) g_world->set_current_weapon(a->first, a->second);
}

// ---- invincibility, the player ped, focus, teleport
void set_entity_invincible(Ctx* c) {
    auto ped = entity_of(c, 0, gb::PoolKind::Ped);
    if (ped && has_args(c, 3)) g_world->set_invincible(*ped, c->args[2] != 0);
}
void entity_invincible(Ctx* c) {
    if (auto ped = entity_of(c, 0, gb::PoolKind::Ped)) c->results[0] = g_world->invincible(*ped) ? 1 : 0;
}
// This only lifts the limit; no command in the table puts it back.
void lift_weapon_slot_limit(Ctx* c) {
    if (auto ped = entity_of(c, 0, gb::PoolKind::Ped)) g_world->set_weapon_slot_limit_lifted(*ped, true);
}
void weapon_slot_limit_lifted(Ctx* c) {
    if (auto ped = entity_of(c, 0, gb::PoolKind::Ped)) c->results[0] = g_world->weapon_slot_limit_lifted(*ped) ? 1 : 0;
}
std::optional<Vec3> point(const Ctx* c, uint32_t i) {
    if (!has_args(c, i + 3)) return std::nullopt;
    Vec3 p{f32(c, i), f32(c, i + 1), f32(c, i + 2)};
    // One infinite or NaN coordinate voids the whole point, and the callers then do nothing, so
    // such values don't reach the world's positions.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    return p;
}
void set_streaming_focus(Ctx* c) {
    if (auto p = point(c, 0)) g_world->set_streaming_focus(*p);
}
void clear_streaming_focus(Ctx*) { g_world->set_streaming_focus(std::nullopt); }
void set_entity_position(Ctx* c) {
    // The entity takes words 0 and 1 and the point words 2 to 4, so five arguments are needed.
    auto e = entity(c, 0);
    auto p = point(c, 2);
    if (e && p) c->results[0] = g_world->set_entity_position(e->first, e->second, *p) ? 1 : 0;
}
void ground_height(Ctx* c) {
    auto p = point(c, 0);
    if (!p) return;
    if (auto z = g_world->ground_height(p->x, p->y, p->z)) {
        // Whether ground was found has a word of its own, because a height of 0 is a valid answer.
        c->results[0] = 1;
        put_f32(c, 1, *z);
    }
}

// ---- models and spawning
void model_kind(Ctx* c) {
    if (!has_args(c, 1)) return;
    // Kinds count from 0, so the first result says whether the model is known and the second which
    // kind it is.
    if (auto kind = g_world->model_kind(static_cast<uint32_t>(c->args[0]))) {
        c->results[0] = 1;
        c->results[1] = static_cast<uint64_t>(*kind);
    }
}
void request_model(Ctx* c) {
    if (has_args(c, 1)) g_world->request_model(static_cast<uint32_t>(c->args[0]));
}
void model_loaded(Ctx* c) {
    if (has_args(c, 1)) c->results[0] = g_world->model_loaded(static_cast<uint32_t>(c->args[0])) ? 1 : 0;
}
void release_model(Ctx* c) {
    if (has_args(c, 1)) g_world->release_model(static_cast<uint32_t>(c->args[0]));
}
void create_entity(Ctx* c) {
    // The kind is checked as a full 64-bit word before the cast; a larger value would name no
    // pool. Word 1 is the model, words 2 to 4 the position and word 5 one more float, which must
    // be finite too.
    if (!has_args(c, 6) || c->args[0] >= gb::kPoolCount) return;
    auto kind = static_cast<gb::PoolKind>(c->args[0]);
    auto at = point(c, 2);
    if (!at || !std::isfinite(f32(c, 5))) return;
    auto idx = g_world->create_entity(kind, static_cast<uint32_t>(c->args[1]), *at, f32(c, 5));
    if (!idx) return;
    // The caller gets the script handle and the slot's address, the same address
    // entity_script_handle accepts. If nothing was created, both results stay untouched.
    c->results[0] = g_world->pool(kind).slot(*idx).tail.script_handle;
    c->results[1] = g_world->pool(kind).address(*idx);
}

// ---- help text
void show_help_text(Ctx* c) {
    if (!has_args(c, 1) || !text(c, 0)) return;
    c->results[0] = g_world->show_help_text(bounded(text(c, 0), 250)) ? 1 : 0;
}
void clear_help_text(Ctx*) { g_world->clear_help_text(); }

struct Entry {
    const gb::CommandSpec* command;
    void (*handler)(Ctx*);
};
// A row's position is its identity: the same index picks its wrapper and its call counter. Rows
// may be reordered freely, since all three follow from this table, but a new command of the build
// needs a row here to compile.
constexpr Entry kHandlers[] = {
    {&gb::kEntityScriptHandle, entity_script_handle},
    {&gb::kEntityInterior, entity_interior},
    {&gb::kEntityIsNeeded, entity_is_needed},
    {&gb::kPedCanBeDeleted, ped_can_be_deleted},
    {&gb::kDeleteEntity, delete_entity},
    {&gb::kClockHours, clock_hours},
    {&gb::kCameraPosition, camera_position},
    {&gb::kCameraRotation, camera_rotation},
    {&gb::kSetTrafficDensity, set_traffic_density},
    {&gb::kResetTrafficDensity, reset_traffic_density},
    {&gb::kSetParkedDensity, set_parked_density},
    {&gb::kResetParkedDensity, reset_parked_density},
    {&gb::kHoldRain, hold_rain},
    {&gb::kSetWeatherNow, set_weather_now},
    {&gb::kClearWeatherOverride, clear_weather_override},
    {&gb::kCurrentWeather, current_weather},
    {&gb::kWeatherTransition, weather_transition},
    {&gb::kRegisterFile, register_file},
    {&gb::kLoadModifierDocument, load_modifier_document},
    {&gb::kReleaseModifierDocument, release_modifier_document},
    {&gb::kSetModifier, set_modifier},
    {&gb::kSetModifierStrength, set_modifier_strength},
    {&gb::kClearModifier, clear_modifier},
    {&gb::kNotify, notify},
    {&gb::kTitledMessage, titled_message},
    {&gb::kDisableControl, disable_control},
    {&gb::kVehicleSeatingReady, vehicle_seating_ready},
    {&gb::kSeatPedInVehicle, seat_ped_in_vehicle},
    {&gb::kWeaponExists, weapon_exists},
    {&gb::kGiveWeapon, give_weapon},
    {&gb::kPedHasWeapon, ped_has_weapon},
    {&gb::kEquipWeapon, equip_weapon},
    {&gb::kSetCurrentWeapon, set_current_weapon},
    {&gb::kSetInvincible, set_entity_invincible},
    {&gb::kEntityInvincible, entity_invincible},
    {&gb::kLiftWeaponSlotLimit, lift_weapon_slot_limit},
    {&gb::kWeaponSlotLimitLifted, weapon_slot_limit_lifted},
    {&gb::kSetStreamingFocus, set_streaming_focus},
    {&gb::kClearStreamingFocus, clear_streaming_focus},
    {&gb::kSetEntityPosition, set_entity_position},
    {&gb::kGroundHeight, ground_height},
    {&gb::kModelKind, model_kind},
    {&gb::kRequestModel, request_model},
    {&gb::kModelLoaded, model_loaded},
    {&gb::kReleaseModel, release_model},
    {&gb::kCreateEntity, create_entity},
    {&gb::kShowHelpText, show_help_text},
    {&gb::kClearHelpText, clear_help_text},
};
static_assert(std::size(kHandlers) == std::size(gb::kCommands), "every command of the build has a handler");

std::atomic<uint64_t> g_command_calls[std::size(kHandlers)] = {};

// Each handler is entered through this one wrapper, so that the counts are
// kept and nothing escapes into the runtime's frames (which have no unwind
// tables). A refused command does nothing and leaves its results zero: the
// failure value of every command that reports one.
template <size_t I>
void guarded(Ctx* c) noexcept {
    // Counted before the checks, so calls that are refused, find no world or throw are in the
    // numbers too.
    g_calls.fetch_add(1, std::memory_order_relaxed);
    g_command_calls[I].fetch_add(1, std::memory_order_relaxed);
    if (!c || !g_world) return;
    // The refused hash is compared on each call, not at lookup, so a change also reaches callers
    // that keep the handler's address.
    if (g_refused.load(std::memory_order_relaxed) == kHandlers[I].command->hash) {
        std::memset(c->results, 0, sizeof c->results);
        return;
    }
    try {
        kHandlers[I].handler(c);
    } catch (...) {
        // The handler may have written some results before it threw; clearing them all keeps a
        // half-finished answer from looking like success.
        std::memset(c->results, 0, sizeof c->results);
    }
}

// A handler's address has no room for an index, so each row gets its own instance of guarded with
// the index built in: row 0 is guarded<0>, row 1 guarded<1>, and so on.
template <size_t... I>
constexpr auto make_wrapped(std::index_sequence<I...>) {
    return std::array<gb::CommandHandler, sizeof...(I)>{&guarded<I>...};
}

}  // namespace

// Null means the hash is not in the table, and each such miss is counted. The array of wrappers is
// built on the first call and kept.
gb::CommandHandler lookup_command(uint64_t command_hash) {
    static const auto wrapped = make_wrapped(std::make_index_sequence<std::size(kHandlers)>{});
    for (size_t i = 0; i < std::size(kHandlers); ++i)
        if (kHandlers[i].command->hash == command_hash) return wrapped[i];
    g_unknown.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

// Only one command can be refused at a time: a new hash replaces the old one, and 0 ends the
// refusal.
void set_refused_command(uint64_t command_hash) { g_refused = command_hash; }

// A hash outside the table gives 0, just like a command not yet called.
uint64_t command_call_count(uint64_t command_hash) {
    for (size_t i = 0; i < std::size(kHandlers); ++i)
        if (kHandlers[i].command->hash == command_hash) return g_command_calls[i].load();
    return 0;
}

// The float's bits go in the low half of the word and the upper half is zero: 1.0f becomes
// 0x3F800000. Copying the bytes keeps the bits exact, where a cast would convert the value.
uint64_t float_word(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The upper half of the word is ignored, so anything left there does no harm.
float word_float(uint64_t w) {
    uint32_t bits = static_cast<uint32_t>(w);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The context starts zeroed and the arguments fill it from word 0. The caller must not pass more
// than its args array holds.
gb::CommandContext command_context(std::initializer_list<uint64_t> args, uint32_t results) {
    gb::CommandContext c{};
    for (uint64_t a : args) c.args[c.arg_count++] = a;
    c.result_count = results;
    return c;
}

// Keeps references to both arguments and writes pointers into the world to the image, so module
// and world must outlive this object. The newest GameSide takes over the commands from any older
// one.
GameSide::GameSide(GameModule& module, World& world) : m_module(module), m_world(world) {
    g_bindings.push_back({&module, &world});
    g_module = &module;
    g_world = &world;
    for (size_t i = 0; i < std::size(gb::kWeatherTable); ++i) g_weather_hashes[i] = gb::kWeatherTable[i].hash;
    *module.at<uint64_t>(gb::kCommandLookup) = reinterpret_cast<uint64_t>(&lookup_command);
    *module.at<uint64_t>(gb::kWeatherTypes) = reinterpret_cast<uint64_t>(g_weather_hashes);
    *module.at<uint32_t>(gb::kWeatherTypeCount) = static_cast<uint32_t>(std::size(g_weather_hashes));
    // The pool cells lie 8 bytes apart in the order of PoolKind: kind 2 is at kPools + 16.
    for (size_t k = 0; k < gb::kPoolCount; ++k)
        *module.at<uint64_t>(gb::kPools + 8 * k) =
            reinterpret_cast<uint64_t>(world.pool(static_cast<gb::PoolKind>(k)).record());
    *module.at<float>(gb::kFrameTime) = 0;
    *module.at<uint32_t>(gb::kFrameCounter) = 0;
    // Zero fills the player and modifier cells without counting a frame.
    publish(0);
}

GameSide::~GameSide() {
    // The image may outlive the world (a session's members go in reverse
    // order): leave nothing in it that points into the world.
    *m_module.at<uint64_t>(gb::kCommandLookup) = 0;
    *m_module.at<uint64_t>(gb::kLocalPlayer) = 0;
    // The weather cells can stay, since their table is static and does not belong to the world.
    for (size_t k = 0; k < gb::kPoolCount; ++k) *m_module.at<uint64_t>(gb::kPools + 8 * k) = 0;
    // A session started inside another one's life hands the commands back.
    for (size_t i = g_bindings.size(); i-- > 0;)
        if (g_bindings[i].second == &m_world) g_bindings.erase(g_bindings.begin() + static_cast<std::ptrdiff_t>(i));
    // The latest binding left is served next. If an older GameSide goes first, the newer one
    // simply stays in charge.
    g_module = g_bindings.empty() ? nullptr : g_bindings.back().first;
    g_world = g_bindings.empty() ? nullptr : g_bindings.back().second;
}

void GameSide::publish(double frame_ms) {
    // The cell holds seconds: 20 ms is written as 0.02. A call with 0 leaves the frame time and
    // counter alone and refreshes only the cells below.
    if (frame_ms > 0) {
        *m_module.at<float>(gb::kFrameTime) = static_cast<float>(frame_ms / 1000.0);
        *m_module.at<uint32_t>(gb::kFrameCounter) = ++m_counter;
    }
    *m_module.at<uint64_t>(gb::kLocalPlayer) = m_world.player_address();
    *m_module.at<int32_t>(gb::kModifierIndex) = m_world.timecycle().active_index();
}

// Goes through the module's cell as the runtime would, so it also tests what the constructor wrote
// there. True means that a handler was found and entered, not that the command succeeded; that is
// in the results.
bool GameSide::call(uint64_t command_hash, gb::CommandContext& context) const {
    auto lookup = reinterpret_cast<gb::CommandLookup>(*m_module.at<uint64_t>(gb::kCommandLookup));
    if (!lookup) return false;
    gb::CommandHandler handler = lookup(command_hash);
    if (!handler) return false;
    // Handlers mostly write results only when they have an answer, so a context used again would
    // otherwise show the previous call's values.
    std::memset(context.results, 0, sizeof context.results);
    handler(&context);
    return true;
}

uint64_t GameSide::command_calls() const { return g_calls.load(); }
uint64_t GameSide::unknown_commands() const { return g_unknown.load(); }

}  // namespace sim
