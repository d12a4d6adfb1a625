// Links planted in the game folder, through quorl_fps in quorl-sim: symbolic
// and hard links at each file's temporary name and at its own name (with
// every move failing, so that the direct write is what meets them), at the
// log's name, and a mods folder that is itself a link to a folder elsewhere.
// What a link points to is never written, moved or removed; the mod's files
// are files of their own.
#include "e2e_support.h"
#include "fps_run.h"

#include "host.h"
#include "input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#endif

namespace {

namespace fs = std::filesystem;

enum class Link { Symbolic, Hard };
const char* link_name(Link k) { return k == Link::Symbolic ? "symbolic" : "hard"; }

// Wine shows a symbolic link to a file as that file, with no sign of a link
// on it; its own API cannot make one (it reports success and makes none).
bool under_wine() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name") != nullptr;
#else
    return false;
#endif
}

#ifdef _WIN32
// Runs a program of the system Wine runs on, with paths already in its form.
void run_unix(const std::string& command_line) {
    std::string cmd = "start /wait /unix " + command_line;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
// The path as the system Wine runs on names it.
std::string unix_path(const std::string& p) {
    using UnixName = char*(CDECL*)(const WCHAR*);
    auto unix_name =
        reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    fs::path path(p);
    return std::string(unix_name(path.parent_path().wstring().c_str())) + "/" + path.filename().string();
}
#endif

// Makes `at` a link to `target` (an absolute path).
void plant(Link kind, const std::string& at, const std::string& target) {
    if (kind == Link::Hard) {
        fs::create_hard_link(target, at);
        return;
    }
#ifdef _WIN32
    if (under_wine()) {
        run_unix("/bin/ln -s \"" + unix_path(target) + "\" \"" + unix_path(at) + "\"");
        // `start /wait` may come back before a program of the system Wine runs
        // on has finished: the link is there once its name shows.
        const std::wstring name = fs::path(at).wstring();
        for (int i = 0; i < 1000 && GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
        ASSERT_NE(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES) << "no link at " << at;
        return;
    }
#endif
    fs::create_symlink(target, at);
}

// Removes a link to a folder that an earlier run left at `at` (Wine shows it
// as the folder, whose removal would empty what it points to).
void remove_folder_link(const std::string& at) {
#ifdef _WIN32
    if (under_wine()) {
        const std::wstring name = fs::path(at).wstring();
        DWORD a = GetFileAttributesW(name.c_str());
        const bool dangling = a == INVALID_FILE_ATTRIBUTES;
        if (!dangling && (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return;  // a folder of its own
        run_unix("/bin/rm -f \"" + unix_path(at) + "\"");
        // As for planting one: a link is gone once its name no longer shows.
        for (int i = 0; i < 1000 && !dangling && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(10);
        return;
    }
#endif
    std::error_code ec;
    if (fs::is_symlink(at, ec)) fs::remove(at, ec);
}

// The mod's files that are replaced through a temporary file, below mods/quorl_fps.
const char* const kModFiles[] = {"settings.toml",     "store.txt",   "bench/results.txt",
                                 "insights/data.txt", "hitches.csv", "insights/insights.txt"};

// A session that writes every one of them: a benchmark from the first
// second (results.txt and store.txt at its end), hitches (hitches.csv), the
// menu's "Save settings" near the end, and the insights at unload.
sim::Scenario writing_scenario(bool move_fails) {
    sim::Scenario sc = fpsrun::city(72);
    sc.frame_times = fpsrun::frames_with_hitches(72, {5.0, 40.0}, 16.0);
    std::string error;
    sim::QueuedAction a;
    EXPECT_TRUE(sim::parse_queued("1s fps_benchmark", &a, &error)) << error;
    sc.actions.push_back(a);
    for (const char* p : {"64s Ctrl+Insert", "64.5s Up x3", "66s Enter", "67s Escape x2"}) {
        sim::KeyPress k;
        EXPECT_TRUE(sim::parse_press(p, &k, &error)) << error;
        sc.keys.push_back(k);
    }
    if (move_fails) sc.faults = {{"move_fails", 0, -1, 0}};
    return sc;
}

// Where the mod's folder is: the game's own mods folder, or one reached
// through a folder link (the mods folder, or the game folder itself, a link
// to a folder on another drive).
enum class Linked { None, ModsFolder, GameFolder };

struct Game {
    std::string dir;      // the game folder, as the game is started from it
    std::string outside;  // a folder beside it, not below it
    std::string real;     // where the mods folder really is
    std::string mod() const { return dir + "/mods/quorl_fps"; }
};

Game fresh_game(const std::string& test, Linked linked = Linked::None) {
    Game g;
    remove_folder_link((fs::temp_directory_path() / "quorl-e2e" / test).string());
    g.outside = e2e::fresh_game_dir(test + "_outside");
    g.dir = e2e::fresh_game_dir(test);
    g.real = g.dir + "/mods";
    const std::string drive = fs::absolute(g.outside + "/other_drive").string();
    if (linked == Linked::ModsFolder) {
        fs::create_directories(drive + "/mods");
        plant(Link::Symbolic, g.dir + "/mods", drive + "/mods");
        g.real = drive + "/mods";
    } else if (linked == Linked::GameFolder) {
        fs::create_directories(drive + "/game");
        fs::remove(g.dir);
        plant(Link::Symbolic, g.dir, drive + "/game");
        g.real = drive + "/game/mods";
    }
    fs::create_directories(g.mod() + "/bench");
    fs::create_directories(g.mod() + "/insights");
    return g;
}

void play(const Game& g, bool move_fails) {
    sim::SessionOptions o;
    o.game_dir = g.dir;
    o.mods = {e2e::mod_path()};
    o.scenario = writing_scenario(move_fails);
    o.frame_ms = 0;  // the scenario's frame times
    sim::Session s;
    std::string err;
    ASSERT_TRUE(s.start(o, &err)) << err;
    s.run_seconds(72);
    EXPECT_EQ(s.unload_all(), std::vector<int32_t>{0});
    sim::host_state().faults.clear();  // the scenario's fault outlasts the session
}

// An outside file each link points to, with bytes of its own.
struct Victim {
    std::string path, bytes;
};
Victim victim(const Game& g, const std::string& name) {
    Victim v{fs::absolute(g.outside + "/" + name).string(), "outside file " + name + ", not the mod's\n"};
    e2e::write_file(v.path, v.bytes);
    return v;
}
void expect_untouched(const Victim& v) {
    EXPECT_TRUE(fs::is_regular_file(v.path)) << v.path << " was moved or removed";
    EXPECT_EQ(e2e::read_file(v.path), v.bytes) << v.path;
}

// The file's names (hard links). The C runtime of Windows always reports one.
uintmax_t names_of(const std::string& path) {
#ifdef _WIN32
    HANDLE h = CreateFileW(fs::path(path).wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok ? info.nNumberOfLinks : 0;
#else
    return fs::hard_link_count(path);
#endif
}

// A file of the mod's own: a file (no link) with one name, written.
void expect_own_file(const std::string& path) {
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::is_symlink(path)) << path;
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(names_of(path), 1u) << path;
    EXPECT_FALSE(e2e::read_file(path).empty()) << path;
}

std::string file_name(const char* rel) {
    std::string n = rel;
    for (char& c : n)
        if (c == '/') c = '_';
    return n;
}

// An outside file for each of the mod's files, and a link of `kind` to it
// planted at the file's name followed by `suffix`.
std::vector<Victim> plant_victims(const Game& g, Link kind, const std::string& suffix) {
    std::vector<Victim> victims;
    for (const char* rel : kModFiles) {
        victims.push_back(victim(g, file_name(rel)));
        plant(kind, g.mod() + "/" + rel + suffix, victims.back().path);
    }
    return victims;
}

TEST(Links, ALinkAtATemporaryNameOrAtTheFilesNameIsReplacedByTheModsOwnFile) {
    struct Case {
        const char* test;
        const char* suffix;  // the link stands at the file's name followed by this
    } cases[] = {{"links_temp_", ".tmp"}, {"links_moved_", ""}};
    for (const Case& c : cases) {
        for (Link kind : {Link::Symbolic, Link::Hard}) {
            SCOPED_TRACE(std::string(c.test) + link_name(kind));
            Game g = fresh_game(c.test + std::string(link_name(kind)));
            const std::vector<Victim> victims = plant_victims(g, kind, c.suffix);
            play(g, false);
            // Wine cannot tell a symbolic link to a file from that file:
            // removing one at a temporary name would remove the file it points
            // to, and a move onto the file's name goes onto the file the link
            // there points to. Both saves are refused there and the link left.
            const bool refused = kind == Link::Symbolic && under_wine();
            for (size_t i = 0; i < std::size(kModFiles); ++i) {
                SCOPED_TRACE(kModFiles[i]);
                expect_untouched(victims[i]);
                const std::string path = g.mod() + "/" + kModFiles[i];
                const bool at_temp = std::string(c.suffix) == ".tmp";
                if (refused) {
                    // Only the link, where it was.
                    EXPECT_EQ(fs::exists(path), !at_temp);
                    EXPECT_EQ(fs::exists(fs::symlink_status(path + ".tmp")), at_temp);
                } else {
                    expect_own_file(path);
                    EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".tmp")));
                }
            }
            if (!refused)
                EXPECT_EQ(e2e::read_file(g.mod() + "/settings.toml")
                              .rfind("# Saved by the mod; read on the next start on top of the other settings.", 0),
                          0u);
        }
    }
}

TEST(Links, TheDirectWriteNeverGoesThroughALinkAtTheFilesNameAndTheLogReplacesOne) {
    for (Link kind : {Link::Symbolic, Link::Hard}) {
        SCOPED_TRACE(link_name(kind));
        Game g = fresh_game(std::string("links_own_") + link_name(kind));
        const std::vector<Victim> victims = plant_victims(g, kind, "");
        Victim log = victim(g, "quorl.log");
        plant(kind, g.dir + "/quorl.log", log.path);
        play(g, true);
        for (size_t i = 0; i < std::size(kModFiles); ++i) {
            SCOPED_TRACE(kModFiles[i]);
            expect_untouched(victims[i]);
            const std::string path = g.mod() + "/" + kModFiles[i];
            // Refused: the link stands as it stood.
            if (kind == Link::Hard) EXPECT_EQ(names_of(path), 2u);
            if (kind == Link::Symbolic && !under_wine()) EXPECT_TRUE(fs::is_symlink(path));
            EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".tmp")));
        }
        // Files without a link are written directly all the same.
        expect_own_file(g.mod() + "/bench/bench_001.csv");

        expect_untouched(log);
        std::vector<std::string> lines = e2e::log_lines(g.dir + "/quorl.log");
        if (kind == Link::Symbolic && under_wine()) {
            // A link Wine shows as a file cannot be removed safely: no log file.
            EXPECT_EQ(e2e::read_file(g.dir + "/quorl.log"), log.bytes);
        } else {
            expect_own_file(g.dir + "/quorl.log");
            EXPECT_TRUE(e2e::has_line(lines, "quorl_fps: can't write hitches.csv: file error: can't write the file"))
                << e2e::read_file(g.dir + "/quorl.log");
        }
    }
}

TEST(Links, AResultsLineIsNeverAddedThroughALinkToAFileOverSixteenMiB) {
    // A results.txt read only in part gets its new line added in place: that
    // write too stays out of a file with a link at its name or other names.
    std::string big;
    while (big.size() <= 16u * 1024 * 1024) big += "#1  an outside line\n";
    for (Link kind : {Link::Symbolic, Link::Hard}) {
        SCOPED_TRACE(link_name(kind));
        Game g = fresh_game(std::string("links_append_") + link_name(kind));
        Victim v{fs::absolute(g.outside + "/results.txt").string(), big};
        e2e::write_file(v.path, v.bytes);
        plant(kind, g.mod() + "/bench/results.txt", v.path);
        play(g, false);
        expect_untouched(v);
        expect_own_file(g.mod() + "/bench/bench_001.csv");
    }
}

TEST(Links, AModsOrGameFolderThatIsALinkToAFolderElsewhereKeepsWorking) {
    struct Case {
        const char* name;
        Linked linked;
        bool move_fails;
    } cases[] = {
        {"mods_folder", Linked::ModsFolder, false},
        {"mods_folder_direct", Linked::ModsFolder, true},
        {"game_folder", Linked::GameFolder, false},
        {"game_folder_direct", Linked::GameFolder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game g = fresh_game(std::string("links_") + c.name, c.linked);
        play(g, c.move_fails);
        const std::string there = g.real + "/quorl_fps";
        for (const char* rel : kModFiles) {
            SCOPED_TRACE(rel);
            expect_own_file(there + "/" + rel);
            EXPECT_FALSE(fs::exists(fs::symlink_status(there + "/" + rel + ".tmp")));
        }
        expect_own_file(there + "/bench/bench_001.csv");
        std::vector<std::string> lines = e2e::log_lines(g.dir + "/quorl.log");
        EXPECT_FALSE(lines.empty());
        for (const std::string& l : lines) EXPECT_EQ(l.find("can't"), std::string::npos) << l;
    }
}

}  // namespace
