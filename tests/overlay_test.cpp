// The overlay against a stand-in texture store: the font and the images made
// from it, the texture names, the build queue with its retries and failures,
// the text lines and their colours, the layout of text, graph and panel read
// back from the placed images, turning off and on, refused placements, the
// release, and the wiring into the mod's hooks and update step.
#include "fps_state.h"
#include "fw_fake_game.h"
#include "fw_mod_fixture.h"
#include "lib.h"
#include "mod.h"
#include "overlay.h"
#include "overlay_font.h"
#include "overlay_shown.h"
#include "runtime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace {

using fps::FpsState;
using fwtest::FakeWorld;
using quorl::rt::RuntimeError;
using Lines = std::vector<std::string>;

// Slot id of the overlay's first image. shown() counts up from here, and the tests that look at a
// single slot or at the last one add to it: slot 200 is kFirstSlot + 199.
constexpr uint32_t kFirstSlot = 0x7F500000;

// ---- What the placed images show -------------------------------------------

using overlaytest::Shown;
using overlaytest::of_kind;
using overlaytest::text_of;

// Reads a name "qfps{prefix}_{what}" with an optional "_{n}" after it.
Shown read_name(const std::string& name, const std::string& prefix) {
    // Position, size, name and loaded stay at their zero values here; shown() fills in the
    // position and size from the placed image.
    Shown s{};
    const std::string head = "qfps" + prefix + "_";
    // rfind with start position 0 matches at the very beginning or not at all, so this is a test
    // for the prefix.
    EXPECT_EQ(name.rfind(head, 0), 0u) << name;
    // For "qfps1234_w30_1" the rest is "w30_1"; texture_of_name cuts it at the underscore to
    // "w30", giving colour 'w' and character 0x30, '0'. The counter is lost, so a texture made
    // again reads the same as the first one.
    overlaytest::TextureOfName t = overlaytest::texture_of_name(name.substr(head.size()));
    s.kind = t.kind;
    s.ch = t.ch;
    s.colour = t.colour;
    return s;
}

// The images in slot order from the first overlay slot, which must be
// consecutive.
std::vector<Shown> shown(const FakeWorld& w, const std::string& prefix = "1234") {
    std::vector<Shown> out;
    // The map is walked in ascending slot id, so one running number finds a gap. It advances by
    // one per image whatever the id was, so after a gap the later slots are reported as well.
    uint32_t expect = kFirstSlot;
    for (const auto& [id, p] : w.images) {
        EXPECT_EQ(id, expect++) << "slots are consecutive";
        // The overlay's textures sit in a dictionary of the same name, so reading either one would
        // do; the dictionary is what gets parsed below.
        EXPECT_EQ(p.dictionary, p.texture);
        Shown s = read_name(p.dictionary, prefix);
        s.x = p.x;
        s.y = p.y;
        s.width = p.width;
        s.height = p.height;
        out.push_back(s);
    }
    return out;
}

// The colour letter of the glyph drawn at the line's n-th character.
char colour_at(const std::vector<Shown>& all, float y, float x) {
    // The positions are compared exactly. That works because the tests ask for whole numbers such
    // as 26 + 3 * 12 = 62, which floats hold without rounding.
    for (const Shown& s : all)
        if (s.kind == "glyph" && s.y == y && s.x == x) return s.colour;
    // 0 is no colour letter, so a missing glyph fails the caller's comparison with 'w' or 'y'
    // instead of passing by accident.
    return 0;
}

// The text model rendered as "[colour]text" per span.
Lines rendered(const fps::OverlayText& t) {
    Lines out;
    for (size_t l = 0; l < t.lines(); ++l) {
        std::string line;
        // line_starts[l] is the index of the line's first span and line_end(l) is one past its
        // last. A line "50 FPS" in two colours becomes "[1]50[0] FPS"; the numbers 0 to 4 stand
        // for the letters w, g, y, r and k in the texture names.
        for (size_t k = t.line_starts[l]; k < t.line_end(l); ++k)
            line += "[" + std::to_string(t.spans[k].colour) + "]" + std::string(t.text(t.spans[k]));
        out.push_back(line);
    }
    return out;
}

// Fixture with an overlay state of its own and a clock that moves only when a test moves it.
// refresh() drives the real refresh against the fake world, lines() builds the text model without
// placing anything, and names_created() tells what the texture store took.
class OverlayTest : public fwtest::FakeGameTest {
protected:
    void SetUp() override {
        FakeGameTest::SetUp();
        // The prefix "1234" is what the expected names "qfps1234_..." in these tests carry, and
        // the default that shown() reads with.
        s.overlay = fps::create_overlay("1234", 18.0f, 18.0f, 2.0f);
    }
    void refresh(int times = 1) {
        // The clock advances before the call, so afterwards `now` is still the time of the last
        // refresh, and a text model built with it describes the same moment as the images on
        // screen.
        for (int i = 0; i < times; ++i) fps::refresh_overlay(s, r, now += 250);
    }
    // Every texture made and loaded (149 of them, six per refresh).
    void all_loaded() { refresh(25); }
    // The lines as the model has them at `now`, independent of textures: it works before any glyph
    // is loaded.
    Lines lines() {
        fps::OverlayText t;
        fps::build_overlay_text(s, now, t);
        return rendered(t);
    }
    // Names in the order of creation. Refused textures are missing, since the store never held
    // them; failed and released ones are still listed.
    std::vector<std::string> names_created() const {
        std::vector<std::string> out;
        for (const FakeWorld::Texture& t : world.textures) out.push_back(t.name);
        return out;
    }

    FpsState s;
    quorl::Runtime r;
    // Starts well above zero, so that times in the past, such as now - 15500 for a benchmark
    // already running, do not wrap around in the unsigned type.
    uint64_t now = 100000;
};

// ---- Font and images -------------------------------------------------------

TEST(OverlayFont, ZeroAndAAreTheirExampleRows) {
    // Rows top to bottom in bytes 1 to 7, bit 4 the leftmost pixel; byte 0 is 1.
    EXPECT_EQ(fps::font_word('0'), 0x0E11191513110E01ull);  // .###. #...# #..## #.#.# ##..# #...# .###.
    // Read from the low end: 01, then 0E for the top row (01110), three rows on 1F for the
    // crossbar (11111), and 11 (10001) for the legs.
    EXPECT_EQ(fps::font_word('A'), 0x1111111F11110E01ull);  // .###. #...# #...# ##### #...# #...# #...#
}

TEST(OverlayFont, TheOverlaysCharactersAllHaveDistinctGlyphs) {
    const std::string need = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.:%/-+()|<>=_,!?#";
    // Guards the list itself: 10 digits, 26 letters and 17 signs. The count of distinct words
    // below relies on it.
    ASSERT_EQ(need.size(), 53u);
    std::set<uint64_t> words;
    for (char c : need) {
        const uint64_t w = fps::font_word(static_cast<unsigned char>(c));
        EXPECT_TRUE(fps::has_glyph(static_cast<unsigned char>(c))) << c;
        // The shift drops byte 0, which is 1 even where the rows are blank, so what remains is the
        // seven rows.
        EXPECT_NE(w >> 8, 0u) << c << " has ink";
        // The mask has the top three bits of bytes 1 to 7 and leaves out byte 0: a row is five
        // pixels wide, so a bit there would lie outside the glyph.
        EXPECT_EQ(w & 0xE0E0E0E0E0E0E000ull, 0u) << c << " uses the low five bits of each row";
        words.insert(w);
    }
    // A set keeps equal words once, so two characters drawn alike would bring the size below 53.
    EXPECT_EQ(words.size(), 53u) << "no two glyphs alike";
    // Compared as strings, so the order counts too: the build queue test expects the white and the
    // label glyphs to be made in this order.
    EXPECT_EQ(std::string(fps::kOverlayCharacters), need);

    // Lower case reads as the capitals; nothing else from '!' to '|' has a
    // glyph, nor anything outside that range.
    for (uint32_t c = 0; c < 256; ++c) {
        // Lower case letters are not in `need`, so they need this second condition to count as
        // having a glyph.
        const bool upper_of_lower = c >= 'a' && c <= 'z';
        const bool wanted = need.find(static_cast<char>(c)) != std::string::npos && c != 0;
        EXPECT_EQ(fps::has_glyph(c), wanted || upper_of_lower) << c;
        if (upper_of_lower) {
            // In ASCII a capital lies 32 below its small letter: 'a' is 97 and 'A' is 65.
            EXPECT_EQ(fps::font_word(c), fps::font_word(c - 32)) << c;
        }
    }
}

// A glyph's texture, pixel by pixel against its 4×4-pixel cells: the green
// ink, a dark outline in the cells around the ink, nothing elsewhere. Counts
// the pixels of each kind.
template <class Ink>
std::array<int, 3> expect_cells_scaled_up(const quorl::rt::Vec<char>& px, uint32_t w, uint32_t h, Ink ink,
                                          const std::string& what) {
    // Pixel counts in the order ink, outline, empty. They are complete only if no pixel differs,
    // because the loop stops at the first mismatch.
    std::array<int, 3> counts = {};
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Integer division maps pixels to cells: x from 0 to 3 is cell 0, 4 to 7 is cell 1. A
            // glyph 28 pixels wide has cells 0 to 6.
            const int cx = static_cast<int>(x / 4), cy = static_cast<int>(y / 4);
            bool near = false;
            // Looks at the cell itself and its eight neighbours, diagonals included. At the
            // image's edge this asks for cells such as -1, so `ink` has to answer false for
            // coordinates outside the glyph.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) near = near || ink(cx + dx, cy + dy);
            // Pixels are stored row by row, four bytes each. The bytes are read as unsigned
            // because a plain char may be signed, and 230 or 255 would then come out negative.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(px.data()) + (y * w + x) * 4;
            const std::vector<int> got{p[0], p[1], p[2], p[3]};
            // Ink is decided first: an inked cell also counts as near, since it is among the nine
            // cells looked at.
            const std::vector<int> want = ink(cx, cy) ? std::vector<int>{90, 230, 120, 255}
                                          : near      ? std::vector<int>{0, 0, 0, 200}
                                                      : std::vector<int>{0, 0, 0, 0};
            ++counts[ink(cx, cy) ? 0 : near ? 1 : 2];
            EXPECT_EQ(got, want) << what << " pixel " << x << "," << y;
            // One differing pixel ends the check, so a wrong glyph gives one message and not one
            // for each of its 1008 pixels.
            if (got != want) return counts;
        }
    }
    return counts;
}

TEST(OverlayImages, AGlyphIsInkOutlineAndEmptyCells) {
    quorl::test::install_test_host();
    // "0" from its example rows, in a one-cell border.
    const char* rows[7] = {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."};
    // The glyph's 5 × 7 cells start at cell 1, 1 because of the border. The range tests come first
    // and && stops at the first false one, so `rows` is not indexed outside its bounds.
    auto ink = [&](int cx, int cy) {
        return cx >= 1 && cx <= 5 && cy >= 1 && cy <= 7 && rows[cy - 1][cx - 1] == '#';
    };
    quorl::rt::Vec<char> px;
    uint32_t w = 0, h = 0;
    fps::texture_image(px, '0', fps::kGood, &w, &h);
    // Five columns and a border cell on both sides make 7 cells of 4 pixels, 28; seven rows and
    // the border make 9 cells, 36.
    ASSERT_EQ(w, 28u);
    ASSERT_EQ(h, 36u);
    ASSERT_EQ(px.size(), 28u * 36u * 4u);
    const std::array<int, 3> counts = expect_cells_scaled_up(px, w, h, ink, "'0'");
    // Ink per row from the top: 3 + 2 + 3 + 3 + 3 + 2 + 3 = 19 cells, at 4 × 4 = 16 pixels each.
    EXPECT_EQ(counts[0], 19 * 16) << "19 ink cells";
    // A rough check is enough for outline and empty pixels, as the helper has already compared
    // each one; this shows that both kinds occur at all.
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
}

// Every glyph of the font, pixel by pixel against its cells: ink, the
// outline around it, nothing.
TEST(OverlayImages, EveryGlyphIsItsCellsScaledUp) {
    quorl::test::install_test_host();
    // The printable ASCII range. The space has no glyph and is skipped; small letters are
    // included, as they have the glyphs of the capitals.
    for (uint32_t code = 32; code < 127; ++code) {
        if (!fps::has_glyph(code)) continue;
        const uint64_t word = fps::font_word(code);
        // Here the expected cells come from the font word itself, so the test covers the scaling
        // and the outline. That the words hold the right shapes is checked for '0' and 'A' against
        // rows written out by hand.
        auto ink = [&](int cx, int cy) {
            return cx >= 1 && cx <= 5 && cy >= 1 && cy <= 7 &&
                   fps::glyph_ink(word, static_cast<uint32_t>(cx - 1), static_cast<uint32_t>(cy - 1));
        };
        quorl::rt::Vec<char> px;
        uint32_t w = 0, h = 0;
        fps::texture_image(px, code, fps::kGood, &w, &h);
        // Must hold before the helper runs, since it reads w * h * 4 bytes from the buffer without
        // checking its size.
        ASSERT_EQ(px.size(), size_t{w} * h * 4u) << code;
        expect_cells_scaled_up(px, w, h, ink, "glyph " + std::to_string(code));
    }
}

TEST(OverlayImages, PanelBarsAndLineAreSolidFourByFour) {
    quorl::test::install_test_host();
    struct Case {
        uint32_t code;
        uint8_t colour;
        std::vector<int> rgba;
    } cases[] = {
        {fps::kPanelCode, 0, {8, 10, 16, 150}},    {fps::kLineCode, 0, {255, 255, 255, 90}},
        {fps::kBarCode, 0, {240, 244, 250, 235}},  {fps::kBarCode, 1, {90, 230, 120, 235}},
        {fps::kBarCode, 2, {250, 210, 70, 235}},   {fps::kBarCode, 3, {250, 80, 80, 235}},
        {fps::kBarCode, 4, {150, 156, 170, 235}},
    };
    // Panel and line are tried with colour 0 alone; the bars go through all five colours, which
    // share the alpha 235.
    for (const Case& c : cases) {
        quorl::rt::Vec<char> px;
        uint32_t w = 0, h = 0;
        fps::texture_image(px, c.code, c.colour, &w, &h);
        EXPECT_EQ(w, 4u);
        EXPECT_EQ(h, 4u);
        // 4 × 4 pixels of 4 bytes. i % 4 below picks the channel, so all 16 pixels have to show
        // the same colour.
        ASSERT_EQ(px.size(), 64u);
        for (size_t i = 0; i < 64; ++i) ASSERT_EQ(static_cast<uint8_t>(px[i]), c.rgba[i % 4]) << c.code << " " << i;
    }
}

TEST(OverlayImages, TextureNames) {
    quorl::test::install_test_host();
    struct Case {
        uint32_t code;
        uint8_t colour;
        uint32_t counter;
        const char* name;
    } cases[] = {
        {'0', 0, 0, "qfps1234_w30"},        {'A', 2, 0, "qfps1234_y41"},
        {'%', 4, 0, "qfps1234_k25"},        {'!', 1, 0, "qfps1234_g21"},
        {'|', 3, 0, "qfps1234_r7c"},        {fps::kPanelCode, 0, 0, "qfps1234_panel"},
        {fps::kLineCode, 0, 0, "qfps1234_line"}, {fps::kBarCode, 1, 0, "qfps1234_barg"},
        {fps::kBarCode, 4, 0, "qfps1234_bark"}, {'0', 0, 1, "qfps1234_w30_1"},
        {fps::kPanelCode, 0, 12, "qfps1234_panel_12"},
    };
    // The cases fix three rules: colours 0 to 4 become the letters w, g, y, r, k; the code point
    // is written in small hexadecimal digits ('|' is 7c); and the counter is appended from 1 on,
    // while 0 leaves the name bare.
    for (const Case& c : cases) {
        quorl::rt::String out;
        fps::texture_name(out, "1234", c.code, c.colour, c.counter);
        EXPECT_EQ(std::string(out.view()), c.name);
    }
}

// ---- The build queue --------------------------------------------------------

TEST_F(OverlayTest, TexturesComeSixPerRefreshPanelFirstWhiteZeroEighth) {
    world.texture_polls = 1000;  // nothing loads: the queue order alone
    refresh();
    EXPECT_EQ(names_created(), (std::vector<std::string>{"qfps1234_panel", "qfps1234_line", "qfps1234_barw",
                                                         "qfps1234_barg", "qfps1234_bary", "qfps1234_barr"}));
    // Seven textures come before the glyphs: panel, line and five bars. The second refresh
    // therefore makes the last bar and the first five white digits, with '0' as the eighth texture
    // overall.
    refresh();
    std::vector<std::string> names = names_created();
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[6], "qfps1234_bark");
    EXPECT_EQ(names[7], "qfps1234_w30");
    EXPECT_TRUE(world.images.empty()) << "nothing drawn before the panel and the white 0 are ready";

    // 32 refreshes could make 192 textures. That the count stops at 149 shows that the queue runs
    // empty and nothing is made twice, even while no texture has finished loading.
    refresh(30);
    names = names_created();
    ASSERT_EQ(names.size(), 149u);
    std::map<char, std::string> per_colour;
    // Index 7 is the first glyph. Collecting the characters by colour letter gives, for each
    // colour, the order in which they were made.
    for (size_t i = 7; i < names.size(); ++i) {
        Shown g = read_name(names[i], "1234");
        per_colour[g.colour] += g.ch;
    }
    EXPECT_EQ(per_colour['w'], fps::kOverlayCharacters);
    EXPECT_EQ(per_colour['g'], "0123456789.%");
    EXPECT_EQ(per_colour['y'], "0123456789.%");
    EXPECT_EQ(per_colour['r'], "0123456789.%");
    EXPECT_EQ(per_colour['k'], fps::kOverlayCharacters);
    // Colours in order: white's, the figures of green, yellow and red, the labels'.
    EXPECT_EQ(names[7 + 53], "qfps1234_g30");
    // The total adds up as 7 + 53 white + 3 × 12 figures + 53 labels = 149, so the last one is the
    // label colour's '#', code 23.
    EXPECT_EQ(names.back(), "qfps1234_k23");
}

TEST_F(OverlayTest, ThePanelShowsOnceItAndTheWhiteZeroAreReady) {
    refresh();
    // The first refresh makes the panel but gets no further than the red bar; the white '0' comes
    // in the second, and the same refresh already places the images.
    EXPECT_TRUE(world.images.empty());
    refresh();
    ASSERT_FALSE(world.images.empty());
    EXPECT_EQ(shown(world)[0].kind, "panel");
    EXPECT_TRUE(s.images_placed);
}

TEST_F(OverlayTest, ARefusedTextureIsRetriedFortyTimesThenGivenUp) {
    // "w31" is the white '1', the ninth in the queue, so the refusal happens in the second
    // refresh.
    world.refuse_texture = [](const std::string& n) { return n == "qfps1234_w31"; };
    refresh(2);
    EXPECT_EQ(names_created().size(), 11u) << "the refused one is not in the store";
    all_loaded();
    // Many more refreshes than 40 tries need, so a try after giving up would show in the count.
    refresh(200);
    // texture_creates counts refused calls as well, while `textures` holds what was taken; the
    // difference is the number of refusals.
    size_t attempts = world.texture_creates - world.textures.size();
    EXPECT_EQ(attempts, 40u);
    std::vector<std::string> gave_up;
    for (const std::string& l : new_log_lines())
        if (l.find("gave up") != std::string::npos) gave_up.push_back(l);
    // Comparing the whole list also shows that giving up is logged once, not on each later
    // refresh.
    EXPECT_EQ(gave_up, (Lines{"quorl_fps: overlay texture qfps1234_w31 gave up: the game refused: the game did not "
                              "take the texture"}));
    EXPECT_TRUE(s.settings.overlay) << "the overlay draws without it";
    EXPECT_EQ(world.textures.size(), 148u);
}

TEST_F(OverlayTest, ARefusedTextureGoesToTheBackOfTheQueue) {
    world.texture_polls = 1000;
    world.refuse_texture = [](const std::string& n) { return n == "qfps1234_panel"; };
    // 25 refreshes are 150 tries: the panel's first, the 148 others, then the panel again.
    refresh(25);  // 148 made; the panel's second try came after the last of them
    std::vector<std::string> names = names_created();
    ASSERT_EQ(names.size(), 148u);
    EXPECT_EQ(names[0], "qfps1234_line");
    EXPECT_EQ(names.back(), "qfps1234_k23");
    EXPECT_EQ(world.texture_creates, 150u) << "148, the panel's first try and its second at the end";
}

TEST_F(OverlayTest, AFailedLoadIsReleasedAndMadeAgainUnderANewName) {
    world.fail_texture = [](const std::string& n) { return n == "qfps1234_w30"; };
    // The white '0' is the eighth texture, so two refreshes are needed to make it and to see its
    // load fail.
    refresh(2);
    const FakeWorld::Texture& first = world.textures[7];
    EXPECT_EQ(first.name, "qfps1234_w30");
    EXPECT_TRUE(first.released);
    EXPECT_TRUE(world.images.empty());
    // Textures made from now on carry the counter, the retried one last.
    all_loaded();
    std::vector<std::string> names = names_created();
    // 149 textures and one made a second time. The failed one still counts, as its entry stays in
    // the store's list after the release.
    ASSERT_EQ(names.size(), 150u);
    // The first two refreshes made 12 textures with bare names. The failure raised the counter, so
    // index 12, the white '5', is the first to carry "_1" although it never failed itself.
    EXPECT_EQ(names[12], "qfps1234_w35_1");
    EXPECT_EQ(names.back(), "qfps1234_w30_1");
    EXPECT_FALSE(world.images.empty());
    // shown() does its own checks on the way, so this call also verifies that the slots are
    // consecutive and the names, with and without a counter, have the right prefix.
    EXPECT_EQ(shown(world).size(), world.images.size());
}

TEST_F(OverlayTest, AFailedLoadGetsTwentyTriesAgain) {
    // The first '0' is taken and fails to load; its successor is refused at creation. The two ways
    // to fail thus follow each other on one texture.
    world.fail_texture = [](const std::string& n) { return n == "qfps1234_w30"; };
    world.refuse_texture = [](const std::string& n) { return n == "qfps1234_w30_1"; };
    refresh(400);
    size_t retried = 0;
    for (const FakeWorld::Texture& t : world.textures) retried += t.name == "qfps1234_w30_1";
    EXPECT_EQ(retried, 0u);
    // Each of the 149 textures is created once, the failing '0' included, and then come 20 refused
    // tries. A fresh count after the failed load would have given 40.
    EXPECT_EQ(world.texture_creates, 149u + 20u);
    bool logged = false;
    for (const std::string& l : new_log_lines())
        logged = logged || l == "quorl_fps: overlay texture qfps1234_w30_1 gave up: the game refused: the game did not "
                                "take the texture";
    EXPECT_TRUE(logged);
    EXPECT_TRUE(world.images.empty()) << "no white 0, no panel on screen";
    EXPECT_TRUE(s.settings.overlay) << "other textures loaded: not given up";
}

TEST_F(OverlayTest, AGameThatTakesNoTextureTurnsTheOverlayOffForTheRun) {
    world.refuse_texture = [](const std::string&) { return true; };
    // 149 textures × 40 tries, six a refresh: the last gives up in refresh 994.
    refresh(993);
    EXPECT_TRUE(s.settings.overlay);
    // Drops the lines logged so far, so that the list read below holds what the deciding refresh
    // wrote.
    new_log_lines();
    refresh();
    EXPECT_FALSE(s.settings.overlay);
    Lines log = new_log_lines();
    ASSERT_FALSE(log.empty());
    // Only the last line is compared, because the textures that give up in this same refresh log
    // their own lines before it.
    EXPECT_EQ(log.back(), "quorl_fps: overlay off: the game took none of the overlay textures");
    EXPECT_EQ(world.texture_creates, 149u * 40u);

    // Turned on again, it turns itself off at once and tries nothing.
    s.settings.overlay = true;
    refresh();
    EXPECT_FALSE(s.settings.overlay);
    EXPECT_EQ(new_log_lines(), Lines{"quorl_fps: overlay off: overlay textures unavailable"});
    // The number of tries is unchanged, so the refresh stopped before it reached the queue.
    EXPECT_EQ(world.texture_creates, 149u * 40u);
}

// ---- Text lines and colours -------------------------------------------------

TEST_F(OverlayTest, TheFrameRateIsColouredAgainstTheTarget) {
    struct Case {
        float fps;
        const char* line;
    } cases[] = {
        {58.0f, "[1]58[0] FPS [1]17.2[4] MS"},   // 58 ≥ 57: green
        {57.0f, "[1]57[0] FPS [1]17.5[4] MS"},
        {50.0f, "[2]50[0] FPS [2]20.0[4] MS"},   // ≥ 45: yellow
        {44.0f, "[3]44[0] FPS [3]22.7[4] MS"},   // red
        {144.0f, "[1]144[0] FPS [1]6.9[4] MS"},
    };
    for (const Case& c : cases) {
        // The rate is derived from the smoothed frame time: 1000 / 58 = 17.24 ms is shown as 58
        // FPS and 17.2 MS. Both figures share one colour.
        s.smoothed_ms = 1000.0f / c.fps;
        EXPECT_EQ(lines()[0], c.line) << c.fps;
    }
    // No frame time measured yet: the line is still there, with zeros in red, and nothing is
    // divided by the missing value.
    s.smoothed_ms.reset();
    EXPECT_EQ(lines()[0], "[3]0[0] FPS [3]0.0[4] MS");
}

TEST_F(OverlayTest, AverageAndLowsEachTakeTheirColour) {
    s.stats.avg_fps = 58.04f;
    s.stats.low1_fps = 50.0f;
    // 44.96 is printed as 45.0 but coloured red: the colour goes by the value itself, which is
    // under 45, and not by the rounded figure.
    s.stats.low01_fps = 44.96f;
    EXPECT_EQ(lines()[1], "[4]AVG [1]58.0[4]  1% [2]50.0[4]  0.1% [3]45.0");
    // With a target of 30 the same three values are all green, so the limits follow the target.
    s.settings.target_fps = 30.0f;
    EXPECT_EQ(lines()[1], "[4]AVG [1]58.0[4]  1% [1]50.0[4]  0.1% [1]45.0");
}

TEST_F(OverlayTest, DetailLinesWithFullStats) {
    s.stats.median_ms = 16.66f;
    s.stats.p99_ms = 33.31f;
    s.stats.max_ms = 95.4f;
    s.stats.jitter_ms = 4.44f;
    // Shown as HITCHES. The pools below appear in the order PED, VEH, OBJ, and 1234 µs is printed
    // as 1.23 MS.
    s.rows_taken = 7;
    s.pools = {40, 25, 300};
    s.cost_last_second_us = 1234;
    struct Case {
        float stutter;
        const char* line;
    } cases[] = {
        {0.0f, "[4]STUTTER [1]0.0%[4]  HITCHES 7"}, {0.94f, "[1]0.9%"}, {1.0f, "[2]1.0%"},
        {2.9f, "[2]2.9%"},                          {3.0f, "[3]3.0%"},  {12.5f, "[3]12.5%"},
    };
    // The values sit on both sides of the limits: green below 1 %, yellow from 1 %, red from 3 %.
    // 2.9 is still yellow and 3.0 already red.
    for (const Case& c : cases) {
        s.stats.stutter_pct = c.stutter;
        Lines l = lines();
        ASSERT_EQ(l.size(), 6u);
        EXPECT_EQ(l[2], "[4]MED 16.7  P99 33.3  MAX 95  JIT 4.4");
        EXPECT_NE(l[3].find(c.line), std::string::npos) << l[3];
        EXPECT_EQ(l[5], "[4]PED 40  VEH 25  OBJ 300  MOD 1.23 MS/S");
    }
    // Without full statistics the detail, stutter and pool lines go, and the tier line moves up
    // from index 4 to 2.
    s.settings.full_stats = false;
    Lines l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[2].substr(0, 8), "[4]TIER ");
}

TEST_F(OverlayTest, TheTierLineShowsGuardsAndTheGovernor) {
    // Tier 2 reads MEDIUM in every case, as the loop below does not reset the tier.
    s.tier = 2;
    // The end times are tested at their edge: t + 1 is still running and t itself has ended. DAMP
    // hides GUARD when both apply, and with the damper switched off its end time is ignored and
    // GUARD shows.
    const uint64_t t = now;
    struct Case {
        const char* what;
        std::function<void()> set;
        const char* line;
    } cases[] = {
        {"manual", [] {}, "[4]TIER [0]MEDIUM[4]  TARGET 60"},
        {"damping", [&] { s.damping_until = t + 1; }, "[4]TIER [0]MEDIUM[2]  DAMP[4]  TARGET 60"},
        {"damping ended", [&] { s.damping_until = t; }, "[4]TIER [0]MEDIUM[4]  TARGET 60"},
        {"damping and guard", [&] { s.damping_until = t + 1; s.density_scale = 0.55f; },
         "[4]TIER [0]MEDIUM[2]  DAMP[4]  TARGET 60"},
        {"damper off", [&] { s.damping_until = t + 1; s.settings.hitch_damper = false; s.density_scale = 0.7f; },
         "[4]TIER [0]MEDIUM[2]  GUARD[4]  TARGET 60"},
        {"guard", [&] { s.density_scale = 0.7f; }, "[4]TIER [0]MEDIUM[2]  GUARD[4]  TARGET 60"},
        {"scale just below 1", [&] { s.density_scale = 0.9995f; }, "[4]TIER [0]MEDIUM[4]  TARGET 60"},
        {"auto", [&] { s.settings.auto_tune = true; s.settings.target_fps = 144.0f; },
         "[4]TIER [0]MEDIUM[4]  AUTO 144"},
        {"locked", [&] {
             // A lock on tier 1 adds "(NO HIGH)" to the line. It takes all three: auto tuning on,
             // the lock active, and an end time still ahead; the next two cases remove one of
             // these each.
             s.settings.auto_tune = true;
             s.governor.lock_active = 1;
             s.governor.locked_tier = 1;
             s.governor.lock_until = t + 1;
         },
         "[4]TIER [0]MEDIUM[4]  AUTO 60[4] (NO HIGH)"},
        {"lock expired", [&] {
             s.settings.auto_tune = true;
             s.governor.lock_active = 1;
             s.governor.locked_tier = 1;
             s.governor.lock_until = t;
         },
         "[4]TIER [0]MEDIUM[4]  AUTO 60"},
        {"lock without auto", [&] {
             s.governor.lock_active = 1;
             s.governor.lock_until = t + 1;
         },
         "[4]TIER [0]MEDIUM[4]  TARGET 60"},
    };
    for (const Case& c : cases) {
        // Everything a case may have changed goes back to its default first, so the cases do not
        // depend on their order.
        s.damping_until = 0;
        s.density_scale = 1.0f;
        s.settings = fps::FpsSettings{};
        s.governor = fps::Governor{};
        c.set();
        EXPECT_EQ(lines()[4], c.line) << c.what;
    }
}

TEST_F(OverlayTest, TipAndBenchmarkLines) {
    s.insights.advice.push(fps::Advice{"LOWER TRAFFIC", "body", 3.0f});
    s.insights.advice.push(fps::Advice{"COLLECTING DATA 2 MIN", "body", 0.5f});
    // Two pieces of advice are stored but just one tip line appears, so six lines become seven.
    Lines l = lines();
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[6], "[2]TIP [0]LOWER TRAFFIC");
    s.settings.tips = false;
    EXPECT_EQ(lines().size(), 6u);
    s.settings.tips = true;
    // Tips may be on with nothing to say; then the line is left out rather than drawn empty.
    s.insights.advice.clear();
    EXPECT_EQ(lines().size(), 6u);

    // 60 s less the 15.5 s already gone leaves 44.5 s, which is shown as 44S: the remainder is
    // rounded down.
    fps::start_benchmark(s, now - 15500, 60);  // 44.5 s left
    for (int i = 0; i < 3; ++i) fps::bench_capture(s, now, 16.0f);
    l = lines();
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[6], "[2]BENCHMARK 44S  3 FRAMES");
    // Moves the clock past the benchmark's end. The remaining time stops at 0 instead of running
    // negative or wrapping around.
    now += 60000;
    EXPECT_EQ(lines()[6], "[2]BENCHMARK 0S  3 FRAMES") << "past its end, until the update step finishes it";

    s.insights.advice.push(fps::Advice{"TIP ONE", "", 1.0f});
    l = lines();
    // With both present the tip comes before the benchmark line, which moves from index 6 to 7.
    EXPECT_EQ(l[6], "[2]TIP [0]TIP ONE");
    EXPECT_EQ(l[7].substr(0, 13), "[2]BENCHMARK ");
}

// ---- Layout, read back from the placed images -------------------------------

TEST_F(OverlayTest, TheLinesAreDrawnWhereTheyBelongInTheirColours) {
    s.smoothed_ms = 20.0f;
    s.stats.avg_fps = 58.0f;
    s.insights.advice.push(fps::Advice{"Fewer cars?", "", 1.0f});
    // Without the graph the panel's height depends on the text lines alone, which the last check
    // needs.
    s.settings.graph = false;
    all_loaded();
    std::vector<Shown> all = shown(world);
    // scale 2: margin 8, advance 12, glyphs 14 × 18, lines 22 apart.
    Lines text = text_of(all, 26.0f, 12.0f);
    fps::OverlayText model;
    fps::build_overlay_text(s, now, model);
    ASSERT_EQ(text.size(), model.lines());
    for (size_t l = 0; l < model.lines(); ++l) {
        std::string plain;
        for (size_t k = model.line_starts[l]; k < model.line_end(l); ++k) plain += model.text(model.spans[k]);
        // The model keeps the case of the tip as it was written, while the glyphs' names carry the
        // codes of the capitals, so the model is raised before comparing.
        for (char& c : plain) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(text[l], plain);
    }
    EXPECT_EQ(text[0], "50 FPS 20.0 MS");
    EXPECT_EQ(text[6], "TIP FEWER CARS?") << "lower case drawn with the capitals";
    for (const Shown& g : of_kind(all, "glyph")) {
        EXPECT_EQ(g.width, 14.0f);
        EXPECT_EQ(g.height, 18.0f);
    }
    // "50" yellow, "FPS" white, "MS" in the label colour.
    EXPECT_EQ(colour_at(all, 26, 26), 'y');
    EXPECT_EQ(colour_at(all, 26, 26 + 3 * 12), 'w');
    EXPECT_EQ(colour_at(all, 26, 26 + 12 * 12), 'k');
    EXPECT_EQ(colour_at(all, 26 + 22, 26 + 4 * 12), 'g') << "the average";

    // The panel first, around the widest line.
    const Shown& panel = all[0];
    EXPECT_EQ(panel.kind, "panel");
    EXPECT_EQ(panel.x, 18.0f);
    EXPECT_EQ(panel.y, 18.0f);
    size_t widest = 0;
    for (const std::string& l : text) widest = std::max(widest, l.size());
    // Margin, 12 per character of the longest line, margin. The height follows the same pattern
    // with 22 for each of the seven lines: 8 + 154 + 8 = 170.
    EXPECT_EQ(panel.width, 8.0f + 12.0f * static_cast<float>(widest) + 8.0f);
    EXPECT_EQ(panel.height, 8.0f + 22.0f * 7 + 8.0f);
}

TEST_F(OverlayTest, AColourNotReadyYetDrawsInWhite) {
    s.smoothed_ms = 20.0f;  // 50 fps: yellow
    s.settings.graph = false;
    world.refuse_texture = [](const std::string& n) { return n == "qfps1234_y35"; };
    all_loaded();
    // Long enough for the refused '5' to use up its tries, so this is the lasting picture and not
    // a passing one.
    refresh(200);
    std::vector<Shown> all = shown(world);
    EXPECT_EQ(colour_at(all, 26, 26), 'w') << "the yellow 5 is missing";
    // The '0' beside it stays yellow: the fallback to white is chosen per glyph, not for the whole
    // span.
    EXPECT_EQ(colour_at(all, 26, 38), 'y');
}

TEST_F(OverlayTest, TheGraphPlotsTheNewestFramesAgainstTheTarget) {
    // 200 frames: the newest 120 are plotted, the last three 10, 25 and 100 ms.
    for (int i = 0; i < 197; ++i) s.main_window.push(i < 77 ? 100.0f : 16.0f);
    s.main_window.push(10.0f);
    s.main_window.push(25.0f);
    s.main_window.push(100.0f);
    s.settings.full_stats = false;  // text lines narrower than the graph
    all_loaded();
    std::vector<Shown> all = shown(world);
    std::vector<Shown> bars = of_kind(all, "bar");
    ASSERT_EQ(bars.size(), 120u);
    // Three text lines from y + m = 26, 22 apart; the graph 2 below them,
    // 56 high; bars 3 wide from x + m = 26.
    const float top = 26.0f + 3 * 22.0f + 2.0f;
    const float bottom = top + 56.0f;
    // The graph's full height stands for 2.5 times the target frame time: 2.5 × 16.67 = 41.67 ms
    // at 60 FPS.
    const float scale_top = 2.5f * 1000.0f / 60.0f;
    for (size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].x, 26.0f + 3.0f * static_cast<float>(i));
        EXPECT_EQ(bars[i].width, 3.0f);
        // y is calculated from the bar's height, so the sum may miss the bottom by a rounding
        // error; hence the tolerance.
        EXPECT_NEAR(bars[i].y + bars[i].height, bottom, 1e-3) << "standing on the bottom";
    }
    EXPECT_EQ(bars[0].colour, 'g');
    // 16 / 41.67 × 56 gives about 21.5 pixels. The 25 ms bar comes to 33.6 by the same sum, and
    // 100 ms would be 134.4 without the cap.
    EXPECT_NEAR(bars[0].height, 16.0f / scale_top * 56.0f, 1e-3);
    EXPECT_EQ(bars[117].colour, 'g');
    EXPECT_NEAR(bars[117].height / 56.0f, 0.24f, 1e-4) << "10 / 41.7";
    EXPECT_EQ(bars[118].colour, 'y');
    EXPECT_NEAR(bars[118].height, 25.0f / scale_top * 56.0f, 1e-3);
    EXPECT_EQ(bars[119].colour, 'r');
    EXPECT_EQ(bars[119].height, 56.0f) << "capped at the full height";

    std::vector<Shown> line = of_kind(all, "line");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].x, 26.0f);
    // 120 columns of 3 pixels: the line spans the whole graph however many bars there are.
    EXPECT_EQ(line[0].width, 360.0f);
    EXPECT_EQ(line[0].height, 2.0f);
    // The target is 1 / 2.5 = 0.4 of the full height, so the line lies 22.4 above the bottom, at
    // 127.6.
    EXPECT_NEAR(line[0].y, bottom - 56.0f * 0.4f, 1e-3) << "at the target frame time";
    // The line takes the last slot, after all the bars.
    EXPECT_EQ(all.back().kind, "line") << "drawn over the bars";

    // The panel holds the graph: as wide as it (the text lines are narrower)
    // and down to its bottom.
    EXPECT_EQ(all[0].width, 8.0f + 360.0f + 8.0f);
    EXPECT_NEAR(all[0].y + all[0].height, bottom + 8.0f, 1e-3);
}

TEST_F(OverlayTest, AFewSamplesFillTheRightmostColumns) {
    for (int i = 0; i < 40; ++i) s.main_window.push(35.0f);
    all_loaded();
    std::vector<Shown> bars = of_kind(shown(world), "bar");
    ASSERT_EQ(bars.size(), 40u);
    // The newest sample belongs in column 119, so 40 samples take columns 80 to 119 and the left
    // part stays empty until more arrive.
    EXPECT_EQ(bars.front().x, 26.0f + 3.0f * 80);
    EXPECT_EQ(bars.back().x, 26.0f + 3.0f * 119);
    EXPECT_EQ(bars.front().colour, 'r') << "35 ms is over twice 16.7";
}

TEST_F(OverlayTest, WithoutSamplesTheGraphAreaAndTargetLineRemain) {
    s.settings.full_stats = false;
    all_loaded();
    std::vector<Shown> all = shown(world);
    EXPECT_TRUE(of_kind(all, "bar").empty());
    ASSERT_EQ(of_kind(all, "line").size(), 1u);
    // The panel keeps room for the graph even when no frame has been recorded, so it does not jump
    // when the first bars come.
    const float bottom = 26.0f + 3 * 22.0f + 2.0f + 56.0f;
    EXPECT_NEAR(all[0].y + all[0].height, bottom + 8.0f, 1e-3);
    EXPECT_EQ(all[0].width, 376.0f);

    s.settings.graph = false;
    refresh();
    all = shown(world);
    EXPECT_TRUE(of_kind(all, "line").empty());
    // With the graph off the gap of 2 above it goes as well: 8 + 66 + 8 = 82.
    EXPECT_EQ(all[0].height, 8.0f + 3 * 22.0f + 8.0f);
}

TEST_F(OverlayTest, ScaleIsClampedPositionIsNot) {
    struct Case {
        float scale, x, y;
        float glyph_w, glyph_h, first_x, first_y;
    } cases[] = {
        {10.0f, 18.0f, 18.0f, 42.0f, 54.0f, 18.0f + 24.0f, 18.0f + 24.0f},  // drawn at 6
        {0.5f, 18.0f, 18.0f, 5.25f, 6.75f, 21.0f, 21.0f},                   // drawn at 0.75
        {1.0f, -500.0f, 3000.0f, 7.0f, 9.0f, -496.0f, 3004.0f},             // off screen
    };
    // Textures do not depend on scale or position, so loading them once serves all the cases, and
    // one refresh after a change is enough.
    all_loaded();
    for (const Case& c : cases) {
        // At scale 1 a glyph is 7 × 9 and the margin is 4. A scale of 10 is held at 6, giving 42 ×
        // 54 and a margin of 24; 0.5 is raised to 0.75, giving 5.25 × 6.75 and a margin of 3.
        s.settings.overlay_scale = c.scale;
        s.settings.overlay_x = c.x;
        s.settings.overlay_y = c.y;
        refresh();
        std::vector<Shown> all = shown(world);
        EXPECT_EQ(all[0].x, c.x);
        EXPECT_EQ(all[0].y, c.y);
        // Slot 0 is the panel, so slot 1 has the first character of the first line, which sits one
        // margin in from the panel's corner.
        ASSERT_EQ(all[1].kind, "glyph");
        EXPECT_EQ(all[1].width, c.glyph_w) << c.scale;
        EXPECT_EQ(all[1].height, c.glyph_h);
        EXPECT_EQ(all[1].x, c.first_x);
        EXPECT_EQ(all[1].y, c.first_y);
    }
}

TEST_F(OverlayTest, FewerImagesRemoveTheSlotsBeyondThem) {
    for (int i = 0; i < 120; ++i) s.main_window.push(16.0f);
    all_loaded();
    const size_t with_graph = world.images.size();
    s.settings.graph = false;
    refresh();
    // 121 is the 120 bars and the target line.
    EXPECT_EQ(world.images.size(), with_graph - 121);
    // The highest slot follows from the count, so the slots were taken away at the end and no hole
    // was left.
    EXPECT_EQ(world.images.rbegin()->first, kFirstSlot + world.images.size() - 1);
}

// ---- Off and on, refusals, release ------------------------------------------

TEST_F(OverlayTest, OffRemovesTheImagesAndOnReusesTheTextures) {
    all_loaded();
    const size_t placed = world.images.size();
    // The counters run on over the whole test, so the checks below compare with their values at
    // this point.
    const size_t made = world.texture_creates;
    const size_t removed = world.image_removals;
    ASSERT_GT(placed, 100u);
    s.settings.overlay = false;
    refresh();
    EXPECT_TRUE(world.images.empty());
    // Exactly one removal per image: slots that were never in use are not touched.
    EXPECT_EQ(world.image_removals - removed, placed);
    EXPECT_FALSE(s.images_placed);
    refresh();
    EXPECT_EQ(world.image_removals - removed, placed) << "nothing left to remove";

    s.settings.overlay = true;
    refresh();
    EXPECT_EQ(world.images.size(), placed) << "at once";
    EXPECT_EQ(world.texture_creates, made) << "no new textures";
    // Turning the overlay off keeps the textures loaded, which is why it can come back within a
    // single refresh.
    EXPECT_EQ(world.live_textures(), 149u);
}

TEST_F(OverlayTest, ARefusedPlacementTurnsTheOverlayOff) {
    all_loaded();
    new_log_lines();
    world.refuse_placement = RuntimeError::invalid("the image needs a finite position and a positive size");
    refresh();
    EXPECT_FALSE(s.settings.overlay);
    EXPECT_EQ(new_log_lines(),
              Lines{"quorl_fps: overlay off: invalid argument: the image needs a finite position and a positive size"});
    world.refuse_placement.reset();
    // The refusal only switches the setting off; the images already on screen are cleared by the
    // next refresh, which finds the overlay off.
    refresh();
    EXPECT_TRUE(world.images.empty()) << "what the last refresh placed is removed";
    EXPECT_FALSE(s.images_placed);
}

TEST_F(OverlayTest, APlacementNotReadyYetEndsTheRefreshQuietly) {
    all_loaded();
    const size_t placed = world.images.size();
    new_log_lines();
    // Unlike a refusal, NotReady is a passing state: the overlay stays on, nothing is logged, and
    // the next refresh tries again.
    world.refuse_placement = RuntimeError::of(quorl::rt::ErrorKind::NotReady);
    // Drops the target line from the layout, so a completed refresh would leave at least one slot
    // to remove.
    s.settings.graph = false;
    refresh();
    EXPECT_TRUE(s.settings.overlay);
    EXPECT_EQ(new_log_lines(), Lines{});
    EXPECT_EQ(world.images.size(), placed) << "the slots beyond stay until a refresh gets through";
    world.refuse_placement.reset();
    refresh();
    EXPECT_LT(world.images.size(), placed);
}

TEST_F(OverlayTest, ImagesPlacedBeforeARefusalAreRemovedWithTheRest) {
    s.settings.graph = false;
    all_loaded();
    // The count from the last completed refresh. Clearing just that many slots later would leave
    // some of the new images behind.
    const size_t few = world.images.size();
    for (int i = 0; i < 120; ++i) s.main_window.push(16.0f);
    s.settings.graph = true;
    // The store refuses the 200th slot: slots beyond the last count are on
    // screen when the overlay turns off.
    auto* api = new fps::GameApi(fwtest::kFakeApi);
    api->set_image = [](quorl::Runtime& rt, uint32_t id, quorl::rt::Str d, quorl::rt::Str t, float x, float y,
                        float w, float h) -> quorl::rt::Status {
        // Slots 0 to 198 go through to the fake store and are really placed; the failure comes in
        // the middle of the same refresh.
        if (id == kFirstSlot + 199) return RuntimeError::refused("no room");
        return fwtest::fake_set_image(rt, id, d, t, x, y, w, h);
    };
    fps::set_game_api(api);
    refresh();
    EXPECT_FALSE(s.settings.overlay);
    EXPECT_EQ(world.images.size(), 199u);
    EXPECT_GT(199u, few);
    refresh();
    EXPECT_TRUE(world.images.empty());
    fps::set_game_api(&fwtest::kFakeApi);
    delete api;
}

TEST_F(OverlayTest, ReleaseRemovesEverySlotAndReleasesEveryTexture) {
    world.fail_texture = [](const std::string& n) { return n == "qfps1234_k41"; };
    // 25 refreshes make exactly 150 textures: the 149 and the failed label 'A' a second time, at
    // the very end.
    all_loaded();
    refresh();
    ASSERT_FALSE(world.images.empty());
    fps::release_overlay(*s.overlay, r);
    EXPECT_TRUE(world.images.empty());
    // Counts the failed texture too: it was released when its load failed, and the release of the
    // overlay takes care of the others.
    EXPECT_EQ(world.live_textures(), 0u);
    EXPECT_EQ(world.textures.size(), 150u);
}

// A refresh keeps the lines and images the same as shown and places the
// rest anew: what it leaves on screen is what a layout from scratch gives,
// over values that change and change back, a graph that scrolls, a move, a
// resize, lines that go and come back, the graph off and on, the overlay off
// and on, and a texture made again under a new name; most images are placed
// again or moved rather than placed anew.
TEST_F(OverlayTest, WhatARefreshKeepsIsWhatALayoutFromScratchGives) {
    world.fail_texture = [](const std::string& n) { return n == "qfps1234_g31"; };  // made again as "_1"
    // Uneven frame times on purpose: neighbouring bars differ in height or colour, so a bar left
    // in the wrong column after scrolling would be noticed.
    for (int i = 0; i < 200; ++i) s.main_window.push(i % 5 == 0 ? 30.0f : 16.0f + 0.1f * static_cast<float>(i % 7));
    s.smoothed_ms = 16.4f;
    s.stats = s.main_window.snapshot(s.scratch);
    auto same_images = [](const std::map<uint32_t, FakeWorld::Placed>& a,
                          const std::map<uint32_t, FakeWorld::Placed>& b) {
        // Equal sizes are required first, because the loop tests only the end of `a` while it
        // steps through both maps.
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i->first != j->first || i->second.dictionary != j->second.dictionary ||
                i->second.texture != j->second.texture || i->second.x != j->second.x || i->second.y != j->second.y ||
                i->second.width != j->second.width || i->second.height != j->second.height)
                return false;
        return true;
    };
    // Every image shows a live texture; once the textures are all made,
    // placed again from scratch at the same moment, the overlay shows the same.
    auto check = [&](const std::string& what) {
        for (const auto& [id, p] : world.images)
            ASSERT_NE(world.texture(p.dictionary), nullptr) << what << ": " << p.dictionary;
        // While textures are still outstanding, a second refresh would make or load more of them
        // and the picture could rightly differ, so the comparison waits until that is over.
        if (!s.overlay->queue.empty() || !s.overlay->none_pending) return;
        // Has to be a copy, as the refresh below writes to world.images.
        const std::map<uint32_t, FakeWorld::Placed> kept = world.images;
        // These two hold what the overlay believes is on screen. Emptied, they leave the refresh
        // nothing to keep, so it lays out the whole overlay anew.
        s.overlay->shown.clear();
        s.overlay->shown_text.clear();
        // Called directly and not through refresh(), which would advance the clock; both layouts
        // must describe the same moment.
        fps::refresh_overlay(s, r, now);
        EXPECT_TRUE(same_images(world.images, kept)) << what;
    };
    for (int i = 0; i < 30; ++i) {
        refresh();
        check("while the textures are made, refresh " + std::to_string(i));
    }
    ASSERT_NE(world.texture("qfps1234_g31_1"), nullptr);
    // Taken after the textures are complete, so the totals at the end cover the steps alone.
    const size_t again = world.images_placed_again, moved = world.images_moved;

    struct Step {
        std::string what;
        std::function<void()> change;
    };
    // The steps build on one another and mostly come in pairs, a change and its return, since a
    // stale record is most likely to show when an earlier state comes back.
    const std::vector<Step> steps = {
        {"the graph scrolls", [&] { for (int i = 0; i < 9; ++i) s.main_window.push(17.0f + static_cast<float>(i)); }},
        {"the rate changes", [&] { s.smoothed_ms = 25.0f; }},
        {"the rate changes back", [&] { s.smoothed_ms = 16.4f; }},
        {"the statistics change", [&] { s.stats = s.main_window.snapshot(s.scratch); }},
        {"the panel moves", [&] { s.settings.overlay_x += 13.0f; }},
        {"the panel moves back", [&] { s.settings.overlay_x -= 13.0f; }},
        {"the panel grows", [&] { s.settings.overlay_scale = 3.0f; }},
        {"the panel shrinks", [&] { s.settings.overlay_scale = 2.0f; }},
        {"the detail lines go", [&] { s.settings.full_stats = false; }},
        {"the detail lines come back", [&] { s.settings.full_stats = true; }},
        {"a tip comes", [&] { s.insights.advice.push(fps::Advice{"COLLECTING DATA 2 MIN", "", 0.5f}); }},
        {"the graph goes", [&] { s.settings.graph = false; }},
        {"the graph comes back", [&] { s.settings.graph = true; }},
        {"the overlay goes", [&] { s.settings.overlay = false; }},
        {"the overlay comes back", [&] { s.settings.overlay = true; }},
        {"nothing changes", [] {}},
    };
    for (const Step& step : steps) {
        step.change();
        refresh();
        // With the overlay off there is no layout to compare; the step that turns it on again is
        // checked.
        if (!s.settings.overlay) continue;
        check(step.what);
    }
    // Guards the purpose of the test: a refresh that placed everything anew would pass the
    // comparisons but fail here.
    EXPECT_GT(world.images_placed_again - again, 1000u);
    EXPECT_GT(world.images_moved - moved, 500u);
}

TEST_F(OverlayTest, ARefreshWithTheTexturesMadeAllocatesNothing) {
    for (int i = 0; i < 900; ++i) s.main_window.push(i % 7 == 0 ? 40.0f : 16.0f);
    s.smoothed_ms = 16.4f;
    s.stats = s.main_window.snapshot(s.scratch);
    s.insights.advice.push(fps::Advice{"COLLECTING DATA 2 MIN", "", 0.5f});
    // Tip, benchmark and auto tuning add the optional text, so the measured refreshes go through
    // those lines too. The benchmark lasts: 46 refreshes take 11.5 of its 60 seconds.
    fps::start_benchmark(s, now, 60);
    s.settings.auto_tune = true;
    all_loaded();
    // One more refresh before measuring, with all textures made, so that the buffers have reached
    // their size.
    refresh();
    const uint64_t before = sim::host_state().alloc_calls.load();
    refresh(20);
    EXPECT_EQ(sim::host_state().alloc_calls.load(), before);
    // Shows that the refreshes measured had a full overlay to lay out and were not cheap for want
    // of content.
    EXPECT_GT(world.images.size(), 250u);
}

// ---- Wiring into the mod ----------------------------------------------------

using OverlayLibTest = fwtest::ModDefinitionTest;

TEST_F(OverlayLibTest, TheStartHookNamesTexturesByItsTimeAndTheUnloadReleasesThem) {
    // The names below carry 4321 alone, so the high part of the start time does not reach the
    // prefix.
    const uint64_t start = 0x300000 + 4321;
    quorl::TickContext ctx{r, start};
    ASSERT_TRUE(def.start_hooks[0](ctx));
    EXPECT_TRUE(world.textures.empty()) << "made by the update step";
    // The update step refreshes every 250 ms: six textures each time.
    play(start, start + 1100);  // update steps 256, 512, 768 and 1024 ms in
    // Four refreshes of six textures. The second already makes the white '0', so the panel is on
    // screen by now.
    ASSERT_EQ(world.textures.size(), 24u);
    EXPECT_EQ(world.textures[0].name, "qfps4321_panel");
    EXPECT_FALSE(world.images.empty());

    quorl::TickContext end{r, start + 1200};
    // Unloading clears images and textures at once, with no further update step needed.
    ASSERT_TRUE(def.unload_hooks[0](end));
    EXPECT_TRUE(world.images.empty());
    EXPECT_EQ(world.live_textures(), 0u);
}

TEST_F(OverlayLibTest, TheRefreshFollowsOverlayMs) {
    r.entries.push(quorl::rt::ConfigEntry{quorl::String(quorl::Str("mod.overlay_ms")), quorl::String(quorl::Str("1000"))});
    quorl::TickContext ctx{r, 5000};
    ASSERT_TRUE(def.start_hooks[0](ctx));
    play(5000, 7990);  // update steps every 250 ms or a little more; refreshes the first and each 1000 ms on
    // Three refreshes of six: at 1000 ms apart no more fit into the 2990 ms played, where the
    // usual 250 ms would have given many more.
    EXPECT_EQ(world.textures.size(), 18u);
}

TEST_F(OverlayLibTest, TheHotkeyTurnsTheOverlayOffAndOn) {
    quorl::TickContext ctx{r, 1000};
    ASSERT_TRUE(def.start_hooks[0](ctx));
    // Seven seconds are more than the 25 refreshes that 149 textures take, so none is outstanding
    // when the creations are counted below.
    play(1000, 8000);
    ASSERT_FALSE(world.images.empty());
    // Finds the action by its name and runs its callback as a key press would. Were the name
    // missing, nothing would be toggled and the next check would fail.
    auto toggle = [&] {
        for (quorl::ActionDef& a : def.actions)
            if (a.name.view() == "fps_overlay") {
                quorl::TickContext c{r, 8000};
                ASSERT_TRUE(a.callback(c));
            }
    };
    toggle();
    // Nearly half a second, enough for a refresh to come round: the images go and return with the
    // update step.
    play(8016, 8500);
    EXPECT_TRUE(world.images.empty());
    const size_t made = world.texture_creates;
    toggle();
    play(8516, 9000);
    EXPECT_FALSE(world.images.empty());
    // Switching through the hotkey reuses the textures, just as changing the setting does.
    EXPECT_EQ(world.texture_creates, made);
}

}  // namespace
