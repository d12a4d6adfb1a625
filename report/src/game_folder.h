// Everything the report shows, read from the mod's folder of a game folder
// (mods/quorl_fps/): benchmark runs with their frames, the hitch log, the
// insight store and the report's advice.
#pragma once

#include "bench_files.h"
#include "hitch_file.h"
#include "insight_advice.h"
#include "insight_data.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace report {

struct ReportInput {
    std::string game_dir;
    std::vector<BenchRun> runs;
    std::map<uint64_t, std::vector<BenchSample>> samples;  // by run number, for the runs whose file was read
    std::vector<Hitch> hitches;
    std::optional<InsightData> insights;
    std::vector<AdviceEntry> advice;
    Notes notes;  // every problem met, one line each, in reading order
};

// Reads what there is; a missing or damaged file becomes a note, never an error.
ReportInput read_game_folder(const std::string& game_dir);

}  // namespace report
