// Game folders with long paths through the real library: a folder of some
// 2500 characters (past the first 520-unit buffer and three doublings of it)
// keeps quorl.toml, the log and the mod's files in it; an executable path
// longer than 32767 units leaves the runtime without a folder, and then it
// writes no file anywhere and says so once on the debugger output.
//
// Under Wine the same folder works: Wine 8 limits a Windows path only by the
// Unix path it opens ("{prefix}/dosdevices/c:/...", under 4096 bytes, 255 a
// component), and the folder stays well inside that.
#include "e2e_support.h"
#include "game_mod_storage.h"
#include "host.h"
#include "mod_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs in a fresh current folder holding what a runtime that wrote relative to
// it would use: a quorl.toml that stops the runtime and an empty mods folder.
// Goes back to the old current folder at the end. The test mod is found
// beside the test program from the old one.
struct DecoyCurrentFolder {
    fs::path saved = fs::current_path();
    std::string mod = e2e::test_mod_path("game_mod");
    fs::path dir;
    explicit DecoyCurrentFolder(const std::string& test) : dir(e2e::fresh_game_dir(test + "_cwd")) {
        e2e::write_file((dir / "quorl.toml").string(), "enabled = false\n");
        fs::create_directories(dir / "mods" / "game_mod");
        fs::current_path(dir);
    }
    ~DecoyCurrentFolder() { fs::current_path(saved); }
    std::vector<std::string> files() const { return e2e::files_below(dir.string()); }
    bool mods_empty() const { return fs::is_empty(dir / "mods" / "game_mod"); }
};

void run_action(sim::Session& s, const std::string& name) {
    ASSERT_EQ(s.mod(0).queue_action(name.data(), name.size()), 0);
    s.frame();
}

// The game_mod session of these tests: start, the files action, a store
// change saved by the tick a second later, unload.
void play(sim::Session& s, const DecoyCurrentFolder& cwd, const std::string& dir,
          const std::u16string& exe_path = u"") {
    sim::SessionOptions o;
    o.game_dir = dir;
    o.mods = {cwd.mod};
    o.frame_ms = 10;
    std::string err;
    ASSERT_TRUE(s.start(o, &err)) << err;
    if (!exe_path.empty()) sim::host_state().game_exe_path = exe_path;
    s.frame();
    run_action(s, "gm_files");
    run_action(s, "gm_store");
    s.run_seconds(1.2);
    s.unload_all();
}

std::vector<std::string> starting_with(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// The game_mod lines of play(), where saving and writing end with `written`.
std::vector<std::string> played_lines(const std::string& written) {
    std::vector<std::string> out = {"game_mod: the game has a player"};
    for (std::string& l : e2e::gm_files_lines(written)) out.push_back(std::move(l));
    out.push_back("game_mod: store set 1");
    return out;
}

TEST(LongPath, AGameFolderOf2500CharactersKeepsItsConfigurationLogAndModFilesInIt) {
    DecoyCurrentFolder cwd("long_path");
    fs::path dir = e2e::fresh_game_dir("long_path");
    // Components of 200 characters: under the 255 bytes a Linux name may have.
    for (char c = 'a'; dir.string().size() < 2500; ++c) dir /= std::string(200, c);
    ASSERT_GT(dir.string().size(), 2500u);
    fs::create_directories(dir / "mods");
    e2e::write_file((dir / "quorl.toml").string(), "[telemetry]\nlevel = 3\n");

    size_t debug_start = sim::debug_output_text().size();
    sim::Session s;
    play(s, cwd, dir.string());

    std::vector<std::string> lines = e2e::log_lines((dir / "quorl.log").string());
    EXPECT_TRUE(e2e::has_line(lines, "config: embedded 0 bytes, quorl.toml read"))
        << e2e::read_file((dir / "quorl.log").string());
    EXPECT_TRUE(e2e::has_line(lines, "config: unknown section `[telemetry]` (known: [quorl], [keys], [mod])"));
    EXPECT_EQ(starting_with(lines, "game_mod: "), played_lines("ok"));
    EXPECT_TRUE(starting_with(lines, "store: ").empty());
    EXPECT_EQ(e2e::files_below(dir.string()),
              (std::vector<std::string>{"mods/game_mod/bench/run 1.txt", "mods/game_mod/settings.toml",
                                        "mods/game_mod/store.txt", "quorl.log", "quorl.toml"}));
    EXPECT_EQ(e2e::read_file((dir / "mods/game_mod/bench/run 1.txt").string()), "first run\n");
    EXPECT_EQ(e2e::read_file((dir / "mods/game_mod/store.txt").string()), e2e::gm_store_text(1));
    EXPECT_EQ(e2e::read_file((dir / "mods/game_mod/settings.toml").string()), e2e::kGmSavedSettings);

    EXPECT_EQ(cwd.files(), (std::vector<std::string>{"quorl.toml"}));
    EXPECT_TRUE(cwd.mods_empty());
    for (const std::string& l : e2e::debug_lines(debug_start))
        EXPECT_EQ(l.find("the game's folder is unknown"), std::string::npos) << l;
}

TEST(LongPath, AnExecutablePathPast32767UnitsLeavesNoFileAnywhereAndSaysWhyOnce) {
    DecoyCurrentFolder cwd("long_path_unknown");
    std::string dir = e2e::fresh_game_dir("long_path_unknown");
    fs::create_directories(fs::path(dir) / "mods");
    // What the host reports: a path under the game folder that no buffer of
    // the longest Windows path holds.
    const std::u16string separator(1, static_cast<char16_t>(fs::path::preferred_separator));
    std::u16string exe = fs::path(dir).u16string();
    for (int i = 0; i < 170; ++i) exe += separator + std::u16string(200, u'x');
    exe += separator + u"game.exe";
    ASSERT_GT(exe.size(), 32767u);

    size_t debug_start = sim::debug_output_text().size();
    sim::Session s;
    play(s, cwd, dir, exe);

    const std::string said =
        "quorl: the game's folder is unknown (its path is longer than 32767 characters); writing no files\r\n";
    std::string debug = sim::debug_output_text().substr(debug_start);
    size_t said_times = 0;
    for (size_t at = debug.find(said); at != std::string::npos; at = debug.find(said, at + 1)) ++said_times;
    EXPECT_EQ(said_times, 1u);
    std::vector<std::string> lines = e2e::debug_lines(debug_start);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "the game's folder is unknown (its path is longer than 32767 characters); writing no files")
        << "before the banner";
    EXPECT_TRUE(e2e::has_line(lines, "config: embedded 0 bytes, quorl.toml not found"));
    EXPECT_EQ(starting_with(lines, "game_mod: "), played_lines("file error: can't create the mod's folder"));
    EXPECT_TRUE(e2e::has_line(lines, "action `gm_files` failed: nothing found")) << "its file cannot be read back";
    EXPECT_EQ(starting_with(lines, "store: "),
              (std::vector<std::string>{"store: file error: can't create the mod's folder"}));

    EXPECT_TRUE(e2e::files_below(dir).empty());
    EXPECT_EQ(cwd.files(), (std::vector<std::string>{"quorl.toml"}));
    EXPECT_TRUE(cwd.mods_empty());
}

}  // namespace
