// One picture of a session: frame times over simulated time (each pixel
// column's range and mean), the target frame time, the mod's tiers as
// coloured bands, hitch marks and benchmark spans, with axes and a legend.
// Drawn into an RGBA buffer with DejaVu Sans through stb_truetype and written
// as PNG with stb_image_write.
#pragma once

#include "canvas.h"
#include "record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct PlotInput {
    std::string title;
    double target_fps = 60;
    const Timeline* timeline = nullptr;
};

inline constexpr int kPlotWidth = 1600, kPlotHeight = 600;

// RGBA pixels, kPlotWidth × kPlotHeight, rows from the top.
std::vector<uint8_t> draw_plot(const PlotInput& in);
bool write_plot(const std::string& path, const PlotInput& in, std::string* error);

// The colour of a tier's band ("ULTRA" … "POTATO"; grey for any other name),
// lightest for the prettiest tiers.
Rgb tier_colour(const std::string& tier);

// The tiers' background bands of a timeline that ends at `end` s: from its
// start (ULTRA until the first tier event), one band per tier in force. A
// band of no modifier that began with the game dropping the mod's modifier
// at an interior's door is `game_dropped`: the game's look there is none the
// mod chose.
struct TierBand {
    double from = 0, to = 0;
    std::string tier;
    bool game_dropped = false;
};
std::vector<TierBand> tier_bands(const Timeline& timeline, double end);

// The label of a benchmark run's bar: what ran, "benchmark 60 s: {result}",
// and for a run that ran for another time than it was started for
// "benchmark 36 s (of 60 s): {result}". `ran_s` is from its start message to
// its result.
std::string benchmark_label(double ran_s, double asked_s, const std::string& result);

// The font the plot's text is drawn with; empty when none is found (the plot
// then has no text).
std::string plot_font_path();

}  // namespace sim
