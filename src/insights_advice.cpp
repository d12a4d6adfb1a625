// The advice rules: the insight store turned into ranked findings. Each rule
// is one function that looks at the store and appends what it finds; the list
// is then ranked by score. Nothing here changes the store.
//
// [SECTION] figures shared by the rules
// [SECTION] the rules, in the order they run
// [SECTION] ranking
#include "insights.h"

#include "fw_tiers.h"

#include "fmt.h"

#include <stdint.h>

#include <utility>

namespace fps {

using quorl::rt::format;
using quorl::rt::starts_with;
using quorl::rt::Vec;

namespace {

// ---- [SECTION] figures shared by the rules ------------------------------------

// Tiers and density bands with fewer frames than these say too little to compare.
constexpr uint64_t kTierFrames = 600;
// Holds for both sides of a comparison: 600 frames of rain against 599 of clear weather give no
// finding.
constexpr uint64_t kConditionFrames = 600;

// A number outside the tier table gets the lightest tier's name instead of indexing past the end.
// The test runs on the 64-bit value, before the cast could cut a huge number down to a
// valid-looking one.
Str name_of_tier(uint64_t tier) { return tier_name(static_cast<uint32_t>(tier < kTierCount ? tier : kLightestTier)); }

float low1(const TierRecord& t) { return low_fps(t.histogram, 0.01f); }

// NaN also yields the floor, because v > floor is false for it. The rules use this to keep
// divisors above zero.
float at_least(float v, float floor) { return v > floor ? v : floor; }

// Toward zero; infinities and NaN stay as they are.
float truncate(float v) {
    // From 2^23 upward a float has no fractional part, so returning it unchanged is already the
    // right result. The limits also keep the cast within int32_t, and NaN fails both tests.
    // Example: -3.7 gives -3.
    return v > -8388608.0f && v < 8388608.0f ? static_cast<float>(static_cast<int32_t>(v)) : v;
}

// The rounded percentage of a gain that only counts when positive.
int32_t clamped_percent(float v) { return percent(v > 0 ? v : 0.0f); }

// The hitch term of the scores that grow with the hitch ratio.
float hitch_term(float ratio) { return 0.5f * at_least(ratio - 1.0f, 0.0f); }

void add(Vec<Advice>& out, String title, String body, float score) {
    out.push(Advice{static_cast<String&&>(title), static_cast<String&&>(body), score});
}

// The record of a condition key, or none.
const FrameStat* condition(const InsightStore& s, Str key) {
    // A position at or past the end means that the key is absent. The returned pointer leads into
    // the store's own list, so it is only good while that list stays unchanged.
    size_t at = s.conditions.find(key);
    return at < s.conditions.size() ? &s.conditions[at].stat : nullptr;
}

// The text after a band key's three-letter prefix as a band number: an
// optional "+" and decimal digits; anything else, or a band whose label's
// upper end would pass 64 bits (no pool holds that many), reads as 0.
uint64_t band_number(Str digits) { return read_unsigned(digits, (UINT64_MAX - 99) / 100); }

// `text` with the first `from` replaced by `to` (a range spans one "-").
String replace_once(String text, Str from, Str to) {
    size_t at = text.view().find(from);
    if (at == Str::npos) return text;
    String out;
    out.append(text.view().substr(0, at));
    out.append(to);
    out.append(text.view().substr(at + from.size()));
    return out;
}

// ---- [SECTION] the rules, in the order they run ---------------------------------

struct Inputs {
    // A reference, not a copy: the struct is built for one build_advice call and must not outlive
    // the store.
    const InsightStore& s;
    float target;
    bool auto_on;
    uint64_t tier;
};

void collecting_data(const Inputs& in, Vec<Advice>& out) {
    // The later rules still run below this count, since each has its own minimum; this entry can
    // therefore stand beside real findings.
    if (in.s.overall.frames >= 3000) return;
    float minutes = static_cast<float>(in.s.play_ms) / 60000.0f;
    add(out, format("COLLECTING DATA {:.0} MIN", minutes),
        "Play normally across areas, weather and tiers; advice sharpens with more data.", 0.5f);
}

void best_look(const Inputs& in, Vec<Advice>& out) {
    // Two searches share one loop. best is the tier with the highest average, reach the first one
    // that meets the target; tiers run from prettiest to lightest, so the first match is also the
    // prettiest.
    int best = -1;
    int reach = -1;
    float best_fps = 0;
    for (uint32_t t = 0; t < kInsightTiers; ++t) {
        const TierRecord& r = in.s.tiers[t];
        if (r.stat.frames < kTierFrames) continue;
        float avg = r.stat.avg_fps();
        if (best < 0 || avg > best_fps) {
            best = static_cast<int>(t);
            best_fps = avg;
        }
        // Both the average and the 1% low must hold up. For a target of 60 that means an average
        // of at least 58.2 fps and a 1% low of at least 39.
        if (reach < 0 && avg >= 0.97f * in.target && low1(r) >= 0.65f * in.target) reach = static_cast<int>(t);
    }
    // No tier has enough frames yet, so there is nothing to recommend and no best tier to name
    // below.
    if (best < 0) return;
    if (reach >= 0) {
        const TierRecord& r = in.s.tiers[reach];
        Str name = name_of_tier(static_cast<uint64_t>(reach));
        Str hint = in.auto_on ? " Set auto-tune's prettiest allowed to this, or turn auto off and pick it."
                              : " Pick it in Quality tier.";
        add(out, format("BEST LOOK AT {:.0} FPS: {}", in.target, name),
            format("{} averages {:.1} fps (1% low {:.1}). Prettier tiers miss the target; lighter ones give up looks "
                   "for nothing.{}",
                   name, r.stat.avg_fps(), low1(r), hint),
            static_cast<uint64_t>(reach) == in.tier ? 3.0f : 4.0f);
        return;
    }
    // Takes 95% of the best average down to a step of 5, at least 20. A best of 47 fps gives 44.65
    // and so 40. With a target of 60 and a best of 70 this gives 65, which the next check turns
    // into 55.
    float suggestion = at_least(5.0f * truncate(0.95f * best_fps / 5.0f), 20.0f);
    // A tier whose average beats the target while its 1% low misses it would
    // have the player aim higher: the suggestion stays below the target (the
    // step of 5 under it, at least the lowest target there is).
    if (suggestion >= in.target) suggestion = at_least(5.0f * truncate((in.target - 0.5f) / 5.0f), 10.0f);
    add(out, format("TARGET {:.0} OUT OF REACH", in.target),
        format("Best seen is {:.1} fps at {}. Set target to {:.0}, or raise headroom outside the mod: DLSS performance "
               "mode or frame generation in Brasket's F1 settings, a lower output resolution, closing background apps.",
               best_fps, name_of_tier(static_cast<uint64_t>(best)), suggestion),
        6.0f);
}

void tier_steps(const Inputs& in, Vec<Advice>& out) {
    // Compares each tier with the next lighter one only, so four pairs at most; a tier with too
    // few frames silences both pairs it belongs to.
    for (uint32_t pretty = 0; pretty + 1 < kInsightTiers; ++pretty) {
        uint32_t light = pretty + 1;
        const TierRecord& p = in.s.tiers[pretty];
        const TierRecord& l = in.s.tiers[light];
        if (p.stat.frames < kTierFrames || l.stat.frames < kTierFrames) continue;
        // avg_fps is 0 for a zero mean, so the floor covers that case too.
        float avg_gain = l.stat.avg_fps() / at_least(p.stat.avg_fps(), 0.01f) - 1.0f;
        // Gains are fractions: a 1% low going from 40 to 50 fps is 0.25, shown as +25%.
        float low_gain = low1(l) / at_least(low1(p), 0.01f) - 1.0f;
        int32_t avg_pct = percent(avg_gain);
        int32_t low_pct = percent(low_gain);
        Str pretty_name = name_of_tier(pretty);
        Str light_name = name_of_tier(light);
        // Both gains must be small here, while one large gain is enough for the branch below.
        // Results in between, such as 4% average and 8% low, produce no entry. A lighter tier that
        // measures slower also lands here.
        if (low_gain < 0.05f && avg_gain < 0.03f) {
            add(out, format("{} ADDS NOTHING OVER {}", light_name, pretty_name),
                format("{:+}% avg, {:+}% 1% low. Here the GPU isn't the limit for that step: keep {} (set auto's "
                       "lightest allowed to it) and look at traffic, crowds and streaming instead.",
                       avg_pct, low_pct, pretty_name),
                2.5f);
        } else if (low_gain >= 0.15f || avg_gain >= 0.10f) {
            add(out, format("{} GIVES {:+}% OVER {}", light_name, avg_pct, pretty_name),
                format("1% low {:+}%. A worthwhile step when you need frames.", low_pct), 1.5f);
        }
    }
}

void auto_tier(const Inputs& in, Vec<Advice>& out) {
    if (!in.auto_on) return;
    uint64_t total = 0;
    uint32_t top = 0;
    for (uint32_t t = 0; t < kInsightTiers; ++t) {
        total += in.s.tiers[t].auto_ms;
        // With >= a tie goes to the later, lighter tier. The loop compares tier 0 with itself
        // first, which is harmless.
        if (in.s.tiers[t].auto_ms >= in.s.tiers[top].auto_ms) top = t;
    }
    // Needs more than five minutes of auto-tune time, which also rules out a division by zero
    // below.
    if (total <= 300000) return;
    float share = static_cast<float>(in.s.tiers[top].auto_ms) / static_cast<float>(total);
    if (share <= 0.5f) return;
    int32_t pct = static_cast<int32_t>(share * 100.0f + 0.5f);
    // The lightest tier leaves auto-tune no further step down, so sitting there ranks high; on
    // other tiers the same share is just information.
    if (top == kLightestTier) {
        add(out, format("AUTO SITS AT {} {}% OF TIME", name_of_tier(top), pct),
            "The target is above what this PC does; lower it a step or two so auto-tune can keep better looks.", 4.5f);
    } else {
        add(out, format("AUTO SETTLES ON {} {}%", name_of_tier(top), pct), "That is your natural tier at this target.",
            1.0f);
    }
}

void density_bands(const Inputs& in, Vec<Advice>& out) {
    struct Family {
        Str prefix;
        Str word;
        Str advice;
    };
    static constexpr Family kFamilies[] = {
        {"veh", "TRAFFIC", "Traffic density 50% (World menu) or tier MEDIUM+, and the hitch damper."},
        {"ped", "CROWDS", "Ambient culler on with a 200-300 m radius; tiers LOW and POTATO do this."},
        {"obj", "OBJECT LOAD",
         "Dense props are map streaming: the speed guard and hitch damper help; avoid parking piles of cars."},
    };
    // For each family, finds the lowest and the highest band with enough frames and compares only
    // those two. If bands 0 and 2 qualify and band 3 has 200 frames, the comparison is 2 against
    // 0.
    for (const Family& f : kFamilies) {
        int lo = -1;
        int hi = -1;
        for (int band = 0; band <= 3; ++band) {
            const FrameStat* stat = condition(in.s, format("{}{}", f.prefix, band).view());
            if (stat == nullptr || stat->frames < kConditionFrames) continue;
            if (lo < 0) lo = band;
            hi = band;
        }
        // No usable band, or just one: there is nothing to compare it with.
        if (lo < 0 || lo == hi) continue;
        String hi_key = format("{}{}", f.prefix, hi);
        String lo_key = format("{}{}", f.prefix, lo);
        std::optional<ConditionComparison> r = compare_conditions(in.s, hi_key.view(), lo_key.view());
        // Either a drop above 10% or more than twice the hitches is enough, so heavy stutter is
        // reported even at an unchanged average.
        if (!r || !(r->drop > 0.1f || r->ratio > 2.0f)) continue;
        int32_t pct = clamped_percent(r->drop);
        // Example: a drop of 0.25 with 3 times the hitches scores 2.5 + 2 + 1 = 5.5. The text uses
        // the clamped percentage but the score uses the raw drop, so a negative drop lowers the
        // rank.
        add(out, format("{} COSTS {}% FPS", f.word, pct),
            format("At {} vs {}: {}% fewer fps, {:.1}x the hitches. {}", condition_label(hi_key.view()),
                   condition_label(lo_key.view()), pct, r->ratio, f.advice),
            10.0f * r->drop + 2.0f + hitch_term(r->ratio));
    }
}

void weather(const Inputs& in, Vec<Advice>& out) {
    struct Row {
        Str key;
        Str word;
        Str advice;
    };
    static constexpr Row kRows[] = {
        {"wx_rain", "RAIN", "Turn on No rain (World menu): rain particles and wet surfaces go."},
        {"wx_storm", "STORMS", "Lock clear weather while you need frames."},
        {"wx_fog", "FOG", "Lock clear weather; volumetric fog is expensive."},
        {"wx_cloud", "CLOUDS", "Lock clear weather if it matters to you."},
    };
    for (const Row& row : kRows) {
        // Each kind of weather is measured against clear weather and can give its own entry. Until
        // wx_clear has enough frames, the whole rule stays silent.
        std::optional<ConditionComparison> r = compare_conditions(in.s, row.key, "wx_clear");
        if (!r || !(r->drop > 0.06f || r->ratio > 2.0f)) continue;
        add(out, format("{} COSTS {}% FPS", row.word, clamped_percent(r->drop)),
            format("{:.1}x the hitches vs clear. {}", r->ratio, row.advice), 10.0f * r->drop + 1.5f);
    }
}

void fast_driving(const Inputs& in, Vec<Advice>& out) {
    std::optional<ConditionComparison> r = compare_conditions(in.s, "mv_fast", "mv_foot");
    // Standing still is the fallback when the on-foot comparison lacks frames. It isn't tried when
    // that comparison exists but stays under the limits.
    if (!r) r = compare_conditions(in.s, "mv_fast", "mv_still");
    if (!r || !(r->drop > 0.12f || r->ratio > 1.8f)) return;
    // Side a of the comparison is the fast-driving record, hence its hitches per minute. The drop
    // can trigger this entry, but only the hitch ratio raises its score.
    add(out, format("FAST DRIVING HITCHES {:.1}X", r->ratio),
        format("{:.1} hitches/min when fast, {}% fewer fps. That is world streaming. Turn on the speed guard; keep the "
               "game and Brasket's shader cache on an SSD; lower traffic.",
               r->a.hitches_per_min(), clamped_percent(r->drop)),
        3.0f + hitch_term(r->ratio));
}

void camera_turns(const Inputs& in, Vec<Advice>& out) {
    std::optional<ConditionComparison> r = compare_conditions(in.s, "cam_turn", "cam_calm");
    if (!r || !(r->drop > 0.1f || r->ratio > 1.8f)) return;
    add(out, format("FAST CAMERA TURNS HITCH {:.1}X", r->ratio),
        format("{}% fewer fps while spinning the camera: newly visible areas stream and compile shaders. Shaders "
               "settle after first visits; lower mouse sensitivity or traffic helps meanwhile.",
               clamped_percent(r->drop)),
        2.5f);
}

void night(const Inputs& in, Vec<Advice>& out) {
    std::optional<ConditionComparison> r = compare_conditions(in.s, "night", "day");
    // Only the fps drop counts here and for interiors; a higher hitch ratio alone produces no
    // entry.
    if (!r || !(r->drop > 0.1f)) return;
    add(out, format("NIGHT COSTS {}% FPS", clamped_percent(r->drop)),
        "Lights and reflections: tier LOW removes bloom, which shines most at night.", 1.2f);
}

void interiors(const Inputs& in, Vec<Advice>& out) {
    std::optional<ConditionComparison> r = compare_conditions(in.s, "inside", "outside");
    if (!r || !(r->drop > 0.1f)) return;
    add(out, format("INTERIORS COST {}% FPS", clamped_percent(r->drop)),
        "Interior lighting is heavy; a tier step helps there.", 1.0f);
}

void damper(const Inputs& in, Vec<Advice>& out) {
    std::optional<ConditionComparison> r = compare_conditions(in.s, "damp_on", "damp_off");
    // Side a is the damper switched on, so a ratio below 1 is an improvement: 0.6 reads as 40%
    // fewer hitches. When the record without the damper is almost free of hitches,
    // compare_conditions returns 1 or 10 and the rule stays silent.
    if (!r || !(r->ratio < 0.8f)) return;
    add(out, format("DAMPER CUTS HITCHES {}%", percent(1.0f - r->ratio)), "Keep the hitch damper on.", 1.0f);
}

void pacing_and_hitches(const Inputs& in, Vec<Advice>& out) {
    const FrameStat& all = in.s.overall;
    if (all.frames < 1800) return;
    double mean = all.sum_ms / static_cast<double>(all.frames);
    float jitter = jitter_ms(all);
    // Jitter relative to the mean, so the limit works at any frame rate: 6 ms around a 16 ms mean
    // is 0.375 and fires. The test of mean comes first to avoid dividing by zero.
    if (mean > 0 && jitter / mean > 0.35) {
        // A tier number past the end is brought back to the last record before it is used as an
        // index.
        float low = low1(in.s.tiers[in.tier < kInsightTiers ? in.tier : kInsightTiers - 1]);
        // Rounds the 1% low down to a step of 5, at least 20: a low of 47 fps suggests a cap of
        // 45.
        float cap = 5.0f * truncate(at_least(low, 20.0f) / 5.0f);
        add(out, "FRAME PACING UNEVEN",
            format("Frame times swing {:.1} ms around {:.1} ms: that reads as stutter even at a fine average. Cap FPS "
                   "in Brasket's F1 settings near your 1% low (try {:.0}); if you see flicker or ghosting, turn frame "
                   "generation off.",
                   jitter, mean, cap),
            4.0f);
    }
    float per_min = all.hitches_per_min();
    if (per_min > 4.0f) {
        add(out, format("{:.0} HITCHES PER MINUTE", per_min),
            "Turn on the hitch damper; lower traffic; the hotspot list shows where.", 3.5f);
    }
}

void hotspots(const Inputs& in, Vec<Advice>& out) {
    // The whole map's rate; a floor keeps a nearly hitch-free store from
    // calling every cell with a few hitches a hotspot.
    float usual = at_least(in.s.overall.hitch_rate(), 0.1f);
    // At most three cells, each with 300 frames, 5 hitches and three times the usual rate. At a
    // usual rate of 2 per 1000 frames a cell needs 6. The floor on usual also keeps the division
    // in the text below away from zero.
    for (size_t at : worst_cells(in.s, 3, 300, 5, 3.0f * usual)) {
        const CellEntry& c = in.s.cells[at];
        add(out,
            format("HOTSPOT {:.0},{:.0}: {} HITCHES", cell_centre(c.key.cx), cell_centre(c.key.cy), c.stat.hitches),
            format("{:.1}x the usual hitch rate, {:.1} fps there. Expect stutter in this area; the damper softens it.",
                   c.stat.hitch_rate() / usual, c.stat.avg_fps()),
            2.0f);
    }
}

void benchmarks(const Inputs& in, Vec<Advice>& out) {
    const Vec<BenchRecord>& bench = in.s.bench;
    if (bench.size() < 2) return;
    const BenchRecord& latest = bench.back();
    // Walks back over the newest records while they share the latest one's tier, so that i - 1 is
    // the most recent run on a different tier. For tiers 1, 2, 3, 3 the index stops at 2 and the
    // second record is compared.
    size_t i = bench.size() - 1;
    while (i > 0 && bench[i - 1].tier == latest.tier) --i;
    // Every record is of the same tier, so there is no other tier to set against the latest.
    if (i == 0) return;
    const BenchRecord& other = bench[i - 1];
    add(out,
        format("BENCH {} VS {}: {:+}%", name_of_tier(latest.tier), name_of_tier(other.tier),
               percent(latest.avg_fps / at_least(other.avg_fps, 0.01f) - 1.0f)),
        format("avg {:.1} vs {:.1}, 1% low {:.1} vs {:.1}. Same route both times makes this exact.", latest.avg_fps,
               other.avg_fps, latest.low1_fps, other.low1_fps),
        1.3f);
}

void mod_cost(const Inputs& in, Vec<Advice>& out) {
    // Waits for more than 100 ticks, so that a few slow ones don't decide the average; it also
    // keeps the divisor above zero.
    if (in.s.cost_ticks <= 100) return;
    float us_per_step = static_cast<float>(in.s.cost_us) / static_cast<float>(in.s.cost_ticks);
    if (!(us_per_step > 300.0f)) return;
    add(out, format("MOD COSTS {:.2} MS PER TICK", us_per_step / 1000.0f),
        "Turn off the graph or full stats, or the culler, to lighten it.", 2.0f);
}

// ---- [SECTION] ranking -------------------------------------------------------------

// Scores as a total order: the float's bits as a signed integer, with the
// magnitude bits of negative values flipped (-NaN < -inf < -0 < +0 < +inf < NaN).
int32_t score_order(float score) {
    // A plain float comparison is false both ways for NaN, which would leave the sorting without a
    // consistent order. Comparing integers avoids that.
    int32_t bits = __builtin_bit_cast(int32_t, score);
    // The shift gives all ones for a negative score and zero otherwise, so only negatives are
    // flipped. Without the flip -2 would sort above -1, as its magnitude bits are larger. Negative
    // scores do occur, when a rule fires on hitches while fps went up.
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}

// Highest score first; entries with equal scores keep their order. The list
// holds a few dozen entries at most.
void rank(Vec<Advice>& list) {
    // Insertion sort by swapping neighbours. The strict comparison stops at an equal score, which
    // is what preserves the order in which the rules ran.
    for (size_t i = 1; i < list.size(); ++i)
        for (size_t j = i; j > 0 && score_order(list[j - 1].score) < score_order(list[j].score); --j)
            std::swap(list[j - 1], list[j]);
}

// The coordinates settle equal hitch counts; without them the order would depend on when each cell
// was first visited.
bool ranks_before(const CellEntry& a, const CellEntry& b) {
    if (a.stat.hitches != b.stat.hitches) return a.stat.hitches > b.stat.hitches;
    if (a.key.cx != b.key.cx) return a.key.cx < b.key.cx;
    return a.key.cy < b.key.cy;
}

}  // namespace

int32_t percent(float value) {
    float p = value * 100.0f;
    // Only NaN differs from itself. It has to leave here, since it would pass both range checks
    // below and reach the cast.
    if (p != p) return 0;
    // The cast below cuts toward zero, so half a unit is added away from zero first: 12.5 becomes
    // 13 and -12.5 becomes -13.
    p += p < 0 ? -0.5f : 0.5f;
    // Converting a float outside the int32_t range is undefined, so the limits are tested before
    // the cast. The upper bound is 2^31 because INT32_MAX itself has no exact float.
    if (p >= 2147483648.0f) return INT32_MAX;
    if (p <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(p);
}

String condition_label(Str key) {
    struct Band {
        Str prefix;
        Str format;
        uint64_t step;
        uint64_t span;
        Str whole;  // band 3's range, which reads as open-ended
        Str open;
    };
    // Each band n covers step × n to step × n + span: veh2 reads 200-299 VEHICLES, ped2 100-149
    // PEDS and obj2 4K-6K OBJECTS. The whole text must match what the format gives for band 3, or
    // the open-ended form is never put in.
    static constexpr Band kBands[] = {
        {"veh", "{}-{} VEHICLES", 100, 99, "300-399", "300+"},
        {"ped", "{}-{} PEDS", 50, 49, "150-199", "150+"},
        {"obj", "{}K-{}K OBJECTS", 2, 2, "6K-8K", "6K+"},
    };
    for (const Band& b : kBands) {
        if (!starts_with(key, b.prefix)) continue;
        // band_number limits n so that even the largest row, 100 × n + 99, fits in 64 bits.
        uint64_t n = band_number(key.substr(b.prefix.size()));
        return replace_once(format(b.format, b.step * n, b.step * n + b.span), b.whole, b.open);
    }
    // Keys that aren't density bands, such as wx_rain, are their own label.
    return String(key);
}

std::optional<ConditionComparison> compare_conditions(const InsightStore& s, Str a, Str b) {
    ConditionComparison r;
    // A missing key leaves the default record with 0 frames, so it fails the frame test below just
    // as a thin one does.
    if (const FrameStat* stat = condition(s, a)) r.a = *stat;
    if (const FrameStat* stat = condition(s, b)) r.b = *stat;
    if (r.a.frames < kConditionFrames || r.b.frames < kConditionFrames) return std::nullopt;
    float fps_b = at_least(r.b.avg_fps(), 0.01f);
    // Example: 45 fps in A against 60 in B is a drop of 0.25; a faster A gives a negative drop.
    r.drop = 1.0f - r.a.avg_fps() / fps_b;
    float rate_a = r.a.hitch_rate();
    float rate_b = r.b.hitch_rate();
    // Dividing by a rate near zero would give huge ratios. When B has at most 0.05 hitches per
    // 1000 frames, the ratio is set to 10 if A has more than 0.5, else to 1.
    r.ratio = rate_b > 0.05f ? rate_a / rate_b : rate_a > 0.5f ? 10.0f : 1.0f;
    return r;
}

Vec<size_t> worst_cells(const InsightStore& s, size_t count, uint64_t min_frames, uint64_t min_hitches,
                        float min_rate) {
    // Positions of the best candidates so far, kept sorted and never longer than count after a
    // step, so the full cell list needs no sorting or copying.
    Vec<size_t> top;
    for (size_t i = 0; i < s.cells.size(); ++i) {
        const CellEntry& c = s.cells[i];
        if (c.stat.frames < min_frames || c.stat.hitches < min_hitches || !(c.stat.hitch_rate() >= min_rate)) continue;
        size_t at = top.size();
        while (at > 0 && ranks_before(c, s.cells[top[at - 1]])) --at;
        // The cell ranks behind a full list. This also covers a count of 0.
        if (at >= count) continue;
        // Example with a count of 3: hitches 9, 7, 5 and a new cell with 8 become 9, 8, 7, 5, and
        // the pop removes the 5.
        top.insert(at, i);
        if (top.size() > count) top.pop();
    }
    return top;
}

// Cell 0 gives 100 and cell -1 gives -100.
float cell_centre(int32_t c) { return (static_cast<float>(c) + 0.5f) * 200.0f; }

Vec<Advice> build_advice(const InsightStore& s, float target_fps, bool auto_on, uint64_t tier) {
    const Inputs in{s, target_fps, auto_on, tier};
    Vec<Advice> out;
    // The order of these calls decides ties: interiors and damper both score 1.0, so interiors is
    // listed first. Moving a call changes the list for equal scores.
    collecting_data(in, out);
    best_look(in, out);
    tier_steps(in, out);
    auto_tier(in, out);
    density_bands(in, out);
    weather(in, out);
    fast_driving(in, out);
    camera_turns(in, out);
    night(in, out);
    interiors(in, out);
    damper(in, out);
    pacing_and_hitches(in, out);
    hotspots(in, out);
    benchmarks(in, out);
    mod_cost(in, out);
    rank(out);
    return out;
}

}  // namespace fps
