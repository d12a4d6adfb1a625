#include "soak.h"

#include "cli_numbers.h"
#include "host.h"
#include "process_memory.h"
#include "program_paths.h"
#include "progress.h"
#include "scenario.h"
#include "session.h"
#include "terminal.h"
#include "world.h"
#include "text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace sim {

namespace {

// Every feature of quorl_fps on: the overlay with its graph and full
// statistics (on by default), auto-tune, the culler; the hitch log and the
// insight store always run.
constexpr const char kEverythingOn[] =
    "[mod]\noverlay = true\ngraph = true\nfull_stats = true\nauto = true\ncull = true\n";

// The limits the mod keeps its files to.
constexpr uint64_t kHitchRowLimit = 1000;
constexpr uint64_t kCellLimit = 4000;
constexpr uint64_t kBenchHistory = 50;
// What the mod's heap between benchmarks may exceed the first hour's by: texts
// whose length follows their figures (the advice, the last benchmark line, the
// store's values) come and go in blocks of other sizes.
constexpr int64_t kHeapAllowance = 4096;
// A benchmark's sample buffer: 4096 samples reserved, grown by doubling; 16384
// of 8 bytes hold a 60-s run at 270 fps.
constexpr int64_t kBenchRunBuffer = 16384 * 8;
// quorl-sim keeps a row per simulated second and the session's events (what
// --record writes); its per-frame histories stop at kFrameHistoryCap frames.
constexpr int64_t kSimGrowthPerHour = 3 << 19;  // 1.5 MiB
// Its vectors grow by doubling: the rate says something only over hours.
constexpr double kJudgedHours = 12;
// Resident memory moves by pages and by the allocator's own arenas: its growth
// per cycle says something only over this many reloads.
constexpr size_t kJudgedReloads = 100;
// What a copy's record may exceed the first copy's by: the copies play in one
// place, but the texts they read and keep (the sessions counted, the play
// time) grow by a digit now and then, and the allocator rounds each block.
constexpr int64_t kRecordAllowance = 2048;

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Lines of `text` that begin with `prefix` (all lines when it is empty).
uint64_t count_lines(const std::string& text, const std::string& prefix = "") {
    uint64_t n = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        n += text.compare(at, prefix.size(), prefix) == 0;
        at = end + 1;
    }
    return n;
}

// A fresh game folder with the mod's settings.
bool fresh_game(const fs::path& dir, std::string* error) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "mods" / "quorl_fps", ec);
    std::ofstream f(dir / "mods" / "quorl_fps" / "settings.toml", std::ios::binary | std::ios::trunc);
    f << kEverythingOn;
    f.close();
    if (ec || !f) {
        *error = "can't make the game folder " + dir.string();
        return false;
    }
    return true;
}

bool options_for(const SoakSetup& setup, const fs::path& dir, SessionOptions* o, std::string* error) {
    if (!fresh_game(dir, error)) return false;
    o->game_dir = dir.string();
    o->mods = {setup.mod};
    o->seed = setup.seed;
    o->frame_ms = 0;  // the scenario's frame-time model
    return load_scenario(setup.scenario, &o->scenario, error);
}

int64_t live_heap() { return host_state().live_bytes(); }

// A benchmark shows "Benchmark: {seconds} s. Play normally." when it starts and
// a message titled "Benchmark done" when it ends.
bool benchmark_running(const World& world) {
    int64_t running = 0;
    for (const Message& m : world.messages()) {
        if (m.title.empty() && m.text.rfind("Benchmark: ", 0) == 0) running = 1;
        if (m.title == "Benchmark done") running = 0;
    }
    return running != 0;
}

std::string kib(double bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024.0);
    return buf;
}

std::string mib(double bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return buf;
}

std::string count(uint64_t n) { return std::to_string(n); }

// "155.8 KiB (155.5 KiB to 156.0 KiB)": the mean, the least and the most.
std::string spread(const std::vector<int64_t>& v) {
    if (v.empty()) return "none";
    double sum = 0;
    for (int64_t x : v) sum += static_cast<double>(x);
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return kib(sum / static_cast<double>(v.size())) + " (" + kib(static_cast<double>(*lo)) + " to " +
           kib(static_cast<double>(*hi)) + ")";
}

}  // namespace

bool soak_reloads(const SoakSetup& setup, size_t reloads, double cycle_s, ReloadSoak* out, std::string* error) {
    *out = ReloadSoak{};
    double wall_start = wall_seconds();
    SessionOptions o;
    if (!options_for(setup, fs::path(setup.game_dir) / "reloads", &o, error)) return false;
    // The copies play in one place, so that what each reads at its start
    // (the insight store's cells and conditions above all) stays the same
    // size: a record that still grows from copy to copy is then a leak.
    RouteLeg stay;
    stay.travel = Travel::Stop;
    stay.seconds = 1e9;
    stay.speed = 0;
    if (!o.scenario.route.empty()) stay.area = o.scenario.route.front().area;
    o.scenario.route = {stay};
    o.scenario.actions.clear();
    o.scenario.keys.clear();
    o.scenario.reloads.clear();
    Session session;
    if (!session.start(o, error)) return false;

    int64_t base = live_heap();  // before the copy's first call
    session.run_seconds(cycle_s);
    out->heap_first = live_heap();
    out->rss_first = resident_bytes();
    for (size_t i = 0; i < reloads; ++i) {
        int64_t before_stop = live_heap();
        int32_t status = 0;
        if (!session.reload(0, &status, error)) return false;
        int64_t after = live_heap();
        out->held.push_back(before_stop - base);
        out->kept.push_back(after - base);
        out->unload_status.push_back(status);
        base = after;
        session.run_seconds(cycle_s);
        out->growth.push_back(live_heap() - before_stop);
    }
    out->heap_last = live_heap();
    out->rss_last = resident_bytes();
    out->unload_status.push_back(session.unload_all()[0]);
    out->wall_s = wall_seconds() - wall_start;
    return true;
}

bool soak_drive(const SoakSetup& setup, double hours, double bench_every_min, DriveSoak* out, std::string* error) {
    *out = DriveSoak{};
    out->hours = hours;
    double wall_start = wall_seconds();
    SessionOptions o;
    fs::path dir = fs::path(setup.game_dir) / "drive";
    if (!options_for(setup, dir, &o, error)) return false;
    const double seconds = hours * 3600.0;
    o.scenario.seconds = seconds;
    o.scenario.reloads.clear();
    // Each run (60 s) starts half a minute past a minute, so that it spans one
    // of the minutes the heap is sampled at and the samples between runs show
    // the heap without a run's buffer.
    for (double at = bench_every_min * 60.0 + 30.0; bench_every_min > 0 && at < seconds;
         at += bench_every_min * 60.0)
    {
        o.scenario.actions.push_back({at, "fps_benchmark"});
        ++out->benchmarks_queued;
    }
    std::stable_sort(o.scenario.actions.begin(), o.scenario.actions.end(),
                     [](const QueuedAction& x, const QueuedAction& y) { return x.at < y.at; });
    Session session;
    // The heap of this session's copy only (an earlier part's copies keep theirs).
    const int64_t base = live_heap();
    if (!session.start(o, error)) return false;
    {
        Progress progress(stderr, seconds, is_terminal(stderr));
        double next_minute = 60.0;
        while (session.simulated_ms() < seconds * 1000.0) {
            session.frame();
            if (!session.failure().empty()) {
                *error = session.failure();
                return false;
            }
            if (session.simulated_ms() >= next_minute * 1000.0) {
                int64_t heap = live_heap() - base, rss = resident_bytes();
                out->heap.push_back(heap);
                out->own.push_back(rss < 0 ? -1 : rss - heap);
                out->benchmarking.push_back(benchmark_running(session.world()));
                next_minute += 60.0;
                progress.update(session.simulated_ms() / 1000.0, session.frames());
            }
        }
    }
    out->frames = session.frames();
    out->unload_status = session.unload_all()[0];
    fs::path mod = dir / "mods" / "quorl_fps";
    out->hitch_rows = count_lines(read_file_text(mod / "hitches.csv"));
    if (out->hitch_rows > 0) --out->hitch_rows;  // the header
    std::string data = read_file_text(mod / "insights" / "data.txt");
    out->cells = count_lines(data, "cell ");
    out->bench_history = count_lines(data, "bench ");
    out->benchmarks = count_lines(read_file_text(mod / "bench" / "results.txt"));
    out->wall_s = wall_seconds() - wall_start;
    return true;
}

std::vector<SoakRow> soak_rows(const ReloadSoak* r, const DriveSoak* d) {
    std::vector<SoakRow> rows;
    if (r) {
        size_t failed = 0;
        for (int32_t s : r->unload_status) failed += s != 0;
        rows.push_back({"reloads: quorl_unload",
                        count(r->unload_status.size() - failed) + " of " + count(r->unload_status.size()) + " gave 0",
                        "every one 0", failed == 0});
        size_t n = r->kept.size();
        bool kept_ok = n > 0;
        for (size_t i = 0; i < n; ++i) kept_ok &= r->kept[i] <= r->held[i];
        rows.push_back({"reloads: record a stopped copy keeps", spread(r->kept),
                        "<= its heap at the stop, " + spread(r->held), kept_ok});
        // The first copy's record is the figure: a later copy may keep a
        // little more only for what the files it reads at its start have
        // gained (the sessions counted, new map cells).
        int64_t record = n ? r->kept[0] : 0;
        int64_t allowed = record + kRecordAllowance;
        int64_t most = n ? *std::max_element(r->growth.begin(), r->growth.end()) : 0;
        rows.push_back({"reloads: heap growth per cycle", spread(r->growth),
                        "<= first copy's record " + kib(static_cast<double>(record)) + " + " +
                            kib(static_cast<double>(kRecordAllowance)),
                        n > 0 && most <= allowed});
        int64_t total = r->heap_last - r->heap_first;
        rows.push_back({"reloads: heap growth in all",
                        mib(static_cast<double>(total)) + " over " + count(n) + " cycles",
                        "<= " + mib(static_cast<double>(allowed) * static_cast<double>(n)),
                        total <= allowed * static_cast<int64_t>(n)});
        if (r->rss_first >= 0 && r->rss_last >= 0 && n >= kJudgedReloads) {
            // Resident memory less the mod's heap: what the host itself added.
            double host = static_cast<double>((r->rss_last - r->rss_first) - total) / static_cast<double>(n);
            rows.push_back({"reloads: quorl-sim's own growth per cycle", kib(host), "<= 4.0 KiB", host <= 4096});
        }
    }
    if (d) {
        const size_t hour = 60;  // samples are taken each simulated minute
        if (d->heap.size() > hour) {
            // The heap between benchmarks, and while one runs, after the
            // first hour against the first hour.
            auto most = [&](size_t from, size_t to, bool benchmarking) {
                int64_t m = -1;
                for (size_t i = from; i < to; ++i)
                    if (d->benchmarking[i] == benchmarking) m = std::max(m, d->heap[i]);
                return m;
            };
            int64_t steady_first = most(0, hour, false), steady_after = most(hour, d->heap.size(), false);
            int64_t bench_after = most(hour, d->heap.size(), true);
            rows.push_back({"drive: mod heap after hour 1 (max)", kib(static_cast<double>(steady_after)),
                            "<= first hour's " + kib(static_cast<double>(steady_first)) + " + " +
                                kib(static_cast<double>(kHeapAllowance)),
                            steady_first >= 0 && steady_after <= steady_first + kHeapAllowance});
            if (bench_after >= 0)
                rows.push_back({"drive: mod heap during a benchmark (max)", kib(static_cast<double>(bench_after)),
                                "<= that + " + kib(static_cast<double>(kBenchRunBuffer)) + " (the run's samples)",
                                bench_after <= steady_first + kHeapAllowance + kBenchRunBuffer});
            // Its rate from hour 2 on, when the per-frame histories (about
            // 73 minutes at 60 fps) have stopped growing.
            const size_t from = d->own.size() > 2 * hour ? 2 * hour : hour;
            int64_t own_hour = d->own[from - 1];
            int64_t own_after = *std::max_element(d->own.begin() + from, d->own.end());
            double per_hour = static_cast<double>(own_after - own_hour) /
                              (static_cast<double>(d->own.size() - from) / 60.0);
            rows.push_back({"drive: quorl-sim's own resident memory after hour " + count(from / hour),
                            mib(static_cast<double>(own_after)) + " (hour " + count(from / hour) + ": " +
                                mib(static_cast<double>(own_hour)) + "), " + mib(per_hour) + " an hour",
                            d->hours < kJudgedHours
                                ? "judged from " + std::to_string(static_cast<int>(kJudgedHours)) + " h on"
                                : "<= " + mib(static_cast<double>(kSimGrowthPerHour)) +
                                      " an hour (second rows, events)",
                            own_hour >= 0 && (d->hours < kJudgedHours ||
                                                      per_hour <= static_cast<double>(kSimGrowthPerHour))});
        } else {
            rows.push_back({"drive: mod heap after hour 1", "no samples past hour 1", "a run of more than 1 h", false});
        }
        rows.push_back({"drive: hitches.csv rows", count(d->hitch_rows), "<= " + count(kHitchRowLimit),
                        d->hitch_rows <= kHitchRowLimit});
        rows.push_back({"drive: insight cells", count(d->cells), "<= " + count(kCellLimit), d->cells <= kCellLimit});
        rows.push_back({"drive: benchmarks finished", count(d->benchmarks), "= queued, " + count(d->benchmarks_queued),
                        d->benchmarks == d->benchmarks_queued});
        uint64_t history = std::min(d->benchmarks, kBenchHistory);
        rows.push_back({"drive: benchmark history", count(d->bench_history),
                        "= " + count(history) + (d->benchmarks > kBenchHistory ? " (the newest)" : " (every run)"),
                        d->bench_history == history});
        rows.push_back({"drive: quorl_unload", std::to_string(d->unload_status), "0", d->unload_status == 0});
    }
    return rows;
}

std::string soak_table(const std::vector<SoakRow>& rows) {
    size_t w[3] = {4, 6, 5};
    for (const SoakRow& r : rows) {
        w[0] = std::max(w[0], r.item.size());
        w[1] = std::max(w[1], r.figure.size());
        w[2] = std::max(w[2], r.bound.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& v) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, "%-*s  %-*s  %-*s  %s\n", static_cast<int>(w[0]), a.c_str(),
                      static_cast<int>(w[1]), b.c_str(), static_cast<int>(w[2]), c.c_str(), v.c_str());
        return std::string(buf);
    };
    std::string out = line("item", "figure", "bound", "verdict");
    bool clean = true;
    for (const SoakRow& r : rows) {
        out += line(r.item, r.figure, r.bound, r.clean ? "clean" : "NOT CLEAN");
        clean &= r.clean;
    }
    return out + (clean ? "soak: clean\n" : "soak: NOT clean\n");
}

namespace {

struct SoakArgs {
    size_t reloads = 1000;
    double hours = 24;
    double bench_every_min = 20;
    double cycle_s = 1;
    SoakSetup setup;
};

SoakArgs& args() {
    static SoakArgs a;
    return a;
}

}  // namespace

CLI::App* add_soak_command(CLI::App& app) {
    SoakArgs& a = args();
    CLI::App* cmd = app.add_subcommand(
        "soak", "hot-reload the mod many times in one process, then play a long session with everything on; prints "
                "a table of the memory and files measured against their bounds (exit 1 when not clean)");
    cmd->add_option("--reloads", a.reloads, "unload/reload cycles (default 1000; 0: none)")
        ->check(whole_number("reloads", 0));
    cmd->add_option("--hours", a.hours, "simulated hours of the long session (default 24; 0: none)")
        ->check(number_from_zero("hours"));
    cmd->add_option("--scenario", a.setup.scenario, "the scenario both parts play (default city_drive)");
    cmd->add_option("--bench-every", a.bench_every_min,
                    "minutes between the long session's queued fps_benchmark runs (default 20)")
        ->check(positive_number("minutes"));
    cmd->add_option("--cycle-seconds", a.cycle_s, "simulated seconds each reloaded copy plays (default 1)")
        ->check(positive_number("seconds"));
    cmd->add_option("--mod", a.setup.mod, "the quorl_fps library (default: the one beside quorl-sim)");
    cmd->add_option("--game-dir", a.setup.game_dir,
                    "where the game folders go (default: quorl-sim-soak in the system's temporary folder)");
    cmd->add_option("--seed", a.setup.seed, "seed of the simulated world (default 1)");
    return cmd;
}

int run_soak(const CLI::App&) {
    SoakArgs a = args();
    if (a.setup.mod.empty()) a.setup.mod = default_mod_library();
    if (a.setup.game_dir.empty()) a.setup.game_dir = (fs::temp_directory_path() / "quorl-sim-soak").string();
    std::string error;
    ReloadSoak reloads;
    DriveSoak drive;
    bool with_reloads = a.reloads > 0, with_drive = a.hours > 0;
    if (with_reloads) {
        if (!soak_reloads(a.setup, a.reloads, a.cycle_s, &reloads, &error)) {
            std::fprintf(stderr, "quorl-sim: soak: %s\n", error.c_str());
            return 1;
        }
        std::printf("reloads: %zu cycles in %.1f s\n", reloads.kept.size(), reloads.wall_s);
    }
    if (with_drive) {
        if (!soak_drive(a.setup, a.hours, a.bench_every_min, &drive, &error)) {
            std::fprintf(stderr, "quorl-sim: soak: %s\n", error.c_str());
            return 1;
        }
        std::printf("drive: %s, %.1f simulated hours, %llu frames in %.1f s\n", a.setup.scenario.c_str(), drive.hours,
                    static_cast<unsigned long long>(drive.frames), drive.wall_s);
    }
    std::vector<SoakRow> rows = soak_rows(with_reloads ? &reloads : nullptr, with_drive ? &drive : nullptr);
    std::string table = soak_table(rows);
    std::fputs(table.c_str(), stdout);
    return table.find("soak: clean\n") != std::string::npos ? 0 : 1;
}

}  // namespace sim
