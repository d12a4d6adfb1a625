/*
 * Plays each scenario once per fixed tier and then with auto-tune on, and prints how they compare.
 * add_lab_command binds the options to the one LabArgs behind args(), the caller parses, and
 * run_lab reads that same object. run_scenario plays the fixed runs first, since the oracle that
 * judges the auto-tune runs is derived from their frames. It gives one ScenarioResult per target;
 * with more than one job, run_parallel has child processes do this and hand the results back as
 * text files in the work folder. The summary tables, Markdown and plots are made at the end from
 * the collected results.
 */
#include "lab.h"

#include "cli_numbers.h"
#include "lab_plot.h"
#include "lab_report.h"
#include "lab_result_file.h"
#include "lab_run.h"
#include "program_paths.h"
#include "scenario.h"
#include "scenario_generate.h"
#include "text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace sim {

namespace {

const std::vector<std::string> kNamedScenarios = {"city_drive",  "highway_run",   "quiet_walk",
                                                  "weak_machine", "hitch_streets", "hot_laptop"};

// The initial values double as the defaults. Zero seconds or an empty path means not set, and the
// code that uses the field then picks a substitute or skips that output.
struct LabArgs {
    std::vector<std::string> scenarios;
    uint32_t generate = 0;
    uint64_t generate_seed = 1;
    std::string out_dir;
    int jobs = 1;
    double seconds = 0;
    std::string mod;
    std::string modes = "standard,steady";
    // Holds a value from the start, since run_scenario reads targets[0] without a check.
    std::vector<double> targets = {60};
    double stretch_s = 10;
    double clock_offset_ms = 0;
    int phases = 1;
    std::string markdown;
    std::string plot;
    std::string work_dir;
    std::string seconds_csv;
};

// A function-local static, so that what add_lab_command binds is still there when the parser fills
// it in and run_lab reads it. A forked child gets a copy as it stood at the fork, with the mod's
// path already filled in.
LabArgs& args() {
    static LabArgs a;
    return a;
}

// Skips empty pieces, so `standard,,steady` gives two modes and a text of nothing but commas fails
// as naming none. A mode named twice is kept twice and played twice. On an unknown name `out` may
// already hold the modes before it, so use it only after true.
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

// One row a second: each fixed tier's rate, the oracle's tier, and each
// auto-tune run's tier, rate and traffic density, for reading a run second
// by second.
bool write_seconds_csv(const fs::path& file, const lab::FixedSeconds& fixed_seconds, const lab::ScenarioResult& r,
                       const std::vector<std::pair<std::string, lab::PlayedRun>>& played, std::string* error) {
    // A folder that can't be made isn't reported here: the file then fails to open, the writes do
    // nothing, and the stream test at the end gives the error.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << "second";
    for (const char* t : lab::kTiers) f << "," << t;
    f << ",oracle";
    for (const auto& [name, run] : played) f << "," << name << " tier," << name << " fps," << name << " density";
    f << "\n";
    // The first tier's run sets the number of rows. A shorter run of another tier shows 0 in the
    // rows it lacks, and a shorter auto-tune run leaves its three cells empty.
    const size_t rows = fixed_seconds[0].size();
    for (size_t i = 0; i < rows; ++i) {
        f << i + 1;
        for (const std::vector<double>& t : fixed_seconds) f << "," << fixed(i < t.size() ? t[i] : 0, 1);
        // Takes the stretch at the middle of the second: with 10 s stretches, index 9 is 9.5 s and
        // stretch 0, index 10 is 10.5 s and stretch 1. The oracle isn't empty here, because a run
        // long enough to give a row also gives at least one stretch.
        f << "," << lab::kTiers[r.oracle[lab::stretch_of(i + 0.5, r.stretch_s, r.oracle.size())]];
        for (const auto& [name, run] : played) {
            if (i < run.seconds.size())
                f << "," << run.seconds[i].tier << "," << fixed(run.seconds[i].fps, 1) << ","
                  << fixed(run.seconds[i].density, 2);
            else
                f << ",,,";
        }
        f << "\n";
    }
    if (!f) *error = "can't write " + file.string();
    return static_cast<bool>(f);
}

// Every tier held fixed once, and per target the oracle from them, then
// auto-tune in each mode at each clock phase.
bool run_scenario(const Scenario& loaded, const std::vector<std::string>& modes, const std::string& work, bool quiet,
                  std::vector<lab::ScenarioResult>* out, std::string* error) {
    const LabArgs& a = args();
    Scenario sc = lab::lab_scenario(loaded, a.seconds > 0 ? a.seconds : loaded.seconds);
    // Every run of the scenario gets this same seed, so that tiers and modes are compared on equal
    // terms; it is 1 when the scenario names none.
    const uint64_t seed = sc.seed.value_or(1);
    auto note = [&](const std::string& what) {
        if (!quiet) std::fprintf(stderr, "lab: %s, %s\n", sc.name.c_str(), what.c_str());
    };
    std::array<std::vector<double>, lab::kTiers.size()> stretch_fps;
    std::array<lab::PlayedRun, lab::kTiers.size()> fixed_runs;
    lab::FixedSeconds fixed_seconds;
    // The fixed runs are played once, before the loop over the targets, and each target is then
    // judged from the same frames. The first target only fills in their settings.
    for (size_t t = 0; t < lab::kTiers.size(); ++t) {
        note(std::string(lab::kTiers[t]) + " held fixed");
        lab::RunSettings s;
        s.tier = static_cast<int>(t);
        s.target_fps = a.targets[0];
        s.clock_offset_ms = a.clock_offset_ms;
        std::string dir = (fs::path(work) / (sc.name + "-" + lab::kTiers[t])).string();
        if (!lab::play_run(sc, seed, a.mod, dir, s, &fixed_runs[t], error)) return false;
        stretch_fps[t] = lab::stretch_fps(fixed_runs[t].frames, fixed_runs[t].length_s, a.stretch_s);
        fixed_seconds[t] = lab::second_fps(fixed_runs[t]);
    }
    // Targets 60 and 90 give two results with the same name, seed and length, each with an oracle
    // of its own.
    for (double target : a.targets) {
        lab::ScenarioResult r;
        r.name = sc.name;
        r.seed = seed;
        r.stretch_s = a.stretch_s;
        r.target_fps = target;
        r.length_s = fixed_runs.back().length_s;
        r.oracle = lab::oracle_tiers(stretch_fps, target);
        r.oracle_at = lab::oracle_time(r.oracle, a.stretch_s, r.length_s);
        for (size_t t = 0; t < lab::kTiers.size(); ++t) {
            // The tier itself is passed as the starting tier, so that the first switch to it isn't
            // counted as a change.
            lab::Measures m = lab::measure(fixed_runs[t], r.oracle, a.stretch_s, target, static_cast<int>(t));
            r.fixed[t] = {m.average_fps, m.low1_fps, m.below_s, m.changes};
        }
        std::vector<std::pair<std::string, lab::PlayedRun>> played;
        for (const std::string& mode : modes)
            for (int p = 0; p < a.phases; ++p) {
                // Spreads the phases evenly over one ms: 4 phases with no base offset give 0,
                // 0.25, 0.5 and 0.75 ms. Without the cast the division would be done in integers
                // and give 0 for each of them.
                const double offset = a.clock_offset_ms + static_cast<double>(p) / a.phases;
                note("auto-tune " + mode + " at " + fixed(target, 0) + " fps, clock offset " + fixed(offset, 3) +
                     " ms");
                lab::RunSettings s;
                s.auto_tune = true;
                s.mode = mode;
                s.target_fps = target;
                s.clock_offset_ms = offset;
                lab::PlayedRun run;
                if (!lab::play_run(sc, seed, a.mod, (fs::path(work) / (sc.name + "-" + mode)).string(), s, &run,
                                   error))
                    return false;
                // Passing fixed_seconds is what makes measure work out the stuck time; the fixed
                // runs above go without it.
                lab::ModeResult m{mode, lab::measure(run, r.oracle, a.stretch_s, target, 0, &fixed_seconds), {},
                                  offset};
                // A full copy, which has to come before the next line moves the rows out of `run`.
                // The offset in the name keeps the columns of one mode's phases apart.
                if (!a.seconds_csv.empty()) played.emplace_back(mode + "@" + fixed(offset, 3), run);
                // The rows by second are kept for the first phase alone; later phases add only
                // their measures.
                if (p == 0) m.seconds = std::move(run.seconds);
                r.modes.push_back(std::move(m));
            }
        if (!a.seconds_csv.empty() &&
            !write_seconds_csv(fs::path(a.seconds_csv) / (sc.name + "-" + fixed(target, 0) + ".csv"), fixed_seconds,
                               r, played, error))
            return false;
        out->push_back(std::move(r));
    }
    return true;
}

// Each scenario in a child process of its own (the mod library and the
// host's clock are the process's), at most `jobs` at a time; each hands its
// results back in a file. In the order of the scenarios.
bool run_parallel(const std::vector<Scenario>& scenarios, const std::vector<std::string>& modes,
                  const std::string& work, int jobs, std::vector<lab::ScenarioResult>* results, std::string* error) {
#ifdef _WIN32
    (void)jobs;
    // Here the scenarios are played one after another in this process, and the first failure ends
    // the set.
    for (const Scenario& sc : scenarios)
        if (!run_scenario(sc, modes, work, false, results, error)) return false;
    return true;
#else
    std::error_code ec;
    fs::create_directories(work, ec);
    // One slot per scenario: its child's pid while that runs, 0 before and after. This is how a
    // finished pid is traced back to its scenario.
    std::vector<pid_t> running(scenarios.size(), 0);
    auto result_file = [&](size_t i) { return (fs::path(work) / ("result-" + std::to_string(i) + ".txt")).string(); };
    size_t next = 0, done = 0, active = 0;
    bool ok = true;
    while (done < scenarios.size()) {
        // Fills the free places: with 3 scenarios and 2 jobs, the third starts once one of the
        // first two has ended. After a failed start `ok` is false and nothing more is started, but
        // the outer loop goes on collecting the children still running.
        while (ok && next < scenarios.size() && active < static_cast<size_t>(jobs)) {
            // Empties the stdio buffers before the process is copied, or the child could write the
            // parent's pending output a second time.
            std::fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                // The child works on its own copy of memory, so anything it added to `results`
                // would never reach the parent; the file carries it instead.
                std::vector<lab::ScenarioResult> mine;
                std::string why;
                // Quiet, so that the notes of several children don't mix; the parent prints one
                // line per finished scenario.
                bool played = run_scenario(scenarios[next], modes, work, true, &mine, &why);
                std::ofstream f(result_file(next), std::ios::binary | std::ios::trunc);
                f << (played ? lab::results_text(mine) : "failed " + why + "\n");
                // Closed by hand because _Exit runs no destructors and buffered text would be
                // lost. A failed last write also shows in `f`, and so in the exit code.
                f.close();
                // _Exit leaves out the exit handlers and static destructors that the child
                // inherited from the parent.
                std::_Exit(played && f ? 0 : 1);
            }
            if (pid < 0) {
                *error = "can't start a process for " + scenarios[next].name;
                ok = false;
                break;
            }
            running[next++] = pid;
            ++active;
        }
        // Reached when a process couldn't be started and the earlier children have all been
        // collected, so there is nothing left to wait for.
        if (active == 0) break;
        int status = 0;
        pid_t pid = wait(&status);
        if (pid < 0) break;
        for (size_t i = 0; i < running.size(); ++i)
            if (running[i] == pid) {
                running[i] = 0;
                --active;
                ++done;
                std::fprintf(stderr, "lab: %s done (%zu of %zu)\n", scenarios[i].name.c_str(), done,
                             scenarios.size());
            }
    }
    // Read back in the order of the scenarios, whatever order the children ended in, and not at
    // all after a failed start.
    for (size_t i = 0; ok && i < scenarios.size(); ++i) {
        std::ifstream f(result_file(i), std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        if (!lab::parse_results(text.str(), results)) {
            // A child that failed wrote `failed ` and its reason; cutting those seven characters
            // leaves the reason. Other text that can't be parsed, an empty one included, is
            // reported as no results.
            std::string t = text.str();
            *error = scenarios[i].name + ": " + (t.rfind("failed ", 0) == 0 ? t.substr(7) : "no results");
            ok = false;
        }
    }
    return ok;
#endif
}

// Writes the set's scenarios into `dir` and loads them back from there, so
// that a run plays exactly what any later run of the file plays.
bool generate_scenarios(const LabArgs& a, std::vector<std::string>* files, std::string* error) {
    // A folder that already exists is no error, so a set can be written again over its old files.
    std::error_code ec;
    fs::create_directories(a.out_dir, ec);
    if (ec) {
        *error = "can't create " + a.out_dir + ": " + ec.message();
        return false;
    }
    for (uint32_t i = 0; i < a.generate; ++i) {
        std::string file = (fs::path(a.out_dir) / (generated_name(a.generate_seed, i) + ".toml")).string();
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f << generate_scenario(a.generate_seed, i);
        if (!f) {
            *error = "can't write " + file;
            return false;
        }
        // Only the path is handed back; run_lab loads it with the same load_scenario call as a
        // file named by the user.
        files->push_back(file);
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
                    "hitch_streets, hot_laptop, unless --generate is given)");
    // The range leaves out 0, so a count of 0 tells run_lab that the option wasn't given.
    cmd->add_option("--generate", a.generate,
                    "write this many generated scenarios into --out-dir and play them (after any --scenario)")
        ->check(CLI::Range(1, 100000));
    cmd->add_option("--seed", a.generate_seed, "the generated set's seed (default 1)");
    cmd->add_option("--out-dir", a.out_dir, "where --generate writes its scenario files (default: generated-SEED)");
    cmd->add_option("--jobs", a.jobs, "scenarios played at the same time, each in a process of its own (default 1)")
        ->check(CLI::Range(1, 256));
    // At least 1, since run_scenario divides by this number and plays no auto-tune run without a
    // phase.
    cmd->add_option("--phases", a.phases,
                    "play each auto-tune run at this many clock phases, offsets 0, 1/N, ... ms after --clock-offset-ms "
                    "(default 1)")
        ->check(CLI::Range(1, 64));
    cmd->add_option("--seconds", a.seconds, "simulated seconds per run (default: each scenario's length)")
        ->check(positive_number("seconds"));
    cmd->add_option("--mod", a.mod, "the quorl_fps library (default: the one beside quorl-sim)");
    cmd->add_option("--modes", a.modes, "auto-tune modes to play, comma-separated (default: standard,steady)");
    cmd->add_option("--target-fps", a.targets, "the target frame rate (repeatable, or comma-separated; default 60)")
        ->delimiter(',')
        ->check(CLI::Range(10.0, 500.0));
    // The lower bound keeps the stretch length, by which the measures divide, away from zero.
    cmd->add_option("--stretch", a.stretch_s, "seconds of route the oracle judges at a time (default 10)")
        ->check(CLI::Range(1.0, 3600.0));
    cmd->add_option("--clock-offset-ms", a.clock_offset_ms,
                    "start every run this many ms later on the virtual clock, so that the mod's timers fall at another "
                    "phase to the frames; the mod reads whole ms from its first frame on, so the fraction of a ms is "
                    "what moves them (default 0)")
        ->check(number_from_zero("milliseconds"));
    cmd->add_option("--markdown", a.markdown, "write the summary as a Markdown table to this file");
    cmd->add_option("--seconds-csv", a.seconds_csv,
                    "write each scenario's seconds at each target into this folder as NAME-TARGET.csv: every fixed "
                    "tier's frame rate, the oracle's tier, and each auto-tune run's tier, rate and traffic density");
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
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "quorl-sim: %s\n", what.c_str());
        return 1;
    };
    std::vector<std::string> modes;
    if (!parse_modes(a.modes, &modes, &error)) return fail(error);
    // Stored in the shared arguments and not in a local, because run_scenario takes the path from
    // args().
    if (a.mod.empty()) a.mod = default_mod_library();
    if (!fs::exists(a.mod)) return fail("no mod library at " + a.mod + " (--mod)");
    std::vector<std::string> names = a.scenarios;
    if (a.generate > 0) {
        if (a.out_dir.empty()) a.out_dir = "generated-" + std::to_string(a.generate_seed);
        if (!generate_scenarios(a, &names, &error)) return fail(error);
    } else if (names.empty()) {
        names = kNamedScenarios;
    }
    std::vector<Scenario> scenarios;
    // All scenarios are loaded and checked before the first run, so that a bad name at the end of
    // the list fails at once and not after the others have been played.
    for (const std::string& name : names) {
        Scenario sc;
        if (!load_scenario(name, &sc, &error)) return fail(error);
        if (!sc.frame_times.empty()) return fail(sc.name + " replays a list of frame times, which no tier changes");
        scenarios.push_back(std::move(sc));
    }
    // By default a folder of this process's own, which goes when the lab has
    // finished.
    const std::string work = a.work_dir.empty() ? process_temp_dir("quorl-sim-lab") : a.work_dir;

    std::vector<lab::ScenarioResult> results;
    if (a.jobs > 1) {
        if (!run_parallel(scenarios, modes, work, a.jobs, &results, &error)) return fail(error);
        for (const lab::ScenarioResult& r : results) std::printf("%s\n", lab::scenario_table(r).c_str());
    } else {
        for (const Scenario& sc : scenarios) {
            // Marks where this scenario's results begin, since it adds one per target and each
            // gets its own table.
            size_t first = results.size();
            if (!run_scenario(sc, modes, work, false, &results, &error)) return fail(sc.name + ": " + error);
            for (size_t i = first; i < results.size(); ++i)
                std::printf("%s\n", lab::scenario_table(results[i]).c_str());
            // Shows the tables as soon as their scenario is done, even when the output goes to a
            // file or pipe.
            std::fflush(stdout);
        }
    }
    // Nothing below needs the folder: the results are in memory by now, those of child processes
    // included. A folder given with --work-dir is kept.
    if (a.work_dir.empty()) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    std::fputs(lab::summary_table(results).c_str(), stdout);
    std::fputs(("\n" + lab::measures_table(results) + "\n" + lab::set_table(results)).c_str(), stdout);
    if (!a.markdown.empty()) {
        std::ofstream f(a.markdown, std::ios::binary | std::ios::trunc);
        f << lab::summary_markdown(results) << "\n" << lab::set_markdown(results);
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
