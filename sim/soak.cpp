/*
 * Registers the soak subcommand; running it only prints a notice and returns 1.
 */
#include "soak.h"

#include <cstdio>

namespace sim {

CLI::App* add_soak_command(CLI::App& app) {
    return app.add_subcommand("soak", "(being built)");
}

int run_soak(const CLI::App&) {
    std::fprintf(stderr, "quorl-sim: soak is not built yet\n");
    return 1;
}

}  // namespace sim
