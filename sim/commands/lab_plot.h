// The governor lab's picture: per scenario, the tier over time of the oracle
// and of each auto-tune mode, one lane each (ULTRA at the top, POTATO at the
// bottom), with the time a mode spent lighter than the oracle shaded and its
// seconds below the target marked.
#pragma once

#include "lab_report.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim::lab {

inline constexpr int kLabPlotWidth = 1600;

// RGBA pixels of the scenarios' panels one below the other; `height` is set.
std::vector<uint8_t> draw_lab_plot(const std::vector<const ScenarioResult*>& results, int* height);

// `path` ending in ".png": one picture of all scenarios; otherwise a folder
// (created when missing) with "{scenario}.png" for each. `written` lists the
// files.
bool write_lab_plots(const std::string& path, const std::vector<ScenarioResult>& results,
                     std::vector<std::string>* written, std::string* error);

}  // namespace sim::lab
