/*
 * Compares an auto-tuning governor with the tiers an oracle picks, by playing each scenario once
 * per fixed tier and once per auto-tune mode. add_lab_command ties the command line to one shared
 * LabArgs, and run_lab, which must come after the parse, reads it back. run_lab checks the modes,
 * the mod library and the scenarios before it plays anything, then hands one scenario at a time to
 * run_scenario. Each result is printed as soon as it is there; the summary, the Markdown table and
 * the plots come from the whole list at the end.
 */
#include "lab.h"

#include "cli_numbers.h"
#include "lab_plot.h"
#include "lab_report.h"
#include "lab_run.h"
#include "scenario.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace sim {

namespace {

// The defaults are the values used when an option is absent. Empty strings and the 0 in `seconds`
// mean that nothing was given: run_lab or run_scenario then picks a fallback or leaves that output
// out.
struct LabArgs {
    std::vector<std::string> scenarios = {"city_drive",  "highway_run",   "quiet_walk",
                                          "weak_machine", "hitch_streets", "hot_laptop"};
    double seconds = 0;
    std::string mod;
    std::string modes = "standard,steady";
    double target_fps = 60;
    double stretch_s = 10;
    double clock_offset_ms = 0;
    std::string markdown;
    std::string plot;
    std::string work_dir;
};

// One static instance, because CLI11 keeps references to these fields from add_lab_command until
// the parse writes them, and run_lab reads them later still. A local in add_lab_command would be
// gone by then.
LabArgs& args() {
    static LabArgs a;
    return a;
}

// Splits at commas and appends to `out` in the order given, duplicates included. Empty pieces are
// skipped, so `standard,,steady` gives two modes, while `,` gives none and fails. Spaces are not
// trimmed: in `standard, steady` the second piece starts with a space and is refused.
bool parse_modes(const std::string& text, std::vector<std::string>* out, std::string* error) {
    std::stringstream ss(text);
    for (std::string m; std::getline(ss, m, ',');) {
        if (m.empty()) continue;
        if (m != "standard" && m != "steady") {
            *error = "--modes: `" + m + "` is not a mode (standard, steady)";
            return false;
        }
        out->push_back(m);
    }
    if (out->empty()) *error = "--modes names no mode (standard, steady)";
    return !out->empty();
}

// Every tier held fixed, the oracle from them, then auto-tune in each mode.
bool run_scenario(const Scenario& loaded, const std::vector<std::string>& modes, const std::string& work,
                  lab::ScenarioResult* r, std::string* error) {
    const LabArgs& a = args();
    // --seconds overrides only when above 0, so the default 0 keeps the scenario's own length.
    Scenario sc = lab::lab_scenario(loaded, a.seconds > 0 ? a.seconds : loaded.seconds);
    r->name = sc.name;
    // One seed serves every run of the scenario, so the runs differ by tier or mode and not by the
    // seed of their world.
    r->seed = sc.seed.value_or(1);
    r->stretch_s = a.stretch_s;
    r->target_fps = a.target_fps;
    std::array<std::vector<double>, lab::kTiers.size()> stretch_fps;
    std::array<lab::PlayedRun, lab::kTiers.size()> fixed_runs;
    for (size_t t = 0; t < lab::kTiers.size(); ++t) {
        std::fprintf(stderr, "lab: %s, %s held fixed\n", sc.name.c_str(), lab::kTiers[t]);
        lab::RunSettings s;
        s.tier = static_cast<int>(t);
        s.target_fps = a.target_fps;
        s.clock_offset_ms = a.clock_offset_ms;
        // The folder name joins scenario and tier, so that runs sharing one work folder stay
        // apart.
        std::string dir = (fs::path(work) / (sc.name + "-" + lab::kTiers[t])).string();
        if (!lab::play_run(sc, r->seed, a.mod, dir, s, &fixed_runs[t], error)) return false;
        stretch_fps[t] = lab::stretch_fps(fixed_runs[t].frames, fixed_runs[t].length_s, a.stretch_s);
        r->length_s = fixed_runs[t].length_s;
    }
    // The oracle needs the stretches of all tiers, so it comes after the whole loop, and the
    // measuring below waits in turn for the oracle. Until then fixed_runs has to keep every run.
    r->oracle = lab::oracle_tiers(stretch_fps, a.target_fps);
    r->oracle_at = lab::oracle_time(r->oracle, a.stretch_s, r->length_s);
    for (size_t t = 0; t < lab::kTiers.size(); ++t) {
        lab::Measures m = lab::measure(fixed_runs[t], r->oracle, a.stretch_s, a.target_fps, static_cast<int>(t));
        r->fixed[t] = {m.average_fps, m.low1_fps, m.below_s, m.changes};
    }
    for (const std::string& mode : modes) {
        std::fprintf(stderr, "lab: %s, auto-tune %s\n", sc.name.c_str(), mode.c_str());
        lab::RunSettings s;
        s.auto_tune = true;
        s.mode = mode;
        s.target_fps = a.target_fps;
        s.clock_offset_ms = a.clock_offset_ms;
        lab::PlayedRun run;
        if (!lab::play_run(sc, r->seed, a.mod, (fs::path(work) / (sc.name + "-" + mode)).string(), s, &run, error))
            return false;
        r->modes.push_back({mode, lab::measure(run, r->oracle, a.stretch_s, a.target_fps, 0), run.seconds});
    }
    return true;
}

}  // namespace

CLI::App* add_lab_command(CLI::App& app) {
    LabArgs& a = args();
    CLI::App* cmd = app.add_subcommand(
        "lab", "play scenarios with every tier held fixed and with auto-tune in each mode, and compare the governor's "
               "tiers with the prettiest tier that held the target");
    cmd->add_option("--scenario", a.scenarios,
                    "a scenario file or name (repeatable; default: city_drive, highway_run, quiet_walk, weak_machine, "
                    "hitch_streets, hot_laptop)");
    cmd->add_option("--seconds", a.seconds, "simulated seconds per run (default: each scenario's length)")
        ->check(positive_number("seconds"));
    cmd->add_option("--mod", a.mod, "the quorl_fps library (default: the one beside quorl-sim)");
    cmd->add_option("--modes", a.modes, "auto-tune modes to play, comma-separated (default: standard,steady)");
    cmd->add_option("--target-fps", a.target_fps, "the target frame rate (default 60)")->check(CLI::Range(10.0, 500.0));
    cmd->add_option("--stretch", a.stretch_s, "seconds of route the oracle judges at a time (default 10)")
        ->check(CLI::Range(1.0, 3600.0));
    cmd->add_option("--clock-offset-ms", a.clock_offset_ms,
                    "start every run this many ms later on the virtual clock, so that the mod's timers fall at another "
                    "phase to the frames; the mod reads whole ms from its first frame on, so the fraction of a ms is "
                    "what moves them (default 0)")
        ->check(number_from_zero("milliseconds"));
    cmd->add_option("--markdown", a.markdown, "write the summary as a Markdown table to this file");
    cmd->add_option("--plot", a.plot,
                    "draw the oracle's and each mode's tiers over time: FILE.png (all scenarios in one picture) or a "
                    "folder (one PNG per scenario)");
    cmd->add_option("--work-dir", a.work_dir,
                    "where the runs' game folders go, kept (default: a folder of this run in the temp folder, "
                    "removed at its end)");
    return cmd;
}

int run_lab(const CLI::App&) {
    LabArgs& a = args();
    std::string error;
    // Prints the reason and yields the exit code, so each check can end the command with `return
    // fail(...)`.
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "quorl-sim: %s\n", what.c_str());
        return 1;
    };
    std::vector<std::string> modes;
    if (!parse_modes(a.modes, &modes, &error)) return fail(error);
    if (a.mod.empty()) a.mod = default_mod_library();
    if (!fs::exists(a.mod)) return fail("no mod library at " + a.mod + " (--mod)");
    std::vector<Scenario> scenarios;
    // All scenarios load before the first is played, so a misspelt last name fails at once and not
    // after the earlier ones have run.
    for (const std::string& name : a.scenarios) {
        Scenario sc;
        if (!load_scenario(name, &sc, &error)) return fail(error);
        if (!sc.frame_times.empty()) return fail(sc.name + " replays a list of frame times, which no tier changes");
        scenarios.push_back(std::move(sc));
    }
    // By default a folder of this process's own, which goes when the lab has
    // finished.
    const std::string work = a.work_dir.empty() ? process_temp_dir("quorl-sim-lab") : a.work_dir;

    std::vector<lab::ScenarioResult> results;
    for (const Scenario& sc : scenarios) {
        lab::ScenarioResult r;
        if (!run_scenario(sc, modes, work, &r, &error)) return fail(sc.name + ": " + error);
        std::printf("%s\n", lab::scenario_table(r).c_str());
        // Flushed per scenario because stdout may be buffered when it goes to a pipe or a file,
        // and a finished table should not wait for the next scenario.
        std::fflush(stdout);
        results.push_back(std::move(r));
    }
    if (a.work_dir.empty()) {
        // The error_code overload keeps a folder that can't be removed from throwing, which would
        // lose the summary below.
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    std::fputs(lab::summary_table(results).c_str(), stdout);
    if (!a.markdown.empty()) {
        std::ofstream f(a.markdown, std::ios::binary | std::ios::trunc);
        f << lab::summary_markdown(results);
        if (!f) return fail("can't write " + a.markdown);
        std::printf("  summary table  %s\n", a.markdown.c_str());
    }
    if (!a.plot.empty()) {
        std::vector<std::string> written;
        if (!lab::write_lab_plots(a.plot, results, &written, &error)) return fail("--plot: " + error);
        for (const std::string& p : written) std::printf("  tier plot      %s\n", p.c_str());
    }
    return 0;
}

}  // namespace sim
