// The benchmark: every frame time of a timed run while the user plays, then
// the raw samples in bench/bench_{number}.csv, one summary line appended to
// bench/results.txt, the run number in store.txt, the result on screen and
// in the insight store's benchmark history.
#pragma once

#include "text.h"
#include "vec.h"

#include <stdint.h>

namespace quorl {
class Runtime;
}

namespace fps {

struct FpsState;
struct FrameStats;

struct BenchSample {
    uint32_t elapsed_ms;
    float frame_ms;
};

struct BenchRun {
    quorl::rt::Vec<BenchSample> samples;
    uint64_t start_ms = 0;
    uint64_t duration_ms = 0;
};

// Room for this many samples is made at the start, so that a run at 60 fps
// or a little more never grows the list.
inline constexpr size_t kBenchReserve = 4096;
inline constexpr uint64_t kHotkeyBenchSeconds = 60;

// Begins a run of `seconds`; a run already active is dropped without results.
void start_benchmark(FpsState& s, uint64_t now_ms, uint64_t seconds);
// Ends the active run and writes its results; nothing without one.
void finish_benchmark(FpsState& s, quorl::Runtime& r, uint64_t now_ms);
// The run's time is up.
bool benchmark_due(const FpsState& s, uint64_t now_ms);

// The sampler's capture: one append per validated frame while a run is active.
void bench_capture(FpsState& s, uint64_t now_ms, float frame_ms);

// The summary line of results.txt (without its line feed).
void bench_summary_line(quorl::rt::String& out, uint64_t number, uint32_t tier, float target_fps, uint64_t seconds,
                        const FrameStats& stats);
// The text of bench/bench_{number}.csv.
void bench_csv_text(quorl::rt::String& out, const quorl::rt::Vec<BenchSample>& samples);

}  // namespace fps
