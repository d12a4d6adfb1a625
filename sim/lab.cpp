#include "lab.h"

#include <cstdio>

namespace sim {

CLI::App* add_lab_command(CLI::App& app) {
    return app.add_subcommand("lab", "(being built)");
}

int run_lab(const CLI::App&) {
    std::fprintf(stderr, "quorl-sim: lab is not built yet\n");
    return 1;
}

}  // namespace sim
