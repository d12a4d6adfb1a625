// The player requests of game.h: seating the player and giving and drawing a
// weapon, each checked at once and then followed up by the tick until it is
// done or gives up.
#include "game.h"

#include "command.h"
#include "fmt.h"
#include "game_internal.h"
#include "link.h"
#include "log.h"
#include "runtime.h"

namespace quorl {

using namespace rt;
namespace gb = game_build;

namespace {

// Starts a request in one call and finishes it over later ones. seat_player and
// give_and_draw_weapon run their checks, then store the ped, the target and the start time in the
// Runtime; the follow-up functions read that record on each call and clear pending on success,
// error or timeout. There is one record for each kind, so a new request replaces one still
// waiting. Script handles are not stored: each call resolves them again from the EntityRef.
constexpr uint64_t kSeatWaitMs = 3000;
constexpr uint64_t kWeaponWaitMs = 6000;

// A command about a ped and a weapon: (script handle, address, weapon hash).
Status weapon_command(const CommandSpec& command, const EntityRef& ped, uint32_t handle, uint32_t weapon,
                      CommandContext& context, uint32_t results) {
    // Clearing the arguments first lets one context serve several commands in a row, as both
    // weapon functions need.
    reset_args(context);
    push_args(context, {handle, ped.address, weapon});
    return run_command(command, context, results);
}

// How the log names a weapon: "weapon 0x0871babb".
String weapon_text(uint32_t weapon) { return format("weapon {:#010x}", weapon); }

// Returns void so that the follow-up can log, end the request and leave in a single return
// statement.
void seating_failed(SeatRequest& request, const RuntimeError& error) {
    log_fmt("seating the player failed: {}", error);
    request.pending = false;
}

void weapon_failed(WeaponRequest& request, const RuntimeError& error) {
    log_fmt("drawing {} failed: {}", weapon_text(request.weapon), error);
    request.pending = false;
}

}  // namespace

Status seat_player(Runtime& runtime, const EntityRef& vehicle, uint64_t now_ms) {
    Result<EntityRef> player = player_character();
    if (!player) return player.error();
    if (Status s = still_there(vehicle); !s) return s;
    if (vehicle.kind != PoolKind::Vehicle) return RuntimeError::invalid("the entity is not a vehicle");
    // No seating command has run yet; the follow-up does that. This line is reached only when the
    // checks pass, so a refused call leaves an earlier request as it was.
    runtime.seat_request = SeatRequest{true, *player, vehicle, now_ms, SeatHold::NotReady};
    return {};
}

void follow_up_seating(Runtime& runtime, uint64_t now_ms) {
    SeatRequest& q = runtime.seat_request;
    Result<uint32_t> ped = script_handle(q.player);
    if (!ped) return seating_failed(q, ped.error());
    Result<uint32_t> car = script_handle(q.vehicle);
    if (!car) return seating_failed(q, car.error());
    Result<bool> ready = ask_entity(gb::kVehicleSeatingReady, q.vehicle, *car);
    if (!ready) return seating_failed(q, ready.error());
    if (*ready) {
        CommandContext c;
        reset_args(c);
        push_args(c, {*ped, q.player.address, *car, q.vehicle.address});
        if (Status s = run_command(gb::kSeatPedInVehicle, c, 1); !s) return seating_failed(q, s.error());
        if (result_bool(c, 0)) {
            q.pending = false;
            return;
        }
        // Not final: the next call tries again, and held only chooses which line the timeout logs.
        q.held = SeatHold::Refused;
    } else {
        q.held = SeatHold::NotReady;
    }
    // Tested after the attempt, so a late call still gets one try. With start_ms 10000, a call at
    // 12999 waits on and one at 13000 gives up.
    if (elapsed(q.start_ms, now_ms) < kSeatWaitMs) return;
    log_line(q.held == SeatHold::NotReady ? "vehicle never finished setup for seating" : "the player can't be seated");
    q.pending = false;
}

Status give_and_draw_weapon(Runtime& runtime, uint32_t weapon_hash, uint64_t now_ms) {
    Result<EntityRef> player = player_character();
    if (!player) return player.error();
    Result<uint32_t> handle = script_handle(*player);
    if (!handle) return handle.error();
    CommandContext c;
    reset_args(c);
    push_args(c, {weapon_hash});
    if (Status s = run_command(gb::kWeaponExists, c, 1); !s) return s;
    if (!result_bool(c, 0)) return RuntimeError::of(ErrorKind::NoSuchWeapon);
    if (Status s = weapon_command(gb::kGiveWeapon, *player, *handle, weapon_hash, c, 1); !s) return s;
    if (!result_bool(c, 0)) return RuntimeError::of(ErrorKind::NoInventory);
    runtime.weapon_request = WeaponRequest{true, *player, weapon_hash, now_ms};
    return {};
}

void follow_up_weapon(Runtime& runtime, uint64_t now_ms) {
    WeaponRequest& q = runtime.weapon_request;
    Result<uint32_t> handle = script_handle(q.player);
    if (!handle) return weapon_failed(q, handle.error());
    CommandContext c;
    if (Status s = weapon_command(gb::kPedHasWeapon, q.player, *handle, q.weapon, c, 1); !s)
        return weapon_failed(q, s.error());
    if (!result_bool(c, 0)) {
        // Runs out strictly after the limit: 6000 ms elapsed still waits, 6001 ends the request.
        if (elapsed(q.start_ms, now_ms) > kWeaponWaitMs) {
            log_fmt("{} never appeared in the inventory; not drawing it", weapon_text(q.weapon));
            q.pending = false;
        }
        return;
    }
    if (Status s = weapon_command(gb::kEquipWeapon, q.player, *handle, q.weapon, c, 1); !s)
        return weapon_failed(q, s.error());
    // Kept in a local because the fallback reuses c, and the log line at the end still needs the
    // answer.
    bool equipped = result_bool(c, 0);
    // Where the game's equip won't take the weapon, the script command puts
    // it in hand.
    if (!equipped) {
        // No results are asked for, so success here means only that the command ran.
        if (Status s = weapon_command(gb::kSetCurrentWeapon, q.player, *handle, q.weapon, c, 0); !s)
            return weapon_failed(q, s.error());
    }
    log_fmt("drawing {} ({} request)", weapon_text(q.weapon), equipped ? "equip" : "script");
    q.pending = false;
}

}  // namespace quorl
