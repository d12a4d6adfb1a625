// The insight store: its accumulators and estimators, the per-frame and
// per-step accumulation, the benchmark history, and insights/data.txt with
// its tolerant reader.
//
// [SECTION] accumulators and estimators
// [SECTION] per frame
// [SECTION] per step, benchmarks, advice
// [SECTION] data.txt
// [SECTION] load, save, reset
#include "insights.h"

#include "fps_state.h"
#include "fw_tiers.h"

#include "fmt.h"
#include "log.h"
#include "num.h"
#include "storage.h"
#include "stats.h"

#include <algorithm>

namespace fps {

namespace {

using quorl::rt::Vec;

constexpr Str kDataPath = "insights/data.txt";
constexpr Str kReportPath = "insights/insights.txt";
constexpr uint64_t kPlayStepCapMs = 5000;
constexpr uint64_t kLastTier = kInsightTiers - 1;

inline uint64_t tier_index(uint64_t tier) { return tier < kLastTier ? tier : kLastTier; }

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

void FrameStat::add(float ms, bool hitch) {
    const double d = ms;
    ++frames;
    sum_ms += d;
    sum_sq_ms += d * d;
    if (hitch) ++hitches;
}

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

// The entry of a condition key, inserted with zeros when new.
FrameStat& condition_stat(InsightStore& s, Str key) {
    size_t at = s.conditions.find(key);
    if (at == s.conditions.npos) {
        s.conditions.add(ConditionEntry{String(key), FrameStat{}});
        at = s.conditions.size() - 1;
    }
    return s.conditions[at].stat;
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
}

FrameStat& cell_stat(InsightStore& s, CellKey key) {
    size_t at = s.cells.find(cell_key_text(key));
    if (at == s.cells.npos) {
        if (s.cells.size() >= kMaxCells) prune_cells(s);
        s.cells.add(CellEntry{key, FrameStat{}});
        at = s.cells.size() - 1;
    }
    return s.cells[at].stat;
}

constexpr Str kWeatherKeys[] = {"wx_clear", "wx_cloud", "wx_rain", "wx_storm", "wx_fog", "wx_other"};

// "{prefix}{n}" into buf (at least 24 bytes).
inline Str band_key(char* buf, const char (&prefix)[4], uint64_t n) {
    buf[0] = prefix[0];
    buf[1] = prefix[1];
    buf[2] = prefix[2];
    return Str(buf, 3 + static_cast<size_t>(quorl::rt::u64_to_chars(buf + 3, n)));
}

}  // namespace

size_t condition_keys(const ContextSample& c, ConditionKeyText& out) {
    Str* k = out.keys;
    k[0] = band_key(out.veh, "veh", c.vehicles / 100);
    k[1] = band_key(out.ped, "ped", c.peds / 50);
    k[2] = band_key(out.obj, "obj", c.objects / 2000);
    k[3] = kWeatherKeys[c.weather_class < 5 ? c.weather_class : 5];
    // A NaN speed is not below anything: it counts as moving fast.
    if (c.in_vehicle)
        k[4] = c.speed < 25.0f ? "mv_drive" : "mv_fast";
    else
        k[4] = c.speed < 1.0f ? "mv_still" : "mv_foot";
    k[5] = c.camera_turn >= 90.0f ? "cam_turn" : "cam_calm";
    k[6] = c.night ? "night" : "day";
    k[7] = c.inside ? "inside" : "outside";
    k[8] = c.damper_active ? "damp_on" : "damp_off";
    return kConditionKeys;
}

void accumulate_frame(InsightStore& s, float ms, bool hitch, uint64_t tier, const ContextSample& context) {
    TierRecord& t = s.tiers[tier_index(tier)];
    t.stat.add(ms, hitch);
    t.histogram.add(ms);
    s.overall.add(ms, hitch);
    if (!context.valid) return;

    ConditionKeyText keys;
    condition_keys(context, keys);
    for (Str key : keys.keys) condition_stat(s, key).add(ms, hitch);
    cell_stat(s, cell_of(context.x, context.y)).add(ms, hitch);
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
}

// ---- [SECTION] data.txt -------------------------------------------------------

namespace {

bool key_less(Str a, Str b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

bool cell_less(const CellKey& a, const CellKey& b) { return a.cx != b.cx ? a.cx < b.cx : a.cy < b.cy; }

Vec<uint32_t> positions(size_t n) {
    Vec<uint32_t> at;
    at.reserve(n);
    for (size_t i = 0; i < n; ++i) at.push(static_cast<uint32_t>(i));
    return at;
}

}  // namespace

Vec<uint32_t> conditions_in_key_order(const InsightStore& s) {
    Vec<uint32_t> at = positions(s.conditions.size());
    std::sort(at.begin(), at.end(),
              [&](uint32_t a, uint32_t b) { return key_less(s.conditions[a].key.view(), s.conditions[b].key.view()); });
    return at;
}

Vec<uint32_t> cells_in_key_order(const InsightStore& s) {
    Vec<uint32_t> at = positions(s.cells.size());
    std::sort(at.begin(), at.end(), [&](uint32_t a, uint32_t b) { return cell_less(s.cells[a].key, s.cells[b].key); });
    return at;
}

String data_text(const InsightStore& s) {
    using quorl::rt::append_u64;
    using quorl::rt::format_to;
    String out;
    // About what each line takes, so that the text grows once.
    out.reserve(64 + kInsightTiers * (96 + kHistogramBuckets * 4) + s.conditions.size() * 64 +
                s.cells.size() * 56 + s.bench.size() * 40);
    out.append("v 1\n");
    format_to(out, "sess {} {}\ncost {} {}\n", s.sessions, s.play_ms, s.cost_ticks, s.cost_us);
    for (uint32_t i = 0; i < kInsightTiers; ++i) {
        const TierRecord& t = s.tiers[i];
        format_to(out, "tier {} {} {} {} {:.3} {:.3} {} ", i, t.time_ms, t.auto_ms, t.stat.frames, t.stat.sum_ms,
                  t.stat.sum_sq_ms, t.stat.hitches);
        for (size_t b = 0; b < kHistogramBuckets; ++b) {
            if (b != 0) out.push(',');
            append_u64(out, t.histogram.counts[b]);
        }
        out.push('\n');
    }
    for (uint32_t at : conditions_in_key_order(s)) {
        const ConditionEntry& e = s.conditions[at];
        format_to(out, "ctx {} {} {:.3} {:.3} {}\n", e.key, e.stat.frames, e.stat.sum_ms, e.stat.sum_sq_ms,
                  e.stat.hitches);
    }
    for (uint32_t at : cells_in_key_order(s)) {
        const CellEntry& e = s.cells[at];
        format_to(out, "cell {} {} {} {:.3} {}\n", e.key.cx, e.key.cy, e.stat.frames, e.stat.sum_ms, e.stat.hitches);
    }
    for (const BenchRecord& b : s.bench)
        format_to(out, "bench {} {:.2} {:.2} {:.2}\n", b.tier, b.avg_fps, b.low1_fps, b.low01_fps);
    return out;
}

namespace {

// An optional "+" and decimal digits up to `max`; anything else reads as 0.
uint64_t read_unsigned(Str t, uint64_t max) {
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return 0;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 0;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (max - d) / 10) return 0;
        v = v * 10 + d;
    }
    return v;
}

int32_t read_i32(Str t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || t[0] == '+') return 0;  // a second sign
    const uint64_t v = read_unsigned(t, negative ? 2147483648ull : 2147483647ull);
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

// A finite decimal number; anything else (infinities and NaN included) reads as 0.
double read_fraction(Str t) {
    double v = 0.0;
    if (!quorl::rt::parse_f64(t, &v) || !__builtin_isfinite(v)) return 0.0;
    return v;
}

inline bool is_token_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The tokens of one line: at most kMax are kept, all are counted.
struct Tokens {
    static constexpr size_t kMax = 10;
    Str at[kMax];
    size_t count = 0;
    Str operator[](size_t i) const { return i < count && i < kMax ? at[i] : Str(); }
};

Tokens tokenize(Str line) {
    Tokens t;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_token_space(line[i])) ++i;
        if (i == line.size()) break;
        const size_t start = i;
        while (i < line.size() && !is_token_space(line[i])) ++i;
        if (t.count < Tokens::kMax) t.at[t.count] = line.substr(start, i - start);
        ++t.count;
    }
    return t;
}

void read_tier(InsightStore& s, const Tokens& t) {
    const uint64_t index = read_unsigned(t[1], UINT64_MAX);
    if (index > kLastTier) return;
    TierRecord r;
    r.time_ms = read_unsigned(t[2], UINT64_MAX);
    r.auto_ms = read_unsigned(t[3], UINT64_MAX);
    r.stat.frames = read_unsigned(t[4], UINT64_MAX);
    r.stat.sum_ms = read_fraction(t[5]);
    r.stat.sum_sq_ms = read_fraction(t[6]);
    r.stat.hitches = read_unsigned(t[7], UINT64_MAX);
    Str parts = t[8];
    for (size_t b = 0; b < kHistogramBuckets && !parts.empty(); ++b) {
        const size_t comma = parts.find(',');
        r.histogram.counts[b] = static_cast<uint32_t>(read_unsigned(parts.substr(0, comma), UINT32_MAX));
        if (comma == Str::npos) break;
        parts.remove_prefix(comma + 1);
    }
    s.tiers[index] = r;
}

void read_line(InsightStore& s, Str line) {
    const Tokens t = tokenize(line);
    if (t.count == 0) return;
    const Str kind = t[0];
    if (kind == "sess") {
        s.sessions = read_unsigned(t[1], UINT64_MAX);
        s.play_ms = read_unsigned(t[2], UINT64_MAX);
    } else if (kind == "cost") {
        s.cost_ticks = read_unsigned(t[1], UINT64_MAX);
        s.cost_us = read_unsigned(t[2], UINT64_MAX);
    } else if (kind == "tier") {
        read_tier(s, t);
    } else if (kind == "ctx" && t.count >= 6) {
        FrameStat st{read_unsigned(t[2], UINT64_MAX), read_fraction(t[3]), read_fraction(t[4]),
                     read_unsigned(t[5], UINT64_MAX)};
        s.conditions.put(ConditionEntry{String(t[1]), st});
    } else if (kind == "cell" && t.count >= 6) {
        const CellKey key{read_i32(t[1]), read_i32(t[2])};
        FrameStat st{read_unsigned(t[3], UINT64_MAX), read_fraction(t[4]), 0.0, read_unsigned(t[5], UINT64_MAX)};
        s.cells.put(CellEntry{key, st});
    } else if (kind == "bench" && t.count >= 5) {
        s.bench.push(BenchRecord{tier_index(read_unsigned(t[1], UINT64_MAX)), static_cast<float>(read_fraction(t[2])),
                                 static_cast<float>(read_fraction(t[3])), static_cast<float>(read_fraction(t[4]))});
    }
}

// Everything data.txt holds back to nothing; the advice and the running
// session's marks stay.
void clear_saved(InsightStore& s) {
    s.bench.clear();
    s.sessions = 0;
    s.play_ms = 0;
    for (TierRecord& t : s.tiers) t = TierRecord{};
    s.conditions.clear();
    s.cells.clear();
    s.cost_ticks = 0;
    s.cost_us = 0;
    s.overall = FrameStat{};
}

}  // namespace

void read_data_text(InsightStore& s, Str text) {
    clear_saved(s);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        Str line = text.substr(0, end);
        text.remove_prefix(end == Str::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        read_line(s, line);
    }
    for (const TierRecord& t : s.tiers) {
        s.overall.frames += t.stat.frames;
        s.overall.sum_ms += t.stat.sum_ms;
        s.overall.sum_sq_ms += t.stat.sum_sq_ms;
        s.overall.hitches += t.stat.hitches;
    }
}

// ---- [SECTION] load, save, reset ----------------------------------------------

void load_insights(InsightStore& s, quorl::Runtime& r, uint64_t now_ms, float target_fps, bool auto_on,
                   uint64_t tier) {
    quorl::rt::Result<String> text = quorl::read_text(r, kDataPath);
    if (text)
        read_data_text(s, text->view());
    else
        clear_saved(s);  // missing or unreadable: a fresh store, nothing logged
    ++s.sessions;
    s.last_play_ms = now_ms;
    s.save_mark = now_ms;
    s.loaded = true;
    refresh_advice(s, target_fps, auto_on, tier);
}

bool save_insights(InsightStore& s, quorl::Runtime& r, float target_fps, bool auto_on, uint64_t tier) {
    // Before the start hook loaded the file, the store knows nothing, and
    // writing it would wipe the sessions on disk.
    if (!s.loaded) return false;
    const String data = data_text(s);
    if (quorl::rt::Status st = quorl::write_file(r, kDataPath, data.view()); !st) {
        String line;
        quorl::rt::format_to(line, "quorl_fps: can't save insights: {}", st.error());
        quorl::rt::log_line(line.view());
        return false;
    }
    const String report = write_report(s, target_fps, auto_on, tier);
    (void)quorl::write_file(r, kReportPath, report.view());  // the report's failure is silent
    return true;
}

void reset_insights(InsightStore& s, quorl::Runtime& r, float target_fps, bool auto_on, uint64_t tier) {
    clear_saved(s);
    s.sessions = 1;
    // Forgetting is the user's word on what the file should hold, loaded or not.
    s.loaded = true;
    refresh_advice(s, target_fps, auto_on, tier);
    (void)save_insights(s, r, target_fps, auto_on, tier);
}

}  // namespace fps
