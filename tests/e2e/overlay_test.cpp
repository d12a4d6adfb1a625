// The overlay in the simulated game: after some seconds of play the panel is
// on screen in its colours, and the text read back from the placed images
// (each image's texture names its character and colour) holds the statistics
// of the frames the game reported up to that refresh, which the graph's bars
// pin down; a texture store that takes nothing turns the overlay off, and so
// do textures that never load; a texture that fails to load is made again
// under a new name; Ctrl+Home off and on again reuses the textures.
#include "fps_run.h"
#include "screen.h"

#include "../frame_stats_model.h"
#include "../overlay_shown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using fpsrun::fixed;

using overlaytest::Shown;
using overlaytest::of_kind;
using overlaytest::text_of;

// The images of the images scene, known by their textures' names.
std::vector<Shown> shown(const sim::GameUi& ui) {
    std::vector<Shown> out;
    const sim::Scene* scene = ui.scene_named("quorl_images_0");
    if (scene == nullptr) return out;
    for (const sim::SceneImage& image : scene->images) {
        Shown s;
        const std::string head = "img://";
        EXPECT_EQ(image.source.rfind(head, 0), 0u) << image.source;
        s.name = image.source.substr(head.size(), image.source.find('/', head.size()) - head.size());
        EXPECT_EQ(image.source, head + s.name + "/" + s.name) << "dictionary and texture share the name";
        overlaytest::TextureOfName t = overlaytest::texture_of_name(s.name.substr(s.name.find('_') + 1));
        s.kind = t.kind;
        s.ch = t.ch;
        s.colour = t.colour;
        s.x = image.x;
        s.y = image.y;
        s.width = image.width;
        s.height = image.height;
        s.loaded = image.state == sim::SceneImage::State::Loaded;
        out.push_back(s);
    }
    return out;
}

// Frame times of 12 to 40 ms in steps of 1/8 ms from a 64-bit LCG: no hitches
// at the default spike of 50 ms, and every one inside the graph's scale.
std::vector<double> varied_frames(size_t count) {
    std::vector<double> out;
    uint64_t x = 11;
    for (size_t i = 0; i < count; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        out.push_back(12.0 + static_cast<double>((x >> 33) % 225) / 8.0);
    }
    return out;
}

// The frame time as the mod reads it: the game's single-precision seconds
// times 1000.
float mod_ms(double ms) { return static_cast<float>(ms / 1000.0) * 1000.0f; }

sim::Rgb blend(sim::Rgb under, int r, int g, int b, int alpha) {
    auto mix = [alpha](int over, int below) {
        return static_cast<uint8_t>(std::lround(below + (over - below) * (alpha / 255.0)));
    };
    return sim::Rgb{mix(r, under.r), mix(g, under.g), mix(b, under.b)};
}

sim::Rgb pixel(const sim::Canvas& c, int x, int y) {
    const uint8_t* p = &c.pixels()[(static_cast<size_t>(y) * c.width() + x) * 4];
    return sim::Rgb{p[0], p[1], p[2]};
}

bool near(sim::Rgb a, sim::Rgb b) { return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1; }

struct Overlay : testing::Test {
    // Frames until every image placed has its texture on screen.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            std::vector<Shown> all = shown(run.s.ui());
            if (!all.empty() && std::all_of(all.begin(), all.end(), [](const Shown& s) { return s.loaded; })) return;
            run.s.frame();
        }
        ADD_FAILURE() << "images still waiting for their textures";
    }
    fpsrun::Run run;
};

TEST_F(Overlay, ThePanelShowsTheStatisticsOfTheFramesPlayed) {
    sim::Scenario sc = fpsrun::city(40);
    const std::vector<double> frames = varied_frames(4000);
    sc.frame_times = frames;
    run.start("overlay_stats", sc, "");
    run.run_to(30);
    settle();
    const std::vector<Shown> all = shown(run.s.ui());
    ASSERT_GT(all.size(), 200u);

    // The panel first, at the default place (18, 18) and scale 2: margin 8,
    // characters 12 apart, glyphs 14 × 18, lines 22 apart.
    ASSERT_EQ(all[0].kind, "panel");
    EXPECT_EQ(all[0].x, 18);
    EXPECT_EQ(all[0].y, 18);

    // The graph's 120 bars are the newest frames of the refresh: find where
    // they end among the frames the game reported.
    std::vector<Shown> bars = of_kind(all, "bar");
    ASSERT_EQ(bars.size(), 120u);
    const float target_ms = 1000.0f / 60.0f;
    const float top_ms = 2.5f * target_ms;
    auto bar_height = [&](float ms) { return std::clamp(ms / top_ms, 0.02f, 1.0f) * 56.0f; };
    const size_t played = run.s.frames();
    size_t end = 0;
    int matches = 0;
    for (size_t e = 120; e <= played; ++e) {
        bool all_match = true;
        for (size_t i = 0; i < 120 && all_match; ++i)
            all_match = std::abs(bars[i].height - bar_height(mod_ms(frames[e - 120 + i]))) < 1e-3;
        if (all_match) {
            end = e;  // frames [0, e) were sampled
            ++matches;
        }
    }
    ASSERT_EQ(matches, 1) << "the bars are one stretch of the game's frames";
    EXPECT_GE(end, played - 12) << "from the last refresh, at most 250 ms back";
    for (size_t i = 0; i < bars.size(); ++i) {
        const float ms = mod_ms(frames[end - 120 + i]);
        const char colour = ms <= 1.1f * target_ms ? 'g' : ms > 2.0f * target_ms ? 'r' : 'y';
        EXPECT_EQ(bars[i].colour, colour) << i;
        EXPECT_EQ(bars[i].x, 26 + 3 * static_cast<double>(i));
    }

    // The statistics of the 900 frames up to there, and the smoothed time from
    // the sampler's first frame (the third: the first hook call starts the
    // runtime, the second runs the start hook).
    std::vector<float> window;
    for (size_t i = end - 900; i < end; ++i) window.push_back(mod_ms(frames[i]));
    const statsmodel::Figures f = statsmodel::figures(window);
    float smoothed = mod_ms(frames[2]);
    for (size_t i = 3; i < end; ++i) smoothed = smoothed + (mod_ms(frames[i]) - smoothed) * 0.08f;
    const float fps = 1000.0f / smoothed;

    std::vector<std::string> text = text_of(all, 26, 12);
    ASSERT_EQ(text.size(), 7u);
    EXPECT_EQ(text[0], fixed(fps, 0) + " FPS " + fixed(smoothed, 1) + " MS");
    EXPECT_EQ(text[1], "AVG " + fixed(f.avg_fps, 1) + "  1% " + fixed(f.low1_fps, 1) + "  0.1% " + fixed(f.low01_fps, 1));
    EXPECT_EQ(text[2], "MED " + fixed(f.median_ms, 1) + "  P99 " + fixed(f.p99_ms, 1) + "  MAX " + fixed(f.max_ms, 0) +
                           "  JIT " + fixed(f.jitter_ms, 1));
    EXPECT_EQ(text[3], "STUTTER " + fixed(f.stutter_pct, 1) + "%  HITCHES 0");
    EXPECT_EQ(text[4], "TIER ULTRA  TARGET 60");
    EXPECT_EQ(text[5].rfind("PED ", 0), 0u) << text[5];
    EXPECT_NE(text[5].find("  MOD "), std::string::npos) << text[5];
    EXPECT_EQ(text[6].rfind("TIP ", 0), 0u) << "the advice's best title: " << text[6];

    // The frame rate's digits in its colour against the target of 60.
    const char rate = fps >= 0.95f * 60 ? 'g' : fps >= 0.75f * 60 ? 'y' : 'r';
    const std::string digits = fixed(fps, 0);
    for (size_t i = 0; i < digits.size(); ++i) {
        const Shown& g = all[1 + i];
        EXPECT_EQ(g.kind, "glyph");
        EXPECT_EQ(g.ch, digits[i]);
        EXPECT_EQ(g.colour, rate);
        EXPECT_EQ(g.x, 26 + 12.0 * i);
        EXPECT_EQ(g.y, 26);
        EXPECT_EQ(g.width, 14);
        EXPECT_EQ(g.height, 18);
    }

    // On screen: the panel's dark glass over the backdrop at its corner, the
    // first digit's ink in its palette colour, and nothing beyond the panel.
    const sim::Canvas screen = sim::screenshot(run.s.ui());
    const sim::Rgb back = sim::rgb_of(sim::kScreenBackdrop);
    EXPECT_TRUE(near(pixel(screen, 19, 19), blend(back, 8, 10, 16, 150)));
    const sim::Rgb ink = rate == 'g' ? sim::Rgb{90, 230, 120} : rate == 'y' ? sim::Rgb{250, 210, 70} : sim::Rgb{250, 80, 80};
    int inked = 0;
    for (int y = 26; y < 44; ++y)
        for (int x = 26; x < 40; ++x) inked += near(pixel(screen, x, y), ink);
    EXPECT_GT(inked, 20) << "the first digit's ink";
    const int right = static_cast<int>(std::ceil(all[0].x + all[0].width));
    const int bottom = static_cast<int>(std::ceil(all[0].y + all[0].height));
    EXPECT_TRUE(near(pixel(screen, right + 1, 30), back));
    EXPECT_TRUE(near(pixel(screen, 30, bottom + 1), back));
    EXPECT_EQ(bottom, static_cast<int>(std::ceil(bars[0].y + bars[0].height)) + 8) << "the graph inside the panel";
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
    EXPECT_TRUE(shown(run.s.ui()).empty());
    EXPECT_EQ(run.s.ui().texture_releases(), 149u) << "every texture released at the unload";
}

TEST_F(Overlay, AStoreThatTakesNoTextureTurnsTheOverlayOff) {
    sim::Scenario sc = fpsrun::city(260);
    sc.ui.refuse_textures = true;
    // 149 textures × 40 tries, six every 250 ms: given up after about 248 s.
    sc.keys = {sim::KeyPress{255.0, "Ctrl+Home", 0.1}};
    run.start("overlay_refused", sc, "", {}, 50);
    run.run_to(240);
    EXPECT_TRUE(run.lines("quorl_fps: overlay off").empty());
    run.run_to(254);
    std::vector<std::string> off = run.lines("quorl_fps: overlay off");
    ASSERT_EQ(off, std::vector<std::string>{"quorl_fps: overlay off: the game took none of the overlay textures"});
    std::vector<std::string> gave_up = run.lines("quorl_fps: overlay texture ");
    ASSERT_EQ(gave_up.size(), 149u);
    EXPECT_EQ(gave_up[0].rfind("quorl_fps: overlay texture qfps", 0), 0u) << gave_up[0];
    EXPECT_NE(gave_up[0].find("_panel gave up: the game refused: the game did not take the texture"), std::string::npos)
        << gave_up[0];
    EXPECT_TRUE(shown(run.s.ui()).empty());

    // Turned on again with its hotkey: off at once, nothing tried.
    const uint64_t loads = run.s.ui().texture_loads();
    run.run_to(258);
    EXPECT_EQ(run.lines("quorl_fps: overlay off"),
              (std::vector<std::string>{"quorl_fps: overlay off: the game took none of the overlay textures",
                                        "quorl_fps: overlay off: overlay textures unavailable"}));
    EXPECT_EQ(run.s.ui().texture_loads(), loads);
    EXPECT_EQ(run.lines("quorl_fps: overlay texture ").size(), 149u);
}

// Every texture is taken and never loads: each is made again under new names
// until its tries are spent, gives up once, and the overlay then turns off;
// nothing is made after that.
TEST_F(Overlay, TexturesThatNeverLoadAreGivenUpAndTheOverlayTurnsOff) {
    sim::Scenario sc = fpsrun::city(400);
    sc.ui.fail_textures = "*";
    run.start("overlay_never_loads", sc, "", {}, 50);
    run.run_to(395);
    std::vector<std::string> gave_up = run.lines("quorl_fps: overlay texture ");
    ASSERT_EQ(gave_up.size(), 149u);
    for (const std::string& line : gave_up)
        EXPECT_NE(line.find(" gave up: the game refused: the game did not load the texture"), std::string::npos)
            << line;
    EXPECT_NE(gave_up[0].find("_panel_"), std::string::npos) << "made again under a numbered name: " << gave_up[0];
    EXPECT_EQ(run.lines("quorl_fps: overlay off"),
              std::vector<std::string>{"quorl_fps: overlay off: the game took none of the overlay textures"});
    EXPECT_TRUE(shown(run.s.ui()).empty());
    // 20 loads after the first failed one, for each texture; then none.
    const uint64_t loads = run.s.ui().texture_loads();
    EXPECT_EQ(loads, 149u * 21u);
    run.run_to(400);
    EXPECT_EQ(run.s.ui().texture_loads(), loads);
}

TEST_F(Overlay, ATextureThatFailsToLoadIsMadeAgainUnderANewName) {
    sim::Scenario sc = fpsrun::city(20);
    sc.ui.fail_textures = "qfps*_w30";
    run.start("overlay_failed_load", sc, "", {}, 20);
    run.run_to(12);
    settle();
    const std::vector<Shown> all = shown(run.s.ui());
    ASSERT_FALSE(all.empty());
    const std::string prefix = all[0].name.substr(0, all[0].name.find('_'));
    EXPECT_EQ(all[0].name, prefix + "_panel") << "made before the failure: no counter";
    // The white "0" failed, was released and came back as _1; every texture
    // made after the failure carries the counter too.
    EXPECT_FALSE(run.s.ui().texture_named(prefix + "_w30")) << "released";
    std::optional<sim::GameUi::TextureInfo> again = run.s.ui().texture_named(prefix + "_w30_1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->state, 9u);
    EXPECT_TRUE(run.s.ui().texture_named(prefix + "_k30_1")) << "made after the failure";
    EXPECT_TRUE(run.lines("quorl_fps: overlay").empty());
}

TEST_F(Overlay, CtrlHomeOffAndOnAgainReusesTheTextures) {
    sim::Scenario sc = fpsrun::city(20);
    sc.keys = {sim::KeyPress{10.0, "Ctrl+Home", 0.1}, sim::KeyPress{14.0, "Ctrl+Home", 0.1}};
    run.start("overlay_toggle", sc, "", {}, 20);
    run.run_to(9.5);
    const size_t placed = shown(run.s.ui()).size();
    ASSERT_GT(placed, 200u);
    const uint64_t loads = run.s.ui().texture_loads();
    EXPECT_EQ(loads, 149u);
    run.run_to(12);
    EXPECT_TRUE(shown(run.s.ui()).empty()) << "off: the images removed";
    run.run_to(14.6);
    const std::vector<Shown> back = shown(run.s.ui());
    EXPECT_GT(back.size(), 200u) << "on again at the next refresh";
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](const Shown& s) { return s.loaded; })) << "at once";
    EXPECT_EQ(run.s.ui().texture_loads(), loads) << "no texture made again";
    EXPECT_EQ(run.s.ui().texture_releases(), 0u);
    EXPECT_TRUE(run.lines("quorl_fps: overlay").empty());
}

}  // namespace
