/*
 * Turns measured lab results into text: fixed-width tables for a terminal and one Markdown table.
 * The public functions each build a single string from ScenarioResult values and change nothing in
 * them. Headers and rows come from separate small helpers whose column widths have to agree. The
 * steady mode's verdicts come from check_steady, which needs a "standard" and a "steady" result in
 * the same scenario, so those parts drop out when either is absent.
 */
#include "lab_report.h"

#include "text.h"

#include <cstdarg>
#include <cstdio>

namespace sim::lab {

namespace {

// Text past 511 characters is cut, not overrun, because vsnprintf gets the buffer's size. Longer
// output is therefore joined from several calls, about one row or row part each.
std::string format(const char* f, ...) {
    char buf[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(buf, sizeof buf, f, args);
    va_end(args);
    return buf;
}

const char* yes_no(bool ok) { return ok ? "yes" : "NO"; }

// The header of the columns of tier times: "ULTRA s  HIGH s ...".
std::string tier_columns() {
    std::string out;
    // One space and a width of 8 match the numbers in tier_times, so change both together. "POTATO
    // s" fills the 8 exactly; a longer tier name would push the header out of line.
    for (const char* t : kTiers) out += format(" %8s", (std::string(t) + " s").c_str());
    return out;
}

std::string tier_times(const std::array<double, kTiers.size()>& at) {
    std::string out;
    for (double s : at) out += format(" %8.1f", s);
    return out;
}

// One mode's measures after its tier times.
std::string measure_cells(const Measures& m) {
    // The widths 10, 8, 7 and 8 repeat those of the "lighter s", "below s", "1% low" and "changes"
    // headers in both tables.
    return format(" %10.1f %8u %7.1f %8u", m.lighter_s, m.below_s, m.low1_fps, m.changes);
}

// The steady mode's three checks against the standard mode: "yes/yes/NO".
std::string check_cell(const ScenarioResult& r) {
    const ModeResult* standard = r.mode("standard");
    const ModeResult* steady = r.mode("steady");
    // With only one of the two modes played there is nothing to compare, so the cell holds a dash.
    if (!standard || !steady) return "-";
    SteadyCheck c = check_steady(standard->measures, steady->measures);
    return std::string(yes_no(c.lighter)) + "/" + yes_no(c.below) + "/" + yes_no(c.changes);
}

}  // namespace

// The pointer leads into `modes`, so it holds only while that vector is unchanged. It is null when
// the scenario has no such mode, and callers test for that.
const ModeResult* ScenarioResult::mode(const std::string& name) const {
    for (const ModeResult& m : modes)
        if (m.mode == name) return &m;
    return nullptr;
}

std::string scenario_table(const ScenarioResult& r) {
    std::string out = format("%s: %.0f s, seed %llu, target %s fps; the oracle takes stretches of %s s\n",
                             r.name.c_str(), r.length_s, static_cast<unsigned long long>(r.seed),
                             fixed(r.target_fps, 0).c_str(), fixed(r.stretch_s, 0).c_str());
    // "1% low" goes in as an argument, so its percent sign stands alone; inside a format string it
    // has to be doubled, as in summary_table's first line.
    out += format("  %-10s %8s %7s %8s %8s\n", "held fixed", "avg fps", "1% low", "below s", "changes");
    // `fixed` has one entry for each tier in the order of kTiers, so one index serves both.
    for (size_t t = 0; t < kTiers.size(); ++t) {
        const FixedResult& f = r.fixed[t];
        out += format("  %-10s %8.1f %7.1f %8u %8u\n", kTiers[t], f.average_fps, f.low1_fps, f.below_s, f.changes);
    }
    out += format("  %-10s", "run") + tier_columns() +
           format(" %10s %8s %7s %8s\n", "lighter s", "below s", "1% low", "changes");
    // The oracle is the yardstick for the other measures and has only its tier times, hence the
    // dashes.
    out += format("  %-10s", "oracle") + tier_times(r.oracle_at) + format(" %10s %8s %7s %8s\n", "-", "-", "-", "-");
    for (const ModeResult& m : r.modes)
        out += format("  %-10s", m.mode.c_str()) + tier_times(m.measures.at_tier) + measure_cells(m.measures) + "\n";
    const ModeResult* standard = r.mode("standard");
    const ModeResult* steady = r.mode("steady");
    if (standard && steady) {
        const Measures &a = standard->measures, &b = steady->measures;
        SteadyCheck c = check_steady(a, b);
        // If standard was lighter for 10.0 s, the limit shown is 7.0 s; if it was never lighter,
        // the text says none allowed. The factors here only explain the verdict, which
        // check_steady gives, so they must be kept equal to the ones it uses.
        out += format("  steady against standard: lighter than the oracle %.1f s against %.1f s (%s: %s), ", b.lighter_s,
                      a.lighter_s, a.lighter_s > 0 ? format("at most %.1f", 0.7 * a.lighter_s).c_str() : "none allowed",
                      yes_no(c.lighter));
        // With 5 s below target for standard in a 600 s run, the limit shown is 5 + 0.02 * 600 =
        // 17 s.
        out += format("below target %u s against %u s (at most %.0f: %s), changes %u against %u (%s)\n", b.below_s,
                      a.below_s, a.below_s + 0.02 * a.length_s, yes_no(c.below), b.changes, a.changes,
                      yes_no(c.changes));
    }
    return out;
}

std::string summary_table(const std::vector<ScenarioResult>& results) {
    // The heading reads its target and stretch from the first result, so an empty list must end
    // here. The results are taken to share those two values.
    if (results.empty()) return "";
    std::string out = format("summary: target %s fps, oracle stretches of %s s; check: steady against standard "
                             "(lighter than the oracle at least 30%% less / below target at most +2%% of the run / "
                             "no more changes)\n",
                             fixed(results[0].target_fps, 0).c_str(), fixed(results[0].stretch_s, 0).c_str());
    out += format("%-14s %-9s", "scenario", "mode") + tier_columns() +
           format(" %10s %8s %7s %8s  %s\n", "lighter s", "below s", "1% low", "changes", "check");
    int checked = 0, met = 0;
    for (const ScenarioResult& r : results) {
        out += format("%-14s %-9s", r.name.c_str(), "oracle") + tier_times(r.oracle_at) +
               format(" %10s %8s %7s %8s\n", "-", "-", "-", "-");
        for (const ModeResult& m : r.modes) {
            // The verdict concerns the pair of modes but is shown once, on the steady row.
            std::string check = m.mode == "steady" ? check_cell(r) : "";
            out += format("%-14s %-9s", r.name.c_str(), m.mode.c_str()) + tier_times(m.measures.at_tier) +
                   measure_cells(m.measures) + (check.empty() ? "" : "  " + check) + "\n";
        }
        const ModeResult* standard = r.mode("standard");
        const ModeResult* steady = r.mode("steady");
        if (standard && steady) {
            // Scenarios without both modes count neither as checked nor as met, so the closing
            // line compares like with like.
            ++checked;
            met += check_steady(standard->measures, steady->measures).all();
        }
    }
    if (checked) out += format("steady meets all three in %d of %d scenarios\n", met, checked);
    return out;
}

std::string summary_markdown(const std::vector<ScenarioResult>& results) {
    std::string out = "| scenario | mode |";
    for (const char* t : kTiers) out += std::string(" ") + t + " s |";
    out += " lighter than oracle s | below target s | 1% low | changes | check |\n|---|---|";
    // The tier columns follow the size of kTiers here, in the header and in the rows. With five
    // tiers each row has 2 + 5 + 5 = 12 cells.
    for (size_t i = 0; i < kTiers.size(); ++i) out += "---:|";
    out += "---:|---:|---:|---:|---|\n";
    auto times = [](const std::array<double, kTiers.size()>& at) {
        std::string s;
        for (double v : at) s += " " + fixed(v, 1) + " |";
        return s;
    };
    for (const ScenarioResult& r : results) {
        // The five empty cells stand for the measures and the check, which keeps the oracle's row
        // as wide as the others.
        out += "| " + r.name + " | oracle |" + times(r.oracle_at) + " | | | | |\n";
        for (const ModeResult& m : r.modes) {
            const Measures& x = m.measures;
            out += "| " + r.name + " | " + m.mode + " |" + times(x.at_tier) + " " + fixed(x.lighter_s, 1) + " | " +
                   std::to_string(x.below_s) + " | " + fixed(x.low1_fps, 1) + " | " + std::to_string(x.changes) +
                   " | " + (m.mode == "steady" ? check_cell(r) : "") + " |\n";
        }
    }
    return out;
}

}  // namespace sim::lab
