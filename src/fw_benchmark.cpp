// The benchmark run: its start, the per-frame capture and the results at its
// end, computed and written once.
#include "fw_benchmark.h"

#include "fmt.h"
#include "fps_state.h"
#include "fw_game.h"
#include "fw_tiers.h"
#include "link.h"
#include "log.h"
#include "num.h"
#include "stats.h"
#include "storage.h"

namespace fps {

namespace {

using quorl::rt::Str;
using quorl::rt::String;

constexpr Str kCountKey = "bench_count";
constexpr Str kResultsPath = "bench/results.txt";

// A signed decimal integer with an optional sign and nothing else around it;
// none for anything else, and for values that do not fit.
std::optional<int64_t> parse_count(Str text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Refuses empty text and a sign with no digits after it.
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before the multiplication, so v never passes INT64_MAX and cannot wrap.
        // 922337203685477580 may still take a 7, which makes INT64_MAX itself, but an 8 is
        // refused.
        if (v > (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(c - '0')) / 10) return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    // The negation can't overflow, since v is at most INT64_MAX; the text of INT64_MIN was refused
    // in the loop.
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// The next run number, stored and saved at once. A count that cannot be
// continued (missing, not an integer, at its largest, or below zero, which
// would give no file name) starts again at 1.
uint64_t next_run_number(quorl::Runtime& r, uint64_t now_ms) {
    uint64_t number = 1;
    if (std::optional<Str> stored = quorl::store_get(r, kCountKey)) {
        std::optional<int64_t> last = parse_count(*stored);
        // "41" gives 42, while "-3" or "abc" leaves the 1 set above. The upper bound keeps the
        // stored number within what parse_count can read back next time.
        if (last && *last >= 0 && *last < INT64_MAX) number = static_cast<uint64_t>(*last) + 1;
    }
    String text;
    quorl::rt::append_u64(text, number);
    // A failed save leaves the store dirty; the tick saves it later.
    if (quorl::store_set(r, kCountKey, text.view(), now_ms)) (void)quorl::store_save(r);
    return number;
}

}  // namespace

void start_benchmark(FpsState& s, uint64_t now_ms, uint64_t seconds) {
    BenchRun run;
    // Room taken before the first frame, so that the per-frame pushes don't have to grow the list
    // until kBenchReserve samples are in.
    run.samples.reserve(kBenchReserve);
    run.start_ms = now_ms;
    run.duration_ms = seconds * 1000;
    // Takes the place of a run still under way, whose samples are dropped without results.
    s.benchmark = static_cast<BenchRun&&>(run);

    String message;
    quorl::rt::format_to(message, "Benchmark: {} s. Play normally.", seconds);
    (void)game().notify(message.view());
    String line;
    quorl::rt::format_to(line, "quorl_fps: benchmark started ({} s, tier {})", seconds, tier_name(s.tier));
    quorl::rt::log_line(line.view());
}

bool benchmark_due(const FpsState& s, uint64_t now_ms) {
    // False while no run is set. Once a run is due it stays due until finish_benchmark clears it,
    // so a late check still ends it.
    return s.benchmark && quorl::rt::elapsed(s.benchmark->start_ms, now_ms) >= s.benchmark->duration_ms;
}

void bench_capture(FpsState& s, uint64_t now_ms, float frame_ms) {
    // The caller must have checked that a run is under way: the optional is read here without a
    // test.
    BenchRun& run = *s.benchmark;
    // Times are kept relative to the start of the run, which lets them fit 32 bits for about 49
    // days.
    run.samples.push(BenchSample{static_cast<uint32_t>(quorl::rt::elapsed(run.start_ms, now_ms)), frame_ms});
}

void bench_summary_line(String& out, uint64_t number, uint32_t tier, float target_fps, uint64_t seconds,
                        const FrameStats& st) {
    quorl::rt::format_to(out,
                         "#{:03}  tier {}  target {:.0}  {}s  samples {}  avg {:.1} fps  1% {:.1}  0.1% {:.1}  "
                         "med {:.2} ms  p99 {:.2} ms  max {:.1} ms  jitter {:.2} ms  stutter {:.2}%",
                         number, tier_name(tier), target_fps, seconds, st.samples, st.avg_fps, st.low1_fps,
                         st.low01_fps, st.median_ms, st.p99_ms, st.max_ms, st.jitter_ms, st.stutter_pct);
}

// A row takes at most 10 digits, a comma, 8 characters of frame time and a line end, the 20 bytes
// reserved for each; the header takes 14. A frame of 16.5 ms at 250 ms is written as "250,16.500".
void bench_csv_text(String& out, const quorl::rt::Vec<BenchSample>& samples) {
    // "4294967295,1000.000\n" is the longest line.
    out.reserve(out.size() + 14 + samples.size() * 20);
    out.append("t_ms,frame_ms\n");
    for (const BenchSample& b : samples) {
        quorl::rt::append_u64(out, b.elapsed_ms);
        out.push(',');
        quorl::rt::append_fixed(out, b.frame_ms, 3);
        out.push('\n');
    }
}

void finish_benchmark(FpsState& s, quorl::Runtime& r, uint64_t now_ms) {
    if (!s.benchmark) return;
    const BenchRun run = static_cast<BenchRun&&>(*s.benchmark);
    // Moving the run out leaves the optional set, so this reset is what ends the run. Done before
    // any output, it makes a second call return at once.
    s.benchmark.reset();

    const size_t n = run.samples.size();
    FrameStats st;
    {
        // The statistics take a plain span of floats, so the frame times are copied out of the
        // samples; the block lets the copy go before the texts are built.
        quorl::rt::Vec<float> times;
        times.reserve(n);
        for (const BenchSample& b : run.samples) times.push(b.frame_ms);
        st = compute_frame_stats(times.span());
    }

    const uint64_t number = next_run_number(r, now_ms);
    // Length by the last sample, in whole seconds rounded down: 59990 ms counts as 59. The test
    // for n keeps n - 1 from wrapping when nothing was captured.
    const uint64_t seconds = n > 0 ? run.samples[n - 1].elapsed_ms / 1000 : 0;
    String line;
    bench_summary_line(line, number, s.tier, s.settings.target_fps, seconds, st);

    {
        String path;
        quorl::rt::format_to(path, "bench/bench_{:03}.csv", number);
        String csv;
        bench_csv_text(csv, run.samples);
        // A failed CSV is only logged; the results line, the message and the insight entry still
        // follow.
        if (quorl::rt::Status w = quorl::write_file(r, path.view(), csv.view()); !w) {
            String failed;
            quorl::rt::format_to(failed, "quorl_fps: can't write {}: {}", path, w.error());
            quorl::rt::log_line(failed.view());
        }
    }
    {
        // A copy, because the line is used again below for the log, without the line end.
        String added = line.clone();
        added.push('\n');
        (void)quorl::append_file(r, kResultsPath, added.view());  // silent by design
    }

    String logged;
    quorl::rt::format_to(logged, "quorl_fps: benchmark {}", line);
    quorl::rt::log_line(logged.view());

    String text;
    quorl::rt::format_to(text, "AVG {:.1}  1% {:.1}  0.1% {:.1}", st.avg_fps, st.low1_fps, st.low01_fps);
    (void)game().titled_message("Benchmark done", text.view());

    String last;
    quorl::rt::format_to(last, "{:.1} / {:.1} / {:.1}", st.avg_fps, st.low1_fps, st.low01_fps);
    s.last_bench_line = static_cast<String&&>(last);

    // Gets the figures unrounded, with the tier and settings as they stand at the end of the run
    // rather than at its start.
    push_bench(s.insights, s.tier, st.avg_fps, st.low1_fps, st.low01_fps, s.settings.target_fps, s.settings.auto_tune,
               s.tier);
}

}  // namespace fps
