// The runtime's start-up with the real mod on the largest inputs a user can
// hand it: a settings.toml of 16 MiB (the most the runtime reads of a file)
// of bad lines, of keys, of sections, of ignored sections and of unknown
// key bindings, and a quorl.toml of 64 KiB of bad lines. One iteration is a
// whole start (configuration, log, saved settings, the mod's definition,
// bindings, warnings, the bus) with the mod's read of its settings, then the
// stop, as at every hot reload. The time to watch is CPU (the benchmark
// thread's own): at most 1 s for any of these.
#include "fw_settings.h"
#include "host.h"
#include "link.h"
#include "memory.h"
#include "runtime.h"
#include "test_host.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr size_t kSettingsLimit = 16u * 1024 * 1024;
constexpr size_t kTomlLimit = 64u * 1024;

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// `head`, then lines from `line` (given their index) up to `limit` bytes.
std::string fill(std::string head, size_t limit, std::string (*line)(size_t)) {
    for (size_t i = 0;; ++i) {
        std::string l = line(i);
        if (head.size() + l.size() > limit) return head;
        head += l;
    }
}

void run_startups(benchmark::State& state, const char* name, const std::string& settings,
                  const std::string& quorl_toml) {
    quorl::test::install_test_host();
    fs::path dir = fs::temp_directory_path() / "quorl-bench" / "startup" / name;
    fs::remove_all(dir);
    fs::create_directories(dir / "mods" / "quorl_fps");
    quorl::test::use_game_dir(dir.string());
    if (!settings.empty()) write_text(dir / "mods" / "quorl_fps" / "settings.toml", settings);
    if (!quorl_toml.empty()) write_text(dir / "quorl.toml", quorl_toml);
    size_t log_bytes = 0;
    for (auto _ : state) {
        quorl::Runtime* r = quorl::start_runtime(false, quorl::rt::current_thread_id());
        if (r == nullptr) {
            state.SkipWithError("the runtime did not start");
            return;
        }
        fps::FpsSettings s = fps::load_fps_settings(*r);
        benchmark::DoNotOptimize(s);
        quorl::stop_runtime(*r);
        quorl::rt::destroy(r);
        state.PauseTiming();
        log_bytes = fs::file_size(dir / "quorl.log");
        state.ResumeTiming();
    }
    state.counters["input_bytes"] = static_cast<double>(settings.size() + quorl_toml.size());
    state.counters["log_bytes"] = static_cast<double>(log_bytes);
}

void BM_StartupBadLines(benchmark::State& state) {
    static const std::string text = fill("[mod]\n", kSettingsLimit, [](size_t) { return std::string("bad line\n"); });
    run_startups(state, "bad_lines", text, "");
}
BENCHMARK(BM_StartupBadLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartupManyKeys(benchmark::State& state) {
    static const std::string text =
        fill("[mod]\n", kSettingsLimit, [](size_t i) { return "key" + std::to_string(i) + " = \"1\"\n"; });
    run_startups(state, "keys", text, "");
}
BENCHMARK(BM_StartupManyKeys)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartupManySections(benchmark::State& state) {
    static const std::string text =
        fill("", kSettingsLimit, [](size_t i) { return "[mod.s" + std::to_string(i) + "]\nk = 1\n"; });
    run_startups(state, "sections", text, "");
}
BENCHMARK(BM_StartupManySections)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartupIgnoredSections(benchmark::State& state) {
    static const std::string text =
        fill("", kSettingsLimit, [](size_t i) { return "[x" + std::to_string(i) + "]\nk = 1\n"; });
    run_startups(state, "ignored_sections", text, "");
}
BENCHMARK(BM_StartupIgnoredSections)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartupUnknownBindings(benchmark::State& state) {
    static const std::string text =
        fill("[keys]\n", kSettingsLimit, [](size_t i) { return "a" + std::to_string(i) + " = \"F5\"\n"; });
    run_startups(state, "bindings", text, "");
}
BENCHMARK(BM_StartupUnknownBindings)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartupQuorlToml(benchmark::State& state) {
    static const std::string text = fill("", kTomlLimit, [](size_t i) {
        return i % 2 ? "[s" + std::to_string(i) + "]\nk = 1\n" : std::string("?\n");
    });
    run_startups(state, "quorl_toml", "", text);
}
BENCHMARK(BM_StartupQuorlToml)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
