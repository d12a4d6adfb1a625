// Texture dictionaries and the images layer against a UI in memory: the
// checks of a new dictionary, its DDS file field by field, the store's
// states, releasing; images, their text and when it is sent, the scene's
// loading with its retries and errors, and the stop. Also the scene names.
#include "textures.h"

#include "log.h"
#include "num.h"
#include "runtime.h"
#include "scenes.h"

#include "fake_ui.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace {

namespace gb = quorl::game_build;
namespace rt = quorl::rt;
using quorl::test::FakeGame;
using quorl::test::FakeUi;

// The id the scene ids below are measured from. The images scene of a first copy gets kBase + 256,
// that of copy 1 gets kBase + 0x101, and a second try adds 65536 to that.
constexpr uint32_t kBase = 0x514F524C;

// Turns a result into one string, so that a table can hold "(ok)" and the full error texts in the
// same column and one EXPECT_EQ covers success and refusal alike.
template <class R>
std::string error_of(const R& r) {
    return r.ok() ? std::string("(ok)") : std::string(rt::display(r.error()).view());
}

// Builds the value from the highest byte down, so bytes 0C 00 00 00 give 12. The cast to uint8_t
// keeps a byte of 0x80 or more from being sign-extended into the bits above it. The index isn't
// checked: the caller must know that at + 4 bytes are there.
uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

// Gives w × h × 4 bytes of a pattern that starts 3, 10, 17, 24. Because 7 is odd, the pattern
// repeats only after 256 bytes, so in a small image rows or channels that changed places show up
// in a comparison. A zero width or height gives an empty string.
std::string pixels(uint32_t w, uint32_t h) {
    std::string p(size_t(w) * h * 4, '\0');
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(i * 7 + 3);
    return p;
}

// The state most tests here share: a fake game with its UI, a runtime of its own, and the log. A
// test changes the fakes, calls the images layer or ticks it, then reads what the fake UI
// recorded. QUORL_LINK outlives a test, so its mod_position is saved and put back around each one.
class TexturesTest : public testing::Test {
protected:
    void SetUp() override {
        m_log.open("textures");
        m_saved_position = QUORL_LINK.mod_position;
        // Position 0 makes the images scene "quorl_images_0" with key 256, which the scene tests
        // below count on.
        QUORL_LINK.mod_position = 0;
    }
    void TearDown() override {
        QUORL_LINK.mod_position = m_saved_position;
        m_log.close();
    }
    std::vector<std::string> new_log_lines() { return m_log.new_lines(); }
    // The texts the images scene was sent, in order.
    std::vector<std::string> sent() const {
        // A call without arguments fails the check and still adds an empty entry, so the texts
        // after it keep their places and the out-of-range args[0] is never read.
        std::vector<std::string> out;
        for (const auto& call : ui.invokes_of("root.quorl_images")) {
            EXPECT_EQ(call.args.size(), 1u);
            out.push_back(call.args.empty() ? "" : call.args[0].text);
        }
        return out;
    }
    // Runs the images layer's periodic work n times on the fixture's runtime. Setting or removing
    // an image doesn't reach the scene by itself; the tests need a tick for that.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) quorl::serve_images(r);
    }

    // The order of these members matters: ui is built from game, so game must be declared first,
    // and it is then also destroyed after ui.
    FakeGame game;
    FakeUi ui{game};
    quorl::Runtime r;
    quorl::test::LogCapture m_log;
    uint32_t m_saved_position = 0;
};

// ---------------------------------------------------------------------------
// Dictionaries

TEST_F(TexturesTest, TheLargestTextureIsTakenWhole) {
    // 4096 × 4096 × 4 is 67,108,864 bytes of pixels. The file adds 128 bytes before them, and its
    // pitch field is 4096 × 4 = 16384.
    std::string rgba(size_t(4096) * 4096 * 4, '\x5a');
    auto slot = quorl::create_texture_dictionary(r, "quorl_big", 4096, 4096, rgba);
    ASSERT_TRUE(slot.ok()) << error_of(slot);
    EXPECT_EQ(*slot, 3);
    const std::string& file = game.files["quorl_big"];
    EXPECT_EQ(file.size(), 128u + 67'108'864u);
    EXPECT_EQ(le32(file, 12), 4096u);
    EXPECT_EQ(le32(file, 20), 16384u);
    // Compared as a bool, since a failing EXPECT_EQ would try to print two strings of 64 MiB.
    EXPECT_TRUE(file.compare(128, std::string::npos, rgba) == 0);
    ASSERT_EQ(ui.texture_loads.size(), 1u);
    EXPECT_EQ(ui.texture_loads[0].first, "memory:/quorl_big");
    // The hash is taken over the 9 characters of the name, without the "memory:/" in front of it
    // and without the terminating NUL.
    EXPECT_EQ(ui.texture_loads[0].second, gb::name_hash("quorl_big", 9));
    ASSERT_EQ(r.images.dictionaries.size(), 1u);
    EXPECT_EQ(r.images.dictionaries[0].slot, 3);
    EXPECT_EQ(r.images.dictionaries[0].name.view(), "quorl_big");
}

// Each row can break several rules at once, and the text expected is that of the first check to
// fail: the name's form, then a loaded dictionary of that name, then the sizes, then the number of
// bytes. "LOADED_ONE" is refused as well, so names that differ only in case count as the same.
// "!~" holds the first and last printable ASCII characters after the space.
TEST_F(TexturesTest, RefusalsComeInTheirOrder) {
    const std::string ok_name = "quorl_fps_graph";
    // 63 characters is the longest name taken; the table has the 64 that are refused too.
    const std::string name63(63, 'n');
    // A dictionary of this name the game has loaded.
    ui.texture_entries[5] = gb::TextureEntry{0x1000, gb::name_hash("loaded_one", 10), 9};
    // One of this name that failed (state 7) is no obstacle.
    ui.texture_entries[6] = gb::TextureEntry{0, gb::name_hash("failed_one", 10), 7};
    struct Case {
        std::string name;
        uint32_t w, h;
        // An explicit count serves the rows about the pixel data: 2 × 2 needs 16 bytes, so 15 and
        // 17 miss by one, and 4 is the number of pixels rather than of bytes.
        int64_t bytes;  // -1: w × h × 4
        std::string error;
    } cases[] = {
        {"", 1, 1, -1, "invalid argument: the name is 1 to 63 printable characters"},
        {std::string(64, 'n'), 1, 1, -1, "invalid argument: the name is 1 to 63 printable characters"},
        {"has space", 1, 1, -1, "invalid argument: the name is 1 to 63 printable characters"},
        {"tab\there", 1, 1, -1, "invalid argument: the name is 1 to 63 printable characters"},
        {"del\x7f", 1, 1, -1, "invalid argument: the name is 1 to 63 printable characters"},
        {"caf\xc3\xa9", 1, 1, -1, "invalid argument: the name is 1 to 63 printable characters"},
        // The name comes before the sizes, the loaded name before them too.
        {"has space", 0, 0, 0, "invalid argument: the name is 1 to 63 printable characters"},
        {"loaded_one", 4097, 1, -1, "the game refused: a texture dictionary by that name is loaded"},
        {"LOADED_ONE", 1, 1, -1, "the game refused: a texture dictionary by that name is loaded"},
        {ok_name, 4097, 1, -1, "invalid argument: width and height are 1 to 4096"},
        {ok_name, 1, 4097, -1, "invalid argument: width and height are 1 to 4096"},
        {ok_name, 0, 1, 0, "invalid argument: width and height are 1 to 4096"},
        {ok_name, 1, 0, 0, "invalid argument: width and height are 1 to 4096"},
        {ok_name, 2, 2, 15, "invalid argument: pixels must be width * height * 4 bytes (RGBA)"},
        {ok_name, 2, 2, 17, "invalid argument: pixels must be width * height * 4 bytes (RGBA)"},
        {ok_name, 2, 2, 4, "invalid argument: pixels must be width * height * 4 bytes (RGBA)"},
        {name63, 1, 1, -1, "(ok)"},
        {"!~", 2, 3, -1, "(ok)"},
        {"failed_one", 1, 1, -1, "(ok)"},
    };
    for (const Case& c : cases) {
        // With -1 the data has the right length for the sizes given, so a row such as 4097 × 1 is
        // refused for its width and not for its 16388 bytes.
        std::string rgba = c.bytes < 0 ? pixels(c.w, c.h) : std::string(size_t(c.bytes), 'p');
        EXPECT_EQ(error_of(quorl::create_texture_dictionary(r, c.name, c.w, c.h, rgba)), c.error)
            << c.name << " " << c.w << "x" << c.h;
    }
    // The three are the 63-character name, "!~" and "failed_one". A refused row must not leave a
    // load behind in the game.
    EXPECT_EQ(ui.texture_loads.size(), 3u) << "only the good ones reach the game";
}

// Five different faults behind the call, in the store or in writing the file, end in the same
// refusal. Every case gets its own game, UI and runtime, so one fault can't carry over into the
// next.
TEST(TexturesRefused, TheGameNotTakingItIsARefusal) {
    struct Case {
        const char* note;
        std::function<void(FakeGame&, FakeUi&)> fault;
    } cases[] = {
        {"the store refuses", [](FakeGame&, FakeUi& u) { u.texture_slot = -1; }},
        {"no store", [](FakeGame&, FakeUi& u) { u.clear_global(gb::kTextureStore); }},
        {"a store of another class", [](FakeGame&, FakeUi& u) { u.textures.klass = gb::kMovieStoreClass; }},
        {"a store without its load", [](FakeGame&, FakeUi& u) { u.textures.load = nullptr; }},
        {"no file", [](FakeGame& g, FakeUi&) { g.path_to_write.clear(); }},
    };
    for (const Case& c : cases) {
        FakeGame game;
        FakeUi ui(game);
        quorl::Runtime r;
        // The fault goes in after the fakes are built, because it undoes part of what they set up.
        c.fault(game, ui);
        EXPECT_EQ(error_of(quorl::create_texture_dictionary(r, "tex", 1, 1, pixels(1, 1))),
                  "the game refused: the game did not take the texture")
            << c.note;
        // A texture the game didn't take must not be listed, or the copy would later count a slot
        // as its own that it never got.
        EXPECT_TRUE(r.images.dictionaries.empty());
    }
}

// The size is 3 × 2 so that width and height can't be exchanged unnoticed. The red mask
// 0x000000FF, read little-endian, names the first byte of a pixel, which is why RGBA rows can go
// into the file with no reordering.
TEST(TexturesDds, TheHeaderFieldByField) {
    // No FakeGame is made in this test, so the host's services are installed by hand before
    // dds_file makes its rt::String.
    quorl::test::install_test_host();
    const std::string rgba = pixels(3, 2);
    rt::String dds = quorl::dds_file(3, 2, rgba);
    std::string file(dds.view());
    // 128 is the 4 bytes of the magic plus the 124 of the header; 24 is 3 × 2 pixels of 4 bytes.
    ASSERT_EQ(file.size(), 128u + 24u);
    EXPECT_EQ(file.substr(0, 4), "DDS ");
    // Offsets from the start of the file, as DirectDraw Surface files lay
    // them out: the header follows the magic.
    struct Field {
        // Some values are sums of the format's bits: 0x100F is caps 1, height 2, width 4, pitch 8
        // and pixel format 0x1000, and 0x41 is RGB 0x40 plus alpha 1. The pitch of 12 is 3 pixels
        // of 4 bytes.
        size_t at;
        uint32_t value;
        const char* name;
    } fields[] = {
        {4, 124, "header size"},
        {8, 0x100F, "flags: caps, height, width, pitch"},
        {12, 2, "height"},
        {16, 3, "width"},
        {20, 12, "pitch"},
        {24, 0, "depth"},
        {28, 1, "mip levels"},
        {76, 32, "pixel format size"},
        {80, 0x41, "pixel format flags: RGB with alpha"},
        {84, 0, "four-character code"},
        {88, 32, "bits per pixel"},
        {92, 0x000000FF, "red mask"},
        {96, 0x0000FF00, "green mask"},
        {100, 0x00FF0000, "blue mask"},
        {104, 0xFF000000, "alpha mask"},
        {108, 0x1000, "caps: texture"},
        {112, 0, "caps 2"},
        {116, 0, "caps 3"},
        {120, 0, "caps 4"},
        {124, 0, "reserved"},
    };
    for (const Field& f : fields) EXPECT_EQ(le32(file, f.at), f.value) << f.name;
    // From 32 up to 76 there are 11 words of 4 bytes between the mip level count and the pixel
    // format.
    for (size_t at = 32; at < 76; at += 4) EXPECT_EQ(le32(file, at), 0u) << "reserved word at " << at;
    EXPECT_EQ(file.substr(128), rgba) << "the rows unchanged, top to bottom";
}

TEST_F(TexturesTest, TheStoresEntryGivesTheState) {
    EXPECT_FALSE(quorl::texture_dictionary_state(-1));
    EXPECT_FALSE(quorl::texture_dictionary_state(16)) << "beyond the store's count";
    ui.texture_entries[2] = gb::TextureEntry{0xABCDEF, 1, 9};
    auto s = quorl::texture_dictionary_state(2);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, 9u);
    EXPECT_EQ(s->first_word, 0xABCDEFu);
    // Code 9 alone of those listed means loaded, and 6, 7 and 10 mean failed. The others, 11 above
    // them included, count as still loading, so a caller goes on waiting for them.
    struct {
        uint32_t code;
        quorl::TextureLoad load;
    } codes[] = {
        {9, quorl::TextureLoad::Loaded},  {6, quorl::TextureLoad::Failed},  {7, quorl::TextureLoad::Failed},
        {10, quorl::TextureLoad::Failed}, {0, quorl::TextureLoad::Loading}, {1, quorl::TextureLoad::Loading},
        {8, quorl::TextureLoad::Loading}, {11, quorl::TextureLoad::Loading},
    };
    for (const auto& c : codes) {
        // The state is changed in the store's entry itself and asked for again each time, so a
        // kept copy of the first answer would fail here.
        ui.texture_entries[2].state = c.code;
        EXPECT_EQ(quorl::texture_dictionary_state(2)->load(), c.load) << c.code;
    }
    // An absent or misaligned store, or entries out of range, give nothing.
    ui.textures.entries = reinterpret_cast<gb::TextureEntry*>(reinterpret_cast<uint64_t>(ui.texture_entries.data()) + 4);
    EXPECT_FALSE(quorl::texture_dictionary_state(2));
    // Puts the store back in order first; otherwise the next check could pass because of the
    // entries pointer spoiled above.
    ui.publish();
    // Eight bytes on, the pointer is still aligned to 8 but no longer names the start of the
    // store.
    game.global<uint64_t>(gb::kTextureStore) += 8;
    EXPECT_FALSE(quorl::texture_dictionary_state(2));
    ui.clear_global(gb::kTextureStore);
    EXPECT_FALSE(quorl::texture_dictionary_state(2));
}

TEST_F(TexturesTest, ReleasingDropsOnlyWhatThisCopyMade) {
    // Chooses the slot the fake store gives the next dictionary, so that "a" and "b" get slots the
    // test knows.
    ui.texture_slot = 4;
    ASSERT_TRUE(quorl::create_texture_dictionary(r, "a", 1, 1, pixels(1, 1)).ok());
    ui.texture_slot = 7;
    ASSERT_TRUE(quorl::create_texture_dictionary(r, "b", 1, 1, pixels(1, 1)).ok());
    // Forgets the calls made while creating, so what is listed from here on comes from releasing.
    ui.calls.clear();
    quorl::release_texture_dictionary(r, 9);
    EXPECT_TRUE(ui.calls.empty()) << "slot 9 is not this copy's";
    quorl::release_texture_dictionary(r, 4);
    EXPECT_EQ(ui.calls, std::vector<std::string>{"release 4"});
    ASSERT_EQ(r.images.dictionaries.size(), 1u);
    EXPECT_EQ(r.images.dictionaries[0].name.view(), "b");
    // The first release took the entry off this copy's list. A second one must not reach the game,
    // where the slot may by then belong to something else.
    quorl::release_texture_dictionary(r, 4);
    EXPECT_EQ(ui.calls.size(), 1u) << "released once";
}

// ---------------------------------------------------------------------------
// Images

TEST_F(TexturesTest, AnImageNeedsAFinitePlaceAndAPositiveSize) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::string placed = "invalid argument: the image needs a finite position and a positive size";
    struct Case {
        float x, y, w, h;
        std::string error;
    } cases[] = {
        {0, 0, 0, 10, placed},   {0, 0, 10, 0, placed},    {0, 0, -1, 10, placed}, {nan, 0, 10, 10, placed},
        {0, nan, 10, 10, placed}, {0, 0, nan, 10, placed}, {inf, 0, 10, 10, placed}, {0, 0, 10, inf, placed},
        {-50, -50, 1e-3f, 10, "(ok)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(quorl::set_image(r, 1, "d", "t", c.x, c.y, c.w, c.h)), c.error)
            << c.x << " " << c.y << " " << c.w << " " << c.h;
    const std::string names = "invalid argument: the image's names can't hold tabs, line breaks or NULs";
    EXPECT_EQ(error_of(quorl::set_image(r, 2, "d\tx", "t", 0, 0, 1, 1)), names);
    EXPECT_EQ(error_of(quorl::set_image(r, 2, "d", "t\nimg://x/y\t0\t0\t9\t9", 0, 0, 1, 1)), names);
    // The length is given because the NUL is part of the name; measured as a C string it would be
    // just "t".
    EXPECT_EQ(error_of(quorl::set_image(r, 2, "d", rt::Str("t\0", 2), 0, 0, 1, 1)), names);
    // The one image is id 1 from the accepted row. The refused calls for id 2 added nothing.
    EXPECT_EQ(r.images.images.size(), 1u);
}

TEST_F(TexturesTest, TheTextHasOneLinePerImageInListOrder) {
    ASSERT_TRUE(quorl::set_image(r, 7, "graph", "main", 10, 20.5f, 64, 0.1f).ok());
    ASSERT_TRUE(quorl::set_image(r, 3, "bar", "b", -3, 1e7f, 1920, 1080).ok());
    rt::String text;
    quorl::images_text(r.images.images, text);
    // Numbers are written as the shortest text that stands for the float: 0.1f is "0.1" and not
    // its longer exact value, and 1e7f is written out as 10000000, without an exponent.
    EXPECT_EQ(text.view(), "img://graph/main\t10\t20.5\t64\t0.1\nimg://bar/b\t-3\t10000000\t1920\t1080");
    // The same id again replaces the image and goes to the end.
    ASSERT_TRUE(quorl::set_image(r, 7, "graph", "main", 1.25f, 2, 3, 4).ok());
    // The same string is passed again and holds the new text alone afterwards, so images_text
    // replaces what was in it and doesn't append.
    quorl::images_text(r.images.images, text);
    EXPECT_EQ(text.view(), "img://bar/b\t-3\t10000000\t1920\t1080\nimg://graph/main\t1.25\t2\t3\t4");
    quorl::remove_image(r, 3);
    // Removing an id the list doesn't hold changes nothing.
    quorl::remove_image(r, 99);
    quorl::images_text(r.images.images, text);
    EXPECT_EQ(text.view(), "img://graph/main\t1.25\t2\t3\t4");
    quorl::remove_image(r, 7);
    quorl::images_text(r.images.images, text);
    EXPECT_EQ(text.view(), "");
}

TEST_F(TexturesTest, PlacingAgainKeepsTheOrderOfPlacing) {
    auto place_all = [&](std::initializer_list<uint32_t> ids, float x) {
        for (uint32_t id : ids) ASSERT_TRUE(quorl::set_image(r, id, "d", std::to_string(id), x, 0, 1, 1).ok());
    };
    rt::String text;
    // Builds the text before reading the ids, so the ids are seen in the order the text has them.
    // The text stays in the outer variable for the check of its lines below.
    auto order = [&] {
        quorl::images_text(r.images.images, text);
        std::string out;
        for (const quorl::Image& i : r.images.images) out += std::to_string(i.id) + " ";
        return out;
    };
    place_all({1, 2, 3, 4}, 0);
    EXPECT_EQ(order(), "1 2 3 4 ");
    // Cleared by hand, as no tick runs in this test to do it.
    r.images.dirty = false;
    // The same images again, in the same order and places: nothing to send.
    place_all({1, 2, 3, 4}, 0);
    EXPECT_FALSE(r.images.dirty);
    // Each placing puts its image after every other, as if removed and added.
    place_all({3, 1}, 0);
    // From 1 2 3 4, placing 3 moves it to the end, giving 1 2 4 3, and placing 1 then gives 2 4 3
    // 1.
    EXPECT_EQ(order(), "2 4 3 1 ");
    place_all({2, 4, 3, 1}, 5);
    EXPECT_EQ(order(), "2 4 3 1 ");
    EXPECT_EQ(text.view(), "img://d/2\t5\t0\t1\t1\nimg://d/4\t5\t0\t1\t1\nimg://d/3\t5\t0\t1\t1\nimg://d/1\t5\t0\t1\t1");
    quorl::remove_image(r, 4);
    place_all({9}, 0);
    EXPECT_EQ(order(), "2 3 1 9 ");
}

// The tick puts the list in order of placing, and skips that when every
// placing since the last followed the one before up to the list's end; a
// removal meanwhile shifts the ones placed, and one left out still moves.
TEST_F(TexturesTest, TheTickKeepsTheOrderOfPlacingAfterRunsAndRemovals) {
    auto ids = [&] {
        std::string out;
        for (const quorl::Image& i : r.images.images) out += std::to_string(i.id) + " ";
        return out;
    };
    for (uint32_t id = 1; id <= 12; ++id) ASSERT_TRUE(quorl::set_image(r, id, "d", "t", 0, 0, 1, 1).ok());
    tick();
    EXPECT_EQ(ids(), "1 2 3 4 5 6 7 8 9 10 11 12 ");
    // The new places for images 11 and 12, in that order: move_images takes the first id and one
    // place for each id from there on.
    const quorl::ImagePlace moved[2] = {{1, 0, 1, 1}, {2, 0, 1, 1}};
    // Takes a first id and a count, here ids 1 to 10, and returns how many images it placed.
    ASSERT_EQ(quorl::place_images_again(r, 1, 10), 10u);
    ASSERT_EQ(quorl::move_images(r, 11, moved), 2u);
    tick();
    EXPECT_EQ(ids(), "1 2 3 4 5 6 7 8 9 10 11 12 ") << "placed along the list: in order";
    // Ids 1 to 10 are placed, 1 is removed, then 12 is placed. Image 11 now has the oldest placing
    // and must come first, though the run ended right before it and 12 followed it in the list.
    ASSERT_EQ(quorl::place_images_again(r, 1, 10), 10u);
    quorl::remove_image(r, 1);
    ASSERT_EQ(quorl::place_images_again(r, 12, 1), 1u);
    tick();
    EXPECT_EQ(ids(), "11 2 3 4 5 6 7 8 9 10 12 ") << "11 was not placed again";
    // Ids 9, 10, 11 and 12 are placed in turn, so 11 leaves the front of the list and lands
    // between 10 and 12.
    EXPECT_EQ(quorl::place_images_again(r, 9, 5), 4u) << "stops at 13, which the list does not hold";
    tick();
    EXPECT_EQ(ids(), "2 3 4 5 6 7 8 9 10 11 12 ") << "11 placed again after 10, from the list's start";
}

// Lines are kept and made again only for images that changed, their numbers
// partly from a table of recent texts and partly kept in place, and the text
// is joined from the lines kept: over many refreshes of a changing list
// (moves, new textures, a graph that scrolls, removals, new places in the
// order, images placed again or moved in runs, more distinct numbers than the
// table holds, -0 and 0, numbers too long for the table) every text sent is
// the one made from scratch.
TEST_F(TexturesTest, EveryTextSentIsTheOneMadeFromScratch) {
    // What the test believes an image holds: its source and numbers, and the count of placings at
    // the time it was last placed, which decides its line's position.
    struct Model {
        std::string source;
        float x, y, w, h;
        uint64_t placed;
    };
    std::map<uint32_t, Model> model;
    uint64_t placings = 0;
    // A placing equal to the image's (-0 equals 0) keeps what it holds.
    auto place = [&](uint32_t id, Model m) {
        // Keeping the old numbers matters for the sign of zero: an image that holds 0 and is
        // placed at -0 compares equal and keeps its 0, so the model must not take over the -0.
        // Only the order of placing moves on.
        auto held = model.find(id);
        if (held != model.end() && held->second.source == m.source && held->second.x == m.x &&
            held->second.y == m.y && held->second.w == m.w && held->second.h == m.h) {
            held->second.placed = m.placed;
            return;
        }
        model[id] = m;
    };
    // Sorts by placing and writes each line anew with nothing kept between calls. Each placing has
    // a number of its own, so the id in the pair never decides the order.
    auto from_scratch = [&] {
        std::vector<std::pair<uint64_t, uint32_t>> order;
        for (const auto& [id, m] : model) order.push_back({m.placed, id});
        std::sort(order.begin(), order.end());
        rt::String out;
        for (size_t i = 0; i < order.size(); ++i) {
            const Model& m = model[order[i].second];
            if (i > 0) out.push('\n');
            out.append(m.source);
            for (float v : {m.x, m.y, m.w, m.h}) {
                out.push('\t');
                rt::append_shortest(out, v);
            }
        }
        return std::string(out.view());
    };
    uint64_t seed = 7;
    // A small generator with a fixed seed, so each run makes the same sequence and a failure can
    // be repeated. It uses the upper 31 bits of the state, as the low bits of such a generator
    // vary least.
    auto next = [&](uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    };
    const float odd[] = {-0.0f, 0.0f, 1.17549435e-38f, 3.4e38f, 0.1f, 1e-7f, 123456.789f};
    // 200 values are enough: at most 209 images are placed, so the last bar has id 208 and reads
    // graph[148].
    std::vector<float> graph(200);
    for (float& v : graph) v = static_cast<float>(next(100000)) / 7.0f;
    // The scene loaded and shown with a first image.
    ASSERT_TRUE(quorl::set_image(r, 999, "w", "w", 0, 0, 1, 1).ok());
    tick();
    ui.finish_loading();
    tick();
    // Removed before any tick of the loop, so no empty text is sent in between and the next one
    // expected is that of the first refresh.
    quorl::remove_image(r, 999);
    std::vector<std::string> expected = {"img://w/w\t0\t0\t1\t1"};
    for (int refresh = 0; refresh < 300; ++refresh) {
        graph.erase(graph.begin(), graph.begin() + 7);  // the graph scrolls by 7
        for (int i = 0; i < 7; ++i) graph.push_back(static_cast<float>(next(100000)) / 7.0f);
        // Between 150 and 209 images. The ids from count up to 209 are removed further down, so
        // the list grows and shrinks from one refresh to the next.
        const uint32_t count = 150 + static_cast<uint32_t>(next(60));
        // Runs of images held with the same source go through
        // place_images_again (the same numbers) or move_images (new ones),
        // some of them, and the rest through set_image.
        std::vector<quorl::ImagePlace> moves;
        uint32_t run_from = 0;
        enum class Way { Set, Again, Move } run = Way::Set;
        // Sends the run waiting from run_from up to end, which is not included. A Set run has
        // nothing waiting, since set_image is called at once. The number returned must cover the
        // whole run, because each of its ids is held.
        auto flush = [&](uint32_t end) {
            if (run == Way::Again) {
                ASSERT_EQ(quorl::place_images_again(r, run_from, end - run_from), end - run_from);
            }
            if (run == Way::Move) {
                ASSERT_EQ(quorl::move_images(r, run_from, moves), end - run_from);
            }
            moves.clear();
            run = Way::Set;
        };
        for (uint32_t id = 0; id < count; ++id) {
            const bool bar = id >= 60;
            // Names short and long, some differing in their first or last byte only.
            const std::string head = next(7) == 0 ? "pfps4321_" : "qfps4321_";
            // For id 42 without the one-in-four draw this gives "g2": 42 divides by 3, so there is
            // no head, and 42 % 40 is 2. Bars are mostly head + "barg" and now and then plain
            // "bar", so an image's source also changes while its id stays.
            const std::string name = bar ? (next(9) == 0 ? "bar" : head + "barg")
                                         : (id % 3 == 0 ? "g" : head + "g") + std::to_string(next(4) == 0 ? next(40) : id % 40);
            const float x = static_cast<float>(id) * 1.5f;
            // A bar's top is 300 less its value, so the bars stand on a common line: a value of 40
            // starts at 260.
            float y = bar ? 300.0f - graph[id - 60] : 20.0f, h = bar ? graph[id - 60] : 18.0f;
            if (next(50) == 0) y = odd[next(std::size(odd))];
            const Model m{"img://" + name + "/" + name, x, y, 1.5f, h + 0.5f, ++placings};
            auto held = model.find(id);
            // One in six images held with the same source goes through set_image all the same, so
            // that call too meets images that didn't change.
            const bool same_source = held != model.end() && held->second.source == m.source && next(6) != 0;
            const bool same = same_source && held->second.x == m.x && held->second.y == m.y &&
                              held->second.w == m.w && held->second.h == m.h;
            const Way way = !same_source ? Way::Set : same ? Way::Again : Way::Move;
            // A run ends when the way changes, and now and then by chance, which varies the
            // lengths. Each image set on its own ends the run before it.
            if (way != run || way == Way::Set || next(20) == 0) {
                // Must come before the set_image below: the waiting run has lower ids, and the
                // model counted their placings first.
                flush(id);
                run = way;
                run_from = id;
            }
            if (way == Way::Set) {
                ASSERT_TRUE(quorl::set_image(r, id, name, name, x, y, 1.5f, h + 0.5f).ok());
            }
            if (way == Way::Move) moves.push_back(quorl::ImagePlace{x, y, 1.5f, h + 0.5f});
            // The model is ahead of the runtime until the run is flushed. That does no harm, as
            // nothing is compared before flush(count).
            place(id, m);
        }
        // Sends the last run. Without it those images would keep their old places and order at the
        // tick below.
        flush(count);
        for (uint32_t id = count; id < 210; ++id) {
            quorl::remove_image(r, id);
            model.erase(id);
        }
        // The id is held already, so this changes its source and moves it to the end. On the next
        // refresh its source differs from the model's, which sends it through set_image again.
        if (next(5) == 0) {  // one image placed again out of order
            const uint32_t id = static_cast<uint32_t>(next(count));
            ASSERT_TRUE(quorl::set_image(r, id, "late", "late", 1, 2, 3, 4).ok());
            place(id, Model{"img://late/late", 1, 2, 3, 4, ++placings});
        }
        tick();
        const std::string text = from_scratch();
        // A text equal to the last one isn't sent again, so it isn't expected a second time
        // either.
        if (expected.empty() || expected.back() != text) expected.push_back(text);
    }
    const std::vector<std::string> got = sent();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Finds the first byte that differs. The texts run to some two hundred lines, so the
        // message shows 80 characters around that place, from 40 before it.
        size_t at = 0;
        while (at < got[i].size() && at < expected[i].size() && got[i][at] == expected[i][at]) ++at;
        ASSERT_EQ(got[i], expected[i]) << "text " << i << " differs at " << at << ": "
                                       << got[i].substr(at > 40 ? at - 40 : 0, 80) << " / " << expected[i].substr(at > 40 ? at - 40 : 0, 80);
    }
}

// Without an image no scene is made, and removing one that was never there doesn't count as a
// change that needs one.
TEST_F(TexturesTest, NothingToShowLoadsNothing) {
    tick(3);
    quorl::remove_image(r, 1);
    tick();
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_TRUE(ui.scenes.empty());
}

// The first tick with an image asks for the scene, later ones wait for it to load, and the tick
// after that shows it and sends the text. From then on a text goes out just when it differs from
// the last.
TEST_F(TexturesTest, TheSceneIsLoadedShownAndSentTheTextWhenItChanges) {
    ASSERT_TRUE(quorl::set_image(r, 1, "graph", "main", 100, 50, 256, 128).ok());
    tick();
    ASSERT_EQ(ui.scenes.size(), 1u);
    EXPECT_EQ(ui.scenes[0]->name, "quorl_images_0");
    EXPECT_EQ(ui.scenes[0]->id, kBase + 256);
    EXPECT_TRUE(sent().empty()) << "the scene is still loading";
    tick(2);
    EXPECT_TRUE(sent().empty());

    ui.finish_loading();
    tick();
    EXPECT_EQ(sent(), std::vector<std::string>{"img://graph/main\t100\t50\t256\t128"});
    EXPECT_TRUE(r.images.movie.shown);
    // Taken once the scene is shown, so any later loading or showing would raise the count checked
    // at the end.
    size_t scene_calls = ui.calls.size();

    // The same list again sends nothing; a move sends the new line.
    ASSERT_TRUE(quorl::set_image(r, 1, "graph", "main", 100, 50, 256, 128).ok());
    tick(2);
    EXPECT_EQ(sent().size(), 1u);
    ASSERT_TRUE(quorl::set_image(r, 1, "graph", "main", 101, 50, 256, 128).ok());
    tick(2);
    EXPECT_EQ(sent().back(), "img://graph/main\t101\t50\t256\t128");
    EXPECT_EQ(sent().size(), 2u);
    quorl::remove_image(r, 1);
    tick();
    // With the last image gone the movie gets an empty text, which clears it; the scene itself
    // stays for images to come.
    EXPECT_EQ(sent().back(), "");
    EXPECT_EQ(ui.scenes.size(), 1u) << "one scene for the run";
    EXPECT_EQ(ui.calls.size(), scene_calls) << "shown once";
    EXPECT_TRUE(new_log_lines().empty());
}

TEST_F(TexturesTest, ACallTheSceneIsNotReadyForIsTriedAgain) {
    ASSERT_TRUE(quorl::set_image(r, 1, "g", "t", 0, 0, 8, 8).ok());
    tick();
    ui.scenes[0]->object.loaded = 1;  // loaded, but its view not there yet
    // The scene counts as shown while the text can't be delivered yet. The text must stay due, as
    // nothing about the image changes before the tick that delivers it.
    tick(3);
    EXPECT_TRUE(r.images.movie.shown);
    EXPECT_TRUE(sent().empty());
    ui.finish_loading();
    tick();
    EXPECT_EQ(sent(), std::vector<std::string>{"img://g/t\t0\t0\t8\t8"});
}

TEST_F(TexturesTest, ACallTheMovieRefusesIsLoggedAndNotRepeated) {
    ASSERT_TRUE(quorl::set_image(r, 1, "g", "t", 0, 0, 8, 8).ok());
    tick();
    ui.finish_loading();
    ui.invoke_succeeds = false;
    // Here the scene is ready and the call itself fails. Of the three ticks only the first makes
    // the call, so a movie that keeps refusing doesn't fill the log.
    tick(3);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(new_log_lines(), std::vector<std::string>{"images: the movie didn't take the update"});
    ui.invoke_succeeds = true;
    // The height goes from 8 to 9, which makes a new text and with it a new call.
    ASSERT_TRUE(quorl::set_image(r, 1, "g", "t", 0, 0, 8, 9).ok());
    tick();
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_TRUE(new_log_lines().empty());
}

TEST_F(TexturesTest, ASceneErrorTurnsTheLayerOffForTheRun) {
    struct Case {
        const char* line;
        std::function<void(FakeGame&, FakeUi&)> fault;
    } cases[] = {
        {"images: can't be shown: the game's UI isn't up yet", [](FakeGame&, FakeUi& u) { u.clear_global(gb::kUiRoot); }},
        {"images: can't be shown: the game's movie store is full",
         [](FakeGame&, FakeUi& u) { u.store.used = u.store.capacity; }},
        {"images: can't be shown: out of memory", [](FakeGame&, FakeUi& u) { u.display_fails = true; }},
    };
    for (const Case& c : cases) {
        FakeGame g;
        FakeUi u(g);
        quorl::Runtime fresh;
        c.fault(g, u);
        ASSERT_TRUE(quorl::set_image(fresh, 1, "g", "t", 0, 0, 8, 8).ok());
        for (int i = 0; i < 3; ++i) {
            quorl::serve_images(fresh);
            u.finish_loading();
        }
        // The fault is lifted and the image moved, so the scene could be made now and there is
        // something to send. The layer must stay off all the same, with no call and no second line
        // in the log.
        u.display_fails = false;
        u.store.used = 0;
        u.publish();
        ASSERT_TRUE(quorl::set_image(fresh, 1, "g", "t", 5, 0, 8, 8).ok());
        for (int i = 0; i < 3; ++i) {
            quorl::serve_images(fresh);
            u.finish_loading();
        }
        EXPECT_EQ(new_log_lines(), std::vector<std::string>{c.line});
        EXPECT_TRUE(u.invokes.empty());
        EXPECT_TRUE(fresh.images.disabled);
    }
}

TEST_F(TexturesTest, ASecondCopyHasItsOwnSceneNameAndId) {
    // The upper half is the number of copies, here 2, and the lower half this copy's position, 1.
    QUORL_LINK.mod_position = 0x0002'0001;
    ASSERT_TRUE(quorl::set_image(r, 1, "g", "t", 0, 0, 8, 8).ok());
    tick();
    ASSERT_EQ(ui.scenes.size(), 1u);
    EXPECT_EQ(ui.scenes[0]->name, "quorl_images_1");
    // The scene's key is 0x00020101, but only its lower half enters the id. The upper half is free
    // for the tries, each of which adds 65536.
    EXPECT_EQ(ui.scenes[0]->id, kBase + 0x101);
    // Its id taken by someone else: the retry name and the next id.
    FakeGame g2;
    FakeUi u2(g2);
    // An entry under the id is enough to make it taken, even though it points to no scene.
    u2.root_scenes[kBase + 0x101] = nullptr;
    quorl::Runtime other;
    ASSERT_TRUE(quorl::set_image(other, 1, "g", "t", 0, 0, 8, 8).ok());
    quorl::serve_images(other);
    ASSERT_EQ(u2.scenes.size(), 1u);
    EXPECT_EQ(u2.scenes[0]->name, "quorl_images_1_r1");
    EXPECT_EQ(u2.scenes[0]->id, kBase + 0x101 + 65536);
}

TEST_F(TexturesTest, TheStopClearsTheImagesOnScreen) {
    // Not on screen yet: nothing is sent.
    ASSERT_TRUE(quorl::set_image(r, 1, "g", "t", 0, 0, 8, 8).ok());
    tick();
    quorl::clear_images(r);
    EXPECT_TRUE(r.images.images.empty());
    EXPECT_TRUE(sent().empty());

    ASSERT_TRUE(quorl::set_image(r, 1, "g", "t", 0, 0, 8, 8).ok());
    ASSERT_TRUE(quorl::set_image(r, 2, "g", "u", 0, 0, 8, 8).ok());
    ui.finish_loading();
    tick();
    ASSERT_EQ(sent().size(), 1u);
    // Clearing sends the empty text itself, without waiting for a tick, which may not come any
    // more at a stop.
    quorl::clear_images(r);
    EXPECT_EQ(sent(), (std::vector<std::string>{"img://g/t\t0\t0\t8\t8\nimg://g/u\t0\t0\t8\t8", ""}));
    EXPECT_TRUE(r.images.images.empty());
    tick(2);
    EXPECT_EQ(sent().size(), 2u) << "once";
}

// ---------------------------------------------------------------------------
// Scene names

TEST(SceneNames, MenusAndImagesOfEachCopy) {
    quorl::test::install_test_host();
    struct Case {
        // The number of copies in the upper half, the position in the lower. A menu's name has the
        // position just when there are two copies or more; the images scene's name always has it.
        uint32_t mod_word, menu;
        const char* name;
        // The first menu's key is the word itself, later ones add menu × 8192. 7 × 8192 is 57344
        // and still fits the lower 16 bits, while 8 × 8192 would be 65536 and run into the upper
        // half.
        uint32_t key;
    } menus[] = {
        {0x0000'0000, 1, "quorl_menu", 0x0000'0000},
        {0x0001'0000, 1, "quorl_menu", 0x0001'0000},  // one mod of one
        {0x0002'0000, 1, "quorl_menu_0", 0x0002'0000},
        {0x0003'0002, 1, "quorl_menu_2", 0x0003'0002},
        {0x0000'0000, 2, "quorl_menu_m2", 2 * 8192},
        {0x0002'0001, 3, "quorl_menu_1_m3", 0x0002'0001 + 3 * 8192},
        {0x0002'0001, 7, "quorl_menu_1_m7", 0x0002'0001 + 7 * 8192},
        {0x0002'0001, 9, "quorl_menu_1_m9", 0x0002'0001 + 7 * 8192},  // the key stops growing at 7
    };
    for (const Case& c : menus) {
        quorl::SceneName s = quorl::menu_scene(c.mod_word, c.menu);
        EXPECT_EQ(s.name.view(), c.name);
        EXPECT_EQ(s.key, c.key) << c.name;
    }
    struct {
        uint32_t mod_word;
        const char* name;
        uint32_t key;
    } images[] = {
        {0x0000'0000, "quorl_images_0", 256},
        {0x0002'0001, "quorl_images_1", 0x0002'0101},
        {0xFFFF'FFFF, "quorl_images_65535", 255},  // wraps at 32 bits
    };
    // The images key is the word plus 256: 0x0002'0001 gives 0x0002'0101.
    for (const auto& c : images) {
        quorl::SceneName s = quorl::images_scene(c.mod_word);
        EXPECT_EQ(s.name.view(), c.name);
        EXPECT_EQ(s.key, c.key);
    }
    // Copies 0 and 1 of two: all four scenes have ids of their own.
    std::set<uint32_t> ids;
    // The lower halves of the four keys are 0 and 256 for copy 0, 1 and 257 for copy 1, so the ids
    // differ on the first try already.
    for (uint32_t word : {0x0002'0000u, 0x0002'0001u}) {
        ids.insert(rt::scene_id(quorl::menu_scene(word, 1).key, 0));
        ids.insert(rt::scene_id(quorl::images_scene(word).key, 0));
    }
    EXPECT_EQ(ids.size(), 4u);
}

}  // namespace
