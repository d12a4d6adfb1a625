// Readers of bench/results.txt and bench/bench_NNN.csv.
#include "bench_files.h"

#include "text.h"

#include <cstdio>
#include <optional>

namespace report {

namespace {

// The fields of a summary line, as the mod separates them by two spaces:
// "#{number}  tier {tier}  target {target}  {seconds}s  samples {samples}
//  avg {avg} fps  1% {low1}  0.1% {low01}  med {median} ms  p99 {p99} ms
//  max {max} ms  jitter {jitter} ms  stutter {stutter}%".
std::optional<BenchRun> read_summary(std::string_view line) {
    std::vector<std::string_view> f = split(line, "  ");
    // A complete line splits into 13 parts, from "#007" to "stutter 0.42%". A missing field or an
    // extra double space changes the count, so below this check the indexes 0 to 12 all exist.
    if (f.size() != 13) return std::nullopt;
    BenchRun r;
    // Takes what stands between prefix and suffix in part `i`, checks it as a number with the
    // given decimals and keeps it as printed in `text`. For "avg 61.3 fps" it stores "61.3" and
    // returns 61.3. Negative `decimals` mark a word: the number check is skipped and a dummy 0
    // returned, so the result tells just whether the part had the right form.
    auto field = [&](size_t i, std::string_view prefix, std::string_view suffix, int decimals,
                     std::string& text) -> std::optional<double> {
        auto inner = between(f[i], prefix, suffix);
        if (!inner) return std::nullopt;
        auto v = decimals < 0 ? std::optional<double>(0) : read_fixed(*inner, decimals);
        if (!v) return std::nullopt;
        text = std::string(*inner);
        return v;
    };
    auto number = between(f[0], "#", "");
    // At least three characters are required because run numbers are padded: "#07" is refused,
    // "#007" and "#1234" pass.
    if (!number || number->size() < 3 || !read_count(*number)) return std::nullopt;
    r.number = *read_count(*number);
    r.number_text = std::string(*number);
    if (!field(1, "tier ", "", -1, r.tier) || !tier_index(r.tier)) return std::nullopt;
    auto target = field(2, "target ", "", 0, r.target);
    auto seconds = field(3, "", "s", 0, r.seconds);
    auto samples = field(4, "samples ", "", 0, r.samples);
    auto avg = field(5, "avg ", " fps", 1, r.avg);
    auto low1 = field(6, "1% ", "", 1, r.low1);
    auto low01 = field(7, "0.1% ", "", 1, r.low01);
    auto median = field(8, "med ", " ms", 2, r.median);
    auto p99 = field(9, "p99 ", " ms", 2, r.p99);
    auto max = field(10, "max ", " ms", 1, r.max);
    auto jitter = field(11, "jitter ", " ms", 2, r.jitter);
    auto stutter = field(12, "stutter ", "%", 2, r.stutter);
    // One bad field rejects the whole line, so a run is never half filled. Median, maximum and
    // jitter are parsed just to check their form; the run keeps their printed text and no number.
    if (!target || !seconds || !samples || !avg || !low1 || !low01 || !median || !p99 || !max || !jitter ||
        !stutter || !read_count(r.seconds) || !read_count(r.samples))
        return std::nullopt;
    r.avg_fps = *avg;
    r.low1_fps = *low1;
    r.low01_fps = *low01;
    r.p99_ms = *p99;
    r.stutter_pct = *stutter;
    return r;
}

}  // namespace

std::vector<BenchRun> read_results(std::string_view text, Notes& notes) {
    std::vector<BenchRun> runs;
    std::vector<std::string_view> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Blank lines give no note but still count, so the line number in a later note matches the
        // file.
        if (lines[i].empty()) continue;
        if (auto run = read_summary(lines[i]))
            runs.push_back(std::move(*run));
        else
            notes.push_back("bench/results.txt line " + std::to_string(i + 1) +
                            " is not a benchmark summary and was left out: \"" + std::string(lines[i].substr(0, 120)) +
                            "\"");
    }
    return runs;
}

std::vector<BenchSample> read_bench_csv(std::string_view text, const std::string& name, Notes& notes) {
    std::vector<BenchSample> samples;
    std::vector<std::string_view> lines = split_lines(text);
    if (lines.empty() || lines[0] != "t_ms,frame_ms") {
        notes.push_back(name + " does not start with the line \"t_ms,frame_ms\"; its frames are not shown");
        return samples;
    }
    // Damaged lines are counted and reported in one note after the loop, so a badly broken file
    // does not flood the page with notes.
    size_t bad = 0, first_bad = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string_view> f = split(lines[i], ",");
        std::optional<uint64_t> t = f.size() == 2 ? read_count(f[0]) : std::nullopt;
        std::optional<double> ms = f.size() == 2 ? read_fixed(f[1], 3) : std::nullopt;
        // `ms` is set only when there are two parts, so f[1] exists here. The minus sign is
        // refused because a frame time can't be negative: "16,-3.000" counts as damaged.
        if (t && ms && f[1][0] != '-') {
            samples.push_back(BenchSample{*t, *ms});
        } else {
            if (bad++ == 0) first_bad = i + 1;
        }
    }
    if (bad)
        notes.push_back(name + ": " + std::to_string(bad) + " damaged line" + (bad == 1 ? "" : "s") +
                        " left out (the first is line " + std::to_string(first_bad) + ")");
    return samples;
}

std::string run_number_text(uint64_t number) {
    char buf[32];
    // The width 3 is a minimum, not a limit: 7 gives "007" and 1234 gives "1234".
    std::snprintf(buf, sizeof buf, "%03llu", static_cast<unsigned long long>(number));
    return buf;
}

std::string bench_file_name(uint64_t number) { return "bench_" + run_number_text(number) + ".csv"; }

}  // namespace report
