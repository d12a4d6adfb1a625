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
constexpr uint32_t kBelowCount = 3;
constexpr uint32_t kHeadroomCount = 12;
constexpr uint64_t kLighterAfterMs = 4000;
constexpr uint64_t kPrettierAfterMs = 15000;
constexpr uint64_t kFailedHeadroomMs = 30000;
constexpr uint64_t kLockMs = 120000;

}  // namespace

std::optional<TierStep> governor_evaluate(Governor& g, float avg_fps, float low1_fps, uint32_t current_tier,
                                          uint64_t now_ms) {
    const float target = g.target;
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

    const uint64_t x = current_tier;
    const uint64_t since = quorl::rt::elapsed(g.last_change, now_ms);

    if (g.below >= kBelowCount && since >= kLighterAfterMs && x < g.lightest) {
        // Leaving, soon after, a tier that a headroom step reached means that
        // tier cannot hold the target: keep the governor off it for a while.
        if (g.headroom_step_valid != 0 && g.headroom_step_tier == x &&
            quorl::rt::elapsed(g.headroom_step_time, now_ms) < kFailedHeadroomMs) {
            g.lock_active = 1;
            g.locked_tier = x;
            g.lock_until = now_ms + kLockMs;
        }
        g.last_change = now_ms;
        g.below = g.headroom = 0;
        return TierStep{static_cast<uint32_t>(x + 1), kReasonBelow};
    }

    if (g.headroom >= kHeadroomCount && since >= kPrettierAfterMs && x > g.best) {
        const uint64_t candidate = x - 1;
        if (g.lock_active != 0) {
            if (now_ms < g.lock_until && candidate <= g.locked_tier) return std::nullopt;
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
}

void set_governor_target(FpsState& s, float target_fps) {
    s.settings.target_fps = target_fps;
    s.governor.target = target_fps;
    s.governor.below = 0;
    s.governor.headroom = 0;
}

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
    if (quorl::rt::elapsed(s.marks.governor, now_ms) < kEvaluateMs) return;
    s.marks.governor = now_ms;
    if (s.governor_window.filled() < kMinFrames) return;
    FrameStats stats = s.governor_window.snapshot(s.scratch);
    if (stats.avg_fps <= 0.0f || s.governor.target <= 0.0f) return;
    std::optional<TierStep> step = governor_evaluate(s.governor, stats.avg_fps, stats.low1_fps, s.tier, now_ms);
    // The new tier stands even when its apply fails; nothing reaches the user.
    if (step) (void)set_tier(s, r, now_ms, step->tier, step->reason);
}

quorl::rt::Status set_tier(FpsState& s, quorl::Runtime& r, uint64_t now_ms, uint32_t tier, quorl::rt::Str reason) {
    const uint32_t c = tier < kLightestTier ? tier : kLightestTier;
    if (c == s.tier) return {};
    const uint32_t old = s.tier;
    s.tier = c;
    s.settings.tier = c;
    s.governor_window.clear();
    s.governor.below = 0;
    s.governor.headroom = 0;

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
