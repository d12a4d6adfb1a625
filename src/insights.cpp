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

Vec<uint32_t> positions(size_t n) {
    Vec<uint32_t> at;
    at.reserve(n);
    for (size_t i = 0; i < n; ++i) at.push(static_cast<uint32_t>(i));
    return at;
}

// A cell's key as one number that sorts by cx, then cy.
inline uint64_t cell_order(const CellKey& k) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(k.cx) ^ 0x80000000u) << 32) |
           (static_cast<uint32_t>(k.cy) ^ 0x80000000u);
}

// The file's text, put together a line at a time in a buffer of its own and
// added to the text in one piece: a full store has thousands of lines, and
// a piece at a time would cost a copy call for every number and space.
class LineWriter {
public:
    explicit LineWriter(String& out) : m_out(out) {}
    LineWriter& text(Str s) {
        copy(s.data(), s.size());
        return *this;
    }
    LineWriter& num(uint64_t v) {
        if (m_len + 24 > sizeof m_buf) flush();
        m_len += static_cast<size_t>(quorl::rt::u64_to_chars(m_buf + m_len, v));
        return *this;
    }
    LineWriter& num(int32_t v) {
        if (v >= 0) return num(static_cast<uint64_t>(v));
        copy("-", 1);
        return num(static_cast<uint64_t>(-static_cast<int64_t>(v)));
    }
    LineWriter& fixed(double v, unsigned decimals) {
        m_scratch.clear();
        quorl::rt::append_fixed(m_scratch, v, decimals);
        copy(m_scratch.data(), m_scratch.size());
        return *this;
    }
    void end() {
        copy("\n", 1);
        flush();
    }

private:
    void flush() {
        m_out.append(m_buf, m_len);
        m_len = 0;
    }
    // Whatever does not fit (a very long key read from a hand-edited file)
    // goes to the text directly.
    void copy(const char* p, size_t n) {
        if (m_len + n > sizeof m_buf) flush();
        if (n > sizeof m_buf) {
            m_out.append(p, n);
            return;
        }
        for (size_t i = 0; i < n; ++i) m_buf[m_len + i] = p[i];
        m_len += n;
    }

    String& m_out;
    String m_scratch;
    char m_buf[1024];
    size_t m_len = 0;
};

}  // namespace

Vec<uint32_t> conditions_in_key_order(const InsightStore& s) {
    Vec<uint32_t> at = positions(s.conditions.size());
    std::sort(at.begin(), at.end(),
              [&](uint32_t a, uint32_t b) { return key_less(s.conditions[a].key.view(), s.conditions[b].key.view()); });
    return at;
}

namespace {

Vec<uint32_t> cells_in_key_order(std::span<const CellEntry> cells) {
    struct Ordered {
        uint64_t order;
        uint32_t at;
    };
    Vec<Ordered> keys;
    keys.reserve(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) keys.push(Ordered{cell_order(cells[i].key), static_cast<uint32_t>(i)});
    std::sort(keys.begin(), keys.end(), [](const Ordered& a, const Ordered& b) { return a.order < b.order; });
    Vec<uint32_t> at;
    at.reserve(keys.size());
    for (const Ordered& k : keys) at.push(k.at);
    return at;
}

// data.txt in three parts: the lines before the cells, the cells' lines
// (those of `order` from `from` to `to`), the lines after them.
void head_lines(const InsightStore& s, String& out) {
    LineWriter w(out);
    w.text("v 1").end();
    w.text("sess ").num(s.sessions).text(" ").num(s.play_ms).end();
    w.text("cost ").num(s.cost_ticks).text(" ").num(s.cost_us).end();
    for (uint32_t i = 0; i < kInsightTiers; ++i) {
        const TierRecord& t = s.tiers[i];
        w.text("tier ").num(uint64_t{i}).text(" ").num(t.time_ms).text(" ").num(t.auto_ms).text(" ");
        w.num(t.stat.frames).text(" ").fixed(t.stat.sum_ms, 3).text(" ").fixed(t.stat.sum_sq_ms, 3).text(" ");
        w.num(t.stat.hitches);
        for (size_t b = 0; b < kHistogramBuckets; ++b) w.text(b == 0 ? " " : ",").num(uint64_t{t.histogram.counts[b]});
        w.end();
    }
    for (uint32_t at : conditions_in_key_order(s)) {
        const ConditionEntry& e = s.conditions[at];
        w.text("ctx ").text(e.key.view()).text(" ").num(e.stat.frames).text(" ").fixed(e.stat.sum_ms, 3).text(" ");
        w.fixed(e.stat.sum_sq_ms, 3).text(" ").num(e.stat.hitches).end();
    }
}

void cell_lines(std::span<const CellEntry> cells, std::span<const uint32_t> order, String& out) {
    LineWriter w(out);
    for (uint32_t at : order) {
        const CellEntry& e = cells[at];
        w.text("cell ").num(e.key.cx).text(" ").num(e.key.cy).text(" ").num(e.stat.frames).text(" ");
        w.fixed(e.stat.sum_ms, 3).text(" ").num(e.stat.hitches).end();
    }
}

void tail_lines(const InsightStore& s, String& out) {
    LineWriter w(out);
    for (const BenchRecord& b : s.bench) {
        w.text("bench ").num(b.tier).text(" ").fixed(b.avg_fps, 2).text(" ").fixed(b.low1_fps, 2).text(" ");
        w.fixed(b.low01_fps, 2).end();
    }
}

// About what each line takes, so that the text grows once.
size_t data_text_size(const InsightStore& s) {
    return 64 + kInsightTiers * (96 + kHistogramBuckets * 4) + s.conditions.size() * 64 + s.cells.size() * 56 +
           s.bench.size() * 40;
}

}  // namespace

Vec<uint32_t> cells_in_key_order(const InsightStore& s) { return cells_in_key_order(s.cells.span()); }

String data_text(const InsightStore& s) {
    String out;
    out.reserve(data_text_size(s));
    head_lines(s, out);
    const Vec<uint32_t> order = cells_in_key_order(s);
    cell_lines(s.cells.span(), order.span(), out);
    tail_lines(s, out);
    return out;
}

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

namespace {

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

// A benchmark figure is kept as a float: a number past a float's range would
// be written as "inf", which reads back as 0, so it reads as 0 at once.
float read_figure(Str t) {
    const float v = static_cast<float>(read_fraction(t));
    return __builtin_isfinite(v) ? v : 0.0f;
}

// ' ', '\t', '\r', '\v' and '\f', by one test of a bit mask.
inline bool is_token_space(char c) {
    constexpr uint64_t kSpaces = (uint64_t{1} << ' ') | (1u << '\t') | (1u << '\r') | (1u << '\v') | (1u << '\f');
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && ((kSpaces >> u) & 1) != 0;
}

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
        s.bench.push(BenchRecord{tier_index(read_unsigned(t[1], UINT64_MAX)), read_figure(t[2]), read_figure(t[3]),
                                 read_figure(t[4])});
    }
}

// ---- The common line, read in one pass ----
// A data.txt of a full store is almost all "cell" lines. As the store writes
// them, "cell CX CY FRAMES SUM HITCHES\n" with one space between fields and
// plain numbers, they are read here field by field as the bytes go by; any
// other shape (signs, other spaces, long or odd numbers, more fields) is left
// to read_line, whose rules these agree with on every line taken here.

// 1 to 19 digits (below 10^19, so no overflow); false for none or more.
inline bool plain_digits(const char*& p, const char* end, uint64_t* out) {
    const char* start = p;
    uint64_t v = 0;
    while (p != end && static_cast<unsigned char>(*p - '0') <= 9) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        ++p;
    }
    const size_t n = static_cast<size_t>(p - start);
    *out = v;
    return n >= 1 && n <= 19;
}

inline bool plain_i32(const char*& p, const char* end, int32_t* out) {
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    uint64_t v = 0;
    if (!plain_digits(p, end, &v) || v > (negative ? 2147483648ull : 2147483647ull)) return false;
    *out = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}

inline bool space_then(const char*& p, const char* end) {
    if (p == end || *p != ' ') return false;
    ++p;
    return true;
}

// The position after the line's end when it was such a cell line, else null.
const char* read_plain_cell(InsightStore& s, const char* p, const char* end) {
    if (end - p < 5 || __builtin_memcmp(p, "cell ", 5) != 0) return nullptr;
    p += 5;
    CellKey key;
    FrameStat st;
    if (!plain_i32(p, end, &key.cx) || !space_then(p, end) || !plain_i32(p, end, &key.cy) ||
        !space_then(p, end) || !plain_digits(p, end, &st.frames) || !space_then(p, end))
        return nullptr;
    double v = 0.0;
    p = quorl::rt::parse_f64_field(p, end, ' ', &v);
    if (!p || !__builtin_isfinite(v)) return nullptr;
    st.sum_ms = v;
    if (!space_then(p, end) || !plain_digits(p, end, &st.hitches)) return nullptr;
    if (p != end && *p != '\n') return nullptr;
    s.cells.put(CellEntry{key, st});
    return p == end ? p : p + 1;
}

// Everything data.txt holds back to nothing; the advice and the running
// session's marks stay.
void clear_saved(InsightStore& s) {
    ++s.layout;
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
    // A large file is mostly cell lines of at least 16 bytes: room for them
    // at once (the map holds at most kMaxCells). A small one grows as it
    // goes, which keeps a small store small.
    if (text.size() >= 64 * 1024) {
        const size_t cells = text.size() / 16;
        s.cells.reserve(cells < kMaxCells ? cells : kMaxCells);
    }
    const char* const text_end = text.data() + text.size();
    while (!text.empty()) {
        if (const char* next = read_plain_cell(s, text.data(), text_end)) {
            text = Str(next, static_cast<size_t>(text_end - next));
            continue;
        }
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

namespace {

// Writes data.txt; "quorl_fps: can't save insights: {error}" when it can't.
bool write_data_file(quorl::Runtime& r, Str data) {
    if (quorl::rt::Status st = quorl::write_file(r, kDataPath, data); !st) {
        String line;
        quorl::rt::format_to(line, "quorl_fps: can't save insights: {}", st.error());
        quorl::rt::log_line(line.view());
        return false;
    }
    return true;
}

}  // namespace

bool save_insights(InsightStore& s, quorl::Runtime& r, float target_fps, bool auto_on, uint64_t tier) {
    // Before the start hook loaded the file, the store knows nothing, and
    // writing it would wipe the sessions on disk.
    if (!s.loaded) return false;
    ++s.saves;  // newer than a spread save under way
    if (!write_data_file(r, data_text(s).view())) return false;
    const String report = write_report(s, target_fps, auto_on, tier);
    (void)quorl::write_file(r, kReportPath, report.view());  // the report's failure is silent
    return true;
}

namespace {

// The figures data.txt and the report are made of, copied.
void copy_saved(const InsightStore& from, InsightStore& to) {
    to.bench = from.bench.clone();
    to.sessions = from.sessions;
    to.play_ms = from.play_ms;
    for (uint32_t i = 0; i < kInsightTiers; ++i) to.tiers[i] = from.tiers[i];
    to.conditions.clear();
    for (const ConditionEntry& e : from.conditions) to.conditions.add(ConditionEntry{e.key.clone(), e.stat});
    to.cells = from.cells.clone();
    to.cost_ticks = from.cost_ticks;
    to.cost_us = from.cost_us;
    to.overall = from.overall;
}

}  // namespace

void begin_save(InsightStore& s, SaveInProgress& p, quorl::Runtime& r, float target_fps, bool auto_on, uint64_t tier) {
    if (!s.loaded) return;
    if (s.cells.size() <= kCellsPerSaveStep) {
        (void)save_insights(s, r, target_fps, auto_on, tier);
        return;
    }
    p = SaveInProgress{};
    copy_saved(s, p.copy);
    p.saves = s.saves;
    p.target_fps = target_fps;
    p.auto_on = auto_on;
    p.tier = tier;
    p.stage = 1;
}

void continue_save(const InsightStore& s, SaveInProgress& p, quorl::Runtime& r) {
    if (p.stage == 0) return;
    if (p.saves != s.saves) {  // a newer save was made meanwhile
        p = SaveInProgress{};
        return;
    }
    switch (p.stage) {
    case 1:
        p.report = write_report(p.copy, p.target_fps, p.auto_on, p.tier);
        p.stage = 2;
        return;
    case 2:
        p.data.reserve(data_text_size(p.copy));
        head_lines(p.copy, p.data);
        p.order = cells_in_key_order(p.copy.cells.span());
        p.stage = 3;
        return;
    case 3: {
        const size_t left = p.order.size() - p.next;
        const size_t count = left < kCellsPerSaveStep ? left : kCellsPerSaveStep;
        cell_lines(p.copy.cells.span(), p.order.span().subspan(p.next, count), p.data);
        p.next += count;
        if (p.next == p.order.size()) p.stage = 4;
        return;
    }
    default: {
        tail_lines(p.copy, p.data);
        if (write_data_file(r, p.data.view())) (void)quorl::write_file(r, kReportPath, p.report.view());
        p = SaveInProgress{};
        return;
    }
    }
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
