// The mod's saved settings through the real library: settings.toml in the
// mod's folder is read at start-up, after quorl.toml, with its own warnings.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char* const kSettings =
    "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
    "stray = 1\n"
    "[mod]\n"
    "overlay = \"true\"\n"
    "target_fps = \"75\"\n"
    "[quorl]\n"
    "enabled = false\n"
    "[mod.overlay]\n"
    "scale = \"0.75\"\n"
    "broken = \"open\n";

std::vector<std::string> start_and_read_log(const std::string& dir, const std::string& toml) {
    if (!toml.empty()) e2e::write_file(dir + "/quorl.toml", toml);
    e2e::write_file(dir + "/mods/quorl_fps/settings.toml", kSettings);
    sim::SessionOptions o;
    o.game_dir = dir;
    o.mods = {e2e::mod_path()};
    sim::Session s;
    std::string err;
    EXPECT_TRUE(s.start(o, &err)) << err;
    s.frame();
    s.unload_all();
    return e2e::log_lines(dir + "/quorl.log");
}

TEST(Storage, SettingsFileIsReadAtStartUpWithItsWarnings) {
    std::string dir = e2e::fresh_game_dir("storage_settings");
    auto lines = start_and_read_log(dir, "[telemetry]\nlevel = 3\n");

    auto saved = std::find(lines.begin(), lines.end(),
                           "config: 3 saved setting(s) read from mods\\quorl_fps\\settings.toml");
    auto mod = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("mod: ", 0) == 0; });
    ASSERT_NE(saved, lines.end()) << e2e::read_file(dir + "/quorl.log");
    ASSERT_NE(mod, lines.end());
    EXPECT_EQ(saved - lines.begin(), 2) << "right after the configuration line, before the mod is built";

    std::vector<std::string> warnings;
    for (auto it = mod + 1; it != lines.end() && it->rfind("config: ", 0) == 0; ++it) warnings.push_back(*it);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "config: unknown section `[telemetry]` (known: [quorl], [keys], [mod])",
                  "config: settings.toml line 10: string without a closing `\"`",
                  "config: settings.toml: section `[quorl]` ignored (only [mod...] and [keys] are read there)",
              }));
    EXPECT_FALSE(e2e::has_line(lines, "quorl.enabled = false: not running any actions"))
        << "[quorl] in settings.toml has no say";
}

TEST(Storage, DisabledRuntimeLeavesTheSettingsFileUnread) {
    std::string dir = e2e::fresh_game_dir("storage_disabled");
    auto lines = start_and_read_log(dir, "enabled = false\n");
    EXPECT_TRUE(e2e::has_line(lines, "quorl.enabled = false: not running any actions"));
    for (const std::string& l : lines) EXPECT_EQ(l.find("settings.toml"), std::string::npos) << l;
}

}  // namespace
