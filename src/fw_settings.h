// FpsSettings: the mod's persisted settings, read from the settings store at
// start and written back only by an explicit save.
#pragma once

#include "error.h"
#include "text.h"

#include <stdint.h>

#include <optional>

namespace quorl {
class Runtime;
}

namespace fps {

// How auto-tune judges the frame rate. Standard steps lighter on a low
// average or a low 1% low and prettier on clear headroom; Steady steps
// lighter only for a frame rate that stays low for seconds, and prettier when
// the prettier tier is expected to hold the target.
enum class AutoMode : uint32_t { Standard, Steady };

// The key's text for a mode ("standard", "steady").
quorl::rt::Str auto_mode_name(AutoMode mode);

// Fields in the order the save writes them; each key is the field's name
// (`auto_tune` is the key "auto").
struct FpsSettings {
    bool overlay = true;
    bool graph = true;
    bool full_stats = true;
    bool auto_tune = false;
    float target_fps = 60.0f;
    uint32_t tier = 0;
    uint32_t auto_best = 0;
    uint32_t auto_lightest = 4;
    std::optional<float> traffic;
    std::optional<float> parked;
    bool no_rain = false;
    bool clear_weather = false;
    bool keep_postfx = false;
    std::optional<bool> cull;
    // Kept as given even out of range; only the flag lets the culler use it.
    float cull_radius = 0.0f;
    bool cull_radius_valid = false;
    float spike_ms = 50.0f;
    uint64_t window = 900;
    float overlay_x = 18.0f;
    float overlay_y = 18.0f;
    float overlay_scale = 2.0f;
    bool tips = true;
    bool hitch_damper = true;
    bool speed_guard = true;
    bool smooth_fades = true;
    bool safe_cull = true;
    bool adaptive_hitch = true;
    uint64_t overlay_ms = 250;
    AutoMode auto_mode = AutoMode::Standard;
};

// Every setting from the store; a missing, unreadable or out-of-range value
// reads as its default. Never fails.
FpsSettings load_fps_settings(const quorl::Runtime& r);

// Writes every key into the store and the store to settings.toml, stopping at
// the first failing write (the keys before it stay changed).
quorl::rt::Status save_fps_settings(const FpsSettings& s, quorl::Runtime& r);

}  // namespace fps
