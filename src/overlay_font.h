// The overlay's 5×7 pixel font: one 64-bit word per character from '!' to
// '|'. The lowest byte is 1 when the character has a glyph; the next seven
// bytes are its rows from top to bottom, each in its low five bits with bit 4
// as the leftmost pixel. Lower-case letters carry the words of the capitals.
#pragma once

#include <stdint.h>

namespace fps {

inline constexpr uint32_t kFontFirst = '!';
inline constexpr uint32_t kFontLast = '|';
inline constexpr uint32_t kGlyphColumns = 5;
inline constexpr uint32_t kGlyphRows = 7;

// The characters the overlay draws, in the order their textures are made.
inline constexpr char kOverlayCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.:%/-+()|<>=_,!?#";
// The characters of the coloured figures (good, warning, bad).
inline constexpr char kFigureCharacters[] = "0123456789.%";

namespace font_detail {

// A glyph drawn as seven rows of five characters, '#' for ink.
constexpr uint64_t word_of(const char (&rows)[kGlyphColumns * kGlyphRows + 1]) {
    uint64_t word = 1;
    for (uint32_t r = 0; r < kGlyphRows; ++r) {
        uint64_t bits = 0;
        for (uint32_t c = 0; c < kGlyphColumns; ++c)
            if (rows[r * kGlyphColumns + c] == '#') bits |= 1u << (kGlyphColumns - 1 - c);
        word |= bits << (8 * (r + 1));
    }
    return word;
}

struct Drawn {
    char ch;
    uint64_t word;
};

// clang-format off
constexpr Drawn kDrawn[] = {
    {'0', word_of(".###." "#...#" "#..##" "#.#.#" "##..#" "#...#" ".###.")},
    {'1', word_of("..#.." ".##.." "..#.." "..#.." "..#.." "..#.." ".###.")},
    {'2', word_of(".###." "#...#" "....#" "...#." "..#.." ".#..." "#####")},
    {'3', word_of(".###." "#...#" "....#" "..##." "....#" "#...#" ".###.")},
    {'4', word_of("...#." "..##." ".#.#." "#..#." "#####" "...#." "...#.")},
    {'5', word_of("#####" "#...." "####." "....#" "....#" "#...#" ".###.")},
    {'6', word_of("..##." ".#..." "#...." "####." "#...#" "#...#" ".###.")},
    {'7', word_of("#####" "....#" "...#." "..#.." ".#..." ".#..." ".#...")},
    {'8', word_of(".###." "#...#" "#...#" ".###." "#...#" "#...#" ".###.")},
    {'9', word_of(".###." "#...#" "#...#" ".####" "....#" "...#." ".##..")},
    {'A', word_of(".###." "#...#" "#...#" "#####" "#...#" "#...#" "#...#")},
    {'B', word_of("####." "#...#" "#...#" "####." "#...#" "#...#" "####.")},
    {'C', word_of(".###." "#...#" "#...." "#...." "#...." "#...#" ".###.")},
    {'D', word_of("###.." "#..#." "#...#" "#...#" "#...#" "#..#." "###..")},
    {'E', word_of("#####" "#...." "#...." "####." "#...." "#...." "#####")},
    {'F', word_of("#####" "#...." "#...." "####." "#...." "#...." "#....")},
    {'G', word_of(".###." "#...#" "#...." "#.###" "#...#" "#...#" ".####")},
    {'H', word_of("#...#" "#...#" "#...#" "#####" "#...#" "#...#" "#...#")},
    {'I', word_of(".###." "..#.." "..#.." "..#.." "..#.." "..#.." ".###.")},
    {'J', word_of("..###" "...#." "...#." "...#." "...#." "#..#." ".##..")},
    {'K', word_of("#...#" "#..#." "#.#.." "##..." "#.#.." "#..#." "#...#")},
    {'L', word_of("#...." "#...." "#...." "#...." "#...." "#...." "#####")},
    {'M', word_of("#...#" "##.##" "#.#.#" "#.#.#" "#...#" "#...#" "#...#")},
    {'N', word_of("#...#" "#...#" "##..#" "#.#.#" "#..##" "#...#" "#...#")},
    {'O', word_of(".###." "#...#" "#...#" "#...#" "#...#" "#...#" ".###.")},
    {'P', word_of("####." "#...#" "#...#" "####." "#...." "#...." "#....")},
    {'Q', word_of(".###." "#...#" "#...#" "#...#" "#.#.#" "#..#." ".##.#")},
    {'R', word_of("####." "#...#" "#...#" "####." "#.#.." "#..#." "#...#")},
    {'S', word_of(".####" "#...." "#...." ".###." "....#" "....#" "####.")},
    {'T', word_of("#####" "..#.." "..#.." "..#.." "..#.." "..#.." "..#..")},
    {'U', word_of("#...#" "#...#" "#...#" "#...#" "#...#" "#...#" ".###.")},
    {'V', word_of("#...#" "#...#" "#...#" "#...#" "#...#" ".#.#." "..#..")},
    {'W', word_of("#...#" "#...#" "#...#" "#.#.#" "#.#.#" "#.#.#" ".#.#.")},
    {'X', word_of("#...#" "#...#" ".#.#." "..#.." ".#.#." "#...#" "#...#")},
    {'Y', word_of("#...#" "#...#" ".#.#." "..#.." "..#.." "..#.." "..#..")},
    {'Z', word_of("#####" "....#" "...#." "..#.." ".#..." "#...." "#####")},
    {'.', word_of("....." "....." "....." "....." "....." ".##.." ".##..")},
    {':', word_of("....." ".##.." ".##.." "....." ".##.." ".##.." ".....")},
    {'%', word_of("##..." "##..#" "...#." "..#.." ".#..." "#..##" "...##")},
    {'/', word_of("....." "....#" "...#." "..#.." ".#..." "#...." ".....")},
    {'-', word_of("....." "....." "....." "#####" "....." "....." ".....")},
    {'+', word_of("....." "..#.." "..#.." "#####" "..#.." "..#.." ".....")},
    {'(', word_of("...#." "..#.." ".#..." ".#..." ".#..." "..#.." "...#.")},
    {')', word_of(".#..." "..#.." "...#." "...#." "...#." "..#.." ".#...")},
    {'|', word_of("..#.." "..#.." "..#.." "..#.." "..#.." "..#.." "..#..")},
    {'<', word_of("...#." "..#.." ".#..." "#...." ".#..." "..#.." "...#.")},
    {'>', word_of(".#..." "..#.." "...#." "....#" "...#." "..#.." ".#...")},
    {'=', word_of("....." "....." "#####" "....." "#####" "....." ".....")},
    {'_', word_of("....." "....." "....." "....." "....." "....." "#####")},
    {',', word_of("....." "....." "....." "....." ".##.." "..#.." ".#...")},
    {'!', word_of("..#.." "..#.." "..#.." "..#.." "..#.." "....." "..#..")},
    {'?', word_of(".###." "#...#" "....#" "...#." "..#.." "....." "..#..")},
    {'#', word_of(".#.#." ".#.#." "#####" ".#.#." "#####" ".#.#." ".#.#.")},
};
// clang-format on

struct Table {
    uint64_t words[kFontLast - kFontFirst + 1];
};

constexpr Table build() {
    Table t{};
    for (const Drawn& d : kDrawn) {
        uint32_t c = static_cast<unsigned char>(d.ch);
        t.words[c - kFontFirst] = d.word;
        if (c >= 'A' && c <= 'Z') t.words[c + ('a' - 'A') - kFontFirst] = d.word;
    }
    return t;
}

}  // namespace font_detail

inline constexpr font_detail::Table kFont = font_detail::build();

// The character's word; 0 (no glyph) outside '!'..'|'.
constexpr uint64_t font_word(uint32_t code) {
    return code >= kFontFirst && code <= kFontLast ? kFont.words[code - kFontFirst] : 0;
}
constexpr bool has_glyph(uint32_t code) { return (font_word(code) & 0xFF) == 1; }
// Whether the pixel at (column, row) of the 5×7 glyph is ink; column 0 is the
// leftmost, row 0 the top.
constexpr bool glyph_ink(uint64_t word, uint32_t column, uint32_t row) {
    return ((word >> (8 * (row + 1))) >> (kGlyphColumns - 1 - column) & 1) != 0;
}

}  // namespace fps
