// quorl-sim: a stand-in for the host loader and the game. It loads mod
// libraries with the platform's loader, fills their link records, and plays a
// simulated session in a world described by a scenario, calling the game's
// cheat-input function through the mods' hooks once per frame.
#include "menu_tool.h"
#include "plot.h"
#include "progress.h"
#include "record.h"
#include "scenario.h"
#include "screen.h"
#include "session.h"
#include "terminal.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// What the command line writes for `run`. Options that need no further work go straight into
// `options`; the others wait as text or plain values until run() handles them, because several
// extend or override the scenario, which has to be loaded first.
struct RunArgs {
    sim::SessionOptions options;
    std::string scenario;
    double seconds = 0;
    std::string embedded_file;
    std::string timestamp;
    bool no_table = false;
    std::vector<std::string> faults;
    std::vector<std::string> presses;
    std::vector<std::string> queued;
    std::vector<std::string> clock_jumps;
    size_t hook_threads = 0;
    double frame_ms = 0;
    bool no_progress = false;
    std::string record;
    std::string plot;
    double target_fps = 60;
    std::vector<std::string> screenshots;
};

// "--fault move_fails" or "--fault create_fail_after=2": on for the whole run.
bool add_fault(const std::string& text, sim::Scenario* s, std::string* error) {
    sim::FaultWindow f;
    // Without a `=`, find gives npos and substr takes the whole text as the name.
    size_t eq = text.find('=');
    f.fault = text.substr(0, eq);
    if (!sim::known_fault(f.fault)) {
        *error = "unknown fault `" + f.fault +
                 "` (create_fails, write_fails, short_write, folder_create_fails, move_fails, create_fail_after=N)";
        return false;
    }
    if (eq != std::string::npos) {
        try {
            size_t used = 0;
            f.after = std::stoi(text.substr(eq + 1), &used);
            // stoi stops at the first character that isn't part of the number, so `used` must
            // cover all that follows the `=`. For `create_fail_after=2` that is 19 - 17 - 1 = 1,
            // which matches; `create_fail_after=2x` has 2 characters there but uses 1, and the
            // throw sends it to the same message as stoi's own failures.
            if (used != text.size() - eq - 1 || f.after < 0) throw std::invalid_argument("");
        } catch (const std::exception&) {
            *error = "the count in `--fault " + text + "` must be a whole number, 0 or more";
            return false;
        }
    }
    s->faults.push_back(f);
    return true;
}

// Turns the arguments into session options, plays the session, then prints the summary and writes
// the files asked for. The texts are parsed before the session starts, so a malformed one costs no
// play. Returns 1 when an argument, the start or an output file fails, 2 when the outputs are
// written but an unload gave a nonzero status, and 0 otherwise.
int run(RunArgs& a, const CLI::App& cmd) {
    sim::SessionOptions& o = a.options;
    std::string error;
    // The scenario loads first because the faults, presses, queued actions and clock jumps below
    // are appended to its lists, adding to what is already there.
    if (!a.scenario.empty() && !sim::load_scenario(a.scenario, &o.scenario, &error)) {
        std::fprintf(stderr, "quorl-sim: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& f : a.faults)
        if (!add_fault(f, &o.scenario, &error)) {
            std::fprintf(stderr, "quorl-sim: %s\n", error.c_str());
            return 1;
        }
    for (const std::string& p : a.presses) {
        sim::KeyPress k;
        if (!sim::parse_press(p, &k, &error)) {
            std::fprintf(stderr, "quorl-sim: --press: %s\n", error.c_str());
            return 1;
        }
        o.scenario.keys.push_back(k);
    }
    for (const std::string& q : a.queued) {
        sim::QueuedAction action;
        if (!sim::parse_queued(q, &action, &error)) {
            std::fprintf(stderr, "quorl-sim: --queue: %s\n", error.c_str());
            return 1;
        }
        o.scenario.actions.push_back(action);
    }
    for (const std::string& j : a.clock_jumps) {
        sim::ClockJump jump;
        if (!sim::parse_clock_jump(j, &jump, &error)) {
            std::fprintf(stderr, "quorl-sim: --clock-jump: %s\n", error.c_str());
            return 1;
        }
        o.scenario.clock_jumps.push_back(jump);
    }
    // Brings the scenario's jumps and those of the command line into one time order. The sort is
    // stable, so of two jumps at the same time the scenario's stays first.
    std::stable_sort(o.scenario.clock_jumps.begin(), o.scenario.clock_jumps.end(),
                     [](const sim::ClockJump& x, const sim::ClockJump& y) { return x.at < y.at; });
    if (!a.embedded_file.empty()) {
        std::ifstream in(a.embedded_file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "quorl-sim: can't read %s\n", a.embedded_file.c_str());
            return 1;
        }
        std::ostringstream ss;
        ss << in.rdbuf();
        o.embedded_config = ss.str();
    }
    if (!a.timestamp.empty()) {
        try {
            // Base 0 lets stoul go by the prefix: `0x10` is 16, `010` is 8 and `10` is ten.
            o.timestamp = static_cast<uint32_t>(std::stoul(a.timestamp, nullptr, 0));
        } catch (const std::exception&) {
            std::fprintf(stderr, "quorl-sim: `--timestamp %s` is not a number\n", a.timestamp.c_str());
            return 1;
        }
    }
    o.game_table = !a.no_table;
    // `o` is `a.options`, so a given --seed is already in o.seed. Counting the option instead of
    // testing its value lets any seed from the command line win over the scenario's, even 0.
    if (cmd.count("--seed") == 0) o.seed = o.scenario.seed.value_or(1);
    // 0 is a valid length here, so again the count decides: `--seconds 0` plays no frame, and a
    // missing option takes the scenario's length.
    double seconds = cmd.count("--seconds") ? a.seconds : o.scenario.seconds;
    o.frame_ms = a.frame_ms;

    std::vector<sim::ScreenshotRequest> shots;
    for (const std::string& text : a.screenshots) {
        sim::ScreenshotRequest shot;
        if (!sim::parse_screenshot(text, &shot, &error)) {
            std::fprintf(stderr, "quorl-sim: --screenshot: %s\n", error.c_str());
            return 1;
        }
        shots.push_back(shot);
    }
    // take_shots walks this list forwards only. Unsorted, a request for 40 s listed before one for
    // 30 s would hold the earlier one back until 40 s.
    std::stable_sort(shots.begin(), shots.end(),
                     [](const sim::ScreenshotRequest& x, const sim::ScreenshotRequest& y) { return x.at_s < y.at_s; });

    sim::Session session;
    if (!session.start(o, &error)) {
        std::fprintf(stderr, "quorl-sim: %s\n", error.c_str());
        return 1;
    }
    session.input().set_hook_threads(a.hook_threads);
    // A screenshot shows the screen after the first frame that ends at or
    // after its time.
    std::vector<std::string> shot_lines;
    size_t next_shot = 0;
    // Writes the requests that are due and moves next_shot past them, so each is written once;
    // several may fall on one frame. If frames end at 29995 and 30010 ms, a request for 30 s waits
    // for the second and is labelled 30.010 s. With `all` set, the time is ignored. False means
    // that a PNG could not be written, with the reason in `error`.
    auto take_shots = [&](bool all) {
        for (; next_shot < shots.size() && (all || shots[next_shot].at_s * 1000.0 <= session.simulated_ms());
             ++next_shot) {
            const sim::ScreenshotRequest& shot = shots[next_shot];
            sim::Canvas screen = sim::screenshot(session.ui());
            if (!sim::write_png(shot.file, screen.width(), screen.height(), screen.pixels(), &error)) return false;
            char line[64];
            std::snprintf(line, sizeof line, "%.3f s", session.simulated_ms() / 1000.0);
            shot_lines.push_back("  screenshot    " + shot.file + " (" + line + ")");
        }
        return true;
    };
    {
        sim::Progress progress(stderr, seconds, !a.no_progress && sim::is_terminal(stderr));
        double end = seconds * 1000.0;
        bool shots_ok = true;
        // The time is checked before each frame, so the last frame may run past `end`: counting
        // from 0 with 16 ms frames, 1 s stops after 63 frames, at 1008 ms.
        while (session.simulated_ms() < end && shots_ok) {
            session.frame();
            shots_ok = take_shots(false);
            progress.update(session.simulated_ms() / 1000.0, session.frames());
        }
        // Times past the end show the screen as the session left it.
        if (!shots_ok || !take_shots(true)) {
            std::fprintf(stderr, "quorl-sim: --screenshot: %s\n", error.c_str());
            return 1;
        }
    }
    sim::SummaryInput s;
    // Unloading comes before the report, the record and the plot, so all three are taken from the
    // session after its mods were unloaded.
    s.unload_status = session.unload_all();
    s.report = session.report();
    s.scenario = o.scenario.name + (o.scenario.source.empty() ? " (built in)" : "");
    s.source = o.frame_ms > 0 ? "fixed " + std::to_string(o.frame_ms) + " ms frames"
                              : session.frame_source()->describe();
    s.seed = o.seed;
    s.game_dir = o.game_dir;
    s.mods = o.mods;
    std::fputs(sim::format_summary(s).c_str(), stdout);
    for (const std::string& line : shot_lines) std::printf("%s\n", line.c_str());
    if (!a.record.empty()) {
        if (!sim::write_record(a.record, session.timeline(), &error)) {
            std::fprintf(stderr, "quorl-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("  session record %s\n", a.record.c_str());
    }
    if (!a.plot.empty()) {
        sim::PlotInput p;
        p.title = "Frame times: " + o.scenario.name + ", " + std::to_string(static_cast<int>(seconds)) + " s, seed " +
                  std::to_string(o.seed);
        p.target_fps = a.target_fps;
        p.timeline = &session.timeline();
        if (!sim::write_plot(a.plot, p, &error)) {
            std::fprintf(stderr, "quorl-sim: %s\n", error.c_str());
            return 1;
        }
        if (sim::plot_font_path().empty())
            std::fprintf(stderr, "quorl-sim: no DejaVu Sans found (fonts-dejavu-core); the plot has no text\n");
        std::printf("  session plot  %s\n", a.plot.c_str());
    }
    // Checked last, so that a failed unload still leaves the summary, the record and the plot to
    // look into.
    for (int32_t u : s.unload_status)
        if (u != 0) return 2;
    return 0;
}

// Lists the default scenario, then the .toml files of each scenario folder, in the folders' order.
// A file that doesn't load is listed with its error and doesn't change the exit code.
int list_scenarios() {
    sim::Scenario d = sim::default_scenario();
    std::printf("built in:\n  %-14s %s\n", d.name.c_str(), d.description.c_str());
    std::vector<std::string> seen;
    for (const std::string& dir : sim::scenario_dirs()) {
        std::error_code ec;
        std::vector<fs::path> files;
        // The error_code forms keep a missing or unreadable folder from throwing; one that can't
        // be opened yields no files and is passed over. A range-for would advance with the
        // operator++ that throws.
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".toml") files.push_back(it->path());
        if (files.empty()) continue;
        // directory_iterator promises no order, so sorting keeps the listing the same from run to
        // run.
        std::sort(files.begin(), files.end());
        std::printf("in %s:\n", dir.c_str());
        for (const fs::path& f : files) {
            std::string name = f.stem().string();
            sim::Scenario s;
            std::string error;
            // Names are compared without folder and extension, over all folders so far. With
            // city.toml in two folders, the first gets a plain line and the second, if it loads,
            // the note.
            bool shadowed = std::find(seen.begin(), seen.end(), name) != seen.end();
            if (!sim::load_scenario(f.string(), &s, &error))
                std::printf("  %-14s unreadable: %s\n", name.c_str(), error.c_str());
            else
                std::printf("  %-14s %s%s\n", name.c_str(), s.description.c_str(),
                            shadowed ? " (found earlier by this name)" : "");
            // Recorded even when the file didn't load, so a later namesake still gets the note.
            seen.push_back(name);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // argc can be 0, and argv[0] is then a null pointer.
    sim::set_program_path(argc > 0 ? argv[0] : "");
    CLI::App app{"quorl-sim: a simulated host and game for quorl mods"};
    // Exactly one subcommand must be given, which lets the last line of main take whatever is
    // neither of the other two as `run`.
    app.require_subcommand(1);

    // CLI11 holds references into `a` once the options are added, so it must stay in place until
    // the parse has filled it.
    RunArgs a;
    CLI::App* run_cmd = app.add_subcommand("run", "play a simulated session with the given mods");
    run_cmd->add_option("--game-dir", a.options.game_dir, "the game folder (created if missing)")->required();
    run_cmd->add_option("--mod", a.options.mods, "a mod library to load (repeatable)")->required();
    run_cmd->add_option("--scenario", a.scenario, "a scenario file, or the name of one in the scenario folders");
    run_cmd->add_option("--seconds", a.seconds, "simulated seconds to play (default: the scenario's)")
        ->check(CLI::NonNegativeNumber);
    run_cmd->add_option("--embedded-config", a.embedded_file, "file whose text the host embeds in the link record");
    run_cmd->add_option("--timestamp", a.timestamp, "the game build's time stamp, e.g. 0x6AF783D4");
    run_cmd->add_flag("--no-game-table", a.no_table, "do not hand the mods a game table");
    run_cmd->add_option("--seed", a.options.seed, "seed of the simulated world (default: the scenario's, else 1)");
    run_cmd->add_flag("--realtime", a.options.realtime, "pace frames in real time instead of a virtual clock");
    run_cmd->add_flag("--early-init", a.options.early_init, "call quorl_early_init before the first frame");
    run_cmd->add_option("--fault", a.faults,
                        "switch a host file-service fault on for the whole run (repeatable): create_fails, "
                        "write_fails, short_write, folder_create_fails, move_fails, create_fail_after=N");
    run_cmd->add_option("--frame-ms", a.frame_ms, "a fixed frame time instead of the scenario's frame times")
        ->check(CLI::PositiveNumber);
    run_cmd->add_flag("--no-progress", a.no_progress, "no progress bar, even on a terminal");
    run_cmd->add_option("--press", a.presses,
                        "a timed key press (repeatable): \"12.5s Ctrl+End\", held 100 ms, or \"12.5s Ctrl+End 300ms\"");
    run_cmd->add_option("--queue", a.queued,
                        "an action name handed to quorl_queue_action from a second thread (repeatable): \"3s fps_auto\"");
    run_cmd->add_option("--clock-jump", a.clock_jumps,
                        "the host's clock jumps at a time (repeatable): \"5s -100ms\" steps it back 100 ms at 5 s");
    run_cmd->add_option("--record", a.record, "write the session as JSON lines: one per second, one per event");
    run_cmd->add_option("--plot", a.plot, "draw the session's frame times, tiers, hitches and benchmarks as PNG");
    run_cmd->add_option("--target-fps", a.target_fps, "the frame rate whose frame time the plot marks (default 60)")
        ->check(CLI::PositiveNumber);
    run_cmd->add_option("--screenshot", a.screenshots,
                        "write the screen at a simulated time as a 1920x1080 PNG (repeatable): \"30:shot.png\", "
                        "\"30.5s:shot.png\"");
    run_cmd->add_option("--hook-threads", a.hook_threads,
                        "threads besides the game's that call the cheat-input hook after every frame");

    CLI::App* list_cmd = app.add_subcommand("scenarios", "list the built-in and the named scenarios");
    CLI::App* draw_menu_cmd = sim::add_draw_menu_command(app);

    // The macro returns from main by itself on a bad command line or on --help, with CLI11's exit
    // code, so nothing below sees half-filled arguments.
    CLI11_PARSE(app, argc, argv);
    if (list_cmd->parsed()) return list_scenarios();
    if (draw_menu_cmd->parsed()) return sim::run_draw_menu(*draw_menu_cmd);
    return run(a, *run_cmd);
}
