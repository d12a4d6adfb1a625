// sim/commands, the top layer of quorl-sim: its subcommands (run here; lab
// with its plot, replay with the capture reader, faults, soak, draw-menu, the
// advice summary). It may use every other layer.
//
// quorl-sim: a stand-in for the host loader and the game. It loads mod
// libraries with the platform's loader, fills their link records, and plays a
// simulated session in a world described by a scenario, calling the game's
// cheat-input function through the mods' hooks once per frame.
#include "advice_summary.h"
#include "bus_view.h"
#include "cli_numbers.h"
#include "fake_pad.h"
#include "faults.h"
#include "lab.h"
#include "menu_tool.h"
#include "plot.h"
#include "program_paths.h"
#include "progress.h"
#include "record.h"
#include "replay.h"
#include "scenario.h"
#include "screen.h"
#include "session.h"
#include "sessions.h"
#include "soak.h"
#include "terminal.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The values of the `run` subcommand's options, which CLI11 writes in while it parses. Timed items
// such as presses, reloads and screenshots stay as raw text here; run() and add_extras() parse
// them later, so a bad one is reported by those and not by the command-line parser.
struct RunArgs {
    sim::SessionOptions options;
    std::vector<std::string> scenarios;
    // Zero stands for an option not given: the check on `--sessions` asks for at least 1, but it
    // doesn't apply to this default.
    size_t sessions = 0;
    double seconds = 0;
    std::string embedded_file;
    std::string timestamp;
    bool no_table = false;
    bool no_mods_folder = false;
    std::vector<std::string> faults;
    std::vector<std::string> presses;
    std::vector<std::string> typed;
    std::vector<std::string> pads;
    std::vector<std::string> queued;
    std::vector<std::string> clock_jumps;
    std::vector<std::string> reloads;
    std::string bus;
    size_t hook_threads = 0;
    // Zero leaves the frame times to the scenario; play() takes a value above zero as a fixed
    // frame time.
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
    size_t eq = text.find('=');
    // Without an `=`, eq is npos and substr takes the whole text, so "move_fails" is its own name.
    // "create_fail_after=2" is cut at index 17 into the name and the count "2".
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
            // stoi stops quietly at the first character that is no digit, so the length it used is
            // compared with the length after the `=`: "2" uses 1 of 1 and passes, "2x" uses 1 of 2
            // and is refused. The throw shares the catch with stoi's own errors for empty and
            // overflowing text.
            if (used != text.size() - eq - 1 || f.after < 0) throw std::invalid_argument("");
        } catch (const std::exception&) {
            *error = "the count in `--fault " + text + "` must be a whole number, 0 or more";
            return false;
        }
    }
    s->faults.push_back(f);
    return true;
}

// The command line's presses, queued names, faults and clock jumps, added to
// every session's scenario.
bool add_extras(const RunArgs& a, sim::Scenario* sc, std::string* error) {
    // The extras go behind what the scenario file already lists. The first bad text ends the
    // function with the scenario partly extended, which is harmless to the caller since run() then
    // quits without playing it.
    for (const std::string& f : a.faults)
        if (!add_fault(f, sc, error)) return false;
    for (const std::string& p : a.presses) {
        sim::KeyPress k;
        // The parsers leave the bare reason in *error. The option's name is put in front here, so
        // that the user can tell which of the similar options was wrong.
        if (!sim::parse_press(p, &k, error)) {
            *error = "--press: " + *error;
            return false;
        }
        sc->keys.push_back(k);
    }
    for (const std::string& t : a.typed) {
        sim::KeyPress k;
        if (!sim::parse_typing(t, &k, error)) {
            *error = "--type: " + *error;
            return false;
        }
        // Typed text joins the same list as `--press`, so the sort below has to come after both
        // loops.
        sc->keys.push_back(k);
    }
    for (const std::string& p : a.pads) {
        sim::PadPress pad;
        if (!sim::parse_pad(p, &pad, error)) {
            *error = "--pad: " + *error;
            return false;
        }
        sc->pads.push_back(pad);
    }
    // Merges the scenario's keys, the presses and the typing into one order by start time: a press
    // at 12.5 s and typing at 12 s end up with the typing first. The stable sort keeps items with
    // equal times in the order they were added: scenario, `--press`, `--type`.
    std::stable_sort(sc->keys.begin(), sc->keys.end(),
                     [](const sim::KeyPress& x, const sim::KeyPress& y) { return x.at < y.at; });
    for (const std::string& q : a.queued) {
        sim::QueuedAction action;
        if (!sim::parse_queued(q, &action, error)) {
            *error = "--queue: " + *error;
            return false;
        }
        sc->actions.push_back(action);
    }
    for (const std::string& j : a.clock_jumps) {
        sim::ClockJump jump;
        if (!sim::parse_clock_jump(j, &jump, error)) {
            *error = "--clock-jump: " + *error;
            return false;
        }
        sc->clock_jumps.push_back(jump);
    }
    // Two jumps at the same time keep the order in which they were given, with the scenario's own
    // first.
    std::stable_sort(sc->clock_jumps.begin(), sc->clock_jumps.end(),
                     [](const sim::ClockJump& x, const sim::ClockJump& y) { return x.at < y.at; });
    for (const std::string& r : a.reloads) {
        sim::Reload reload;
        if (!sim::parse_reload(r, &reload, error)) {
            *error = "--reload: " + *error;
            return false;
        }
        sc->reloads.push_back(reload);
    }
    std::stable_sort(sc->reloads.begin(), sc->reloads.end(),
                     [](const sim::Reload& x, const sim::Reload& y) { return x.at < y.at; });
    // Mods are numbered from 1, so the highest valid number equals the count of `--mod` options.
    // The list holds the scenario's own reloads too: a scenario that reloads mod 2 is refused when
    // the run loads one mod.
    for (const sim::Reload& r : sc->reloads)
        if (r.mod > a.options.mods.size()) {
            *error = "a reload names mod " + std::to_string(r.mod) + ", but the run loads " +
                     std::to_string(a.options.mods.size()) + " mod(s)";
            return false;
        }
    return true;
}

// Where one session's record, plot and screenshots go: the names given, or
// with the session's number in them when the run has several sessions.
struct SessionFiles {
    // An empty path means that this output was not asked for, and play() skips it.
    std::string record, plot, bus;
    // Must be in order of time, as play() walks the list once from front to back.
    std::vector<sim::ScreenshotRequest> shots;
};

// What play() hands back for one session. run() prints it as a short line when there are several
// sessions, and keeps the last one for the full summary.
struct Played {
    sim::SummaryInput summary;
    std::vector<std::string> output_lines;  // the files written for this session
    std::string bus;                        // the summary's bus section
};

// One session: the mods loaded, started, played for `seconds`, unloaded.
// Returns 0, or 1 with the message printed.
int play(const RunArgs& a, const sim::SessionOptions& o, double seconds, const SessionFiles& files, Played* out) {
    std::string error;
    // Prints the message and yields 1, so that an error path can be written as a single `return
    // fail(...)`.
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "quorl-sim: %s\n", what.c_str());
        return 1;
    };
    sim::Session session;
    if (!session.start(o, &error)) return fail(error);
    session.input().set_hook_threads(a.hook_threads);
    // A screenshot shows the screen after the first frame that ends at or
    // after its time.
    size_t next_shot = 0;
    // Writes the screenshots that are due, or with `all` those still left. next_shot lives outside
    // the lambda, so a request already written isn't written again on the next call, and the loop
    // can stop at the first one not yet due because the list is sorted. With 20 ms frames, a
    // request for 30.01 s is passed over at 30000 ms and written at 30020 ms.
    auto take_shots = [&](bool all) {
        for (; next_shot < files.shots.size() &&
               (all || files.shots[next_shot].at_s * 1000.0 <= session.simulated_ms());
             ++next_shot) {
            const sim::ScreenshotRequest& shot = files.shots[next_shot];
            sim::Canvas screen = sim::screenshot(session.ui());
            // The help text comes from the world and not from the user interface, so it has to be
            // drawn over the canvas before the file is written.
            sim::draw_help_text(screen, session.world().help_text());
            if (!sim::write_png(shot.file, screen.width(), screen.height(), screen.pixels(), &error)) return false;
            char line[64];
            // The line reports the frame's real end, not the time asked for: 30.020 s for the
            // request at 30.01 s.
            std::snprintf(line, sizeof line, "%.3f s", session.simulated_ms() / 1000.0);
            out->output_lines.push_back("  screenshot    " + shot.file + " (" + line + ")");
        }
        return true;
    };
    {
        // The enclosing block ends the progress bar's life before the mods are unloaded and the
        // results are printed. It is active when stderr is a terminal and `--no-progress` wasn't
        // given.
        sim::Progress progress(stderr, seconds, !a.no_progress && sim::is_terminal(stderr));
        double end = seconds * 1000.0;
        bool shots_ok = true;
        // Frames are played whole, so the session may run past its length by part of a frame: 1
        // second at a fixed 300 ms takes four frames and ends at 1200 ms.
        while (session.simulated_ms() < end && shots_ok) {
            session.frame();
            // A failed session leaves here, before its bus file, record and plot are written.
            // Screenshots written in earlier frames stay on disk.
            if (!session.failure().empty()) return fail(session.failure());
            shots_ok = take_shots(false);
            progress.update(session.simulated_ms() / 1000.0, session.frames());
        }
        // Times past the end show the screen as the session left it.
        if (!shots_ok || !take_shots(true)) return fail("--screenshot: " + error);
    }
    // The bus as the mods left it while still running, before they leave it.
    std::optional<sim::BusView> bus = sim::read_bus(sim::clock_us() / 1000);
    out->bus = sim::bus_text(bus);
    if (!files.bus.empty()) {
        std::ofstream f(files.bus, std::ios::binary | std::ios::trunc);
        f << sim::bus_json(bus) << "\n";
        // One check after the write also covers a file that couldn't be opened, since output to an
        // unopened stream sets its fail state.
        if (!f) return fail("can't write " + files.bus);
        out->output_lines.push_back("  bus           " + files.bus);
    }
    sim::SummaryInput& s = out->summary;
    // The statuses are kept and not acted on here: run() turns one that isn't zero into exit code
    // 2, while play() still writes the record and the plot.
    s.unload_status = session.unload_all();
    s.report = session.report();
    s.scenario = o.scenario.name + (o.scenario.source.empty() ? " (built in)" : "");
    // The frame source is asked to describe itself only when no fixed frame time is set. to_string
    // prints six decimals, so 16.5 reads "fixed 16.500000 ms frames".
    s.source = o.frame_ms > 0 ? "fixed " + std::to_string(o.frame_ms) + " ms frames"
                              : session.frame_source()->describe();
    s.seed = o.seed;
    s.game_dir = o.game_dir;
    s.mods = o.mods;
    // The summary's reloads are taken from the timeline and not from the scenario's list, so they
    // carry the status that came of them.
    for (const sim::Event& e : session.timeline().events())
        if (e.kind == sim::EventKind::Reload) s.reloads.push_back({e.t, e.mod, e.status});
    if (!files.record.empty()) {
        if (!sim::write_record(files.record, session.timeline(), &error)) return fail(error);
        out->output_lines.push_back("  session record " + files.record);
    }
    if (!files.plot.empty()) {
        sim::PlotInput p;
        // The cast drops the fraction, so a session of 90.5 seconds is titled "90 s".
        p.title = "Frame times: " + o.scenario.name + ", " + std::to_string(static_cast<int>(seconds)) + " s, seed " +
                  std::to_string(o.seed);
        p.target_fps = a.target_fps;
        // A pointer into the session, not a copy, so the plot has to be drawn before the session
        // object goes out of scope.
        p.timeline = &session.timeline();
        if (!sim::write_plot(files.plot, p, &error)) return fail(error);
        // A missing font is a warning and not an error: the plot is already written, and the
        // session still counts as played.
        if (sim::plot_font_path().empty())
            std::fprintf(stderr, "quorl-sim: no DejaVu Sans found (fonts-dejavu-core); the plot has no text\n");
        out->output_lines.push_back("  session plot  " + files.plot);
    }
    return 0;
}

// "session 2 of 5  city_drive, seed 8: 14402 frames, 240.0 s, 57.3 fps, 1% low 31.2 fps, 17 slow frames"
std::string session_line(size_t index, size_t count, const Played& p) {
    const sim::SessionReport& r = p.summary.report;
    char line[512];
    // snprintf cuts an overlong scenario name at the buffer's size and still terminates the text.
    // The casts to unsigned long long match %llu, as the type behind a 64-bit integer differs
    // between platforms. The index counts from 0, the printed number from 1.
    std::snprintf(line, sizeof line, "session %zu of %zu  %s, seed %llu: %llu frames, %.1f s, %.1f fps, 1%% low %.1f fps, "
                  "%llu slow frames; quorl_unload",
                  index + 1, count, p.summary.scenario.c_str(), static_cast<unsigned long long>(p.summary.seed),
                  static_cast<unsigned long long>(r.frames), r.simulated_s, r.average_fps, r.low1_fps,
                  static_cast<unsigned long long>(r.slow_frames));
    std::string text = line;
    // The statuses follow the word quorl_unload, separated by spaces: two mods that both return 0
    // give "quorl_unload 0 0".
    for (int32_t u : p.summary.unload_status) text += " " + std::to_string(u);
    return text;
}

// Loads the scenarios, checks the options and plans the sessions before the first one is played,
// so a mistyped press for a long run is reported at once. Returns 0, 1 for an error that stopped
// the run, or 2 when the sessions were played but an unload status wasn't zero.
int run(RunArgs& a, const CLI::App& cmd) {
    std::string error;
    std::vector<sim::Scenario> scenarios;
    for (const std::string& name : a.scenarios) {
        sim::Scenario sc;
        if (!sim::load_scenario(name, &sc, &error)) {
            std::fprintf(stderr, "quorl-sim: %s\n", error.c_str());
            return 1;
        }
        scenarios.push_back(std::move(sc));
    }
    // A working copy: the loop below puts each session's scenario and seed into it, while
    // a.options keeps what the command line gave.
    sim::SessionOptions o = a.options;
    if (!a.embedded_file.empty()) {
        // Binary mode keeps the file's bytes as they are, line ends included, also on Windows.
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
            // Base 0 lets the prefix choose the number system: "0x10" is 16, "10" is 10 and "010"
            // is octal, 8.
            o.timestamp = static_cast<uint32_t>(std::stoul(a.timestamp, nullptr, 0));
        } catch (const std::exception&) {
            std::fprintf(stderr, "quorl-sim: `--timestamp %s` is not a number\n", a.timestamp.c_str());
            return 1;
        }
    }
    o.game_table = !a.no_table;
    // A game with a mod loader has its mods folder; each mod makes its own in it.
    if (!a.no_mods_folder && !sim::make_mods_folder(o.game_dir, &error)) {
        std::fprintf(stderr, "quorl-sim: %s\n", error.c_str());
        return 1;
    }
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
    // play() stops at the first request that isn't due. Given "60:b.png" before "30:a.png" and no
    // sort, the second would wait behind the first and show the screen at 60 s.
    std::stable_sort(shots.begin(), shots.end(),
                     [](const sim::ScreenshotRequest& x, const sim::ScreenshotRequest& y) { return x.at_s < y.at_s; });

    // The seed and the length are passed on only if their options were on the command line. The
    // value alone couldn't tell, as 0 is both the range's lowest seed and a number a user may ask
    // for.
    std::optional<uint64_t> seed;
    if (cmd.count("--seed")) seed = a.options.seed;
    std::optional<double> seconds;
    if (cmd.count("--seconds")) seconds = a.seconds;
    std::vector<sim::PlannedSession> plan = sim::plan_sessions(scenarios, a.sessions, seed, seconds);
    // Added to the planned sessions and not to the loaded scenarios, so each session has the
    // extras once in its own scenario, and a bad one stops the run before anything is played.
    for (sim::PlannedSession& p : plan)
        if (!add_extras(a, &p.scenario, &error)) {
            std::fprintf(stderr, "quorl-sim: %s\n", error.c_str());
            return 1;
        }

    // The same scripts serve both builds; in the Linux one the gamepad's part
    // of them has nothing to reach.
    if (!sim::gamepad_supported())
        for (const sim::PlannedSession& p : plan)
            if (!p.scenario.pads.empty()) {
                std::fprintf(stderr,
                             "quorl-sim: warning: the Linux build of the mods reads no gamepad; the gamepad "
                             "presses (--pad, [[pad]]) do nothing here\n");
                break;
            }

    // Taken from the plan and not from `--sessions`, because two `--scenario` options also make
    // two sessions.
    bool several = plan.size() > 1;
    int status = 0;
    Played last;
    for (size_t i = 0; i < plan.size(); ++i) {
        SessionFiles files;
        // Adds the session's number, from 1 as in session_line(), when there are several;
        // otherwise the second session would write over the first one's files. A single session
        // keeps the exact name given.
        auto name = [&](const std::string& path) { return several ? sim::indexed_path(path, i + 1) : path; };
        if (!a.record.empty()) files.record = name(a.record);
        if (!a.plot.empty()) files.plot = name(a.plot);
        if (!a.bus.empty()) files.bus = name(a.bus);
        // The request is copied on purpose: renaming the shared one would leave the first
        // session's number in the name that the second session starts from.
        for (sim::ScreenshotRequest shot : shots) {
            shot.file = name(shot.file);
            files.shots.push_back(shot);
        }
        // Scenario and seed are all that changes in the options between sessions. The game folder
        // stays the same, so a session finds the files that earlier ones left there.
        o.scenario = plan[i].scenario;
        o.seed = plan[i].seed;
        Played played;
        // A session that fails ends the run without the final summary; the lines of the sessions
        // before it are already printed.
        if (play(a, o, plan[i].seconds, files, &played) != 0) return 1;
        if (several) {
            std::printf("%s\n", session_line(i, plan.size(), played).c_str());
            for (const std::string& line : played.output_lines) std::printf("%s\n", line.c_str());
        }
        // The 2 sticks and the remaining sessions are still played: unload statuses of 0, 5 and 0
        // over three sessions give exit code 2.
        for (int32_t u : played.summary.unload_status)
            if (u != 0) status = 2;
        // Has to follow the uses of `played` above, since the move empties it.
        last = std::move(played);
    }
    // The full summary describes the last session. With several, the others have had their single
    // lines in the loop.
    std::fputs(sim::format_summary(last.summary).c_str(), stdout);
    std::fputs(last.bus.c_str(), stdout);
    if (!several)
        for (const std::string& line : last.output_lines) std::printf("%s\n", line.c_str());
    // Read from the game folder and not from a session's results, so it is made once, after the
    // last session.
    std::fputs(sim::advice_summary(o.game_dir).c_str(), stdout);
    return status;
}

int list_scenarios() {
    sim::Scenario d = sim::default_scenario();
    std::printf("built in:\n  %-14s %s\n", d.name.c_str(), d.description.c_str());
    // Names met in the folders so far, in search order, used to mark a later file that has the
    // same name as an earlier one.
    std::vector<std::string> seen;
    for (const std::string& dir : sim::scenario_dirs()) {
        std::error_code ec;
        std::vector<fs::path> files;
        // With the error code passed in, a folder that is missing or can't be read gives no
        // exception: the loop doesn't start, or ends early, and a folder without scenario files is
        // left out of the list.
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".toml") files.push_back(it->path());
        if (files.empty()) continue;
        // Directory iteration has no defined order; sorting keeps the listing the same from run to
        // run.
        std::sort(files.begin(), files.end());
        std::printf("in %s:\n", dir.c_str());
        for (const fs::path& f : files) {
            std::string name = f.stem().string();
            sim::Scenario s;
            std::string error;
            bool shadowed = std::find(seen.begin(), seen.end(), name) != seen.end();
            // Loads by full path and not by name, so a shadowed file shows its own description. An
            // unreadable one gets a line with the reason, and the listing goes on.
            if (!sim::load_scenario(f.string(), &s, &error))
                std::printf("  %-14s unreadable: %s\n", name.c_str(), error.c_str());
            else
                std::printf("  %-14s %s%s\n", name.c_str(), s.description.c_str(),
                            shadowed ? " (found earlier by this name)" : "");
            seen.push_back(name);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With argc at 0, argv[0] is a null pointer, which must not be turned into a string.
    sim::set_program_path(argc > 0 ? argv[0] : "");
    CLI::App app{"quorl-sim: a simulated host and game for quorl mods"};
    // Exactly one subcommand must be given. The end of main() relies on this: when none of the
    // others was parsed, it was `run`.
    app.require_subcommand(1);

    // The options below are bound to this object's fields by reference, so it has to live until
    // the parse is done.
    RunArgs a;
    CLI::App* run_cmd = app.add_subcommand("run", "play a simulated session with the given mods");
    run_cmd->add_option("--game-dir", a.options.game_dir, "the game folder (created if missing)")->required();
    run_cmd->add_option("--mod", a.options.mods, "a mod library to load (repeatable)")->required();
    run_cmd->add_option("--scenario", a.scenarios,
                        "a scenario file, or the name of one in the scenario folders; several: one session each, in order");
    // The checks here and below run during the parse, so run() gets either a value in range or the
    // untouched default.
    run_cmd->add_option("--sessions", a.sessions,
                        "sessions to play in a row on the game folder, each with the mods loaded afresh (default: one per "
                        "scenario)")
        ->check(sim::whole_number("sessions", 1));
    run_cmd->add_option("--seconds", a.seconds, "simulated seconds to play (default: the scenario's)")
        ->check(sim::positive_number("seconds"));
    run_cmd->add_option("--embedded-config", a.embedded_file, "file whose text the host embeds in the link record");
    run_cmd->add_option("--timestamp", a.timestamp, "the game build's time stamp, e.g. 0x6AF783D4");
    run_cmd->add_flag("--no-game-table", a.no_table, "do not hand the mods a game table");
    run_cmd->add_flag("--no-mods-folder", a.no_mods_folder,
                      "don't make the game folder's mods folder (a game without a mod loader's folder), which "
                      "the mods don't make themselves");
    // Written straight into the session options; run() asks CLI11 whether it was given before
    // letting it override the scenario's seed.
    run_cmd->add_option("--seed", a.options.seed, "seed of the simulated world (default: the scenario's, else 1)")
        ->check(sim::whole_number("", 0));
    run_cmd->add_flag("--realtime", a.options.realtime, "pace frames in real time instead of a virtual clock");
    run_cmd->add_flag("--early-init", a.options.early_init, "call quorl_early_init before the first frame");
    run_cmd->add_option("--fault", a.faults,
                        "switch a host file-service fault on for the whole run (repeatable): create_fails, "
                        "write_fails, short_write, folder_create_fails, move_fails, create_fail_after=N");
    run_cmd->add_option("--frame-ms", a.frame_ms, "a fixed frame time instead of the scenario's frame times")
        ->check(sim::positive_number("milliseconds"));
    run_cmd->add_flag("--no-progress", a.no_progress, "no progress bar, even on a terminal");
    run_cmd->add_option("--press", a.presses,
                        "a timed key press (repeatable): \"12.5s Ctrl+End\", held 100 ms, or \"12.5s Ctrl+End 300ms\"; "
                        "repeated: \"10s Down x5\" (200 ms apart) or \"10s Down x5 every 250ms\"");
    run_cmd->add_option("--type", a.typed,
                        "text typed one key press per character, 200 ms apart (repeatable): \"12s Hello_world-1.5\"");
    run_cmd->add_option("--pad", a.pads,
                        "a timed gamepad press (repeatable, Windows build): \"14s down 500ms\", \"20s a x3 every "
                        "300ms\", \"9s stick-up+lb\"");
    run_cmd->add_option("--queue", a.queued,
                        "an action name handed to quorl_queue_action from a second thread (repeatable): \"3s fps_auto\"");
    run_cmd->add_option("--clock-jump", a.clock_jumps,
                        "the host's clock jumps at a time (repeatable): \"5s -100ms\" steps it back 100 ms at 5 s");
    run_cmd->add_option("--reload", a.reloads,
                        "a hot reload (repeatable): \"30s 1\" unloads the first mod at 30 s and loads a fresh copy of "
                        "its library in its place");
    run_cmd->add_option("--record", a.record, "write the session as JSON lines: one per second, one per event");
    run_cmd->add_option("--bus", a.bus,
                        "write the inter-mod bus block as the session left it (before the unload) as JSON");
    run_cmd->add_option("--plot", a.plot, "draw the session's frame times, tiers, hitches and benchmarks as PNG");
    run_cmd->add_option("--target-fps", a.target_fps, "the frame rate whose frame time the plot marks (default 60)")
        ->check(sim::positive_number("frames per second"));
    run_cmd->add_option("--screenshot", a.screenshots,
                        "write the screen at a simulated time as a 1920x1080 PNG (repeatable): \"30:shot.png\", "
                        "\"30.5s:shot.png\"");
    run_cmd->add_option("--hook-threads", a.hook_threads,
                        "threads besides the game's that call the cheat-input hook after every frame")
        ->check(sim::whole_number("threads", 0, 64));

    CLI::App* list_cmd = app.add_subcommand("scenarios", "list the built-in and the named scenarios");
    // These subcommands declare their options in their own sources and keep the values there. What
    // comes back is the handle that tells, after the parse, whether the subcommand was chosen.
    CLI::App* draw_menu_cmd = sim::add_draw_menu_command(app);
    CLI::App* replay_cmd = sim::add_replay_command(app);
    CLI::App* lab_cmd = sim::add_lab_command(app);
    CLI::App* faults_cmd = sim::add_faults_command(app);
    CLI::App* soak_cmd = sim::add_soak_command(app);

    // On a bad command line or a request for help, this macro prints the message and returns
    // CLI11's exit code from main(), so the lines below see a complete parse.
    CLI11_PARSE(app, argc, argv);
    if (list_cmd->parsed()) return list_scenarios();
    if (draw_menu_cmd->parsed()) return sim::run_draw_menu(*draw_menu_cmd);
    if (replay_cmd->parsed()) return sim::run_replay(*replay_cmd);
    if (lab_cmd->parsed()) return sim::run_lab(*lab_cmd);
    if (faults_cmd->parsed()) return sim::run_faults(*faults_cmd);
    if (soak_cmd->parsed()) return sim::run_soak(*soak_cmd);
    return run(a, *run_cmd);
}
