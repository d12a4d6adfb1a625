// sim/drawing: quorl-sim's pictures (the canvas, the screen, the menu view,
// the session plot). It may use sim/session and the layers below it.
//
// quorl-sim's drawing surface: an RGBA buffer with alpha blending, TrueType
// text through stb_truetype (DejaVu Sans and Sans Bold from the machine's
// fonts), and PNG output through stb_image_write. The session plot, the menu
// view and the screenshots all draw with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Rgb {
    uint8_t r, g, b;
};

inline constexpr Rgb rgb_of(uint32_t rgb) {
    return Rgb{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
}

class Canvas {
public:
    // Starts filled with `background`, opaque.
    Canvas(int w, int h, Rgb background = {255, 255, 255});
    int width() const { return m_w; }
    int height() const { return m_h; }
    std::vector<uint8_t>& pixels() { return m_px; }
    const std::vector<uint8_t>& pixels() const { return m_px; }

    // Blends one pixel; outside the canvas nothing happens.
    void blend(int x, int y, Rgb c, double alpha);
    // The rectangle [x0, x1) × [y0, y1).
    void fill(int x0, int y0, int x1, int y1, Rgb c, double alpha = 1);
    // The same with fractional edges: a pixel the rectangle covers in part is
    // blended by the part it covers, as an antialiasing renderer draws it.
    void fill_area(double x0, double y0, double x1, double y1, Rgb c, double alpha = 1);

private:
    int m_w, m_h;
    std::vector<uint8_t> m_px;
};

// Whether text applies the font's kerning pairs. Flash's text fields do not
// by default, so drawings of a movie's text turn it off.
enum class Kerning { On, Off };

class Font {
public:
    // A font file; a font that cannot be read draws nothing and measures 0.
    explicit Font(const std::string& path);
    bool ok() const { return m_ok; }

    // Sizes are the font's pixel height (ascent to descent), as the plot uses
    // them; em sizes (a point size in Flash's sense) go through em_scale.
    double width(const std::string& text, double size, Kerning kerning = Kerning::On) const;
    // Draws `text` with its baseline at y, starting at x.
    void draw(Canvas& c, const std::string& text, double x, double y, double size, Rgb colour,
              Kerning kerning = Kerning::On) const;
    // The pixel-height size whose em square is `em` pixels.
    double size_for_em(double em) const;
    // One glyph with its origin at (x, y) on the baseline, both at fractions
    // of a pixel; for text laid out by its own rules.
    void draw_glyph(Canvas& c, int codepoint, double x, double y, double size, Rgb colour) const;
    // A glyph's advance as a fraction of the em.
    double advance_em(int codepoint) const;
    // Ascent and descent (positive down) in pixels at a pixel-height size.
    double ascent(double size) const;
    double descent(double size) const;

    static std::vector<int> codepoints(const std::string& s);

private:
    std::vector<unsigned char> m_data;
    std::vector<unsigned char> m_info;  // stbtt_fontinfo, kept opaque
    bool m_ok = false;
};

// DejaVu Sans (bold: DejaVu Sans Bold) on this machine, or empty. QUORL_SIM_FONT
// names another regular font.
std::string font_path(bool bold = false);

// Writes the pixels as a PNG file.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string* error);

}  // namespace sim
