// `quorl-sim draw-menu`: draws one menu view, as the user-interface movie
// shows it after quorl_set, over a plain backdrop into a 1920×1080 PNG.
#pragma once

#include <CLI/CLI.hpp>

namespace sim {

CLI::App* add_draw_menu_command(CLI::App& app);
// Runs the subcommand once `cmd` (what add_draw_menu_command gave) is parsed.
int run_draw_menu(const CLI::App& cmd);

}  // namespace sim
