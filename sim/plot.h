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

// The font the plot's text is drawn with; empty when none is found (the plot
// then has no text).
std::string plot_font_path();

}  // namespace sim
