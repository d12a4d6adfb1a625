// Builds the report page. The tables whose figures come straight from the
// mod's files are written here, so they show even where scripts do not run;
// the charts, the comparison of two runs and the hitch filter are the page's
// script (report/page/report.js), fed by the data block written here.
#include "page.h"

#include "page_assets.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

// Fixed-point text with rounding, for table cells and for the JSON figures that were read from the
// files: 61.27 with one decimal gives "61.3". Derived figures that may be infinite go through num
// in the data block.
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// A number for the data block: integers plainly, others with enough digits;
// null for what JSON has no number for (an absurd store can give infinities).
std::string num(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// One table cell as plain text; table() escapes it. Cells count as numbers unless told otherwise,
// so word columns pass false.
struct Cell {
    std::string text;
    bool number = true;
};

// Appends a complete table. Headings and cell texts are escaped here, so callers must not escape
// them first. The id and the row attributes go in as they are: each attribute string needs its own
// leading space and must already be valid HTML. Rows beyond the end of `row_attrs` get none.
void table(std::string& out, const std::string& id, const std::vector<std::string>& head,
           const std::vector<std::vector<Cell>>& rows, const std::vector<std::string>& row_attrs = {}) {
    out += "<table id=\"" + id + "\"><thead><tr>";
    for (const std::string& h : head) out += "<th>" + html_escape(h) + "</th>";
    out += "</tr></thead><tbody>\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        out += "<tr" + (i < row_attrs.size() ? row_attrs[i] : std::string()) + ">";
        for (const Cell& c : rows[i]) out += (c.number ? "<td class=\"n\">" : "<td>") + html_escape(c.text) + "</td>";
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

// Shows the figures as the file prints them, not the parsed numbers, so nothing is rounded a
// second time.
void runs_section(std::string& out, const ReportInput& in) {
    out += "<section id=\"runs\"><h2>Benchmark runs</h2>\n";
    if (in.runs.empty()) {
        out += "<p class=\"empty\">No benchmark runs yet.</p></section>\n";
        return;
    }
    // The 13 cells of a row must stay in the order of the 13 headings below; nothing checks that
    // they agree.
    std::vector<std::vector<Cell>> rows;
    for (const BenchRun& r : in.runs)
        rows.push_back({{"#" + r.number_text}, {r.tier, false}, {r.target}, {r.seconds + " s"}, {r.samples},
                        {r.avg}, {r.low1}, {r.low01}, {r.median}, {r.p99}, {r.max}, {r.jitter}, {r.stutter}});
    table(out, "runs-table",
          {"Run", "Tier", "Target fps", "Length", "Samples", "Avg fps", "1% low fps", "0.1% low fps", "Median ms",
           "P99 ms", "Max ms", "Jitter ms", "Stutter %"},
          rows);
    out += "</section>\n";
}

// Writes empty containers for the page's script to fill. The ids are the link between the two, so
// renaming one here means changing the script as well.
void compare_section(std::string& out) {
    out += "<section id=\"compare\"><h2>Compare two runs</h2>\n"
           "<p class=\"pick\"><label>Run A <select id=\"run-a\"></select></label> "
           "<label>Run B <select id=\"run-b\"></select></label></p>\n"
           "<div id=\"diff\"></div>\n"
           "<h3>Frame times over the run</h3><div class=\"chart\" id=\"chart-frames\"></div>\n"
           "<div class=\"pair\"><div><h3>Percentile curve</h3><div class=\"chart\" id=\"chart-percentiles\"></div></div>\n"
           "<div><h3>FPS histogram</h3><div class=\"chart\" id=\"chart-histogram\"></div></div></div>\n"
           "</section>\n";
}

// The heat map, and below it the cells with the most hitches as the insights
// report lists them: at most ten, most hitches first, map order among equals.
void worst_cells(std::string& out, const InsightData& d) {
    out += "<div class=\"chart\" id=\"chart-heat\"></div>\n<h3>Worst map cells</h3>\n";
    // A copy with a plain key, because the map's own elements have a constant key and could not be
    // moved about by the sort.
    std::vector<std::pair<std::pair<int32_t, int32_t>, FrameStat>> cells;
    for (const auto& cell : d.cells)
        if (cell.second.hitches != 0) cells.push_back(cell);
    // Stable, so that cells with equal hitches keep the map's order, by first index and then by
    // second; a plain sort could list them differently from the insights report.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const auto& a, const auto& b) { return a.second.hitches > b.second.hitches; });
    // Cut after sorting, so the ten that remain are the worst ones.
    if (cells.size() > 10) cells.resize(10);
    std::vector<std::vector<Cell>> rows;
    // A key counts 200 m squares, and the half moves from the square's corner to its centre: index
    // 3 gives 700 and index -1 gives -100.
    for (const auto& [key, s] : cells)
        rows.push_back({{fixed((static_cast<float>(key.first) + 0.5f) * 200.0f, 0) + "," +
                         fixed((static_cast<float>(key.second) + 0.5f) * 200.0f, 0)},
                        {std::to_string(s.hitches)}, {fixed(s.hitches_per_min(), 1)}, {fixed(s.avg_fps(), 1)},
                        {std::to_string(s.frames)}});
    if (rows.empty())
        out += "<p class=\"empty\">No map cell has a hitch.</p>\n";
    else
        table(out, "cell-table", {"Centre x,y (m)", "Hitches", "Hitches/min", "Avg fps", "Frames"}, rows);
}

// Two independent parts under one heading: the hitch log of the latest run, and the map cells of
// the insight store. Either can be empty while the other is shown.
void hitch_section(std::string& out, const ReportInput& in) {
    out += "<section id=\"hitches\"><h2>Where the game hitches</h2>\n";
    if (in.hitches.empty()) {
        out += "<p class=\"empty\">No hitches in the hitch log.</p>\n";
    } else {
        // The option values of the filter repeat the words of kCauseKeys. The same words go into
        // each row's data-causes below, so a changed key has to be changed in both places.
        out += "<p>The last " + std::to_string(in.hitches.size()) +
               " hitches of the mod's latest run, at the player's position (metres; north is up), coloured by what "
               "went with each.</p>\n"
               "<div class=\"chart\" id=\"chart-hitch-map\"></div>\n"
               "<p class=\"pick\"><label>Show <select id=\"hitch-filter\"><option value=\"\">every hitch</option>"
               "<option value=\"fast_driving\">fast driving</option><option value=\"fast_turn\">fast camera "
               "turns</option><option value=\"weather\">rain, storm or fog</option><option value=\"damping\">damper "
               "on</option><option value=\"none\">nothing of these</option></select></label> "
               "<span id=\"hitch-count\"></span></p>\n";
        std::vector<std::vector<Cell>> rows;
        std::vector<std::string> attrs;
        for (const Hitch& h : in.hitches) {
            std::string causes, words;
            // Builds two lists from the same causes: keys joined by spaces for the row attribute
            // and words joined by commas for the last column. Fast driving in rain gives
            // "fast_driving weather" and "fast driving, bad weather".
            for (HitchCause c : hitch_causes(h)) {
                causes += std::string(causes.empty() ? "" : " ") + kCauseKeys[static_cast<int>(c)];
                words += std::string(words.empty() ? "" : ", ") + kCauseWords[static_cast<int>(c)];
            }
            attrs.push_back(" data-causes=\"" + causes + "\"");
            // Vehicles come before peds here, as in the headings but unlike the columns of
            // hitches.csv. The time is turned from ms into seconds, so 83460 is shown as 83.5.
            rows.push_back({{fixed(static_cast<double>(h.t_ms) / 1000.0, 1)}, {fixed(h.frame_ms, 2)},
                            {fixed(h.x, 1)}, {fixed(h.y, 1)}, {h.tier, false}, {fixed(h.speed, 1)},
                            {h.in_vehicle ? "yes" : "no", false}, {fixed(h.cam_turn, 0)}, {h.weather, false},
                            {h.damping ? "on" : "off", false}, {std::to_string(h.vehicles)},
                            {std::to_string(h.peds)}, {std::to_string(h.objects)}, {words, false}});
        }
        out += "<div class=\"scroll\">";
        table(out, "hitch-table",
              {"Time s", "Frame ms", "x m", "y m", "Tier", "Speed m/s", "In vehicle", "Camera °/s", "Weather",
               "Damper", "Vehicles", "Peds", "Objects", "With"},
              rows, attrs);
        out += "</div>\n";
    }
    out += "<h3>Hitches per minute by 200 m map cell (all sessions)</h3>\n";
    // The order of the two tests matters: the cells may be looked at only when the store was read.
    if (!in.insights || in.insights->cells.empty())
        out += "<p class=\"empty\">The insight store has no map cells yet.</p>\n";
    else
        worst_cells(out, *in.insights);
    out += "</section>\n";
}

// Writes totals, tiers and play conditions from the store. A store that was not read ends the
// section early, closing its tag on the way out; a store that was read but is empty still gets the
// tier table, filled with zeros.
void insight_section(std::string& out, const ReportInput& in) {
    out += "<section id=\"insights\"><h2>What the insight store learned</h2>\n";
    if (!in.insights) {
        out += "<p class=\"empty\">No insight data.</p></section>\n";
        return;
    }
    const InsightData& d = *in.insights;
    const FrameStat& all = d.overall;
    // The division is done in single precision, like the other derived figures, so that the
    // rounded text agrees with the insights report.
    out += "<p id=\"totals\">Sessions " + std::to_string(d.sessions) + " &middot; play " +
           fixed(static_cast<float>(d.play_ms) / 60000.0f, 0) + " min &middot; frames sampled " +
           std::to_string(all.frames) + " &middot; avg " + fixed(all.avg_fps(), 1) + " fps &middot; hitches " +
           fixed(all.hitches_per_min(), 1) + "/min &middot; jitter " + fixed(jitter_ms(all), 2) + " ms</p>\n";
    out += "<h3>Quality tiers</h3><div class=\"chart\" id=\"chart-tiers\"></div>\n";
    std::vector<std::vector<Cell>> rows;
    // The index ties the name to the record: kTierNames must list the tiers in the order of the
    // indexes in data.txt.
    for (int i = 0; i < 5; ++i) {
        const TierRecord& t = d.tiers[i];
        rows.push_back({{kTierNames[i], false}, {std::to_string(t.stat.frames)}, {fixed(t.stat.avg_fps(), 1)},
                        {fixed(low_fps(t.histogram, 0.01f), 1)}, {fixed(low_fps(t.histogram, 0.001f), 1)},
                        {fixed(t.stat.hitches_per_min(), 2)},
                        {fixed(static_cast<float>(t.time_ms) / 60000.0f, 1)},
                        {fixed(static_cast<float>(t.auto_ms) / 60000.0f, 1)}});
    }
    table(out, "tier-table",
          {"Tier", "Frames", "Avg fps", "1% low", "0.1% low", "Hitches/min", "Time (min)", "Auto-tune (min)"}, rows);
    out += "<h3>Play conditions</h3>\n";
    if (d.conditions.empty()) {
        out += "<p class=\"empty\">No play conditions recorded yet.</p>\n";
    } else {
        out += "<div class=\"chart\" id=\"chart-conditions\"></div>\n";
        // The same vector served the tier table; without clearing it the tiers would appear again
        // among the conditions.
        rows.clear();
        // Conditions come out in alphabetical order of their keys, as the map keeps them.
        for (const auto& [key, s] : d.conditions)
            rows.push_back({{key, false}, {std::to_string(s.frames)}, {fixed(s.avg_fps(), 1)},
                            {fixed(s.hitch_rate(), 2)}, {fixed(jitter_ms(s), 2)}, {fixed(s.hitches_per_min(), 2)}});
        table(out, "condition-table", {"Condition", "Frames", "Avg fps", "Hitches/1000", "Jitter ms", "Hitches/min"},
              rows);
    }
    out += "</section>\n";
}

// The list numbers its entries itself. read_advice has removed the numbers from the titles, so
// they don't appear twice.
void advice_section(std::string& out, const ReportInput& in) {
    out += "<section id=\"advice\"><h2>Advice (most useful first)</h2>\n";
    if (in.advice.empty()) {
        out += "<p class=\"empty\">No advice.</p>\n";
    } else {
        out += "<ol>\n";
        for (const AdviceEntry& a : in.advice)
            out += "<li><b class=\"title\">" + html_escape(a.title) + "</b><br><span class=\"body\">" +
                   html_escape(a.body) + "</span></li>\n";
        out += "</ol>\n";
    }
    out += "</section>\n";
}

// Writes the JSON object the page's script works from. Runs are objects with named members;
// hitches, cells, tiers and conditions are short arrays to save space, so their element order is
// part of the agreement with the script and can't be changed on one side alone.
void data_block(std::string& out, const ReportInput& in, const std::vector<uint64_t>& compare) {
    out += "<script type=\"application/json\" id=\"report-data\">{\"runs\":[";
    for (size_t i = 0; i < in.runs.size(); ++i) {
        const BenchRun& r = in.runs[i];
        out += std::string(i ? "," : "") + "{\"n\":" + std::to_string(r.number) + ",\"label\":" +
               json_string("#" + r.number_text + " " + r.tier) + ",\"avg\":" + fixed(r.avg_fps, 1) +
               ",\"low1\":" + fixed(r.low1_fps, 1) + ",\"low01\":" + fixed(r.low01_fps, 1) +
               ",\"p99\":" + fixed(r.p99_ms, 2) + ",\"stutter\":" + fixed(r.stutter_pct, 2);
        // Frame times; times as steps from the previous sample. A run number
        // that comes again later has its frames there (the file is the later run's).
        bool later = false;
        // True when the same number occurs further down the list. With runs 1, 2, 1 the first is
        // written without frames and the third with them.
        for (size_t k = i + 1; k < in.runs.size(); ++k) later = later || in.runs[k].number == r.number;
        auto s = in.samples.find(r.number);
        // A run without frames lacks both "dt" and "ms", while a file whose lines were all
        // rejected gives two empty arrays.
        if (s != in.samples.end() && !later) {
            out += ",\"dt\":[";
            uint64_t last = 0;
            for (size_t k = 0; k < s->second.size(); ++k) {
                const BenchSample& b = s->second[k];
                // The first step is counted from 0, so it is the first time itself: 5, 21, 38
                // become 5, 16, 17. A time that goes back gives 0, since the unsigned subtraction
                // would wrap round to a huge number.
                out += (k ? "," : "") + std::to_string(b.t_ms >= last ? b.t_ms - last : 0);
                last = b.t_ms;
            }
            out += "],\"ms\":[";
            // Runs over the same samples as "dt", so both arrays have equal length and the same
            // index means the same frame.
            for (size_t k = 0; k < s->second.size(); ++k) out += (k ? "," : "") + fixed(s->second[k].frame_ms, 3);
            out += "]";
        }
        out += "}";
    }
    out += "],\"compare\":[";
    for (size_t i = 0; i < compare.size(); ++i) out += (i ? "," : "") + std::to_string(compare[i]);
    out += "],\"hitches\":[";
    for (size_t i = 0; i < in.hitches.size(); ++i) {
        const Hitch& h = in.hitches[i];
        // The third element is the index of the first cause, which the script can look up in the
        // "causes" array written next. hitch_causes returns at least one entry, so element 0
        // exists.
        out += std::string(i ? "," : "") + "[" + fixed(h.x, 1) + "," + fixed(h.y, 1) + "," +
               std::to_string(static_cast<int>(hitch_causes(h)[0])) + "]";
    }
    out += "],\"causes\":[";
    // The count must equal the number of HitchCause values, and the keys must stand in the order
    // of the enum.
    for (int i = 0; i < 5; ++i) out += std::string(i ? "," : "") + json_string(kCauseKeys[i]);
    out += "]";
    // Without a store the members "cells", "tiers" and "conditions" are left out altogether, which
    // differs from present but empty arrays.
    if (in.insights) {
        const InsightData& d = *in.insights;
        out += ",\"cells\":[";
        bool first = true;
        for (const auto& [key, s] : d.cells) {
            // The cell is written by its indexes, not its centre in metres as in the table. The
            // rate goes through num because a very small time sum can make it infinite, which
            // would spoil the whole JSON text.
            out += std::string(first ? "" : ",") + "[" + std::to_string(key.first) + "," + std::to_string(key.second) +
                   "," + num(s.hitches_per_min()) + "," + std::to_string(s.hitches) + "," + std::to_string(s.frames) +
                   "]";
            first = false;
        }
        out += "],\"tiers\":[";
        for (int i = 0; i < 5; ++i)
            out += std::string(i ? "," : "") + "[" + json_string(kTierNames[i]) + "," +
                   num(d.tiers[i].stat.avg_fps()) + "," + num(d.tiers[i].stat.hitches_per_min()) + "]";
        out += "],\"conditions\":[";
        first = true;
        for (const auto& [key, s] : d.conditions) {
            out += std::string(first ? "" : ",") + "[" + json_string(key) + "," + num(s.avg_fps()) + "," +
                   num(s.hitches_per_min()) + "]";
            first = false;
        }
        out += "]";
    }
    out += "}</script>\n";
}

}  // namespace

// Works character by character over the original text, so the "&" of an entity it has just written
// is not escaped again. Single quotes pass unchanged, so the result fits element text and
// attributes in double quotes.
std::string html_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Returns the text with its surrounding quotes, ready to be placed as a JSON value.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    // Read as unsigned so that the bytes of UTF-8 characters, 0x80 and above, don't look negative
    // and fall under the control character test; they are copied unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '<') {
            out += "\\u003c";  // no "</script>" inside the data block
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Puts the page together from top to bottom. The order matters at the end: inline scripts run as
// the browser reaches them, so the sections and the data block must come before the script that
// uses them, and the chart library before the report's own script.
std::string build_page(const ReportInput& in, const std::vector<uint64_t>& compare) {
    std::string out;
    out += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>quorl_fps report</title>\n<style>\n";
    // Styles and scripts are copied into the page instead of linked, which lets the file be moved
    // or opened on its own.
    out += kUplotCss;
    out += "\n";
    out += kReportCss;
    out += "</style>\n</head><body>\n<header><h1>quorl_fps report</h1><p class=\"folder\">" +
           html_escape(in.game_dir) + "</p></header>\n";
    // Problems stand above the sections, so a reader learns what was left out before looking at
    // the figures.
    if (!in.notes.empty()) {
        out += "<ul id=\"notes\">\n";
        for (const std::string& n : in.notes) out += "<li>" + html_escape(n) + "</li>\n";
        out += "</ul>\n";
    }
    runs_section(out, in);
    // Left out without runs, so the script can't count on the elements of this section being
    // there.
    if (!in.runs.empty()) compare_section(out);
    hitch_section(out, in);
    insight_section(out, in);
    advice_section(out, in);
    // The licence text is shown in the page because the library's code is copied into it.
    out += "<footer><details><summary>Charts drawn with uPlot (MIT licence)</summary><pre>" +
           html_escape(kUplotLicense) + "</pre></details></footer>\n";
    data_block(out, in, compare);
    out += "<script>\n";
    out += kUplotJs;
    out += "\n</script>\n<script>\n";
    out += kReportJs;
    out += "\n</script>\n</body></html>\n";
    return out;
}

}  // namespace report
