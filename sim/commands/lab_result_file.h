// A scenario's lab results as a text file: what a lab child process hands
// back to the lab that started it.
#pragma once

#include "lab_report.h"

#include <string>
#include <vector>

namespace sim::lab {

std::string results_text(const std::vector<ScenarioResult>& results);
// Reads what results_text wrote; false on anything else.
bool parse_results(const std::string& text, std::vector<ScenarioResult>* out);

}  // namespace sim::lab
