// The idle tick: nine actions and one menu, each on its default binding,
// with nothing due, pressed or queued. The key snapshot reads the known game
// build's key buffers, as it does in the game while another window has the
// focus. tick_callgrind.sh counts the same tick's instructions in the real
// library.
#include "mods/idle_mod.h"

#include "game_build.h"
#include "host.h"
#include "link.h"
#include "runtime.h"
#include "test_host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

quorl::Runtime* idle_runtime() {
    static quorl::Runtime* runtime = [] {
        quorl::test::install_test_host();
        quorl::HostLink& link = quorl::rt::host();
        static const char kConfig[] = "[quorl]\nlog_file = false\n";
        std::memcpy(link.embedded_config, kConfig, sizeof kConfig);
        void* image = std::calloc(1, quorl::game_build::kModuleSize);
        link.game_base = reinterpret_cast<uint64_t>(image);
        link.game_timestamp = quorl::game_build::kKnownTimestamp;
        return quorl::start_runtime(idle_mod_info(), &idle_mod_definition, false, quorl::rt::current_thread_id());
    }();
    return runtime;
}

void BM_IdleTick(benchmark::State& state) {
    quorl::Runtime* r = idle_runtime();
    uint64_t now = quorl::rt::now_ms();
    uint64_t allocs = sim::host_state().alloc_calls.load();
    for (auto _ : state) {
        now += 16;
        quorl::tick_runtime(*r, now);
    }
    state.counters["allocations"] = static_cast<double>(sim::host_state().alloc_calls.load() - allocs);
}
BENCHMARK(BM_IdleTick);

}  // namespace
