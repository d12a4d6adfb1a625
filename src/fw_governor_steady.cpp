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

// Everything else is judged on the newest eight seconds at the tier, once it
// has been current for the ring's length: after a lighter step, densities
// and post-FX take seconds to settle and the first seconds look slower than
// the tier is. After a prettier step they look faster, so a low rate counts
// from the fourth second. One streaming hitch costs eight seconds at 62 fps
// about 1.5%.
constexpr uint32_t kJudgeSeconds = 8;
constexpr uint32_t kJudgeAfterPrettierSeconds = 4;
static_assert(kJudgeSeconds < kSteadySeconds);
constexpr float kSustainedLowShare = 0.98f;

// Hitches that come often make many seconds slow although the average holds:
// three slow seconds of the eight are a low frame rate too.
constexpr uint32_t kSlowSecondsLow = 3;

// A prettier step needs the prettier tier's expected rate (this tier's times
// the step's ratio) above the target with a margin over the eight seconds,
// and above the target in each second the ring holds: where hitches come
// often, the prettier tier would turn them into slow seconds.
constexpr float kPrettierMargin = 1.04f;

// One step's rate ratio before it is measured, and the range a measured one
// is kept in (a scene that changed across the step can make it anything).
constexpr float kTypicalStepRatio = 0.90f;
constexpr float kMinStepRatio = 0.60f;
constexpr float kMaxStepRatio = 0.98f;
// The newest seconds compared across a step: the last at the old tier and,
// once the new one has settled, its newest.
constexpr uint32_t kLearnSeconds = 4;

// The rates above already span their seconds, so one low evaluation is
// enough to step lighter; a prettier step wants three with room in a row. A
// prettier step left again within 20 s failed, and the tier is avoided for a
// minute: long enough not to bounce, short enough for a changed scene.
constexpr StepRules kSteadyRules = {
    .below_count = 1,
    .headroom_count = 3,
    .lighter_after_ms = 2000,
    .prettier_after_ms = 15000,
    .failed_headroom_ms = 20000,
    .lock_ms = 60000,
};

float clamp_ratio(float r) { return r < kMinStepRatio ? kMinStepRatio : r > kMaxStepRatio ? kMaxStepRatio : r; }

// The tier changed (by this governor or anyone): the rate measured at the old
// one is kept for the comparison with the new one, and the ring starts again.
void change_tier(SteadyMemory& m, uint32_t tier) {
    // Only a tier that had settled gives a rate worth comparing.
    m.left_valid = m.filled == kSteadySeconds;
    m.entered_prettier = tier < m.tier;
    m.left_tier = m.tier;
    m.left_fps = steady_rate(m, kLearnSeconds);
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
    const float here = steady_rate(m, kLearnSeconds);
    if (!(here > 0.0f) || !(m.left_fps > 0.0f)) return;
    const float prettier = a < b ? m.left_fps : here;
    const float lighter = a < b ? here : m.left_fps;
    m.step_ratio[a < b ? b : a] = clamp_ratio(prettier / lighter);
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
    return governor_decide(g, kSteadyRules, current_tier, now_ms);
}

}  // namespace fps
