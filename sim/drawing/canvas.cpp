/*
 * Draws shapes and text into an RGBA byte buffer and encodes such a buffer as a PNG. Rectangles
 * and glyphs alike reach the buffer through Canvas::blend, so clipping and colour mixing are
 * settled there alone. Text is decoded from UTF-8, each glyph is rasterised by stb_truetype into
 * an 8-bit coverage bitmap, and that coverage becomes the blend's alpha. A Font parses its file
 * once, in the constructor; its measuring and drawing methods then check m_ok before they touch
 * the parsed data.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace sim {

// The buffer starts as zeros, alpha included; the opaque fill is what sets every alpha byte to
// 255.
Canvas::Canvas(int w, int h, Rgb background) : m_w(w), m_h(h), m_px(static_cast<size_t>(w) * h * 4) {
    fill(0, 0, w, h, background);
}

void Canvas::blend(int x, int y, Rgb c, double alpha) {
    if (x < 0 || y < 0 || x >= m_w || y >= m_h || alpha <= 0) return;
    alpha = std::min(alpha, 1.0);
    uint8_t* p = &m_px[(static_cast<size_t>(y) * m_w + x) * 4];
    // The differences are computed as int, so darkening works: 255 towards 0 at alpha 0.25 gives
    // 191.25, stored as 191. With alpha held to at most 1 the result stays between the old and the
    // new value and fits a byte.
    p[0] = static_cast<uint8_t>(std::lround(p[0] + (c.r - p[0]) * alpha));
    p[1] = static_cast<uint8_t>(std::lround(p[1] + (c.g - p[1]) * alpha));
    p[2] = static_cast<uint8_t>(std::lround(p[2] + (c.b - p[2]) * alpha));
    p[3] = 255;
}

void Canvas::fill(int x0, int y0, int x1, int y1, Rgb c, double alpha) {
    // Clipping the bounds first keeps a huge rectangle from looping over pixels blend would drop;
    // an empty or reversed one draws nothing.
    for (int y = std::max(y0, 0); y < std::min(y1, m_h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, m_w); ++x) blend(x, y, c, alpha);
}

// Widens the rectangle to whole pixels, then scales alpha by the horizontal times the vertical
// share covered. For x from 1.25 to 3.5 the columns 1, 2 and 3 get 0.75, 1 and 0.5.
void Canvas::fill_area(double x0, double y0, double x1, double y1, Rgb c, double alpha) {
    // The share of the pixel span [p, p + 1) inside [a, b).
    auto cover = [](int p, double a, double b) { return std::max(0.0, std::min(p + 1.0, b) - std::max(p * 1.0, a)); };
    int ya = std::max(static_cast<int>(std::floor(y0)), 0), yb = std::min(static_cast<int>(std::ceil(y1)), m_h);
    int xa = std::max(static_cast<int>(std::floor(x0)), 0), xb = std::min(static_cast<int>(std::ceil(x1)), m_w);
    for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x) blend(x, y, c, alpha * cover(y, y0, y1) * cover(x, x0, x1));
}

namespace {
const stbtt_fontinfo* info_of(const std::vector<unsigned char>& cell) {
    return reinterpret_cast<const stbtt_fontinfo*>(cell.data());
}
}  // namespace

// stbtt_InitFont stores a pointer to the file's bytes instead of copying them, so m_data must stay
// unchanged for as long as m_info is used.
Font::Font(const std::string& path) : m_info(sizeof(stbtt_fontinfo)) {
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    m_data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto* info = reinterpret_cast<stbtt_fontinfo*>(m_info.data());
    // The empty test comes first so that stb never reads from a buffer without bytes, as when the
    // file can't be opened.
    m_ok = !m_data.empty() && stbtt_InitFont(info, m_data.data(), stbtt_GetFontOffsetForIndex(m_data.data(), 0)) != 0;
}

// Adds up the same kerning and advances that draw moves its pen by, so both agree on where a text
// ends. It measures advances, not the inked pixels.
double Font::width(const std::string& text, double size, Kerning kerning) const {
    if (!m_ok) return 0;
    const stbtt_fontinfo* info = info_of(m_info);
    float scale = stbtt_ScaleForPixelHeight(info, static_cast<float>(size));
    double x = 0;
    int prev = 0;
    for (int cp : codepoints(text)) {
        int advance, bearing;
        stbtt_GetCodepointHMetrics(info, cp, &advance, &bearing);
        if (prev && kerning == Kerning::On) x += scale * stbtt_GetCodepointKernAdvance(info, prev, cp);
        x += scale * advance;
        prev = cp;
    }
    return x;
}

void Font::draw(Canvas& c, const std::string& text, double x, double y, double size, Rgb colour,
                Kerning kerning) const {
    if (!m_ok) return;
    const stbtt_fontinfo* info = info_of(m_info);
    float scale = stbtt_ScaleForPixelHeight(info, static_cast<float>(size));
    int prev = 0;
    std::vector<unsigned char> glyph;
    for (int cp : codepoints(text)) {
        if (prev && kerning == Kerning::On) x += scale * stbtt_GetCodepointKernAdvance(info, prev, cp);
        // The fraction of x goes into the rasteriser and the whole part into the pixel position:
        // at x = 10.3 the glyph is rendered shifted by 0.3 and placed from column 10. The box and
        // the bitmap need the same shift, or their sizes would differ.
        float shift = static_cast<float>(x - std::floor(x));
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(info, cp, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        int w = x1 - x0, h = y1 - y0;
        // A space has an empty box: nothing is drawn, but the pen still advances below.
        if (w > 0 && h > 0) {
            glyph.assign(static_cast<size_t>(w) * h, 0);
            stbtt_MakeCodepointBitmapSubpixel(info, glyph.data(), w, h, w, scale, scale, shift, 0, cp);
            // y is rounded, so the whole line shares one pixel-aligned baseline. y0 counts
            // downwards from the baseline and is negative for the parts above it.
            int ox = static_cast<int>(std::floor(x)) + x0, oy = static_cast<int>(std::lround(y)) + y0;
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) c.blend(ox + i, oy + j, colour, glyph[j * w + i] / 255.0);
        }
        int advance, bearing;
        stbtt_GetCodepointHMetrics(info, cp, &advance, &bearing);
        x += scale * advance;
        prev = cp;
    }
}

// Unlike draw, it keeps the fraction of y too, hence floor here: y = 20.6 means row 20 with a
// shift of 0.6, where draw would round to row 21.
void Font::draw_glyph(Canvas& c, int codepoint, double x, double y, double size, Rgb colour) const {
    if (!m_ok) return;
    const stbtt_fontinfo* info = info_of(m_info);
    float scale = stbtt_ScaleForPixelHeight(info, static_cast<float>(size));
    float shift_x = static_cast<float>(x - std::floor(x)), shift_y = static_cast<float>(y - std::floor(y));
    int x0, y0, x1, y1;
    stbtt_GetCodepointBitmapBoxSubpixel(info, codepoint, scale, scale, shift_x, shift_y, &x0, &y0, &x1, &y1);
    int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return;
    std::vector<unsigned char> glyph(static_cast<size_t>(w) * h, 0);
    stbtt_MakeCodepointBitmapSubpixel(info, glyph.data(), w, h, w, scale, scale, shift_x, shift_y, codepoint);
    int ox = static_cast<int>(std::floor(x)) + x0, oy = static_cast<int>(std::floor(y)) + y0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) c.blend(ox + i, oy + j, colour, glyph[j * w + i] / 255.0);
}

double Font::advance_em(int codepoint) const {
    if (!m_ok) return 0;
    const stbtt_fontinfo* info = info_of(m_info);
    int advance, bearing;
    stbtt_GetCodepointHMetrics(info, codepoint, &advance, &bearing);
    return advance * stbtt_ScaleForMappingEmToPixels(info, 1.0f);
}

// Converts through the font's own units: with 1000 units per em, an ascent of 900 and a descent of
// -300, an em of 10 gives the size 12. Without a font, em comes back unchanged.
double Font::size_for_em(double em) const {
    if (!m_ok) return em;
    const stbtt_fontinfo* info = info_of(m_info);
    double per_em = stbtt_ScaleForMappingEmToPixels(info, 1.0f);
    double per_height = stbtt_ScaleForPixelHeight(info, 1.0f);
    return em * per_em / per_height;
}

double Font::ascent(double size) const {
    if (!m_ok) return 0;
    const stbtt_fontinfo* info = info_of(m_info);
    int a, d, gap;
    stbtt_GetFontVMetrics(info, &a, &d, &gap);
    return a * stbtt_ScaleForPixelHeight(info, static_cast<float>(size));
}

double Font::descent(double size) const {
    if (!m_ok) return 0;
    const stbtt_fontinfo* info = info_of(m_info);
    int a, d, gap;
    stbtt_GetFontVMetrics(info, &a, &d, &gap);
    // stb reports descent as negative below the baseline, hence the sign change; ascent and
    // descent together then make up `size`.
    return -d * stbtt_ScaleForPixelHeight(info, static_cast<float>(size));
}

std::vector<int> Font::codepoints(const std::string& s) {
    std::vector<int> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length, and each following byte adds six
        // bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9. A sequence cut off by the string's end
        // yields the bits read so far.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        int cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::string font_path(bool bold) {
    const char* file = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    std::vector<std::string> candidates;
    // The variable is tried first, and only for the regular face; if its file can't be opened, the
    // search goes on to the DejaVu paths.
    if (!bold)
        if (const char* env = std::getenv("QUORL_SIM_FONT")) candidates.push_back(env);
    candidates.push_back(std::string("/usr/share/fonts/truetype/dejavu/") + file);
#ifdef _WIN32
    // Under Wine the machine's own folders are on drive Z:.
    candidates.push_back(std::string("Z:\\usr\\share\\fonts\\truetype\\dejavu\\") + file);
#endif
    for (const std::string& c : candidates)
        if (std::ifstream(c, std::ios::binary)) return c;
    // Font takes the empty path as "no font" and stays not ok.
    return "";
}

// `rgba` must hold width * height * 4 bytes, rows from the top without padding. The picture is
// encoded in memory before the file is opened, so a failed encoding leaves an existing file as it
// was.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string* error) {
    std::string png;
    auto append = [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 4, rgba.data(), width * 4)) {
        if (error) *error = "can't encode the picture";
        return false;
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(png.data(), static_cast<std::streamsize>(png.size()));
    // Closing flushes the buffered bytes, so the check after it also catches a write that fails
    // only then, besides a failed open.
    f.close();
    if (!f) {
        if (error) *error = "can't write " + path;
        return false;
    }
    return true;
}

}  // namespace sim
