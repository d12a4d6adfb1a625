// `quorl-sim lab`: each scenario played with every tier held fixed and with auto-tune on, and the governor's choices set beside the prettiest tier that held the target.
#pragma once

#include <CLI/CLI.hpp>

namespace sim {

CLI::App* add_lab_command(CLI::App& app);
// Runs the subcommand once `cmd` (what add_lab_command gave) is parsed.
int run_lab(const CLI::App& cmd);

}  // namespace sim
