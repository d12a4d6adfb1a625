// sim/session: play sessions (one, and several in a row), the input the mods
// get, the session record, the mods' cost, progress and summary, the bus view
// and the mods' own files. It may use sim/game and the layers below it.
//
// A play session: the game module, the loaded mods with their link records,
// and the frame loop that calls the game's cheat-input function through the
// mods' hooks once per frame on the game thread.
#pragma once

#include "cost.h"
#include "fake_pad.h"
#include "foreground.h"
#include "frame_time.h"
#include "game_commands.h"
#include "game_module.h"
#include "game_ui.h"
#include "host.h"
#include "input.h"
#include "loader.h"
#include "record.h"
#include "scenario.h"
#include "world.h"
#include "write_failures.h"

#include <cstdint>
#include <functional>
#include <map>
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
    // A fixed frame time in ms; 0 lets the scenario's source price the frames
    // (its frame-time model, or its list of times).
    double frame_ms = 16.667;
    // The world to play; the built-in default unless one is given.
    Scenario scenario = default_scenario();
};

struct WrittenFile {
    std::string path;  // relative to the game folder, with "/"
    uint64_t bytes = 0;
};

struct SessionReport {
    uint64_t frames = 0;
    double simulated_s = 0;
    double wall_s = 0;
    std::vector<std::string> files;  // files below the game folder, relative
    // As the game saw its frames: frames per simulated second, and the rate of
    // the slowest 1% of frames (their average duration).
    double average_fps = 0;
    double low1_fps = 0;
    uint64_t slow_frames = 0;          // frames of 50 ms or more
    std::vector<WrittenFile> written;  // files created or changed since the start
    // What the logs written in the session say the mods could not write, and
    // whether the game folder has the mods folder each mod makes its own in.
    std::vector<WriteFailure> write_failures;
    bool mods_folder = true;
    WorldStats world;
    std::vector<Message> messages;     // what the player saw, oldest first
    // Each mod's own cost per frame by the real clock, over the frames after
    // the one in which the start hooks ran (the first with a player).
    std::vector<ModCost> costs;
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
    double simulated_ms() const { return m_simulated_ms; }
    // The game thread stops calling the hook for `ms` of clock time, as a game
    // whose script thread hangs; hook threads (input()) keep calling, once per
    // frame's worth of time.
    void stall(double ms);
    // One call of the hook chain on the calling thread, as the game's frame
    // makes it (for a test's own threads).
    void call_hook();
    // Key presses, queued names from a second thread, more hook threads.
    Input& input() { return m_input; }
    // quorl_unload of every mod, last loaded first; returns their statuses.
    std::vector<int32_t> unload_all();
    // A hot reload of mod i (from 0): quorl_unload, the library let go, a
    // fresh copy of the same file loaded under a new name (so that the
    // platform's loader maps it anew) with the same link facts, and the hook
    // chain routed through it again. The scenario's reloads call this at
    // their time. Returns the old copy's quorl_unload status; false with the
    // reason when the new copy can't be loaded (the session is then failed).
    bool reload(size_t i, int32_t* unload_status, std::string* error);
    // Why the session can't go on (a reload that failed); empty while it can.
    // Frames do nothing once it is set.
    const std::string& failure() const { return m_failure; }

    GameModule& game() { return m_game; }
    size_t mod_count() const { return m_mods.size(); }
    const ModExports& mod(size_t i) const { return m_mods[i]->exports(); }
    uint64_t frames() const { return m_frames; }
    uint64_t game_input_calls() const;
    SessionReport report() const;

    // Called instead of the default frame time, for tests and scenarios.
    std::function<double(uint64_t frame)> frame_time_ms;
    // Replaces where frame times come from (when frame_ms is 0), e.g. with a
    // replay of captured times.
    void set_frame_source(std::unique_ptr<FrameTimeSource> source) { m_source = std::move(source); }
    FrameTimeSource* frame_source() { return m_source.get(); }

    World& world();
    GameSide& game_side();
    // The game's user interface: its scenes, what they show, its textures.
    GameUi& ui();
    const Scenario& scenario() const { return m_options.scenario; }
    // The frame times the game reported, in ms, in order: all of them in a
    // session of up to kFrameHistoryCap frames, the first that many in a
    // longer one (the report's figures still count every frame).
    const std::vector<float>& frame_times() const { return m_frame_times; }
    // The session second by second and event by event, as the game saw it
    // (closed up to now).
    const Timeline& timeline();
    const CostMeter& cost() const { return m_cost; }

private:
    void ensure_world();
    bool open_gamepad(std::string* error);
    void apply_timed_events();
    void link_mod(size_t i);
    void keep_frame_time(float ms);
    void* entry() const;

    SessionOptions m_options;
    GameModule m_game;
    Input m_input;
    std::unique_ptr<World> m_world;
    std::unique_ptr<GameSide> m_game_side;
    std::unique_ptr<GameUi> m_ui;
    std::unique_ptr<FrameTimeSource> m_source;
    // While a gamepad script plays (Windows): the controller, and the window
    // in front that gives the game the focus. Made before the mods are
    // loaded, let go after them.
    std::unique_ptr<FakePad> m_pad;
    std::unique_ptr<Foreground> m_foreground;
    std::vector<std::unique_ptr<ModLibrary>> m_mods;
    // Per mod: the library file named, and the link facts it was given.
    std::vector<std::string> m_sources;
    std::vector<LinkFacts> m_facts;
    size_t m_next_reload = 0;
    std::string m_failure;
    uint64_t m_frames = 0;
    size_t m_next_clock_jump = 0;
    double m_simulated_ms = 0;
    double m_wall_start = 0;
    std::vector<float> m_frame_times;
    // The slowest kSlowestKept frame times (a min-heap) and the count of
    // frames of kHitchMs or more: the report's 1% low and slow frames over
    // every frame without keeping them all. The 1% low is exact up to 100
    // times kSlowestKept frames (30 hours at 60 fps), the mean of the
    // slowest kSlowestKept past that.
    static constexpr size_t kSlowestKept = 65536;
    std::vector<float> m_slowest;
    uint64_t m_slow_frames = 0;
    Timeline m_timeline;
    CostMeter m_cost;
    bool m_start_hooks_ran = false;  // a hook call has seen a player
    // Size and modification time of each file in the game folder at the start.
    std::map<std::string, std::pair<uint64_t, int64_t>> m_files_before;
};

// Calls a hook with the game's cheat-input signature.
uint64_t call_cheat_input(void* fn, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// The game's own cheat-input function (what the last hook jumps to).
uint64_t game_cheat_input(uint64_t a, uint64_t b, uint64_t c, uint64_t d);

// Makes the game folder's `mods` folder, as a game with a mod loader has it
// (each mod makes only its own folder in it); false with the reason when it
// can't.
bool make_mods_folder(const std::string& game_dir, std::string* error);

// Lists the regular files below dir, relative, sorted.
std::vector<std::string> list_files(const std::string& dir);

}  // namespace sim
