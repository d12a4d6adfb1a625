// quorl-sim's user interface on its own, driven through its objects as the
// runtime drives them: the DDS reader and what it refuses, the loader's
// signature check, the texture store's delays, failures and refusals, the
// scenes' movie protocol, the screen, and the scenario's [ui] table.
#include "game_ui.h"
#include "image_number.h"
#include "scenario.h"
#include "screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

namespace gb = quorl::game_build;

// Writes v over four bytes of s, lowest byte first, whatever the byte order of the machine: 124
// becomes 7C 00 00 00. The string must already reach at + 4, as nothing is appended.
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// An uncompressed 32-bit DDS as DirectDraw Surface files lay it out.
std::string dds(uint32_t w, uint32_t h, const std::string& pixels, uint32_t r_mask = 0xFF, uint32_t b_mask = 0xFF0000) {
    // Four bytes of magic and a header of 124, all zero at first, so the fields not set below stay
    // zero.
    std::string f(128, '\0');
    f.replace(0, 4, "DDS ");
    put32(f, 4, 124);
    // These flags announce caps, height, width, pitch and pixel format. A test below drops the
    // 0x1000 bit to take the pixel format away.
    put32(f, 8, 0x100F);
    put32(f, 12, h);
    put32(f, 16, w);
    // The pitch is the length of a row in bytes, four for each pixel: 12 for a width of 3.
    put32(f, 20, w * 4);
    put32(f, 28, 1);
    put32(f, 76, 32);
    // 0x41 joins the RGB flag 0x40 and the alpha flag 0x1. The masks then say which byte holds
    // which channel; by default red is the lowest, which is RGBA order in memory. Swapping r_mask
    // and b_mask gives BGRA.
    put32(f, 80, 0x41);
    put32(f, 88, 32);
    put32(f, 92, r_mask);
    put32(f, 96, 0xFF00);
    put32(f, 100, b_mask);
    put32(f, 104, 0xFF000000);
    put32(f, 108, 0x1000);
    return f + pixels;
}

TEST(SimDds, ReadsTheUncompressedLayouts) {
    // 24 bytes for 3 by 2 pixels. They count up from 1 because a zero byte would end the literal
    // when it becomes a string.
    const std::string px = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18";
    sim::RgbaImage image;
    std::string why;
    ASSERT_TRUE(sim::read_dds(dds(3, 2, px), &image, &why)) << why;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    // With the default masks the file is in RGBA order already, so the bytes must come out
    // unchanged.
    EXPECT_EQ(std::string(image.rgba.begin(), image.rgba.end()), px);
    // Blue in the lowest byte (the common BGRA order) comes out as RGBA.
    ASSERT_TRUE(sim::read_dds(dds(1, 1, "\x10\x20\x30\x40", 0xFF0000, 0xFF), &image, &why)) << why;
    // The file's bytes are blue 10, green 20, red 30 and alpha 40; the reader swaps the first and
    // the third.
    EXPECT_EQ(std::vector<uint8_t>(image.rgba), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x40}));
    // Without the alpha flag every pixel is opaque.
    std::string rgb = dds(1, 1, "\x10\x20\x30\x40");
    put32(rgb, 80, 0x40);
    ASSERT_TRUE(sim::read_dds(rgb, &image, &why)) << why;
    // The file holds 0x40 in that byte, which has no meaning without the flag and must not get
    // through.
    EXPECT_EQ(image.rgba[3], 0xFF);
}

TEST(SimDds, RefusesWhatIsNoSuchFile) {
    const std::string good = dds(2, 2, std::string(16, 'p'));
    // Each case does one piece of damage to a good file and expects the exact reason. Some damage
    // breaks several rules and so fixes the order of the checks: a height of 16385 also asks for
    // more pixels than the file has, yet the size is what gets named.
    struct Case {
        const char* why;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"not a DDS file", [](std::string& f) { f[3] = 'X'; }},
        {"not a DDS file", [](std::string& f) { f.resize(100); }},
        {"the header size is not 124", [](std::string& f) { put32(f, 4, 128); }},
        {"the header lacks caps, height, width or pixel format", [](std::string& f) { put32(f, 8, 0x000F); }},
        {"the size is out of range", [](std::string& f) { put32(f, 16, 0); }},
        {"the size is out of range", [](std::string& f) { put32(f, 12, 16385); }},
        {"the pixel format size is not 32", [](std::string& f) { put32(f, 76, 24); }},
        {"compressed pixels are not read", [](std::string& f) { put32(f, 80, 0x4); }},
        {"the pixels are not RGB", [](std::string& f) { put32(f, 80, 0x1); }},
        {"the pixels are not 32 bits", [](std::string& f) { put32(f, 88, 24); }},
        {"the channel masks are not whole bytes", [](std::string& f) { put32(f, 92, 0x0F); }},
        {"two channels share a byte", [](std::string& f) { put32(f, 100, 0xFF); }},
        {"the caps do not say texture", [](std::string& f) { put32(f, 108, 0); }},
        {"the pitch is shorter than a row", [](std::string& f) { put32(f, 20, 4); }},
        {"the file ends inside the pixels", [](std::string& f) { f.pop_back(); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that the damage does not add up.
        std::string f = good;
        c.damage(f);
        sim::RgbaImage image;
        std::string why;
        EXPECT_FALSE(sim::read_dds(f, &image, &why)) << c.why;
        EXPECT_EQ(why, c.why);
    }
}

TEST(SimUi, NamePatterns) {
    // A star stands for any run of characters, the empty one included, and a question mark for
    // exactly one. The whole name has to match: in "axxbyyc" the two stars take "xx" and "yy",
    // while "axxbyy" has no final c.
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},     {"*", "", true},         {"quorl_*", "quorl_fps", true},
        {"quorl_*", "quor", false},  {"*_graph", "a_graph", true}, {"a?c", "abc", true},
        {"a?c", "ac", false},        {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},
        {"exact", "exact", true},    {"exact", "exactly", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sim::GameUi::matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// An image line's number field is strtod's value of the whole field, bit for
// bit (NaN when some of it is left unread): plain decimals, the edges of the
// short way and whatever only strtod reads, then many random decimals.
TEST(SimUi, ImageNumbersAreWhatStrtodReads) {
    // strtod stops at the first character it can't use, so the end pointer shows whether it took
    // the whole field. "1.2.3" stops after 1.2 and counts as NaN, as does the empty field.
    auto by_strtod = [](const std::string& field) {
        char* end = nullptr;
        double v = std::strtod(field.c_str(), &end);
        return !field.empty() && end == field.c_str() + field.size() ? v : NAN;
    };
    // Comparing the bytes tells -0.0 from 0.0, which == would not. All NaNs count as the same,
    // since their bits may differ.
    auto same = [](double a, double b) {
        return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0;
    };
    // 999999999999999 has 15 digits, the most that a double holds for every decimal number; the
    // longer ones test rounding. 9007199254740993 is 2^53 + 1, which has no double of its own.
    const char* fields[] = {"", "-", ".", "-.", "0", "-0", "-0.0", "7", "007", "1.", ".5", "-.25", "12.5", "900.5",
                            "0.1", "0.3", "0.7", "1080", "-1920.125", "123456789012345", "999999999999999",
                            "0.00000000000001", "12.3456789012345", "1234567890123456", "9007199254740993",
                            "0.000000000000001", "0.1000000000000000055511151231257827", "1e5", "1E-3", "+1", " 1",
                            "1 ", "1.2.3", "--1", "1-", "0x10", "inf", "-Infinity", "nan", "1,5", "1e400", "1e-400"};
    for (const char* f : fields) EXPECT_TRUE(same(sim::image_number(f), by_strtod(f))) << "'" << f << "'";
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937_64 rng(25);
    for (int i = 0; i < 100000; ++i) {
        std::string f = rng() % 4 == 0 ? "-" : "";
        // There are 1 to 17 digits, and the point may fall before any of them or nowhere. With
        // three digits, 0 gives ".ddd" and 2 gives "dd.d", while 3 and 4 are never reached by the
        // loop and leave a whole number.
        const int digits = 1 + static_cast<int>(rng() % 17), point = static_cast<int>(rng() % (digits + 2));
        for (int d = 0; d < digits; ++d) {
            if (d == point) f += '.';
            f += static_cast<char>('0' + rng() % 10);
        }
        ASSERT_TRUE(same(sim::image_number(f), by_strtod(f))) << f;
    }
}

// The digest of the images texts (which a session record keeps) mixes the
// length, then every eight bytes as a little-endian word, the last ones
// zero-filled: checked against that rule taken byte by byte, for texts of
// every length up to 40 and a start anywhere in a buffer.
TEST(SimUi, TheImagesDigestMixesTheLengthThenEveryEightBytesZeroFilled) {
    // The plain reference that the real digest is compared with. It builds each word from single
    // bytes, so neither alignment nor the machine's byte order plays a part.
    auto by_bytes = [](uint64_t digest, const std::string& text) {
        auto mix = [](uint64_t h, uint64_t w) {
            // The product wraps at 64 bits by the rules of unsigned arithmetic. The shift then
            // folds the high bits back into the low ones.
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            return h ^ (h >> 29);
        };
        // The length goes in first, because zero filling alone would make a text and the same text
        // with a zero byte added give the same word.
        digest = mix(digest, text.size());
        for (size_t at = 0; at < text.size(); at += 8) {
            // The last word takes what is left: a text of nine bytes gives two words, the second
            // with one byte and seven zeros. Each byte is made unsigned before it is widened, or
            // values from 0x80 up would spread their sign over the higher bits.
            uint64_t w = 0;
            for (size_t i = 0; i < 8 && at + i < text.size(); ++i)
                w |= static_cast<uint64_t>(static_cast<uint8_t>(text[at + i])) << (8 * i);
            digest = mix(digest, w);
        }
        return digest;
    };
    std::mt19937_64 rng(7);
    std::string buffer(64, '\0');
    for (char& c : buffer) c = static_cast<char>(rng());
    // Starts 0 to 7 cover every offset within a word. The furthest read ends at 7 + 40 = 47,
    // inside the 64 bytes.
    for (size_t start = 0; start < 8; ++start)
        for (size_t n = 0; n <= 40; ++n) {
            const std::string text = buffer.substr(start, n);
            const uint64_t seed = rng();
            // The digest reads the text in place, at its odd start, while the reference gets a
            // copy.
            EXPECT_EQ(sim::images_digest(seed, std::string_view(buffer).substr(start, n)), by_bytes(seed, text))
                << start << " " << n;
        }
}

// The UI driven as the runtime drives it, through the objects its globals
// point at.
class SimUiObjects : public testing::Test {
protected:
    template <class T>
    T* global(uint32_t offset) {
        // The module holds the object's address as a 64-bit number at this offset. It is zero
        // until the UI is up, so the result is usable just after that.
        return reinterpret_cast<T*>(*module.at<uint64_t>(offset));
    }
    gb::UiRoot* root() { return global<gb::UiRoot>(gb::kUiRoot); }
    gb::MovieStore* store() { return global<gb::MovieStore>(gb::kMovieStore); }
    gb::MovieLoader* loader() { return global<gb::MovieLoader>(gb::kMovieLoader); }
    gb::TextureStore* textures() { return global<gb::TextureStore>(gb::kTextureStore); }

    // Registers the movie and makes a scene of it with that id.
    gb::SceneObject* make_scene(const std::string& name, uint32_t id) {
        // The order matters: the loader must have taken the movie before a scene can be made of
        // it, and the scene needs a store entry. The scene has no view yet when this returns; two
        // frames have to pass before invoke() can use it.
        std::string path = *files.register_file(name, "GFX\x0a movie");
        EXPECT_TRUE(loader()->load(loader(), path.c_str()));
        int32_t entry = store()->take_entry(store(), gb::name_hash(name.data(), name.size()));
        gb::SceneObject* s = store()->create_scene(store(), entry, name.c_str(), 1920, 1080);
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(root()->add_scene(root(), id, s), gb::kSceneAdded);
        return s;
    }
    // A scene reaches the screen in three steps: a display is created for it, the movie is
    // attached to that, and the display joins the render list.
    void show(gb::SceneObject* s) {
        uint64_t d = root()->create_display(root(), s);
        root()->attach_movie(root(), d, s);
        root()->add_to_render_list(root(), d);
    }
    // Calls a method of the scene's movie and tells whether it was accepted. The view must exist,
    // so the scene has to be loaded first. An accepted call must also leave a bool as its result.
    bool invoke(gb::SceneObject* s, const char* path, std::vector<gb::MovieArg> args) {
        gb::MovieArg result{};
        bool ok = s->view->invoke(s->view, path, args.data(), static_cast<uint32_t>(args.size()), &result);
        if (ok) EXPECT_EQ(result.type, gb::kMovieBool);
        return ok;
    }
    // The argument carries the address alone, so the text has to outlive the call. The tests pass
    // literals.
    static gb::MovieArg text(const char* s) { return {gb::kMovieString, 0, reinterpret_cast<uint64_t>(s)}; }
    // Widened through a signed type, so that a negative number keeps its sign in the 64 bits.
    static gb::MovieArg integer(int32_t v) { return {gb::kMovieInt, 0, static_cast<uint64_t>(static_cast<int64_t>(v))}; }
    // The clock stays at 0, since the loading delays in these tests are counted in frames and not
    // in seconds.
    void frames(int n) {
        for (int i = 0; i < n; ++i) ui.frame(0);
    }
    // Gives the texture's slot, or -1 if the store refuses. A load that fails still has a slot,
    // and state() tells of the failure.
    int32_t load_texture(const std::string& name, const std::string& file) {
        std::string path = *files.register_file(name, file);
        return textures()->load(textures(), path.c_str(), gb::name_hash(name.data(), name.size()));
    }
    uint32_t state(int32_t slot) { return textures()->entries[slot].state; }

    // Members are built in this order, and ui is made from the three before it, so it must come
    // last.
    sim::GameModule module;
    sim::Timecycle files;
    sim::UiSetup setup;
    sim::GameUi ui{module, files, setup};
};

TEST_F(SimUiObjects, TheLoaderPlaysOnlyGfxMoviesOfVersion10OnAndScenesLoadLater) {
    // The signature is "GFX" followed by a version byte of at least 10. The last case has just
    // those four bytes and nothing after them, and is refused too.
    struct {
        std::string bytes;
        bool plays;
    } movies[] = {
        {"GFX\x0a rest", true}, {"GFX\x0b rest", true}, {"GFX\x09 rest", false},
        {"FWS\x0a rest", false}, {"CWS\x0a rest", false}, {"GFX\x0a", false},
    };
    for (const auto& m : movies) {
        std::string path = *files.register_file("movie", m.bytes);
        EXPECT_EQ(loader()->load(loader(), path.c_str()), m.plays) << m.bytes;
    }
    EXPECT_FALSE(loader()->load(loader(), "memory:/nothing_there"));
    // A scene only of a movie the loader took.
    int32_t entry = store()->take_entry(store(), 1);
    // Having an entry is not enough: no movie of that name was ever loaded, so no scene is made.
    EXPECT_EQ(store()->create_scene(store(), entry, "never_loaded", 10, 10), nullptr);

    gb::SceneObject* s = make_scene("scene_a", 0x51);
    EXPECT_EQ(s->klass, gb::kSceneClass);
    EXPECT_TRUE(root()->has_scene(root(), 0x51));
    EXPECT_EQ(root()->add_scene(root(), 0x51, s), gb::kSceneRefused) << "added already";
    uint32_t views = *module.at<uint32_t>(gb::kMovieViewCount);
    EXPECT_EQ(views, 1u) << "the game's HUD";
    // The movie takes two frames to load. After the first the scene still has no view, and after
    // the second it has one, which raises the count of views from 1 to 2.
    frames(1);
    EXPECT_EQ(s->loaded, 0u);
    EXPECT_EQ(s->view, nullptr);
    frames(1);
    EXPECT_EQ(s->loaded, 1u);
    ASSERT_NE(s->view, nullptr);
    EXPECT_EQ(s->view->klass, gb::kMovieViewClass);
    EXPECT_EQ(*module.at<uint32_t>(gb::kMovieViewCount), 2u);
    EXPECT_TRUE(ui.on_screen().empty()) << "not shown yet";
    show(s);
    EXPECT_EQ(ui.on_screen().size(), 1u);
}

TEST_F(SimUiObjects, TheStoreIsFullAtItsCapacity) {
    sim::UiSetup small;
    small.movie_store_capacity = 2;
    // A second module, so that this UI's globals do not share a place with the fixture's. The
    // helpers above read the fixture's module, which is why the store is fetched by hand here.
    sim::GameModule m2;
    sim::GameUi ui2(m2, files, small);
    auto* st = reinterpret_cast<gb::MovieStore*>(*m2.at<uint64_t>(gb::kMovieStore));
    EXPECT_EQ(st->take_entry(st, 1), 0);
    EXPECT_EQ(st->take_entry(st, 2), 1);
    EXPECT_EQ(st->used, st->capacity);
    EXPECT_EQ(st->take_entry(st, 3), -1);
    // The freed slot is the one handed out next, even to another name.
    st->give_back(st, 0);
    EXPECT_EQ(st->take_entry(st, 3), 0);
}

TEST_F(SimUiObjects, TexturesLoadLateFailOrAreRefused) {
    std::string good = dds(1, 1, "\x01\x02\x03\xff");
    int32_t a = load_texture("tex_a", good);
    ASSERT_GE(a, 0);
    EXPECT_EQ(state(a), sim::kTextureLoading);
    EXPECT_EQ(textures()->entries[a].first, 0u);
    // The default delay is two frames: still loading after the first, loaded after the second. The
    // entry's first field stays zero until then.
    frames(1);
    EXPECT_EQ(state(a), sim::kTextureLoading);
    frames(1);
    EXPECT_EQ(state(a), gb::kTextureStateLoaded);
    EXPECT_NE(textures()->entries[a].first, 0u);
    EXPECT_EQ(textures()->find(textures(), gb::name_hash("tex_a", 5)), a);

    // Without a delay the outcome is there as soon as load() returns, so the states below need no
    // frames.
    ui.set_texture_delay(0);
    int32_t bad = load_texture("tex_bad", "DDS not really");
    EXPECT_EQ(state(bad), sim::kTextureFailed) << "a bad file fails the load";
    ui.set_failing_textures("fail_*");
    // The file is good, and it is the name's match with the pattern that makes the load fail.
    int32_t failing = load_texture("fail_me", good);
    EXPECT_EQ(state(failing), sim::kTextureFailed);
    ui.set_failing_textures("");
    // Loading a name again takes its slot again.
    EXPECT_EQ(load_texture("fail_me", good), failing);
    EXPECT_EQ(state(failing), gb::kTextureStateLoaded);
    ui.set_refuse_textures(true);
    // A refusal gives no slot at all, unlike the failures above, which keep one in the failed
    // state.
    EXPECT_EQ(load_texture("tex_c", good), -1);
    ui.set_refuse_textures(false);
    EXPECT_EQ(textures()->load(textures(), "memory:/no_such_file", 5), -1);

    textures()->release(textures(), a);
    // Releasing clears the entry and also makes the name unknown to find().
    EXPECT_EQ(state(a), 0u);
    EXPECT_EQ(textures()->find(textures(), gb::name_hash("tex_a", 5)), -1);
    EXPECT_EQ(ui.texture_releases(), 1u);
}

TEST_F(SimUiObjects, TheScenesMovieKeepsOneLoaderPerLine) {
    ui.set_texture_delay(0);
    // The length is given because the pixel contains zero bytes, at which a plain literal would be
    // cut off.
    ASSERT_GE(load_texture("red", dds(1, 1, std::string("\xff\x00\x00\xff", 4))), 0);
    ui.set_texture_delay(5);
    ASSERT_GE(load_texture("slow", dds(1, 1, std::string("\x00\x00\xff\xff", 4))), 0);
    gb::SceneObject* s = make_scene("images", 0x77);
    frames(2);
    show(s);
    // A reference, so that the checks below see the scene as each later call leaves it.
    const sim::Scene& scene = *ui.scene_named("images");

    // A line is a source and four numbers, split by tabs. Of these five lines the short one and
    // the repeat drop out, which leaves three: red is loaded, slow is still on its way, and no
    // texture dictionary is called nothing.
    EXPECT_TRUE(invoke(s, "root.quorl_images",
                       {text("img://red/any\t10\t20\t30\t40\nshort\tline\n"
                             "img://slow/t\t0\t0\t5\t5\nimg://nothing/t\t0\t0\t5\t5\nimg://red/any\t10\t20\t30\t40")}));
    ASSERT_EQ(scene.images.size(), 3u) << "lines of fewer than five fields and repeats are no images";
    EXPECT_EQ(scene.images[0].state, sim::SceneImage::State::Loaded);
    EXPECT_EQ(scene.images[0].x, 10);
    EXPECT_EQ(scene.images[0].height, 40);
    EXPECT_EQ(scene.images[1].state, sim::SceneImage::State::Waiting);
    EXPECT_EQ(scene.images[2].state, sim::SceneImage::State::Failed);
    // A loader that fails at once counts as well.
    EXPECT_EQ(scene.image_loads, 3u);
    frames(5);
    EXPECT_EQ(scene.images[1].state, sim::SceneImage::State::Loaded);

    // The same lines again keep their loaders; a changed one gets a new one.
    EXPECT_TRUE(invoke(s, "root.quorl_images", {text("img://slow/t\t0\t0\t5\t5\nimg://red/any\t11\t20\t30\t40")}));
    ASSERT_EQ(scene.images.size(), 2u);
    EXPECT_EQ(scene.images[0].key, "img://slow/t\t0\t0\t5\t5");
    // The line for slow is unchanged and keeps its loader. Red moved from x = 10 to 11, which
    // makes it a new line, so the count goes from 3 to 4.
    EXPECT_EQ(scene.image_loads, 4u);

    sim::Canvas screen = sim::screenshot(ui);
    // Four bytes a pixel, row after row; alpha is left out of the comparison.
    auto at = [&](int x, int y) {
        const uint8_t* p = &screen.pixels()[(static_cast<size_t>(y) * screen.width() + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The image starts at 11, 20 and is 30 by 40, so its last pixel is 40, 59. The pixel at x = 10
    // belonged to its former place and must show the background again.
    EXPECT_EQ(at(11, 20), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(40, 59), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(41, 20), (std::vector<int>{0x3A, 0x4A, 0x5A})) << "the image ends at x = 41";
    EXPECT_EQ(at(10, 20), (std::vector<int>{0x3A, 0x4A, 0x5A}));
    EXPECT_EQ(at(2, 2), (std::vector<int>{0, 0, 255}));

    // Held lines, a short one among them, in another order and repeated: the
    // same two images, their loaders kept.
    EXPECT_TRUE(invoke(s, "root.quorl_images", {text("x\t1\t2\t3\t4\nimg://slow/t\t0\t0\t5\t5")}));
    const uint64_t loads = scene.image_loads;
    EXPECT_TRUE(invoke(s, "root.quorl_images",
                       {text("img://slow/t\t0\t0\t5\t5\nx\t1\t2\t3\t4\nimg://slow/t\t0\t0\t5\t5\nx\t1\t2\t3\t4")}));
    ASSERT_EQ(scene.images.size(), 2u);
    EXPECT_EQ(scene.images[0].key, "img://slow/t\t0\t0\t5\t5");
    EXPECT_EQ(scene.images[1].key, "x\t1\t2\t3\t4");
    EXPECT_EQ(scene.images[0].state, sim::SceneImage::State::Loaded);
    EXPECT_EQ(scene.image_loads, loads);

    // Lines changed in place, one dropped from the middle, new ones after:
    // the held ones keep their loaders and places; a new line in a dropped
    // one's place starts a loader of its own (waiting for its texture).
    EXPECT_TRUE(invoke(s, "root.quorl_images",
                       {text("img://red/a\t1\t1\t1\t1\nimg://red/b\t2\t2\t2\t2\nimg://red/c\t3\t3\t3\t3\n"
                             "img://red/d\t4\t4\t4\t4")}));
    ASSERT_EQ(scene.images.size(), 4u);
    const uint64_t before = scene.image_loads;
    EXPECT_TRUE(invoke(s, "root.quorl_images",
                       {text("img://red/a\t1\t1\t1\t1\nimg://slow/b\t2\t2\t2\t-2.5\nimg://red/d\t4\t4\t4\t4\n"
                             "img://red/e\t5\t5\t5\t5\nimg://red/f\t.5\t6\t6\t6")}));
    std::vector<std::string> keys;
    for (const sim::SceneImage& image : scene.images) keys.push_back(image.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"img://red/a\t1\t1\t1\t1", "img://slow/b\t2\t2\t2\t-2.5",
                                              "img://red/d\t4\t4\t4\t4", "img://red/e\t5\t5\t5\t5",
                                              "img://red/f\t.5\t6\t6\t6"}));
    // The three new lines are slow/b, red/e and red/f. The lines for red/a and red/d keep their
    // loaders, although red/d moved up from the fourth place to the third.
    EXPECT_EQ(scene.image_loads, before + 3);
    ASSERT_EQ(scene.images.size(), 5u);
    EXPECT_EQ(scene.images[1].source, "img://slow/b");
    EXPECT_EQ(scene.images[1].height, -2.5);
    EXPECT_EQ(scene.images[1].state, sim::SceneImage::State::Loaded) << "slow has loaded by now";
    EXPECT_EQ(scene.images[4].x, 0.5);
    for (size_t i : {0, 2, 3, 4}) EXPECT_EQ(scene.images[i].state, sim::SceneImage::State::Loaded) << i;
    // A dictionary released under a waiting image fails it at the next frame.
    ui.set_texture_delay(5);
    ASSERT_GE(load_texture("late", dds(1, 1, std::string("\x00\xff\x00\xff", 4))), 0);
    EXPECT_TRUE(invoke(s, "root.quorl_images", {text("img://red/a\t1\t1\t1\t1\nimg://late/t\t9\t9\t9\t9")}));
    ASSERT_EQ(scene.images.size(), 2u);
    EXPECT_EQ(scene.images[1].state, sim::SceneImage::State::Waiting);
    frames(1);
    EXPECT_EQ(scene.images[1].state, sim::SceneImage::State::Waiting);
    textures()->release(textures(), textures()->find(textures(), gb::name_hash("late", 4)));
    frames(1);
    EXPECT_EQ(scene.images[1].state, sim::SceneImage::State::Failed);

    // Each of these is refused: no argument, a number for the text, an unknown method and a path
    // without its root. None of them touches the two images held.
    EXPECT_FALSE(invoke(s, "root.quorl_images", {}));
    EXPECT_FALSE(invoke(s, "root.quorl_images", {integer(1)}));
    EXPECT_FALSE(invoke(s, "root.no_such_method", {}));
    EXPECT_FALSE(invoke(s, "quorl_images", {text("")}));
    EXPECT_EQ(scene.images.size(), 2u);
    EXPECT_TRUE(invoke(s, "root.quorl_images", {text("")}));
    EXPECT_TRUE(scene.images.empty());
}

TEST_F(SimUiObjects, TheMenuViewShowsOverTheImages) {
    gb::SceneObject* s = make_scene("menu", 0x78);
    frames(2);
    show(s);
    const sim::Scene& scene = *ui.scene_named("menu");
    gb::MovieArg null{gb::kMovieNull, 0, 0};
    // The arguments are the title, the search text, the position, the rows, the selected row and
    // the help. Null for the search means that there is none, which is not the same as a text.
    EXPECT_TRUE(invoke(s, "root.quorl_set",
                       {text("Quorl FPS"), null, text("1/3"), text("0\tOverlay\t\na\tTier\tHIGH"), integer(1),
                        text("Help")}));
    ASSERT_TRUE(scene.menu);
    EXPECT_TRUE(scene.menu_visible);
    EXPECT_EQ(scene.menu->title, "Quorl FPS");
    EXPECT_FALSE(scene.menu->search);
    EXPECT_EQ(scene.menu->position, "1/3");
    EXPECT_EQ(scene.menu->rows, "0\tOverlay\t\na\tTier\tHIGH");
    EXPECT_EQ(scene.menu->selected, 1);
    EXPECT_EQ(scene.menu->help, "Help");
    // The banner at (72, 72) in the view's units is at (72, 72) on the stage.
    sim::Canvas screen = sim::screenshot(ui);
    // The pixel at 80, 80 lies a little inside the banner's corner, clear of its edge.
    const uint8_t* p = &screen.pixels()[(static_cast<size_t>(80) * screen.width() + 80) * 4];
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0xFB, 0x4F, 0x8A}));

    // The selected row may come as a double as well as an integer.
    EXPECT_TRUE(invoke(s, "root.quorl_set",
                       {text("T"), text("ov"), text(""), text(""), {gb::kMovieDouble, 0, 0}, text("")}));
    EXPECT_EQ(scene.menu->search, std::optional<std::string>("ov"));
    // Too few arguments, a number as the title, and an argument where hiding takes none are all
    // refused. The menu is therefore still showing when the valid hide comes.
    EXPECT_FALSE(invoke(s, "root.quorl_set", {text("T")}));
    EXPECT_FALSE(invoke(s, "root.quorl_set", {integer(1), null, text(""), text(""), integer(0), text("")}));
    EXPECT_FALSE(invoke(s, "root.quorl_hide", {text("x")}));
    EXPECT_TRUE(invoke(s, "root.quorl_hide", {}));
    EXPECT_FALSE(scene.menu_visible);
    sim::Canvas hidden = sim::screenshot(ui);
    // The pointer moves to the new picture, where the same spot must show the background.
    p = &hidden.pixels()[(static_cast<size_t>(80) * hidden.width() + 80) * 4];
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0x3A, 0x4A, 0x5A}));
}

TEST(SimUiUp, TheUiComesUpLate) {
    sim::GameModule module;
    sim::Timecycle files;
    sim::UiSetup setup;
    setup.up_after_s = 2;
    sim::GameUi ui(module, files, setup);
    // Until the UI is up its globals are null, and this is what the runtime would find there.
    for (uint32_t offset : {gb::kUiRoot, gb::kMovieStore, gb::kMovieLoader, gb::kTextureStore, gb::kMovieViews})
        EXPECT_EQ(*module.at<uint64_t>(offset), 0u);
    // The limit itself counts as reached: 1.99 s is too early and 2.0 s is enough.
    ui.frame(1.99);
    EXPECT_FALSE(ui.up());
    ui.frame(2.0);
    EXPECT_TRUE(ui.up());
    for (uint32_t offset : {gb::kUiRoot, gb::kMovieStore, gb::kMovieLoader, gb::kTextureStore, gb::kMovieViews})
        EXPECT_NE(*module.at<uint64_t>(offset), 0u);
}

TEST(SimUiScenario, TheUiTable) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(sim::parse_scenario("[ui]\nui_up_after_s = 4.5\ntexture_delay_frames = 30\n"
                                    "fail_textures = \"quorl_*\"\nrefuse_textures = true\nmovie_store_capacity = 3\n",
                                    "t.toml", &s, &error))
        << error;
    EXPECT_EQ(s.ui.up_after_s, 4.5);
    EXPECT_EQ(s.ui.texture_delay_frames, 30u);
    EXPECT_EQ(s.ui.fail_textures, "quorl_*");
    EXPECT_TRUE(s.ui.refuse_textures);
    EXPECT_EQ(s.ui.movie_store_capacity, 3u);
    sim::Scenario d;
    ASSERT_TRUE(sim::parse_scenario("", "t.toml", &d, &error));
    // The default when the table is absent, and the reason why the texture test above needs two
    // frames.
    EXPECT_EQ(d.ui.texture_delay_frames, 2u);
    EXPECT_FALSE(sim::parse_scenario("[ui]\ntexture_delay = 3\n", "t.toml", &d, &error));
    // Errors give the line and the column. An unknown key is reported at its first character.
    EXPECT_EQ(error, "t.toml:2:1: unknown key `texture_delay` in [ui]");
    EXPECT_FALSE(sim::parse_scenario("[ui]\nrefuse_textures = 1\n", "t.toml", &d, &error));
    // A wrong value is reported where the value starts: the key's 15 characters and " = " fill 18
    // columns, so it stands at 19. A number does not pass for a bool.
    EXPECT_EQ(error, "t.toml:2:19: `refuse_textures` in [ui] must be true or false");
}

TEST(SimScreenshot, Requests) {
    // The time ends at the first colon, so a drive letter's colon stays in the file name. Seconds
    // may carry an s, but ms is refused, as are a negative time, a missing time and an empty file
    // name.
    struct {
        const char* text;
        bool ok;
        double at;
        const char* file;
    } cases[] = {
        {"30:shot.png", true, 30, "shot.png"},
        {"30.5s:out/a.png", true, 30.5, "out/a.png"},
        {"0:C:\\shots\\a.png", true, 0, "C:\\shots\\a.png"},
        {"shot.png", false, 0, ""},
        {"30:", false, 0, ""},
        {"-1:a.png", false, 0, ""},
        {"x:a.png", false, 0, ""},
        {"5ms:a.png", false, 0, ""},
    };
    for (const auto& c : cases) {
        sim::ScreenshotRequest r;
        std::string error;
        EXPECT_EQ(sim::parse_screenshot(c.text, &r, &error), c.ok) << c.text;
        // The request is compared just for accepted texts; what a refused one leaves in it is not
        // part of the check.
        if (c.ok) {
            EXPECT_EQ(r.at_s, c.at);
            EXPECT_EQ(r.file, c.file);
        }
    }
}

}  // namespace
