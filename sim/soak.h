// `quorl-sim soak`: long runs: many unload/reload cycles in one process, and long sessions, with the memory and files they leave measured.
#pragma once

#include <CLI/CLI.hpp>

namespace sim {

CLI::App* add_soak_command(CLI::App& app);
// Runs the subcommand once `cmd` (what add_soak_command gave) is parsed.
int run_soak(const CLI::App& cmd);

}  // namespace sim
