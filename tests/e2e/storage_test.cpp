// The mod's folder through the real library: settings.toml in the mod's
// folder is read at start-up, after quorl.toml, with its own warnings; the
// tick saves store.txt a second after its last change; settings are saved
// and files written by a mod's actions, also under injected host faults.
#include "e2e_support.h"
#include "game_mod_storage.h"
#include "host.h"
#include "mod_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// Both files must be in place before start, which reads them; an empty `toml` writes no
// quorl.toml. The start is checked with EXPECT because gtest's ASSERT macros need a function that
// returns void.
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
    // rfind from position 0 can match only at the very start, so this is a starts-with test and
    // skips lines with "mod: " further in.
    auto mod = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("mod: ", 0) == 0; });
    ASSERT_NE(saved, lines.end()) << e2e::read_file(dir + "/quorl.log");
    ASSERT_NE(mod, lines.end());
    // The difference is a zero-based index, so 2 means the third line of the log.
    EXPECT_EQ(saved - lines.begin(), 2) << "right after the configuration line, before the mod is built";

    std::vector<std::string> warnings;
    // Takes the unbroken run of config lines after the mod's own line. A warning logged later,
    // behind some other line, is not collected and fails the comparison, which also fixes the
    // order: quorl.toml's warning first, then those of settings.toml.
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

// Clears the injected host faults however the test ends.
struct FaultsOff {
    // The switches are reached without a session object, so one left on by an early return from a
    // failed ASSERT could carry over into a later test of the same process.
    ~FaultsOff() { sim::host_state().faults.clear(); }
};

// The last line of the debugger output that contains `text`, from there on.
std::string last_debug_line(const std::string& text) {
    // Searching from the end skips older lines with the same text. If the text is absent the
    // result is empty, which fails a comparison with an expected line.
    std::string all = sim::debug_output_text();
    size_t at = all.rfind(text);
    if (at == std::string::npos) return "";
    size_t end = all.find_first_of("\r\n", at);
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The ASSERT returns from this helper only; the calling test goes on after a refused name.
void run_action(e2e::ModSession& m, const std::string& name) {
    ASSERT_EQ(m.s.mod(0).queue_action(name.data(), name.size()), 0);
    m.s.frame();
}

TEST(Storage, TheTickSavesTheStoreASecondAfterItsLastChange) {
    FaultsOff faults_off;
    e2e::ModSession m;
    m.start("storage_store", "game_mod");
    std::filesystem::create_directories(m.dir + "/mods");
    m.s.frame();
    const std::string store = m.dir + "/mods/game_mod/store.txt";
    const std::string saved_once = e2e::gm_store_text(1);

    run_action(m, "gm_store");
    m.s.run_seconds(0.9);
    EXPECT_FALSE(std::filesystem::exists(store)) << "not yet a second since the change";
    m.s.run_seconds(0.2);
    EXPECT_EQ(e2e::read_file(store), saved_once);

    // A save that fails is logged once, leaves the old file and is not
    // retried until the next change.
    run_action(m, "gm_store");
    sim::host_state().faults.create_fails = true;
    m.s.run_seconds(1.2);
    sim::host_state().faults.create_fails = false;
    m.s.run_seconds(2);
    EXPECT_EQ(m.lines_with("store: "), (std::vector<std::string>{"store: file error: can't write the file"}));
    EXPECT_EQ(e2e::read_file(store), saved_once);
    EXPECT_FALSE(std::filesystem::exists(store + ".tmp"));

    run_action(m, "gm_store");
    m.s.run_seconds(1.2);
    EXPECT_EQ(e2e::read_file(store), e2e::gm_store_text(3));
}

TEST(Storage, AModsSettingsAndFilesStayInItsFolderAndAreReadOnTheNextStart) {
    FaultsOff faults_off;
    std::string dir;
    {
        e2e::ModSession m;
        m.start("storage_files", "game_mod");
        dir = m.dir;
        std::filesystem::create_directories(dir + "/mods");
        m.s.frame();
        run_action(m, "gm_files");
        EXPECT_EQ(m.log_from("game_mod: set overlay:"), e2e::gm_files_lines());
        EXPECT_EQ(e2e::read_file(dir + "/mods/game_mod/settings.toml"), e2e::kGmSavedSettings);
        EXPECT_EQ(e2e::read_file(dir + "/mods/game_mod/bench/run 1.txt"), "first run\n");
        EXPECT_FALSE(std::filesystem::exists(dir + "/mods/escape.txt"));

        // One write under each fault: the outcome and what the file holds.
        // Where the folder can be made, the file is there before the write
        // with other bytes, which a failed write must leave as they were.
        struct Case {
            const char* fault;
            std::atomic<bool> sim::FaultSwitches::*which;
            const char* line;
            const char* file;  // the file's bytes afterwards; null: not there
        } cases[] = {
            {"folder creation", &sim::FaultSwitches::folder_create_fails,
             "game_mod: write deeper/one.txt: file error: can't create a folder in the mod's folder", nullptr},
            {"move", &sim::FaultSwitches::move_fails, "game_mod: write deeper/one.txt: ok", "one\n"},
            {"create", &sim::FaultSwitches::create_fails,
             "game_mod: write deeper/one.txt: file error: can't write the file", "kept\n"},
            {"write", &sim::FaultSwitches::write_fails,
             "game_mod: write deeper/one.txt: file error: can't write the file", "kept\n"},
            {"short write", &sim::FaultSwitches::short_write,
             "game_mod: write deeper/one.txt: file error: can't write the file", "kept\n"},
        };
        const std::string one = dir + "/mods/game_mod/deeper/one.txt";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.fault);
            if (c.file) e2e::write_file(one, "kept\n");
            sim::host_state().faults.*c.which = true;
            run_action(m, "gm_write_one");
            sim::host_state().faults.*c.which = false;
            // The faults reach the log file too; the debugger output has the line whole.
            EXPECT_EQ(last_debug_line("game_mod: write deeper/"), c.line);
            if (c.file)
                EXPECT_EQ(e2e::read_file(one), c.file);
            else
                EXPECT_FALSE(std::filesystem::exists(one));
            EXPECT_FALSE(std::filesystem::exists(one + ".tmp"));
        }
        m.s.unload_all();
    }

    sim::SessionOptions o;
    o.game_dir = dir;
    o.mods = {e2e::test_mod_path("game_mod")};
    sim::Session again;
    std::string err;
    ASSERT_TRUE(again.start(o, &err)) << err;
    again.frame();
    EXPECT_TRUE(e2e::has_line(e2e::log_lines(dir + "/quorl.log"),
                              "config: 3 saved setting(s) read from mods\\game_mod\\settings.toml"));
    again.unload_all();
}

}  // namespace

#ifndef _WIN32
// On Linux a backslash is part of a name: a game folder called `game\folder`
// is used as it is, and only the mod's own part of each path (the runtime
// joins it with "\") has its backslashes made slashes.
TEST(Storage, AGameFolderWithABackslashInItsNameIsUsedAsItIs) {
    namespace fs = std::filesystem;
    const fs::path base = e2e::fresh_game_dir("storage_backslash");
    const std::string dir = (base / "game\\folder").string();
    e2e::write_file(dir + "/mods/quorl_fps/settings.toml", "[mod]\ntarget_fps = \"75\"\n");
    sim::SessionOptions o;
    o.game_dir = dir;
    o.mods = {e2e::mod_path()};
    sim::Session s;
    std::string err;
    ASSERT_TRUE(s.start(o, &err)) << err;
    s.frame();
    for (int i = 0; i < 2; ++i) {  // a benchmark started and stopped: its files and the store
        s.mod(0).queue_action("fps_benchmark", 13);
        s.run_seconds(0.5);
    }
    s.run_seconds(1.5);  // the store is saved a second after its change
    s.unload_all();

    EXPECT_TRUE(e2e::has_line(e2e::log_lines(dir + "/quorl.log"),
                              "config: 1 saved setting(s) read from mods\\quorl_fps\\settings.toml"))
        << e2e::read_file(dir + "/quorl.log");
    for (const char* f : {"store.txt", "bench/bench_001.csv", "bench/results.txt"})
        EXPECT_TRUE(fs::is_regular_file(dir + "/mods/quorl_fps/" + f)) << f;
    EXPECT_FALSE(fs::exists(base / "game")) << "the folder's name was split at its backslash";
}
#endif
