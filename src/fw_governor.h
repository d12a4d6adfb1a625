// The auto-tune governor, which steps the tier to hold the target frame rate,
// and the tier setter every change of tier goes through.
#pragma once

#include "error.h"
#include "fw_governor_steady.h"
#include "fw_governor_steady_feed.h"
#include "text.h"

#include <stdint.h>

#include <optional>

namespace quorl {
class Runtime;
}

namespace fps {

struct FpsState;

struct Governor {
    uint64_t lock_active = 0;
    uint64_t locked_tier = 0;
    uint64_t lock_until = 0;
    uint64_t headroom_step_valid = 0;
    uint64_t headroom_step_tier = 0;
    uint64_t headroom_step_time = 0;
    uint64_t best = 0;
    uint64_t lightest = 4;
    uint64_t last_change = 0;
    float target = 60.0f;
    uint32_t below = 0;
    uint32_t headroom = 0;
    // What the steady mode has measured, and its seconds in the making; the
    // standard mode leaves them alone.
    SteadyMemory steady;
    SteadyFeed steady_feed;
};

// The lock keeps the governor off the tier that just failed until its end.
inline bool lock_in_force(const Governor& g, uint64_t now_ms) { return g.lock_active != 0 && now_ms < g.lock_until; }

struct TierStep {
    uint32_t tier;
    quorl::rt::Str reason;
};

inline constexpr quorl::rt::Str kReasonBelow = "auto: below target";
inline constexpr quorl::rt::Str kReasonHeadroom = "auto: headroom";

// One evaluation on the governor window's average and 1% low: updates the
// counts, the lock and the headroom-step record, and says where to step.
std::optional<TierStep> governor_evaluate(Governor& g, float avg_fps, float low1_fps, uint32_t current_tier,
                                          uint64_t now_ms);

// The steady mode's evaluation on the frames since the last one: the same
// counts, lock and record, and where to step.
std::optional<TierStep> steady_evaluate(Governor& g, SteadySecond second, uint32_t current_tier, uint64_t now_ms);

// When to step, once an evaluation has counted: how many evaluations in a
// row, how long after the last step, and how a failed prettier step locks.
struct StepRules {
    uint32_t below_count;
    uint32_t headroom_count;
    uint64_t lighter_after_ms;
    uint64_t prettier_after_ms;
    uint64_t failed_headroom_ms;
    uint64_t lock_ms;
};

// The step the counts call for from `current_tier`, if any, with the lock
// and the headroom-step record brought up to date.
std::optional<TierStep> governor_decide(Governor& g, const StepRules& rules, uint32_t current_tier, uint64_t now_ms);

// Counters, lock, headroom record and the steady mode's measures cleared;
// range and target from the settings.
void reset_governor(FpsState& s);

// A new target (the menu's): the setting and the governor take it and both
// counts start again.
void set_governor_target(FpsState& s, float target_fps);
// A new allowed range (the menu's), stored smaller index first.
void set_governor_range(FpsState& s, uint32_t best, uint32_t lightest);

// The update step's evaluation by the `auto_mode` setting: the standard
// mode's at most once a second, on 30 frames or more; the steady mode's of
// the seconds closed by frames the sampler has not handed on (see
// governor_frame).
void governor_step(FpsState& s, quorl::Runtime& r, uint64_t now_ms);

// The sampler's call after each tick's frame: in the steady mode, the new
// frames go into its seconds and a second they close is judged at once, so
// that a step lands on the same frame however the timers fall.
void governor_frame(FpsState& s, quorl::Runtime& r, uint64_t now_ms);

// Makes `tier` (at most POTATO) current, empties the governor window, applies
// the world controls and, when that succeeds, logs the change and (with the
// overlay off) shows it. The tier changes even when the apply fails.
quorl::rt::Status set_tier(FpsState& s, quorl::Runtime& r, uint64_t now_ms, uint32_t tier, quorl::rt::Str reason);

}  // namespace fps
