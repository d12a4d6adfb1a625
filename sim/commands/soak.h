// `quorl-sim soak`: long runs: many unload/reload cycles in one process, and
// long sessions, with the memory and files they leave measured.
//
// Two parts, each in a game folder of its own:
// - reloads: one session hot-reloads its mod again and again. A stopped copy
//   keeps its runtime record (the runtime and what it owns is never freed:
//   the library is discarded after the stop), so the mod's heap grows by that
//   record once per cycle and by nothing else.
// - a long drive: the scenario played for hours with every feature of
//   quorl_fps on and a benchmark queued at a fixed interval, the mod's heap
//   and quorl-sim's own memory sampled each simulated minute, and the files
//   whose length the mod bounds counted at the end.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct SoakSetup {
    std::string mod;       // the quorl_fps library
    std::string game_dir;  // the parts play in folders of their own below it
    std::string scenario = "city_drive";
    uint64_t seed = 1;
};

struct ReloadSoak {
    // Per reload, for the copy it stopped: the mod's live heap bytes that copy
    // had added when its quorl_unload began, and what of them was still live
    // once the copy was gone (its kept record).
    std::vector<int64_t> held, kept;
    // Per reload: the live heap after the fresh copy's play less that after
    // the previous copy's.
    std::vector<int64_t> growth;
    std::vector<int32_t> unload_status;  // per reload, then the last copy's
    // The mod's live heap and quorl-sim's resident bytes after the first
    // copy's play and after the last one's.
    int64_t heap_first = 0, heap_last = 0;
    int64_t rss_first = -1, rss_last = -1;
    double wall_s = 0;
};

// Each copy plays `cycle_s` simulated seconds (its start, start hooks and some
// update steps) before the next reload stops it.
bool soak_reloads(const SoakSetup& setup, size_t reloads, double cycle_s, ReloadSoak* out, std::string* error);

struct DriveSoak {
    double hours = 0;
    uint64_t frames = 0;
    // At the end of each simulated minute: the live heap bytes of this
    // session's copy of the mod, and quorl-sim's resident bytes less them
    // (what copies of an earlier part keep is part of it, unchanging).
    std::vector<int64_t> heap, own;
    // Whether a benchmark was running then: its samples are a buffer of the
    // run's own (8 bytes a frame), let go when it ends.
    std::vector<bool> benchmarking;
    // The files after the mod's unload: rows of hitches.csv, map cells and
    // benchmark records in insights/data.txt, runs in bench/results.txt.
    uint64_t hitch_rows = 0, cells = 0, bench_history = 0, benchmarks = 0;
    uint64_t benchmarks_queued = 0;
    int32_t unload_status = 0;
    double wall_s = 0;
};

// `bench_every_min`: a queued fps_benchmark at every multiple of it.
bool soak_drive(const SoakSetup& setup, double hours, double bench_every_min, DriveSoak* out, std::string* error);

struct SoakRow {
    std::string item, figure, bound;
    bool clean = false;
};

// The checks of both parts (a part not run is left out).
std::vector<SoakRow> soak_rows(const ReloadSoak* reloads, const DriveSoak* drive);
// The rows as a plain table, then "soak: clean" or "soak: NOT clean".
std::string soak_table(const std::vector<SoakRow>& rows);

CLI::App* add_soak_command(CLI::App& app);
// Runs the subcommand once `cmd` (what add_soak_command gave) is parsed.
int run_soak(const CLI::App& cmd);

}  // namespace sim
