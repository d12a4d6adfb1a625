// Textures and images of the real library in the simulated game: ui_mod
// makes a dictionary of a known picture, which loads late, places it, and the
// screen shows it where it was put, in its colours; a move reloads it at the
// new place; a second copy has a scene of its own; the stop clears the
// images; the game's refusals reach the mod. The DDS file the runtime made
// is read back by Pillow.
#include "mod_session.h"
#include "screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace gb = quorl::game_build;
using e2e::ModSession;

constexpr uint32_t kSceneBase = 0x514F524C;
constexpr int kTexWidth = 16, kTexHeight = 8, kScale = 4;

// ui_mod's picture: red across, green down, blue falling across, the right
// half at half opacity.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> out;
    for (int y = 0; y < kTexHeight; ++y)
        for (int x = 0; x < kTexWidth; ++x) {
            out.push_back(static_cast<uint8_t>(16 * x + 8));
            out.push_back(static_cast<uint8_t>(32 * y + 16));
            out.push_back(static_cast<uint8_t>(255 - 16 * x));
            out.push_back(x < kTexWidth / 2 ? 255 : 128);
        }
    return out;
}

struct Pixel {
    int r, g, b;
};

Pixel pixel_at(const sim::Canvas& c, int x, int y) {
    const uint8_t* p = &c.pixels()[(static_cast<size_t>(y) * c.width() + x) * 4];
    return Pixel{p[0], p[1], p[2]};
}

// What the screen shows at each pixel of the image's 64 × 32 block at
// (left, top): the picture's texel, every one four pixels square, over the
// backdrop by its alpha.
Pixel expected_at(int dx, int dy) {
    static const std::vector<uint8_t> pic = picture();
    const uint8_t* t = &pic[(static_cast<size_t>(dy / kScale) * kTexWidth + dx / kScale) * 4];
    sim::Rgb back = sim::rgb_of(sim::kScreenBackdrop);
    double a = t[3] / 255.0;
    auto mix = [a](int over, int under) { return static_cast<int>(std::lround(under + (over - under) * a)); };
    return Pixel{mix(t[0], back.r), mix(t[1], back.g), mix(t[2], back.b)};
}

// Counts the pixels of the screen that differ from what it should show: the
// image at (left, top), or nothing (left < 0), and the backdrop elsewhere.
// Colours may differ by one step of rounding.
int wrong_pixels(const sim::Canvas& screen, int left, int top, std::string* first) {
    sim::Rgb back = sim::rgb_of(sim::kScreenBackdrop);
    int wrong = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            bool inside = left >= 0 && x >= left && x < left + kTexWidth * kScale && y >= top &&
                          y < top + kTexHeight * kScale;
            Pixel want = inside ? expected_at(x - left, y - top) : Pixel{back.r, back.g, back.b};
            Pixel got = pixel_at(screen, x, y);
            if (std::abs(got.r - want.r) > 1 || std::abs(got.g - want.g) > 1 || std::abs(got.b - want.b) > 1) {
                if (wrong++ == 0 && first)
                    *first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") got " + std::to_string(got.r) +
                             "," + std::to_string(got.g) + "," + std::to_string(got.b) + " want " +
                             std::to_string(want.r) + "," + std::to_string(want.g) + "," + std::to_string(want.b);
            }
        }
    return wrong;
}

class Images : public testing::Test {
protected:
    void start(const std::string& test, std::vector<std::string> mods = {"ui_mod"}) {
        m.start(test, std::move(mods));
        m.run_until(0.1);
    }
    // Queues the action with copy `mod` and runs the frame it runs in.
    void act(const std::string& action, size_t mod = 0) {
        ASSERT_EQ(m.s.mod(mod).queue_action(action.data(), action.size()), 0);
        m.s.frame();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) m.s.frame();
    }
    const sim::Scene* scene(const std::string& name) { return m.s.ui().scene_named(name); }
    std::string last_line() const {
        std::vector<std::string> all = m.log();
        return all.empty() ? "" : all.back();
    }

    ModSession m;
};

TEST_F(Images, ALateTextureIsShownWhereItWasPlacedInItsColours) {
    start("images_late_texture");
    m.s.ui().set_texture_delay(30);
    act("ui_create");
    EXPECT_EQ(last_line(), "ui_mod: created ui_tex_0 in slot 0");
    act("ui_state");
    EXPECT_EQ(last_line(), "ui_mod: state 1 loading");
    // Placed while it still loads: the movie's loader waits for it.
    act("ui_place");
    EXPECT_EQ(last_line(), "ui_mod: place: ok");
    frames(5);
    const sim::Scene* images = scene("quorl_images_0");
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(m.s.ui().on_screen().size(), 1u);
    ASSERT_EQ(images->images.size(), 1u);
    EXPECT_EQ(images->images[0].key, "img://ui_tex_0/main\t100\t200\t64\t32");
    EXPECT_EQ(images->images[0].state, sim::SceneImage::State::Waiting);
    std::string first;
    EXPECT_EQ(wrong_pixels(sim::screenshot(m.s.ui()), -1, 0, &first), 0) << "nothing shows yet: " << first;

    frames(30);
    act("ui_state");
    EXPECT_EQ(last_line(), "ui_mod: state 9 loaded");
    EXPECT_EQ(images->images[0].state, sim::SceneImage::State::Loaded);
    EXPECT_EQ(wrong_pixels(sim::screenshot(m.s.ui()), 100, 200, &first), 0) << first;

    // Moved: a new line, so a new loader, and the picture at the new place
    // (a left edge at 900.5 covers the pixels from 900 on).
    act("ui_move");
    frames(2);
    ASSERT_EQ(images->images.size(), 1u);
    EXPECT_EQ(images->images[0].key, "img://ui_tex_0/main\t900.5\t500\t64\t32");
    EXPECT_EQ(images->image_loads, 2u);
    EXPECT_EQ(wrong_pixels(sim::screenshot(m.s.ui()), 900, 500, &first), 0) << first;

    act("ui_remove");
    frames(2);
    EXPECT_TRUE(images->images.empty());
    EXPECT_EQ(wrong_pixels(sim::screenshot(m.s.ui()), -1, 0, &first), 0) << first;
    EXPECT_EQ(m.s.ui().scenes().size(), 1u) << "one images scene for the run";
    EXPECT_TRUE(m.lines_with("images:").empty());
}

TEST_F(Images, ASecondCopyLoadsItsOwnScene) {
    start("images_two_copies", {"ui_mod", "ui_mod"});
    act("ui_create", 0);
    act("ui_create", 1);
    act("ui_place", 0);
    act("ui_place", 1);
    frames(4);
    const sim::Scene* first = scene("quorl_images_0");
    const sim::Scene* second = scene("quorl_images_1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // mod_position is (2 << 16) | index; the images key adds 256.
    EXPECT_EQ(first->id, kSceneBase + 0x100);
    EXPECT_EQ(second->id, kSceneBase + 0x101);
    ASSERT_EQ(first->images.size(), 1u);
    ASSERT_EQ(second->images.size(), 1u);
    EXPECT_EQ(first->images[0].source, "img://ui_tex_0/main");
    EXPECT_EQ(second->images[0].source, "img://ui_tex_1/main");
    EXPECT_EQ(first->images[0].state, sim::SceneImage::State::Loaded);
    EXPECT_EQ(second->images[0].state, sim::SceneImage::State::Loaded);
    EXPECT_EQ(m.s.ui().on_screen().size(), 2u);
}

TEST_F(Images, TheStopClearsTheImages) {
    start("images_stop");
    act("ui_create");
    act("ui_place");
    frames(4);
    const sim::Scene* images = scene("quorl_images_0");
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->images.size(), 1u);
    std::string first;
    ASSERT_EQ(wrong_pixels(sim::screenshot(m.s.ui()), 100, 200, &first), 0) << first;
    EXPECT_EQ(m.s.unload_all(), std::vector<int32_t>{0});
    EXPECT_TRUE(images->images.empty());
    EXPECT_EQ(images->calls.back(), "root.quorl_images");
    EXPECT_EQ(wrong_pixels(sim::screenshot(m.s.ui()), -1, 0, &first), 0) << first;
    EXPECT_EQ(last_line(), "unloaded");
}

TEST_F(Images, TheGamesRefusalsReachTheMod) {
    start("images_refusals");
    m.s.ui().set_failing_textures("ui_tex_*");
    act("ui_create");
    frames(3);
    act("ui_state");
    EXPECT_EQ(last_line(), "ui_mod: state 7 failed");
    // Failed is not loaded: the name may be used again.
    m.s.ui().set_failing_textures("");
    m.s.ui().set_refuse_textures(true);
    act("ui_create");
    EXPECT_EQ(last_line(), "ui_mod: create ui_tex_0: the game refused: the game did not take the texture");
    m.s.ui().set_refuse_textures(false);
    act("ui_create");
    frames(3);
    act("ui_state");
    EXPECT_EQ(last_line(), "ui_mod: state 9 loaded");
    act("ui_create");
    EXPECT_EQ(last_line(), "ui_mod: create ui_tex_0: the game refused: a texture dictionary by that name is loaded");
    act("ui_bad_image");
    EXPECT_EQ(last_line(),
              "ui_mod: bad image: invalid argument: the image needs a finite position and a positive size");
    act("ui_release");
    EXPECT_EQ(m.s.ui().texture_releases(), 1u);
    EXPECT_FALSE(m.s.ui().texture_named("ui_tex_0"));
}

TEST(ImagesUi, AUiThatIsNotUpTurnsTheLayerOff) {
    sim::Session s;
    std::string dir = e2e::fresh_game_dir("images_no_ui");
    sim::SessionOptions o;
    o.game_dir = dir;
    o.mods = {e2e::test_mod_path("ui_mod")};
    o.frame_ms = 10;
    o.scenario.ui.up_after_s = 1e6;
    std::string err;
    ASSERT_TRUE(s.start(o, &err)) << err;
    s.frame();  // the first hook call starts the runtime
    for (const char* action : {"ui_create", "ui_place", "ui_move"}) {
        ASSERT_EQ(s.mod(0).queue_action(action, std::strlen(action)), 0);
        for (int i = 0; i < 3; ++i) s.frame();
    }
    std::vector<std::string> lines = e2e::log_lines(dir + "/quorl.log");
    EXPECT_TRUE(e2e::has_line(lines, "ui_mod: create ui_tex_0: the game refused: the game did not take the texture"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "images: can't be shown: the game's UI isn't up yet"), 1);
    EXPECT_TRUE(s.ui().scenes().empty());
}

// quorl-sim's command line: the screenshot of a run, as PNG, listed in the
// summary.
using e2e::sim_program;

uint32_t be32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

TEST(ImagesCommandLine, ScreenshotsAreWrittenAndListed) {
    std::string dir = e2e::fresh_game_dir("images_cli");
    std::string shot = dir + "/shots/at1.png", before = dir + "/shots/at0.png", out = dir + "/sim.txt";
    std::filesystem::create_directories(dir + "/shots");
    std::string cmd = sim_program() + " run --game-dir \"" + dir + "\" --mod \"" + e2e::test_mod_path("ui_mod") +
                      "\" --seconds 1.5 --frame-ms 10 --no-progress --queue \"0.2s ui_create\" --queue \"0.3s ui_place\""
                      " --screenshot \"1s:" + shot + "\" --screenshot \"0.1:" + before + "\" > \"" + out + "\" 2>&1";
#ifdef _WIN32
    cmd = "\"" + cmd + "\"";  // cmd.exe drops the outermost quotes
#endif
    ASSERT_EQ(std::system(cmd.c_str()), 0) << e2e::read_file(out);
    std::string summary = e2e::read_file(out);
    EXPECT_NE(summary.find("  screenshot    " + before + " (0.100 s)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("  screenshot    " + shot + " (1.000 s)"), std::string::npos) << summary;
    std::string png = e2e::read_file(shot);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), 1920u);
    EXPECT_EQ(be32(png, 20), 1080u);
#ifndef _WIN32
    // Decoded by an independent reader: the picture where it was placed.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null"), 0)
        << "Pillow is missing for /usr/bin/python3: install Debian's python3-pil";
    for (auto [file, left] : {std::pair<std::string, int>(shot, 100), std::pair<std::string, int>(before, -1)}) {
        std::string raw = file + ".rgba";
        std::string decode = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                             "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
                             file + "' '" + raw + "'";
        ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
        std::string pixels = e2e::read_file(raw);
        ASSERT_EQ(pixels.size(), size_t(1920) * 1080 * 4);
        sim::Canvas screen(1920, 1080);
        std::memcpy(screen.pixels().data(), pixels.data(), pixels.size());
        std::string first;
        EXPECT_EQ(wrong_pixels(screen, left, 200, &first), 0) << file << ": " << first;
    }
#endif
}

#ifndef _WIN32
// The DDS file the runtime handed the game, read by an independent reader.
TEST_F(Images, PillowReadsTheDdsFileAsThePicture) {
    const char* python = "/usr/bin/python3";
    ASSERT_TRUE(std::filesystem::exists(python)) << python << " is missing: install Debian's python3";
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null"), 0)
        << "Pillow is missing for /usr/bin/python3: install Debian's python3-pil";

    start("images_pillow");
    act("ui_create");
    const std::string* dds = m.s.world().timecycle().file(sim::Timecycle::path_for("ui_tex_0"));
    ASSERT_NE(dds, nullptr);
    std::string dds_path = m.dir + "/ui_tex_0.dds", out_path = m.dir + "/ui_tex_0.rgba";
    e2e::write_file(dds_path, *dds);
    std::string script = "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                         "print(im.format, im.size[0], im.size[1], im.mode); "
                         "open(sys.argv[2], 'wb').write(im.convert('RGBA').tobytes())";
    std::string command = std::string(python) + " -c \"" + script + "\" '" + dds_path + "' '" + out_path + "'";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    std::string said = std::fgets(line, sizeof line, p) ? line : "";
    ASSERT_EQ(pclose(p), 0) << command;
    EXPECT_EQ(said, "DDS 16 8 RGBA\n");
    std::string pixels = e2e::read_file(out_path);
    std::vector<uint8_t> want = picture();
    ASSERT_EQ(pixels.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(pixels[i]), want[i]) << "byte " << i << " of pixel " << i / 4;
}
#endif

}  // namespace
