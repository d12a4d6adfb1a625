// One case of the fault matrix: the matrix's session played in this process
// with one fault (a host call failing at its Nth call, or the game refusing
// one command), then checked: the stated log line, every file either as it
// was or a complete version the host saw written, nothing reported written
// that isn't.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim {

struct FaultCase {
    std::string service = "none";  // "none", a host call ("write", "alloc", ...), "short-write", "world"
    uint64_t n = 0;                // the call that fails, from 1 (0: none)
    std::string command;           // world: the command the game refuses
};

// "none", "write:12", "short-write:3", "alloc:40", "world:set_modifier"; a
// call number of 0 fails none (the calls are only counted). "delete" cases
// have every move fail: the runtime deletes only to clear up after one.
bool parse_fault_case(const std::string& text, FaultCase* out, std::string* error);
std::string fault_case_text(const FaultCase& c);

// The session the matrix plays: its length and the library.
struct FaultSession {
    std::string game_dir;
    std::string mod;
    double seconds = 120;
};

// Plays the case and prints, on standard output, the calls the session made
// ("calls create=.. read=.. ..."), the game commands it called ("commands
// name=N ...") and the verdict ("verdict ok" or "verdict fail: why").
// Returns 0 when the verdict could be given. An allocation fault ends the
// process in the host's abort service instead.
int run_fault_case(const FaultCase& c, const FaultSession& s);

// The lines run_fault_case prints, read back.
struct FaultCaseResult {
    std::map<std::string, uint64_t> calls;     // per host call
    std::map<std::string, uint64_t> commands;  // per game command called
    bool verdict = false;                      // a verdict line was printed
    bool ok = false;
    std::string why;
};
FaultCaseResult parse_fault_case_output(const std::string& text);

}  // namespace sim
