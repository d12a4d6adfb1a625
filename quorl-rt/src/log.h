// The runtime log: one plain-text file per loaded copy in the game folder,
// every line also sent to the debugger output, and the FATAL line of the
// internal-error path.
#pragma once

#include "fmt.h"
#include "text.h"

namespace quorl::rt {

// Opens (creating or emptying) the log at `path` (a full path), or runs with
// debugger output only when path is null. Records the start time.
void open_log(const String* full_path);
// Chooses and opens the log file for a start-up: quorl.log, or mods\{mod}.log
// with several mods (with the fallbacks). Returns the name relative to the
// game folder. A second copy of a mod that is running already (`twin`) gets
// mods\{mod}.{n}.log, n its place among the host's mods from 1, and never
// the running copy's file.
String open_startup_log(bool log_file, Str mod_name, bool twin = false);
// The log file's name relative to the game folder, for messages that name it.
Str log_name();
bool log_file_open();

void log_line(Str text);

template <class... A>
void log_fmt(Str tmpl, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        log_line(tmpl);
    } else {
        String s;
        format_to(s, tmpl, args...);
        log_line(s.view());
    }
}

// The internal-error path: "quorl: FATAL: panicked at …" into a fixed
// 512-byte buffer, to the debugger output and the open log file. Allocates
// nothing.
void log_fatal(const char* file, unsigned line, unsigned column, const char* message);

}  // namespace quorl::rt
