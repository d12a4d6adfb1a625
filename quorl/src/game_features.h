// The game features a mod may ask the runtime for, beyond the queries and
// world operations of game.h: invincibility and the player ped's weapon-slot
// limit, the streaming focus, teleports onto the ground, and spawning with
// automatic model requests. Each call leaves what was asked in the Runtime;
// the tick's game upkeep keeps it in place and ends it at its time. An idle
// tick looks at one flag or list per feature.
#pragma once

#include "game.h"
#include "vec.h"

#include <stdint.h>

namespace quorl {

using rt::Vec;

// An adjustment kept on whatever ped the player is.
struct PedAdjustment {
    bool on = false;
    EntityRef ped;  // the ped it was last put on; none before the first time
    uint64_t checked_ms = 0;
};

struct FocusRequest {
    bool held = false;
    uint64_t set_ms = 0;
    uint32_t hold_ms = 0;
};

struct TeleportRequest {
    bool pending = false;
    EntityRef ped;
    Vec3 to;  // z: the height the player waits at while the ground loads
    uint64_t start_ms = 0;
};

// A model the runtime requested for a spawn that has not used it yet.
struct ModelRequest {
    uint32_t model = 0;
    uint64_t requested_ms = 0;
};

struct GameFeatures {
    PedAdjustment invincibility;
    PedAdjustment slot_limit;
    FocusRequest focus;
    TeleportRequest teleport;
    Vec<ModelRequest> model_requests;
};

// ---- the player ped (player_upkeep.cpp) ----

// on: the player is invincible from now on, and so is every player ped after
// him; each new one logs "invincibility applied to the new player ped", and
// when the game takes it away, it is put back within 1000 ms ("invincibility
// re-applied (the game had changed it)"). off: the player can be hurt again.
// Without a player yet, the first player ped gets it.
rt::Status set_player_invincible(Runtime& runtime, bool on, uint64_t now_ms);

// Lifts the player ped's weapon-slot limit, now and on every player ped after
// him, looked at every 1000 ms: "weapon slot limit lifted on the player ped"
// each time it is put in place.
rt::Status lift_weapon_slot_limit(Runtime& runtime, uint64_t now_ms);

// The game streams the world in around `at` instead of around the player for
// `hold_ms` (1 to 60 000), then the runtime gives the focus back ("streaming
// focus given back"). A new call replaces the one before.
rt::Status set_streaming_focus(Runtime& runtime, Vec3 at, uint32_t hold_ms, uint64_t now_ms);

// Puts the player at (x, y) at height `to.z`, then probes for the ground
// below each tick and sets him on it: "teleport: on the ground at ({x}, {y},
// {z})". When the ground has not loaded after 5000 ms he stays where he is:
// "teleport: the ground didn't load in time; staying at height {z}". A new
// teleport replaces a pending one.
rt::Status teleport_player(Runtime& runtime, Vec3 to, uint64_t now_ms);

// ---- spawning (spawning.cpp) ----

// Makes a ped, vehicle or object of the model at `at`, registered as this
// mod's. "the game has no such model", "wrong kind of model" for a model of
// another pool; while the model is not loaded, the runtime requests it and
// the call fails with "the model is still streaming in", which an action
// returns to be run again (the runtime retries it for quorl.model_wait_ms).
// A spawn that uses the request releases it; a request no spawn used within
// 60 000 ms is released by the tick: "{model}: released the automatic request
// (no spawn used it)", {model} as "model 0x1a2b3c4d".
rt::Result<EntityRef> spawn_entity(Runtime& runtime, PoolKind kind, uint32_t model_hash, Vec3 at, float heading,
                                   uint64_t now_ms);

// ---- the tick's upkeep and the stop ----

void keep_player_adjustments(Runtime& runtime, uint64_t now_ms);
void follow_up_teleport(Runtime& runtime, uint64_t now_ms);
void give_back_focus_when_due(Runtime& runtime, uint64_t now_ms);
void release_unused_models(Runtime& runtime, uint64_t now_ms);
// Releases every automatic model request at once (the stop).
void release_automatic_requests(Runtime& runtime);
// The stop: the focus goes back and the automatic requests are released.
void release_game_features(Runtime& runtime);

}  // namespace quorl
