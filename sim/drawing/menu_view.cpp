#include "menu_view.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr Rgb kAccent = rgb_of(0xFB4F8A);
constexpr Rgb kLight = rgb_of(0xF0F0F0);
constexpr Rgb kSearchInk = rgb_of(0x8FB4E0);
constexpr Rgb kSelectedInk = rgb_of(0xF01010);
constexpr Rgb kBlack = rgb_of(0x000000);
constexpr Rgb kBoxInside = rgb_of(0x202020);
constexpr double kShade = 0.6;  // the opacity of the black behind plain rows and the help

// The view's frame, in its own units.
constexpr double kLeft = 72, kWidth = 450, kTextLeft = 82, kTextRight = 512;
constexpr double kBannerTop = 72, kBannerHeight = 100, kSearchTop = 172, kRowsTop = 210, kRowHeight = 38;
constexpr double kHelpWrap = 430;

// The view on the stage: scaled 1.5 and moved by (-36, -36).
constexpr double kScale = 1.5, kShift = -36;
double stage(double local) { return kScale * local + kShift; }

struct Fonts {
    Font regular{font_path(false)};
    Font bold{font_path(true)};
};
const Fonts& fonts() {
    static const Fonts f;
    return f;
}

// Text as the movie's text fields lay it out: in twips (1/20 of a view unit),
// each glyph's advance and the line's ascent and descent cut down to whole
// twips, no kerning. Over a line of 40 characters the cuts add up to whole
// pixels on the stage.
class Text {
public:
    Text(const Font& f, int points) : m_font(f), m_points(points), m_size(f.size_for_em(points * kScale)) {
        double em = f.size_for_em(1);
        m_ascent = twips(f.ascent(em));
        m_descent = twips(f.descent(em));
    }
    // Widths and heights in view units.
    double width(const std::string& s) const {
        int64_t w = 0;
        for (int cp : Font::codepoints(s)) w += twips(m_font.advance_em(cp));
        return w / 20.0;
    }
    double line_height() const { return (m_ascent + m_descent) / 20.0; }
    // The line with the top of its line box at `top`, starting at `left`.
    void draw(Canvas& c, const std::string& s, double left, double top, Rgb colour) const {
        double baseline = stage(top + m_ascent / 20.0);
        int64_t x = 0;
        for (int cp : Font::codepoints(s)) {
            m_font.draw_glyph(c, cp, stage(left + x / 20.0), baseline, m_size, colour);
            x += twips(m_font.advance_em(cp));
        }
    }
    // The line centred vertically in the band [top, top + height).
    void draw_centred(Canvas& c, const std::string& s, double left, double top, double height, Rgb colour) const {
        draw(c, s, left, top + (height - line_height()) / 2, colour);
    }

private:
    // A length in ems, as the movie's font stores it (1/20480 of the em),
    // in whole twips at this size.
    int64_t twips(double em) const {
        auto units = static_cast<int64_t>(std::lround(em * 20480));
        return units * m_points * 20 / 20480;
    }

    const Font& m_font;
    int m_points;
    double m_size;  // stb's pixel height on the stage
    int64_t m_ascent = 0, m_descent = 0;
};

void fill(Canvas& c, double x, double y, double w, double h, Rgb colour, double alpha = 1) {
    c.fill_area(stage(x), stage(y), stage(x + w), stage(y + h), colour, alpha);
}

// Lines of at most `width` view units, broken at spaces; a word wider than
// the line is broken between characters. Line feeds end lines.
std::vector<std::string> wrap(const Text& t, const std::string& text, double width) {
    std::vector<std::string> lines;
    auto words_of = [](const std::string& para) {
        std::vector<std::string> words;
        for (size_t i = 0; i <= para.size();) {
            size_t space = std::min(para.find(' ', i), para.size());
            words.push_back(para.substr(i, space - i));
            i = space + 1;
        }
        return words;
    };
    // The longest start of `word` that fits, at least one character.
    auto fitting = [&](const std::string& word) {
        size_t cut = word.size();
        while (cut > 1 && t.width(word.substr(0, cut)) > width) {
            --cut;
            while (cut > 1 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
        }
        return cut;
    };
    for (size_t start = 0; start <= text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string line;
        for (std::string word : words_of(text.substr(start, end - start))) {
            std::string candidate = line.empty() ? word : line + " " + word;
            if (t.width(candidate) <= width) {
                line = candidate;
                continue;
            }
            if (!line.empty()) lines.push_back(line);
            while (word.size() > 1 && t.width(word) > width) {
                size_t cut = fitting(word);
                lines.push_back(word.substr(0, cut));
                word = word.substr(cut);
            }
            line = word;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void draw_banner(Canvas& c, const std::string& title) {
    fill(c, kLeft, kBannerTop, kWidth, kBannerHeight, kAccent);
    // Bold 40 pt, or a point smaller at a time (down to 20 pt) until the
    // title fits the banner with the rows' margins.
    int points = 40;
    while (points > 20 && Text(fonts().bold, points).width(title) > kTextRight - kTextLeft) --points;
    Text t(fonts().bold, points);
    t.draw_centred(c, title, kLeft + (kWidth - t.width(title)) / 2, kBannerTop, kBannerHeight, kLight);
}

void draw_search_bar(Canvas& c, const MenuViewCall& view) {
    fill(c, kLeft, kSearchTop, kWidth, kRowHeight, kBlack);
    Text t(fonts().regular, 18);
    if (view.search) t.draw_centred(c, "Search: " + *view.search + "_", kTextLeft, kSearchTop, kRowHeight, kSearchInk);
    t.draw_centred(c, view.position, kTextRight - t.width(view.position), kSearchTop, kRowHeight, kSearchInk);
}

void draw_row(Canvas& c, const MenuViewRow& row, double y, bool selected) {
    Rgb ink = selected ? kSelectedInk : kLight;
    if (selected)
        fill(c, kLeft, y, kWidth, kRowHeight, kLight);
    else
        fill(c, kLeft, y, kWidth, kRowHeight, kBlack, kShade);
    Text t(fonts().regular, 19);
    t.draw_centred(c, row.label, kTextLeft, y, kRowHeight, ink);
    auto right = [&](const std::string& s) { t.draw_centred(c, s, kTextRight - t.width(s), y, kRowHeight, ink); };
    switch (row.marker) {
    case 'a': right(row.value); break;
    // A row that opens a page shows its value, if any, before the arrow.
    case 's': right(row.value.empty() ? "\xE2\x80\xBA" : row.value + "  \xE2\x80\xBA"); break;
    case '0':
    case '1':
        fill(c, 492, y + 9, 20, 20, ink);
        fill(c, 494, y + 11, 16, 16, selected ? kLight : kBoxInside);
        if (row.marker == '1') fill(c, 497, y + 14, 10, 10, ink);
        break;
    default: break;
    }
}

void draw_help(Canvas& c, const std::string& help, double y) {
    fill(c, kLeft, y, kWidth, 4, kAccent);
    Text t(fonts().regular, 17);
    std::vector<std::string> lines = wrap(t, help, kHelpWrap);
    fill(c, kLeft, y + 4, kWidth, lines.size() * t.line_height() + 16, kBlack, kShade);
    double top = y + 12;
    for (const std::string& line : lines) {
        t.draw(c, line, kTextLeft, top, kLight);
        top += t.line_height();
    }
}

}  // namespace

void draw_menu_view(Canvas& stage_canvas, const MenuViewCall& view) {
    draw_banner(stage_canvas, view.title);
    draw_search_bar(stage_canvas, view);
    std::vector<MenuViewRow> rows = menu_view_rows(view.rows);
    bool empty_page = view.rows.empty();
    for (size_t i = 0; i < rows.size(); ++i)
        draw_row(stage_canvas, rows[i], kRowsTop + kRowHeight * i, !empty_page && view.selected == static_cast<int>(i));
    if (!view.help.empty()) draw_help(stage_canvas, view.help, kRowsTop + kRowHeight * rows.size());
}

}  // namespace sim
