// The insight store against a stand-in game and a real mod folder: the
// histogram and its estimators, map cells, the nine condition keys, what a
// frame and an update step add, cell pruning, the benchmark history,
// insights/data.txt as written and as read back (tolerantly), load, save,
// reset and a failed write, and how the mod's hooks, timers and the
// fps_insights_report action use the store.
#include "fps_state.h"
#include "fw_fake_game.h"
#include "insights.h"
#include "lib.h"
#include "mod.h"
#include "runtime.h"
#include "sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace {

using fps::CellKey;
using fps::ContextSample;
using fps::FrameStat;
using fps::InsightStore;
using Lines = std::vector<std::string>;

// Comparisons with a NaN are false, so a case that passes kNaN shows which bucket, key or cell the
// code falls through to when none of its bounds match.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string text(const quorl::rt::String& s) { return std::string(s.view()); }

// The histogram field: the given counters first, zeros for the rest.
std::string hist(std::vector<uint32_t> first = {}) {
    // The field has one counter for each bucket, so a test names counters only up to the last one
    // it needs: hist({5, 0, 7}) gives "5,0,7,0,0" and so on to the last bucket. Values given past
    // the last bucket would be left out.
    std::string out;
    for (size_t b = 0; b < fps::kHistogramBuckets; ++b) {
        if (b != 0) out += ',';
        out += std::to_string(b < first.size() ? first[b] : 0u);
    }
    return out;
}

// After the tier index come time_ms, auto_ms, the frame count, the sum of the frame times, the sum
// of their squares, the hitches and the histogram. The two sums carry three decimals. The string
// ends in a newline, unlike the tier lines handed to file_text, which adds one itself.
std::string zero_tier(int i) { return "tier " + std::to_string(i) + " 0 0 0 0.000 0.000 0 " + hist() + "\n"; }

// A whole file: the sessions and cost lines, the five tier lines (those not
// given all zero), then the rest.
std::string file_text(std::map<int, std::string> tiers = {}, const std::string& sess = "sess 0 0",
                      const std::string& cost = "cost 0 0", const std::string& rest = "") {
    // The sess and cost arguments come without a newline, while rest must bring its own after each
    // line. The order here is the order data_text writes, and the result is compared as a whole,
    // so a test that changes one line still checks that the others kept their defaults.
    std::string out = "v 1\n" + sess + "\n" + cost + "\n";
    for (int i = 0; i < 5; ++i) out += tiers.count(i) ? tiers[i] + "\n" : zero_tier(i);
    return out + rest;
}

// The defaulted arguments give a sample by day, outside, with the damper off and in cell (0, 0).
// The sample is marked valid, so accumulate_frame counts it in the conditions and cells; a test
// that wants the other path clears valid afterwards.
ContextSample context(uint64_t vehicles, uint64_t peds, uint64_t objects, uint8_t weather, bool in_vehicle, float speed,
                      float turn, bool night = false, bool inside = false, bool damper = false, float x = 0.0f,
                      float y = 0.0f) {
    ContextSample c;
    c.vehicles = vehicles;
    c.peds = peds;
    c.objects = objects;
    c.weather_class = weather;
    c.in_vehicle = in_vehicle;
    c.speed = speed;
    c.camera_turn = turn;
    c.night = night;
    c.inside = inside;
    c.damper_active = damper;
    c.x = x;
    c.y = y;
    c.valid = true;
    return c;
}

Lines keys_of(const ContextSample& c) {
    // The nine keys are copied into strings before k goes out of scope, so callers can keep the
    // result. The expected count is checked here, which makes each test that uses this helper
    // check it too.
    fps::ConditionKeyText k;
    EXPECT_EQ(fps::condition_keys(c, k), 9u);
    Lines out;
    for (quorl::rt::Str s : k.keys) out.emplace_back(s);
    return out;
}

// Returns null for a key the store doesn't hold. The pointer leads into the map's own items, so it
// holds only until an entry is added; look the key up again after that.
const FrameStat* condition(const InsightStore& s, const std::string& key) {
    size_t at = s.conditions.find(key);
    return at == s.conditions.npos ? nullptr : &s.conditions[at].stat;
}

const FrameStat* cell(const InsightStore& s, CellKey k) {
    // The cell map is searched by the raw bytes of the key, not by a text form, so the lookup must
    // hand over exactly sizeof(CellKey) bytes. As with condition(), the result is null when
    // missing and goes stale once cells are added.
    size_t at = s.cells.find(quorl::rt::Str(reinterpret_cast<const char*>(&k), sizeof k));
    return at == s.cells.npos ? nullptr : &s.cells[at].stat;
}

class InsightStoreTest : public fwtest::FakeGameFolderTest {
protected:
    std::string data() { return text(fps::data_text(s)); }
    // The store as the file would hold it after reading `file`.
    std::string reread(const std::string& file) {
        // A fresh store on each call keeps one input from colouring the next. Comparing the text
        // written back shows what reading kept, dropped or turned into zero without looking at
        // single fields.
        InsightStore fresh;
        fps::read_data_text(fresh, file);
        return text(fps::data_text(fresh));
    }
    // These settings are the ones the tests also pass to write_report, so the report on disk can
    // be compared with one made in memory. The store must have been loaded first, or the save is
    // refused.
    bool save() { return fps::save_insights(s, r, 60.0f, false, 0); }
    void load(uint64_t now = 1000) { fps::load_insights(s, r, now); }

    // The test framework builds a new fixture for each test, so each starts with an empty store
    // that has not been loaded.
    InsightStore s;
};

// ---- Histogram, estimators, cells ----------------------------------------------

TEST_F(InsightStoreTest, FrameTimesFallIntoTheirBuckets) {
    // The table pins three widths and an open end: 1 ms below 50, 5 ms up to 100, 25 ms up to 500,
    // then one last bucket. So 55 ms goes to 50 + (55 - 50) / 5 = 51, whose middle is 57.5, and
    // 125 ms to 60 + 25 / 25 = 61, middle 137.5. The last bucket has no upper bound and stands for
    // 600 ms. Negative and NaN times land in bucket 0, infinity in the last, so no input can index
    // outside the array.
    struct Case {
        float ms;
        size_t bucket;
        double mid;
    } cases[] = {
        {-3.0f, 0, 0.5},   {0.0f, 0, 0.5},     {0.5f, 0, 0.5},     {16.7f, 16, 16.5},   {49.99f, 49, 49.5},
        {50.0f, 50, 52.5}, {54.99f, 50, 52.5}, {55.0f, 51, 57.5},  {99.99f, 59, 97.5},  {100.0f, 60, 112.5},
        {124.9f, 60, 112.5}, {125.0f, 61, 137.5}, {499.99f, 75, 487.5}, {500.0f, 76, 600}, {1000.0f, 76, 600},
        {kInf, 76, 600},   {kNaN, 0, 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fps::histogram_bucket(c.ms), c.bucket) << c.ms;
        EXPECT_EQ(fps::bucket_mid_ms(fps::histogram_bucket(c.ms)), c.mid) << c.ms;
    }
}

TEST_F(InsightStoreTest, HistogramCountersSaturate) {
    fps::FrameTimeHistogram h;
    // Starting one below the limit lets the first add reach it and the second try to pass it. A
    // counter that wrapped would read 0 here and lose the whole bucket.
    h.counts[16] = UINT32_MAX - 1;
    h.add(16.0f);
    EXPECT_EQ(h.counts[16], UINT32_MAX);
    h.add(16.0f);
    EXPECT_EQ(h.counts[16], UINT32_MAX);
    EXPECT_EQ(h.counts[17], 0u);
}

TEST_F(InsightStoreTest, LowFpsTakesTheSlowestFramesByTheirBucketsMiddles) {
    fps::FrameTimeHistogram h;
    EXPECT_EQ(fps::low_fps(h, 0.01f), 0.0f) << "no frames";
    for (int i = 0; i < 99; ++i) h.add(10.0f);
    h.add(100.0f);
    // want = max(1, trunc(0.01 × 100)) = 1: the one frame of bucket 60 (112.5 ms).
    EXPECT_FLOAT_EQ(fps::low_fps(h, 0.01f), 1000.0f / 112.5f);
    EXPECT_NEAR(fps::low_fps(h, 0.01f), 8.9f, 0.02f);
    // 0.001 of 100 frames truncates to 0, and averaging no frames would divide by zero, so the
    // count is raised to one and the slowest frame alone decides.
    EXPECT_FLOAT_EQ(fps::low_fps(h, 0.001f), 1000.0f / 112.5f) << "want is at least 1";

    // 1000 frames, 0.02: 10 of bucket 60 and 10 of bucket 10, skipping the empty ones between.
    fps::FrameTimeHistogram g;
    // The walk starts at the slowest bucket. Of the 20 frames wanted, bucket 60 gives its 10 (1125
    // ms) and bucket 10 gives 10 of its 990 (105 ms). That is 1230 ms over 20 frames, a mean of
    // 61.5 ms or about 16.3 fps. Taking the whole of bucket 10 would give a far higher figure.
    g.counts[10] = 990;
    g.counts[60] = 10;
    EXPECT_FLOAT_EQ(fps::low_fps(g, 0.02f), static_cast<float>(1000.0 / ((10 * 112.5 + 10 * 10.5) / 20)));
    // A fraction of everything and more takes every frame.
    EXPECT_FLOAT_EQ(fps::low_fps(g, 2.0f), static_cast<float>(1000.0 / ((990 * 10.5 + 10 * 112.5) / 1000)));
    EXPECT_FLOAT_EQ(fps::low_fps(g, kNaN), 1000.0f / 112.5f) << "a NaN fraction wants one frame";
}

TEST_F(InsightStoreTest, FrameStatFigures) {
    // With no frames each figure has a zero divisor, so the record must answer 0 and not NaN or
    // infinity, which would otherwise spread into the report.
    FrameStat none;
    EXPECT_EQ(none.avg_fps(), 0.0f);
    EXPECT_EQ(none.hitch_rate(), 0.0f);
    EXPECT_EQ(none.hitches_per_min(), 0.0f);
    EXPECT_EQ(fps::jitter_ms(none), 0.0f);

    FrameStat st;
    st.add(10.0f, false);
    st.add(20.0f, true);
    EXPECT_EQ(st.frames, 2u);
    EXPECT_EQ(st.sum_ms, 30.0);
    EXPECT_EQ(st.sum_sq_ms, 500.0);
    EXPECT_EQ(st.hitches, 1u);
    // Two frames in 30 ms have a mean of 15 ms. The hitch rate is per thousand frames, so 1 of 2
    // gives 500, and the rate per minute scales one hitch in 30 ms to 60000 ms, giving 2000.
    // Jitter is the standard deviation taken from the running sums: the root of 500 / 2 - 15 × 15
    // = 25, which is 5.
    EXPECT_FLOAT_EQ(st.avg_fps(), 1000.0f / 15.0f);
    EXPECT_FLOAT_EQ(st.hitch_rate(), 500.0f);
    EXPECT_FLOAT_EQ(st.hitches_per_min(), 2000.0f);  // one hitch in 30 ms
    EXPECT_NEAR(fps::jitter_ms(st), 5.0f, 1e-5f);

    // The same time over and over has no jitter, even where rounding makes
    // the variance a hair below zero.
    FrameStat flat;
    for (int i = 0; i < 1000; ++i) flat.add(16.7f, false);
    EXPECT_EQ(fps::jitter_ms(flat), 0.0f);
    // Frames are counted here but took no time, so a check on the frame count alone would not stop
    // the division by a zero mean.
    FrameStat zero{5, 0.0, 0.0, 0};
    EXPECT_EQ(zero.avg_fps(), 0.0f) << "a mean of 0";
}

TEST_F(InsightStoreTest, MapCellsAreFloorsOf200Metres) {
    // Rounding goes down, not towards zero: -0.1 belongs to cell -1 and -200.1 to cell -2,
    // otherwise the cells on both sides of an axis would merge. Results outside int32 are clamped
    // before the conversion, which would be undefined behaviour in C++. The last row sits right at
    // that edge: the nearest float to 4.2949673e11 divided by 200 is 2147483648, one more than
    // INT32_MAX. A NaN coordinate gives 0 and leaves the other axis alone.
    struct Case {
        float x, y;
        int32_t cx, cy;
    } cases[] = {
        {0.0f, 0.0f, 0, 0},          {199.9f, -0.1f, 0, -1},         {200.0f, -200.0f, 1, -1},
        {-200.1f, 400.0f, -2, 2},    {-199.99f, 1999.0f, -1, 9},     {1e12f, -1e12f, INT32_MAX, INT32_MIN},
        {kInf, -kInf, INT32_MAX, INT32_MIN}, {kNaN, 250.0f, 0, 1},  {-4.2949673e11f, 4.2949673e11f, INT32_MIN, INT32_MAX},
    };
    for (const Case& c : cases) {
        CellKey k = fps::cell_of(c.x, c.y);
        EXPECT_EQ(k.cx, c.cx) << c.x;
        EXPECT_EQ(k.cy, c.cy) << c.y;
    }
}

// ---- Per frame ------------------------------------------------------------------

TEST_F(InsightStoreTest, AContextGivesItsNineKeysInOrder) {
    // Counts are divided by 100 for vehicles, 50 for peds and 2000 for objects, and the rows sit
    // just below and on the bounds: 99 vehicles give veh0, 100 give veh1. The largest uint64 shows
    // that a key has room for a long number. A NaN speed passes no upper bound and so ends in the
    // fastest class, mv_fast in a vehicle and mv_foot outside one, while a NaN turn counts as
    // calm. Weather classes 5 and 9 both read as wx_other.
    struct Case {
        ContextSample c;
        Lines keys;
    } cases[] = {
        {context(0, 0, 0, 0, false, 0.0f, 0.0f),
         {"veh0", "ped0", "obj0", "wx_clear", "mv_still", "cam_calm", "day", "outside", "damp_off"}},
        {context(99, 49, 1999, 1, false, 0.99f, 89.9f, true, true, true),
         {"veh0", "ped0", "obj0", "wx_cloud", "mv_still", "cam_calm", "night", "inside", "damp_on"}},
        {context(100, 50, 2000, 2, false, 1.0f, 90.0f),
         {"veh1", "ped1", "obj1", "wx_rain", "mv_foot", "cam_turn", "day", "outside", "damp_off"}},
        {context(399, 199, 7999, 3, true, 24.9f, 500.0f),
         {"veh3", "ped3", "obj3", "wx_storm", "mv_drive", "cam_turn", "day", "outside", "damp_off"}},
        {context(400, 250, 8000, 4, true, 25.0f, kNaN),
         {"veh4", "ped5", "obj4", "wx_fog", "mv_fast", "cam_calm", "day", "outside", "damp_off"}},
        {context(1234567, 18446744073709551615ull, 0, 5, true, kNaN, 0.0f),
         {"veh12345", "ped368934881474191032", "obj0", "wx_other", "mv_fast", "cam_calm", "day", "outside",
          "damp_off"}},
        {context(0, 0, 0, 9, false, kNaN, 0.0f),
         {"veh0", "ped0", "obj0", "wx_other", "mv_foot", "cam_calm", "day", "outside", "damp_off"}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.c), c.keys);
}

TEST_F(InsightStoreTest, AFrameCountsInItsTierOverallAndWithAContextInEveryKeyAndItsCell) {
    // This sample gives veh1, ped0 and obj2 (4100 / 2000), and its position falls into cell (-2,
    // 2), since -250 / 200 rounds down to -2.
    const ContextSample c = context(120, 30, 4100, 2, true, 30.0f, 10.0f, false, false, false, -250.0f, 410.0f);
    fps::accumulate_frame(s, 16.5f, false, 2, c);
    fps::accumulate_frame(s, 60.0f, true, 2, c);
    for (const FrameStat* st : {&s.tiers[2].stat, &s.overall}) {
        EXPECT_EQ(st->frames, 2u);
        EXPECT_EQ(st->sum_ms, 76.5);
        EXPECT_EQ(st->sum_sq_ms, 16.5 * 16.5 + 3600.0);
        EXPECT_EQ(st->hitches, 1u);
    }
    EXPECT_EQ(s.tiers[2].histogram.counts[16], 1u);
    // 60 ms lies in the 5 ms range, so its bucket is 50 + (60 - 50) / 5 = 52.
    EXPECT_EQ(s.tiers[2].histogram.counts[52], 1u);
    ASSERT_EQ(s.conditions.size(), 9u);
    for (const std::string& k : keys_of(c)) {
        const FrameStat* st = condition(s, k);
        ASSERT_NE(st, nullptr) << k;
        EXPECT_EQ(st->frames, 2u) << k;
        EXPECT_EQ(st->sum_ms, 76.5) << k;
        EXPECT_EQ(st->hitches, 1u) << k;
    }
    ASSERT_EQ(s.cells.size(), 1u);
    // This pointer may be used only as long as no cell is added; the checks after the additions
    // further down look the cell up afresh.
    const FrameStat* here = cell(s, CellKey{-2, 2});
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->frames, 2u);
    EXPECT_EQ(here->sum_sq_ms, 16.5 * 16.5 + 3600.0) << "kept in memory";

    // Without a valid context, hitch or not, a frame counts only in its tier and overall;
    // a tier above POTATO counts as POTATO.
    ContextSample gone = c;
    // Only valid changes, the other fields stay as they were, so a count that still reached veh1
    // or the cell would show that the flag was ignored. Tier 7 is lowered to 4, and 90 ms goes to
    // bucket 50 + 40 / 5 = 58.
    gone.valid = false;
    fps::accumulate_frame(s, 90.0f, true, 7, gone);
    EXPECT_EQ(s.tiers[4].stat.frames, 1u);
    EXPECT_EQ(s.tiers[4].stat.hitches, 1u);
    EXPECT_EQ(s.tiers[4].histogram.counts[58], 1u);
    EXPECT_EQ(s.overall.frames, 3u);
    EXPECT_EQ(s.overall.hitches, 2u);
    EXPECT_EQ(condition(s, "veh1")->frames, 2u);
    EXPECT_EQ(here->frames, 2u);
    EXPECT_EQ(s.conditions.size(), 9u);

    // Entries added behind the store's back move both maps' items: a frame
    // of the same context still counts in its own entries, not where they were.
    for (int i = 0; i < 300; ++i) {
        // The zz keys and the cells from 1000 eastwards match nothing this sample produces. Three
        // hundred of each are enough to make the maps grow, so a position or pointer the store had
        // remembered from the last frame would now be wrong.
        s.conditions.add(fps::ConditionEntry{quorl::rt::String(quorl::rt::Str(("zz" + std::to_string(i)).c_str())), FrameStat{}});
        s.cells.add(fps::CellEntry{CellKey{1000 + i, 0}, FrameStat{}});
    }
    // The same sample as before is the case in which the store could reuse what it found last
    // time. It must still reach the right entries after the growth: the cell's sum goes from 76.5
    // to 96.5, and the added zz entries stay at 0 frames.
    fps::accumulate_frame(s, 20.0f, false, 2, c);
    for (const std::string& k : keys_of(c)) EXPECT_EQ(condition(s, k)->frames, 3u) << k;
    EXPECT_EQ(cell(s, CellKey{-2, 2})->frames, 3u);
    EXPECT_EQ(cell(s, CellKey{-2, 2})->sum_ms, 96.5);
    for (const fps::ConditionEntry& e : s.conditions) {
        if (e.key.view()[0] == 'z') {
            EXPECT_EQ(e.stat.frames, 0u);
        }
    }
}

// Frames under a context that changes one field at a time, each change
// across a key's bounds or within them, against the plain rule: every frame
// adds to the entries of its own sample's keys and cell, the sums in double
// precision one frame after the other, so the figures are the same to the bit.
TEST_F(InsightStoreTest, EveryFieldOfTheContextSendsTheFrameToItsOwnKeysBitForBit) {
    // A second, plain tally is kept beside the store. It builds the key strings and the cell again
    // for each valid frame, so it has nothing remembered that could go stale when the sample
    // changes.
    std::map<std::string, FrameStat> want;
    std::map<std::pair<int32_t, int32_t>, FrameStat> want_cells;
    FrameStat want_overall;
    uint64_t x = 3;
    auto frame = [&](const ContextSample& c) {
        // A fixed start value and unsigned wraparound give the same sequence on each run, so a
        // failure can be repeated. The frame time uses the top 24 bits, which a float holds
        // exactly: a value below 2^24 divided by 2^18 is below 64.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const float ms = 4.0f + static_cast<float>(x >> 40) / static_cast<float>(1 << 18);  // 4 to 68 ms
        const bool hitch = (x >> 20) % 7 == 0;
        // The frames here use one tier only, which is why that tier's record can later be compared
        // with the same overall tally.
        fps::accumulate_frame(s, ms, hitch, 1, c);
        want_overall.add(ms, hitch);
        // The overall tally has been added to by now; a frame with no valid sample must change
        // neither the keys nor the cells.
        if (!c.valid) return;
        for (const std::string& k : keys_of(c)) want[k].add(ms, hitch);
        const CellKey cell = fps::cell_of(c.x, c.y);
        want_cells[{cell.cx, cell.cy}].add(ms, hitch);
    };
    using Change = void (*)(ContextSample&);
    // The changes add up, as they act on the same sample one after the other. The order matters in
    // places: the speed is NaN when the player leaves the vehicle, so that step gives mv_foot, and
    // the damper changes while the sample is not valid, so the first frames after it turns valid
    // again must already go to damp_off.
    const Change changes[] = {
        [](ContextSample& c) { c.vehicles = 100; },  // veh0 to veh1
        [](ContextSample& c) { c.vehicles = 150; },  // the same key
        [](ContextSample& c) { c.peds = 50; },
        [](ContextSample& c) { c.objects = 2000; },
        [](ContextSample& c) { c.speed = 25.0f; },  // mv_drive to mv_fast
        [](ContextSample& c) { c.speed = kNaN; },
        [](ContextSample& c) { c.in_vehicle = false; },  // mv_foot
        [](ContextSample& c) { c.speed = 0.5f; },       // mv_still
        [](ContextSample& c) { c.camera_turn = 90.0f; },
        [](ContextSample& c) { c.x = 200.0f; },  // the next cell east
        [](ContextSample& c) { c.y = -0.5f; },   // and south
        [](ContextSample& c) { c.weather_class = 3; },
        [](ContextSample& c) { c.night = true; },
        [](ContextSample& c) { c.inside = true; },
        [](ContextSample& c) { c.damper_active = true; },
        [](ContextSample& c) { c.valid = false; },
        [](ContextSample& c) { c.damper_active = false; },  // while not valid
        [](ContextSample& c) { c.valid = true; },
    };
    // The values start just under their bounds (99 vehicles, 49 peds, 1999 objects, x at 199.5),
    // so a small change is enough to move to the next key. Five frames before the first change and
    // after each of the 18 give 95 frames, 10 of them without a valid sample.
    ContextSample c = context(99, 49, 1999, 0, true, 24.5f, 89.0f, false, false, false, 199.5f, 0.0f);
    for (int i = 0; i < 5; ++i) frame(c);
    for (Change change : changes) {
        change(c);
        for (int i = 0; i < 5; ++i) frame(c);
    }

    auto same = [](const FrameStat& got, const FrameStat& w, const std::string& what) {
        EXPECT_EQ(got.frames, w.frames) << what;
        EXPECT_EQ(got.hitches, w.hitches) << what;
        // The bytes are compared because sums of doubles depend on the order of the additions. A
        // store that gathered frames and added them as a batch could differ in the last bits and
        // would fail here, though a comparison with a tolerance would pass.
        EXPECT_EQ(std::memcmp(&got.sum_ms, &w.sum_ms, sizeof(double)), 0) << what << ": " << got.sum_ms;
        EXPECT_EQ(std::memcmp(&got.sum_sq_ms, &w.sum_sq_ms, sizeof(double)), 0) << what << ": " << got.sum_sq_ms;
    };
    same(s.overall, want_overall, "overall");
    same(s.tiers[1].stat, want_overall, "the tier");
    ASSERT_EQ(s.conditions.size(), want.size());
    for (const auto& [key, w] : want) {
        const FrameStat* got = condition(s, key);
        ASSERT_NE(got, nullptr) << key;
        same(*got, w, key);
    }
    ASSERT_EQ(s.cells.size(), want_cells.size());
    for (const auto& [at, w] : want_cells) {
        const FrameStat* got = cell(s, CellKey{at.first, at.second});
        ASSERT_NE(got, nullptr) << at.first << "," << at.second;
        same(*got, w, "cell " + std::to_string(at.first) + "," + std::to_string(at.second));
    }
}

TEST_F(InsightStoreTest, AFullCellMapDropsItsRarelyVisitedCellsForANewOne) {
    // Each index below 10000 gets a cell of its own, a hundred to a row: index 1001 is cell (1,
    // 10) and index 4500 is cell (0, 45).
    auto at = [](int i) { return context(0, 0, 0, 0, false, 0.0f, 0.0f, false, false, false, 200.0f * (i % 100), 200.0f * (i / 100)); };
    // 4000 cells counted once each: the threshold is 1, so a new cell leaves only itself.
    for (int i = 0; i < 4000; ++i) fps::accumulate_frame(s, 16.0f, false, 0, at(i));
    ASSERT_EQ(s.cells.size(), 4000u);
    fps::accumulate_frame(s, 16.0f, false, 0, at(0));
    EXPECT_EQ(s.cells.size(), 4000u) << "a cell already there never prunes";
    EXPECT_EQ(cell(s, CellKey{0, 0})->frames, 2u);
    // By now 3999 cells have one frame and cell (0, 0) has two. In ascending order the count at
    // index 1000 is 1, and cells at or below that threshold are dropped, which leaves (0, 0) and
    // the new cell.
    fps::accumulate_frame(s, 16.0f, false, 0, at(4000));
    ASSERT_EQ(s.cells.size(), 2u) << "the cell counted twice stays beside the new one";
    EXPECT_EQ(cell(s, CellKey{0, 40})->frames, 1u);

    // 1001 cells counted once and 2999 five times: the count at index 1000 is
    // 1, so the 1001 go and the 2999 stay with the new cell.
    s = InsightStore{};
    // The 1001 rare cells fill indexes 0 to 1000 of the sorted counts, so the threshold falls on
    // the last of them. With one rare cell fewer it would be 5 and the other cells would go as
    // well.
    for (int i = 0; i < 4000; ++i)
        for (int n = 0; n < (i < 1001 ? 1 : 5); ++n) fps::accumulate_frame(s, 16.0f, false, 0, at(i));
    fps::accumulate_frame(s, 16.0f, false, 0, at(4500));
    EXPECT_EQ(s.cells.size(), 3000u);
    EXPECT_EQ(cell(s, CellKey{0, 0}), nullptr);
    EXPECT_EQ(cell(s, CellKey{0, 10}), nullptr);  // i = 1000
    EXPECT_EQ(cell(s, CellKey{1, 10})->frames, 5u);  // i = 1001
    EXPECT_EQ(cell(s, CellKey{0, 45})->frames, 1u);
}

TEST_F(InsightStoreTest, AFrameAllocatesNothingOnceItsKeysAndCellExist) {
    const ContextSample c = context(520, 80, 9000, 1, true, 12.0f, 30.0f, true, false, true, 950.0f, -75.0f);
    // The first frame may allocate, since it creates the nine entries and the cell. The count of
    // allocations is therefore read after it, and the 1000 frames that follow must leave it
    // unchanged.
    fps::accumulate_frame(s, 16.0f, false, 1, c);
    const uint64_t before = sim::host_state().alloc_calls.load();
    for (int i = 0; i < 1000; ++i) fps::accumulate_frame(s, 16.0f + static_cast<float>(i % 7), i % 50 == 0, 1, c);
    EXPECT_EQ(sim::host_state().alloc_calls.load(), before);
    EXPECT_EQ(condition(s, "veh5")->frames, 1001u);
}

// ---- Per step and benchmarks -------------------------------------------------------

TEST_F(InsightStoreTest, PlayTimeIsCappedPerStepAndABackwardClockCountsNothing) {
    s.last_play_ms = 1000;  // as the load sets it
    // Each step adds the time since the previous one, at most 5000 ms: from 1500 to 9000 is 7500
    // but counts as 5000. When the clock goes back to 500 nothing is added, yet 500 becomes the
    // new mark, so the step at 750 adds 250 again. An unsigned subtraction without that check
    // would wrap to a huge value. Tier 9 counts as 4.
    struct Step {
        uint64_t now;
        uint64_t tier;
        bool auto_on;
        uint64_t added;
    } steps[] = {
        {1250, 2, false, 250}, {1500, 2, true, 250}, {9000, 2, true, 5000}, {500, 2, true, 0},
        {750, 3, false, 250},  {750, 3, false, 0},   {6000, 9, true, 5000},
    };
    uint64_t play = 0;
    for (const Step& st : steps) {
        fps::add_play_time(s, st.now, st.tier, st.auto_on);
        play += st.added;
        EXPECT_EQ(s.play_ms, play) << st.now;
        EXPECT_EQ(s.last_play_ms, st.now);
    }
    // Tier 2 received 250 + 250 + 5000. Its first step ran with the automatic mode off, so auto_ms
    // is 250 less.
    EXPECT_EQ(s.tiers[2].time_ms, 5500u);
    EXPECT_EQ(s.tiers[2].auto_ms, 5250u);
    EXPECT_EQ(s.tiers[3].time_ms, 250u);
    EXPECT_EQ(s.tiers[3].auto_ms, 0u);
    EXPECT_EQ(s.tiers[4].time_ms, 5000u);
    EXPECT_EQ(s.tiers[4].auto_ms, 5000u);

    fps::count_cost_tick(s);
    fps::count_cost_tick(s);
    fps::add_cost_us(s, 120);
    fps::add_cost_us(s, 5);
    EXPECT_EQ(s.cost_ticks, 2u);
    EXPECT_EQ(s.cost_us, 125u);
}

TEST_F(InsightStoreTest, TheBenchmarkHistoryKeepsTheFiftyNewestAndRefreshesTheAdvice) {
    for (int i = 0; i < 50; ++i) fps::push_bench(s, i % 5, 60.0f + i, 40.0f, 30.0f, 60.0f, false, 0);
    ASSERT_EQ(s.bench.size(), 50u);
    EXPECT_FALSE(s.advice.empty());
    // Cleared so that the check after the next push proves that this push filled the advice, not
    // one of the first fifty.
    s.advice.clear();
    fps::push_bench(s, 9, 200.0f, 150.0f, 120.0f, 60.0f, false, 0);
    ASSERT_EQ(s.bench.size(), 50u);
    EXPECT_EQ(s.bench[0].avg_fps, 61.0f) << "the oldest went";
    EXPECT_EQ(s.bench[49].tier, 4u) << "capped at POTATO";
    EXPECT_EQ(s.bench[49].low01_fps, 120.0f);
    EXPECT_FALSE(s.advice.empty());

    // More than 50 read from a file: the next record trims them to 50.
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "bench 1 " + std::to_string(i) + " 2 3\n";
    fps::read_data_text(s, sixty);
    // The store held 50 records before the read and holds 60 now, not 110, so reading replaces the
    // history. It also doesn't enforce the limit, which is applied when a record is pushed.
    ASSERT_EQ(s.bench.size(), 60u);
    fps::push_bench(s, 0, 99.0f, 1.0f, 1.0f, 60.0f, false, 0);
    ASSERT_EQ(s.bench.size(), 50u);
    // The push makes 61 records, so the 11 oldest go, numbers 0 to 10, and the one with 11 fps
    // comes first.
    EXPECT_EQ(s.bench[0].avg_fps, 11.0f);
    EXPECT_EQ(s.bench[49].avg_fps, 99.0f);
}

// ---- data.txt ----------------------------------------------------------------------

// A small store: one frame in ULTRA and one in MEDIUM with two contexts, a benchmark.
void fill_small(InsightStore& s) {
    // The counters are set directly, so no clock is needed. Tests that call load first rely on
    // this too: the session count is overwritten with 3, and the saved file can match kSmallFile
    // exactly.
    s.sessions = 3;
    s.play_ms = 125000;
    s.cost_ticks = 40;
    s.cost_us = 1234;
    s.tiers[0].time_ms = 1000;
    s.tiers[2].time_ms = 2000;
    s.tiers[2].auto_ms = 1500;
    fps::accumulate_frame(s, 16.5f, false, 0,
                          context(120, 30, 4100, 2, true, 30.0f, 10.0f, false, false, false, -250.0f, 410.0f));
    // Of the nine keys this sample shares only ped0 with the first one. Hence 17 condition lines
    // in the file, and ped0 is the one with two frames and a sum of 16.5 + 60.25 = 76.75.
    fps::accumulate_frame(s, 60.25f, true, 2,
                          context(1000, 0, 0, 0, false, 0.0f, 120.0f, true, true, true, 100.0f, -10.0f));
    // Pushed straight into the list and not through push_bench, so the advice stays as it was. The
    // values need rounding to two decimals on purpose: 33.333 is written as 33.33 and 0.004 as
    // 0.00.
    s.bench.push(fps::BenchRecord{2, 61.25f, 40.5f, 33.333f});
    s.bench.push(fps::BenchRecord{0, 100.0f, 0.004f, 0.0f});
}

// Written by hand and not taken from the store, so it fixes the format. Condition keys stand in
// byte order, with veh1 before veh10, and cells go by cx, then cy. Cell lines have no sum of
// squares. 60.25 squared is 3630.0625, which lies exactly between two values of three decimals and
// is written with the even one, 3630.062. The sum for ped0, 3902.3125, becomes 3902.312 in the
// same way.
const std::string kSmallFile = file_text(
    {{0, "tier 0 1000 0 1 16.500 272.250 0 " + hist({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
     {2, "tier 2 2000 1500 1 60.250 3630.062 1 " + hist([] {
          // 53 counters make index 52 the last, and that is the bucket of 60.25 ms.
          std::vector<uint32_t> h(53);
          h[52] = 1;
          return h;
      }())}},
    "sess 3 125000", "cost 40 1234",
    "ctx cam_calm 1 16.500 272.250 0\n"
    "ctx cam_turn 1 60.250 3630.062 1\n"
    "ctx damp_off 1 16.500 272.250 0\n"
    "ctx damp_on 1 60.250 3630.062 1\n"
    "ctx day 1 16.500 272.250 0\n"
    "ctx inside 1 60.250 3630.062 1\n"
    "ctx mv_fast 1 16.500 272.250 0\n"
    "ctx mv_still 1 60.250 3630.062 1\n"
    "ctx night 1 60.250 3630.062 1\n"
    "ctx obj0 1 60.250 3630.062 1\n"
    "ctx obj2 1 16.500 272.250 0\n"
    "ctx outside 1 16.500 272.250 0\n"
    "ctx ped0 2 76.750 3902.312 1\n"
    "ctx veh1 1 16.500 272.250 0\n"
    "ctx veh10 1 60.250 3630.062 1\n"
    "ctx wx_clear 1 60.250 3630.062 1\n"
    "ctx wx_rain 1 16.500 272.250 0\n"
    "cell -2 2 1 16.500 0\n"
    "cell 0 -1 1 60.250 1\n"
    "bench 2 61.25 40.50 33.33\n"
    "bench 0 100.00 0.00 0.00\n");

TEST_F(InsightStoreTest, TheDataFileListsEverythingInItsOrder) {
    fill_small(s);
    EXPECT_EQ(data(), kSmallFile);
    // An empty store still writes the version, sess, cost and five tier lines; only the condition,
    // cell and benchmark lines depend on there being entries.
    EXPECT_EQ(text(fps::data_text(InsightStore{})), file_text());
}

TEST_F(InsightStoreTest, WrittenReadAndWrittenAgainGivesTheSameText) {
    fill_small(s);
    const std::string first = data();
    InsightStore back;
    fps::read_data_text(back, first);
    // The text is the same after a round trip though the numbers are not: sums lose what lies past
    // the third decimal, so the store read back holds 3630.062 where the first one had 3630.0625.
    // Writing it again loses nothing more.
    EXPECT_EQ(text(fps::data_text(back)), first);
    // Derived on reading: the overall record from the tiers; the cell's sum of squares is not kept.
    EXPECT_EQ(back.overall.frames, 2u);
    EXPECT_EQ(back.overall.sum_ms, 16.5 + 60.25);
    EXPECT_EQ(back.overall.sum_sq_ms, 272.25 + 3630.062);
    EXPECT_EQ(back.overall.hitches, 1u);
    EXPECT_EQ(back.sessions, 3u) << "reading counts no session";
    EXPECT_EQ(cell(back, CellKey{-2, 2})->sum_sq_ms, 0.0);
    EXPECT_EQ(cell(back, CellKey{-2, 2})->sum_ms, 16.5);
    EXPECT_EQ(back.bench[0].low01_fps, 33.33f);

    // A key far longer than any the mod makes (a hand-edited file) goes through whole.
    const std::string line = "ctx " + std::string(3000, 'k') + " 5 1.250 2.000 1\n";
    EXPECT_EQ(reread(line), file_text({}, "sess 0 0", "cost 0 0", line));
}

TEST_F(InsightStoreTest, ReadingSkipsWhatItCannotUseAndReadsBadNumbersAsZero) {
    std::vector<uint32_t> first77;
    std::string hundred;
    // The list runs from 1 to 100, so each bucket's expected value is its index plus one. A shift
    // by one place would show, as would parts past the 77th wrapping round or overwriting earlier
    // counters.
    for (uint32_t i = 1; i <= 100; ++i) {
        if (i <= 77) first77.push_back(i);
        hundred += (i > 1 ? "," : "") + std::to_string(i);
    }
    // Each output is a whole file, because a line that was skipped shows only by leaving the
    // defaults in place. An unusable number costs just its own field: 18446744073709551616 is one
    // past the largest uint64 and reads as 0, while the value below it is kept. Too few tokens
    // cost a ctx, cell or bench line as a whole, but a tier line keeps what it has. The benchmark
    // figure 1.005 comes out as 1.00, as the nearest float lies slightly below it.
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"only the version line", "v 1\n", file_text()},
        {"nothing at all", "", file_text()},
        {"a tier index above 4", "tier 7 5 5 5 5.0 5.0 5\n", file_text()},
        {"an unreadable tier index is tier 0", "tier x 5 6 7 8.5 9.25 1\n",
         file_text({{0, "tier 0 5 6 7 8.500 9.250 1 " + hist()}})},
        {"100 histogram parts fill 77 buckets", "tier 1 0 0 0 0 0 0 " + hundred + "\n",
         file_text({{1, "tier 1 0 0 0 0.000 0.000 0 " + hist(first77)}})},
        {"bad histogram parts are 0", "tier 2 1 1 1 1 1 1 5,x,,+7,-1,4294967296,4294967295\n",
         file_text({{2, "tier 2 1 1 1 1.000 1.000 1 " + hist({5, 0, 0, 7, 0, 0, 4294967295u})}})},
        {"missing trailing tier fields are 0", "tier 3 100\ntier\n",
         file_text({{0, zero_tier(0).substr(0, zero_tier(0).size() - 1)}, {3, "tier 3 100 0 0 0.000 0.000 0 " + hist()}})},
        {"a ctx line of three tokens", "ctx veh1 5\n", file_text()},
        {"a ctx line with a bad sum", "ctx veh1 5 abc 12.5 2\n", file_text({}, "sess 0 0", "cost 0 0", "ctx veh1 5 0.000 12.500 2\n")},
        {"a truncated last line", "sess 4 5\nctx day 4 10.0 25.0 1\nctx nig",
         file_text({}, "sess 4 5", "cost 0 0", "ctx day 4 10.000 25.000 1\n")},
        {"a truncated last line still read", "cost 1 2\ntier 0 1 2 3 4.5 6.75 1 1,2",
         file_text({{0, "tier 0 1 2 3 4.500 6.750 1 " + hist({1, 2})}}, "sess 0 0", "cost 1 2")},
        {"garbage lines", "hello world\n\n   \n#comment\nsessions 5 5\nv 2\n\xff\xfe\n", file_text()},
        {"a leading plus", "sess +5 +6\ncost + 7\n", file_text({}, "sess 5 6", "cost 0 7")},
        {"signs, points and letters in integers", "sess -5 5.0\ncost 12a 0x10\n", file_text()},
        {"out of range", "sess 18446744073709551616 18446744073709551615\ncell 2147483648 -2147483648 1 1 1\ncell 1 -2147483649 1 1 1\n",
         file_text({}, "sess 0 18446744073709551615", "cost 0 0", "cell 0 -2147483648 1 1.000 1\ncell 1 0 1 1.000 1\n")},
        {"fractions in any decimal form, non-finite ones 0", "ctx a 1 1e3 -2.5 0\nctx b 1 nan inf 0\nctx c 1 +.5 1e999 0\n",
         file_text({}, "sess 0 0", "cost 0 0", "ctx a 1 1000.000 -2.500 0\nctx b 1 0.000 0.000 0\nctx c 1 0.500 0.000 0\n")},
        {"later lines replace earlier ones", "ctx day 1 1 1 1\nsess 1 1\ncell 3 4 1 1 1\ntier 4 9\nctx day 2 2 2 2\nsess 2 2\ncell 3 4 2 2 2\ntier 4 8\n",
         file_text({{4, "tier 4 8 0 0 0.000 0.000 0 " + hist()}}, "sess 2 2", "cost 0 0", "ctx day 2 2.000 2.000 2\ncell 3 4 2 2.000 2\n")},
        {"bench lines append, their tier capped", "bench 1 50 40 30\nbench 9 1.005 2 x\nbench 2 1 1\n",
         file_text({}, "sess 0 0", "cost 0 0", "bench 1 50.00 40.00 30.00\nbench 4 1.00 2.00 0.00\n")},
        {"bench figures past a float's range read as 0 (they would be written as inf)", "bench 1 1e39 2 -1e300\n",
         file_text({}, "sess 0 0", "cost 0 0", "bench 1 0.00 2.00 0.00\n")},
        {"runs of white space and CR LF line ends", "sess\t 4   5 \r\ncost 1\t2\r\r\n", file_text({}, "sess 4 5", "cost 1 2")},
        {"cell lines need six tokens", "cell 1 2 3 4\ncell 1 2 3 4 5 6 7\n", file_text({}, "sess 0 0", "cost 0 0", "cell 1 2 3 4.000 5\n")},
        // Cell lines as the store writes them take a quicker road; every
        // other shape must read as before.
        {"cell lines in every shape", "cell 1 2 3 4.5 6\ncell +1 3 3 4.5 6\ncell 1  4 3 4.5 6\ncell 1 5 3 4.5 6\r\n"
         "cell\t1 6 3 4.5 6\ncell 1 7 3 1e2 6\ncell 1 8 3 inf 6\ncell 1 9 3 -0.25 6\ncell 1 10 +3 4.5 6\n"
         "cell 99999999999 11 3 4.5 6\ncell 1 12 99999999999999999999 4.5 6\ncell 1 13 9999999999999999999 4.5 6\n"
         "cell -2147483648 2147483647 1 0.5 0\ncell 2147483648 -2147483649 1 0.5 0\ncell 1 14 3 4.5 6x\n"
         "cell 1 15 3 1234567890123456.5 1\ncell 1 16 3 .5 1\ncell -0 17 3 5. 1\ncell 1 18 3 4.5\n"
         "cell 1 2 7 8.25 9\ncell 1 19 3 4.5 6",
         file_text({}, "sess 0 0", "cost 0 0",
                   "cell -2147483648 2147483647 1 0.500 0\ncell 0 0 1 0.500 0\ncell 0 11 3 4.500 6\n"
                   "cell 0 17 3 5.000 1\ncell 1 2 7 8.250 9\ncell 1 3 3 4.500 6\ncell 1 4 3 4.500 6\n"
                   "cell 1 5 3 4.500 6\ncell 1 6 3 4.500 6\ncell 1 7 3 100.000 6\ncell 1 8 3 0.000 6\n"
                   "cell 1 9 3 -0.250 6\ncell 1 10 3 4.500 6\ncell 1 12 0 4.500 6\n"
                   "cell 1 13 9999999999999999999 4.500 6\ncell 1 14 3 4.500 0\ncell 1 15 3 1234567890123456.500 1\n"
                   "cell 1 16 3 0.500 1\ncell 1 19 3 4.500 6\n")},
    };
    for (const Case& c : cases) EXPECT_EQ(reread(c.in), c.out) << c.what;
}

TEST_F(InsightStoreTest, ReadCellsKeepTheFilesOrderAndALaterLineReplacesInPlace) {
    // In key order as written, then hand-edited lines: a repeat of an
    // earlier cell (plain and in another shape) and a new one below the last.
    fps::read_data_text(s, "cell -1 5 1 1.5 0\ncell 0 0 2 2.5 0\ncell 0 7 3 3.5 0\ncell -1 5 4 4.5 1\n"
                           "cell 0 -3 5 5.5 0\ncell  0 0 6 6.5 0\ncell 2 1 7 7.5 0\ncell 0 7 8 8.5 0");
    const std::vector<std::pair<CellKey, uint64_t>> want = {
        {{-1, 5}, 4}, {{0, 0}, 6}, {{0, 7}, 8}, {{0, -3}, 5}, {{2, 1}, 7}};
    ASSERT_EQ(s.cells.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.cells[i].key, want[i].first) << i;
        EXPECT_EQ(s.cells[i].stat.frames, want[i].second) << i;
        // The entry at a position and the entry found by its key must agree. A fast path that
        // appends cells in order without making them findable would pass the checks on order and
        // fail here.
        ASSERT_NE(cell(s, want[i].first), nullptr) << i;
        EXPECT_EQ(cell(s, want[i].first)->frames, want[i].second) << i;
    }
    EXPECT_EQ(cell(s, CellKey{1, 1}), nullptr);
}

// The save writes the cells by (cx, cy) whatever order the store holds them
// in: as read from the file, with new cells after them, reversed, shuffled.
TEST_F(InsightStoreTest, CellsGoInKeyOrderFromAnyOrderTheStoreHolds) {
    std::vector<CellKey> sorted;
    for (int cx = -6; cx <= 6; ++cx)
        for (int cy = -4; cy <= 4; cy += 2) sorted.push_back(CellKey{cx, cy});
    std::vector<CellKey> tail_after = sorted;  // the file's cells, then new ones anywhere
    // Cells 7 to 39 now come first, then the seven smallest, then the rest. This leaves two long
    // sorted runs with a short misplaced piece between them, a shape that a check of only the
    // first or last cells would take for sorted.
    std::rotate(tail_after.begin(), tail_after.begin() + 7, tail_after.begin() + 40);
    std::vector<CellKey> reversed(sorted.rbegin(), sorted.rend());
    std::vector<CellKey> shuffled = sorted;
    // The swap partners come from a formula, so the order is the same on each run. Swapping can
    // neither lose nor double a cell, which the comparison of the sizes below depends on.
    for (size_t i = 0; i < shuffled.size(); ++i) std::swap(shuffled[i], shuffled[(i * 7919 + 13) % shuffled.size()]);
    std::vector<CellKey> one = {CellKey{3, -1}};
    for (const std::vector<CellKey>* order : {&sorted, &tail_after, &reversed, &shuffled, &one}) {
        InsightStore store;
        std::string text;
        for (const CellKey& k : *order) text += "cell " + std::to_string(k.cx) + " " + std::to_string(k.cy) + " 1 1.5 0\n";
        fps::read_data_text(store, text);
        ASSERT_EQ(store.cells.size(), order->size());
        // The result holds positions in store.cells, not keys, so the test has to go through the
        // cells to see the order. The positions are good only while the cells stay where they are.
        const quorl::rt::Vec<uint32_t> at = fps::cells_in_key_order(store);
        ASSERT_EQ(at.size(), order->size());
        std::vector<CellKey> got;
        for (uint32_t i : at) got.push_back(store.cells[i].key);
        std::vector<CellKey> want = *order;
        std::sort(want.begin(), want.end(),
                  [](const CellKey& a, const CellKey& b) { return a.cx != b.cx ? a.cx < b.cx : a.cy < b.cy; });
        EXPECT_EQ(got, want) << order->size() << " cells, first " << (*order)[0].cx << "," << (*order)[0].cy;
    }
}

TEST_F(InsightStoreTest, ReadingDerivesTheOverallRecordFromTheTiers) {
    // The tiers give 10 + 5 frames and 100.5 + 50.25 = 150.75 ms. The ctx line claims 99 frames,
    // which must not flow into the overall record.
    fps::read_data_text(s, "tier 0 0 0 10 100.5 2000 1\ntier 3 0 0 5 50.25 600 2\nctx day 99 1 1 1\n");
    EXPECT_EQ(s.overall.frames, 15u);
    EXPECT_EQ(s.overall.sum_ms, 150.75);
    EXPECT_EQ(s.overall.sum_sq_ms, 2600.0);
    EXPECT_EQ(s.overall.hitches, 3u);
}

// ---- Load, save, reset --------------------------------------------------------------

TEST_F(InsightStoreTest, LoadCountsThisSessionAndLeavesTheAdviceDue) {
    load(5000);
    EXPECT_EQ(s.sessions, 1u) << "no file: an empty store";
    EXPECT_EQ(s.last_play_ms, 5000u);
    // The load sets both marks to the current time. With a mark of 0 the first step would count
    // time from before the start as play, and the first periodic save would not be a minute away.
    EXPECT_EQ(s.save_mark, 5000u);
    EXPECT_TRUE(s.advice.empty());
    // Loading only notes that the advice is due and leaves the work to a later refresh, which
    // clears the flag.
    EXPECT_TRUE(s.advice_due);
    fps::refresh_advice(s, 60.0f, false, 0);
    EXPECT_FALSE(s.advice.empty());
    EXPECT_FALSE(s.advice_due);
    EXPECT_EQ(new_log_lines(), Lines{}) << "a missing file is no error";

    put("insights/data.txt", "v 1\n");
    s = InsightStore{};
    load();
    EXPECT_EQ(s.sessions, 1u) << "only the version line";

    put("insights/data.txt", kSmallFile);
    s = InsightStore{};
    load();
    // The file says 3 sessions and the load adds the one now starting. Reading with read_data_text
    // alone doesn't count one.
    EXPECT_EQ(s.sessions, 4u);
    EXPECT_EQ(s.play_ms, 125000u);
    EXPECT_EQ(s.overall.frames, 2u);
    EXPECT_EQ(s.conditions.size(), 17u);
    EXPECT_EQ(s.cells.size(), 2u);

    // Invalid UTF-8 is replaced, and the rest is read.
    put("insights/data.txt", "sess 7 8\nctx \xff 1 1 1 1\n");
    s = InsightStore{};
    load();
    EXPECT_EQ(s.sessions, 8u);
    // The three bytes are the UTF-8 form of U+FFFD, the replacement character. The key stays
    // usable under that name, and the sess line before it is read as usual.
    EXPECT_NE(condition(s, "\xef\xbf\xbd"), nullptr);
}

TEST_F(InsightStoreTest, SaveWritesTheDataThenTheReportAndTheSameTextTwice) {
    // The load comes first because a store that was not loaded refuses to save, and fill_small
    // comes second because it overwrites the session the load has counted.
    load();
    fill_small(s);
    ASSERT_TRUE(save());
    EXPECT_EQ(read("insights/data.txt"), kSmallFile);
    const std::string report = read("insights/insights.txt");
    EXPECT_EQ(report, text(fps::write_report(s, 60.0f, false, 0)));
    EXPECT_EQ(report.rfind("Quorl FPS Framework - insights\n", 0), 0u);
    ASSERT_TRUE(save());
    EXPECT_EQ(read("insights/data.txt"), kSmallFile);
    // No temporary file may be left beside the data once the save has succeeded.
    EXPECT_FALSE(exists("insights/data.txt.tmp"));
}

// A store of many cells is saved over several steps: the files hold the
// store as it was when the save began, frames counted meanwhile included
// nowhere; a save made at once meanwhile is newer and ends the spread one.
TEST_F(InsightStoreTest, ASpreadSaveWritesTheStoreAsItWasAtItsStart) {
    put("insights/data.txt", kSmallFile);
    load();
    const ContextSample here = context(100, 50, 2000, 1, true, 30.0f, 0.0f);
    auto add_cells = [&](int count, float base) {
        for (int i = 0; i < count; ++i) {
            ContextSample c = here;
            // 37 and 2500 have no common factor, so i * 37 modulo 2500 takes 2500 different values
            // and each i gets a column of its own. That makes 2500 new cells. None of them meets
            // the file's two, which lie at cx -2 and at cy -1.
            c.x = base + static_cast<float>((i * 37) % 2500) * 200.0f;  // not in key order
            c.y = static_cast<float>(i % 3) * 200.0f;
            fps::accumulate_frame(s, 16.0f + static_cast<float>(i % 7), i % 11 == 0, static_cast<uint64_t>(i % 5), c);
        }
    };
    add_cells(2500, 0.0f);
    ASSERT_EQ(s.cells.size(), 2502u);  // with the file's two
    // Both texts are taken before begin_save and are what must be on disk at the end, whatever is
    // counted in between.
    const std::string want_data = data();
    const std::string want_report = text(fps::write_report(s, 60.0f, false, 0));

    fps::SaveInProgress p;
    fps::begin_save(s, p, r, 60.0f, false, 0);
    // Two steps for the report, one for the head and the cells' order, one
    // for each share of the cells' lines, one to write.
    const size_t cell_steps = (s.cells.size() + fps::kCellsPerSaveStep - 1) / fps::kCellsPerSaveStep;
    ASSERT_GT(cell_steps, 2u);
    for (size_t step = 0; step < 3 + cell_steps; ++step) {
        // From x = 1000000 the columns start at 5000, beyond the cells made so far. The first
        // round adds ten cells and later rounds count in them again, so both new entries and
        // changed old ones happen while the save is under way.
        add_cells(10, 1.0e6f);  // frames and new cells after the start
        fps::continue_save(s, p, r);
        EXPECT_EQ(read("insights/data.txt"), kSmallFile) << "nothing written before the last step, step " << step;
    }
    fps::continue_save(s, p, r);
    // Both files must show the state at the start. A mix would let the tiers, conditions and cells
    // in one file disagree about how many frames there were.
    EXPECT_EQ(read("insights/data.txt"), want_data);
    EXPECT_EQ(read("insights/insights.txt"), want_report);
    EXPECT_NE(data(), want_data) << "the store went on counting";
    // Stage 0 means no save is under way, and further calls then write nothing.
    EXPECT_EQ(p.stage, 0u);
    fps::continue_save(s, p, r);  // nothing under way: nothing happens
    EXPECT_EQ(read("insights/data.txt"), want_data);

    // Begun, then overtaken by a save made at once.
    fps::begin_save(s, p, r, 60.0f, false, 0);
    fps::continue_save(s, p, r);
    add_cells(10, 2.0e6f);
    ASSERT_TRUE(save());
    const std::string newer = data();
    EXPECT_EQ(read("insights/data.txt"), newer);
    // Together with the step made above these are enough calls to finish a spread save, so one
    // still alive would have replaced the newer file with older data by the end of the loop.
    for (size_t step = 0; step < 4 + cell_steps; ++step) fps::continue_save(s, p, r);
    EXPECT_EQ(read("insights/data.txt"), newer) << "the older spread save was dropped";

    // A store of at most kCellsSavedAtOnce cells is saved at once.
    InsightStore small;
    put("insights/data.txt", kSmallFile);
    fps::load_insights(small, r, 1000);
    // This store has two cells. The same progress object is passed as before, and since the files
    // are written within this call, it must not be left in a stage that a later continue_save
    // would act on.
    fps::begin_save(small, p, r, 60.0f, false, 0);
    EXPECT_EQ(read("insights/data.txt"), text(fps::data_text(small)));
    EXPECT_EQ(p.stage, 0u);
}

TEST_F(InsightStoreTest, ResetForgetsEverySessionAndEmptiesTheFileAtOnce) {
    load();
    fill_small(s);
    // The settings differ from those in save(), so the report comparison at the end shows that the
    // reset passes its own arguments on. The session in progress still counts after a reset, hence
    // sess 1.
    fps::reset_insights(s, r, 60.0f, true, 2);
    EXPECT_EQ(read("insights/data.txt"),
              "v 1\nsess 1 0\ncost 0 0\n" + zero_tier(0) + zero_tier(1) + zero_tier(2) + zero_tier(3) + zero_tier(4));
    EXPECT_EQ(s.overall.frames, 0u);
    EXPECT_TRUE(s.bench.empty());
    EXPECT_FALSE(s.advice.empty());
    EXPECT_EQ(read("insights/insights.txt"), text(fps::write_report(s, 60.0f, true, 2)));
}

TEST_F(InsightStoreTest, AFailedWriteIsLoggedKeepsTheDataAndTheOldFile) {
    put("insights/data.txt", kSmallFile);
    put("insights/insights.txt", "the old report");
    load();
    fps::accumulate_frame(s, 20.0f, false, 1, ContextSample{});
    // Reads off the lines logged up to here, so the next call returns only what the failing save
    // writes.
    new_log_lines();

    sim::host_state().faults.create_fails = true;
    EXPECT_FALSE(save());
    sim::host_state().faults.create_fails = false;
    const Lines lines = new_log_lines();
    // One line for the whole save: once the data can't be written the report is not attempted, so
    // it can't add an error of its own.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "quorl_fps: can't save insights: file error: can't write the file");
    EXPECT_EQ(read("insights/data.txt"), kSmallFile) << "the old file stays whole";
    EXPECT_EQ(read("insights/insights.txt"), "the old report") << "no report without the data";
    // The frame counted before the failure is still in memory, which is what lets the next save
    // write it without any other repair.
    EXPECT_EQ(s.tiers[1].stat.frames, 1u);

    // The next save writes all of it.
    ASSERT_TRUE(save());
    EXPECT_EQ(read("insights/data.txt"), data());
    EXPECT_NE(read("insights/insights.txt"), "the old report");
    EXPECT_EQ(new_log_lines(), Lines{});
}

TEST_F(InsightStoreTest, AStoreNeverLoadedIsNotSaved) {
    put("insights/data.txt", kSmallFile);
    // Without this refusal an empty store would replace the sessions already on disk. The save
    // answers false and writes neither the data nor the report.
    EXPECT_FALSE(save());
    EXPECT_EQ(read("insights/data.txt"), kSmallFile);
    EXPECT_FALSE(exists("insights/insights.txt"));
}

// ---- In the mod ----------------------------------------------------------------------

class InsightsLibTest : public fwtest::FakeGameFolderTest {
protected:
    void SetUp() override {
        // The base class sets up the game and the mod folder first; the mod is defined after that.
        // The hooks and actions are then called by hand with a clock the test chooses.
        FakeGameFolderTest::SetUp();
        def = quorl_define_mod();
    }
    quorl::rt::Status start(uint64_t now) {
        quorl::TickContext ctx{r, now};
        return def.start_hooks[0](ctx);
    }
    quorl::rt::Status act(const std::string& name, uint64_t now) {
        quorl::TickContext ctx{r, now};
        for (quorl::ActionDef& a : def.actions)
            if (a.name.view() == name) return a.callback(ctx);
        // The failure is recorded here because a mistyped action name would otherwise return a
        // default status and look like a call that had worked.
        ADD_FAILURE() << "no action " << name;
        return {};
    }
    quorl::rt::Status unload(uint64_t now) {
        quorl::TickContext ctx{r, now};
        return def.unload_hooks[0](ctx);
    }
    // Due timers every 16 ms, one new frame each.
    void play(uint64_t from, uint64_t until) {
        for (uint64_t now = from; now <= until; now += 16) {
            // The frame counter has to move on with the clock, so that each round is a new frame
            // to the mod and not the same one seen twice. The loop includes the time given as its
            // end.
            ++world.frame_counter;
            quorl::TickContext ctx{r, now};
            r.schedule.run_due(ctx, now);
        }
    }
    // The sessions line of the file on disk.
    std::string sessions_line() {
        std::string t = read("insights/data.txt");
        size_t at = t.find("sess ");
        // Returns the line without its newline, or an empty string when there is none, so a
        // missing file or a placeholder text can't be taken for saved data.
        return at == std::string::npos ? "" : t.substr(at, t.find('\n', at) - at);
    }

    quorl::ModDefinition def;
};

TEST_F(InsightsLibTest, TheModLoadsCountsPlayTimeSavesEveryMinuteAndOnUnload) {
    put("insights/data.txt", "sess 2 1000\n");
    world.frame_seconds = 0.016f;
    ASSERT_TRUE(start(10000).ok());
    play(10000, 69990);
    EXPECT_EQ(sessions_line(), "sess 2 1000") << "not yet a minute since the load";
    play(70006, 70300);  // the update step at or after 70000 ms saves
    const std::string saved = sessions_line();
    EXPECT_EQ(saved.substr(0, 7), "sess 3 ");
    const uint64_t play_ms = std::stoull(saved.substr(7));
    // The step that saves ran at 70000 ms or up to one step later, and counted the play up to there.
    EXPECT_GE(play_ms, 1000u + 60000u);
    EXPECT_LE(play_ms, 1000u + 60256u);
    EXPECT_TRUE(exists("insights/insights.txt"));
    // The frames went in with their context (the player is there) and the update steps' cost.
    const std::string data = read("insights/data.txt");
    // The newline in front ties each search to the start of a line, so text in the middle of
    // another line doesn't count. The search for a cost line starting with 0 must fail, as that
    // would mean no update step had been counted.
    EXPECT_NE(data.find("\nctx wx_clear "), std::string::npos);
    EXPECT_NE(data.find("\ncell 0 1 "), std::string::npos);
    EXPECT_EQ(data.find("\ncost 0 "), std::string::npos);

    // An on-demand save does not move the minute: the next periodic one is still at 130000 ms.
    put("insights/data.txt", "marker");
    ASSERT_TRUE(act("fps_insights_report", 100000).ok());
    EXPECT_EQ(world.notes.back(), "Insights written to mods\\quorl_fps\\insights\\insights.txt");
    EXPECT_EQ(sessions_line().substr(0, 7), "sess 3 ");
    put("insights/data.txt", "marker");
    play(100006, 129990);
    EXPECT_EQ(read("insights/data.txt"), "marker");
    play(130006, 130600);  // the step at or after a minute from the last periodic save
    EXPECT_EQ(sessions_line().substr(0, 7), "sess 3 ");

    put("insights/data.txt", "marker");
    // Unloading saves at once, less than a second after the last periodic save, so it doesn't wait
    // for the minute.
    ASSERT_TRUE(unload(131000).ok());
    EXPECT_EQ(sessions_line().substr(0, 7), "sess 3 ");
}

TEST_F(InsightStoreTest, TheFirstUpdateStepRefreshesTheTipThenAboutEveryTenSeconds) {
    fps::FpsState st;
    fps::load_insights(st.insights, r, 1000);
    struct Step {
        // The first step refreshes because the load left the advice due. After that the distance
        // to the last refresh decides: 11249 is 9999 ms after 1250 and too early, 11250 is exactly
        // 10000 ms and on time, and the next one falls due at 21250.
        uint64_t now;
        bool refreshed;
    } steps[] = {{1250, true}, {1500, false}, {11249, false}, {11250, true}, {21000, false}, {21250, true}};
    for (const Step& step : steps) {
        // Emptied before each step, so that text found afterwards can only come from this step and
        // not from the push at the end of the previous round.
        st.insights.advice.clear();
        fps::update_step(st, r, step.now);
        EXPECT_EQ(!st.insights.advice.empty(), step.refreshed) << step.now;
        // A benchmark's refresh on demand leaves the ten seconds alone.
        fps::push_bench(st.insights, 0, 60.0f, 50.0f, 40.0f, 60.0f, false, 0);
    }
    EXPECT_EQ(st.insights.refresh_mark, 21250u);
    EXPECT_EQ(st.insights.cost_ticks, 6u);
    // Two of the gaps are longer than the cap of 5000 ms, from 1500 to 11249 and from 11250 to
    // 21000, and count as 5000 each.
    EXPECT_EQ(st.insights.play_ms, 250u + 250u + 5000u + 1u + 5000u + 250u);
}

TEST_F(InsightsLibTest, TheReportActionNotifiesAlsoWhenTheSaveFails) {
    ASSERT_TRUE(start(1000).ok());
    new_log_lines();
    sim::host_state().faults.create_fails = true;
    ASSERT_TRUE(act("fps_insights_report", 2000).ok());
    sim::host_state().faults.create_fails = false;
    // The note on screen names the path even though nothing could be written; the failure shows
    // only in the log. Code that needs to know whether the file exists can't go by the note or by
    // the action's status.
    EXPECT_EQ(world.notes, Lines{"Insights written to mods\\quorl_fps\\insights\\insights.txt"});
    const Lines lines = new_log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "quorl_fps: can't save insights: file error: can't write the file");
    EXPECT_FALSE(exists("insights/data.txt"));
    EXPECT_FALSE(exists("insights/insights.txt"));
}

TEST_F(InsightsLibTest, APeriodicSaveThatFailedIsMadeAgainAMinuteLater) {
    ASSERT_TRUE(start(10000).ok());
    sim::host_state().faults.create_fails = true;
    play(10000, 70300);
    sim::host_state().faults.create_fails = false;
    Lines failed;
    // Other lines may be logged over this minute of play, so only those that report a failure are
    // kept. Exactly one is expected, which shows that the save isn't tried again at each following
    // step.
    for (const std::string& l : new_log_lines())
        if (l.rfind("quorl_fps: can't", 0) == 0) failed.push_back(l);
    EXPECT_EQ(failed, Lines{"quorl_fps: can't save insights: file error: can't write the file"});
    EXPECT_FALSE(exists("insights/data.txt"));
    play(70316, 129990);
    EXPECT_FALSE(exists("insights/data.txt")) << "not before the next minute";
    play(130006, 130600);  // a minute after the failed step, which ran up to a step after 70000 ms
    // There was no file at the start, so this is the first session. The second periodic save
    // writes all that was counted since the load, including the minute whose own save failed.
    EXPECT_EQ(sessions_line().substr(0, 7), "sess 1 ");
    EXPECT_TRUE(exists("insights/insights.txt"));
}

TEST_F(InsightsLibTest, AnUnloadBeforeTheStartLeavesTheFileAlone) {
    put("insights/data.txt", kSmallFile);
    // Without the start hook the store was not loaded, and the unload's save is refused for that
    // reason. The hook itself still reports success.
    ASSERT_TRUE(unload(1000).ok());
    EXPECT_EQ(read("insights/data.txt"), kSmallFile);
}

}  // namespace
