// The overlay's placed images as the tests read them back: what a texture's
// name says ("qfps{prefix}_{what}" with an optional "_{n}" after it, `what`
// being "panel", "line", "bar{colour letter}" or "{colour letter}{code point
// in hexadecimal}"), and the text the glyph images spell.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace overlaytest {

struct TextureOfName {
    std::string kind;  // "glyph", "bar", "line", "panel"
    char ch = 0;       // glyphs
    char colour = 0;   // the colour's letter: glyphs and bars
};

// `rest` is the name after "qfps{prefix}_".
inline TextureOfName texture_of_name(std::string rest) {
    TextureOfName t;
    rest = rest.substr(0, rest.find('_'));
    if (rest == "panel" || rest == "line") {
        t.kind = rest;
    } else if (rest.rfind("bar", 0) == 0) {
        t.kind = "bar";
        t.colour = rest.size() > 3 ? rest[3] : 0;
    } else {
        t.kind = "glyph";
        t.colour = rest.empty() ? 0 : rest[0];
        t.ch = rest.size() > 1 ? static_cast<char>(std::stoi(rest.substr(1), nullptr, 16)) : 0;
    }
    return t;
}

// One placed image, known by its texture's name.
struct Shown {
    std::string kind;  // "glyph", "bar", "line", "panel"
    char ch = 0;       // glyphs
    char colour = 0;   // the colour's letter: glyphs and bars
    std::string name;  // the texture's name, where the reader keeps it
    double x = 0, y = 0, width = 0, height = 0;
    bool loaded = false;
};

inline std::vector<Shown> of_kind(const std::vector<Shown>& all, const std::string& kind) {
    std::vector<Shown> out;
    for (const Shown& s : all)
        if (s.kind == kind) out.push_back(s);
    return out;
}

// The glyphs as text lines, one per distinct height, the characters placed
// by their column of `advance` from `left`.
inline std::vector<std::string> text_of(const std::vector<Shown>& all, double left, double advance) {
    std::map<double, std::string> rows;
    for (const Shown& s : of_kind(all, "glyph")) {
        std::string& row = rows[s.y];
        const size_t col = static_cast<size_t>(std::lround((s.x - left) / advance));
        if (row.size() <= col) row.resize(col + 1, ' ');
        row[col] = s.ch;
    }
    std::vector<std::string> out;
    for (auto& [y, row] : rows) out.push_back(row);
    return out;
}

}  // namespace overlaytest
