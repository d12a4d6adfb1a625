// World controls: what the mod changes in the game (post-FX modifier, traffic
// and parked-car densities, rain, the weather lock), the operation that brings
// the game in line with tier and settings, and its exact inverse; the hitch
// damper and the speed guard, which lower the density scale.
#pragma once

#include "error.h"
#include "text.h"

#include <stdint.h>

#include <optional>

namespace quorl {
class Runtime;
}

namespace fps {

struct FpsState;

struct PostFxFade {
    quorl::rt::Str modifier;
    uint64_t start_ms = 0;
    uint64_t duration_ms = 1500;
    float from = 0.0f;
    float to = 0.0f;
};

struct TierDocument {
    quorl::rt::String path;
    uint64_t handle = 0;
};

struct WorldControls {
    // The post-FX side. Modifier names are those of the tier table.
    std::optional<TierDocument> document;
    std::optional<quorl::rt::Str> active_modifier;
    std::optional<PostFxFade> fade;

    // What the mod has set, so that it only sends changes and undoes exactly
    // its own.
    uint32_t traffic_active = 0;
    float traffic_value = 0.0f;
    uint32_t parked_active = 0;
    float parked_value = 0.0f;
    bool rain_held = false;
    bool weather_locked = false;
};

inline constexpr uint64_t kFadeMs = 1500;
inline constexpr float kDensityDeadBand = 0.02f;
inline constexpr uint64_t kHitchSpanMs = 6000;
inline constexpr uint64_t kDampingMs = 25000;
inline constexpr float kDampedScale = 0.55f;
inline constexpr float kSpeedGuardScale = 0.7f;
inline constexpr float kSpeedGuardMps = 25.0f;

// ---- densities, rain and weather ----

quorl::rt::Status apply_world_controls(FpsState& s, const quorl::Runtime& r, uint64_t now_ms);
// Puts back everything the mod changed; never fails and needs no player.
void restore_world_controls(FpsState& s);

// The hitch damper is on and a hitch burst's damping runs.
bool damping(const FpsState& s, uint64_t now_ms);
// After each hitch, with the number of hitches in the last 6 s.
void hitch_damper_check(FpsState& s, uint64_t now_ms, uint64_t hitches);
// The density scale from damper and speed guard, applied when it moved.
void density_scale_step(FpsState& s, const quorl::Runtime& r, uint64_t now_ms);

}  // namespace fps
