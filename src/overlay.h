// The overlay: a panel with the frame rate, lows, details, tier and governor
// state, a tip, the benchmark countdown and a frame-time graph, drawn from the
// mod's own pixel font. Its textures (one per glyph and colour, one bar per
// colour, the target line and the panel) are made a few per refresh and kept
// for the run; each refresh places one image per character and bar into the
// numbered image slots that the runtime draws every frame.
#pragma once

#include "keyed.h"
#include "text.h"
#include "textures.h"
#include "vec.h"

#include <stdint.h>

namespace quorl {
class Runtime;
}

namespace fps {

struct FpsState;

// Palette indices.
inline constexpr uint8_t kWhite = 0;  // plain text
inline constexpr uint8_t kGood = 1;
inline constexpr uint8_t kWarn = 2;  // warnings and notes
inline constexpr uint8_t kBad = 3;
inline constexpr uint8_t kLabel = 4;
inline constexpr uint8_t kColourCount = 5;

struct Rgb {
    uint8_t r, g, b;
};
inline constexpr Rgb kPalette[kColourCount] = {
    {240, 244, 250}, {90, 230, 120}, {250, 210, 70}, {250, 80, 80}, {150, 156, 170}};
// Each colour's letter in texture names.
inline constexpr char kColourLetters[kColourCount + 1] = "wgyrk";

// Texture codes: a glyph's code is its character's code point.
inline constexpr uint32_t kPanelCode = 0x110000;
inline constexpr uint32_t kBarCode = 0x110001;  // one per colour
inline constexpr uint32_t kLineCode = 0x110002;

inline constexpr uint32_t kOverlayFirstSlot = 0x7F500000;

// The codes' places in a table of textures: the glyphs of code points 0x20 to
// 0x7F, then the panel, the bar and the line; kTextureCodes for any other.
inline constexpr uint32_t kTextureCodes = 0x60 + 3;
constexpr uint32_t texture_code_index(uint32_t code) {
    if (code >= 0x20 && code < 0x80) return code - 0x20;
    if (code >= kPanelCode && code <= kLineCode) return 0x60 + (code - kPanelCode);
    return kTextureCodes;
}

// Glyph images: the 5×7 glyph in a 7×9 grid of cells with a one-cell border,
// each cell 4×4 pixels. The other images are 4×4 pixels of one colour.
inline constexpr uint32_t kCellPixels = 4;
inline constexpr uint32_t kGlyphWidth = 7 * kCellPixels;   // 28
inline constexpr uint32_t kGlyphHeight = 9 * kCellPixels;  // 36
inline constexpr uint32_t kSolidSide = 4;

// The build queue: tries of a new texture, and the most a texture has left
// once its load failed (each later failure, refused or failed to load, costs
// one).
inline constexpr uint8_t kFirstTries = 40;
inline constexpr uint8_t kRetryTries = 20;
inline constexpr size_t kCreatesPerRefresh = 6;

struct TextureJob {
    uint32_t code;
    uint8_t colour;
    uint8_t tries;  // attempts left, this one included
};

enum class TextureStatus : uint8_t {
    Pending,  // handed to the game, still loading
    Ready,
    Dropped,  // its load failed; the entry waits to be made again
};

// A texture handed to the texture service, under the key (code, colour).
struct OverlayTexture {
    char key[4];
    int32_t slot = -1;  // the game's texture-dictionary slot
    TextureStatus status = TextureStatus::Pending;
    uint8_t tries = 0;       // the job's tries left when it was made, that one included
    quorl::rt::String name;  // the dictionary's and its one texture's name
};
quorl::rt::Str texture_key(const OverlayTexture& t);
using TextureMap = quorl::rt::KeyedList<OverlayTexture, &texture_key>;

// The text model: lines of spans, each span one colour. The spans' texts
// lie in one buffer, kept with the span list for their capacity.
struct TextSpan {
    uint8_t colour;
    uint32_t start;
    uint32_t length;
};
struct OverlayText {
    quorl::rt::String bytes;
    quorl::rt::Vec<TextSpan> spans;
    quorl::rt::Vec<uint32_t> line_starts;  // each line's first span

    void clear() {
        bytes.clear();
        spans.clear();
        line_starts.clear();
    }
    size_t lines() const { return line_starts.size(); }
    // The spans of line `l`, as the range [first, end).
    size_t line_end(size_t l) const { return l + 1 < line_starts.size() ? line_starts[l + 1] : spans.size(); }
    quorl::rt::Str text(const TextSpan& s) const { return bytes.view().substr(s.start, s.length); }
};

// One image to place: a texture of the map, its place and size.
struct Placement {
    uint32_t texture;  // index into the texture map
    float x, y, width, height;
};

struct OverlayState {
    quorl::rt::String prefix;  // makes this run's texture names unique
    quorl::rt::Vec<TextureJob> queue;
    TextureMap textures;
    float x = 0.0f;
    float y = 0.0f;
    float scale = 1.0f;
    uint64_t graph_columns = 120;
    float graph_height = 56.0f;
    uint32_t name_counter = 0;  // textures made again after a failed load
    uint32_t slots_used = 0;
    bool queue_seeded = false;
    bool given_up = false;
    // Each (code, colour)'s place in the texture map plus one, 0 for none:
    // the layout looks textures up by index, once per character and bar.
    uint16_t texture_at[kColourCount][kTextureCodes] = {};

    // Counts every change of a texture's entry or state: what the layout
    // drew before holds while it stays the same.
    uint32_t textures_changed = 0;
    // The texture that draws each glyph of code points 0x20 to 0x7F in each
    // colour, plus one (0 for none), as of `drawn_changes` texture changes
    // plus one (0: not made yet).
    uint16_t glyph_drawn[kColourCount][0x60] = {};
    uint32_t drawn_changes = 0;
    bool none_pending = false;  // no texture was pending at the last poll, none made since

    // Kept for their capacity: a refresh allocates nothing once the
    // textures exist.
    OverlayText text;
    quorl::rt::Vec<Placement> placements;
    quorl::rt::Vec<uint32_t> line_places;  // each text line's first placement
    quorl::rt::Vec<float> line_widths;     // each text line's width from the panel's left
    quorl::rt::Vec<quorl::ImagePlace> moves;  // a run of images to move, for the images layer
    quorl::rt::Vec<char> pixels;

    // What the images layer shows, from the first slot up, as the last
    // refresh placed it (empty when not known): its text, placements and
    // lines' places, and what its layout depended on besides the text.
    // Lines the same as these are not laid out again, and images the same
    // as these are placed again as they are.
    OverlayText shown_text;
    quorl::rt::Vec<Placement> shown;
    quorl::rt::Vec<uint32_t> shown_line_places;
    quorl::rt::Vec<float> shown_line_widths;
    float shown_x = 0.0f, shown_y = 0.0f, shown_scale = 0.0f;
    uint32_t shown_textures_changed = 0;
};

// The start hook's overlay, for this run's texture-name prefix.
OverlayState create_overlay(quorl::rt::Str prefix, float x, float y, float scale);

// The update step's refresh (every `overlay_ms`): turns off when `overlay`
// is off, makes textures, lays the panel out and places its images.
void refresh_overlay(FpsState& s, quorl::Runtime& r, uint64_t now_ms);

// The unload: removes every placed slot and releases every texture.
void release_overlay(OverlayState& o, quorl::Runtime& r);

// The panel's text lines from the state at `now_ms` (the graph apart).
void build_overlay_text(const FpsState& s, uint64_t now_ms, OverlayText& out);

// The texture's name: "qfps{prefix}_{letter}{code in hex}" for glyphs,
// "qfps{prefix}_bar{letter}", "qfps{prefix}_line", "qfps{prefix}_panel", and
// "_{counter}" after it while the counter is above 0.
void texture_name(quorl::rt::String& out, quorl::rt::Str prefix, uint32_t code, uint8_t colour, uint32_t counter);

// The texture's RGBA image into `out`, with its size.
void texture_image(quorl::rt::Vec<char>& out, uint32_t code, uint8_t colour, uint32_t* width, uint32_t* height);

}  // namespace fps
