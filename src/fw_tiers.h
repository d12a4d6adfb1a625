// The five quality tiers and the built-in tier document (timecycle modifiers
// in the game's own XML format). A larger index is lighter.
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
struct WorldControls;

enum class Tier : uint8_t { Ultra = 0, High = 1, Medium = 2, Low = 3, Potato = 4 };

inline constexpr uint32_t kTierCount = 5;
inline constexpr uint32_t kLightestTier = 4;

struct TierSpec {
    std::optional<float> traffic;
    std::optional<float> parked;
    std::optional<float> cull_radius;
    quorl::rt::Str name;
    std::optional<quorl::rt::Str> modifier;
    bool no_rain;
    quorl::rt::Str description;
};

inline constexpr TierSpec kTiers[kTierCount] = {
    {{}, {}, {}, "ULTRA", {}, false, "The game's own look"},
    {{}, 0.85f, {}, "HIGH", "quorl_fps_high", false, "No grain, chromatic aberration, lens distortion; 85% parked cars"},
    {0.75f, 0.60f, {}, "MEDIUM", "quorl_fps_medium", false, "+ no motion blur, lens flares, DoF; 75% traffic"},
    {0.50f, 0.35f, 300.0f, "LOW", "quorl_fps_low", true, "+ no bloom, vignette; 50% traffic, no rain, cull past 300 m"},
    {0.25f, 0.10f, 200.0f, "POTATO", "quorl_fps_potato", true, "+ no local exposure; 25% traffic, cull past 200 m"},
};

// The tier's row; an index past the table reads as the lightest tier.
inline const TierSpec& tier_spec(uint32_t index) { return kTiers[index < kTierCount ? index : kLightestTier]; }
inline quorl::rt::Str tier_name(uint32_t index) { return tier_spec(index).name; }

// The index of a tier name, compared without regard to ASCII letter case.
std::optional<uint32_t> tier_from_name(quorl::rt::Str name);

// With the `cull` setting unset, the culler runs from LOW on.
inline constexpr bool tier_culls(uint32_t index) { return index >= 3; }

// The built-in perf.xml: UTF-8 with LF line ends.
extern const quorl::rt::Str kBuiltinTierDocument;

// ---- The tier's post-FX modifier (the first step of the world-controls apply) ----

// Loads the tier document into the game once: the user's perf.xml when it
// exists and is not empty, else the built-in text.
quorl::rt::Status ensure_tier_document(WorldControls& w, const quorl::Runtime& r);
// Brings the game's modifier in line with the current tier and keep_postfx.
quorl::rt::Status apply_tier_modifier(FpsState& s, const quorl::Runtime& r, uint64_t now_ms);
// Sets the modifier again when the game dropped it and no fade runs.
void reassert_modifier(FpsState& s);
// Drops modifier and document and loads the document anew.
quorl::rt::Status reload_tier_document(FpsState& s, const quorl::Runtime& r);
// Releases the loaded document in the game, if any.
void release_tier_document(WorldControls& w);
// One frame of a running fade.
void fade_step(WorldControls& w, uint64_t now_ms);

}  // namespace fps
