// Reading and saving FpsSettings through the mod's settings store.
#include "fw_settings.h"

#include "fmt.h"
#include "fw_tiers.h"
#include "runtime.h"
#include "storage.h"

namespace fps {

namespace {

using quorl::Runtime;
using quorl::rt::Status;
using quorl::rt::Str;
using quorl::rt::String;

// Moves the settings between FpsSettings and the key-value store. Loading goes through the small
// readers, which turn a missing or unusable value into a fallback, so the caller gets a complete
// struct and no error. Saving sets the keys one at a time, leaves at the first failure, and asks
// the store to save itself only after the last key. The two directions share their key names and
// the texts for tiers, densities and the mode, so a change to one side needs the same change on
// the other.
bool read_bool(const Runtime& r, Str key, bool fallback) {
    std::optional<bool> v = quorl::get_bool(r, key);
    return v ? *v : fallback;
}

// A value outside lo to hi is replaced by the fallback, not clamped: a target_fps of 5 loads as
// 60, not as 10. NaN fails both comparisons and ends at the fallback too.
float read_f32(const Runtime& r, Str key, float lo, float hi, float fallback) {
    std::optional<float> v = quorl::get_f32(r, key);
    return v && *v >= lo && *v <= hi ? *v : fallback;
}

uint64_t read_u64(const Runtime& r, Str key, uint64_t lo, uint64_t hi, uint64_t fallback) {
    std::optional<uint64_t> v = quorl::get_u64(r, key);
    return v && *v >= lo && *v <= hi ? *v : fallback;
}

// Tiers are stored by name, so the text has to match one in kTiers; a name that matches none
// counts as missing.
uint32_t read_tier(const Runtime& r, Str key, uint32_t fallback) {
    std::optional<String> text = quorl::get_text(r, key);
    if (!text) return fallback;
    std::optional<uint32_t> t = tier_from_name(text->view());
    return t ? *t : fallback;
}

// A density override: a number 0 to 1, or "tier"/"auto" for none.
std::optional<float> read_density(const Runtime& r, Str key) {
    std::optional<String> text = quorl::get_text(r, key);
    if (!text) return std::nullopt;
    Str t = text->view();
    if (quorl::rt::str_equal_ascii_nocase(t, "tier") || quorl::rt::str_equal_ascii_nocase(t, "auto")) return std::nullopt;
    std::optional<float> v = quorl::get_f32(r, key);
    if (v && *v >= 0.0f && *v <= 1.0f) return v;
    return std::nullopt;
}

// "steady" in any letter case; anything else is the standard mode.
AutoMode read_auto_mode(const Runtime& r) {
    std::optional<String> text = quorl::get_text(r, "auto_mode");
    if (text && quorl::rt::str_equal_ascii_nocase(text->view(), auto_mode_name(AutoMode::Steady)))
        return AutoMode::Steady;
    return AutoMode::Standard;
}

// No override is written as the word "tier", which read_density turns back into an empty optional;
// skipping the key instead would leave an old number in force at the next load.
Status write_density(Runtime& r, Str key, const std::optional<float>& v) {
    if (!v) return quorl::set_text(r, key, "tier");
    String text;
    quorl::rt::format_to(text, "{:.2}", *v);
    return quorl::set_text(r, key, text.view());
}

}  // namespace

// Used by the save and by read_auto_mode's comparison, so the stored word and the recognised word
// can't drift apart.
Str auto_mode_name(AutoMode mode) { return mode == AutoMode::Steady ? Str("steady") : Str("standard"); }

FpsSettings load_fps_settings(const Runtime& r) {
    FpsSettings s;
    s.overlay = read_bool(r, "overlay", true);
    s.graph = read_bool(r, "graph", true);
    s.full_stats = read_bool(r, "full_stats", true);
    s.tips = read_bool(r, "tips", true);
    s.hitch_damper = read_bool(r, "hitch_damper", true);
    s.speed_guard = read_bool(r, "speed_guard", true);
    s.smooth_fades = read_bool(r, "smooth_fades", true);
    s.safe_cull = read_bool(r, "safe_cull", true);
    s.adaptive_hitch = read_bool(r, "adaptive_hitch", true);

    s.auto_tune = read_bool(r, "auto", false);
    s.no_rain = read_bool(r, "no_rain", false);
    s.clear_weather = read_bool(r, "clear_weather", false);
    s.keep_postfx = read_bool(r, "keep_postfx", false);

    // Stays empty when the key is absent, which keeps "not chosen" apart from an explicit false.
    s.cull = quorl::get_bool(r, "cull");

    s.tier = read_tier(r, "tier", 0);
    uint32_t best = read_tier(r, "auto_best", 0);
    uint32_t lightest = read_tier(r, "auto_lightest", kLightestTier);
    // A pair given the wrong way round is swapped, so auto_best never ends up above auto_lightest:
    // 3 and 1 load as 1 and 3.
    s.auto_best = best < lightest ? best : lightest;
    s.auto_lightest = best < lightest ? lightest : best;

    s.traffic = read_density(r, "traffic");
    s.parked = read_density(r, "parked");

    s.target_fps = read_f32(r, "target_fps", 10.0f, 500.0f, 60.0f);
    s.spike_ms = read_f32(r, "spike_ms", 10.0f, 1000.0f, 50.0f);
    s.overlay_scale = read_f32(r, "overlay_scale", 0.75f, 6.0f, 2.0f);
    std::optional<float> x = quorl::get_f32(r, "overlay_x");
    std::optional<float> y = quorl::get_f32(r, "overlay_y");
    s.overlay_x = x ? *x : 18.0f;
    s.overlay_y = y ? *y : 18.0f;

    std::optional<float> radius = quorl::get_f32(r, "cull_radius");
    // The raw number and its verdict are kept apart. A radius of 30 loads as 30 with the flag
    // false, and a missing key as 0, also with the flag false. The save tests the flag, so neither
    // is written back.
    s.cull_radius = radius ? *radius : 0.0f;
    s.cull_radius_valid = radius && *radius >= 50.0f && *radius <= 2000.0f;

    s.window = read_u64(r, "window", 60, 20000, 900);
    s.overlay_ms = read_u64(r, "overlay_ms", 100, 5000, 250);
    s.auto_mode = read_auto_mode(r);
    return s;
}

// Returns from the calling function when a write fails. The do-while makes each use a single
// statement, which the unbraced if and else around the cull key depend on.
#define FPS_TRY(expr)                    \
    do {                                 \
        Status status_ = (expr);         \
        if (!status_) return status_;    \
    } while (0)

Status save_fps_settings(const FpsSettings& s, Runtime& r) {
    FPS_TRY(quorl::set_bool(r, "overlay", s.overlay));
    FPS_TRY(quorl::set_bool(r, "graph", s.graph));
    FPS_TRY(quorl::set_bool(r, "full_stats", s.full_stats));
    FPS_TRY(quorl::set_bool(r, "auto", s.auto_tune));
    FPS_TRY(quorl::set_number(r, "target_fps", s.target_fps));

    FPS_TRY(quorl::set_text(r, "tier", tier_name(s.tier)));
    FPS_TRY(quorl::set_text(r, "auto_best", tier_name(s.auto_best)));
    FPS_TRY(quorl::set_text(r, "auto_lightest", tier_name(s.auto_lightest)));

    FPS_TRY(write_density(r, "traffic", s.traffic));
    FPS_TRY(write_density(r, "parked", s.parked));

    FPS_TRY(quorl::set_bool(r, "no_rain", s.no_rain));
    FPS_TRY(quorl::set_bool(r, "clear_weather", s.clear_weather));
    FPS_TRY(quorl::set_bool(r, "keep_postfx", s.keep_postfx));

    // An empty choice removes the key, so the next load finds it empty again; leaving it alone
    // would bring an earlier true or false back.
    if (s.cull)
        FPS_TRY(quorl::set_bool(r, "cull", *s.cull));
    else
        FPS_TRY(quorl::forget(r, "cull"));

    // An out-of-range radius stays whatever the store already holds.
    if (s.cull_radius_valid) FPS_TRY(quorl::set_number(r, "cull_radius", s.cull_radius));

    FPS_TRY(quorl::set_number(r, "spike_ms", s.spike_ms));
    FPS_TRY(quorl::set_number(r, "window", s.window));
    FPS_TRY(quorl::set_number(r, "overlay_x", s.overlay_x));
    FPS_TRY(quorl::set_number(r, "overlay_y", s.overlay_y));
    FPS_TRY(quorl::set_number(r, "overlay_scale", s.overlay_scale));

    FPS_TRY(quorl::set_bool(r, "tips", s.tips));
    FPS_TRY(quorl::set_bool(r, "hitch_damper", s.hitch_damper));
    FPS_TRY(quorl::set_bool(r, "speed_guard", s.speed_guard));
    FPS_TRY(quorl::set_bool(r, "smooth_fades", s.smooth_fades));
    FPS_TRY(quorl::set_bool(r, "safe_cull", s.safe_cull));
    FPS_TRY(quorl::set_bool(r, "adaptive_hitch", s.adaptive_hitch));
    FPS_TRY(quorl::set_number(r, "overlay_ms", s.overlay_ms));
    FPS_TRY(quorl::set_text(r, "auto_mode", auto_mode_name(s.auto_mode)));

    // Reached only when each write before it succeeded, so a failure further up leaves this save
    // undone.
    return quorl::save_settings(r);
}

#undef FPS_TRY

}  // namespace fps
