/*
 * Plays one simulated session with a chosen fault and judges it by what is left behind.
 * parse_fault_case turns the text into a case; run_fault_case hashes the game folder, arms the
 * fault, plays the session and unloads it; check_case then compares the debugger output, the
 * host's journal and the files on disk. The verdict and the call counts are printed as lines that
 * parse_fault_case_output reads back in the parent process. The fault, the call counts, the
 * journal and the refused command are state of the whole process, so they are set before the
 * session starts and undone only after the check.
 */
#include "fault_case.h"

#include "game_build.h"
#include "game_commands.h"
#include "host.h"
#include "host_services_journal.h"
#include "input.h"
#include "mod_writers.h"
#include "session.h"
#include "text.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace sim {

namespace {

namespace gb = quorl::game_build;

// Relative to the game folder. The closing slash lets it serve both as a prefix to test for and as
// the front of a path.
constexpr const char* kModFolder = "mods/quorl_fps/";

// Gives -1 for an unknown name, which parse_fault_case turns into an error. "short-write" is let
// through there separately, as run_fault_case maps it to Write.
int host_call_index(const std::string& name) {
    for (size_t i = 0; i < kHostCallCount; ++i)
        if (name == host_call_name(static_cast<HostCall>(i))) return static_cast<int>(i);
    return -1;
}

// Null for a name that is not in kCommands.
const gb::CommandSpec* command_named(const std::string& name) {
    for (const gb::CommandSpec* c : gb::kCommands)
        if (name == c->name) return c;
    return nullptr;
}

// What the log says when the game refuses a command, on a folder seeded by an
// earlier session (its saved tier is a lighter one than ULTRA, so the start
// applies a modifier): the lines that must appear, and one that must not.
struct Refusal {
    const char* command;
    // Slots left out are null and skipped by check_case, so a row can demand no line, one or two.
    const char* lines[2];
    // Null when no line is forbidden.
    const char* never;
};
constexpr Refusal kRefusals[] = {
    {"delete_entity", {}, "quorl_fps: culled"},  // a removal the game refused is not counted
    {"load_modifier_document", {"start hook failed: nothing found"}, "quorl_fps: tier "},
    {"set_modifier", {"start hook failed: nothing found"}, "quorl_fps: tier "},
    {"register_file",
     {"menu: can't be shown: the game couldn't load the movie",
      "start hook failed: invalid argument: the name is at most 64 bytes"},
     nullptr},
};

// Both pieces must be in the same line. The default empty `b` is found in every line, so one
// argument is enough for a plain search.
bool has_line_with(const std::vector<std::string>& lines, const std::string& a, const std::string& b = "") {
    for (const std::string& l : lines)
        if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
    return false;
}

// The path below the game folder of a path the journal holds.
std::string below(const std::string& game_dir, const std::string& path) {
    std::string root = fs::path(game_dir).lexically_normal().generic_string();
    // The slash keeps a neighbour such as /g/game2 from passing as a path below /g/game.
    if (!root.empty() && root.back() != '/') root += '/';
    std::string p = fs::path(path).lexically_normal().generic_string();
    // A path outside the game folder comes back whole, so it can't match the relative paths used
    // as keys here.
    return p.rfind(root, 0) == 0 ? p.substr(root.size()) : p;
}

// The keys are the paths as list_files gives them, relative to `dir`, so that they can be looked
// up with what below() returns.
std::map<std::string, uint64_t> hashes_below(const std::string& dir) {
    std::map<std::string, uint64_t> out;
    for (const std::string& f : list_files(dir)) out[f] = file_hash(dir + "/" + f);
    return out;
}

// The actions and key presses go through the same text parsers as any scenario's; one that doesn't
// parse is not added.
Scenario matrix_scenario(double seconds) {
    Scenario sc = default_scenario();
    sc.name = "fault matrix";
    sc.seconds = seconds;
    std::string error;
    for (const char* q : {"1s fps_auto", "50s fps_benchmark"}) {
        QueuedAction a;
        if (parse_queued(q, &a, &error)) sc.actions.push_back(a);
    }
    // The menu's "Save settings": opened, three rows up from the first, Enter.
    const double menu = seconds - 8;
    // With the default 120 seconds the presses come at 112, 112.5, 114 and 115 seconds, which
    // leaves five seconds of play after the last one.
    for (std::string p : {std::to_string(menu) + "s Ctrl+Insert", std::to_string(menu + 0.5) + "s Up x3",
                          std::to_string(menu + 2) + "s Enter", std::to_string(menu + 3) + "s Escape x2"}) {
        KeyPress k;
        if (parse_press(p, &k, &error)) sc.keys.push_back(k);
    }
    return sc;
}

// The checks of a played case; empty when it passed.
std::string check_case(const FaultCase& c, const FaultSession& s, const std::map<std::string, uint64_t>& before,
                       const SessionReport& report, const std::vector<int32_t>& unload) {
    const std::vector<std::string> log = text_lines(debug_output_text());
    const std::vector<JournalEntry> journal = journal_entries();

    for (int32_t u : unload)
        if (u != 0) return "quorl_unload returned " + std::to_string(u);
    // The runtime goes on after any failure: to its unload, told through the
    // debugger output even where the log file was given up.
    if (!has_line_with(log, "] unloaded")) return "the runtime never said \"unloaded\"";

    // Every file is as it was before the session or a complete version of it.
    std::map<std::string, std::set<uint64_t>> complete;
    // A file can be replaced several times in a session, so the hash of every complete version is
    // kept and the file may end as any of them.
    for (const JournalEntry& e : journal)
        if (e.kind == JournalKind::Complete) complete[below(s.game_dir, e.path)].insert(e.hash);
    const std::map<std::string, uint64_t> after = hashes_below(s.game_dir);
    // quorl.log is exempt from this test and from the next one; what the session said is judged
    // from the debugger output instead.
    for (const auto& [rel, hash] : before)
        if (rel != "quorl.log" && !after.count(rel)) return rel + " is gone";
    for (const auto& [rel, hash] : after) {
        if (rel == "quorl.log") continue;
        auto was = before.find(rel);
        if (was != before.end() && was->second == hash) continue;
        // For a file the journal never completed, operator[] makes an empty set, so a new or
        // changed file without a complete write fails here.
        if (!complete[rel].count(hash)) return rel + " is damaged (neither its old bytes nor a complete new version)";
    }

    // Nothing is reported written that isn't: not in quorl-sim's list of the
    // files written, nor by the mod.
    for (const WrittenFile& w : report.written) {
        // With an error code file_size doesn't throw for a missing file; that and a different size
        // both count as not written.
        std::error_code ec;
        uint64_t size = fs::file_size(fs::path(s.game_dir) / w.path, ec);
        if (ec || size != w.bytes) return "quorl-sim lists " + w.path + " as written, but it is not on disk so";
    }
    // Looks only at versions completed in this session: an old settings.toml left untouched
    // doesn't count, unless a complete write produced the same bytes.
    auto written_now = [&](const std::string& rel) {
        auto a = after.find(rel);
        return a != after.end() && complete[rel].count(a->second) > 0;
    };
    for (const Message& m : report.messages)
        if (m.text == "FPS framework settings saved" && !written_now(std::string(kModFolder) + "settings.toml"))
            return "\"FPS framework settings saved\" shown, but settings.toml was not written";
    for (const std::string& l : log) {
        size_t at = l.find("quorl_fps: benchmark #");
        if (at == std::string::npos) continue;
        // The marker is 22 characters long and the three after it are the number: "quorl_fps:
        // benchmark #007" leads to bench/bench_007.csv.
        std::string number = l.substr(at + 22, 3);
        std::string csv = "bench/bench_" + number + ".csv";
        if (!has_line_with(log, "quorl_fps: can't write " + csv) && !written_now(kModFolder + csv))
            return "benchmark #" + number + " summarised without a failure, but " + csv + " was not written";
    }

    // Without a fault, a single "can't" anywhere in the log fails the case. It returns here
    // because the rest looks for the effects of a fault.
    if (c.service == "none") {
        for (const std::string& l : log)
            if (l.find("can't") != std::string::npos) return "a session without faults logged: " + l;
        return "";
    }

    if (c.service == "world") {
        // A command without a row in kRefusals has passed already, on the general checks above.
        for (const Refusal& r : kRefusals) {
            if (c.command != r.command) continue;
            for (const char* line : r.lines)
                if (line && !has_line_with(log, line)) return std::string("no \"") + line + "\" line";
            if (r.never && has_line_with(log, r.never)) return std::string("a \"") + r.never + "\" line all the same";
        }
        return "";
    }

    // The stated line of the file whose replacement the fault made fail.
    size_t fault = journal.size();
    for (size_t i = 0; i < journal.size(); ++i)
        if (journal[i].kind == JournalKind::Fault) fault = i;
    if (fault == journal.size()) return "";  // the session never made that call
    const std::string hit = below(s.game_dir, journal[fault].path);
    if (hit.rfind(kModFolder, 0) != 0) return "";  // the log, or what the runtime reads
    // These failures need no stated line; the checks of the files above still hold for them.
    if (c.service == "read" || c.service == "flush" || c.service == "close") return "";
    if (journal[fault].what.find("(for reading)") != std::string::npos) return "";  // read as missing
    std::string target = hit;
    // Files are replaced through a temporary one, so a fault on settings.toml.tmp is judged as a
    // fault on settings.toml.
    if (target.size() > 4 && target.compare(target.size() - 4, 4, ".tmp") == 0) target.resize(target.size() - 4);
    const bool folder = c.service == "folder";
    if (!folder) {
        // Replaced all the same (the direct write after a failed move)?
        for (size_t i = fault + 1; i < journal.size(); ++i) {
            // The order matters: a complete write of the target excuses the fault only until the
            // same temporary file is created again, as that begins another save.
            std::string p = below(s.game_dir, journal[i].path);
            if (journal[i].kind == JournalKind::Created && p == target + ".tmp") break;
            if (journal[i].kind == JournalKind::Complete && p == target) return "";
        }
    }
    // Any "can't create" line will do here; it need not name the folder.
    if (folder) {
        if (!has_line_with(log, "can't create")) return journal[fault].what + " of " + hit + ": no \"can't create\" line";
        return "";
    }
    const Writer* w = writer_of(target.substr(std::string(kModFolder).size()));
    // A file without a writer fails the case, so a file newly written by the mod needs its entry
    // before the matrix can pass.
    if (!w) return journal[fault].what + " of " + target + ": a file no writer is known for";
    // For such a file a later save counts too, so this search runs to the journal's end and
    // doesn't stop at a new temporary file as the one above does.
    if (w->saved_again)
        for (size_t i = fault + 1; i < journal.size(); ++i)
            if (journal[i].kind == JournalKind::Complete && below(s.game_dir, journal[i].path) == target) return "";
    // A null `line` demands nothing. Otherwise the writer's own words and the reason must stand in
    // one log line.
    if (w->line && !has_line_with(log, w->line, "can't write the file"))
        return journal[fault].what + " of " + target + ": not replaced, and no \"" + w->line + "can't write the file\" line";
    return "";
}

}  // namespace

// `*out` is written only on success and `*error` only on failure, so a caller can tell the two
// apart by either.
bool parse_fault_case(const std::string& text, FaultCase* out, std::string* error) {
    FaultCase c;
    if (text == "none") {
        *out = c;
        return true;
    }
    size_t colon = text.find(':');
    c.service = text.substr(0, colon);
    // Without a colon the argument is empty, which neither kind of case accepts: "write" alone is
    // an error, "write:0" is not.
    std::string arg = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (c.service == "world") {
        if (!command_named(arg)) {
            *error = "`" + arg + "` is no command of the game";
            return false;
        }
        c.command = arg;
    } else {
        if (c.service != "short-write" && host_call_index(c.service) < 0) {
            *error = "unknown service `" + c.service + "`";
            return false;
        }
        try {
            size_t used = 0;
            c.n = std::stoull(arg, &used);
            // stoull stops at the first character that is no digit: for "12x" it uses 2 of 3
            // characters. The throw joins this with stoull's own errors in the handler below.
            if (used != arg.size()) throw std::invalid_argument("");
        } catch (const std::exception&) {
            *error = "`" + text + "`: the call that fails is a whole number (0: none fails)";
            return false;
        }
    }
    *out = c;
    return true;
}

// The inverse of parse_fault_case; the matrix uses it to pass a case to a child on the command
// line.
std::string fault_case_text(const FaultCase& c) {
    if (c.service == "none") return "none";
    if (c.service == "world") return "world:" + c.command;
    return c.service + ":" + std::to_string(c.n);
}

int run_fault_case(const FaultCase& c, const FaultSession& given) {
    // A game folder has its mods folder; the mod creates only its own below it.
    FaultSession s = given;
    // below() compares paths as text, so the folder is made absolute and normalised before the
    // session and the checks use it.
    s.game_dir = fs::absolute(s.game_dir).lexically_normal().string();
    std::error_code ec;
    fs::create_directories(fs::path(s.game_dir) / "mods", ec);
    // Must come before the session: check_case needs the old bytes' hashes to tell an untouched
    // file from a damaged one.
    const std::map<std::string, uint64_t> before = hashes_below(s.game_dir);
    HostState& h = host_state();
    h.faults.clear();
    // The Nth call is meant from the start of this session, so counting begins anew.
    h.reset_call_counts();
    journal_enable(true);
    if (c.service == "world") {
        // Relies on parse_fault_case having accepted only names found in kCommands.
        set_refused_command(command_named(c.command)->hash);
    } else if (c.service != "none") {
        // "short-write:3" becomes the third Write call with nth_short set; "write:3" is the same
        // call without it.
        bool half = c.service == "short-write";
        h.faults.nth_call = half ? static_cast<int>(HostCall::Write) : host_call_index(c.service);
        h.faults.nth_short = half;
        h.faults.nth_at = c.n;
        // The runtime deletes a file only to clear up after a failed move.
        h.faults.move_fails = c.service == "delete";
    }
    // What the runtime says on its way into the host's abort goes out at once.
    h.echo_debug = c.service == "alloc";

    SessionOptions o;
    o.game_dir = s.game_dir;
    o.mods = {s.mod};
    o.scenario = matrix_scenario(s.seconds);
    o.frame_ms = 0;  // the scenario's frame times, with their hitches
    SessionReport report;
    std::vector<int32_t> unload;
    std::string failure;
    {
        // The session ends with this block, before the disk is examined, so the report and the
        // unload codes are kept in variables outside it.
        Session session;
        if (!session.start(o, &failure)) {
            std::printf("verdict fail: the session did not start: %s\n", failure.c_str());
            return 0;
        }
        while (session.simulated_ms() < s.seconds * 1000.0 && session.failure().empty()) session.frame();
        failure = session.failure();
        unload = session.unload_all();
        report = session.report();
    }
    // Only commands called at least once are listed; the matrix makes one "world" case of each.
    std::printf("commands");
    for (const gb::CommandSpec* cmd : gb::kCommands)
        if (uint64_t n = command_call_count(cmd->hash))
            std::printf(" %s=%llu", cmd->name, static_cast<unsigned long long>(n));
    // A session that broke off is reported with its own reason and not checked further.
    std::string why = failure.empty() ? check_case(c, s, before, report, unload) : failure;
    set_refused_command(0);
    h.faults.clear();
    journal_enable(false);
    std::printf("\ncalls");
    // Unlike the commands, every host call is listed, even with a count of 0.
    for (size_t i = 0; i < kHostCallCount; ++i)
        std::printf(" %s=%llu", host_call_name(static_cast<HostCall>(i)), static_cast<unsigned long long>(h.calls[i].load()));
    std::printf("\n");
    if (why.empty())
        std::printf("verdict ok\n");
    else
        std::printf("verdict fail: %s\n", why.c_str());
    std::fflush(stdout);
    return 0;
}

FaultCaseResult parse_fault_case_output(const std::string& text) {
    FaultCaseResult r;
    for (const std::string& line : text_lines(text)) {
        std::istringstream in(line);
        std::string head;
        in >> head;
        if (head == "verdict") {
            r.verdict = true;
            r.ok = line == "verdict ok";
            // "verdict fail: " is 14 characters long, so the rest is the reason; a shorter line is
            // kept whole.
            if (!r.ok) r.why = line.size() > 14 ? line.substr(14) : line;
            continue;
        }
        // Lines with another first word are skipped, so other output on the same stream does no
        // harm.
        std::map<std::string, uint64_t>* into = head == "calls" ? &r.calls : head == "commands" ? &r.commands : nullptr;
        if (!into) continue;
        // "write=12" becomes calls["write"] = 12; a piece without "=" is passed over.
        for (std::string pair; in >> pair;) {
            size_t eq = pair.find('=');
            if (eq != std::string::npos) (*into)[pair.substr(0, eq)] = std::stoull(pair.substr(eq + 1));
        }
    }
    return r;
}

}  // namespace sim
