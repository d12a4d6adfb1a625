// The user-interface movie the library carries: its header, fonts, exported
// symbols and code, read back with the tests' own SWF reader; the embedded
// block is the built GFx file, and the browser players' SWF differs from it
// only in the signature.
#include "swf_reader.h"
#include "ui_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// A view of the library's own bytes, not a copy. Tags read from it point into the same block, and
// the cut-short test below subtracts such pointers from a second call's start, so each call must
// return the same memory.
swf::Bytes embedded() {
    quorl::rt::Str s = quorl::rt::ui_movie();
    return swf::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Binary mode keeps line-end bytes unchanged on Windows. A file that can't be opened fails the
// test with its path, and the function then returns no bytes.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A failed read is reported here and gives an empty movie, so the calling test goes on to its own
// checks instead of dereferencing a missing value.
swf::Movie embedded_movie() {
    swf::Result<swf::Movie> r = swf::read_movie(embedded());
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.value_or(swf::Movie{});
}

TEST(UiMovie, HeaderIsAGfxMovieOfOneFrameOnA1920By1080Stage) {
    swf::Movie m = embedded_movie();
    EXPECT_EQ(m.signature, "GFX");
    EXPECT_EQ(m.version, 10);
    // The length field in the header must match the real size of the block.
    EXPECT_EQ(m.file_length, embedded().size());
    EXPECT_EQ(m.frame.x_min, 0);
    EXPECT_EQ(m.frame.y_min, 0);
    // SWF measures in twips, 20 to a pixel, so the stage is 38400 by 21600.
    EXPECT_EQ(m.frame.x_max, 1920 * 20);
    EXPECT_EQ(m.frame.y_max, 1080 * 20);
    // The rate is 8.8 fixed point: 30 frames per second is stored as 30 in the high byte, 7680.
    EXPECT_EQ(m.frame_rate, 30 << 8);
    EXPECT_EQ(m.frame_count, 1);
    // One frame: the tag list holds one ShowFrame and ends with End, which
    // closes the file.
    ASSERT_GE(m.tags.size(), 2u);
    EXPECT_EQ(swf::tags_of(m, swf::kShowFrame).size(), 1u);
    EXPECT_EQ(m.tags.back().code, swf::kEnd);
    // A tag's offset is that of its header. End is a two-byte header with no body, so two bytes
    // after it the file must be over.
    EXPECT_EQ(m.tags.back().offset + 2, embedded().size());
}

TEST(UiMovie, EmbedsBothDejaVuFontsExportedAsMenuFonts) {
    swf::Movie m = embedded_movie();
    std::map<std::string, swf::Font> fonts;
    for (const swf::Tag& t : swf::tags_of(m, swf::kDefineFont3)) {
        swf::Result<swf::Font> f = swf::read_font(t);
        ASSERT_TRUE(f.ok()) << f.error;
        // Keyed by name, so two fonts with the same name would collapse into one entry and fail
        // the count of two below.
        fonts[f.value->name] = *f.value;
    }
    ASSERT_EQ(fonts.size(), 2u);
    ASSERT_TRUE(fonts.count("DejaVu Sans"));
    ASSERT_TRUE(fonts.count("DejaVu Sans Bold"));

    std::map<std::string, uint16_t> exported;
    for (const swf::Tag& t : swf::tags_of(m, swf::kSymbolClass)) {
        auto symbols = swf::read_symbols(t);
        ASSERT_TRUE(symbols.ok()) << symbols.error;
        // SymbolClass ties an exported name to a character id. Comparing ids below shows that each
        // menu font name leads to the right face, which the name's presence alone would not.
        for (const swf::Symbol& s : *symbols.value) exported[s.name] = s.id;
    }
    ASSERT_TRUE(exported.count("MenuFont"));
    ASSERT_TRUE(exported.count("MenuFontBold"));
    EXPECT_EQ(exported["MenuFont"], fonts["DejaVu Sans"].id);
    EXPECT_EQ(exported["MenuFontBold"], fonts["DejaVu Sans Bold"].id);

    // Printable ASCII and the typographic characters the menus use.
    std::u32string wanted = U"›…×°–—−→•";
    for (char32_t c = U' '; c <= U'~'; ++c) wanted.push_back(c);
    for (const auto& [name, font] : fonts) {
        std::u32string missing;
        for (char32_t c : wanted)
            if (!font.has(c)) missing.push_back(c);
        // The message is built only when the check fails, so missing then has a first character to
        // show.
        EXPECT_TRUE(missing.empty()) << name << " lacks " << missing.size() << " characters, the first U+"
                                     << std::hex << static_cast<uint32_t>(missing[0]);
    }
}

TEST(UiMovie, OneCodeBlockHoldsTheLayersAndTheRootFunctions) {
    swf::Movie m = embedded_movie();
    std::vector<swf::Tag> blocks = swf::tags_of(m, swf::kDoAbc);
    ASSERT_EQ(blocks.size(), 1u);
    swf::Result<swf::Code> code = swf::read_code(blocks[0]);
    ASSERT_TRUE(code.ok()) << code.error;
    // The constant pool holds the names the code uses. Finding one shows that the name is there,
    // not what the function behind it takes or does.
    auto strings = swf::abc_strings(code.value->abc);
    ASSERT_TRUE(strings.ok()) << strings.error;
    for (const char* name : {"quorl_images", "quorl_set", "quorl_hide", "ImageLayer", "MenuView"})
        EXPECT_NE(std::find(strings.value->begin(), strings.value->end(), name), strings.value->end()) << name;
}

TEST(UiMovie, EmbeddedBytesAreTheBuiltGfxFileAndTheSwfDiffersOnlyInItsSignature) {
    std::vector<uint8_t> gfx = read_file(QUORL_UI_MOVIE_DIR "/quorl_ui.gfx");
    std::vector<uint8_t> swf = read_file(QUORL_UI_MOVIE_DIR "/quorl_ui.swf");
    swf::Bytes block = embedded();
    // With both end iterators given, std::equal also compares the lengths, so a block that is
    // merely the start of the file fails.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), gfx.begin(), gfx.end()));
    ASSERT_EQ(swf.size(), gfx.size());
    EXPECT_EQ(std::string(swf.begin(), swf.begin() + 3), "FWS");
    // The first three bytes are the signature, GFX or FWS. From the fourth on, the two files must
    // match byte for byte.
    EXPECT_TRUE(std::equal(swf.begin() + 3, swf.end(), gfx.begin() + 3));
}

// --- The reader itself, on damaged input --------------------------------------

// A movie's bytes: an 8-byte header with `rect` after it, the frame rate and
// count, then `tags` as given.
std::vector<uint8_t> movie_of(std::string signature, std::vector<uint8_t> rect, std::vector<uint8_t> tags) {
    std::vector<uint8_t> out(signature.begin(), signature.end());
    out.insert(out.end(), {10, 0, 0, 0, 0});
    out.insert(out.end(), rect.begin(), rect.end());
    out.insert(out.end(), {0, 30, 1, 0});
    out.insert(out.end(), tags.begin(), tags.end());
    return out;
}

// The top five bits of a RECT give the width of its four fields. At width 0 they take no room, and
// one byte is enough.
const std::vector<uint8_t> kEmptyRect = {0x00};  // 0 bits a field
const std::vector<uint8_t> kEnd = {0x00, 0x00};
// A tag header is 16 bits, low byte first: the code in the upper ten and the length in the lower
// six. 0x0040 is code 1 with length 0. These are bytes, unlike swf::kShowFrame, which is the code.
const std::vector<uint8_t> kShowFrame = {0x40, 0x00};

TEST(SwfReader, RefusesDamagedMovies) {
    struct Case {
        const char* note;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    std::vector<uint8_t> frame_and_end = kShowFrame;
    frame_and_end.insert(frame_and_end.end(), kEnd.begin(), kEnd.end());
    // 0x80 asks for 16-bit fields: 5 + 4 * 16 = 69 bits need nine bytes, but six are left, rate
    // and count included. 0x45 is code 1 with length 5. 0x7F has length 63, which announces a
    // four-byte length after it; 0, 1, 0, 0 is 256.
    const Case cases[] = {
        {"empty file", {}, "truncated header"},
        {"cut inside the length field", {'F', 'W', 'S', 10, 0}, "truncated header"},
        {"RECT of 16-bit fields cut after two bytes", movie_of("FWS", {0x80, 0x00}, {}), "truncated header"},
        {"frame count cut", {'F', 'W', 'S', 10, 0, 0, 0, 0, 0x00, 0, 30}, "truncated header"},
        {"compressed movie", movie_of("CWS", kEmptyRect, kEnd), "not an uncompressed SWF file (signature CWS)"},
        {"no tags at all", movie_of("FWS", kEmptyRect, {}), "no End tag"},
        {"ShowFrame but no End", movie_of("FWS", kEmptyRect, kShowFrame), "no End tag"},
        {"short tag of 5 bytes with 2 left", movie_of("FWS", kEmptyRect, {0x45, 0x00, 1, 2}),
         "tag runs past the end at offset 13"},
        {"long tag of 256 bytes with 4 left", movie_of("FWS", kEmptyRect, {0x7F, 0x00, 0, 1, 0, 0, 1, 2, 3, 4}),
         "tag runs past the end at offset 13"},
        {"long tag header cut in its length", movie_of("FWS", kEmptyRect, {0x7F, 0x00, 0, 1}),
         "truncated tag header at offset 13"},
        {"one byte of a tag header", movie_of("FWS", kEmptyRect, {0x40}), "truncated tag header at offset 13"},
    };
    for (const Case& c : cases) {
        swf::Result<swf::Movie> r = swf::read_movie(c.bytes);
        EXPECT_FALSE(r.ok()) << c.note;
        EXPECT_EQ(r.error, c.error) << c.note;
    }

    // The bytes are a temporary, gone after this statement, and tag bodies point into them. The
    // checks below therefore read just the tag codes and the frame rate.
    swf::Result<swf::Movie> good = swf::read_movie(movie_of("GFX", kEmptyRect, frame_and_end));
    ASSERT_TRUE(good.ok()) << good.error;
    ASSERT_EQ(good.value->tags.size(), 2u);
    EXPECT_EQ(good.value->tags[0].code, swf::kShowFrame);
    EXPECT_EQ(good.value->frames_per_second(), 30.0);
}

TEST(SwfReader, RefusesTheMoviesOwnTagsCutShort) {
    swf::Movie m = embedded_movie();
    swf::Bytes whole = embedded();
    // The movie cut in the middle of its first tag that is longer than 2 bytes.
    for (const swf::Tag& t : m.tags) {
        if (t.body.size() <= 2) continue;
        // The tag's start within the movie plus half its body. Bodies of two bytes or fewer are
        // passed over, so the cut falls inside the body, while the error names the offset of the
        // tag's header.
        size_t cut = (t.body.data() - whole.data()) + t.body.size() / 2;
        swf::Result<swf::Movie> r = swf::read_movie(whole.first(cut));
        EXPECT_EQ(r.error, "tag runs past the end at offset " + std::to_string(t.offset));
        break;
    }

    swf::Tag font = swf::tags_of(m, swf::kDefineFont3).at(0);
    // Hands the reader a tag built by hand with a shortened body, which tests the font reader
    // without the movie reader refusing the cut first.
    EXPECT_EQ(swf::read_font({font.code, 0, font.body.first(4)}).error, "truncated font header");
    // The header and offsets are whole, the code table (at the end of the
    // glyph shapes) is not.
    EXPECT_EQ(swf::read_font({font.code, 0, font.body.first(font.body.size() / 2)}).error,
              "font's code table runs past the tag");

    swf::Tag code = swf::tags_of(m, swf::kDoAbc).at(0);
    swf::Result<swf::Code> abc = swf::read_code(code);
    ASSERT_TRUE(abc.ok());
    // The code starts with four bytes of version numbers, so twelve bytes end inside the constant
    // pool. The three bytes below end inside the four-byte flags that open the tag.
    EXPECT_EQ(swf::abc_strings(abc.value->abc.first(12)).error, "truncated constant pool");
    EXPECT_EQ(swf::read_code({code.code, 0, code.body.first(3)}).error, "truncated code header");
}

}  // namespace
