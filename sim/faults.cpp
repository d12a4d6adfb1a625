/*
 * Registers the faults subcommand; running it prints a notice to stderr and returns 1.
 */
#include "faults.h"

#include <cstdio>

namespace sim {

CLI::App* add_faults_command(CLI::App& app) {
    return app.add_subcommand("faults", "(being built)");
}

int run_faults(const CLI::App&) {
    std::fprintf(stderr, "quorl-sim: faults is not built yet\n");
    return 1;
}

}  // namespace sim
