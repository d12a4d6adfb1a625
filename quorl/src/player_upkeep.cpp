// The player-side features the tick keeps in place: invincibility and the
// weapon-slot limit on whatever ped the player is, the streaming focus until
// its time, and a teleport until the ground under it has loaded.
#include "command.h"
#include "game_features.h"
#include "link.h"
#include "log.h"
#include "runtime.h"

namespace quorl {

using namespace rt;
namespace gb = game_build;

namespace {

// Applies each player feature at once where it can, records it in runtime.features, and lets later
// calls repeat or finish the work. An adjustment follows a change of ped because keep compares the
// current player with the ped last treated. Setters write their record only after their command
// succeeded or, for the two adjustments, when there is no player yet. Focus and teleport records
// carry a start time and end at their own limits.
constexpr uint64_t kAdjustmentCheckMs = 1000;
constexpr uint32_t kFocusHoldLimitMs = 60000;
constexpr uint64_t kGroundWaitMs = 5000;

// A command about one entity and further words: (script handle, address, words…).
Status entity_words(const CommandSpec& command, const EntityRef& ref, std::initializer_list<uint64_t> words,
                    CommandContext& c, uint32_t results) {
    Result<uint32_t> handle = script_handle(ref);
    if (!handle) return handle.error();
    reset_args(c);
    push_args(c, {*handle, ref.address});
    push_args(c, words);
    return run_command(command, c, results);
}

// NaN fails v == v. An infinity passes that, but infinity minus itself is NaN, so the second test
// fails; 3.5 gives 0 and passes.
bool finite(float v) { return v == v && v - v == 0.0f; }
bool finite(Vec3 p) { return finite(p.x) && finite(p.y) && finite(p.z); }

// How one adjustment is put on a ped and looked at.
struct Adjustment {
    const CommandSpec* apply;
    bool on_word;  // the apply command takes a bool after the ped
    const CommandSpec* check;
    Str new_ped_line;
    Str again_line;
};

Status apply(const Adjustment& a, const EntityRef& ped) {
    CommandContext c;
    if (a.on_word) return entity_words(*a.apply, ped, {word_bool(true)}, c, 0);
    return entity_words(*a.apply, ped, {}, c, 0);
}

// On a new player ped at once; on the same one every 1000 ms, when the game
// has taken the adjustment away.
void keep(PedAdjustment& state, const Adjustment& a, uint64_t now) {
    Result<EntityRef> player = player_character();
    if (!player) return;  // waits for a player
    // After a request made with no player, state.ped is the empty reference, so the first real ped
    // counts as new.
    bool new_ped = state.ped != *player;
    if (!new_ped && elapsed(state.checked_ms, now) < kAdjustmentCheckMs) return;
    // Set before the commands run, so a failed check or re-apply on the same ped waits the full
    // interval: stamped at 5000, next tried from 6000.
    state.checked_ms = now;
    if (!new_ped) {
        CommandContext c;
        // A check that fails is treated like one that finds the adjustment in place: nothing is
        // re-applied this time.
        if (Status s = entity_words(*a.check, *player, {}, c, 1); !s || result_bool(c, 0)) return;
    }
    // On failure state.ped keeps its old value, so a new ped still counts as new and is retried on
    // the next call, without the interval.
    if (!apply(a, *player)) return;
    state.ped = *player;
    log_line(new_ped ? a.new_ped_line : a.again_line);
}

constexpr Adjustment kInvincible{&gb::kSetInvincible, true, &gb::kEntityInvincible,
                             "invincibility applied to the new player ped",
                             "invincibility re-applied (the game had changed it)"};
constexpr Adjustment kSlotLimit{&gb::kLiftWeaponSlotLimit, false, &gb::kWeaponSlotLimitLifted,
                            "weapon slot limit lifted on the player ped", "weapon slot limit lifted on the player ped"};

Status give_back_focus() {
    CommandContext c;
    reset_args(c);
    return run_command(gb::kClearStreamingFocus, c, 0);
}

}  // namespace

Status set_player_invincible(Runtime& runtime, bool on, uint64_t now_ms) {
    PedAdjustment& state = runtime.features.invincibility;
    Result<EntityRef> player = player_character();
    // NotInGame does not fail the call: the setting is stored with an empty ped, and keep applies
    // it once there is a player. Other errors leave the stored state alone.
    if (!player && player.error().kind != ErrorKind::NotInGame) return player.error();
    if (player) {
        CommandContext c;
        // Sent for off as well, since clearing the flag alone would stop the upkeep but leave the
        // ped invincible.
        if (Status s = entity_words(gb::kSetInvincible, *player, {word_bool(on)}, c, 0); !s) return s;
    }
    // The ped the call put it on is not new to the tick.
    state = PedAdjustment{on, player ? *player : EntityRef{}, now_ms};
    return {};
}

Status lift_weapon_slot_limit(Runtime& runtime, uint64_t now_ms) {
    PedAdjustment& state = runtime.features.slot_limit;
    Result<EntityRef> player = player_character();
    if (!player && player.error().kind != ErrorKind::NotInGame) return player.error();
    if (player) {
        if (Status s = apply(kSlotLimit, *player); !s) return s;
        log_line(kSlotLimit.new_ped_line);
    }
    state = PedAdjustment{true, player ? *player : EntityRef{}, now_ms};
    return {};
}

void keep_player_adjustments(Runtime& runtime, uint64_t now_ms) {
    GameFeatures& f = runtime.features;
    if (f.invincibility.on) keep(f.invincibility, kInvincible, now_ms);
    if (f.slot_limit.on) keep(f.slot_limit, kSlotLimit, now_ms);
}

Status set_streaming_focus(Runtime& runtime, Vec3 at, uint32_t hold_ms, uint64_t now_ms) {
    if (!finite(at)) return RuntimeError::invalid("the focus point is not a number");
    if (hold_ms == 0 || hold_ms > kFocusHoldLimitMs) return RuntimeError::invalid("the focus is held 1 to 60000 ms");
    CommandContext c;
    reset_args(c);
    push_args(c, {word_f32(at.x), word_f32(at.y), word_f32(at.z)});
    if (Status s = run_command(gb::kSetStreamingFocus, c, 0); !s) return s;
    // Replaces an earlier hold, so only the newest deadline counts: set at 2000 for 5000 ms, the
    // focus is due back at 7000.
    runtime.features.focus = FocusRequest{true, now_ms, hold_ms};
    return {};
}

void give_back_focus_when_due(Runtime& runtime, uint64_t now_ms) {
    FocusRequest& f = runtime.features.focus;
    if (elapsed(f.set_ms, now_ms) < f.hold_ms) return;
    // Cleared before the command runs, so a failure is logged once and not retried.
    f.held = false;
    if (Status s = give_back_focus(); !s)
        log_fmt("giving back the streaming focus failed: {}", s.error());
    else
        log_line("streaming focus given back");
}

Status teleport_player(Runtime& runtime, Vec3 to, uint64_t now_ms) {
    if (!finite(to)) return RuntimeError::invalid("the place is not a number");
    Result<EntityRef> player = player_character();
    if (!player) return player.error();
    CommandContext c;
    // Moves the player straight to the requested height; the follow-up corrects z once the ground
    // height is known.
    if (Status s = entity_words(gb::kSetEntityPosition, *player, {word_f32(to.x), word_f32(to.y), word_f32(to.z)}, c,
                                1);
        !s)
        return s;
    if (!result_bool(c, 0)) return RuntimeError::refused("the player can't be moved");
    runtime.features.teleport = TeleportRequest{true, *player, to, now_ms};
    return {};
}

void follow_up_teleport(Runtime& runtime, uint64_t now_ms) {
    TeleportRequest& q = runtime.features.teleport;
    auto failed = [&](const RuntimeError& e) {
        log_fmt("teleport failed: {}", e);
        q.pending = false;
    };
    // Follows the ped that was moved, even if the player has become another one since.
    if (Status s = still_there(q.ped); !s) return failed(s.error());
    CommandContext c;
    reset_args(c);
    push_args(c, {word_f32(q.to.x), word_f32(q.to.y), word_f32(q.to.z)});
    if (Status s = run_command(gb::kGroundHeight, c, 2); !s) return failed(s.error());
    if (result_bool(c, 0)) {
        // Read out before entity_words reuses c. With a target z of 500 and ground at 43.2, the
        // ped is moved again, to z 43.2.
        float ground = result_f32(c, 1);
        if (Status s = entity_words(gb::kSetEntityPosition, q.ped, {word_f32(q.to.x), word_f32(q.to.y), word_f32(ground)},
                                    c, 1);
            !s)
            return failed(s.error());
        log_fmt("teleport: on the ground at ({:.1}, {:.1}, {:.1})", q.to.x, q.to.y, ground);
        q.pending = false;
        return;
    }
    // The ground is asked for before this test, so a call past the limit can still finish the
    // move; only a miss from 5000 ms on gives up.
    if (elapsed(q.start_ms, now_ms) < kGroundWaitMs) return;
    log_fmt("teleport: the ground didn't load in time; staying at height {:.1}", q.to.z);
    q.pending = false;
}

// stop_runtime calls this after the unload hooks, so invincibility or a focus that a hook set is
// undone too. Command errors are dropped and the flags cleared regardless.
void release_game_features(Runtime& runtime) {
    GameFeatures& f = runtime.features;
    // A mod that stops leaves no invincible player behind (a reloaded copy
    // asks again).
    if (f.invincibility.on && !f.invincibility.ped.is_none() && still_there(f.invincibility.ped)) {
        CommandContext c;
        (void)entity_words(gb::kSetInvincible, f.invincibility.ped, {word_bool(false)}, c, 0);
    }
    // Left on, this flag would let a later keep_player_adjustments call put the invincibility
    // back.
    f.invincibility.on = false;
    if (f.focus.held) (void)give_back_focus();
    f.focus.held = false;
    release_automatic_requests(runtime);
}

}  // namespace quorl
