// The game's folder from the executable's path of any length the host
// reports, what the runtime does when it has none, and the long form of
// paths for the Windows file functions.
#include "test_host.h"

#include "host.h"
#include "link.h"
#include "log.h"
#include "sys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace rt = quorl::rt;

// Checks how the runtime finds the game's folder from the executable's path, what the startup log
// does when there is no folder, and when a Windows path gets its long prefix. The folder tests set
// the simulated host's path through ExePath, and the first also swaps a recording function into
// QUORL_LINK with RecordCapacities. Both guards change state shared by the whole process and
// restore it in their destructors, so each pass of a case loop starts from the same host. ExePath
// comes first because it installs the test host whose service RecordCapacities saves.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Sets what the host reports as the game's executable, and puts it back.
struct ExePath {
    // Copied before the constructor's body runs, so it holds the path from before this guard
    // changed it.
    std::u16string saved = sim::host_state().game_exe_path;
    explicit ExePath(std::u16string path) {
        quorl::test::install_test_host();
        sim::host_state().game_exe_path = std::move(path);
    }
    ~ExePath() { sim::host_state().game_exe_path = saved; }
};

// Records the capacities the runtime asks the executable's path with, and
// forwards to quorl-sim's service.
std::vector<uint32_t> g_capacities;
// Null until a RecordCapacities exists; the function below dereferences it, so its cell may sit in
// QUORL_LINK only while that guard lives.
quorl::ServiceCell<quorl::svc::ModuleFileName>* g_sim_module_file_name = nullptr;
uint32_t recording_module_file_name(void* module, char16_t* buffer, uint32_t capacity) {
    g_capacities.push_back(capacity);
    return g_sim_module_file_name->entry(module, buffer, capacity);
}
quorl::ServiceCell<quorl::svc::ModuleFileName> g_recording_cell{recording_module_file_name};

struct RecordCapacities {
    // The host's cell is saved before the link is overwritten. In the other order the recording
    // function would forward to itself without end.
    RecordCapacities() {
        g_capacities.clear();
        g_sim_module_file_name = QUORL_LINK.module_file_name;
        QUORL_LINK.module_file_name = &g_recording_cell;
    }
    ~RecordCapacities() { QUORL_LINK.module_file_name = g_sim_module_file_name; }
};

std::string str(const rt::String& s) { return std::string(s.data(), s.size()); }

TEST(GameFolder, PathsOfAnyLengthUpTo32766UnitsAreAskedForWithDoublingRoom) {
    // The capacities start at 520 and double to 16640. The next double, 33280, would pass 32767,
    // so the list ends with 32767 itself.
    const std::vector<uint32_t> doubling = {520, 1040, 2080, 4160, 8320, 16640, 32767};
    struct {
        size_t folder_units;  // the folder with its separator; "game.exe" follows
        size_t asks;          // capacities asked for, from the doubling list
    } cases[] = {
        {511, 1},    // 519 units: fits the first buffer with its NUL
        {512, 2},    // 520 units: the first answer fills the buffer, so it was cut
        {1031, 2},   // 1039 units
        {1032, 3},   // 1040 units
        {16632, 7},  // 16640 units: the last doubling would pass 32767
        {32758, 7},  // 32766 units: the longest path there is
    };
    for (const auto& c : cases) {
        // The two slashes count towards folder_units: 511 gives 509 letters between them, and the
        // 8 units of "game.exe" make 519.
        std::string folder = "/" + std::string(c.folder_units - 2, 'g') + "/";
        ExePath exe(widen(folder + "game.exe"));
        RecordCapacities record;
        rt::FolderUnknown why = rt::FolderUnknown::NoPath;
        EXPECT_EQ(str(rt::game_folder(&why)), folder) << c.folder_units;
        // The asks must be exactly the first entries of the list, so a skipped size, an extra ask
        // or a repeated one fails.
        EXPECT_EQ(g_capacities, std::vector<uint32_t>(doubling.begin(), doubling.begin() + c.asks)) << c.folder_units;
    }
}

TEST(GameFolder, NonAsciiPathsCountUtf16UnitsAndComeBackAsUtf8) {
    // Longer than the first buffer, in characters of two units each.
    std::u16string emoji = u"\U0001F697";
    // Three units here and two for each emoji: the loop stops at 601 units after 299 of them, past
    // the first buffer's 520.
    std::u16string exe = u"C:\\";
    while (exe.size() < 600) exe += emoji;
    // The accented letters are in the file's name, which the expected folder leaves out.
    exe += u"\\d\u00E9j\u00E0.exe";
    ExePath set(exe);
    // The same 299 emoji take four bytes each in UTF-8, so the loop ends at 3 + 4 * 299 = 1199
    // bytes.
    std::string want = "C:\\";
    while (want.size() < 3 + 4 * 299) want += "\xF0\x9F\x9A\x97";
    want += "\\";
    EXPECT_EQ(str(rt::game_folder()), want);
}

TEST(GameFolder, NoUsablePathGivesAnEmptyFolderAndItsReason) {
    struct {
        std::u16string exe;
        rt::FolderUnknown why;
        const char* note;
    } cases[] = {
        {u"", rt::FolderUnknown::NoPath, "the host reports nothing"},
        {u"game.exe", rt::FolderUnknown::NoPath, "a name without a folder"},
        {u"/" + std::u16string(32765, u'g') + u"/x", rt::FolderUnknown::TooLong, "32767 units fill the last buffer"},
        {u"C:\\" + std::u16string(40000, u'g') + u"\\game.exe", rt::FolderUnknown::TooLong, "far past the limit"},
    };
    for (const auto& c : cases) {
        ExePath exe(c.exe);
        // Seeded with the other reason, so a call that leaves `why` untouched fails the check
        // below.
        rt::FolderUnknown why = c.why == rt::FolderUnknown::NoPath ? rt::FolderUnknown::TooLong
                                                                   : rt::FolderUnknown::NoPath;
        EXPECT_TRUE(rt::game_folder(&why).empty()) << c.note;
        EXPECT_EQ(why, c.why) << c.note;
    }
}

// Runs in a fresh, empty current folder, and goes back to the old one.
struct InEmptyFolder {
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::path dir;
    explicit InEmptyFolder(const std::string& name) : dir(std::filesystem::temp_directory_path() / name) {
        // The destructor leaves the folder on disk, so what an earlier pass or run put there is
        // deleted first; the emptiness check depends on it.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~InEmptyFolder() { std::filesystem::current_path(saved); }
};

TEST(GameFolder, AnUnknownFolderOpensNoLogAndSaysWhyOnce) {
    struct {
        std::u16string exe;
        const char* line;
    } cases[] = {
        {u"game.exe",
         "quorl: the game's folder is unknown (the host reports no folder for the game); writing no files\r\n"},
        {u"/" + std::u16string(33000, u'g') + u"/game.exe",
         "quorl: the game's folder is unknown (its path is longer than 32767 characters); writing no files\r\n"},
    };
    for (const auto& c : cases) {
        for (bool two_mods : {false, true}) {
            InEmptyFolder cwd("quorl-unit-sys-cwd");
            ExePath exe(c.exe);
            // Two mods are tried as well: a count of 2 in the high half and index 1 in the low
            // half. The log's name must be the same in both cases.
            QUORL_LINK.mod_position = two_mods ? 0x00020001u : 0;
            // The debug output keeps growing over the cases, so only the text after this point
            // belongs to this pass.
            size_t debug_start = sim::debug_output_text().size();
            EXPECT_EQ(str(rt::open_startup_log(true, "m")), "quorl.log");
            QUORL_LINK.mod_position = 0;
            EXPECT_FALSE(rt::log_file_open());
            rt::log_line("after");
            // An exact match: the reason comes once, before the first ordinary line, and the later
            // line doesn't bring it again.
            EXPECT_EQ(sim::debug_output_text().substr(debug_start),
                      std::string(c.line) + "quorl: [     0.000] after\r\n");
            EXPECT_TRUE(std::filesystem::is_empty(cwd.dir)) << "nothing relative to the current folder";
        }
    }
}

std::u16string units(const rt::Vec<char16_t>& v) { return std::u16string(v.data(), v.size()); }

TEST(WindowsFilePath, DriveAndUncPathsFrom248UnitsTakeTheLongForm) {
    // 244 letters, so that "C:\" and the padding make 247 units, the longest drive path below that
    // stays as it is.
    const std::string pad247 = std::string(247 - 3, 'p');  // "C:\" and this: 247 units
    struct {
        std::u16string path;
        std::u16string want;
        const char* note;
    } cases[] = {
        {u"C:\\games\\quorl.toml", u"C:\\games\\quorl.toml", "a short path stays"},
        {widen("C:\\" + pad247), widen("C:\\" + pad247), "247 units stay"},
        {widen("C:\\" + pad247 + "q"), widen("\\\\?\\C:\\" + pad247 + "q"), "248 units: CreateDirectoryW's limit"},
        {widen("d:/" + pad247 + "/q"), widen("\\\\?\\d:\\" + pad247 + "\\q"), "\"/\" means nothing after the prefix"},
        {widen("\\\\host\\share\\" + pad247), widen("\\\\?\\UNC\\host\\share\\" + pad247), "a share's long form"},
        {widen("\\\\?\\C:\\" + pad247), widen("\\\\?\\C:\\" + pad247), "already in the long form"},
        {widen("\\\\.\\C:\\" + pad247), widen("\\\\.\\C:\\" + pad247), "a device path stays"},
        {widen("mods\\" + pad247), widen("mods\\" + pad247), "a relative path stays"},
        {u"C:\\" + std::u16string(245, u'\u00E9'), u"\\\\?\\C:\\" + std::u16string(245, u'\u00E9'),
         "units count, not bytes"},
        {u"C:\\" + std::u16string(244, u'\u00E9'), u"C:\\" + std::u16string(244, u'\u00E9'), "247 units in 491 bytes"},
    };
    for (const auto& c : cases) {
        std::string utf8;
        // Encodes one unit at a time in at most two bytes, which is right below U+0800 and enough
        // for these cases: U+00E9 becomes C3 A9. A case with higher characters or surrogate pairs
        // would need a fuller encoder.
        for (char16_t u : c.path) {
            if (u < 0x80) {
                utf8 += static_cast<char>(u);
            } else {
                utf8 += static_cast<char>(0xC0 | (u >> 6));
                utf8 += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        rt::Vec<char16_t> got = rt::windows_file_path(rt::Str(utf8));
        EXPECT_EQ(units(got), c.want) << c.note;
        // The terminating NUL lies just past the counted units, so size() must not include it, yet
        // reading it must be valid.
        EXPECT_EQ(got.data()[got.size()], u'\0') << c.note;
    }
}

}  // namespace
