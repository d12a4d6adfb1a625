// The insight store: its accumulators and estimators, the per-frame and
// per-step accumulation and the benchmark history. insights/data.txt, its
// tolerant reader, and loading and saving the store are in insights_data.cpp.
//
// [SECTION] accumulators and estimators
// [SECTION] per frame
// [SECTION] per step, benchmarks, advice
#include "insights.h"
#include "insights_internal.h"

#include "fps_state.h"

#include "num.h"
#include "stats.h"

#include <algorithm>

namespace fps {

namespace {

using quorl::rt::Vec;

constexpr uint64_t kPlayStepCapMs = 5000;

// A non-negative float truncated to an integer, saturating; NaN and
// negatives give 0.
inline uint64_t truncate_u64(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

// floor(v) as a signed 32-bit integer, saturating; NaN gives 0.
inline int32_t floor_i32(float v) {
    if (v != v) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    int64_t t = static_cast<int64_t>(v);
    if (static_cast<float>(t) > v) --t;
    return static_cast<int32_t>(t);
}

}  // namespace

// ---- [SECTION] accumulators and estimators ------------------------------------

float FrameStat::avg_fps() const {
    if (frames == 0) return 0.0f;
    const float mean = static_cast<float>(sum_ms / static_cast<double>(frames));
    return mean == 0.0f ? 0.0f : 1000.0f / mean;
}

float FrameStat::hitch_rate() const {
    if (frames == 0) return 0.0f;
    return static_cast<float>(hitches) * 1000.0f / static_cast<float>(frames);
}

float FrameStat::hitches_per_min() const {
    if (!(sum_ms > 0.0)) return 0.0f;
    return static_cast<float>(static_cast<double>(hitches) * 60000.0 / sum_ms);
}

float jitter_ms(const FrameStat& s) {
    if (s.frames == 0) return 0.0f;
    const double n = static_cast<double>(s.frames);
    const double mean = s.sum_ms / n;
    const double variance = s.sum_sq_ms / n - mean * mean;
    return stats_sqrt(static_cast<float>(variance > 0.0 ? variance : 0.0));
}

size_t histogram_bucket(float ms) {
    // NaN, which the sampler never passes, lands in the first bucket.
    if (!(ms >= 50.0f)) return ms > 0.0f ? static_cast<size_t>(ms) : 0;
    if (ms < 100.0f) {
        const size_t b = 50 + static_cast<size_t>((ms - 50.0f) / 5.0f);
        return b < 59 ? b : 59;
    }
    if (ms < 500.0f) {
        const size_t b = 60 + static_cast<size_t>((ms - 100.0f) / 25.0f);
        return b < 75 ? b : 75;
    }
    return 76;
}

double bucket_mid_ms(size_t bucket) {
    if (bucket < 50) return static_cast<double>(bucket) + 0.5;
    if (bucket < 60) return 50.0 + 5.0 * static_cast<double>(bucket - 50) + 2.5;
    if (bucket < 76) return 100.0 + 25.0 * static_cast<double>(bucket - 60) + 12.5;
    return 600.0;
}

void FrameTimeHistogram::add(float ms) {
    uint32_t& c = counts[histogram_bucket(ms)];
    if (c != UINT32_MAX) ++c;
}

float low_fps(const FrameTimeHistogram& h, float fraction) {
    uint64_t total = 0;
    for (uint32_t c : h.counts) total += c;
    if (total == 0) return 0.0f;
    uint64_t want = truncate_u64(fraction * static_cast<float>(total));
    if (want < 1) want = 1;
    uint64_t taken = 0;
    double sum = 0.0;
    for (size_t b = kHistogramBuckets; b-- > 0 && taken < want;) {
        const uint64_t count = h.counts[b];
        if (count == 0) continue;
        const uint64_t take = count < want - taken ? count : want - taken;
        sum += static_cast<double>(take) * bucket_mid_ms(b);
        taken += take;
    }
    const float mean = static_cast<float>(sum / static_cast<double>(taken));
    return mean == 0.0f ? 0.0f : 1000.0f / mean;
}

CellKey cell_of(float x, float y) { return CellKey{floor_i32(x / 200.0f), floor_i32(y / 200.0f)}; }

// ---- [SECTION] per frame ------------------------------------------------------

namespace {

inline Str cell_key_text(const CellKey& k) { return Str(reinterpret_cast<const char*>(&k), sizeof(CellKey)); }

// The position of a condition key's entry, inserted with zeros when new.
uint32_t condition_slot(InsightStore& s, Str key) {
    size_t at = s.conditions.find(key);
    if (at == s.conditions.npos) {
        s.conditions.add(ConditionEntry{String(key), FrameStat{}});
        at = s.conditions.size() - 1;
    }
    return static_cast<uint32_t>(at);
}

// Drops the rarely visited cells: every cell counted no more often than the
// one a quarter up the list of frame counts. Runs only when the map is full
// and a new cell comes, so its sort and rebuild are rare.
void prune_cells(InsightStore& s) {
    Vec<uint64_t> counts;
    counts.reserve(s.cells.size());
    for (const CellEntry& e : s.cells) counts.push(e.stat.frames);
    std::sort(counts.begin(), counts.end());
    const uint64_t threshold = counts[counts.size() / 4];
    Vec<CellEntry> all = s.cells.take();
    for (CellEntry& e : all)
        if (e.stat.frames > threshold) s.cells.add(static_cast<CellEntry&&>(e));
    ++s.layout;
}

uint32_t cell_slot(InsightStore& s, CellKey key) {
    size_t at = s.cells.find(cell_key_text(key));
    if (at == s.cells.npos) {
        if (s.cells.size() >= kMaxCells) prune_cells(s);
        s.cells.add(CellEntry{key, FrameStat{}});
        at = s.cells.size() - 1;
    }
    return static_cast<uint32_t>(at);
}

constexpr Str kWeatherKeys[] = {"wx_clear", "wx_cloud", "wx_rain", "wx_storm", "wx_fog", "wx_other"};
constexpr Str kMotionKeys[] = {"mv_drive", "mv_fast", "mv_still", "mv_foot"};
constexpr Str kCameraKeys[] = {"cam_calm", "cam_turn"};
constexpr Str kNightKeys[] = {"day", "night"};
constexpr Str kInsideKeys[] = {"outside", "inside"};
constexpr Str kDamperKeys[] = {"damp_off", "damp_on"};

// "{prefix}{n}" into buf (at least 24 bytes).
inline Str band_key(char* buf, const char (&prefix)[4], uint64_t n) {
    buf[0] = prefix[0];
    buf[1] = prefix[1];
    buf[2] = prefix[2];
    return Str(buf, 3 + static_cast<size_t>(quorl::rt::u64_to_chars(buf + 3, n)));
}

void keys_of(const ContextKey& k, ConditionKeyText& out) {
    out.keys[0] = band_key(out.veh, "veh", k.veh);
    out.keys[1] = band_key(out.ped, "ped", k.ped);
    out.keys[2] = band_key(out.obj, "obj", k.obj);
    out.keys[3] = kWeatherKeys[k.weather];
    out.keys[4] = kMotionKeys[k.motion];
    out.keys[5] = kCameraKeys[k.camera];
    out.keys[6] = kNightKeys[k.night];
    out.keys[7] = kInsideKeys[k.inside];
    out.keys[8] = kDamperKeys[k.damper];
}

// Finds (or makes) the ten entries of a context; the conditions first, since
// making the cell may prune the cells but never moves a condition.
void resolve_slots(InsightStore& s, const ContextKey& key) {
    FrameSlots& f = s.slots;
    ConditionKeyText text;
    keys_of(key, text);
    f.condition_bound = 0;
    for (size_t i = 0; i < kConditionKeys; ++i) {
        f.conditions[i] = condition_slot(s, text.keys[i]);
        if (f.conditions[i] >= f.condition_bound) f.condition_bound = f.conditions[i] + 1;
    }
    f.cell = cell_slot(s, key.cell);
    for (size_t i = 0; i < kConditionKeys; ++i) f.stats[i] = &s.conditions[f.conditions[i]].stat;
    f.stats[kConditionKeys] = &s.cells[f.cell].stat;
    f.conditions_at = s.conditions.begin();
    f.cells_at = s.cells.begin();
    f.key = key;
    f.layout = s.layout;
    f.valid = true;
}

// The slots still name entries of this store (also when someone emptied a
// map behind the store's back).
inline bool slots_fit(const InsightStore& s) {
    const FrameSlots& f = s.slots;
    return f.valid && f.layout == s.layout && f.cell < s.cells.size() && f.condition_bound <= s.conditions.size() &&
           f.conditions_at == s.conditions.begin() && f.cells_at == s.cells.begin();
}

}  // namespace

namespace {

// The 46 bytes of a context sample's fields, compared as words: the figures
// by their bits (a NaN speed is the same NaN), the flags as bytes. The two
// bytes of padding at the end are left out.
static_assert(sizeof(ContextSample) == 48 && offsetof(ContextSample, valid) == 45);
template <class T>
inline T word_at(const ContextSample& c, size_t at) {
    T w;
    __builtin_memcpy(&w, reinterpret_cast<const char*>(&c) + at, sizeof w);
    return w;
}
inline bool same_sample(const ContextSample& a, const ContextSample& b) {
    uint64_t d = 0;
#pragma GCC unroll 8
    for (size_t at = 0; at < 40; at += 8) d |= word_at<uint64_t>(a, at) ^ word_at<uint64_t>(b, at);
    d |= word_at<uint32_t>(a, 40) ^ word_at<uint32_t>(b, 40);
    d |= word_at<uint16_t>(a, 44) ^ word_at<uint16_t>(b, 44);
    return d == 0;
}

// One frame added to a record: the frame time and its square in one packed
// addition of the two sums, which lie side by side (each sum gets the same
// double-precision addition as on its own).
typedef double FrameSums __attribute__((vector_size(16)));
static_assert(offsetof(FrameStat, sum_sq_ms) == offsetof(FrameStat, sum_ms) + sizeof(double));
inline void add_frame(FrameStat& s, FrameSums d, uint64_t hitch) {
    FrameSums sums;
    __builtin_memcpy(&sums, &s.sum_ms, sizeof sums);
    sums += d;
    __builtin_memcpy(&s.sum_ms, &sums, sizeof sums);
    ++s.frames;
    s.hitches += hitch;
}

}  // namespace

ContextKey context_key(const ContextSample& c) {
    ContextKey k;
    k.veh = c.vehicles / 100;
    k.ped = c.peds / 50;
    k.obj = c.objects / 2000;
    k.weather = c.weather_class < 5 ? c.weather_class : 5;
    // A NaN speed is not below anything: it counts as moving.
    if (c.in_vehicle)
        k.motion = c.speed < 25.0f ? 0 : 1;
    else
        k.motion = c.speed < 1.0f ? 2 : 3;
    k.camera = c.camera_turn >= 90.0f ? 1 : 0;
    k.night = c.night;
    k.inside = c.inside;
    k.damper = c.damper_active;
    k.cell = cell_of(c.x, c.y);
    return k;
}

namespace {

// A frame of a new sample: its key, and the entries again when the key or the
// store's layout changed. Apart from the frame's own few additions, so that
// these rare steps' stack and registers cost the common frame nothing.
[[gnu::noinline]] void follow_context(InsightStore& s, const ContextSample& context) {
    const ContextKey key = context_key(context);
    if (!(slots_fit(s) && s.slots.key == key)) resolve_slots(s, key);
    s.slots.sample = context;
}

}  // namespace

size_t condition_keys(const ContextSample& c, ConditionKeyText& out) {
    keys_of(context_key(c), out);
    return kConditionKeys;
}

void accumulate_frame(InsightStore& s, float ms, bool hitch, uint64_t tier, const ContextSample& context) {
    const double d = ms;
    const FrameSums sums = {d, d * d};
    const uint64_t h = hitch;
    TierRecord& t = s.tiers[tier_index(tier)];
    add_frame(t.stat, sums, h);
    t.histogram.add(ms);
    add_frame(s.overall, sums, h);
    if (!context.valid) return;

    // The context changes every 500 ms at most: a frame of the same sample
    // as the last has the same key.
    if (!(slots_fit(s) && same_sample(s.slots.sample, context))) follow_context(s, context);
    FrameStat* const* stats = s.slots.stats;
#pragma GCC unroll 16
    for (size_t i = 0; i <= kConditionKeys; ++i) add_frame(*stats[i], sums, h);
}

// ---- [SECTION] per step, benchmarks, advice -----------------------------------

void add_play_time(InsightStore& s, uint64_t now_ms, uint64_t tier, bool auto_on) {
    uint64_t step = quorl::rt::elapsed(s.last_play_ms, now_ms);
    if (step > kPlayStepCapMs) step = kPlayStepCapMs;
    s.last_play_ms = now_ms;
    TierRecord& t = s.tiers[tier_index(tier)];
    t.time_ms += step;
    if (auto_on) t.auto_ms += step;
    s.play_ms += step;
}

void count_cost_tick(InsightStore& s) { ++s.cost_ticks; }

void add_cost_us(InsightStore& s, uint64_t us) { s.cost_us += us; }

void push_bench(InsightStore& s, uint64_t tier, float avg, float low1, float low01, float target_fps, bool auto_on,
                uint64_t tier_in_effect) {
    // A hand-edited file may have brought more than 50: the oldest go first.
    while (s.bench.size() >= kMaxBenchRecords) s.bench.remove(0);
    s.bench.push(BenchRecord{tier_index(tier), avg, low1, low01});
    refresh_advice(s, target_fps, auto_on, tier_in_effect);
}

void refresh_advice(InsightStore& s, float target_fps, bool auto_on, uint64_t tier) {
    s.advice = build_advice(s, target_fps, auto_on, tier);
    s.advice_due = false;
}

}  // namespace fps
