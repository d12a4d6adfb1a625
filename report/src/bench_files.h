// The benchmark's files in the mod's folder: the summary lines of
// bench/results.txt and the samples of bench/bench_NNN.csv.
#pragma once

#include "notes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// One summary line of results.txt. The figures are kept as the file prints
// them, so the page shows exactly what the mod wrote, and as numbers for
// comparing runs.
struct BenchRun {
    uint64_t number = 0;
    std::string number_text, tier, target, seconds, samples, avg, low1, low01, median, p99, max, jitter, stutter;
    double avg_fps = 0, low1_fps = 0, low01_fps = 0, p99_ms = 0, stutter_pct = 0;
};

// One frame of a run: elapsed ms since the start, the frame time in ms.
struct BenchSample {
    uint64_t t_ms = 0;
    double frame_ms = 0;
};

// The runs of results.txt in file order; a line that is not a summary line is
// skipped with a note naming its line number.
std::vector<BenchRun> read_results(std::string_view text, Notes& notes);

// The samples of one bench_NNN.csv (`name` is used in notes). A wrong header
// rejects the file; a damaged line is skipped and noted.
std::vector<BenchSample> read_bench_csv(std::string_view text, const std::string& name, Notes& notes);

// "007" for run 7: the number with at least three digits, as the mod writes it.
std::string run_number_text(uint64_t number);
// "bench_007.csv" for run 7.
std::string bench_file_name(uint64_t number);

}  // namespace report
