// FrameStats over a main window at its default size (900) and at its largest
// setting (20 000), as the 250-ms update step takes it.
#include "stats.h"
#include "test_host.h"

#include <benchmark/benchmark.h>

namespace {

void fill(fps::FrameWindow& w, uint64_t count) {
    uint64_t x = 1;
    for (uint64_t i = 0; i < count; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        w.push(5.0f + static_cast<float>((x >> 40) % 55000) / 1000.0f);
    }
}

void BM_FrameStatsSnapshot(benchmark::State& state) {
    quorl::test::install_test_host();
    uint64_t n = static_cast<uint64_t>(state.range(0));
    fps::FrameWindow w(n);
    fill(w, n + n / 3);  // wrapped, as in a long session
    fps::StatsScratch scratch;
    benchmark::DoNotOptimize(w.snapshot(scratch));  // scratch at full size
    for (auto _ : state) benchmark::DoNotOptimize(w.snapshot(scratch));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_FrameStatsSnapshot)->Arg(900)->Arg(20000);

}  // namespace
