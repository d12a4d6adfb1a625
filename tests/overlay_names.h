// What an overlay texture's name says: "qfps{prefix}_{what}" with an optional
// "_{n}" after it, `what` being "panel", "line", "bar{colour letter}" or
// "{colour letter}{code point in hexadecimal}".
#pragma once

#include <string>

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

}  // namespace overlaytest
