// The insights report (insights/insights.txt): the store's totals, a table per
// tier and per condition, the worst map cells and the advice, built afresh.
// Nothing reads it back; it is made whole at every save.
#include "insights.h"

#include "fw_tiers.h"

#include "fmt.h"

namespace fps {

using quorl::rt::format_to;
using quorl::rt::Vec;

namespace {

constexpr size_t kReportCells = 10;

// Converted to float before the division, so part minutes survive: 90000 ms gives 1.5, which the
// tier table prints with one decimal and the totals line rounds to a whole number.
float minutes(uint64_t ms) { return static_cast<float>(ms) / 60000.0f; }

// The frame figures come from `overall`, which data.txt does not hold: read_data_text adds it up
// from the tier records at load.
void totals(String& out, const InsightStore& s) {
    const FrameStat& all = s.overall;
    format_to(out,
              "Sessions {}  play {:.0} min  frames sampled {}  avg {:.1} fps  hitches {:.1}/min  jitter {:.2} ms\n\n",
              s.sessions, minutes(s.play_ms), all.frames, all.avg_fps(), all.hitches_per_min(), jitter_ms(all));
}

// The heading is plain text, so a column's width has to be changed both there and in the row
// format. A tier without frames still gets its row.
void tier_table(String& out, const InsightStore& s) {
    out.append("Tier      frames    avg fps  1% low  0.1% low  hitch/min  time(min)  auto(min)\n");
    for (uint32_t t = 0; t < kInsightTiers; ++t) {
        const TierRecord& r = s.tiers[t];
        format_to(out, "{:<8} {:>8} {:>9.1} {:>7.1} {:>9.1} {:>10.2} {:>10.1} {:>10.1}\n", tier_name(t),
                  r.stat.frames, r.stat.avg_fps(), low_fps(r.histogram, 0.01f), low_fps(r.histogram, 0.001f),
                  r.stat.hitches_per_min(), minutes(r.time_ms), minutes(r.auto_ms));
    }
}

// Rows follow the keys' byte order, the same as the "ctx" lines of data.txt, whatever order the
// conditions were added in.
void condition_table(String& out, const InsightStore& s) {
    out.append("\nCondition   frames    avg fps  hitch/1000  jitter\n");
    for (uint32_t at : conditions_in_key_order(s)) {
        const ConditionEntry& c = s.conditions[at];
        format_to(out, "{:<10} {:>8} {:>9.1} {:>11.2} {:>7.2}\n", c.key.view(), c.stat.frames, c.stat.avg_fps(),
                  c.stat.hitch_rate(), jitter_ms(c.stat));
    }
}

// worst_cells gives positions in s.cells, good only while the store is unchanged, so they are used
// at once. The 200 m in the heading is fixed text.
void worst_cell_list(String& out, const InsightStore& s) {
    out.append("\nWorst map cells (200 m; centre x,y)\n");
    for (size_t at : worst_cells(s, kReportCells, 0, 1, 0.0f)) {
        const CellEntry& c = s.cells[at];
        format_to(out, "  {:>7.0},{:<7.0} hitches {:>4}  fps {:>5.1}  frames {}\n", cell_centre(c.key.cx),
                  cell_centre(c.key.cy), c.stat.hitches, c.stat.avg_fps(), c.stat.frames);
    }
}

// Built from the arguments and not taken from the store: in a spread save `s` is a copy, and
// copy_saved does not carry the advice over.
void advice_list(String& out, const InsightStore& s, float target_fps, bool auto_on, uint64_t tier) {
    out.append("\nAdvice (most useful first)\n");
    Vec<Advice> advice = build_advice(s, target_fps, auto_on, tier);
    for (size_t i = 0; i < advice.size(); ++i)
        format_to(out, "{:>2}. {}\n    {}\n", i + 1, advice[i].title.view(), advice[i].body.view());
}

}  // namespace

// Appends to `out` without clearing it. continue_save runs this part and report_tail in separate
// steps on one string, so this one has to come first.
void report_head(const InsightStore& s, String& out) {
    out.append("Quorl FPS Framework - insights\n==============================\n\n");
    totals(out, s);
    tier_table(out, s);
    condition_table(out, s);
}

void report_tail(const InsightStore& s, float target_fps, bool auto_on, uint64_t tier, String& out) {
    worst_cell_list(out, s);
    advice_list(out, s, target_fps, auto_on, tier);
}

String write_report(const InsightStore& s, float target_fps, bool auto_on, uint64_t tier) {
    String out;
    report_head(s, out);
    report_tail(s, target_fps, auto_on, tier, out);
    return out;
}

}  // namespace fps
