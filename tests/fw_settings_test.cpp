// FpsSettings: defaults and ranges of every key as read from the settings
// store, the swap of a reversed auto range, and the save's order and texts.
#include "fw_settings.h"
#include "runtime.h"
#include "storage.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using fps::FpsSettings;

// Gives each test an empty game folder on the real disk and a runtime with no entries. Tests
// either put texts straight into the runtime with store() and load them, or save and then read the
// file that comes out.
class FpsSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        // The trailing slash matters, since paths are built below by plain concatenation.
        dir_ = (fs::temp_directory_path() / ("fw_settings_" + std::to_string(::getpid()))).string() + "/";
        // Clears what an interrupted run with the same process id may have left, so that no old
        // settings.toml is read.
        fs::remove_all(dir_);
        // Just "mods" is made here. The mod's own folder inside it is left for the save to create,
        // which the failed-write test depends on.
        fs::create_directories(dir_ + "mods");
        quorl::test::use_game_dir(dir_);
        r_.mod_name = "quorl_fps";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Appends an entry under the "mod." prefix without touching the disk. An earlier entry of the
    // same key is not replaced, so a test that wants a single value clears the entries first.
    void store(const std::string& key, const std::string& value) {
        r_.entries.push(quorl::rt::ConfigEntry{quorl::String(quorl::Str("mod." + key)), quorl::String(quorl::Str(value))});
    }
    // Binary mode keeps line ends as they were written, so the comparisons are exact. If the file
    // is missing the result is an empty string, which then fails the comparison in the test.
    std::string settings_file() {
        std::ifstream in(dir_ + "mods/quorl_fps/settings.toml", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string dir_;
    // Shared by the loads and saves of one test: a load after a save must give the saved values
    // through this same object.
    quorl::Runtime r_;
};

// The three optionals are unset by default, which differs from 0 or false: an unset traffic or
// parked leaves the density to the tier. The automatic range spans the whole tier table, from 0
// (ULTRA) to 4 (POTATO).
void expect_defaults(const FpsSettings& s) {
    EXPECT_TRUE(s.overlay && s.graph && s.full_stats && s.tips && s.hitch_damper && s.speed_guard && s.smooth_fades &&
                s.safe_cull && s.adaptive_hitch);
    EXPECT_FALSE(s.auto_tune || s.no_rain || s.clear_weather || s.keep_postfx);
    EXPECT_EQ(s.target_fps, 60.0f);
    EXPECT_EQ(s.tier, 0u);
    EXPECT_EQ(s.auto_best, 0u);
    EXPECT_EQ(s.auto_lightest, 4u);
    EXPECT_FALSE(s.traffic.has_value());
    EXPECT_FALSE(s.parked.has_value());
    EXPECT_FALSE(s.cull.has_value());
    EXPECT_EQ(s.cull_radius, 0.0f);
    EXPECT_FALSE(s.cull_radius_valid);
    EXPECT_EQ(s.spike_ms, 50.0f);
    EXPECT_EQ(s.window, 900u);
    EXPECT_EQ(s.overlay_x, 18.0f);
    EXPECT_EQ(s.overlay_y, 18.0f);
    EXPECT_EQ(s.overlay_scale, 2.0f);
    EXPECT_EQ(s.overlay_ms, 250u);
    EXPECT_EQ(s.auto_mode, fps::AutoMode::Standard);
}

TEST_F(FpsSettingsTest, NothingStoredGivesTheDefaults) { expect_defaults(fps::load_fps_settings(r_)); }

// A number outside its range gives the default and is not clamped: target_fps 9.5 becomes 60, not
// 10. Both ends belong to the range, as 10 and 500 show. cull_radius is the exception: 40 is kept
// as read, and cull_radius_valid tells that it lies outside 50 to 2000.
TEST_F(FpsSettingsTest, EachValueIsKeptInRangeOrFallsBackSilently) {
    using Check = std::function<bool(const FpsSettings&)>;
    // Besides the range ends, the rows cover text that is not a number, names in mixed case, and
    // near misses such as "tiers" and "MEDIUMS" that must not match as prefixes. The overlay
    // offsets accept negative and large values.
    struct Case {
        const char* key;
        const char* value;
        // A predicate instead of an expected value, because the fields differ in type and some
        // rows also check that a neighbouring setting was left alone.
        Check check;
    } cases[] = {
        {"target_fps", "9.5", [](auto& s) { return s.target_fps == 60.0f; }},
        {"target_fps", "10", [](auto& s) { return s.target_fps == 10.0f; }},
        {"target_fps", "500", [](auto& s) { return s.target_fps == 500.0f; }},
        {"target_fps", "500.01", [](auto& s) { return s.target_fps == 60.0f; }},
        {"target_fps", "fast", [](auto& s) { return s.target_fps == 60.0f; }},
        {"target_fps", "nan", [](auto& s) { return s.target_fps == 60.0f; }},
        {"spike_ms", "1000", [](auto& s) { return s.spike_ms == 1000.0f; }},
        {"spike_ms", "9.99", [](auto& s) { return s.spike_ms == 50.0f; }},
        {"overlay_scale", "0.75", [](auto& s) { return s.overlay_scale == 0.75f; }},
        {"overlay_scale", "6.5", [](auto& s) { return s.overlay_scale == 2.0f; }},
        {"overlay_x", "-40.5", [](auto& s) { return s.overlay_x == -40.5f; }},
        {"overlay_y", "1e4", [](auto& s) { return s.overlay_y == 10000.0f; }},
        {"window", "59", [](auto& s) { return s.window == 900; }},
        {"window", "60", [](auto& s) { return s.window == 60; }},
        {"window", "20000", [](auto& s) { return s.window == 20000; }},
        {"window", "20001", [](auto& s) { return s.window == 900; }},
        {"window", "-60", [](auto& s) { return s.window == 900; }},
        {"overlay_ms", "99", [](auto& s) { return s.overlay_ms == 250; }},
        {"overlay_ms", "5000", [](auto& s) { return s.overlay_ms == 5000; }},
        {"traffic", "Tier", [](auto& s) { return !s.traffic; }},
        {"traffic", "AUTO", [](auto& s) { return !s.traffic; }},
        {"traffic", "tiers", [](auto& s) { return !s.traffic; }},
        {"traffic", "1.5", [](auto& s) { return !s.traffic; }},
        {"traffic", "-0.1", [](auto& s) { return !s.traffic; }},
        {"traffic", "0", [](auto& s) { return s.traffic && *s.traffic == 0.0f; }},
        {"traffic", "1", [](auto& s) { return s.traffic && *s.traffic == 1.0f; }},
        {"parked", "0.35", [](auto& s) { return s.parked && *s.parked == 0.35f && !s.traffic; }},
        {"cull_radius", "40", [](auto& s) { return s.cull_radius == 40.0f && !s.cull_radius_valid; }},
        {"cull_radius", "50", [](auto& s) { return s.cull_radius == 50.0f && s.cull_radius_valid; }},
        {"cull_radius", "2000", [](auto& s) { return s.cull_radius == 2000.0f && s.cull_radius_valid; }},
        {"cull_radius", "2500", [](auto& s) { return s.cull_radius == 2500.0f && !s.cull_radius_valid; }},
        {"cull", "false", [](auto& s) { return s.cull && !*s.cull; }},
        {"cull", "maybe", [](auto& s) { return !s.cull; }},
        {"overlay", "false", [](auto& s) { return !s.overlay && s.graph; }},
        {"overlay", "sometimes", [](auto& s) { return s.overlay; }},
        {"auto", "true", [](auto& s) { return s.auto_tune; }},
        {"tier", "potato", [](auto& s) { return s.tier == 4; }},
        {"tier", "Medium", [](auto& s) { return s.tier == 2; }},
        {"tier", "MEDIUMS", [](auto& s) { return s.tier == 0; }},
        {"auto_lightest", "low", [](auto& s) { return s.auto_best == 0 && s.auto_lightest == 3; }},
    };
    for (const Case& c : cases) {
        // Without this, entries of earlier rows would still count: the row for parked expects
        // traffic to be unset, but traffic = "1" comes just before it.
        r_.entries.clear();
        store(c.key, c.value);
        EXPECT_TRUE(c.check(fps::load_fps_settings(r_))) << c.key << " = " << c.value;
    }
}

// The whole text has to equal "steady" once case is ignored. Everything else in the table gives
// Standard, including a longer word, a shorter one and a leading space.
TEST_F(FpsSettingsTest, AutoModeIsSteadyInAnyCaseAndOtherwiseStandard) {
    using fps::AutoMode;
    struct Case {
        const char* value;
        AutoMode want;
    } cases[] = {
        {"steady", AutoMode::Steady},
        {"STEADY", AutoMode::Steady},
        {"Steady", AutoMode::Steady},
        {"standard", AutoMode::Standard},
        {"Standard", AutoMode::Standard},
        {"steadier", AutoMode::Standard},  // not a prefix match
        {"stead", AutoMode::Standard},
        {" steady", AutoMode::Standard},  // the text as written, spaces and all
        {"", AutoMode::Standard},
        {"1", AutoMode::Standard},
    };
    for (const Case& c : cases) {
        r_.entries.clear();
        store("auto_mode", c.value);
        EXPECT_EQ(fps::load_fps_settings(r_).auto_mode, c.want) << "auto_mode = " << c.value;
    }
}

// The file must end with this key, directly after overlay_ms. The value is written in lower case,
// unlike the tier names, which are saved in capitals.
TEST_F(FpsSettingsTest, AutoModeIsSavedLastAsItsLowerCaseName) {
    FpsSettings s;
    s.auto_mode = fps::AutoMode::Steady;
    ASSERT_TRUE(fps::save_fps_settings(s, r_).ok());
    const std::string file = settings_file();
    // The newline in front ties overlay_ms to the start of a line, so a longer key that ends in
    // the same letters would not match.
    const std::string tail = "\noverlay_ms = \"250\"\nauto_mode = \"steady\"\n";
    // Has to stop the test: with a shorter file the subtraction below would wrap around and substr
    // would throw.
    ASSERT_GE(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail) << file;
    EXPECT_EQ(fps::load_fps_settings(r_).auto_mode, fps::AutoMode::Steady);

    // Going back to the default must be written out as well. If the save left defaults out, the
    // "steady" of the first save would stay in force.
    s.auto_mode = fps::AutoMode::Standard;
    ASSERT_TRUE(fps::save_fps_settings(s, r_).ok());
    EXPECT_NE(settings_file().find("\nauto_mode = \"standard\"\n"), std::string::npos);
    EXPECT_EQ(fps::load_fps_settings(r_).auto_mode, fps::AutoMode::Standard);
}

// A lower index is a better tier, so auto_best must not be greater than auto_lightest. Here potato
// (4) and HIGH (1) arrive the wrong way round and are exchanged, so the range still covers tiers 1
// to 4.
TEST_F(FpsSettingsTest, AReversedAutoRangeIsSwapped) {
    store("auto_best", "potato");
    store("auto_lightest", "HIGH");
    FpsSettings s = fps::load_fps_settings(r_);
    EXPECT_EQ(s.auto_best, 1u);
    EXPECT_EQ(s.auto_lightest, 4u);
}

// Entries are appended in the order they are read, so this rule lets a later source override an
// earlier one without removing its entry.
TEST_F(FpsSettingsTest, TheLastEntryOfAKeyWins) {
    store("target_fps", "75");
    store("target_fps", "90");
    EXPECT_EQ(fps::load_fps_settings(r_).target_fps, 90.0f);
}

// Two settings are absent from the default file: cull, because it is unset, and cull_radius,
// because its valid flag is off. When present, both stand between keep_postfx and spike_ms.
TEST_F(FpsSettingsTest, SaveWritesEveryKeyInOrder) {
    FpsSettings s;
    ASSERT_TRUE(fps::save_fps_settings(s, r_).ok());
    // Numbers and booleans are written as quoted text too, whole floats lose their decimals (60,
    // 2), tiers go by name, and an unset traffic or parked is written as "tier", a word that loads
    // back as unset.
    const std::string defaults =
        "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
        "[mod]\n"
        "overlay = \"true\"\n"
        "graph = \"true\"\n"
        "full_stats = \"true\"\n"
        "auto = \"false\"\n"
        "target_fps = \"60\"\n"
        "tier = \"ULTRA\"\n"
        "auto_best = \"ULTRA\"\n"
        "auto_lightest = \"POTATO\"\n"
        "traffic = \"tier\"\n"
        "parked = \"tier\"\n"
        "no_rain = \"false\"\n"
        "clear_weather = \"false\"\n"
        "keep_postfx = \"false\"\n"
        "spike_ms = \"50\"\n"
        "window = \"900\"\n"
        "overlay_x = \"18\"\n"
        "overlay_y = \"18\"\n"
        "overlay_scale = \"2\"\n"
        "tips = \"true\"\n"
        "hitch_damper = \"true\"\n"
        "speed_guard = \"true\"\n"
        "smooth_fades = \"true\"\n"
        "safe_cull = \"true\"\n"
        "adaptive_hitch = \"true\"\n"
        "overlay_ms = \"250\"\n"
        "auto_mode = \"standard\"\n";
    EXPECT_EQ(settings_file(), defaults);

    // A second save with nothing changed writes the same file.
    ASSERT_TRUE(fps::save_fps_settings(s, r_).ok());
    EXPECT_EQ(settings_file(), defaults);
}

// Nearly all values differ from their defaults, so a key that the save drops or the load ignores
// shows up as a default in the checks at the end.
TEST_F(FpsSettingsTest, SavedValuesLoadBackTheSame) {
    FpsSettings s;
    s.overlay = false;
    s.auto_tune = true;
    s.target_fps = 72.5f;
    s.tier = 3;
    // Already in order (1 before 3), so the load does not swap the two.
    s.auto_best = 1;
    s.auto_lightest = 3;
    s.traffic = 0.75f;
    s.parked = 0.1f;
    s.no_rain = true;
    s.cull = true;
    s.cull_radius = 450.0f;
    // Has to be set by hand along with the radius, because the save writes cull_radius just when
    // this flag is on. The load works the flag out again from the number.
    s.cull_radius_valid = true;
    s.spike_ms = 33.3f;
    s.window = 1800;
    s.overlay_x = -12.25f;
    s.overlay_scale = 1.5f;
    s.adaptive_hitch = false;
    s.overlay_ms = 500;
    ASSERT_TRUE(fps::save_fps_settings(s, r_).ok());

    std::string file = settings_file();
    // Densities are saved with two decimals, hence "0.10" for 0.1, while spike_ms below keeps the
    // short form "33.3".
    EXPECT_NE(file.find("\ntraffic = \"0.75\"\nparked = \"0.10\"\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nkeep_postfx = \"false\"\ncull = \"true\"\ncull_radius = \"450\"\nspike_ms = \"33.3\"\n"),
              std::string::npos)
        << file;

    // Exact comparison of the floats works because each saved text parses to the same float that
    // was saved, even for 33.3 and 0.1, which have no exact binary form.
    FpsSettings back = fps::load_fps_settings(r_);
    EXPECT_FALSE(back.overlay);
    EXPECT_TRUE(back.auto_tune);
    EXPECT_EQ(back.target_fps, 72.5f);
    EXPECT_EQ(back.tier, 3u);
    EXPECT_EQ(back.auto_best, 1u);
    EXPECT_EQ(back.auto_lightest, 3u);
    // Stops the test before the two optionals are dereferenced.
    ASSERT_TRUE(back.traffic && back.parked);
    EXPECT_EQ(*back.traffic, 0.75f);
    EXPECT_EQ(*back.parked, 0.1f);
    EXPECT_TRUE(back.no_rain);
    EXPECT_EQ(back.cull, std::optional<bool>(true));
    EXPECT_EQ(back.cull_radius, 450.0f);
    EXPECT_TRUE(back.cull_radius_valid);
    EXPECT_EQ(back.spike_ms, 33.3f);
    EXPECT_EQ(back.window, 1800u);
    EXPECT_EQ(back.overlay_x, -12.25f);
    EXPECT_EQ(back.overlay_scale, 1.5f);
    EXPECT_FALSE(back.adaptive_hitch);
    EXPECT_EQ(back.overlay_ms, 500u);
}

TEST_F(FpsSettingsTest, UnsetCullIsRemovedAndAnInvalidRadiusLeftAlone) {
    // As read from settings.toml at start: both keys in the saved layer.
    ASSERT_TRUE(quorl::set_text(r_, "cull", "false").ok());
    // Below the minimum of 50, so it loads as 40 with the valid flag off.
    ASSERT_TRUE(quorl::set_text(r_, "cull_radius", "40").ok());
    FpsSettings s = fps::load_fps_settings(r_);
    ASSERT_EQ(s.cull, std::optional<bool>(false));
    EXPECT_FALSE(s.cull_radius_valid);

    // Unset is a state of its own, neither true nor false. The save expresses it by removing the
    // key, since leaving the stored "false" in place would bring it back on the next load.
    s.cull.reset();
    ASSERT_TRUE(fps::save_fps_settings(s, r_).ok());
    std::string file = settings_file();
    EXPECT_EQ(file.find("\ncull = "), std::string::npos) << file;
    // An invalid radius is skipped by the save, not removed, so the number the user typed stays in
    // the file.
    EXPECT_NE(file.find("\ncull_radius = \"40\"\n"), std::string::npos) << file;
    // The removal reaches the runtime's entries as well as the file.
    EXPECT_FALSE(fps::load_fps_settings(r_).cull.has_value());
}

TEST_F(FpsSettingsTest, AFailedWriteIsReturned) {
    // Without the game's "mods" folder the mod's folder cannot be created.
    fs::remove_all(dir_ + "mods");
    // The save reports the problem through its status and does not throw, so the caller decides
    // what to do. The text names the step that failed, here the creation of the folder.
    quorl::rt::Status st = fps::save_fps_settings(FpsSettings{}, r_);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(std::string(quorl::rt::display(st.error()).view()), "file error: can't create the mod's folder");
}

}  // namespace
