// insights/data.txt: the store's figures as text, and its tolerant reader
// (what can be read is read, the rest is left at zero); loading the store at
// start, saving it at once or spread over update steps, and resetting it.
//
// [SECTION] data.txt
// [SECTION] load, save, reset
#include "insights.h"
#include "insights_internal.h"

#include "fmt.h"
#include "log.h"
#include "num.h"
#include "storage.h"

#include <algorithm>

namespace fps {

namespace {

using quorl::rt::Vec;

constexpr Str kDataPath = "insights/data.txt";
constexpr Str kReportPath = "insights/insights.txt";

}  // namespace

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
    auto less = [](const Ordered& a, const Ordered& b) { return a.order < b.order; };
    Vec<Ordered> keys;
    keys.reserve(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) keys.push(Ordered{cell_order(cells[i].key), static_cast<uint32_t>(i)});
    // The cells loaded from the file come in key order and the new ones
    // after them: only those are sorted, then merged in (keys are distinct,
    // so the order is the same as a sort of all).
    size_t sorted = 1;
    while (sorted < keys.size() && less(keys[sorted - 1], keys[sorted])) ++sorted;
    Vec<uint32_t> at;
    at.reserve(keys.size());
    if (sorted >= keys.size()) {
        for (const Ordered& k : keys) at.push(k.at);
        return at;
    }
    std::sort(keys.begin() + sorted, keys.end(), less);
    size_t i = 0, j = sorted;
    while (i < sorted || j < keys.size())
        at.push(j == keys.size() || (i < sorted && less(keys[i], keys[j])) ? keys[i++].at : keys[j++].at);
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

// The cells as they are read: the file lists them in (cx, cy) order, so a
// cell above every one so far is new and is appended without a look-up; any
// other (a hand-edited file) is put in its place.
struct CellReading {
    uint64_t highest = 0;  // the largest cell_order in the map
    bool any = false;
};

inline void read_cell(InsightStore& s, CellReading& r, const CellEntry& e) {
    const uint64_t order = cell_order(e.key);
    if (!r.any || order > r.highest) {
        s.cells.add_new(e);
        r.highest = order;
        r.any = true;
        return;
    }
    s.cells.put(e);
}

void read_line(InsightStore& s, CellReading& cells, Str line) {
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
        read_cell(s, cells, CellEntry{key, st});
    } else if (kind == "bench" && t.count >= 5) {
        s.bench.push(BenchRecord{tier_index(read_unsigned(t[1], UINT64_MAX)), read_figure(t[2]), read_figure(t[3]),
                                 read_figure(t[4])});
    }
}

// ---- The common line, read in one pass ----
// A data.txt of a full store is almost all "cell" lines. As the store writes
// them, "cell CX CY FRAMES SUM HITCHES\n" with one space between fields and
// plain numbers, they are read here field by field as the bytes go by; any
// other shape (signs, other spaces, long or odd numbers, more fields, a last
// line without its "\n") is left to read_line, whose rules these agree with
// on every line taken here. The text these read ends in "\n", so every run
// of digits ends before its end and no byte needs a test of the end.

// The digits at p appended to v; p is left at the byte after them.
inline uint64_t take_digits(const char*& p, uint64_t v) {
    for (;; ++p) {
        const uint64_t d = uint64_t{static_cast<unsigned char>(*p)} - '0';
        if (d > 9) return v;
        v = v * 10 + d;
    }
}

// 1 to 19 digits (below 10^19, so no overflow); false for none or more.
inline bool plain_digits(const char*& p, uint64_t* out) {
    const char* start = p;
    const uint64_t v = take_digits(p, 0);
    const size_t n = static_cast<size_t>(p - start);
    *out = v;
    return n >= 1 && n <= 19;
}

inline bool plain_i32(const char*& p, int32_t* out) {
    const bool negative = *p == '-';
    if (negative) ++p;
    uint64_t v = 0;
    if (!plain_digits(p, &v) || v > (negative ? 2147483648ull : 2147483647ull)) return false;
    *out = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}

// A plain unsigned decimal, read as parse_f64 reads it (quorl::rt::plain_decimal).
inline bool plain_fraction(const char*& p, double* out) {
    const char* start = p;
    uint64_t w = take_digits(p, 0);
    const size_t whole = static_cast<size_t>(p - start);
    size_t decimals = 0;
    if (*p == '.') {
        const char* point = ++p;
        w = take_digits(p, w);
        decimals = static_cast<size_t>(p - point);
        if (decimals == 0) return false;
    }
    if (whole == 0 || whole + decimals > quorl::rt::kPlainDigits) return false;
    *out = quorl::rt::plain_decimal(w, decimals);
    return true;
}

inline bool space_then(const char*& p) { return *p++ == ' '; }

// The position after the line's "\n" when it was such a cell line, else
// null; `end` follows a "\n".
inline const char* read_plain_cell(InsightStore& s, CellReading& cells, const char* p, const char* end) {
    if (end - p < 5 || __builtin_memcmp(p, "cell ", 5) != 0) return nullptr;
    p += 5;
    CellKey key;
    FrameStat st;
    if (!plain_i32(p, &key.cx) || !space_then(p) || !plain_i32(p, &key.cy) || !space_then(p) ||
        !plain_digits(p, &st.frames) || !space_then(p) || !plain_fraction(p, &st.sum_ms) || !space_then(p) ||
        !plain_digits(p, &st.hitches) || *p != '\n')
        return nullptr;
    read_cell(s, cells, CellEntry{key, st});
    return p + 1;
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
    // at once (the map holds at most kMaxCells); their index is made at the
    // first look-up. A small one grows as it goes, which keeps a small store
    // small.
    if (text.size() >= 64 * 1024) {
        const size_t cells = text.size() / 16;
        s.cells.reserve_items(cells < kMaxCells ? cells : kMaxCells);
    }
    // The cell lines' reader takes the text up to its last "\n".
    const size_t last_newline = text.rfind('\n');
    const char* const lines_end = text.data() + (last_newline == Str::npos ? 0 : last_newline + 1);
    const char* const text_end = text.data() + text.size();
    CellReading cells;
    while (!text.empty()) {
        if (text.data() < lines_end) {
            if (const char* next = read_plain_cell(s, cells, text.data(), lines_end)) {
                text = Str(next, static_cast<size_t>(text_end - next));
                continue;
            }
        }
        const size_t end = text.find('\n');
        Str line = text.substr(0, end);
        text.remove_prefix(end == Str::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        read_line(s, cells, line);
    }
    for (const TierRecord& t : s.tiers) {
        s.overall.frames += t.stat.frames;
        s.overall.sum_ms += t.stat.sum_ms;
        s.overall.sum_sq_ms += t.stat.sum_sq_ms;
        s.overall.hitches += t.stat.hitches;
    }
}

// ---- [SECTION] load, save, reset ----------------------------------------------

void load_insights(InsightStore& s, quorl::Runtime& r, uint64_t now_ms) {
    quorl::rt::Result<String> text = quorl::read_text(r, kDataPath);
    if (text)
        read_data_text(s, text->view());
    else
        clear_saved(s);  // missing or unreadable: a fresh store, nothing logged
    ++s.sessions;
    s.last_play_ms = now_ms;
    s.save_mark = now_ms;
    s.loaded = true;
    // Built at its first use: the first update step refreshes the tip at
    // once anyway, so building it here would cost the start for nothing.
    s.advice_due = true;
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
    if (s.cells.size() <= kCellsSavedAtOnce) {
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
        report_head(p.copy, p.report);
        p.stage = 2;
        return;
    case 2:
        report_tail(p.copy, p.target_fps, p.auto_on, p.tier, p.report);
        p.stage = 3;
        return;
    case 3:
        p.data.reserve(data_text_size(p.copy));
        head_lines(p.copy, p.data);
        p.order = cells_in_key_order(p.copy.cells.span());
        p.stage = 4;
        return;
    case 4: {
        const size_t left = p.order.size() - p.next;
        const size_t count = left < kCellsPerSaveStep ? left : kCellsPerSaveStep;
        cell_lines(p.copy.cells.span(), p.order.span().subspan(p.next, count), p.data);
        p.next += count;
        if (p.next == p.order.size()) p.stage = 5;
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
