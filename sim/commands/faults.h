// `quorl-sim faults`: the fault matrix: sessions in which one host service, an
// allocation or a world operation fails at its Nth call, each checked for its
// log line, no crash and intact files; a table of the results.
#pragma once

#include <CLI/CLI.hpp>

namespace sim {

CLI::App* add_faults_command(CLI::App& app);
// Runs the subcommand once `cmd` (what add_faults_command gave) is parsed.
int run_faults(const CLI::App& cmd);

}  // namespace sim
