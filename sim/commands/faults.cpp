/*
 * Runs the fault matrix by starting quorl-sim again for each case and gathering the verdicts in a
 * table. Two sessions without faults come first: one leaves the seed folder, the other counts the
 * calls and commands from which most of the cases are made. Worker threads then take jobs by a
 * shared index, and the rows are updated under a mutex. With --case the same command plays a
 * single case in its own process, which is what the children do. Separate processes are needed
 * because the fault state belongs to the whole process and an allocation fault ends it.
 */
#include "faults.h"

#include "cli_numbers.h"
#include "fault_case.h"
#include "host.h"
#include "program_paths.h"
#include "scenario.h"
#include "text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace sim {

namespace {

struct FaultsArgs {
    std::string service;
    double seconds = 120;
    unsigned jobs = 4;
    std::string mod;
    std::string work;
    bool keep = false;
    size_t alloc_cases = 200;
    std::string one_case;  // set: play this one case here (what the matrix runs in each child)
    std::string game_dir;
};
// The options are bound to these fields, so they must live until parsing is done. The worker
// threads read them without a lock; run_matrix changes them only before the threads start.
FaultsArgs g_args;

// The rows of the table, in order; "folder" plays on a fresh game folder (a
// seeded one has every folder already), the rest on one seeded with the
// files of an earlier session.
constexpr const char* kServices[] = {"create", "read", "write", "short-write", "flush", "close",
                                     "move",   "delete", "folder", "alloc",      "world"};

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

std::string program() {
#ifdef _WIN32
    return (fs::path(program_dir()) / "quorl-sim.exe").string();
#else
    return (fs::path(program_dir()) / "quorl-sim").string();
#endif
}

// `what` can be set for a passed case too: an allocation fault passes by the way it ended.
struct Outcome {
    bool passed = false;
    std::string what;  // why it failed, or how it ended
    FaultCaseResult result;
};

// Runs one case in a child quorl-sim on `dir` and judges how it ended.
Outcome run_child(const FaultCase& c, const std::string& dir, const std::string& out_base) {
    // The output files are named after `out_base`, next to the game folder and not in it, as the
    // child hashes everything below that folder.
    std::string cmd = in_quotes(program()) + " faults --case " + fault_case_text(c) + " --game-dir " + in_quotes(dir) +
                      " --mod " + in_quotes(g_args.mod) + " --seconds " + std::to_string(g_args.seconds) + " > " +
                      in_quotes(out_base + ".out") + " 2> " + in_quotes(out_base + ".err");
#ifdef _WIN32
    cmd = "\"" + cmd + "\"";  // cmd.exe takes the outer quotes off
#endif
    int status = std::system(cmd.c_str());
    // On Windows the status is the exit code itself; elsewhere it is taken apart below.
    int code = status;
    int signal = 0;
#ifndef _WIN32
    if (WIFSIGNALED(status)) signal = WTERMSIG(status);
    // -1 keeps a run that didn't exit normally from looking like status 0.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    Outcome o;
    o.result = parse_fault_case_output(read_file_text(out_base + ".out"));
    const std::string err = read_file_text(out_base + ".err");
    if (signal) {
        o.what = "crashed (signal " + std::to_string(signal) + ")";
    } else if (code == 134 && err.find("the mod called abort") != std::string::npos) {
        // The status and the host's message together mark an abort. It passes only for an
        // allocation fault, and only when the runtime printed its fatal line first; in other cases
        // the same ending is a failure.
        bool fatal = err.find("quorl: FATAL: panicked at") != std::string::npos;
        o.passed = c.service == "alloc" && fatal;
        o.what = fatal ? "the mod called the host's abort after its fatal line"
                       : "the mod called the host's abort without a fatal line";
    } else if (code != 0 || !o.result.verdict) {
        // Exit status 0 without a verdict line lands here too, so a child that stops early can't
        // pass. The first line of its error output is added as a hint.
        o.what = "ended with status " + std::to_string(code) + " and no verdict";
        std::string first = err.substr(0, err.find('\n'));
        if (!first.empty()) o.what += ": " + first;
    } else {
        o.passed = o.result.ok;
        o.what = o.result.why;
    }
    return o;
}

struct Row {
    std::string service;
    // The calls counted in the session the cases are drawn from; `cases` can be lower, as
    // allocations are sampled.
    uint64_t calls = 0;
    size_t cases = 0, passed = 0;
    std::string first_failure;
};

// `row` is an index and not a pointer, because `rows` still grows while the jobs are made.
struct Job {
    size_t row;
    FaultCase c;
    bool seeded;
};

// The calls that fail, one case each: every one, except for allocations,
// where a session makes thousands: the first 100 (the start-up) and the rest
// spread evenly, `alloc_cases` in all (0: every one).
std::vector<uint64_t> case_numbers(const std::string& service, uint64_t calls) {
    std::vector<uint64_t> out;
    const uint64_t limit = g_args.alloc_cases;
    // Here nothing is left out: the cases are 1 to `calls`, and none at all for 0 calls.
    if (service != "alloc" || limit == 0 || calls <= limit) {
        for (uint64_t n = 1; n <= calls; ++n) out.push_back(n);
        return out;
    }
    // With a limit of 200 and 5000 calls, head and rest are 100 each: 1 to 100, then 149, 198 and
    // so on in steps of 49 up to 5000. As `calls` is above the limit here, each step is at least 1
    // and no number comes twice; the last call is always among them.
    const uint64_t head = std::min<uint64_t>(100, limit / 2), rest = limit - head;
    for (uint64_t n = 1; n <= head; ++n) out.push_back(n);
    for (uint64_t k = 1; k <= rest; ++k) out.push_back(head + (calls - head) * k / rest);
    return out;
}

// Merges into `to`: files that exist only there stay, so the workers clear a case's folder before
// copying.
void copy_tree(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

int run_matrix() {
    const auto start = std::chrono::steady_clock::now();
    // Settled before the first child starts, so that every child is given the same library.
    if (g_args.mod.empty()) g_args.mod = default_mod_library();
    if (!fs::exists(g_args.mod)) {
        std::fprintf(stderr, "quorl-sim: faults: no mod library at %s (--mod)\n", g_args.mod.c_str());
        return 1;
    }
    std::string work = g_args.work;
    if (work.empty()) work = process_temp_dir("quorl-faults");
    std::error_code ec;
    // Whatever the folder holds is deleted, also when it was given with --work, so that output of
    // an earlier run can't be read as this one's.
    fs::remove_all(work, ec);
    fs::create_directories(work);

    // A session without faults on a fresh folder leaves the files the seeded
    // cases start from; a second one on a copy counts the calls they make.
    const std::string seed = work + "/seed", base = work + "/base";
    // The seed is played on once and then only copied from; the counting session runs on `base`,
    // so every seeded case starts from the same files.
    Outcome fresh = run_child(FaultCase{}, seed, work + "/seed");
    copy_tree(seed, base);
    Outcome seeded = run_child(FaultCase{}, base, work + "/base");
    // The counts and the seed are only of use when these sessions passed, so nothing else is
    // played otherwise.
    if (!fresh.passed || !seeded.passed) {
        std::fprintf(stderr, "quorl-sim: faults: the session without faults failed: %s\n",
                     (!fresh.passed ? fresh : seeded).what.c_str());
        return 1;
    }

    std::vector<Row> rows;
    std::vector<Job> jobs;
    for (const char* name : kServices) {
        std::string s = name;
        if (!g_args.service.empty() && g_args.service != s) continue;
        Row row;
        row.service = s;
        // The index this row will have once it is pushed at the end of the loop's body.
        const size_t index = rows.size();
        if (s == "world") {
            for (const auto& [command, calls] : seeded.result.commands) {
                FaultCase c;
                c.service = "world";
                c.command = command;
                jobs.push_back({index, c, true});
            }
            row.calls = seeded.result.commands.size();
        } else {
            // Folder cases are counted on the session that had to create its folders, and are
            // played without a seed for the same reason.
            bool on_fresh = s == "folder";
            FaultCaseResult counted = (on_fresh ? fresh : seeded).result;
            if (s == "delete") {
                // Deletes follow failed moves only: counted with every move failing.
                FaultCase c;
                // The call number stays 0, so no delete fails, while run_fault_case makes every
                // move fail for this service. That brings out the deletes to be counted.
                c.service = "delete";
                const std::string dir = work + "/delete-count";
                copy_tree(seed, dir);
                Outcome o = run_child(c, dir, dir);
                if (!o.passed) {
                    std::fprintf(stderr, "quorl-sim: faults: the session with every move failing failed: %s\n",
                                 o.what.c_str());
                    return 1;
                }
                counted = o.result;
            }
            // A short write is a write that is cut off, so both rows have the same calls: 12
            // writes give 12 cases in each.
            auto it = counted.calls.find(s == "short-write" ? "write" : s);
            // A call missing from the output counts as 0; the row is still printed, with no cases.
            row.calls = it == counted.calls.end() ? 0 : it->second;
            for (uint64_t n : case_numbers(s, row.calls)) {
                FaultCase c;
                c.service = s;
                c.n = n;
                jobs.push_back({index, c, !on_fresh});
            }
        }
        rows.push_back(row);
    }
    // Each known service adds a row even without cases, so an empty table means that --service
    // matched no name.
    if (rows.empty()) {
        std::fprintf(stderr, "quorl-sim: faults: unknown service `%s`\n", g_args.service.c_str());
        return 1;
    }

    std::atomic<size_t> next{0};
    std::mutex m;
    std::vector<std::string> first_failures(rows.size());
    std::vector<size_t> failure_order(rows.size(), SIZE_MAX);
    auto worker = [&] {
        // fetch_add gives each index to one worker, so `jobs`, which no longer changes, is read
        // without a lock.
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            const Job& j = jobs[i];
            // "write-12" or "world-set_modifier": different for each job, so workers never share a
            // folder. The colon of the case text is avoided because Windows doesn't allow it in
            // file names.
            const std::string name = j.c.service + "-" + (j.c.service == "world" ? j.c.command : std::to_string(j.c.n));
            const std::string dir = work + "/" + name;
            std::error_code e;
            fs::remove_all(dir, e);
            // Without a seed the folder doesn't exist yet; the child creates it.
            if (j.seeded) copy_tree(seed, dir);
            Outcome o = run_child(j.c, dir, dir);
            // Taken only after the child has ended, so the sessions themselves run side by side.
            std::lock_guard<std::mutex> g(m);
            Row& row = rows[j.row];
            ++row.cases;
            if (o.passed) {
                ++row.passed;
                if (!g_args.keep) {
                    fs::remove_all(dir, e);
                    fs::remove(dir + ".out", e);
                    fs::remove(dir + ".err", e);
                }
            } else if (i < failure_order[j.row]) {
                // Jobs finish in any order. Keeping the lowest index makes the table name the same
                // first failure however the threads were timed: if write:9 fails before write:4 is
                // done, write:4 replaces it.
                failure_order[j.row] = i;
                row.first_failure = fault_case_text(j.c) + ": " + o.what;
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, g_args.jobs); ++t) threads.emplace_back(worker);
    // The rows are read without the mutex below, so all workers must be done.
    for (std::thread& t : threads) t.join();

    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool clean = true;
    std::printf("%-12s %8s %8s %8s %8s  %s\n", "service", "calls", "cases", "passed", "failed", "first failure");
    for (const Row& r : rows) {
        clean = clean && r.passed == r.cases;
        std::printf("%-12s %8llu %8zu %8zu %8zu  %s\n", r.service.c_str(), static_cast<unsigned long long>(r.calls),
                    r.cases, r.passed, r.cases - r.passed, r.first_failure.c_str());
    }
    // One failed case is enough to keep the work folder, whose path is then printed; the folders
    // of passed cases are gone by now unless --keep was given.
    const bool kept = !clean || g_args.keep;
    std::printf("faults: %s (%zu cases of a %.0f-second session in %.1f s%s%s)\n", clean ? "clean" : "NOT clean",
                jobs.size(), g_args.seconds, secs, kept ? "; game folders kept in " : "", kept ? work.c_str() : "");
    if (!kept) fs::remove_all(work, ec);
    return clean ? 0 : 1;
}

}  // namespace

CLI::App* add_faults_command(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand(
        "faults", "the fault matrix: sessions with one host call failing at its Nth call, an allocation failing, or "
                  "the game refusing a command, each checked; prints a table");
    // The name isn't checked at parsing; run_matrix refuses one that matches no row.
    cmd->add_option("--service", g_args.service,
                    "only this row: create, read, write, short-write, flush, close, move, delete, folder, alloc, world");
    cmd->add_option("--seconds", g_args.seconds, "simulated seconds of each session (default 120)")
        ->check(positive_number("seconds"));
    cmd->add_option("--jobs", g_args.jobs, "sessions played at once, each in a quorl-sim of its own (default 4)")
        ->check(whole_number("sessions", 1));
    cmd->add_option("--alloc-cases", g_args.alloc_cases,
                    "allocation cases: the first 100 allocations and the rest spread evenly (default 200; 0: every one)")
        ->check(whole_number("cases", 0));
    cmd->add_option("--mod", g_args.mod, "the mod library (default: quorl_fps beside quorl-sim's folder)");
    cmd->add_option("--work", g_args.work, "the folder for the cases' game folders (default: a temporary one)");
    cmd->add_flag("--keep", g_args.keep, "keep every case's game folder, not only the failed ones");
    // The empty group hides this option and the next from the help text, as the matrix passes them
    // to its children.
    cmd->add_option("--case", g_args.one_case, "play one case here, e.g. write:12, alloc:40, world:set_modifier")
        ->group("");
    cmd->add_option("--game-dir", g_args.game_dir, "the game folder of --case")->group("");
    return cmd;
}

int run_faults(const CLI::App&) {
    if (g_args.one_case.empty()) return run_matrix();
    FaultCase c;
    std::string error;
    if (!parse_fault_case(g_args.one_case, &c, &error) || g_args.game_dir.empty()) {
        // An empty error means that the case itself was read, so only the game folder can be
        // lacking.
        std::fprintf(stderr, "quorl-sim: faults --case: %s\n", error.empty() ? "needs --game-dir" : error.c_str());
        return 1;
    }
    FaultSession s;
    s.game_dir = g_args.game_dir;
    s.mod = g_args.mod.empty() ? default_mod_library() : g_args.mod;
    s.seconds = g_args.seconds;
    return run_fault_case(c, s);
}

}  // namespace sim
