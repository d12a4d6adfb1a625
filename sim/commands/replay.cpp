// `quorl-sim replay CAPTURE`: a session whose game frames are the capture's.
//
// The order of one replay:
//   1. a lead-in of quiet frames, so that the mod has started (its start
//      hooks ran with the first frame that had a player);
//   2. `fps_benchmark` queued for the lead-in's last frame: that frame's tick
//      samples it first, then starts the run, so the run holds none of it;
//   3. the capture's frames, one game frame each;
//   4. `fps_benchmark` queued for the capture's last frame: sampled, then the
//      run finishes. The run holds exactly the capture's frames.
// The mod's run ends itself a minute after its start, so a longer capture is
// played as runs of at most 59 s, the next started in an extra tick of the
// same frame, right after the previous one finished.
#include "replay.h"

#include "advice_summary.h"
#include "capture.h"
#include "plot.h"
#include "program_paths.h"
#include "progress.h"
#include "record.h"
#include "session.h"
#include "terminal.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace sim {

namespace {

constexpr size_t kLeadInFrames = 180;  // 3 s
constexpr double kLeadInMs = 16.667;
constexpr double kRunLimitMs = 59000;  // below the mod's own 60 s end
constexpr float kMinModMs = 0.5f, kMaxModMs = 1000.0f;
const std::string kBenchAction = "fps_benchmark";

// The lead-in, then the capture's frame times; quiet frames after its end.
// A time past an hour is played as an hour, so the clock stays in range.
class ReplayFrames final : public FrameTimeSource {
public:
    ReplayFrames(std::vector<double> capture, std::string what)
        : m_capture(std::move(capture)), m_what(std::move(what)) {}
    double next_ms(const FrameInputs&) override {
        size_t i = m_next++;
        if (i < kLeadInFrames || i - kLeadInFrames >= m_capture.size()) return kLeadInMs;
        return std::clamp(m_capture[i - kLeadInFrames], 0.0, 3600000.0);
    }
    std::string describe() const override { return m_what; }

private:
    std::vector<double> m_capture;
    std::string m_what;
    size_t m_next = 0;
};

// A frame time as the mod reads it: the game hands it over as float seconds.
float as_mod_sees(double ms) { return static_cast<float>(ms / 1000.0) * 1000.0f; }
bool in_mod_range(float ms) { return ms >= kMinModMs && ms <= kMaxModMs; }

// Which frames the mod's sampler read. It runs on a 1 ms timer of the mod's
// millisecond clock: in a tick whose clock has not moved on by a whole
// millisecond since the sampler last ran it does not run, and the frame of
// that tick (one shorter than 1 ms) goes unseen. `tick_ms` is each capture
// frame's tick time, `before_ms` the tick time of the frame before the first.
std::vector<bool> sampled_frames(const std::vector<uint64_t>& tick_ms, uint64_t before_ms) {
    std::vector<bool> out;
    uint64_t last = before_ms;
    for (uint64_t now : tick_ms) {
        bool runs = now >= last + 1;
        if (runs) last = now;
        out.push_back(runs);
    }
    return out;
}

// quorl-sim's own figures of a run, in single precision like the mod's.
struct Figures {
    size_t n = 0;
    float avg = 0, low1 = 0, low01 = 0, median = 0, p99 = 0, max = 0, jitter = 0, stutter = 0, pct_low1 = 0;
};

Figures figures(const std::vector<float>& times) {
    Figures f;
    f.n = times.size();
    if (times.empty()) return f;
    std::vector<float> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    float sum = 0;
    for (float t : times) sum += t;
    const float mean = sum / static_cast<float>(n);
    float var = 0;
    for (float t : times) var += (t - mean) * (t - mean);
    var /= static_cast<float>(n);
    auto at = [&](float share) {
        return sorted[std::min(n - 1, static_cast<size_t>(static_cast<float>(n - 1) * share + 0.5f))];
    };
    // 1000 over the mean of the slowest share of the frames (at least one).
    auto low = [&](float share) {
        size_t k = std::clamp<size_t>(static_cast<size_t>(static_cast<float>(n) * share), 1, n);
        float s = 0;
        for (size_t i = n - k; i < n; ++i) s += sorted[i];
        float m = s / static_cast<float>(k);
        return m > 0 ? 1000.0f / m : 0.0f;
    };
    f.avg = mean > 0 ? 1000.0f / mean : 0;
    f.low1 = low(0.01f);
    f.low01 = low(0.001f);
    f.median = at(0.5f);
    f.p99 = at(0.99f);
    f.pct_low1 = f.p99 > 0 ? 1000.0f / f.p99 : 0;
    f.max = sorted.back();
    f.jitter = std::sqrt(var);
    size_t slow = 0;
    for (float t : times) slow += t > 2.0f * f.median;
    f.stutter = static_cast<float>(slow) * 100.0f / static_cast<float>(n);
    return f;
}

// The value after "  {key} " in a results line ("avg 41.0 fps" gives 41.0).
std::string line_field(const std::string& line, const std::string& key) {
    size_t at = line.find("  " + key + " ");
    if (at == std::string::npos) return "?";
    at += key.size() + 3;
    size_t end = line.find(' ', at);
    std::string v = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!v.empty() && v.back() == '%') v.pop_back();
    return v;
}

// A mod's benchmark results, below its folder.
const std::string kResultsFile = "bench/results.txt";
bool is_results_file(const std::string& f) {
    return f.size() > kResultsFile.size() &&
           f.compare(f.size() - kResultsFile.size(), kResultsFile.size(), kResultsFile) == 0;
}

// "replay-{stem}", or with a number after it when that folder exists.
std::string fresh_dir(const std::string& capture) {
    std::string base = "replay-" + fs::path(capture).stem().string();
    std::error_code ec;
    std::string dir = base;
    for (int i = 2; fs::exists(dir, ec); ++i) dir = base + "-" + std::to_string(i);
    return dir;
}

// The capture's frames split into benchmark runs of at most kRunLimitMs,
// as [first, end) ranges; every run has at least one frame.
std::vector<std::pair<size_t, size_t>> plan_runs(const std::vector<double>& frames) {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t first = 0;
    double sum = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        double ms = std::clamp(frames[i], 0.0, 3600000.0);
        if (i > first && sum + ms > kRunLimitMs) {
            runs.push_back({first, i});
            first = i;
            sum = 0;
        }
        sum += ms;
    }
    runs.push_back({first, frames.size()});
    return runs;
}

struct HitchRow {
    double at_s = 0;  // into the capture
    std::string frame_ms;
};

// hitches.csv's rows taken between two times of the mod's clock.
std::vector<HitchRow> hitch_rows(const fs::path& file, uint64_t from_ms, uint64_t to_ms) {
    std::vector<HitchRow> out;
    std::vector<std::string> lines = text_lines(read_file_text(file));
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t comma = lines[i].find(',');
        if (comma == std::string::npos) continue;
        uint64_t t = std::strtoull(lines[i].c_str(), nullptr, 10);
        if (t < from_ms || t > to_ms) continue;
        size_t next = lines[i].find(',', comma + 1);
        out.push_back({(t - from_ms) / 1000.0, lines[i].substr(comma + 1, next - comma - 1)});
    }
    return out;
}

std::string option(const CLI::App& cmd, const std::string& name) {
    const CLI::Option* o = cmd.get_option(name);
    return o->count() ? o->as<std::string>() : std::string();
}

}  // namespace

CLI::App* add_replay_command(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand(
        "replay", "play a frame-time capture (PresentMon, OCAT, CapFrameX, FrameView, MangoHud, or quorl_fps's own "
                  "bench/bench_NNN.csv) as the game's frames, "
                  "with a benchmark of the mod over the whole capture");
    // A capture's path may start with "/" (under Wine too): no "/option" forms.
    cmd->allow_windows_style_options(false);
    cmd->add_option("capture", "the capture file (CSV)")->required();
    cmd->add_option("--format", "how to read it: auto (from its header), presentmon, mangohud, ocat, frameview, quorl_fps")
        ->check(CLI::IsMember(capture_formats()));
    cmd->add_option("--process", "the Application name or ProcessID whose frames to play (default: the stream with "
                                 "the most rows)");
    cmd->add_option("--mod", "the mod library (default: quorl_fps beside quorl-sim)");
    cmd->add_option("--game-dir", "the game folder (default: a new folder replay-{capture name} here)");
    cmd->add_option("--scenario", "the world around the frames (default: quiet_walk, else the built-in default)");
    cmd->add_option("--record", "write the session as JSON lines: one per second, one per event");
    cmd->add_option("--plot", "draw the session's frame times, tiers, hitches and benchmarks as PNG");
    cmd->add_flag("--no-progress")->description("no progress bar, even on a terminal");
    return cmd;
}

int run_replay(const CLI::App& cmd) {
    auto fail = [](const std::string& what) {
        std::fprintf(stderr, "quorl-sim: %s\n", what.c_str());
        return 1;
    };
    const std::string path = option(cmd, "capture");
    CaptureOptions copts;
    if (!option(cmd, "--format").empty()) copts.format = option(cmd, "--format");
    copts.process = option(cmd, "--process");
    Capture capture;
    std::string error;
    if (!read_capture_file(path, copts, &capture, &error)) return fail(error);

    SessionOptions o;
    o.game_dir = option(cmd, "--game-dir");
    if (o.game_dir.empty()) o.game_dir = fresh_dir(path);
    std::string mod = option(cmd, "--mod");
    o.mods = {mod.empty() ? default_mod_library() : mod};
    o.frame_ms = 0;
    std::string scenario = option(cmd, "--scenario");
    if (!scenario.empty()) {
        if (!load_scenario(scenario, &o.scenario, &error)) return fail(error);
    } else if (!load_scenario("quiet_walk", &o.scenario, &error)) {
        o.scenario = default_scenario();
    }
    if (o.scenario.seed) o.seed = *o.scenario.seed;

    std::vector<std::pair<size_t, size_t>> runs = plan_runs(capture.frame_ms);
    const std::string what = "capture " + fs::path(path).filename().string() + ", " +
                             std::to_string(capture.frame_ms.size()) + " frames of " + capture.column + " after " +
                             std::to_string(kLeadInFrames) + " lead-in frames";

    // The mod keeps its files in a folder of its own under the game's mods
    // folder, which a host that loads mods has; the mod creates only its own.
    if (!make_mods_folder(o.game_dir, &error)) return fail(error);

    // The results files as they were: a run's line is appended to what an
    // earlier session in this game folder left.
    std::map<std::string, std::string> results_before;
    for (const std::string& f : list_files(o.game_dir))
        if (is_results_file(f)) results_before[f] = read_file_text(fs::path(o.game_dir) / f);

    Session session;
    session.set_frame_source(std::make_unique<ReplayFrames>(capture.frame_ms, what));
    if (!session.start(o, &error)) return fail(error);

    double capture_ms = 0;
    for (double ms : capture.frame_ms) capture_ms += std::clamp(ms, 0.0, 3600000.0);
    const double total_s = kLeadInFrames * kLeadInMs / 1000.0 + capture_ms / 1000.0;
    std::vector<uint64_t> run_start_ms;
    std::vector<uint64_t> tick_ms;  // the clock in each capture frame's tick
    uint64_t capture_end_ms = 0;
    {
        Progress progress(stderr, total_s, !cmd.get_option("--no-progress")->count() && is_terminal(stderr));
        auto frame = [&] {
            session.frame();
            progress.update(session.simulated_ms() / 1000.0, session.frames());
            return session.failure().empty();
        };
        for (size_t i = 0; i < kLeadInFrames; ++i) {
            if (i + 1 == kLeadInFrames) session.input().add_queued({0, kBenchAction});
            if (!frame()) return fail(session.failure());
        }
        run_start_ms.push_back(clock_us() / 1000);
        for (size_t r = 0; r < runs.size(); ++r) {
            for (size_t i = runs[r].first; i < runs[r].second; ++i) {
                if (i + 1 == runs[r].second) session.input().add_queued({0, kBenchAction});
                if (!frame()) return fail(session.failure());
                tick_ms.push_back(clock_us() / 1000);
            }
            if (r + 1 < runs.size()) {
                // The next run starts in an extra tick of the same frame: the
                // sampler sees no new frame in it.
                session.mod(0).queue_action(kBenchAction.data(), kBenchAction.size());
                session.call_hook();
                run_start_ms.push_back(clock_us() / 1000);
            }
        }
        capture_end_ms = clock_us() / 1000;
    }

    SummaryInput s;
    s.unload_status = session.unload_all();
    s.report = session.report();
    s.scenario = o.scenario.name + (o.scenario.source.empty() ? " (built in)" : "");
    s.source = session.frame_source()->describe();
    s.seed = o.seed;
    s.game_dir = o.game_dir;
    s.mods = o.mods;
    std::vector<std::string> outputs;
    std::string record = option(cmd, "--record"), plot = option(cmd, "--plot");
    if (!record.empty()) {
        if (!write_record(record, session.timeline(), &error)) return fail(error);
        outputs.push_back("  session record " + record);
    }
    if (!plot.empty()) {
        PlotInput p;
        p.title = "Frame times: replay of " + fs::path(path).filename().string();
        p.timeline = &session.timeline();
        if (!write_plot(plot, p, &error)) return fail(error);
        outputs.push_back("  session plot  " + plot);
    }
    std::fputs(format_summary(s).c_str(), stdout);
    for (const std::string& line : outputs) std::printf("%s\n", line.c_str());
    std::fputs(advice_summary(o.game_dir).c_str(), stdout);

    // The mod's folder: where its results file was written.
    fs::path mod_dir;
    std::vector<std::string> new_lines;
    for (const WrittenFile& w : s.report.written) {
        const std::string& f = w.path;
        if (!is_results_file(f)) continue;
        mod_dir = fs::path(o.game_dir) / f.substr(0, f.size() - kResultsFile.size());
        std::string before = results_before[f];
        std::string now = read_file_text(fs::path(o.game_dir) / f);
        new_lines = text_lines(now.compare(0, before.size(), before) == 0 ? now.substr(before.size()) : now);
        break;
    }

    int status = 0;
    for (int32_t u : s.unload_status)
        if (u != 0) status = 2;
    std::printf("\nreplay of %s\n", path.c_str());
    std::printf("  format        %s\n", capture.format.c_str());
    std::printf("  replayed      %s\n", capture.quantity.c_str());
    if (capture.samples)
        std::printf("                each row played as one frame of its frametime: the figures below are of "
                    "~100 ms samples, not of frames\n");
    std::printf("  stream        %s: %zu rows, %zu frames\n", capture.stream.c_str(), capture.rows,
                capture.frame_ms.size());
    for (const std::string& note : capture.notes) std::printf("  read          %s\n", note.c_str());
    size_t outside = 0, unseen = 0;
    std::vector<bool> sampled = sampled_frames(tick_ms, run_start_ms.front());
    for (size_t i = 0; i < capture.frame_ms.size(); ++i) {
        outside += sampled[i] && !in_mod_range(as_mod_sees(capture.frame_ms[i]));
        unseen += !sampled[i];
    }
    std::printf("  mod's range   %zu frame(s) outside the mod's 0.5-1000 ms range (the mod leaves them out)\n",
                outside);
    if (unseen > 0)
        std::printf("  unsampled     %zu frame(s) under 1 ms ended in the same millisecond of the mod's clock as "
                    "the last frame it read: its sampler, a 1 ms timer, did not run for them\n",
                    unseen);
    std::printf("  lead-in       %zu frames of %.3f ms before the capture; the benchmark starts after the last\n",
                kLeadInFrames, kLeadInMs);
    if (runs.size() > 1)
        std::printf("  runs          the capture lasts %.1f s, longer than one benchmark run (the mod ends a run "
                    "after 60 s): played as %zu runs of at most 59 s, one after the other\n",
                    capture_ms / 1000.0, runs.size());
    if (new_lines.size() != runs.size()) {
        std::printf("  benchmark     the mod wrote %zu results line(s), %zu expected\n", new_lines.size(), runs.size());
        return 1;
    }

    std::vector<HitchRow> hitches;
    if (!mod_dir.empty()) hitches = hitch_rows(mod_dir / "hitches.csv", run_start_ms.front(), capture_end_ms);
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::string& line = new_lines[r];
        std::vector<float> times;
        for (size_t i = runs[r].first; i < runs[r].second; ++i) {
            float ms = as_mod_sees(capture.frame_ms[i]);
            if (sampled[i] && in_mod_range(ms)) times.push_back(ms);
        }
        std::printf("  results.txt   %s\n", line.c_str());
        std::string number = line.size() > 1 ? line.substr(1, line.find(' ') - 1) : "";
        fs::path csv = mod_dir / "bench" / ("bench_" + number + ".csv");
        size_t csv_rows = 0;
        for (const std::string& l : text_lines(read_file_text(csv))) csv_rows += !l.empty();
        csv_rows = csv_rows > 0 ? csv_rows - 1 : 0;
        std::string csv_name = "bench/bench_" + number + ".csv";
        if (csv_rows == times.size()) {
            std::printf("  %-13s %zu frames, every frame of the %s the mod read\n", csv_name.c_str(), csv_rows,
                        runs.size() > 1 ? "run's part of the capture" : "capture");
        } else {
            std::printf("  %-13s %zu frames, but the mod read %zu of the capture\n", csv_name.c_str(), csv_rows,
                        times.size());
            status = 1;
        }
        Figures f = figures(times);
        struct Row {
            const char* name;
            std::string mod, ours;
            const char* meaning;
        } rows[] = {
            {"avg fps", line_field(line, "avg"), fixed(f.avg, 1), "1000 / mean frame time"},
            {"1% low", line_field(line, "1%"), fixed(f.low1, 1),
             "1000 / mean of the slowest 1% of frame times (CapFrameX's \"1% low average\")"},
            {"0.1% low", line_field(line, "0.1%"), fixed(f.low01, 1), "1000 / mean of the slowest 0.1%"},
            {"P99 ms", line_field(line, "p99"), fixed(f.p99, 2), "99% of frame times are at or below it"},
            {"1% low (P99)", "-", fixed(f.pct_low1, 1),
             "1000 / P99 frame time: the percentile \"1% low\" MangoHud's overlay shows"},
            {"median ms", line_field(line, "med"), fixed(f.median, 2), "the middle frame time"},
            {"max ms", line_field(line, "max"), fixed(f.max, 1), "the slowest frame"},
            {"jitter ms", line_field(line, "jitter"), fixed(f.jitter, 2), "standard deviation of the frame times"},
            {"stutter %", line_field(line, "stutter"), fixed(f.stutter, 2),
             "frames longer than twice the median"},
        };
        if (capture.samples)
            std::printf("  %-16s %7s %9s\n", "figure (samples)", "mod", "quorl-sim");
        else
            std::printf("  %-14s %9s %9s\n", "figure", "mod", "quorl-sim");
        for (const Row& row : rows)
            std::printf("    %-12s %9s %9s  %s\n", row.name, row.mod.c_str(), row.ours.c_str(), row.meaning);
    }
    std::printf("  hitches       %zu row(s) in hitches.csv during the capture (the mod takes at most one per "
                "250 ms)\n",
                hitches.size());
    for (size_t i = 0; i < hitches.size() && i < 10; ++i)
        std::printf("                at %.3f s: %s ms\n", hitches[i].at_s, hitches[i].frame_ms.c_str());
    if (hitches.size() > 10) std::printf("                and %zu more\n", hitches.size() - 10);
    for (const std::string& f : s.report.files) {
        if (f.size() < 4 || f.compare(f.size() - 4, 4, ".log") != 0) continue;
        for (const std::string& l : text_lines(read_file_text(fs::path(o.game_dir) / f)))
            if (l.find("hitch burst") != std::string::npos) {
                size_t stamp = l.rfind("] ", l.find("quorl_fps:"));
                std::printf("  mod's log     %s\n", l.substr(stamp == std::string::npos ? 0 : stamp + 2).c_str());
            }
    }
    return status;
}

}  // namespace sim
