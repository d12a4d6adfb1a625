// The game's reader of DirectDraw Surface files: the uncompressed 32-bit
// layouts (RGB with or without alpha, each channel one byte of the pixel
// word, in any order the masks give), first mip level only. Every header
// field the layout depends on is checked; a file that is not such a DDS is
// refused with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Pixels as 8-bit red, green, blue, alpha, rows top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

bool read_dds(std::string_view file, RgbaImage* out, std::string* error);

}  // namespace sim
