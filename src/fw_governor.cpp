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

constexpr StepRules kStandardRules = {
    .below_count = 3,
    .headroom_count = 12,
    .lighter_after_ms = 4000,
    .prettier_after_ms = 15000,
    .failed_headroom_ms = 30000,
    .lock_ms = 120000,
};

// The frames pushed into the window since the last evaluation (at most what
// it holds: a tier change empties it), and the count that marks them seen.
SteadySecond newest_frames(const FrameWindow& w, uint64_t& seen) {
    const uint64_t lifetime = w.lifetime_count();
    const uint64_t fresh = quorl::rt::elapsed(seen, lifetime);
    seen = lifetime;
    std::span<const float> first, second;
    w.recent(fresh < w.filled() ? fresh : w.filled(), &first, &second);
    SteadySecond out;
    for (float ms : first) out.ms += ms;
    for (float ms : second) out.ms += ms;
    out.frames = static_cast<uint32_t>(first.size() + second.size());
    return out;
}

}  // namespace

std::optional<TierStep> governor_decide(Governor& g, const StepRules& rules, uint32_t current_tier, uint64_t now_ms) {
    const uint64_t x = current_tier;
    const uint64_t since = quorl::rt::elapsed(g.last_change, now_ms);

    if (g.below >= rules.below_count && since >= rules.lighter_after_ms && x < g.lightest) {
        // Leaving, soon after, a tier that a headroom step reached means that
        // tier cannot hold the target: keep the governor off it for a while.
        if (g.headroom_step_valid != 0 && g.headroom_step_tier == x &&
            quorl::rt::elapsed(g.headroom_step_time, now_ms) < rules.failed_headroom_ms) {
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
    std::optional<TierStep> step;
    if (s.settings.auto_mode == AutoMode::Steady && !s.governor.steady.started) {
        // Where the store already knows which tier holds the target, start
        // there rather than walk down to it.
        s.governor.steady.started = true;
        StoredTier stored[kTierCount];
        for (uint32_t t = 0; t < kTierCount; ++t)
            stored[t] = {s.insights.tiers[t].stat.avg_fps(), s.insights.tiers[t].time_ms};
        const std::optional<uint32_t> start = steady_start_tier(
            stored, s.governor.target, s.tier, static_cast<uint32_t>(s.governor.best),
            static_cast<uint32_t>(s.governor.lightest));
        if (start) {
            s.governor.last_change = now_ms;
            (void)set_tier(s, r, now_ms, *start, kReasonBelow);
            return;
        }
    }
    if (s.settings.auto_mode == AutoMode::Steady) {
        SteadySecond newest = newest_frames(s.governor_window, s.governor.steady.seen);
        if (s.governor.target <= 0.0f) return;
        step = steady_evaluate(s.governor, newest, s.tier, now_ms);
    } else {
        FrameStats stats = s.governor_window.snapshot(s.governor_scratch);
        if (stats.avg_fps <= 0.0f || s.governor.target <= 0.0f) return;
        step = governor_evaluate(s.governor, stats.avg_fps, stats.low1_fps, s.tier, now_ms);
    }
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
