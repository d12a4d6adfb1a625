// FrameStats over a main window at its default size (900) and at its largest
// setting (20 000), as the 250-ms update step takes it.
#include "long_session_window.h"
#include "stats.h"
#include "test_host.h"

#include <benchmark/benchmark.h>

namespace {

void BM_FrameStatsSnapshot(benchmark::State& state) {
    quorl::test::install_test_host();
    uint64_t n = static_cast<uint64_t>(state.range(0));
    fps::FrameWindow w(n);
    bench::fill_as_in_a_long_session(w, n);
    fps::StatsScratch scratch;
    benchmark::DoNotOptimize(w.snapshot(scratch));  // scratch at full size
    for (auto _ : state) benchmark::DoNotOptimize(w.snapshot(scratch));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_FrameStatsSnapshot)->Arg(900)->Arg(20000);

}  // namespace
