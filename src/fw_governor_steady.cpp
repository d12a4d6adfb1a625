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
// Either only while the newest seconds run under the target: slow seconds
// that are over (a burst that ended) are no reason to step.
constexpr uint32_t kNowSeconds = 2;
// A tier's rate is its own from the ninth second once the newest four seconds
// run no faster than the four before them (by 1%): a rate still rising after
// a lighter step is still settling, one that has stopped is not.
constexpr float kFlatShare = 1.01f;

// A prettier step needs the prettier tier's expected rate (this tier's times
// the step's ratio) above the target over the nine seconds with room for a
// short streaming hitch (one of 20 ms takes that share of a second), and above
// the target in each second the ring holds: where hitches come often, the
// prettier tier would turn them into slow seconds.
constexpr float kPrettierMargin = 1.02f;
// One second of the ring may fall short of it: a hitch cluster.
constexpr uint32_t kRoomSlowSeconds = 1;
constexpr uint32_t kRecentSeconds = 3;

// One step's rate ratio before it is measured: typical, per step (HIGH to
// ULTRA costs little, the middle steps most; index t is the step from t to
// t - 1, so ULTRA's entry is never used), on the slower side of what the
// steps cost on most machines. A measured one is kept at most at 0.98; one
// under 0.78, more than a step costs, says the scene changed across the step
// (a burst began or ended with it) and teaches nothing.
constexpr float kTypicalStepRatio[kTierCount] = {0.90f, 0.96f, 0.87f, 0.86f, 0.90f};
constexpr float kMinStepRatio = 0.78f;
constexpr float kMaxStepRatio = 0.98f;

// A measured ratio belongs to its scene: when the tier's rate has moved this
// share away from what it was then, or the figure is this old, the typical
// ratio stands in for it.
constexpr float kSameSceneShare = 0.12f;
constexpr uint64_t kRatioKeptMs = 60000;

// A lock on a prettier tier that failed ends early once the lighter tier runs
// this much faster than when the step was taken: the reason is gone.
constexpr float kLockReleaseShare = 1.06f;

// The rates above already span their seconds, so one low evaluation is
// enough to step lighter; a prettier step wants three with room in a row. A
// prettier step left again within 20 s failed, and the tier is avoided for a
// minute at most: long enough not to bounce, and no longer than the lighter
// tier's rate stays where it was.
constexpr StepRules kSteadyRules = {
    .below_count = 1,
    .headroom_count = 3,
    .lighter_after_ms = 2000,
    .prettier_after_ms = 20000,
    .failed_headroom_ms = 20000,
    .lock_ms = 60000,
};

// After a prettier step that holds, the next one may follow this soon: the
// new tier judged from its fourth second, three seconds with room in a row.
constexpr uint64_t kClimbAfterMs = 6000;

// Records tier t's ratio (the rate at t - 1 over t's), measured with t's rate
// at `lighter_fps`, unless it is more than a step can cost.
void learn_ratio(SteadyMemory& m, uint32_t t, float ratio, float lighter_fps, uint64_t now_ms) {
    if (!(ratio >= kMinStepRatio)) return;
    m.step_ratio[t] = ratio > kMaxStepRatio ? kMaxStepRatio : ratio;
    m.ratio_scene_fps[t] = lighter_fps;
    m.ratio_ms[t] = now_ms;
}

// The median of the rates of `count` seconds of the ring, `skip` newest ones
// left out: a whole tier's worth, which the hitches of a few seconds (and the
// slow seconds that made the governor step) do not pull down.
float median_rate(const SteadyMemory& m, uint32_t skip = 0, uint32_t count = kSteadySeconds) {
    float sorted[kSteadySeconds];
    uint32_t n = 0;
    for (uint32_t i = skip; i < m.filled && i < skip + count; ++i) {
        const SteadySecond& s = m.seconds[(m.head + kSteadySeconds - 1 - i) % kSteadySeconds];
        const float rate = s.ms > 0.0f ? 1000.0f * static_cast<float>(s.frames) / s.ms : 0.0f;
        uint32_t j = n++;
        for (; j > 0 && sorted[j - 1] > rate; --j) sorted[j] = sorted[j - 1];
        sorted[j] = rate;
    }
    if (n == 0) return 0.0f;
    return n % 2 != 0 ? sorted[n / 2] : 0.5f * (sorted[n / 2 - 1] + sorted[n / 2]);
}

// A full ring whose older and newer halves run at the same rate: the scene
// held still, so its rate is the tier's and not a change of scene's.
constexpr float kLevelShare = 0.05f;
bool level(const SteadyMemory& m) {
    if (m.filled < kSteadySeconds) return false;
    const float newer = median_rate(m, 0, kSteadySeconds / 2);
    const float older = median_rate(m, kSteadySeconds / 2, kSteadySeconds / 2);
    return newer <= (1.0f + kLevelShare) * older && older <= (1.0f + kLevelShare) * newer;
}

// The tier changed (by this governor or anyone): the rate measured at the old
// one is kept for the comparison with the new one, and the ring starts again.
void change_tier(SteadyMemory& m, uint32_t tier, uint64_t now_ms) {
    // A prettier step left again before it settled: its seconds against the
    // rate it was taken from are the step's ratio in this scene, the newest
    // two when slower (a tier whose traffic is still filling in runs slower
    // each second, and the last are nearest its rate), and a step that
    // failed costs at least the most a step can.
    if (m.entered_prettier && tier == m.tier + 1 && m.filled >= kJudgeAfterPrettierSeconds &&
        m.filled < kSteadySeconds && m.step_from_fps > 0.0f) {
        const float median = median_rate(m);
        const float newest = steady_rate(m, kNowSeconds);
        const float ratio = (newest < median ? newest : median) / m.step_from_fps;
        learn_ratio(m, tier, ratio > kMinStepRatio ? ratio : kMinStepRatio, m.step_from_fps, now_ms);
    }
    // Only a tier that had settled in a scene that held still gives a rate
    // worth comparing.
    m.left_valid = level(m);
    m.entered_prettier = tier < m.tier;
    m.left_tier = m.tier;
    m.left_fps = median_rate(m);
    if (tier < m.tier) m.step_from_fps = m.left_valid ? m.left_fps : 0.0f;
    m.tier = tier;
    m.head = 0;
    m.filled = 0;
    m.lightened = false;
}

void push(SteadyMemory& m, SteadySecond second) {
    m.seconds[m.head] = second;
    m.head = (m.head + 1) % kSteadySeconds;
    if (m.filled < kSteadySeconds) ++m.filled;
}

// Once the new tier has settled, a step between neighbours gives their ratio.
void learn_step(SteadyMemory& m, uint64_t now_ms) {
    if (!m.left_valid || m.filled < kSteadySeconds) return;
    m.left_valid = false;
    if (!level(m)) return;  // the scene moved while the tier settled
    const uint32_t a = m.left_tier;
    const uint32_t b = m.tier;
    if (a + 1 != b && b + 1 != a) return;
    const float here = median_rate(m);
    if (!(here > 0.0f) || !(m.left_fps > 0.0f)) return;
    const float prettier = a < b ? m.left_fps : here;
    const float lighter = a < b ? here : m.left_fps;
    const uint32_t t = a < b ? b : a;
    learn_ratio(m, t, prettier / lighter, lighter, now_ms);
}

// A drop of the newest second this far under the ones before it at the same
// tier is sudden; the rate is back once it reaches this share of the rate
// before. A drop that begins within kDropPeriodSlackMs of a period after the
// last one is the load that comes and goes: for as long as the last one
// lasted, and a little, the tier is held, and its seconds are not the tier's.
constexpr float kSuddenDropShare = 0.85f;
constexpr float kBackShare = 0.95f;
constexpr uint64_t kDropPeriodSlackMs = 4000;
constexpr uint64_t kDropLengthSlackMs = 2000;
constexpr uint64_t kLongestDropMs = 30000;
constexpr uint32_t kRiseSeconds = 2;

// Follows the drops; true while an expected one lasts.
bool follow_drops(SteadyMemory& m, uint64_t now_ms) {
    const float newest = median_rate(m, 0, 1);
    if (m.drop_from_fps > 0.0f) {
        const uint64_t lasted = now_ms - m.drop_ms;
        if (newest >= kBackShare * m.drop_from_fps) {
            m.drop_from_fps = 0.0f;
            m.drop_length_ms = lasted;
            // The burst's seconds are no measure of the tier.
            if (m.drop_expected) m.filled = 1;
            return false;
        }
        if (lasted > kLongestDropMs) m.drop_from_fps = 0.0f;  // a heavier scene, not a burst
        return m.drop_from_fps > 0.0f && m.drop_expected && lasted <= m.drop_length_ms + kDropLengthSlackMs;
    }
    // A sudden rise: the newest two seconds both clearly above the ones
    // before; the scene lightened (a burst ended, a heavy stretch of road is
    // behind), and the seconds before are no measure of it. One fast second
    // among slow ones is a scene's noise.
    if (m.filled >= kRiseSeconds + 2) {
        const float older = median_rate(m, kRiseSeconds, kSteadySeconds - kRiseSeconds);
        const float previous = median_rate(m, 1, 1);
        if (kSuddenDropShare * newest > older && kSuddenDropShare * previous > older) {
            m.filled = kRiseSeconds;
            m.lightened = true;
            return false;
        }
    }
    if (m.filled < 5) return false;
    const float before = median_rate(m, 1, kSteadySeconds - 1);
    if (!(newest < kSuddenDropShare * before)) return false;
    const uint64_t since = now_ms - m.drop_ms;
    const uint64_t period = m.drop_period_ms;
    m.drop_expected = m.drop_ms != 0 && period != 0 && since + kDropPeriodSlackMs >= period &&
                      since <= period + kDropPeriodSlackMs;
    m.drop_period_ms = m.drop_ms != 0 ? since : 0;
    m.drop_ms = now_ms;
    m.drop_from_fps = before;
    return m.drop_expected;
}

// A lock that a step lighter just set remembers the rate it was taken from;
// a lock ends once the lighter tier runs clearly faster than that.
void tie_lock_to_its_reason(Governor& g, SteadyMemory& m, float rate, uint64_t now_ms) {
    if (g.lock_active != 0 && g.lock_until == now_ms + kSteadyRules.lock_ms) m.lock_from_fps = m.step_from_fps;
    if (g.lock_active != 0 && m.filled == kSteadySeconds && m.tier == g.locked_tier + 1 &&
        rate > kLockReleaseShare * m.lock_from_fps)
        g.lock_active = 0;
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

float steady_step_ratio(const SteadyMemory& m, uint32_t tier, float fps, uint64_t now_ms) {
    if (tier >= kTierCount) return kTypicalStepRatio[0];
    if (!(m.step_ratio[tier] > 0.0f)) return kTypicalStepRatio[tier];
    const float scene = m.ratio_scene_fps[tier];
    const bool same_scene = fps >= (1.0f - kSameSceneShare) * scene && fps <= (1.0f + kSameSceneShare) * scene;
    const bool recent = now_ms - m.ratio_ms[tier] < kRatioKeptMs;
    return same_scene && recent ? m.step_ratio[tier] : kTypicalStepRatio[tier];
}

std::optional<TierStep> steady_evaluate(Governor& g, SteadySecond second, uint32_t current_tier, uint64_t now_ms) {
    SteadyMemory& m = g.steady;
    if (current_tier != m.tier) change_tier(m, current_tier, now_ms);
    if (second.frames == 0 || !(second.ms > 0.0f)) return std::nullopt;
    push(m, second);
    learn_step(m, now_ms);
    const bool burst = follow_drops(m, now_ms);
    // The scene lightened: a lock from before is no longer the reason.
    if (m.lightened && m.filled == kRiseSeconds) g.lock_active = 0;

    const float target = g.target;
    // Each of the two seconds under the target: one second that a very long
    // hitch ruined is not a low rate.
    const bool clearly_low = m.filled >= kClearlyLowSeconds &&
                             steady_rate(m, kClearlyLowSeconds) < kClearlyLowShare * target &&
                             steady_slow_seconds(m, kClearlyLowSeconds, target) == kClearlyLowSeconds;
    const bool settled = m.filled == kSteadySeconds ||
                         (m.entered_prettier && m.filled >= kJudgeAfterPrettierSeconds) ||
                         (m.lightened && m.filled >= kJudgeSeconds);
    const float rate = steady_rate(m, kJudgeSeconds);
    const uint32_t slow = steady_slow_seconds(m, kJudgeSeconds, target);
    // A rate that has stopped rising is the tier's, settled or not; slow
    // seconds that are over are no reason to step: the newest two must be
    // under the target too.
    const bool flat = m.filled >= kJudgeSeconds &&
                      median_rate(m, 0, kJudgeSeconds / 2) <=
                          kFlatShare * median_rate(m, kJudgeSeconds / 2 + 1, kJudgeSeconds / 2);
    const bool sustained_low = (settled || flat) && steady_rate(m, kNowSeconds) < target &&
                               (rate < kSustainedLowShare * target || slow >= kSlowSecondsLow);
    // Room: the prettier tier expected to hold the target with a margin on
    // average, and in every second the ring holds. The average is the last
    // three seconds' where they run slower: a rate still falling (traffic
    // filling in) is not yet the tier's.
    const float ratio = steady_step_ratio(m, current_tier, rate, now_ms);
    tie_lock_to_its_reason(g, m, rate, now_ms);
    const float recent = steady_rate(m, kRecentSeconds);
    const float judged = recent < rate ? recent : rate;
    const bool room = settled && current_tier > 0 && judged * ratio >= kPrettierMargin * target &&
                      steady_slow_seconds(m, kSteadySeconds, target / ratio) <= kRoomSlowSeconds;
    if (burst) {
        g.below = 0;
        g.headroom = 0;
    } else if (clearly_low || sustained_low) {
        ++g.below;
        g.headroom = 0;
    } else if (room) {
        g.below = 0;
        ++g.headroom;
    } else {
        g.below = 0;
        g.headroom = 0;
    }
    // A prettier tier that held from its fourth second on is no reason to
    // wait the full time before the next prettier step.
    StepRules rules = kSteadyRules;
    if (m.entered_prettier) rules.prettier_after_ms = kClimbAfterMs;
    std::optional<TierStep> step = governor_decide(g, rules, current_tier, now_ms);
    if (step && step->tier + 1 == current_tier) {
        // Room for more steps: each tier beyond expected to hold the target
        // as well, by the same measure, up to the allowed range and a lock.
        float at = judged * ratio;
        float through = ratio;
        for (uint32_t t = current_tier - 1; t >= 1 && t - 1 >= g.best; --t) {
            if (lock_in_force(g, now_ms) && t - 1 <= g.locked_tier) break;
            const float r = steady_step_ratio(m, t, at, now_ms);
            if (!(judged * through * r >= kPrettierMargin * target) ||
                steady_slow_seconds(m, kSteadySeconds, target / (through * r)) > kRoomSlowSeconds)
                break;
            through *= r;
            at *= r;
            step->tier = t - 1;
            g.headroom_step_tier = step->tier;
        }
    }
    if (step) tie_lock_to_its_reason(g, m, rate, now_ms);
    return step;
}

// The store speaks for a tier after this much play at it, and a tier it
// says holds the target must clear it by this share (its average hides the
// heavier scenes).
constexpr uint64_t kStoredEnoughMs = 10 * 60 * 1000;
constexpr float kStoredMargin = 1.10f;

std::optional<uint32_t> steady_start_tier(const StoredTier (&stored)[kTierCount], float target, uint32_t tier,
                                          uint32_t best, uint32_t lightest) {
    if (lightest >= kTierCount || tier > lightest || !(target > 0.0f)) return std::nullopt;
    for (uint32_t t = tier > best ? tier : best; t <= lightest; ++t) {
        if (stored[t].time_ms < kStoredEnoughMs) return std::nullopt;
        if (stored[t].avg_fps >= kStoredMargin * target) return t > tier ? std::optional<uint32_t>(t) : std::nullopt;
        if (stored[t].avg_fps >= target) return std::nullopt;  // near the target: let the seconds tell
    }
    return std::nullopt;
}

}  // namespace fps
