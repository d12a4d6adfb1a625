/*
 * Turns a session's timeline into one picture, held as RGBA pixels. draw_plot first fixes the time
 * and frame-time scales from the frames, and x_of and y_of then place everything drawn inside the
 * axes. It paints from back to front, since later fills cover earlier ones: tier bands, grid,
 * frame times, target, axes, hitches, benchmark bars and the legend. The band pass also notes
 * which tiers it painted, and the legend lists just those. write_plot draws the same pixels and
 * hands them to the PNG writer.
 */
#include "plot.h"

#include "canvas.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace sim {

namespace {

constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kInk{45, 45, 52};
constexpr Rgb kGrid{218, 220, 228};
constexpr Rgb kRange{92, 128, 190};
constexpr Rgb kMean{22, 44, 96};
constexpr Rgb kTarget{16, 150, 72};
constexpr Rgb kHitch{214, 39, 40};
constexpr Rgb kBench{96, 64, 150};

// Tier bands, lightest colours for the prettiest tiers.
constexpr std::pair<const char*, Rgb> kTierColours[] = {
    {"ULTRA", {236, 230, 250}}, {"HIGH", {220, 236, 252}}, {"MEDIUM", {222, 244, 222}},
    {"LOW", {253, 241, 204}},   {"POTATO", {252, 222, 214}},
};
constexpr Rgb kOtherTier{232, 232, 232};
// Where the game dropped the mod's modifier (interiors): grey, hatched.
constexpr Rgb kDropped{236, 236, 236};
constexpr Rgb kDroppedHatch{176, 176, 184};
constexpr const char* kDroppedLabel = "interior: modifier dropped by the game";

// A band of kDropped with diagonal hatching, the lines 8 px apart.
void fill_dropped(Canvas& c, int x0, int y0, int x1, int y1) {
    c.fill(x0, y0, x1, y1, kDropped);
    // The pattern depends on canvas coordinates and not on the band's corner, so the hatching of
    // neighbouring bands runs on without a break.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if ((x + y) % 8 == 0) c.fill(x, y, x + 1, y + 1, kDroppedHatch);
}

// The smallest step of 1, 2, 2.5 or 5 times a power of ten that gives at most
// `count` steps over `span`.
double nice_step(double span, int count) {
    // The span must be above zero, or the logarithm has no finite value. For a span of 33.3 and 7
    // steps, raw is 4.76 and power is 1, so the answer is 5.
    double raw = span / count, power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    // The loop normally ends by 10 * power; this covers rounding in log10 and pow that leaves that
    // product a hair below raw.
    return 10 * power;
}

// Time ticks fall on whole seconds, minutes and their usual halves.
double time_step(double span, int count) {
    // A span of 100 s with 12 steps gives 10 s, since 5 s would need 20 steps. Spans over twelve
    // hours at that count fall through to nice_step.
    for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0})
        if (span / s <= count) return s;
    return nice_step(span, count);
}

std::string time_label(double s, double step) {
    // The step picks the format, not the time itself, so all labels on one axis look alike: 90 s
    // reads "90 s" with a 30 s step and "1:30" with a step of a minute or more. Minutes run on
    // past 59.
    if (step < 60) return fixed(s, 0) + " s";
    int m = static_cast<int>(std::lround(s)) / 60, sec = static_cast<int>(std::lround(s)) % 60;
    return std::to_string(m) + ":" + (sec < 10 ? "0" : "") + std::to_string(sec);
}

// The frames that touch one pixel column. The starting lo and hi lie outside the range of real
// frame times, so the first frame replaces both; n of zero marks a column without frames, whose
// other fields must not be read.
struct Column {
    float lo = 1e30f, hi = -1, sum = 0;
    uint32_t n = 0;
};

}  // namespace

Rgb tier_colour(const std::string& tier) {
    for (const auto& [name, colour] : kTierColours)
        if (tier == name) return colour;
    return kOtherTier;
}

std::string plot_font_path() { return font_path(false); }

std::vector<TierBand> tier_bands(const Timeline& tl, double end) {
    // The last band is open to the end until a tier event closes it at its own time, so the bands
    // join without gaps if the events come in time order. With an end of 60 and LOW at 20, the
    // result is ULTRA from 0 to 20 and LOW from 20 to 60. An event at 0 leaves an empty first
    // band, which draw_plot skips.
    std::vector<TierBand> out{{0.0, end, "ULTRA", false}};
    for (const Event& e : tl.events()) {
        if (e.kind != EventKind::Tier) continue;
        out.back().to = e.t;
        out.push_back({e.t, end, e.to, e.game_dropped});
    }
    return out;
}

std::string benchmark_label(double ran_s, double asked_s, const std::string& result) {
    std::string ran = fixed(ran_s, 0);
    // A run ends at the first update step at or after its time: 60.2 s is a 60 s run.
    if (std::fabs(ran_s - asked_s) < 1) return "benchmark " + fixed(asked_s, 0) + " s: " + result;
    return "benchmark " + ran + " s (of " + fixed(asked_s, 0) + " s): " + result;
}

std::vector<uint8_t> draw_plot(const PlotInput& in) {
    // The font is loaded on the first call and kept for the life of the process.
    static const Font font(plot_font_path());
    Canvas c(kPlotWidth, kPlotHeight, kBackground);
    const int left = 84, right = kPlotWidth - 28, top = 76, bottom = kPlotHeight - 58;
    const int pw = right - left, ph = bottom - top;

    const Timeline empty;
    // Without a timeline an empty one stands in, so the axes, the legend and one ULTRA band are
    // still drawn.
    const Timeline& tl = in.timeline ? *in.timeline : empty;
    const auto& frames = tl.frames();
    // At least one second, so that x_of never divides by zero.
    double end = frames.empty() ? 1.0 : std::max(frames.back().first, 1.0);
    double target_ms = in.target_fps > 0 ? 1000.0 / in.target_fps : 0;

    // The frame-time scale covers all but the rarest frames; longer ones are
    // cut at the top, where hitch marks show them.
    std::vector<float> sorted;
    sorted.reserve(frames.size());
    for (const auto& f : frames) sorted.push_back(f.second);
    std::sort(sorted.begin(), sorted.end());
    // Up to 1000 frames this picks the longest one. With 2000 frames it picks index 1998, which
    // leaves one frame above the scale's basis.
    double high = sorted.empty() ? target_ms : sorted[std::min(sorted.size() - 1, sorted.size() * 999 / 1000)];
    // The floor of 1 ms keeps the step above zero when there is neither a target nor a frame. At
    // 60 fps with short frames the span is 33.3 ms, the step 5 and y_max 35, a whole number of
    // steps.
    double y_step = nice_step(std::max({target_ms * 2, high * 1.15, 1.0}), 7);
    double y_max = std::ceil(std::max({target_ms * 2, high * 1.15, 1.0}) / y_step) * y_step;

    auto x_of = [&](double t) { return left + t / end * pw; };
    // Longer frames are held at y_max, so no frame time is drawn above the plot's top edge.
    auto y_of = [&](double ms) { return bottom - std::min(ms, y_max) / y_max * ph; };

    // Tier bands; where the game dropped the mod's modifier, hatched grey.
    const std::vector<TierBand> bands = tier_bands(tl, end);
    std::vector<std::string> seen_tiers;
    bool seen_dropped = false;
    for (size_t i = 0; i < bands.size(); ++i) {
        const TierBand& b = bands[i];
        int x0 = static_cast<int>(std::lround(x_of(b.from))), x1 = static_cast<int>(std::lround(x_of(b.to)));
        // A band that rounds to no width is left out, and out of the legend too. The last band is
        // kept and gets at least one pixel, so the tier in force at the end still shows.
        if (x1 <= x0 && i + 1 < bands.size()) continue;
        if (b.game_dropped) {
            fill_dropped(c, x0, top, std::max(x1, x0 + 1), bottom);
            seen_dropped = true;
            continue;
        }
        c.fill(x0, top, std::max(x1, x0 + 1), bottom, tier_colour(b.tier));
        if (std::find(seen_tiers.begin(), seen_tiers.end(), b.tier) == seen_tiers.end()) seen_tiers.push_back(b.tier);
    }

    // Grid and frame-time ticks.
    for (double v = 0; v <= y_max + 1e-9; v += y_step) {
        int y = static_cast<int>(std::lround(y_of(v)));
        c.fill(left, y, right, y + 1, kGrid, 0.9);
        std::string label = fixed(v, y_step < 1 ? 1 : 0);
        font.draw(c, label, left - 10 - font.width(label, 14), y + 5, 14, kInk);
    }
    double t_step = time_step(end, 12);
    // The small allowance keeps the last tick when repeated adding lands just past the end.
    for (double t = 0; t <= end + 1e-9; t += t_step) {
        int x = static_cast<int>(std::lround(x_of(t)));
        c.fill(x, top, x + 1, bottom, kGrid, 0.6);
        c.fill(x, bottom, x + 1, bottom + 6, kInk);
        std::string label = time_label(t, t_step);
        font.draw(c, label, x - font.width(label, 14) / 2, bottom + 22, 14, kInk);
    }

    // Frame times: each pixel column's range, and its mean as a line.
    std::vector<Column> cols(pw);
    for (const auto& [t, ms] : frames) {
        // A frame is stamped with its end, so it covers the time from t minus its length up to t.
        // In a 100 s session the 1488 columns give 14.88 per second, and a 500 ms frame ending at
        // 10 s fills columns 141 to 148.
        int a = static_cast<int>(std::floor(x_of(std::max(0.0, t - ms / 1000.0)))) - left;
        int b = static_cast<int>(std::floor(x_of(t))) - left;
        // The last frame ends exactly at the right edge, one column past the array, so the range
        // is clipped.
        for (int x = std::max(a, 0); x <= std::min(b, pw - 1); ++x) {
            Column& col = cols[x];
            col.lo = std::min(col.lo, ms);
            col.hi = std::max(col.hi, ms);
            // A frame counts once in each column it touches, whatever share of the column it
            // fills.
            col.sum += ms;
            ++col.n;
        }
    }
    for (int x = 0; x < pw; ++x) {
        if (!cols[x].n) continue;
        // Pixel rows grow downwards, so the longest frame gives the upper end. The extra row in
        // the fill keeps a column visible when its lowest and highest are equal.
        int y0 = static_cast<int>(std::lround(y_of(cols[x].hi))), y1 = static_cast<int>(std::lround(y_of(cols[x].lo)));
        c.fill(left + x, y0, left + x + 1, y1 + 1, kRange, 0.55);
    }
    // A value of -1 means that the column before had no frames, so the mean line breaks there
    // instead of bridging the gap.
    int prev_y = -1;
    for (int x = 0; x < pw; ++x) {
        if (!cols[x].n) {
            prev_y = -1;
            continue;
        }
        int y = static_cast<int>(std::lround(y_of(cols[x].sum / cols[x].n)));
        // Each column reaches from the previous mean to its own, which joins steep jumps into one
        // line. Going from row 300 to 340 fills rows 299 to 340.
        int a = prev_y < 0 ? y : std::min(prev_y, y), b = prev_y < 0 ? y : std::max(prev_y, y);
        c.fill(left + x, a - 1, left + x + 1, b + 1, kMean);
        prev_y = y;
    }

    // The target frame time, dashed.
    if (target_ms > 0 && target_ms < y_max) {
        int y = static_cast<int>(std::lround(y_of(target_ms)));
        for (int x = left; x < right; x += 14) c.fill(x, y - 1, std::min(x + 9, right), y + 1, kTarget);
    }

    // Axes.
    c.fill(left, top, left + 1, bottom + 1, kInk);
    c.fill(left, bottom, right, bottom + 1, kInk);
    font.draw(c, "frame time (ms)", 12, top - 12, 14, kInk);
    std::string x_title = "simulated time";
    font.draw(c, x_title, left + pw / 2.0 - font.width(x_title, 15) / 2, kPlotHeight - 10, 15, kInk);

    // Hitches: a mark at the top of the plot for each.
    for (const Event& e : tl.events()) {
        if (e.kind != EventKind::Hitch) continue;
        int x = static_cast<int>(std::lround(x_of(e.t)));
        // A triangle pointing down, narrowing from 11 pixels in its first row to 3 in its ninth.
        for (int j = 0; j < 9; ++j) c.fill(x - (8 - j) / 2 - 1, top + 1 + j, x + (8 - j) / 2 + 2, top + 2 + j, kHitch);
    }

    // Benchmark runs: a bar above the plot from start to end (or to the
    // session's end when it did not finish).
    double bench_from = -1, bench_seconds = 0;
    auto bench_bar = [&](double from, double to, const std::string& label) {
        int x0 = static_cast<int>(std::lround(x_of(from))), x1 = static_cast<int>(std::lround(x_of(to)));
        // At least two pixels wide, so that a very short run can still be seen.
        c.fill(x0, top - 10, std::max(x1, x0 + 2), top - 3, kBench);
        // A label that would run past the plot's right edge ends at it.
        font.draw(c, label, std::max<double>(left, std::min<double>(x0, right - font.width(label, 13))), top - 15, 13,
                  kBench);
    };
    for (const Event& e : tl.events()) {
        if (e.kind == EventKind::BenchStart) {
            // A start while another run is open closes that run's bar here. Below zero, bench_from
            // means no open run, and an end event without one is ignored.
            if (bench_from >= 0) bench_bar(bench_from, e.t, "benchmark (replaced)");
            bench_from = e.t;
            bench_seconds = e.seconds;
        } else if (e.kind == EventKind::BenchEnd && bench_from >= 0) {
            bench_bar(bench_from, e.t, benchmark_label(e.t - bench_from, bench_seconds, e.text));
            bench_from = -1;
        }
    }
    if (bench_from >= 0) bench_bar(bench_from, end, "benchmark (running)");

    // Title and legend.
    font.draw(c, in.title, left, 30, 20, kInk);
    struct Item {
        std::string label;
        Rgb colour;
        int kind;  // 0 band, 1 line, 2 dashed line, 3 mark, 4 bar, 5 hatched band
    };
    std::vector<Item> items;
    // Tiers appear in the order in which they were first painted.
    for (const std::string& t : seen_tiers) items.push_back({t, tier_colour(t), 0});
    if (seen_dropped) items.push_back({kDroppedLabel, kDropped, 5});
    items.push_back({"mean", kMean, 1});
    items.push_back({"range", kRange, 0});
    if (target_ms > 0)
        items.push_back({"target " + fixed(target_ms, 1) + " ms (" + fixed(in.target_fps, 0) + " fps)", kTarget, 2});
    items.push_back({"hitch (" + fixed(kHitchMs, 0) + " ms or more)", kHitch, 3});
    bool benchmarks = std::any_of(tl.events().begin(), tl.events().end(),
                                  [](const Event& e) { return e.kind == EventKind::BenchStart; });
    if (benchmarks) items.push_back({"benchmark", kBench, 4});
    // One row right of the title, right-aligned; the items that don't fit
    // there go on a second row below it, also right-aligned.
    auto item_width = [&](const Item& it) { return 22 + font.width(it.label, 14) + 18; };
    const double row_from = left + font.width(in.title, 20) + 24;
    std::vector<int> row(items.size(), 0);
    double widths[2] = {0, 0};
    for (size_t i = 0; i < items.size(); ++i) {
        // Once one item has moved to the second row, all later ones follow, which keeps the
        // legend's order.
        int r = i > 0 && row[i - 1] == 1 ? 1 : 0;
        // The 18 added back is the gap after the row's last item, which needs no room. The first
        // item stays on the top row however long the title is.
        if (r == 0 && right + 18 - (widths[0] + item_width(items[i])) < row_from && i > 0) r = 1;
        row[i] = r;
        widths[r] += item_width(items[i]);
    }
    double row_x[2] = {right - widths[0] + 18, right - widths[1] + 18};
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        // A reference, so advancing x at the end of the loop moves the start of the next item on
        // the same row.
        double& x = row_x[row[i]];
        int ix = static_cast<int>(std::lround(x)), y = row[i] == 0 ? 24 : 46;
        switch (it.kind) {
        case 0:
            // The range swatch uses the same opacity as the columns in the plot, so the two
            // colours match.
            c.fill(ix, y - 8, ix + 16, y + 6, it.colour, it.label == "range" ? 0.55 : 1);
            c.fill(ix, y - 8, ix + 16, y - 7, kGrid);
            c.fill(ix, y + 5, ix + 16, y + 6, kGrid);
            break;
        case 1: c.fill(ix, y - 2, ix + 16, y + 1, it.colour); break;
        case 2:
            c.fill(ix, y - 2, ix + 6, y, it.colour);
            c.fill(ix + 10, y - 2, ix + 16, y, it.colour);
            break;
        case 3:
            for (int j = 0; j < 9; ++j) c.fill(ix + 8 - (8 - j) / 2 - 1, y - 6 + j, ix + 8 + (8 - j) / 2 + 2, y - 5 + j, it.colour);
            break;
        case 4: c.fill(ix, y - 4, ix + 16, y + 3, it.colour); break;
        case 5:
            fill_dropped(c, ix, y - 8, ix + 16, y + 6);
            c.fill(ix, y - 8, ix + 16, y - 7, kGrid);
            c.fill(ix, y + 5, ix + 16, y + 6, kGrid);
            break;
        }
        font.draw(c, it.label, x + 22, y + 5, 14, kInk);
        x += 22 + font.width(it.label, 14) + 18;
    }
    // The canvas is local and not used again, so its buffer can be given away.
    return std::move(c.pixels());
}

bool write_plot(const std::string& path, const PlotInput& in, std::string* error) {
    return write_png(path, kPlotWidth, kPlotHeight, draw_plot(in), error);
}

}  // namespace sim
