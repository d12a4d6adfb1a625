/*
 * Builds the picture of the screen and parses the request for one. screenshot paints the loaded
 * images of the scenes through draw_image, then the menus on top. It does not draw the help text:
 * a caller that wants it calls draw_help_text on the finished canvas, as it must lie over the
 * rest.
 */
#include "screen.h"

#include "menu_view.h"

#include <algorithm>
#include <cmath>

namespace sim {

void draw_image(Canvas& screen, const RgbaImage& t, double x, double y, double width, double height) {
    // Written as a negation so that NaN sizes are refused too; the casts to int below need finite
    // values.
    if (!(width > 0) || !(height > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) ||
        !std::isfinite(height) || t.width < 1 || t.height < 1)
        return;
    // The first and one past the last pixel whose centre lies in [a, a + size).
    auto span = [](double a, double size, int limit) {
        // For a start of 10.4 and a size of 2 this gives 10 and 12, so pixels 10 and 11 are drawn.
        // Clamping comes before the cast, as a huge value would not fit an int.
        double lo = std::clamp(std::ceil(a - 0.5), 0.0, double(limit));
        double hi = std::clamp(std::ceil(a + size - 0.5), 0.0, double(limit));
        return std::pair<int, int>(static_cast<int>(lo), static_cast<int>(hi));
    };
    auto [x0, x1] = span(x, width, screen.width());
    auto [y0, y1] = span(y, height, screen.height());
    for (int py = y0; py < y1; ++py) {
        // The pixel's centre picks the texel: with 4 texels over 8 pixels from 0, pixel 3 reads
        // texel 1. The clamp catches rounding at the edges.
        int v = std::clamp(static_cast<int>(std::floor((py + 0.5 - y) * t.height / height)), 0, t.height - 1);
        for (int px = x0; px < x1; ++px) {
            int u = std::clamp(static_cast<int>(std::floor((px + 0.5 - x) * t.width / width)), 0, t.width - 1);
            const uint8_t* p = &t.rgba[(static_cast<size_t>(v) * t.width + u) * 4];
            screen.blend(px, py, Rgb{p[0], p[1], p[2]}, p[3] / 255.0);
        }
    }
}

Canvas screenshot(const GameUi& ui) {
    Canvas screen(kScreenWidth, kScreenHeight, rgb_of(kScreenBackdrop));
    std::vector<const Scene*> scenes = ui.on_screen();
    for (const Scene* s : scenes)
        for (const SceneImage& image : s->images)
            if (image.state == SceneImage::State::Loaded && image.texture)
                draw_image(screen, *image.texture, image.x, image.y, image.width, image.height);
    // A second pass, so that a menu also covers images of scenes later in the list.
    for (const Scene* s : scenes)
        if (s->menu_visible && s->menu) draw_menu_view(screen, *s->menu);
    return screen;
}

void draw_help_text(Canvas& screen, const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    static const Font font(font_path());
    constexpr double kSize = 24, kPad = 12;
    double width = font.width(*text, kSize) + 2 * kPad;
    screen.fill_area(kHelpBoxX, kHelpBoxY, kHelpBoxX + width, kHelpBoxY + kHelpBoxHeight, Rgb{0, 0, 0}, 0.75);
    font.draw(screen, *text, kHelpBoxX + kPad, kHelpBoxY + kHelpBoxHeight / 2.0 + font.ascent(kSize) / 2.0 - 2, kSize,
              Rgb{255, 255, 255});
}

bool parse_screenshot(const std::string& text, ScreenshotRequest* out, std::string* error) {
    // The first colon splits the text, so the file name may hold more of them.
    size_t colon = text.find(':');
    std::string when = text.substr(0, colon);
    if (!when.empty() && when.back() == 's') when.pop_back();
    bool ok = colon != std::string::npos && colon + 1 < text.size() && !when.empty();
    double at = 0;
    if (ok) {
        try {
            size_t used = 0;
            at = std::stod(when, &used);
            // stod stops at the first character it can't read, so comparing lengths refuses input
            // such as "30x".
            ok = used == when.size() && std::isfinite(at) && at >= 0;
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (!ok) {
        if (error) *error = "a screenshot reads \"{seconds}:{file}.png\", e.g. \"30:shot.png\"; got \"" + text + "\"";
        return false;
    }
    // The request is written only once the whole text has passed.
    out->at_s = at;
    out->file = text.substr(colon + 1);
    return true;
}

}  // namespace sim
