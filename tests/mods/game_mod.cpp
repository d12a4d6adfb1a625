// A small mod for the end-to-end tests of the game services: actions, queued
// by name, that read the pools and the player, remove entities, change the
// densities, the weather and the timecycle modifier, notify, seat the player
// and give him a weapon, each logging what the game answered; and others that
// use the mod's folder.
#include "config.h"
#include "engine.h"
#include "fmt.h"
#include "game.h"
#include "log.h"
#include "mod.h"
#include "storage.h"

using namespace quorl;
using rt::RuntimeError;
using rt::Status;

namespace {

constexpr uint32_t kRainWeather = 0x54A69840;

// The modifier's name in here has to stay the same as the one modifier() passes to set_modifier,
// since that call finds it by name.
constexpr Str kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<timecycle_modifier_data version=\"1.000000\">\n"
    "  <modifier name=\"game_mod_flat\" description=\"\" groupApplyTag=\"final\" localApplyIndex=\"0\" "
    "userFlags=\"0\">\n"
    "    <postfx_noise>0.000000 0.000000</postfx_noise>\n"
    "  </modifier>\n"
    "</timecycle_modifier_data>\n";

Str yes_no(bool b) { return b ? "yes" : "no"; }

// Takes a result with any kind of value and logs just "ok" or the error, never the value. A
// failure ends here, so the calling action goes on with its next step; the actions use it for
// answers that are meant to be seen in the log rather than to stop them.
template <class T>
void log_status(Str what, const rt::Result<T>& r) {
    if (r.ok())
        rt::log_fmt("game_mod: {}: ok", what);
    else
        rt::log_fmt("game_mod: {}: {}", what, r.error());
}

ActionResult pools(TickContext&) {
    // The line carries bare numbers, so their order (ped, vehicle, object, building, other) is all
    // that tells them apart.
    rt::log_fmt("game_mod: pools {} {} {} {} {}", rt::pool_live_count(PoolKind::Ped),
                rt::pool_live_count(PoolKind::Vehicle), rt::pool_live_count(PoolKind::Object),
                rt::pool_live_count(PoolKind::Building), rt::pool_live_count(PoolKind::Other));
    return {};
}

// Each query that the later ones build on ends the action with its own error, before anything is
// logged.
ActionResult player(TickContext&) {
    auto me = player_character();
    if (!me) return me.error();
    auto at = entity_position(*me);
    if (!at) return at.error();
    auto car = vehicle_of(*me);
    if (!car) return car.error();
    // The speed is the vehicle's when he sits in one and his own when he is on foot. A failed
    // speed query doesn't end the action; it shows as -1 in the line below.
    auto speed = entity_speed(car->is_none() ? *me : *car);
    auto inside = interior_of(*me);
    if (!inside) return inside.error();
    rt::log_fmt("game_mod: player at {} {} {} in vehicle {} speed {} interior {}", at->x, at->y, at->z,
                yes_no(!car->is_none()), speed.ok() ? *speed : -1.0f, *inside);
    // Asked for last, so that the answers logged above can't depend on what this call did. Its
    // outcome is logged and doesn't decide the action's.
    log_status("remove the player", remove_entity(*me));
    return {};
}

ActionResult frame(TickContext&) {
    // All five queries run before any result is checked, so an early failure doesn't keep the
    // others from being asked. The time's error is passed on as it is; a failure of any other
    // gives one shared text that doesn't say which it was.
    auto t = frame_time();
    auto n = frame_counter();
    auto cam = camera_position();
    auto rot = camera_rotation();
    auto hour = clock_hour();
    if (!t) return t.error();
    if (!n || !cam || !rot || !hour) return RuntimeError::failed("a frame query failed");
    rt::log_fmt("game_mod: frame {} time {} camera {} {} {} pitch {} heading {} hour {}", *n, *t, cam->x, cam->y,
                cam->z, rot->pitch, rot->heading, *hour);
    return {};
}

// Removes every ambient vehicle and ped it finds, then shows that a reference
// to a removed one is stale, and what the game says about the rest.
ActionResult cull(TickContext&) {
    // Found counts the ambient entities and removed those the game let go, so removed is at most
    // found and a gap between them means refusals.
    uint64_t found = 0, removed = 0;
    EntityRef first_removed;
    EntityRef non_ambient_vehicle;
    // Vehicles are walked before peds, so the first removed reference is a ped only when no
    // vehicle could be removed.
    for (PoolKind kind : {PoolKind::Vehicle, PoolKind::Ped}) {
        for (uint64_t address : rt::pool_entities(kind)) {
            auto ref = rt::entity_ref(kind, address);
            // An address that gives no reference is passed over and counted nowhere.
            if (!ref) continue;
            if (!is_ambient(*ref)) {
                // Keeps the first vehicle that isn't ambient for the removal attempt below; peds
                // of that sort are skipped without a trace.
                if (kind == PoolKind::Vehicle && non_ambient_vehicle.is_none()) non_ambient_vehicle = *ref;
                continue;
            }
            ++found;
            if (remove_entity(*ref).ok()) {
                ++removed;
                if (first_removed.is_none()) first_removed = *ref;
            }
        }
    }
    rt::log_fmt("game_mod: removed {} of {} ambient", removed, found);
    // The reference was taken before the removal, so asking about it now shows what a stale
    // reference answers. With nothing removed, no line is logged.
    if (!first_removed.is_none()) log_status("the first removed one", still_there(first_removed));
    if (!non_ambient_vehicle.is_none()) log_status("a vehicle that isn't ambient", remove_entity(non_ambient_vehicle));
    // The break makes this a try at the first object alone, and an empty pool logs nothing. The
    // buildings below work the same way.
    for (uint64_t address : rt::pool_entities(PoolKind::Object)) {
        log_status("an object", remove_entity(*rt::entity_ref(PoolKind::Object, address)));
        break;
    }
    for (uint64_t address : rt::pool_entities(PoolKind::Building)) {
        log_status("a building", remove_entity(*rt::entity_ref(PoolKind::Building, address)));
        break;
    }
    return {};
}

ActionResult world(TickContext&) {
    log_status("traffic 0.5", set_traffic_density(true, 0.5f));
    log_status("parked 1.01", set_parked_density(true, 1.01f));
    log_status("hold rain", hold_rain(true));
    auto rain = set_weather_now(kRainWeather);
    // Asked right after the rain, so both answers can stand in one line. An error here reads as
    // "no", just like a refusal, whereas an error for the rain ends the action.
    auto unknown = set_weather_now(0x12345678);
    if (!rain) return rain.error();
    rt::log_fmt("game_mod: weather rain {} unknown {}", yes_no(*rain), yes_no(unknown.ok() && *unknown));
    auto now = current_weather();
    // The query can succeed and still hold no weather, hence the two checks and the double
    // dereference. Nothing is logged in either case.
    if (now.ok() && *now) rt::log_fmt("game_mod: current weather {} {:#010x}", (**now).index, (**now).hash);
    return {};
}

ActionResult modifier(TickContext&) {
    // Each step feeds the next: registering gives the path, loading needs the path, and the
    // modifier can be set by name once its document is loaded.
    auto path = register_memory_file("game_mod.xml", kDocument);
    if (!path) return path.error();
    auto handle = load_modifier_document(path->view());
    if (!handle) return handle.error();
    log_status("set game_mod_flat", set_modifier("game_mod_flat"));
    log_status("strength 0.5", set_modifier_strength(0.5f));
    log_status("strength 2", set_modifier_strength(2.0f));
    log_status("set no_such_modifier", set_modifier("no_such_modifier"));
    // Read after the attempt with the unknown name, so the index shows which modifier is active
    // after that attempt too. -100 stands for a failed query.
    auto index = active_modifier_index();
    rt::log_fmt("game_mod: document at {}, active index {}", path->view(), index.ok() ? *index : -100);
    return {};
}

// Takes back the traffic, rain and weather of world() and the modifier of modifier(). Each step is
// only logged, so a failure doesn't hold up the later ones.
ActionResult reset(TickContext&) {
    log_status("traffic off", set_traffic_density(false, 0));
    log_status("rain off", hold_rain(false));
    log_status("weather back", clear_weather_override());
    log_status("modifier off", clear_modifier());
    return {};
}

ActionResult message(TickContext&) {
    char text[300];
    for (char& c : text) c = 'n';
    // The text has no terminating NUL; its length comes from the array, 300 characters.
    auto shown = notify(Str(text, sizeof text));
    if (!shown) return shown.error();
    rt::log_fmt("game_mod: notified {}", yes_no(*shown));
    log_status("disable a control", disable_control(0, name_hash("game_mod_control")));
    return {};
}

// Seats the player in the vehicle of the lowest slot, or the next one when he
// already sits in that one.
ActionResult seat(TickContext& ctx) {
    auto me = player_character();
    if (!me) return me.error();
    auto in = vehicle_of(*me);
    if (!in) return in.error();
    for (uint64_t address : rt::pool_entities(PoolKind::Vehicle)) {
        // Passes over the vehicle he is in. The first other one ends the loop whatever seat_player
        // answers, so NotFound comes only from a pool that is empty or holds just his own vehicle.
        if (address == in->address) continue;
        EntityRef car = *rt::entity_ref(PoolKind::Vehicle, address);
        log_status("seat the player", seat_player(ctx.runtime, car, ctx.now_ms));
        return {};
    }
    return RuntimeError::of(rt::ErrorKind::NotFound);
}

ActionResult weapon(TickContext& ctx) {
    log_status("give a revolver", give_and_draw_weapon(ctx.runtime, name_hash("weapon_sim_revolver"), ctx.now_ms));
    return {};
}

// The same request as weapon() with another name. Both actions succeed whatever the game answers,
// so the difference shows only in the log.
ActionResult no_weapon(TickContext& ctx) {
    log_status("give a cannon", give_and_draw_weapon(ctx.runtime, name_hash("weapon_sim_cannon"), ctx.now_ms));
    return {};
}

// The store: a count of the calls kept in the store itself, and a text that
// needs escaping. The tick saves them.
ActionResult store(TickContext& ctx) {
    // A missing key counts as 0, so the first call stores "1", and a stored "7" becomes "8". Text
    // that isn't a number ends the action before anything is written, which leaves the old value
    // in place.
    std::optional<Str> before = store_get(ctx.runtime, "calls");
    std::optional<uint64_t> count = before ? rt::parse_unsigned(*before) : std::optional<uint64_t>(0);
    if (!count) return RuntimeError::failed("the stored count is unreadable");
    uint64_t calls = *count + 1;
    if (Status s = store_set(ctx.runtime, "calls", rt::format("{}", calls).view(), ctx.now_ms); !s) return s;
    if (Status s = store_set(ctx.runtime, "note", "tab\there\nnext line", ctx.now_ms); !s) return s;
    rt::log_fmt("game_mod: store set {}", calls);
    return {};
}

// Settings and files: set, forget, save, write, read back.
ActionResult files(TickContext& ctx) {
    Runtime& r = ctx.runtime;
    log_status("set overlay", set_bool(r, "Overlay", true));
    log_status("set overlay.scale", set_number(r, "overlay.scale", 0.75f));
    log_status("set note", set_text(r, "note", "say \"hi\"\tC:\\x"));
    // Set and then forgotten before the save below, so the key has come and gone by the time the
    // settings are written.
    log_status("set gone", set_text(r, "gone", "1"));
    log_status("forget gone", forget(r, "gone"));
    log_status("set bad key", set_text(r, "bad key", "1"));
    // Comes after every change to the settings, including the attempt with a space in its key, so
    // one save covers them all.
    log_status("save settings", save_settings(r));
    log_status("write bench/run 1.txt", write_file(r, "bench/run 1.txt", "first run\n"));
    log_status("write ../escape.txt", write_file(r, "../escape.txt", "x"));
    // Written with a slash and read with a backslash: both spellings have to reach the same file.
    // The text is 10 bytes long with its newline, the size to expect in the log. A failure ends
    // the action before the missing file is tried.
    auto back = read_text(r, "bench\\run 1.txt");
    if (!back) return back.error();
    rt::log_fmt("game_mod: read back {} bytes", back->size());
    log_status("read missing.txt", read_file(r, "missing.txt"));
    return {};
}

// One write whose result the test judges under the faults it injected.
ActionResult write_one(TickContext& ctx) {
    log_status("write deeper/one.txt", write_file(ctx.runtime, "deeper/one.txt", "one\n"));
    return {};
}

}  // namespace

ModInfo quorl_mod_info() { return {"game_mod", "0.1", "", "game services test mod", ""}; }

// The empty lists mean no default bindings, so these actions run when queued by name; a renamed
// action is no longer found under its old name.
ModDefinition quorl_define_mod() {
    ModDefinition def;
    def.action("gm_pools", {}, pools);
    def.action("gm_player", {}, player);
    def.action("gm_frame", {}, frame);
    def.action("gm_cull", {}, cull);
    def.action("gm_world", {}, world);
    def.action("gm_modifier", {}, modifier);
    def.action("gm_reset", {}, reset);
    def.action("gm_message", {}, message);
    def.action("gm_seat", {}, seat);
    def.action("gm_weapon", {}, weapon);
    def.action("gm_no_weapon", {}, no_weapon);
    def.action("gm_store", {}, store);
    def.action("gm_files", {}, files);
    def.action("gm_write_one", {}, write_one);
    def.on_start([](TickContext&) -> Status {
        rt::log_line("game_mod: the game has a player");
        return {};
    });
    return def;
}
