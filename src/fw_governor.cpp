// The auto-tune governor and the tier setter.
#include "fw_governor.h"

#include "fmt.h"
#include "fps_state.h"
#include "fw_game.h"
#include "fw_tiers.h"
#include "fw_world.h"
#include "link.h"
#include "log.h"

namespace fps {

namespace {

constexpr uint64_t kEvaluateMs = 1000;
constexpr uint64_t kMinFrames = 30;

// Stepping lighter is quick and stepping prettier is slow, so that the tier doesn't swing back and
// forth. With an evaluation each second, three low ones in a row can be complete 3 s after a step,
// but the lighter step still waits for 4 s.
constexpr StepRules kStandardRules = {
    .below_count = 3,
    .headroom_count = 12,
    .lighter_after_ms = 4000,
    .prettier_after_ms = 15000,
    .failed_headroom_ms = 30000,
    .lock_ms = 120000,
};

// The steady mode's start: where the store already knows which tier holds
// the target, there rather than a walk down to it. True when it stepped.
bool steady_start(FpsState& s, quorl::Runtime& r, uint64_t now_ms) {
    s.governor.steady.started = true;
    StoredTier stored[kTierCount];
    for (uint32_t t = 0; t < kTierCount; ++t)
        stored[t] = {s.insights.tiers[t].stat.avg_fps(), s.insights.tiers[t].time_ms};
    const std::optional<uint32_t> start =
        steady_start_tier(stored, s.governor.target, s.tier, static_cast<uint32_t>(s.governor.best),
                          static_cast<uint32_t>(s.governor.lightest));
    if (!start) return false;
    s.governor.last_change = s.governor.steady_feed.clock_ms;
    (void)set_tier(s, r, now_ms, *start, kReasonBelow);
    return true;
}

// One closed second judged, on the steady clock (its end), and the step taken.
void steady_second(FpsState& s, quorl::Runtime& r, uint64_t now_ms, SteadySecond second) {
    if (!s.governor.steady.started && steady_start(s, r, now_ms)) return;
    if (s.governor.target <= 0.0f) return;
    const std::optional<TierStep> step =
        steady_evaluate(s.governor, second, s.tier, s.governor.steady_feed.clock_ms);
    // The new tier stands even when its apply fails; nothing reaches the user.
    if (step) (void)set_tier(s, r, now_ms, step->tier, step->reason);
}

// After each frame, and at the update step: the frames pushed into the
// window since the last call (at most what it holds: a tier change empties
// it) go into the steady mode's seconds, and each second they close is
// judged. Those frames were played at the tier the last call left; a tier
// changed in between, by anyone, makes them of either tier, and a step taken
// now makes the second under way one of two tiers: such a second is only
// counted as time.
void steady_step(FpsState& s, quorl::Runtime& r, uint64_t now_ms) {
    SteadyFeed& f = s.governor.steady_feed;
    if (!f.started) {
        f.started = true;
        f.tier = s.tier;
        f.clock_ms = now_ms;
    }
    const bool changed = s.tier != f.tier;
    const FrameWindow& w = s.governor_window;
    const uint64_t lifetime = w.lifetime_count();
    const uint64_t fresh = quorl::rt::elapsed(f.seen, lifetime);
    f.seen = lifetime;
    uint64_t count = fresh < w.filled() ? fresh : w.filled();
    if (count > kGovernorWindow) count = kGovernorWindow;
    std::span<const float> first, second;
    w.recent(count, &first, &second);
    // Copied out first: a step empties the window.
    float frames[kGovernorWindow];
    uint64_t n = 0;
    for (float ms : first) frames[n++] = ms;
    for (float ms : second) frames[n++] = ms;
    for (uint64_t i = 0; i < n; ++i) {
        // After a step taken in this loop, the rest are the old tier's frames.
        const bool mixed = changed || s.tier != f.tier;
        if (std::optional<SteadySecond> closed = steady_feed_frame(f, frames[i], mixed))
            steady_second(s, r, now_ms, *closed);
    }
    if (s.tier != f.tier) {
        f.mixed = f.mixed || f.under_way.ms > 0.0f;
        f.tier = s.tier;
    }
}

}  // namespace

std::optional<TierStep> governor_decide(Governor& g, const StepRules& rules, uint32_t current_tier, uint64_t now_ms) {
    const uint64_t x = current_tier;
    const uint64_t since = quorl::rt::elapsed(g.last_change, now_ms);

    // A larger index is a lighter tier. This case is tested first, and x < g.lightest keeps the
    // step inside the range.
    if (g.below >= rules.below_count && since >= rules.lighter_after_ms && x < g.lightest) {
        // Leaving, soon after, a tier that a headroom step reached means that
        // tier cannot hold the target: keep the governor off it for a while.
        if (g.headroom_step_valid != 0 && g.headroom_step_tier == x &&
            quorl::rt::elapsed(g.headroom_step_time, now_ms) < rules.failed_headroom_ms) {
            // For example, a headroom step to tier 2 at 100000 ms that falls below target at
            // 110000 ms locks tier 2 until 230000 ms under the standard rules.
            g.lock_active = 1;
            g.locked_tier = x;
            g.lock_until = now_ms + rules.lock_ms;
        }
        g.last_change = now_ms;
        g.below = g.headroom = 0;
        return TierStep{static_cast<uint32_t>(x + 1), kReasonBelow};
    }

    if (g.headroom >= rules.headroom_count && since >= rules.prettier_after_ms && x > g.best) {
        const uint64_t candidate = x - 1;
        if (g.lock_active != 0) {
            // The lock bars the failed tier and the prettier ones before it, not a step that stays
            // lighter than it. The refusal leaves the counts and last_change alone, so if the
            // headroom lasts, the step comes at the first evaluation after the lock ends.
            if (now_ms < g.lock_until && candidate <= g.locked_tier) return std::nullopt;
            // An expired lock is cleared only when a prettier step is due, so lock_active alone
            // doesn't prove a lock; lock_in_force compares the time too.
            if (now_ms >= g.lock_until) g.lock_active = 0;
        }
        g.last_change = now_ms;
        g.below = g.headroom = 0;
        g.headroom_step_valid = 1;
        g.headroom_step_tier = candidate;
        g.headroom_step_time = now_ms;
        return TierStep{static_cast<uint32_t>(candidate), kReasonHeadroom};
    }
    return std::nullopt;
}

std::optional<TierStep> governor_evaluate(Governor& g, float avg_fps, float low1_fps, uint32_t current_tier,
                                          uint64_t now_ms) {
    const float target = g.target;
    // At a target of 60, an average under 55.8 or a 1% low under 33 counts as below, and an
    // average over 69 with a 1% low over 48 counts as headroom. Anything between clears both
    // counts, so each one measures an unbroken row.
    if (avg_fps < 0.93f * target || low1_fps < 0.55f * target) {
        ++g.below;
        g.headroom = 0;
    } else if (avg_fps > 1.15f * target && low1_fps > 0.8f * target) {
        g.below = 0;
        ++g.headroom;
    } else {
        g.below = 0;
        g.headroom = 0;
    }
    return governor_decide(g, kStandardRules, current_tier, now_ms);
}

void reset_governor(FpsState& s) {
    Governor& g = s.governor;
    const FpsSettings& st = s.settings;
    g.lock_active = 0;
    g.headroom_step_valid = 0;
    g.best = st.auto_best < st.auto_lightest ? st.auto_best : st.auto_lightest;
    g.lightest = st.auto_best < st.auto_lightest ? st.auto_lightest : st.auto_best;
    g.last_change = 0;
    g.target = st.target_fps;
    g.below = 0;
    g.headroom = 0;
    g.steady = SteadyMemory{};
    g.steady_feed = SteadyFeed{};
}

void set_governor_target(FpsState& s, float target_fps) {
    s.settings.target_fps = target_fps;
    s.governor.target = target_fps;
    s.governor.below = 0;
    s.governor.headroom = 0;
}

// The current tier isn't moved into the new range. From tier 4 with a range of 0 to 2, the
// governor can't step lighter and returns only by headroom steps, 3 first.
void set_governor_range(FpsState& s, uint32_t best, uint32_t lightest) {
    const uint32_t lo = best < lightest ? best : lightest;
    const uint32_t hi = best < lightest ? lightest : best;
    s.settings.auto_best = lo;
    s.settings.auto_lightest = hi;
    s.governor.best = lo;
    s.governor.lightest = hi;
}

void governor_step(FpsState& s, quorl::Runtime& r, uint64_t now_ms) {
    if (!s.settings.auto_tune || s.benchmark) return;
    if (s.settings.auto_mode == AutoMode::Steady) {
        steady_step(s, r, now_ms);
        return;
    }
    if (quorl::rt::elapsed(s.marks.governor, now_ms) < kEvaluateMs) return;
    s.marks.governor = now_ms;
    if (s.governor_window.filled() < kMinFrames) return;
    FrameStats stats = s.governor_window.snapshot(s.governor_scratch);
    if (stats.avg_fps <= 0.0f || s.governor.target <= 0.0f) return;
    std::optional<TierStep> step = governor_evaluate(s.governor, stats.avg_fps, stats.low1_fps, s.tier, now_ms);
    // The new tier stands even when its apply fails; nothing reaches the user.
    if (step) (void)set_tier(s, r, now_ms, step->tier, step->reason);
}

void governor_frame(FpsState& s, quorl::Runtime& r, uint64_t now_ms) {
    if (!s.settings.auto_tune || s.benchmark || s.settings.auto_mode != AutoMode::Steady) return;
    steady_step(s, r, now_ms);
}

quorl::rt::Status set_tier(FpsState& s, quorl::Runtime& r, uint64_t now_ms, uint32_t tier, quorl::rt::Str reason) {
    const uint32_t c = tier < kLightestTier ? tier : kLightestTier;
    // Setting the same tier again keeps the window and the counts, and applies and logs nothing.
    if (c == s.tier) return {};
    const uint32_t old = s.tier;
    s.tier = c;
    s.settings.tier = c;
    // The old frames were measured on the previous tier and would distort the next evaluation.
    // Emptying the window also makes governor_step wait for 30 new ones. last_change isn't touched
    // here: governor_decide sets it for its own steps alone.
    s.governor_window.clear();
    s.governor.below = 0;
    s.governor.headroom = 0;

    // Runs after the state holds the new tier. An error returns at once, skipping the log line and
    // the message but undoing nothing.
    if (quorl::rt::Status st = apply_world_controls(s, r, now_ms); !st) return st;

    quorl::rt::log_fmt("quorl_fps: tier {} -> {} ({})", tier_name(old), tier_name(c), reason);
    if (!s.settings.overlay) {
        quorl::rt::String message;
        quorl::rt::format_to(message, "FPS: {} ({})", tier_name(c), reason);
        (void)game().notify(message.view());
    }
    return {};
}

}  // namespace fps
