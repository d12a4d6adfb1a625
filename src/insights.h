// The insight store: the mod's memory, across sessions, of how the game runs
// on this machine — frame-time figures per quality tier, per play condition
// and per 200 m map cell, the mod's own cost and the benchmark history —
// kept in insights/data.txt of the mod's folder; with the report
// (insights/insights.txt) and the ranked advice built from it.
//
// The store (insights.cpp), its file (insights_data.cpp), the report
// (insights_report.cpp) and the advice rules (insights_advice.cpp) share the
// types below.
#pragma once

#include "advice.h"

#include "keyed.h"
#include "text.h"
#include "vec.h"

#include <stdint.h>

#include <optional>

namespace quorl {
class Runtime;
}

namespace fps {

// The play context, sampled every 500 ms.
struct ContextSample {
    uint64_t vehicles = 0;
    uint64_t peds = 0;
    uint64_t objects = 0;
    float speed = 0.0f;        // m/s
    float camera_turn = 0.0f;  // degrees per second
    float x = 0.0f;
    float y = 0.0f;
    uint8_t weather_class = 0;  // 0 clear, 1 cloud, 2 rain, 3 storm, 4 fog, 5 other
    bool in_vehicle = false;
    bool night = false;
    bool inside = false;
    bool damper_active = false;
    bool valid = false;
};

using quorl::rt::Str;
using quorl::rt::String;

// ---- Accumulators ------------------------------------------------------------

struct FrameStat {
    uint64_t frames = 0;
    double sum_ms = 0;
    double sum_sq_ms = 0;
    uint64_t hitches = 0;

    void add(float ms, bool hitch) { add(static_cast<double>(ms), static_cast<double>(ms) * ms, hitch); }
    // The same with the frame time and its square already widened.
    void add(double ms, double ms_sq, bool hitch) {
        ++frames;
        sum_ms += ms;
        sum_sq_ms += ms_sq;
        if (hitch) ++hitches;
    }
    // 1000 / mean frame time; 0 without frames or with a mean of 0.
    float avg_fps() const;
    // Hitches per 1000 frames; 0 without frames.
    float hitch_rate() const;
    // Hitches per minute of frame time; 0 when sum_ms is not positive.
    float hitches_per_min() const;
};

// The frame time's standard deviation in ms; 0 without frames.
float jitter_ms(const FrameStat& s);

inline constexpr size_t kHistogramBuckets = 77;
struct FrameTimeHistogram {
    uint32_t counts[kHistogramBuckets] = {};
    void add(float ms);  // saturating
};
// The bucket of a frame time, and a bucket's representative frame time.
size_t histogram_bucket(float ms);
double bucket_mid_ms(size_t bucket);
// The mean fps of the slowest `fraction` of the frames (0.01: the 1% low).
float low_fps(const FrameTimeHistogram& h, float fraction);

struct TierRecord {
    FrameStat stat;
    uint64_t time_ms = 0;
    uint64_t auto_ms = 0;
    FrameTimeHistogram histogram;
};

struct BenchRecord {
    uint64_t tier = 0;
    float avg_fps = 0;
    float low1_fps = 0;
    float low01_fps = 0;
};

// A 200 m × 200 m map cell.
struct CellKey {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const CellKey&) const = default;
};
CellKey cell_of(float x, float y);

struct ConditionEntry {
    String key;
    FrameStat stat;
};
struct CellEntry {
    CellKey key;
    FrameStat stat;
};
inline Str condition_key_of(const ConditionEntry& e) { return e.key.view(); }
// The cell's key as its 8 bytes, for the hashed index.
inline Str cell_key_of(const CellEntry& e) { return Str(reinterpret_cast<const char*>(&e.key), sizeof(CellKey)); }

inline constexpr uint32_t kInsightTiers = 5;
inline constexpr size_t kMaxCells = 4000;
inline constexpr size_t kMaxBenchRecords = 50;

// What decides a frame's nine condition keys and its map cell: the three
// bands, the choice made for each of the other six keys, and the cell.
inline constexpr size_t kConditionKeys = 9;
struct ContextKey {
    uint64_t veh = 0, ped = 0, obj = 0;
    uint8_t weather = 0, motion = 0, camera = 0, night = 0, inside = 0, damper = 0;
    CellKey cell;
    bool operator==(const ContextKey&) const = default;
};
ContextKey context_key(const ContextSample& c);

// Where the entries of the last frame's context are. The context is sampled
// every 500 ms and frames come every few ms, so most frames find their ten
// entries here without a look-up. Valid while the key and the store's layout
// (which reading, reset and pruning change) are the same.
struct FrameSlots {
    ContextSample sample;  // the last frame's, whose key is `key`
    ContextKey key;
    uint32_t conditions[kConditionKeys] = {};
    uint32_t condition_bound = 0;  // one past the largest of `conditions`
    uint32_t cell = 0;
    uint64_t layout = 0;
    bool valid = false;
    // The ten entries' figures (conditions, then the cell), valid while both
    // maps keep their items where they were when the slots were found.
    FrameStat* stats[kConditionKeys + 1] = {};
    const void* conditions_at = nullptr;
    const void* cells_at = nullptr;
};

struct InsightStore {
    quorl::rt::Vec<BenchRecord> bench;  // oldest first, at most 50
    uint64_t sessions = 0;
    uint64_t play_ms = 0;
    TierRecord tiers[kInsightTiers];
    // In the order keys first came; the file and the report list them in
    // byte-wise key order (conditions) and by (cx, cy) (cells).
    quorl::rt::KeyedList<ConditionEntry, condition_key_of> conditions;
    quorl::rt::KeyedList<CellEntry, cell_key_of> cells;
    uint64_t cost_ticks = 0;
    uint64_t cost_us = 0;
    FrameStat overall;
    quorl::rt::Vec<Advice> advice;  // best first
    // Set by load: the advice waits for its first use (the first update
    // step, or a menu page before it), so that the start does not build it.
    bool advice_due = false;

    // Bookkeeping of the running session (not saved).
    uint64_t last_play_ms = 0;  // the play-time clock's last reading
    uint64_t refresh_mark = 0;  // last periodic advice refresh
    uint64_t save_mark = 0;     // last periodic save
    bool refreshed_once = false;
    FrameSlots slots;
    uint64_t layout = 0;  // moves whenever entries of the two maps change places
    // Set by load (and reset): until then the store knows nothing of the
    // file, and saving it would wipe the sessions on disk.
    bool loaded = false;
    uint64_t saves = 0;  // saves made at once, counted
};

// A periodic save of a large store, spread over update steps (begin_save,
// continue_save): the figures the files are made of are copied at its start;
// from the copy, the report, data.txt's head, then its cells' lines a share
// at a time are made in the steps after, and the files written at its end.
struct SaveInProgress {
    uint32_t stage = 0;   // 0: none; 1, 2: the report's parts; 3: the head; 4: the cells; 5: write
    uint64_t saves = 0;   // the store's count of saves at the start
    InsightStore copy;    // the saved figures at the start
    float target_fps = 0;
    bool auto_on = false;
    uint64_t tier = 0;
    String data;
    String report;
    quorl::rt::Vec<uint32_t> order;  // the copy's cells in (cx, cy) order
    size_t next = 0;                 // the next of `order` to write
};

// ---- The store (insights.cpp; data.txt, load and save in insights_data.cpp) --

// The nine condition keys of a play context, in their order, built into a
// buffer of the caller's (no allocation).
struct ConditionKeyText {
    Str keys[kConditionKeys];
    char veh[24], ped[24], obj[24];  // the three bands' texts
};
size_t condition_keys(const ContextSample& c, ConditionKeyText& out);

// Once per accepted frame, from the sampler.
void accumulate_frame(InsightStore& s, float ms, bool hitch, uint64_t tier, const ContextSample& context);
void add_play_time(InsightStore& s, uint64_t now_ms, uint64_t tier, bool auto_on);
void count_cost_tick(InsightStore& s);
void add_cost_us(InsightStore& s, uint64_t us);
// Joins the benchmark history (50 at most) and refreshes the advice.
void push_bench(InsightStore& s, uint64_t tier, float avg, float low1, float low01, float target_fps, bool auto_on,
                uint64_t tier_in_effect);
// Builds the advice (and clears advice_due).
void refresh_advice(InsightStore& s, float target_fps, bool auto_on, uint64_t tier);

// Positions in s.conditions in byte-wise key order, and in s.cells in
// (cx, cy) order: the order of the file and the report.
quorl::rt::Vec<uint32_t> conditions_in_key_order(const InsightStore& s);
quorl::rt::Vec<uint32_t> cells_in_key_order(const InsightStore& s);

// The numbers of data.txt and of band keys: an optional "+" and decimal
// digits, at most `max`; anything else reads as 0.
uint64_t read_unsigned(Str text, uint64_t max);

// insights/data.txt as text, and read back into a store (what can be read;
// the overall record derived from the tiers). Reading replaces everything the
// file holds and counts no session: load does.
String data_text(const InsightStore& s);
void read_data_text(InsightStore& s, Str text);
// Start: reads the file (an empty store when it cannot be read), adds this
// session; the advice is left due.
void load_insights(InsightStore& s, quorl::Runtime& r, uint64_t now_ms);
// Writes data.txt, then the report; "quorl_fps: can't save insights: {error}"
// when the data file can't be written. True when data.txt was written;
// nothing is written before the store was loaded.
bool save_insights(InsightStore& s, quorl::Runtime& r, float target_fps, bool auto_on, uint64_t tier);
// The same save spread over update steps for a store of more than
// kCellsSavedAtOnce cells (a smaller one is saved at once): begin_save copies
// what the files will hold, each continue_save does one share of the rest
// (the report's two parts, data.txt's head, kCellsPerSaveStep cells' lines,
// the writing),
// the last one writes the files as save_insights would have at the start. A
// save_insights (or reset) meanwhile is newer and drops the spread one.
// continue_save does nothing when no save is under way. A share is a few
// hundred thousand instructions, so that a step carrying one stays well under
// a millisecond.
inline constexpr size_t kCellsSavedAtOnce = 1000;
inline constexpr size_t kCellsPerSaveStep = 400;
void begin_save(InsightStore& s, SaveInProgress& p, quorl::Runtime& r, float target_fps, bool auto_on, uint64_t tier);
void continue_save(const InsightStore& s, SaveInProgress& p, quorl::Runtime& r);
// Forgets every session so far (this one counts as the first), then refreshes and saves.
void reset_insights(InsightStore& s, quorl::Runtime& r, float target_fps, bool auto_on, uint64_t tier);

// ---- The report (insights_report.cpp) ----------------------------------------

String write_report(const InsightStore& s, float target_fps, bool auto_on, uint64_t tier);
// The report in two parts, for a save spread over steps: the totals and the
// tier and condition tables, then the worst cells and the advice.
void report_head(const InsightStore& s, String& out);
void report_tail(const InsightStore& s, float target_fps, bool auto_on, uint64_t tier, String& out);

// ---- The advice rules (insights_advice.cpp) ----------------------------------

struct ConditionComparison {
    FrameStat a;
    FrameStat b;
    float drop = 0;   // 1 - fps_a / fps_b: positive when A is slower
    float ratio = 0;  // hitch rate of A over B's
};
std::optional<ConditionComparison> compare_conditions(const InsightStore& s, Str a, Str b);
String condition_label(Str key);
// value × 100 rounded half away from zero, saturating; NaN gives 0.
int32_t percent(float value);
quorl::rt::Vec<Advice> build_advice(const InsightStore& s, float target_fps, bool auto_on, uint64_t tier);
// Positions in s.cells of at most `count` cells with at least min_frames frames,
// min_hitches hitches and a hitch rate of min_rate: most hitches first, equal
// counts in (cx, cy) order. The report's worst cells and the hotspots.
quorl::rt::Vec<size_t> worst_cells(const InsightStore& s, size_t count, uint64_t min_frames, uint64_t min_hitches,
                                   float min_rate);
// A cell coordinate's centre in metres: (c + 0.5) × 200.
float cell_centre(int32_t c);

}  // namespace fps
