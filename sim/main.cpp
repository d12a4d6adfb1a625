// quorl-sim: a stand-in for the host loader and the game. It loads mod
// libraries with the platform's loader, fills their link records, and plays a
// simulated session, calling the game's cheat-input function through the
// mods' hooks once per frame.
#include "session.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

int run(const sim::SessionOptions& options, double seconds) {
    sim::Session session;
    std::string error;
    if (!session.start(options, &error)) {
        std::fprintf(stderr, "quorl-sim: %s\n", error.c_str());
        return 1;
    }
    session.run_seconds(seconds);
    std::vector<int32_t> unloads = session.unload_all();
    sim::SessionReport r = session.report();

    std::printf("quorl-sim: %llu frames, %.1f s simulated in %.2f s\n", static_cast<unsigned long long>(r.frames),
                r.simulated_s, r.wall_s);
    for (size_t i = 0; i < unloads.size(); ++i)
        std::printf("  mod %zu (%s): quorl_unload returned %d\n", i + 1, options.mods[i].c_str(), unloads[i]);
    std::printf("  files in %s:\n", options.game_dir.c_str());
    for (const std::string& f : r.files) std::printf("    %s\n", f.c_str());
    for (int32_t u : unloads)
        if (u != 0) return 2;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"quorl-sim: a simulated host and game for quorl mods"};
    app.require_subcommand(1);

    sim::SessionOptions options;
    double seconds = 10;
    std::string embedded_file;
    std::string timestamp;
    bool no_table = false;

    CLI::App* run_cmd = app.add_subcommand("run", "play a simulated session with the given mods");
    run_cmd->add_option("--game-dir", options.game_dir, "the game folder (created if missing)")->required();
    run_cmd->add_option("--mod", options.mods, "a mod library to load (repeatable)")->required();
    run_cmd->add_option("--seconds", seconds, "simulated seconds to play")->check(CLI::NonNegativeNumber);
    run_cmd->add_option("--embedded-config", embedded_file, "file whose text the host embeds in the link record");
    run_cmd->add_option("--timestamp", timestamp, "the game build's time stamp, e.g. 0x6AF783D4");
    run_cmd->add_flag("--no-game-table", no_table, "do not hand the mods a game table");
    run_cmd->add_option("--seed", options.seed, "seed of the simulated world");
    run_cmd->add_flag("--realtime", options.realtime, "pace frames in real time instead of a virtual clock");
    run_cmd->add_flag("--early-init", options.early_init, "call quorl_early_init before the first frame");

    CLI11_PARSE(app, argc, argv);

    if (!embedded_file.empty()) {
        std::ifstream in(embedded_file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "quorl-sim: can't read %s\n", embedded_file.c_str());
            return 1;
        }
        std::ostringstream ss;
        ss << in.rdbuf();
        options.embedded_config = ss.str();
    }
    if (!timestamp.empty()) options.timestamp = static_cast<uint32_t>(std::stoul(timestamp, nullptr, 0));
    options.game_table = !no_table;
    return run(options, seconds);
}
