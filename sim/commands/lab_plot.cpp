/*
 * Draws scenario results as stacked panels and writes them as PNG files. write_lab_plots chooses
 * between one picture and a folder of them; draw_lab_plot sizes the canvas by adding up
 * panel_height, then has draw_panel fill one panel after another from the top. Tiers and seconds
 * are first turned into joined time spans, which draw_panel maps to pixels. panel_height and
 * draw_panel must agree on the number and height of the lanes, or panels overlap or run off the
 * canvas.
 */
#include "lab_plot.h"

#include "canvas.h"
#include "plot.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace sim::lab {

namespace {

constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kInk{45, 45, 52};
constexpr Rgb kGrid{218, 220, 228};
constexpr Rgb kStep{22, 44, 96};
constexpr Rgb kOracle{120, 120, 128};
constexpr Rgb kLighter{214, 39, 40};
constexpr Rgb kBelow{230, 140, 20};

constexpr int kLeft = 150, kRight = kLabPlotWidth - 30;
constexpr int kRowH = 18;                        // one tier's row in a lane
constexpr int kLaneH = kRowH * static_cast<int>(kTiers.size());
constexpr int kMarksH = 8;                       // the strip of seconds below target under a lane
constexpr int kLaneGap = 34;
constexpr int kTitleH = 64, kAxisH = 40;

int panel_height(const ScenarioResult& r) {
    int lanes = 1;
    // A mode may have several runs, one per clock phase. r.mode() returns the first, so comparing
    // addresses counts each mode once: two modes at three phases make 1 + 2 = 3 lanes.
    for (const ModeResult& m : r.modes) lanes += &m == r.mode(m.mode);
    return kTitleH + lanes * (kLaneH + kMarksH + kLaneGap) + kAxisH;
}

// A lane's tiers over time: (start, end, tier) spans.
struct Span {
    double from, to;
    int tier;
};

// Adds a span, joined to the one before when it has the same tier, so that
// a tier held for a while is drawn in one piece.
void add_span(std::vector<Span>* spans, Span s) {
    if (!spans->empty() && spans->back().tier == s.tier)
        spans->back().to = s.to;
    else
        spans->push_back(s);
}

// Entry i starts at i * stretch_s, and the last one ends with the run. Three 10 s stretches in a
// 25 s run give 0-10, 10-20 and 20-25, before equal neighbours are joined.
std::vector<Span> oracle_spans(const ScenarioResult& r) {
    std::vector<Span> out;
    for (size_t i = 0; i < r.oracle.size(); ++i) {
        double to = i + 1 == r.oracle.size() ? r.length_s : (i + 1) * r.stretch_s;
        add_span(&out, {i * r.stretch_s, to, r.oracle[i]});
    }
    return out;
}

std::vector<Span> mode_spans(const ModeResult& m) {
    std::vector<Span> out;
    double from = 0;
    for (const SecondRow& row : m.seconds) {
        // A row's t is its end, so it starts where the row before it ended. tier_index gives -1
        // for an unknown name, which max turns into row 0, as a negative row would be drawn above
        // the lane.
        add_span(&out, {from, row.t, std::max(0, tier_index(row.tier))});
        from = row.t;
    }
    return out;
}

// The spans of time made of the seconds for which `pick(row, its start)`
// holds, joined where they meet.
template <class Pick>
std::vector<std::pair<double, double>> seconds_where(const std::vector<SecondRow>& seconds, Pick pick) {
    std::vector<std::pair<double, double>> out;
    double from = 0;
    for (const SecondRow& row : seconds) {
        if (pick(row, from)) {
            // Exact comparison works, as both numbers are copies of the same row's t. With rows
            // ending at 1, 2, 3 and 4 and all but the third picked, the result is 0-2 and 3-4.
            if (!out.empty() && out.back().second == from)
                out.back().second = row.t;
            else
                out.emplace_back(from, row.t);
        }
        from = row.t;
    }
    return out;
}

void draw_panel(Canvas& c, const Font& font, const ScenarioResult& r, int top) {
    const int pw = kRight - kLeft;
    // At least one second, so that x_of does not divide by zero. In a 60 s run, t = 30 gives 150 +
    // 0.5 * 1420 = 860.
    double end = std::max(r.length_s, 1.0);
    auto x_of = [&](double t) { return kLeft + t / end * pw; };

    std::string title = r.name + ": " + fixed(r.length_s, 0) + " s, target " + fixed(r.target_fps, 0) +
                        " fps; the oracle is the prettiest tier that held the target over each " +
                        fixed(r.stretch_s, 0) + " s";
    font.draw(c, title, kLeft, top + 30, 20, kInk);
    std::string legend =
        "dark line: the tier in effect      grey line: the oracle's tier      shaded red: lighter than the oracle      "
        "orange marks: a second below the target";
    font.draw(c, legend, kLeft, top + 52, 14, kInk);

    struct Lane {
        std::string label, detail;
        std::vector<Span> spans;
        const ModeResult* mode;
    };
    // The null mode keeps the shading, the comparison line and the marks off the oracle's own
    // lane.
    std::vector<Lane> lanes{{"oracle", "", oracle_spans(r), nullptr}};
    for (const ModeResult& m : r.modes) {
        if (&m != r.mode(m.mode)) continue;  // the other clock phases
        const Measures& x = m.measures;
        std::string detail = "auto-tune, " + m.mode + " mode: " + fixed(x.lighter_s, 0) +
                             " s lighter than the oracle, " + std::to_string(x.below_s) + " s below the target, " +
                             std::to_string(x.changes) + " tier changes";
        lanes.push_back({m.mode, detail, mode_spans(m), &m});
    }
    std::vector<Span> oracle = oracle_spans(r);

    int y = top + kTitleH;
    for (const Lane& lane : lanes) {
        // Rows of the tiers, each in its band colour, named at the left.
        for (size_t t = 0; t < kTiers.size(); ++t) {
            int ry = y + static_cast<int>(t) * kRowH;
            c.fill(kLeft, ry, kRight, ry + kRowH, tier_colour(kTiers[t]));
            // Painted over the last pixel row of the band, so it has to follow the band's fill.
            c.fill(kLeft, ry + kRowH - 1, kRight, ry + kRowH, kGrid);
            font.draw(c, kTiers[t], kLeft - 8 - font.width(kTiers[t], 12), ry + 13, 12, kInk);
        }
        font.draw(c, lane.label, 12, y + kLaneH / 2 + 2, 17, kInk);
        if (!lane.detail.empty()) font.draw(c, lane.detail, kLeft, y - 6, 13, kInk);

        auto row_mid = [&](int tier) { return y + tier * kRowH + kRowH / 2.0; };
        // The order of painting matters: shading first, then the oracle's line, and the mode's
        // step line last, so that it stays visible where both lie on the same tier.
        if (lane.mode) {
            // Time lighter than the oracle, shaded over the lane's height.
            for (const auto& [a, b] : seconds_where(lane.mode->seconds, [&](const SecondRow& row, double from) {
                     return lighter_than_oracle(row, from, r.oracle, r.stretch_s);
                 }))
                c.fill_area(x_of(a), y, x_of(b), y + kLaneH, kLighter, 0.28);
            // The oracle's tier as a thin grey line, for comparison.
            for (const Span& s : oracle)
                c.fill_area(x_of(s.from), row_mid(s.tier) - 1, x_of(s.to), row_mid(s.tier) + 1, kOracle, 0.7);
            // Seconds below the target.
            for (const auto& [a, b] : seconds_where(lane.mode->seconds, [&](const SecondRow& row, double from) {
                     // Only whole seconds count, with 1e-9 for rounding: a last row from 59 to
                     // 59.4 gets no mark, whatever its fps.
                     return row.t - from >= 1 - 1e-9 && row.fps < r.target_fps;
                 }))
                c.fill_area(x_of(a), y + kLaneH + 2, x_of(b), y + kLaneH + kMarksH, kBelow);
        }
        // The tier as a step line.
        for (size_t i = 0; i < lane.spans.size(); ++i) {
            const Span& s = lane.spans[i];
            c.fill_area(x_of(s.from), row_mid(s.tier) - 2, x_of(s.to), row_mid(s.tier) + 2, kStep);
            // The upright of the step, from one row's middle to the other's. It runs 2 pixels past
            // both, to cover the ends of the 4 pixel high bars.
            if (i > 0 && lane.spans[i - 1].tier != s.tier) {
                double a = row_mid(lane.spans[i - 1].tier), b = row_mid(s.tier);
                c.fill_area(x_of(s.from) - 1.5, std::min(a, b) - 2, x_of(s.from) + 1.5, std::max(a, b) + 2, kStep);
            }
        }
        // The same sum as in panel_height; the two must change together.
        y += kLaneH + kMarksH + kLaneGap;
    }

    // The time axis under the lanes.
    int axis = y - kLaneGap + 6;
    double step = end <= 90 ? 10 : end <= 300 ? 30 : 60;
    // The tolerance keeps the tick at the very end when rounding leaves the length just short of a
    // multiple of the step.
    for (double t = 0; t <= end + 1e-9; t += step) {
        int x = static_cast<int>(std::lround(x_of(t)));
        c.fill(x, top + kTitleH, x + 1, axis, kGrid, 0.5);
        c.fill(x, axis, x + 1, axis + 6, kInk);
        int m = static_cast<int>(std::lround(t)) / 60, s = static_cast<int>(std::lround(t)) % 60;
        // Runs of up to 90 s are labelled in seconds, longer ones in minutes: t = 90 gives 1:30,
        // and the added 0 makes t = 120 read 2:00.
        std::string label = step < 60 && end <= 90 ? fixed(t, 0) + " s"
                                                    : std::to_string(m) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
        font.draw(c, label, x - font.width(label, 13) / 2, axis + 21, 13, kInk);
    }
    c.fill(kLeft, axis, kRight, axis + 1, kInk);
    font.draw(c, "simulated time (min:s)", kRight - font.width("simulated time (min:s)", 13), axis + 36, 13, kInk);
}

}  // namespace

std::vector<uint8_t> draw_lab_plot(const std::vector<const ScenarioResult*>& results, int* height) {
    // Static, so the font is set up once, at the first call, and kept for later pictures.
    static const Font font(plot_font_path());
    int h = 0;
    for (const ScenarioResult* r : results) h += panel_height(*r);
    *height = std::max(h, 1);
    // With no results this is a blank canvas one pixel high.
    Canvas c(kLabPlotWidth, *height, kBackground);
    int top = 0;
    for (const ScenarioResult* r : results) {
        draw_panel(c, font, *r, top);
        top += panel_height(*r);
        if (top < *height) c.fill(0, top - 1, kLabPlotWidth, top, kGrid);
    }
    return std::move(c.pixels());
}

bool write_lab_plots(const std::string& path, const std::vector<ScenarioResult>& results,
                     std::vector<std::string>* written, std::string* error) {
    // `written` gets the file only after write_png has succeeded, so it stays true when a later
    // picture fails.
    auto write = [&](const std::string& file, const std::vector<const ScenarioResult*>& which) {
        int h = 0;
        std::vector<uint8_t> px = draw_lab_plot(which, &h);
        if (!write_png(file, kLabPlotWidth, h, px, error)) return false;
        written->push_back(file);
        return true;
    };
    fs::path p(path);
    if (p.extension() == ".png") {
        std::vector<const ScenarioResult*> all;
        for (const ScenarioResult& r : results) all.push_back(&r);
        return write(path, all);
    }
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) {
        *error = "can't create " + path + ": " + ec.message();
        return false;
    }
    // With several targets, a picture of each.
    bool several = false;
    // Once a target differs from the first, file names carry it, as in name-60fps.png, so that a
    // scenario run at 30 and 60 fps does not overwrite its own picture. An empty list skips the
    // loop, so results[0] is not read then.
    for (const ScenarioResult& r : results) several |= r.target_fps != results[0].target_fps;
    for (const ScenarioResult& r : results)
        if (!write((p / (r.name + (several ? "-" + fixed(r.target_fps, 0) + "fps" : "") + ".png")).string(), {&r}))
            return false;
    return true;
}

}  // namespace sim::lab
