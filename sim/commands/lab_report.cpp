/*
 * Turns scenario results into text, as tables with fixed column widths and as Markdown. The first
 * half reports scenario by scenario and compares steady with standard through check_steady; the
 * second sums a set per target and mode in set_figures, which check_set then judges. A mode's
 * figures come from its first clock phase, found with ScenarioResult::mode, and the other phases
 * count only for stuck time and spread. Several helpers return pointers into the results, which
 * must stay in place while those are used.
 */
#include "lab_report.h"

#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace sim::lab {

namespace {

// Works like printf into a string. vsnprintf cuts a piece at 511 characters, so long rows are
// joined from several calls.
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
    // A column is a space and 8 characters, the same as in tier_times, so that headings and
    // numbers line up.
    std::string out;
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
    // The widths repeat those in the heading lines of scenario_table and summary_table; change
    // them together.
    return format(" %10.1f %8u %7.1f %8u", m.lighter_s, m.below_s, m.low1_fps, m.changes);
}

// The steady mode's three checks against the standard mode: "yes/yes/NO".
std::string check_cell(const ScenarioResult& r) {
    const ModeResult* standard = r.mode("standard");
    const ModeResult* steady = r.mode("steady");
    // Without both modes there is nothing to compare, and the dash keeps that apart from a failed
    // check.
    if (!standard || !steady) return "-";
    SteadyCheck c = check_steady(standard->measures, steady->measures);
    return std::string(yes_no(c.lighter)) + "/" + yes_no(c.below) + "/" + yes_no(c.changes);
}

}  // namespace

// Returns the first entry of that name, which is the first clock phase as long as `modes` keeps
// its order, or null when the mode was not run. Callers compare an entry's address with the result
// to skip later phases, so it has to point into `modes` and not at a copy.
const ModeResult* ScenarioResult::mode(const std::string& name) const {
    for (const ModeResult& m : modes)
        if (m.mode == name) return &m;
    return nullptr;
}

std::string scenario_table(const ScenarioResult& r) {
    std::string out = format("%s: %.0f s, seed %llu, target %s fps; the oracle takes stretches of %s s\n",
                             r.name.c_str(), r.length_s, static_cast<unsigned long long>(r.seed),
                             fixed(r.target_fps, 0).c_str(), fixed(r.stretch_s, 0).c_str());
    out += format("  %-10s %8s %7s %8s %8s\n", "held fixed", "avg fps", "1% low", "below s", "changes");
    for (size_t t = 0; t < kTiers.size(); ++t) {
        const FixedResult& f = r.fixed[t];
        out += format("  %-10s %8.1f %7.1f %8u %8u\n", kTiers[t], f.average_fps, f.low1_fps, f.below_s, f.changes);
    }
    out += format("  %-10s", "run") + tier_columns() +
           format(" %10s %8s %7s %8s\n", "lighter s", "below s", "1% low", "changes");
    // Only tier times are held for the oracle, so dashes fill the columns of the other measures.
    out += format("  %-10s", "oracle") + tier_times(r.oracle_at) + format(" %10s %8s %7s %8s\n", "-", "-", "-", "-");
    for (const ModeResult& m : r.modes)
        if (&m == r.mode(m.mode))
            out += format("  %-10s", m.mode.c_str()) + tier_times(m.measures.at_tier) + measure_cells(m.measures) + "\n";
    const ModeResult* standard = r.mode("standard");
    const ModeResult* steady = r.mode("steady");
    if (standard && steady) {
        const Measures &a = standard->measures, &b = steady->measures;
        SteadyCheck c = check_steady(a, b);
        // The verdicts come from check_steady; 0.7 and 0.02 here only print the limits and must be
        // kept in step with it. With 20 s for standard the printed limit is 14.0.
        out += format("  steady against standard: lighter than the oracle %.1f s against %.1f s (%s: %s), ", b.lighter_s,
                      a.lighter_s, a.lighter_s > 0 ? format("at most %.1f", 0.7 * a.lighter_s).c_str() : "none allowed",
                      yes_no(c.lighter));
        // For example, 5 s below target in a 120 s run gives a limit of 5 + 2.4 = 7.4, printed as
        // 7.
        out += format("below target %u s against %u s (at most %.0f: %s), changes %u against %u (%s)\n", b.below_s,
                      a.below_s, a.below_s + 0.02 * a.length_s, yes_no(c.below), b.changes, a.changes,
                      yes_no(c.changes));
    }
    return out;
}

std::string summary_table(const std::vector<ScenarioResult>& results) {
    // The heading reads the first result, so an empty list has to leave here.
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
            if (&m != r.mode(m.mode)) continue;  // the other clock phases
            // The check compares two modes, so it appears once per scenario, on the steady row.
            std::string check = m.mode == "steady" ? check_cell(r) : "";
            out += format("%-14s %-9s", r.name.c_str(), m.mode.c_str()) + tier_times(m.measures.at_tier) +
                   measure_cells(m.measures) + (check.empty() ? "" : "  " + check) + "\n";
        }
        const ModeResult* standard = r.mode("standard");
        const ModeResult* steady = r.mode("steady");
        if (standard && steady) {
            ++checked;
            // Adds 1 when all three checks hold. Scenarios without both modes enter neither count.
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
    // The alignment row needs a cell for every column: two for the names, one per tier here, then
    // four numbers and the check.
    for (size_t i = 0; i < kTiers.size(); ++i) out += "---:|";
    out += "---:|---:|---:|---:|---|\n";
    auto times = [](const std::array<double, kTiers.size()>& at) {
        std::string s;
        for (double v : at) s += " " + fixed(v, 1) + " |";
        return s;
    };
    for (const ScenarioResult& r : results) {
        // The five empty cells stand for the four measures and the check, which keeps the row as
        // wide as the others.
        out += "| " + r.name + " | oracle |" + times(r.oracle_at) + " | | | | |\n";
        for (const ModeResult& m : r.modes) {
            if (&m != r.mode(m.mode)) continue;  // the other clock phases
            const Measures& x = m.measures;
            out += "| " + r.name + " | " + m.mode + " |" + times(x.at_tier) + " " + fixed(x.lighter_s, 1) + " | " +
                   std::to_string(x.below_s) + " | " + fixed(x.low1_fps, 1) + " | " + std::to_string(x.changes) +
                   " | " + (m.mode == "steady" ? check_cell(r) : "") + " |\n";
        }
    }
    return out;
}

}  // namespace sim::lab

namespace sim::lab {

namespace {

// The figures of the scenario's runs of one mode, at every clock phase.
std::vector<const Measures*> phases_of(const ScenarioResult& r, const std::string& mode) {
    // The pointers keep the order of r.modes and are valid only as long as it is unchanged.
    std::vector<const Measures*> out;
    for (const ModeResult& m : r.modes)
        if (m.mode == mode) out.push_back(&m.measures);
    return out;
}

// Sorts its own copy, so the caller's order is kept. An even count gives the mean of the middle
// two: 1, 3, 5, 9 gives 4.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The value the worst tenth of the scenarios reach: the 90th percentile.
double worst_tenth(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // With 25 values, 0.9 * 25 = 22.5 rounds up to 23, and less 1 that is index 22, the third
    // largest. A single value gives index 0.
    return v[std::min(v.size() - 1, static_cast<size_t>(std::ceil(0.9 * v.size())) - 1)];
}

// A measure's heading and how to read it as a number. The getters capture nothing, so they fit a
// plain function pointer.
struct Column {
    const char* name;
    double (*get)(const Measures&);
};
// Order and names both carry meaning: check_set reads entries 0, 1 and 4 by position, and
// phase_spread takes a name with a space before an s as a measure in seconds. The arrays of
// SetFigures and the columns of the set tables follow this list.
const Column kColumns[] = {
    {"below target s", [](const Measures& m) { return double(m.below_s); }},
    {"lighter than oracle s", [](const Measures& m) { return m.lighter_s; }},
    {"prettier while below s", [](const Measures& m) { return double(m.prettier_below_s); }},
    {"changes", [](const Measures& m) { return double(m.changes); }},
    {"flips", [](const Measures& m) { return double(m.flips); }},
    {"stuck s", [](const Measures& m) { return m.stuck_s; }},
};

// One mode's figures over a set of scenarios; the three arrays are indexed like kColumns.
struct SetFigures {
    size_t runs = 0;
    double length_s = 0;
    std::array<double, std::size(kColumns)> total{}, med{}, worst{};
    double stuck_any_phase = 0;  // the stuck seconds of every phase's runs
    double worst_spread = 0;     // the largest spread over the phases, as a share of the run
};

SetFigures set_figures(const std::vector<const ScenarioResult*>& results, const std::string& mode) {
    SetFigures f;
    std::array<std::vector<double>, std::size(kColumns)> values;
    for (const ScenarioResult* r : results) {
        const ModeResult* m = r->mode(mode);
        // A scenario without the mode adds nothing, so `runs` can be smaller than the number of
        // results.
        if (!m) continue;
        ++f.runs;
        f.length_s += m->measures.length_s;
        for (size_t c = 0; c < std::size(kColumns); ++c) {
            double v = kColumns[c].get(m->measures);
            f.total[c] += v;
            values[c].push_back(v);
        }
        // Summed over every phase, unlike the totals above, so that a mode which gets stuck at
        // just one clock offset still shows.
        for (const Measures* p : phases_of(*r, mode)) f.stuck_any_phase += p->stuck_s;
        // Taken as a share, so that short and long runs compare: 3 s in a 150 s run is 0.02. A run
        // of length 0 is passed over, as it can't be divided by.
        if (r->length_s > 0) f.worst_spread = std::max(f.worst_spread, phase_spread(*r, mode) / r->length_s);
    }
    for (size_t c = 0; c < std::size(kColumns); ++c) {
        f.med[c] = median(values[c]);
        f.worst[c] = worst_tenth(values[c]);
    }
    return f;
}

// The results of each target, in the order they first come.
std::vector<std::vector<const ScenarioResult*>> by_target(const std::vector<ScenarioResult>& results) {
    std::vector<std::vector<const ScenarioResult*>> out;
    for (const ScenarioResult& r : results) {
        // A group is created with a result in it, so g[0] exists. Targets have to be exactly equal
        // to share a group.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g[0]->target_fps == r.target_fps; });
        if (it == out.end())
            out.push_back({&r});
        else
            it->push_back(&r);
    }
    return out;
}

// Lists each mode once, in the order first met, which is also the order of the rows in the set
// tables. Later clock phases repeat a name and add nothing.
std::vector<std::string> modes_of(const std::vector<const ScenarioResult*>& results) {
    std::vector<std::string> out;
    for (const ScenarioResult* r : results)
        for (const ModeResult& m : r->modes)
            if (std::find(out.begin(), out.end(), m.mode) == out.end()) out.push_back(m.mode);
    return out;
}

// The order of the answers has to match the list of limits that set_table prints before them.
std::string set_check_cell(const SetCheck& c) {
    return std::string(yes_no(c.lighter)) + "/" + yes_no(c.below) + "/" + yes_no(c.stuck) + "/" + yes_no(c.flips) +
           "/" + yes_no(c.spread);
}

}  // namespace

double phase_spread(const ScenarioResult& r, const std::string& mode) {
    std::vector<const Measures*> ph = phases_of(r, mode);
    double spread = 0;
    for (const Column& c : kColumns) {
        if (std::string(c.name).find(" s") == std::string::npos) continue;  // counts, not seconds
        // The start values lie outside the measures, so the first phase sets both. Phases with 4,
        // 7 and 5 s give 7 - 4 = 3, and a single phase gives 0.
        double lo = 1e300, hi = -1e300;
        for (const Measures* m : ph) {
            lo = std::min(lo, c.get(*m));
            hi = std::max(hi, c.get(*m));
        }
        // Without phases, lo and hi still hold their start values, and their difference would be
        // meaningless.
        if (!ph.empty()) spread = std::max(spread, hi - lo);
    }
    return spread;
}

SetCheck check_set(const std::vector<const ScenarioResult*>& results) {
    // A mode that was not run has all figures at zero, which could pass as a good result, so
    // callers look for both modes first.
    SetFigures a = set_figures(results, "standard"), b = set_figures(results, "steady");
    SetCheck c;
    // Entry 1 is the time lighter than the oracle: 100 s for standard allow steady 40 s.
    c.lighter = b.total[1] <= 0.4 * a.total[1];
    // Entry 0 is the time below target, with an allowance from standard's summed run time: 30 s in
    // 3000 s allow 60 s.
    c.below = b.total[0] <= a.total[0] + 0.01 * a.length_s;
    c.stuck = b.stuck_any_phase <= 0;
    c.flips = b.total[4] <= a.total[4];
    // worst_spread is already a share of each scenario's own length, so one limit fits runs of
    // different lengths.
    c.spread = b.worst_spread <= 0.02;
    return c;
}

std::string measures_table(const std::vector<ScenarioResult>& results) {
    std::string out = format("measures per run (clock phase 0; spread: the largest difference of the seconds "
                             "measures over the clock phases)\n%-16s %6s %-9s %8s %8s %9s %8s %6s %7s %8s\n",
                             "scenario", "target", "mode", "below s", "lighter", "pr.below", "changes", "flips",
                             "stuck s", "spread s");
    for (const ScenarioResult& r : results)
        for (const ModeResult& m : r.modes) {
            if (&m != r.mode(m.mode)) continue;  // the other clock phases
            const Measures& x = m.measures;
            out += format("%-16s %6.0f %-9s %8u %8.1f %9u %8u %6u %7.1f %8.1f\n", r.name.c_str(), r.target_fps,
                          m.mode.c_str(), x.below_s, x.lighter_s, x.prettier_below_s, x.changes, x.flips, x.stuck_s,
                          phase_spread(r, m.mode));
        }
    return out;
}

std::string set_table(const std::vector<ScenarioResult>& results) {
    std::string out = "over the set (total / median / worst tenth; stuck: every clock phase; spread: the "
                      "largest over the phases, % of the run)\n";
    for (const auto& group : by_target(results)) {
        for (const std::string& mode : modes_of(group)) {
            SetFigures f = set_figures(group, mode);
            out += format("  target %3.0f %-9s %zu runs, %.0f s:", group[0]->target_fps, mode.c_str(), f.runs,
                          f.length_s);
            for (size_t c = 0; c < std::size(kColumns); ++c)
                out += format(" %s %.0f/%.0f/%.0f;", kColumns[c].name, f.total[c], f.med[c], f.worst[c]);
            out += format(" stuck (all phases) %.0f s; spread %.1f%%\n", f.stuck_any_phase, 100 * f.worst_spread);
        }
        // Without both modes the target's figures stand alone, with no line of checks after them.
        if (!group[0]->mode("standard") || !group[0]->mode("steady")) continue;
        SetCheck c = check_set(group);
        out += format("  target %3.0f steady against standard (lighter at most 40%% / below at most +1%% of the run "
                      "time / no stuck time / flips no more / spread at most 2%%): %s\n",
                      group[0]->target_fps, set_check_cell(c).c_str());
    }
    return out;
}

std::string set_markdown(const std::vector<ScenarioResult>& results) {
    std::string out = "| target | mode | runs | run time s |";
    for (const Column& c : kColumns) out += std::string(" ") + c.name + " |";
    out += " stuck s, all phases | phase spread | check |\n|---:|---|---:|---:|";
    for (size_t i = 0; i < std::size(kColumns); ++i) out += "---:|";
    out += "---:|---:|---|\n";
    for (const auto& group : by_target(results)) {
        // Decides whether the steady row carries the checks; other rows leave that cell empty.
        const bool both = group[0]->mode("standard") && group[0]->mode("steady");
        for (const std::string& mode : modes_of(group)) {
            SetFigures f = set_figures(group, mode);
            out += "| " + fixed(group[0]->target_fps, 0) + " | " + mode + " | " + std::to_string(f.runs) + " | " +
                   fixed(f.length_s, 0) + " |";
            for (size_t c = 0; c < std::size(kColumns); ++c)
                out += " " + fixed(f.total[c], 0) + " / " + fixed(f.med[c], 0) + " / " + fixed(f.worst[c], 0) + " |";
            out += " " + fixed(f.stuck_any_phase, 0) + " | " + fixed(100 * f.worst_spread, 1) + "% | " +
                   (mode == "steady" && both ? set_check_cell(check_set(group)) : "") + " |\n";
        }
    }
    return out;
}

}  // namespace sim::lab
