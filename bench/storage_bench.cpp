// The readers of files a user can edit or a session can grow: a store.txt of
// 16 MiB (the most the runtime reads of a file) and a settings.toml of
// 100 000 sections of one key, each loaded (and the settings saved again)
// from a game folder under the system's temporary folder.
#include "runtime.h"
#include "storage.h"
#include "test_host.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path bench_game_dir(const char* name) {
    fs::path dir = fs::temp_directory_path() / "quorl-bench" / name;
    fs::remove_all(dir);
    fs::create_directories(dir / "mods" / "quorl_fps");
    quorl::test::use_game_dir(dir.string());
    return dir;
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

void BM_StoreLoad16MiB(benchmark::State& state) {
    fs::path dir = bench_game_dir("store");
    std::string text = "# Quorl store 1\n";
    const size_t kLimit = 16u * 1024 * 1024;
    for (size_t i = 0; text.size() < kLimit - 64; ++i) text += "key" + std::to_string(i) + "\tvalue " + std::to_string(i) + "\n";
    write_text(dir / "mods" / "quorl_fps" / "store.txt", text);
    size_t entries = 0;
    for (auto _ : state) {
        quorl::Runtime r;
        r.mod_name = "quorl_fps";
        entries = quorl::store_map(r).size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StoreLoad16MiB)->Unit(benchmark::kMillisecond);

void BM_SettingsOf100kSections(benchmark::State& state) {
    fs::path dir = bench_game_dir("settings");
    std::string text = "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n";
    for (int i = 0; i < 100000; ++i) text += "\n[mod.section" + std::to_string(i) + "]\nkey = \"" + std::to_string(i) + "\"\n";
    write_text(dir / "mods" / "quorl_fps" / "settings.toml", text);
    size_t saved = 0;
    for (auto _ : state) {
        quorl::Runtime r;
        r.mod_name = "quorl_fps";
        quorl::rt::Vec<quorl::rt::String> warnings;
        quorl::read_saved_settings(r, warnings);
        quorl::rt::String again = quorl::settings_text(r.settings.saved.span());
        saved = r.settings.saved.size();
        benchmark::DoNotOptimize(again.size());
    }
    state.counters["sections"] = static_cast<double>(saved);
}
BENCHMARK(BM_SettingsOf100kSections)->Unit(benchmark::kMillisecond);

}  // namespace
