// A play session: the game module, the loaded mods with their link records,
// and the frame loop that calls the game's cheat-input function through the
// mods' hooks once per frame on the game thread.
#pragma once

#include "game_module.h"
#include "host.h"
#include "loader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct SessionOptions {
    std::string game_dir;
    std::vector<std::string> mods;
    std::string embedded_config;
    uint32_t timestamp = quorl::game_build::kKnownTimestamp;
    bool game_table = true;
    bool early_init = false;  // call quorl_early_init before the first frame
    bool host_ready = true;
    uint64_t seed = 1;
    bool realtime = false;
    double frame_ms = 16.667;  // the frame time of the first cut's world
};

struct SessionReport {
    uint64_t frames = 0;
    double simulated_s = 0;
    double wall_s = 0;
    std::vector<std::string> files;  // files below the game folder, relative
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool start(const SessionOptions& options, std::string* error);
    // One game frame: advance the clock, let the world move, call the hook chain.
    void frame();
    void run_seconds(double seconds);
    // quorl_unload of every mod, last loaded first; returns their statuses.
    std::vector<int32_t> unload_all();

    GameModule& game() { return m_game; }
    size_t mod_count() const { return m_mods.size(); }
    const ModExports& mod(size_t i) const { return m_mods[i]->exports(); }
    uint64_t frames() const { return m_frames; }
    uint64_t game_input_calls() const;
    SessionReport report() const;

    // Called instead of the default frame time, for tests and scenarios.
    std::function<double(uint64_t frame)> frame_time_ms;

private:
    SessionOptions m_options;
    GameModule m_game;
    std::vector<std::unique_ptr<ModLibrary>> m_mods;
    uint64_t m_frames = 0;
    double m_simulated_ms = 0;
    double m_wall_start = 0;
};

// Calls a hook with the game's cheat-input signature.
uint64_t call_cheat_input(void* fn, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// The game's own cheat-input function (what the last hook jumps to).
uint64_t game_cheat_input(uint64_t a, uint64_t b, uint64_t c, uint64_t d);

// Lists the regular files below dir, relative, sorted.
std::vector<std::string> list_files(const std::string& dir);

}  // namespace sim
