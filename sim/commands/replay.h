// `quorl-sim replay`: a captured run's frame times (PresentMon, OCAT, CapFrameX, FrameView, MangoHud) played as the game's, frame by frame, with a benchmark over the whole capture and its figures printed.
#pragma once

#include <CLI/CLI.hpp>

namespace sim {

CLI::App* add_replay_command(CLI::App& app);
// Runs the subcommand once `cmd` (what add_replay_command gave) is parsed.
int run_replay(const CLI::App& cmd);

}  // namespace sim
