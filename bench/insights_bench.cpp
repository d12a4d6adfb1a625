// The insight store over the statically linked code: one frame with its keys
// and cell already in the store (the play context the same as the frame
// before, as it is for the 30 or so frames between two context samples), and
// a periodic save of a full store — data.txt and the report written to a
// game folder under the temporary folder, the file services included.
// insights_callgrind.sh counts the same paths' instructions.
#include "host.h"
#include "insights.h"
#include "insights_full_store.h"
#include "runtime.h"
#include "test_host.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

void BM_AccumulateFrame(benchmark::State& state) {
    quorl::test::install_test_host();
    fps::InsightStore* s = quorl::rt::make<fps::InsightStore>();
    const fps::ContextSample c = insights_bench::context_at(3, 2, 21, 950.0f, -75.0f);
    fps::accumulate_frame(*s, 16.0f, false, 1, c);
    const uint64_t allocs = sim::host_state().alloc_calls.load();
    float ms = 16.0f;
    for (auto _ : state) {
        fps::accumulate_frame(*s, ms, false, 1, c);
        ms = ms < 30.0f ? ms + 0.5f : 16.0f;
    }
    state.counters["allocations"] = static_cast<double>(sim::host_state().alloc_calls.load() - allocs);
    quorl::rt::destroy(s);
}
BENCHMARK(BM_AccumulateFrame);

void BM_PeriodicSaveFullStore(benchmark::State& state) {
    const std::filesystem::path game =
        std::filesystem::temp_directory_path() / ("insights_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(game / "mods" / "quorl_fps");
    quorl::test::use_game_dir(game.string());
    quorl::Runtime* r = quorl::rt::make<quorl::Runtime>();
    r->mod_name = "quorl_fps";
    fps::InsightStore* s = quorl::rt::make<fps::InsightStore>();
    insights_bench::fill_full(*s);
    bool ok = true;
    for (auto _ : state) ok = fps::save_insights(*s, *r, 60.0f, true, 2) && ok;
    if (!ok) state.SkipWithError("a save failed");
    state.counters["data_bytes"] = static_cast<double>(fps::data_text(*s).size());
    quorl::rt::destroy(s);
    quorl::rt::destroy(r);
    std::filesystem::remove_all(game);
}
BENCHMARK(BM_PeriodicSaveFullStore)->Unit(benchmark::kMicrosecond);

void BM_SaveTextsFullStore(benchmark::State& state) {
    quorl::test::install_test_host();
    fps::InsightStore* s = quorl::rt::make<fps::InsightStore>();
    insights_bench::fill_full(*s);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fps::data_text(*s).size());
        benchmark::DoNotOptimize(fps::write_report(*s, 60.0f, true, 2).size());
    }
    quorl::rt::destroy(s);
}
BENCHMARK(BM_SaveTextsFullStore)->Unit(benchmark::kMicrosecond);

}  // namespace
