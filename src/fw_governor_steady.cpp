// The steady auto-tune mode's evaluation.
#include "fw_governor_steady.h"

#include "fw_governor.h"
#include "link.h"

namespace fps {

namespace {

// A rate this far below the target is plainly too slow, and two seconds of
// it are enough: only a hitch of several hundred milliseconds, far beyond a
// streaming hitch, pulls two seconds this low by itself.
constexpr uint32_t kClearlyLowSeconds = 2;
constexpr float kClearlyLowShare = 0.90f;

// Everything else is judged on the newest nine seconds at the tier, once it
// has been current for the ring's length: after a lighter step, densities
// and post-FX take seconds to settle and the first seconds look slower than
// the tier is. After a prettier step they look faster, so a low rate counts
// from the fourth second. One streaming hitch costs nine seconds at 62 fps
// about 1%.
constexpr uint32_t kJudgeSeconds = 9;
constexpr uint32_t kJudgeAfterPrettierSeconds = 4;
static_assert(kJudgeSeconds < kSteadySeconds);
constexpr float kSustainedLowShare = 0.98f;

// Hitches that come often make many seconds slow although the average holds:
// three slow seconds of the nine are a low frame rate too.
constexpr uint32_t kSlowSecondsLow = 3;

// A prettier step needs the prettier tier's expected rate (this tier's times
// the step's ratio) above the target over the nine seconds with room for a
// streaming hitch (one of 80-90 ms takes that share of a second), and above
// the target in each second the ring holds: where hitches come often, the
// prettier tier would turn them into slow seconds.
constexpr float kPrettierMargin = 1.08f;

// One step's rate ratio before it is measured, and the range a measured one
// is kept in (a scene that changed across the step can make it anything).
constexpr float kTypicalStepRatio = 0.90f;
constexpr float kMinStepRatio = 0.60f;
constexpr float kMaxStepRatio = 0.98f;

// The rates above already span their seconds, so one low evaluation is
// enough to step lighter; a prettier step wants three with room in a row. A
// prettier step left again within 20 s failed, and the tier is avoided for a
// minute: long enough not to bounce, short enough for a changed scene. When
// the same tier fails again, the time doubles, up to four minutes, until a
// prettier step to it holds.
constexpr StepRules kSteadyRules = {
    .below_count = 1,
    .headroom_count = 3,
    .lighter_after_ms = 2000,
    .prettier_after_ms = 15000,
    .failed_headroom_ms = 20000,
    .lock_ms = 60000,
};
constexpr uint32_t kMaxLockDoublings = 2;

float clamp_ratio(float r) { return r < kMinStepRatio ? kMinStepRatio : r > kMaxStepRatio ? kMaxStepRatio : r; }

// The median of the rates of the seconds in the ring: a whole tier's worth,
// which the hitches of a few seconds (and the slow seconds that made the
// governor step) do not pull down.
float median_rate(const SteadyMemory& m) {
    float sorted[kSteadySeconds];
    uint32_t n = 0;
    for (uint32_t i = 0; i < m.filled; ++i) {
        const SteadySecond& s = m.seconds[i];
        const float rate = s.ms > 0.0f ? 1000.0f * static_cast<float>(s.frames) / s.ms : 0.0f;
        uint32_t j = n++;
        for (; j > 0 && sorted[j - 1] > rate; --j) sorted[j] = sorted[j - 1];
        sorted[j] = rate;
    }
    if (n == 0) return 0.0f;
    return n % 2 != 0 ? sorted[n / 2] : 0.5f * (sorted[n / 2 - 1] + sorted[n / 2]);
}

// The tier changed (by this governor or anyone): the rate measured at the old
// one is kept for the comparison with the new one, and the ring starts again.
void change_tier(SteadyMemory& m, uint32_t tier) {
    // Only a tier that had settled gives a rate worth comparing.
    m.left_valid = m.filled == kSteadySeconds;
    m.entered_prettier = tier < m.tier;
    m.left_tier = m.tier;
    m.left_fps = median_rate(m);
    m.tier = tier;
    m.head = 0;
    m.filled = 0;
}

void push(SteadyMemory& m, SteadySecond second) {
    m.seconds[m.head] = second;
    m.head = (m.head + 1) % kSteadySeconds;
    if (m.filled < kSteadySeconds) ++m.filled;
}

// Once the new tier has settled, a step between neighbours gives their ratio.
void learn_step(SteadyMemory& m) {
    if (!m.left_valid || m.filled < kSteadySeconds) return;
    m.left_valid = false;
    const uint32_t a = m.left_tier;
    const uint32_t b = m.tier;
    if (a + 1 != b && b + 1 != a) return;
    const float here = median_rate(m);
    if (!(here > 0.0f) || !(m.left_fps > 0.0f)) return;
    const float prettier = a < b ? m.left_fps : here;
    const float lighter = a < b ? here : m.left_fps;
    m.step_ratio[a < b ? b : a] = clamp_ratio(prettier / lighter);
}

// A lock that a step lighter just set on a tier that failed before lasts
// longer.
void lengthen_repeated_lock(Governor& g, SteadyMemory& m, uint32_t current_tier, uint64_t now_ms) {
    if (g.lock_active == 0 || g.locked_tier != current_tier || g.lock_until != now_ms + kSteadyRules.lock_ms) return;
    if (m.failures > 0 && m.failed_tier == current_tier) {
        if (m.failures <= kMaxLockDoublings) ++m.failures;
    } else {
        m.failed_tier = current_tier;
        m.failures = 1;
    }
    g.lock_until = now_ms + (kSteadyRules.lock_ms << (m.failures - 1));
}

}  // namespace

float steady_rate(const SteadyMemory& m, uint32_t count) {
    uint64_t frames = 0;
    float ms = 0.0f;
    const uint32_t n = count < m.filled ? count : m.filled;
    for (uint32_t i = 0; i < n; ++i) {
        const SteadySecond& s = m.seconds[(m.head + kSteadySeconds - 1 - i) % kSteadySeconds];
        frames += s.frames;
        ms += s.ms;
    }
    return ms > 0.0f ? 1000.0f * static_cast<float>(frames) / ms : 0.0f;
}

uint32_t steady_slow_seconds(const SteadyMemory& m, uint32_t count, float target) {
    uint32_t slow = 0;
    const uint32_t n = count < m.filled ? count : m.filled;
    for (uint32_t i = 0; i < n; ++i) {
        const SteadySecond& s = m.seconds[(m.head + kSteadySeconds - 1 - i) % kSteadySeconds];
        if (1000.0f * static_cast<float>(s.frames) < target * s.ms) ++slow;
    }
    return slow;
}

float steady_step_ratio(const SteadyMemory& m, uint32_t tier) {
    return tier < kTierCount && m.step_ratio[tier] > 0.0f ? m.step_ratio[tier] : kTypicalStepRatio;
}

std::optional<TierStep> steady_evaluate(Governor& g, SteadySecond second, uint32_t current_tier, uint64_t now_ms) {
    SteadyMemory& m = g.steady;
    if (current_tier != m.tier) change_tier(m, current_tier);
    if (second.frames == 0 || !(second.ms > 0.0f)) return std::nullopt;
    push(m, second);
    learn_step(m);
    // A prettier step to the tier that failed before has held.
    if (m.entered_prettier && m.filled == kSteadySeconds && m.failed_tier == current_tier) m.failures = 0;

    const float target = g.target;
    const bool clearly_low =
        m.filled >= kClearlyLowSeconds && steady_rate(m, kClearlyLowSeconds) < kClearlyLowShare * target;
    const bool settled =
        m.filled == kSteadySeconds || (m.entered_prettier && m.filled >= kJudgeAfterPrettierSeconds);
    const float rate = steady_rate(m, kJudgeSeconds);
    const uint32_t slow = steady_slow_seconds(m, kJudgeSeconds, target);
    const bool sustained_low = settled && (rate < kSustainedLowShare * target || slow >= kSlowSecondsLow);
    // Room: the prettier tier expected to hold the target with a margin on
    // average, and in every second the ring holds.
    const float ratio = steady_step_ratio(m, current_tier);
    const bool room = settled && current_tier > 0 && rate * ratio >= kPrettierMargin * target &&
                      steady_slow_seconds(m, kSteadySeconds, target / ratio) == 0;
    if (clearly_low || sustained_low) {
        ++g.below;
        g.headroom = 0;
    } else if (room) {
        g.below = 0;
        ++g.headroom;
    } else {
        g.below = 0;
        g.headroom = 0;
    }
    std::optional<TierStep> step = governor_decide(g, kSteadyRules, current_tier, now_ms);
    if (step) lengthen_repeated_lock(g, m, current_tier, now_ms);
    return step;
}

}  // namespace fps
