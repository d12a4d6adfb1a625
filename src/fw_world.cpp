// World controls: densities, rain and the weather lock after the tier's
// post-FX modifier, their inverse, and the two guards that lower the density
// scale (hitch damper, speed guard).
#include "fw_world.h"

#include "fps_state.h"
#include "fw_game.h"
#include "fw_tiers.h"
#include "log.h"

namespace fps {

namespace {

using quorl::rt::RuntimeError;
using quorl::rt::Status;

using DensitySetter = Status (*)(bool on, float factor);

// One multiplier: the target times the scale (the scale alone when there is
// no target), sent only when it moved by the dead band or more; with neither
// target nor scale the game's own density comes back.
Status apply_density(DensitySetter set, uint32_t& active, float& value, std::optional<float> target, float scale) {
    float v;
    if (target) {
        v = scale < 0.999f ? *target * scale : *target;
    } else if (scale < 0.999f) {
        v = scale;
    } else {
        if (active != 0) {
            if (Status st = set(false, 0.0f); !st) return st;
            active = 0;
        }
        return {};
    }
    float moved = v > value ? v - value : value - v;
    if (active == 0 || moved >= kDensityDeadBand) {
        if (Status st = set(true, v); !st) return st;
        active = 1;
        value = v;
    }
    return {};
}

}  // namespace

Status apply_world_controls(FpsState& s, const quorl::Runtime& r, uint64_t now_ms) {
    if (Status st = apply_tier_modifier(s, r, now_ms); !st) return st;

    WorldControls& w = s.world;
    const TierSpec& row = tier_spec(s.tier);
    float scale = s.density_scale;
    if (!(scale >= 0.0f)) scale = 0.0f;  // NaN too
    if (scale > 1.0f) scale = 1.0f;

    const GameApi& g = game();
    std::optional<float> traffic = s.settings.traffic ? s.settings.traffic : row.traffic;
    if (Status st = apply_density(g.set_traffic_density, w.traffic_active, w.traffic_value, traffic, scale); !st)
        return st;
    std::optional<float> parked = s.settings.parked ? s.settings.parked : row.parked;
    if (Status st = apply_density(g.set_parked_density, w.parked_active, w.parked_value, parked, scale); !st)
        return st;

    bool want_rain_held = s.settings.no_rain || row.no_rain;
    if (want_rain_held != w.rain_held) {
        if (Status st = g.hold_rain(want_rain_held); !st) return st;
        w.rain_held = want_rain_held;
    }

    if (s.settings.clear_weather != w.weather_locked) {
        if (!s.settings.clear_weather) {
            // Refused, the lock stays on with its flag, and the next apply retries.
            if (Status st = g.clear_weather_override(); !st) return st;
            g.clear_weather_lock();
        } else {
            quorl::rt::Result<bool> exists = g.weather_exists(kClearWeatherHash);
            if (!exists) return exists.error();
            if (!*exists) return RuntimeError::unsupported("the game has no such weather");
            g.set_weather_lock(kClearWeatherHash, now_ms);
        }
        w.weather_locked = s.settings.clear_weather;
    }
    return {};
}

void restore_world_controls(FpsState& s) {
    WorldControls& w = s.world;
    const GameApi& g = game();
    if (w.active_modifier || w.fade) {
        (void)g.clear_modifier();
        w.active_modifier.reset();
        w.fade.reset();
    }
    if (w.traffic_active != 0) {
        (void)g.set_traffic_density(false, 0.0f);
        w.traffic_active = 0;
    }
    if (w.parked_active != 0) {
        (void)g.set_parked_density(false, 0.0f);
        w.parked_active = 0;
    }
    if (w.rain_held) {
        (void)g.hold_rain(false);
        w.rain_held = false;
    }
    if (w.weather_locked) {
        (void)g.clear_weather_override();
        g.clear_weather_lock();
        w.weather_locked = false;
    }
    release_tier_document(w);
}

void hitch_damper_check(FpsState& s, uint64_t now_ms, uint64_t hitches) {
    if (!s.settings.hitch_damper || hitches < 3) return;
    if (now_ms >= s.damping_until)
        quorl::rt::log_fmt("quorl_fps: hitch burst ({} in {} s): damping traffic", hitches, kHitchSpanMs / 1000);
    s.damping_until = now_ms + kDampingMs;
}

bool damping(const FpsState& s, uint64_t now_ms) { return s.settings.hitch_damper && now_ms < s.damping_until; }

void density_scale_step(FpsState& s, const quorl::Runtime& r, uint64_t now_ms) {
    float base = damping(s, now_ms) ? kDampedScale : 1.0f;
    const ContextSample& c = s.context;
    bool fast = s.settings.speed_guard && c.valid && c.in_vehicle && c.speed >= kSpeedGuardMps;
    float scale = fast && kSpeedGuardScale < base ? kSpeedGuardScale : base;
    float moved = scale > s.density_scale ? scale - s.density_scale : s.density_scale - scale;
    if (!(moved > 0.01f)) return;
    float old = s.density_scale;
    s.density_scale = scale;
    // A failure is not reported: the scale stands and the next apply retries.
    if (apply_world_controls(s, r, now_ms)) quorl::rt::log_fmt("quorl_fps: density scale {:.2} -> {:.2}", old, scale);
}

}  // namespace fps
