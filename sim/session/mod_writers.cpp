/*
 * Finds entries of kWriters by file name or by the start of a log line; the first match in table
 * order wins.
 */
#include "mod_writers.h"

namespace sim {

const Writer* writer_of(const std::string& rel) {
    for (const Writer& w : kWriters) {
        std::string f = w.file;
        if (f.back() == '_' ? rel.rfind(f, 0) == 0 : rel == f) return &w;
    }
    return nullptr;
}

std::string file_of_failure_line(const std::string& line) {
    const std::string named = "can't write ";
    size_t at = line.find(named);
    // "can't write a.csv: denied" gives "a.csv"; without a ": " after the name the table decides.
    if (at != std::string::npos) {
        at += named.size();
        size_t end = line.find(": ", at);
        if (end != std::string::npos && end > at) return line.substr(at, end - at);
    }
    for (const Writer& w : kWriters)
        if (w.line && line.rfind(w.line, 0) == 0) return w.file;
    return "";
}

}  // namespace sim
