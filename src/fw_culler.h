// The ambient culler: removes far-off ambient vehicles and pedestrians (the
// game's own traffic and crowds, never mission entities) a few at a time, and
// with safe culling spares those the camera may be looking at.
#pragma once

#include "error.h"
#include "game.h"

#include <stdint.h>

#include <optional>

namespace fps {

struct FpsState;

inline constexpr uint64_t kCullerPassLimit = 12;
inline constexpr uint64_t kCullNowLimit = 64;
inline constexpr float kDefaultCullRadius = 300.0f;

struct CullCounts {
    uint64_t vehicles = 0;
    uint64_t peds = 0;
};

// Where the pass looks from: the player, the camera and its unit forward.
struct CullView {
    quorl::Vec3 player;
    quorl::Vec3 camera;
    quorl::Vec3 forward;
};

// The camera's unit forward vector; heading 0 looks along +y.
quorl::Vec3 camera_forward(quorl::CameraRotation rotation);

// Whether an entity at `e` may go: strictly farther than `radius` from the
// player and, with `safe` on, not where the camera may see it.
bool cull_candidate(const CullView& view, quorl::Vec3 e, float radius, bool safe);

// The culler's radius while it is active; none while it is off.
std::optional<float> cull_radius_in_effect(const FpsState& s);
// The radius of an on-demand pass: the active culler's, else a valid
// cull_radius setting, else 300 m.
float cull_now_radius(const FpsState& s);

// One pass: vehicles first, then pedestrians, at most `limit` of each.
quorl::rt::Result<CullCounts> cull_pass(FpsState& s, float radius, uint64_t limit);

// The 4-second timer's work, the state already taken: a pass of 12 per kind
// while the culler is active and no benchmark runs.
void culler_tick(FpsState& s);

// fps_cull_now: a pass of 64 per kind whatever the culler and a benchmark
// do, and its message.
quorl::rt::Status cull_now(FpsState& s);

}  // namespace fps
