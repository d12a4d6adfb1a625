// The mod's hot paths over the statically linked code, with a stand-in game
// that answers at once: one sampler call on a new frame, and one update step
// with a full 900-frame main window. Both report the host allocations they
// made: none for the sampler; the update step's come from the advice refresh
// every 10 s, which builds its texts anew (and from the overlay's textures
// while they are made). fps_callgrind.sh counts the same paths' instructions
// in the real library against the simulated game.
#include "fps_state.h"
#include "fw_game.h"
#include "host.h"
#include "lib.h"
#include "runtime.h"
#include "sampler.h"
#include "test_host.h"

#include <benchmark/benchmark.h>

namespace {

using quorl::rt::ErrorKind;
using quorl::rt::Result;
using quorl::rt::RuntimeError;

int32_t g_counter = 0;
float g_seconds = 0.016f;

Result<float> frame_time() { return g_seconds; }
Result<int32_t> frame_counter() { return g_counter; }
Result<fps::EntityRef> no_player() { return RuntimeError::of(ErrorKind::NotInGame); }
uint64_t pool_count(fps::PoolKind k) { return 20 + static_cast<uint64_t>(k); }

const fps::GameApi& stand_in() {
    static fps::GameApi api = [] {
        fps::GameApi a = fps::real_game_api();
        a.frame_time = &frame_time;
        a.frame_counter = &frame_counter;
        a.player_character = &no_player;
        a.pool_live_count = &pool_count;
        return a;
    }();
    return api;
}

fps::FpsShared warm_state() {
    quorl::test::install_test_host();
    fps::set_game_api(&stand_in());
    fps::FpsShared shared = fps::FpsShared::create();
    fps::FpsAccess s = shared.take();
    s->hitch_rows.reserve(fps::kMaxHitchRows);
    s->recent_hitches.reserve(fps::kRecentHitchCapacity);
    uint64_t x = 1;
    for (int i = 0; i < 1200; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        s->main_window.push(12.0f + static_cast<float>((x >> 40) % 9000) / 1000.0f);
    }
    return shared;
}

void BM_SamplerNewFrame(benchmark::State& state) {
    fps::FpsShared shared = warm_state();
    quorl::Runtime runtime;
    uint64_t now = 100000;
    uint64_t allocs = sim::host_state().alloc_calls.load();
    for (auto _ : state) {
        ++g_counter;
        g_seconds = g_counter % 2 == 0 ? 0.016f : 0.017f;
        fps::sample_frame(shared, runtime, now += 16);
    }
    state.counters["allocations"] = static_cast<double>(sim::host_state().alloc_calls.load() - allocs);
    fps::set_game_api(nullptr);
}
BENCHMARK(BM_SamplerNewFrame);

void BM_UpdateStepFullWindow(benchmark::State& state) {
    fps::FpsShared shared = warm_state();
    quorl::Runtime runtime;
    uint64_t now = 100000;
    {
        fps::FpsAccess s = shared.take();
        fps::update_step(*s, runtime, now);  // the snapshot's buffers at full size
    }
    uint64_t allocs = sim::host_state().alloc_calls.load();
    for (auto _ : state) {
        fps::FpsAccess s = shared.take();
        fps::update_step(*s, runtime, now += 250);
    }
    state.counters["allocations"] = static_cast<double>(sim::host_state().alloc_calls.load() - allocs);
    fps::set_game_api(nullptr);
}
BENCHMARK(BM_UpdateStepFullWindow);

}  // namespace
