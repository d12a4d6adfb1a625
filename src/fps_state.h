// FpsState: the mod's one state record, shared by its hooks, actions, timers
// and menu through a counted handle that grants exclusive access per entry
// point. Everything runs on the game's script thread, so the count is plain.
#pragma once

#include "fw_benchmark.h"
#include "fw_governor.h"
#include "fw_settings.h"
#include "fw_world.h"
#include "insights.h"
#include "overlay.h"
#include "stats.h"
#include "world_clock.h"

#include "fatal.h"
#include "link.h"
#include "memory.h"
#include "text.h"
#include "vec.h"

#include <stdint.h>

#include <optional>

namespace fps {

struct HitchRecord {
    uint64_t time_ms = 0;
    uint64_t peds = 0;
    uint64_t vehicles = 0;
    uint64_t objects = 0;
    uint64_t tier = 0;
    ContextSample context;
    float frame_ms = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct TurnTracker {
    bool valid = false;
    float heading = 0.0f;  // radians
    uint64_t time_ms = 0;
};

struct PoolCounts {
    uint64_t peds = 0;
    uint64_t vehicles = 0;
    uint64_t objects = 0;
};

// The last time each timed job of the update step ran. The insight store
// keeps the marks of its own jobs (play time, advice refresh, save).
struct TimerMarks {
    uint64_t governor = 0;
    uint64_t pools = 0;
    uint64_t reassert = 0;
    uint64_t hitch_log = 0;
    uint64_t context = 0;
    uint64_t overlay = 0;
    uint64_t cost_roll = 0;
};

inline constexpr uint64_t kGovernorWindow = 240;
inline constexpr size_t kMaxHitchRows = 1000;
// Hitches are frames of spike_ms or more, at least 10 ms, so the 6-s list
// holds at most 601 of them, and one more for the moment between a push and
// the pruning after it. Reserved at start, the sampler never grows it.
inline constexpr size_t kRecentHitchCapacity = kHitchSpanMs / 10 + 2;

struct FpsState {
    Governor governor;
    TurnTracker turn;
    FrameWindow main_window{900};
    FrameWindow governor_window{kGovernorWindow};
    quorl::rt::Vec<HitchRecord> hitch_rows;
    quorl::rt::Vec<uint64_t> recent_hitches;
    WorldControls world;
    std::optional<float> smoothed_ms;
    FpsSettings settings;
    ContextSample context;
    int32_t last_frame_counter = 0;
    float last_frame_ms = 0.0f;
    uint32_t tier = 0;
    uint64_t last_row_ms = 0;
    uint64_t rows_taken = 0;
    PoolCounts pools;
    FrameStats stats;
    TimerMarks marks;
    WorldClock world_clock;
    uint64_t damping_until = 0;
    uint64_t culled_since_start = 0;
    uint64_t cost_this_second_us = 0;
    uint64_t cost_last_second_us = 0;
    uint64_t hitch_frames = 0;
    float density_scale = 1.0f;
    bool hitch_rows_pending = false;
    bool images_placed = false;

    // The running benchmark, if any: the governor and the culler's periodic
    // pass hold still meanwhile.
    std::optional<BenchRun> benchmark;
    std::optional<quorl::rt::String> last_bench_line;
    // The overlay, made by the start hook.
    std::optional<OverlayState> overlay;
    // Across sessions: per tier, condition and map cell, the mod's cost, the
    // benchmarks, and the cached advice list whose first title is the
    // overlay's tip line.
    InsightStore insights;
    SaveInProgress insights_save;  // a periodic save under way
    // The culler's list of pool addresses, kept for its capacity.
    quorl::rt::Vec<uint64_t> cull_addresses;

    // Buffers kept for their capacity, so that the snapshots allocate
    // nothing once they have grown.
    StatsScratch scratch;           // the main window's
    StatsScratch governor_scratch;  // the governor window's
};

class FpsAccess;

// A counted reference to the one FpsState. Copies share the record; it lives
// until the last copy is gone.
class FpsShared {
public:
    static FpsShared create();
    FpsShared() = default;
    FpsShared(const FpsShared& o) : m_cell(o.m_cell) {
        if (m_cell != nullptr) ++m_cell->refs;
    }
    FpsShared(FpsShared&& o) noexcept : m_cell(o.m_cell) { o.m_cell = nullptr; }
    FpsShared& operator=(FpsShared o) noexcept {
        Cell* t = m_cell;
        m_cell = o.m_cell;
        o.m_cell = t;
        return *this;
    }
    ~FpsShared() { drop(); }

    // Exclusive access for one entry point; taking it while it is held is a
    // programming error and fatal.
    FpsAccess take() const;
    uint32_t refs() const { return m_cell != nullptr ? m_cell->refs : 0; }
    bool held() const { return m_cell != nullptr && m_cell->held; }
    // The performance counter's frequency for the cost clock. It is fixed
    // while the machine runs, so it is asked of the host once (and again
    // while it reads below 1, which makes every cost 0).
    int64_t counter_frequency() const {
        if (m_cell == nullptr) return quorl::rt::perf_frequency();
        if (m_cell->frequency < 1) m_cell->frequency = quorl::rt::perf_frequency();
        return m_cell->frequency;
    }

private:
    friend class FpsAccess;
    struct Cell {
        uint32_t refs = 1;
        bool held = false;
        int64_t frequency = 0;  // the counter's, once read
        FpsState state;
    };
    void drop() {
        if (m_cell != nullptr && --m_cell->refs == 0) quorl::rt::destroy(m_cell);
        m_cell = nullptr;
    }
    Cell* m_cell = nullptr;
};

class FpsAccess {
public:
    FpsAccess(const FpsAccess&) = delete;
    FpsAccess& operator=(const FpsAccess&) = delete;
    ~FpsAccess() { m_cell->held = false; }
    FpsState& operator*() const { return m_cell->state; }
    FpsState* operator->() const { return &m_cell->state; }

private:
    friend class FpsShared;
    explicit FpsAccess(FpsShared::Cell* c) : m_cell(c) {}
    FpsShared::Cell* m_cell;
};

inline FpsShared FpsShared::create() {
    FpsShared s;
    s.m_cell = quorl::rt::make<Cell>();
    return s;
}

inline FpsAccess FpsShared::take() const {
    if (m_cell == nullptr) QUORL_FATAL("quorl_fps: the state record was never created");
    if (m_cell->held) QUORL_FATAL("quorl_fps: the state record is already in use (nested entry point)");
    m_cell->held = true;
    return FpsAccess(m_cell);
}

// A timer body with the state taken, its time, from the performance counter
// read before the state was taken to its reading at the end (the span
// converted to microseconds once, at the frequency read once per session),
// added to the mod's cost: the insight store's total and this second's.
template <class F>
void timed(const FpsShared& shared, F&& body) {
    const int64_t started = quorl::rt::perf_counter();
    FpsAccess s = shared.take();
    body(*s);
    const int64_t ended = quorl::rt::perf_counter();
    const uint64_t spent = quorl::rt::us_between(started, ended, shared.counter_frequency());
    add_cost_us(s->insights, spent);
    s->cost_this_second_us += spent;
}

}  // namespace fps
