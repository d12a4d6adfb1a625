/*
 * Writes results as words separated by blanks and line breaks, and reads them back. results_text
 * writes one block per scenario, from "result" to "end", and parse_results takes the words in
 * exactly that order, so a field added on one side needs the same place on the other. Lists of
 * varying length have their count written first; those with an entry per tier have none, so both
 * sides need the same number of tiers.
 */
#include "lab_result_file.h"

#include <cstdio>
#include <sstream>

namespace sim::lab {

namespace {

std::string g(double v) {
    char buf[40];
    // 17 significant digits are enough for a double to read back as exactly the same value.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

std::string results_text(const std::vector<ScenarioResult>& results) {
    std::string t;
    for (const ScenarioResult& r : results) {
        // Names are written bare and read with >>, which stops at a blank, so scenario, mode and
        // tier names have to be single words.
        t += "result " + r.name + " " + g(r.length_s) + " " + std::to_string(r.seed) + " " + g(r.stretch_s) + " " +
             g(r.target_fps) + "\n";
        for (const FixedResult& f : r.fixed)
            t += "fixed " + g(f.average_fps) + " " + g(f.low1_fps) + " " + std::to_string(f.below_s) + " " +
                 std::to_string(f.changes) + "\n";
        t += "oracle " + std::to_string(r.oracle.size());
        for (int o : r.oracle) t += " " + std::to_string(o);
        t += "\noracle_at";
        for (double a : r.oracle_at) t += " " + g(a);
        t += "\n";
        for (const ModeResult& m : r.modes) {
            const Measures& x = m.measures;
            t += "mode " + m.mode + " " + g(m.phase_ms) + " " + g(x.length_s);
            for (double a : x.at_tier) t += " " + g(a);
            t += " " + g(x.lighter_s) + " " + std::to_string(x.below_s) + " " + std::to_string(x.prettier_below_s) +
                 " " + g(x.average_fps) + " " + g(x.low1_fps) + " " + std::to_string(x.changes) + " " +
                 std::to_string(x.flips) + " " + g(x.stuck_s) + " " + std::to_string(m.seconds.size()) + "\n";
            for (const SecondRow& s : m.seconds) t += "sec " + g(s.t) + " " + s.tier + " " + g(s.fps) + "\n";
        }
        t += "end\n";
    }
    return t;
}

bool parse_results(const std::string& text, std::vector<ScenarioResult>* out) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word != "result") return false;
        ScenarioResult r;
        in >> r.name >> r.length_s >> r.seed >> r.stretch_s >> r.target_fps;
        for (FixedResult& f : r.fixed) in >> word >> f.average_fps >> f.low1_fps >> f.below_s >> f.changes;
        size_t n = 0;
        in >> word >> n;
        r.oracle.resize(n);
        for (int& o : r.oracle) in >> o;
        in >> word;
        for (double& a : r.oracle_at) in >> a;
        // The word that ends the loop is checked after it. When the text breaks off, the failed
        // read leaves the old word, which is not "end".
        while (in >> word && word == "mode") {
            ModeResult m;
            Measures& x = m.measures;
            size_t seconds = 0;
            in >> m.mode >> m.phase_ms >> x.length_s;
            for (double& a : x.at_tier) in >> a;
            in >> x.lighter_s >> x.below_s >> x.prettier_below_s >> x.average_fps >> x.low1_fps >> x.changes >>
                x.flips >> x.stuck_s >> seconds;
            m.seconds.resize(seconds);
            for (SecondRow& s : m.seconds) in >> word >> s.t >> s.tier >> s.fps;
            if (!in) return false;
            r.modes.push_back(std::move(m));
        }
        if (word != "end") return false;
        // Scenarios are added as they are completed, so after a failure `out` can still hold the
        // earlier ones.
        out->push_back(std::move(r));
    }
    // The loop stops when no word is left, which is success at the end of the text. An empty text
    // gives true and adds nothing.
    return in.eof();
}

}  // namespace sim::lab
