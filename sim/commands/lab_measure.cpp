/*
 * Turns the frames and seconds of played runs into the numbers the lab compares. stretch_fps of
 * each fixed run feeds oracle_tiers, and measure then sets a run's rows against that oracle, with
 * second_fps of the fixed runs as an extra input for stuck time. Stretches are numbered from 0,
 * and the functions must agree on their count and length, so pass the same stretch_s throughout. A
 * lower tier index is a prettier tier.
 */
#include "lab_measure.h"

#include <algorithm>
#include <cmath>

namespace sim::lab {

namespace {

// A run's last frame ends a little after its length; a remainder of less
// than a second joins the stretch before it.
size_t stretch_count(double length_s, double stretch_s) {
    // With 10 s stretches, 60.02 s gives 6 and 65 s gives 7. A run under a second still gets one
    // stretch, an empty run none.
    if (length_s <= 0) return 0;
    size_t whole = static_cast<size_t>(length_s / stretch_s);
    return std::max<size_t>(1, whole + (length_s - whole * stretch_s >= 1.0 ? 1 : 0));
}

// The last stretch ends with the run, so it can be longer than the others: of 60.02 s in 6
// stretches it spans 10.02 s.
double stretch_span(size_t i, size_t count, double length_s, double stretch_s) {
    double end = i + 1 == count ? length_s : (i + 1) * stretch_s;
    return std::max(0.0, end - i * stretch_s);
}

}  // namespace

size_t stretch_of(double t, double stretch_s, size_t count) {
    // A moment past the last stretch's nominal end is clamped into it: 60.01 s with 6 stretches of
    // 10 s is stretch 5. A count of 0 gives 0, which is no valid index.
    size_t i = t > 0 ? static_cast<size_t>(t / stretch_s) : 0;
    return std::min(i, count ? count - 1 : 0);
}

bool lighter_than_oracle(const SecondRow& row, double from, const std::vector<int>& oracle, double stretch_s) {
    int tier = tier_index(row.tier);
    return tier >= 0 && !oracle.empty() && tier > oracle[stretch_of((from + row.t) / 2, stretch_s, oracle.size())];
}

std::vector<double> stretch_fps(const std::vector<std::pair<double, float>>& frames, double length_s,
                                double stretch_s) {
    size_t count = stretch_count(length_s, stretch_s);
    std::vector<double> frames_in(count, 0);
    // The tiny step back puts a frame that ends exactly on a border, say at 10 s, in the stretch
    // it closes.
    for (const auto& f : frames)
        if (count) frames_in[stretch_of(f.first - 1e-9, stretch_s, count)] += 1;
    for (size_t i = 0; i < count; ++i) {
        double span = stretch_span(i, count, length_s, stretch_s);
        frames_in[i] = span > 0 ? frames_in[i] / span : 0;
    }
    return frames_in;
}

std::vector<int> oracle_tiers(const std::array<std::vector<double>, kTiers.size()>& fps_by_tier, double target_fps) {
    size_t count = 0;
    for (const auto& f : fps_by_tier) count = std::max(count, f.size());
    std::vector<int> out(count, kLightest);
    // The first tier that reaches the target wins: averages of 48, 63 and 90 against 60 give tier
    // 1. A tier with no value for the stretch is passed over.
    for (size_t s = 0; s < count; ++s)
        for (int t = 0; t < kLightest; ++t)
            if (s < fps_by_tier[t].size() && fps_by_tier[t][s] >= target_fps) {
                out[s] = t;
                break;
            }
    return out;
}

std::vector<double> second_fps(const PlayedRun& run) {
    std::vector<double> out(static_cast<size_t>(std::max(0.0, std::ceil(run.length_s))), 0);
    for (const auto& f : run.frames) {
        size_t s = f.first > 0 ? static_cast<size_t>(f.first - 1e-9) : 0;
        if (s < out.size()) out[s] += 1;
    }
    return out;
}

Measures measure(const PlayedRun& run, const std::vector<int>& oracle, double stretch_s, double target_fps,
                 int start_tier, const FixedSeconds* fixed) {
    Measures m;
    double stuck_run = 0;
    auto end_stuck = [&] {
        // A spell too short is dropped whole: 29 s adds nothing, 30 s adds 30. The small tolerance
        // absorbs rounding in the summed spans.
        if (stuck_run >= kStuckAtLeastS - 1e-9) m.stuck_s += stuck_run;
        stuck_run = 0;
    };
    m.length_s = run.length_s;
    m.average_fps = run.average_fps;
    m.low1_fps = run.low1_fps;
    double from = 0;
    for (const SecondRow& row : run.seconds) {
        double span = row.t - from;
        int tier = tier_index(row.tier);
        if (tier >= 0) m.at_tier[tier] += span;
        if (lighter_than_oracle(row, from, oracle, stretch_s)) m.lighter_s += span;
        // Without an oracle the run's own tier stands in, so no second counts as prettier than it.
        const int at = oracle.empty() ? tier : oracle[stretch_of((from + row.t) / 2, stretch_s, oracle.size())];
        // A shorter row, such as a cut-off last one, isn't counted as a second below the target.
        if (span >= 1 - 1e-9 && row.fps < target_fps) {
            ++m.below_s;
            if (tier >= 0 && tier < at) ++m.prettier_below_s;
        }
        const size_t second = static_cast<size_t>(std::max(0.0, (from + row.t) / 2));
        const bool prettier_held = fixed && tier > 0 && second < (*fixed)[tier - 1].size() &&
                                   (*fixed)[tier - 1][second] >= target_fps;
        if (lighter_than_oracle(row, from, oracle, stretch_s) && prettier_held)
            stuck_run += span;
        else
            end_stuck();
        from = row.t;
    }
    // Closes a spell that lasts to the end of the run, which no later row would do.
    end_stuck();
    std::vector<const Event*> changes;
    for (size_t i = 0; i < run.tier_events.size(); ++i) {
        const Event& e = run.tier_events[i];
        bool sets_start = i == 0 && e.from == kTiers[0] && tier_index(e.to) == start_tier;
        if (!sets_start) changes.push_back(&e);
    }
    m.changes = static_cast<uint32_t>(changes.size());
    // A change from A to B at 100 s and back at 112 s is one flip; going to B again at 120 s makes
    // a second.
    for (size_t i = 0; i + 1 < changes.size(); ++i)
        if (changes[i + 1]->to == changes[i]->from && changes[i + 1]->t - changes[i]->t < kFlipWithinS) ++m.flips;
    return m;
}

std::array<double, kTiers.size()> oracle_time(const std::vector<int>& oracle, double stretch_s, double length_s) {
    std::array<double, kTiers.size()> out{};
    for (size_t i = 0; i < oracle.size(); ++i) out[oracle[i]] += stretch_span(i, oracle.size(), length_s, stretch_s);
    return out;
}

SteadyCheck check_steady(const Measures& standard, const Measures& steady) {
    SteadyCheck c;
    // Where the standard mode has 100 s, steady may have up to 70.
    c.lighter = standard.lighter_s > 0 ? steady.lighter_s <= 0.7 * standard.lighter_s : steady.lighter_s <= 0;
    // In a run of 600 s the allowance is 12 s more than standard.
    c.below = steady.below_s <= standard.below_s + 0.02 * standard.length_s;
    c.changes = steady.changes <= standard.changes;
    return c;
}

}  // namespace sim::lab
