/*
 * Registers the replay subcommand; running it prints a notice to stderr and returns 1.
 */
#include "replay.h"

#include <cstdio>

namespace sim {

CLI::App* add_replay_command(CLI::App& app) {
    return app.add_subcommand("replay", "(being built)");
}

int run_replay(const CLI::App&) {
    std::fprintf(stderr, "quorl-sim: replay is not built yet\n");
    return 1;
}

}  // namespace sim
