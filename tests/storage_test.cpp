// The mod's folder: the path rule, replacing files under injected host
// faults, the settings store with settings.toml, and store.txt.
#include "storage.h"

#include "config.h"
#include "error.h"
#include "host.h"
#include "runtime.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorl::Runtime;
using quorl::rt::ConfigEntry;
using quorl::rt::ErrorKind;

namespace {

// The text is copied into a std::string before the expression ends, so callers don't depend on how
// long the object from display lives.
std::string shown(const quorl::rt::RuntimeError& e) { return std::string(quorl::rt::display(e).view()); }

// Binary mode keeps "\r" and "\n" as they are on disk, so tests can compare exact bytes. A missing
// file gives an empty string, not an error; a comparison with non-empty text therefore also proves
// that the file exists.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Puts a file in place without going through the storage code, replacing any earlier content. The
// stream closes on return, so the bytes can be read by the very next call.
void write_all(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Every regular file below dir, relative, with "/" between components.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> out;
    // The iterator throws if dir doesn't exist. Callers pass the game folder, which SetUp has
    // created.
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).generic_string());
    // Directory iteration has no fixed order; sorting makes the result comparable with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

// Gives each test its own game folder on the real disk and a new Runtime, since gtest builds a new
// fixture object per test. The simulated host's fault switches and debug output live outside the
// fixture, so they are reset or marked here by hand.
class Storage : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so tests don't see each other's files.
        game_ = fs::temp_directory_path() / "quorl-unit" / "storage" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an earlier run left behind; nothing is deleted at the end, so the files of
        // the last run stay for inspection.
        fs::remove_all(game_);
        // Only "mods" is created, not the mod's own folder. Some tests check that the storage code
        // creates that folder, or that a refused call doesn't.
        fs::create_directories(game_ / "mods");
        quorl::test::use_game_dir(game_.string());
        r_.mod_name = "quorl_fps";
        // The debug output keeps growing across tests, so its present length marks where this
        // test's lines begin.
        log_mark_ = sim::debug_output_text().size();
    }
    // A failed ASSERT leaves a test body early, perhaps with faults still armed. TearDown runs all
    // the same and keeps them from reaching the next test.
    void TearDown() override { clear_faults(); }
    static void clear_faults() { sim::host_state().faults.clear(); }

    // The last component must equal the mod_name given to r_ in SetUp, or the tests would look in
    // a different folder from the one the code uses.
    fs::path mod_dir() const { return game_ / "mods" / "quorl_fps"; }

    // The log lines written since the test began, without prefix and time stamp.
    std::vector<std::string> log_since_start() const {
        std::string text = sim::debug_output_text().substr(log_mark_);
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // getline removes only the "\n", so a line ending in "\r\n" still carries its "\r"
            // here.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Everything up to and including the first "] " is cut, so "[stamp] store: x" becomes
            // "store: x". Only the first match counts, and a line without one is kept whole.
            size_t close = line.find("] ");
            out.push_back(close == std::string::npos ? line : line.substr(close + 2));
        }
        return out;
    }

    fs::path game_;
    Runtime r_;
    size_t log_mark_ = 0;
};

// ---- Paths and files ----------------------------------------------------------

TEST_F(Storage, PathRuleAcceptsAndRebuildsWithBackslashes) {
    // The rebuilt path keeps the components and joins them with backslashes, whichever separator
    // came in. The 200-byte name sits exactly on the length limit; the 201-byte one is in the next
    // test.
    struct Case {
        std::string path, rebuilt;
    } cases[] = {
        {"a", "a"},
        {"settings.toml", "settings.toml"},
        {"bench/results.txt", "bench\\results.txt"},
        {"bench\\results.txt", "bench\\results.txt"},
        {"a/b\\c/d.txt", "a\\b\\c\\d.txt"},
        {"..a/b..c/.hidden", "..a\\b..c\\.hidden"},  // dots inside or in front are fine
        {"caf\xc3\xa9 \xe2\x82\xac.txt", "caf\xc3\xa9 \xe2\x82\xac.txt"},
        {std::string(200, 'x'), std::string(200, 'x')},
    };
    for (const Case& c : cases) {
        auto got = quorl::mod_relative_path(c.path);
        // This must be an ASSERT: the next line reads the value, which is there only on success.
        ASSERT_TRUE(got.ok()) << c.path;
        EXPECT_EQ(std::string(got->view()), c.rebuilt) << c.path;
    }
}

TEST_F(Storage, PathRuleRefusesEveryWayOut) {
    // The strings are std::string because one holds a zero byte, which a plain C string would cut
    // at "a". In the last control character case the literal is split before "b"; otherwise "b"
    // would be read as another hex digit of the escape.
    const std::string bad[] = {
        "",                      // empty
        std::string(201, 'x'),   // longer than 200 bytes
        "/etc/passwd",           // leading separator
        "\\a.txt",               // leading backslash
        "a//b",                  // empty component
        "a/",                    // empty last component
        "./a", "a/./b",          // "."
        "..", "../x", "a/../../x",  // ".."
        "C:/x", "c:x", "a:b",    // drive or stream colon
        "a./b", "a/b.",          // component ending in a dot
        "a /b", "a/b ",          // component ending in a space
        "a\tb", std::string("a\0b", 3), "a\x7f", "a\xc2\x85" "b",  // control characters
        "a\"b", "a*b", "a<b", "a>b", "a?b", "a|b",
    };
    for (const std::string& p : bad) {
        auto got = quorl::mod_relative_path(p);
        ASSERT_FALSE(got.ok()) << p;
        EXPECT_EQ(shown(got.error()), "invalid argument: a path inside the mod's folder (no `..`, drive or leading slash)")
            << p;
        // Reading and writing must both apply the rule themselves, not only mod_relative_path.
        EXPECT_FALSE(quorl::write_file(r_, p, "x").ok()) << p;
        // InvalidArgument instead of NotFound shows that the path itself was refused, not merely
        // that no such file was there.
        EXPECT_EQ(quorl::read_file(r_, p).error().kind, ErrorKind::InvalidArgument) << p;
    }
    // Nothing was written anywhere, not even the mod's folder.
    EXPECT_TRUE(files_below(game_).empty());
    // files_below lists regular files only, so an empty mod folder would not show up there and
    // needs its own check.
    EXPECT_FALSE(fs::exists(mod_dir()));
}

TEST_F(Storage, WriteCreatesTheModFolderAndSubfoldersAndReadsBack) {
    // The mod's folder doesn't exist yet, so the first write has to create both it and "bench".
    // The paths mix both separators and include a name with a space.
    for (std::string path : {"bench/run 1.txt", "insights\\data.txt", "a/b/c.txt", "top.txt"}) {
        // The path is part of the content, so two files mixed up with each other would be noticed.
        std::string bytes = "contents of " + path + "\n";
        ASSERT_TRUE(quorl::write_file(r_, path, bytes).ok()) << path;
        auto back = quorl::read_file(r_, path);
        ASSERT_TRUE(back.ok()) << path;
        EXPECT_EQ(std::string(back->view()), bytes);
    }
    // The listing covers the whole game folder, so a leftover temporary file or one written to the
    // wrong place would fail the comparison too.
    EXPECT_EQ(files_below(game_), (std::vector<std::string>{"mods/quorl_fps/a/b/c.txt", "mods/quorl_fps/bench/run 1.txt",
                                                            "mods/quorl_fps/insights/data.txt",
                                                            "mods/quorl_fps/top.txt"}));
    // Replacing keeps only the new bytes.
    ASSERT_TRUE(quorl::write_file(r_, "top.txt", "2").ok());
    // The old content was 20 bytes and the new one is a single byte, so writing over the start
    // without cutting the file would leave a visible tail.
    EXPECT_EQ(read_all(mod_dir() / "top.txt"), "2");
}

TEST_F(Storage, ReadGivesNothingFoundCapsAt16MiBAndRepairsText) {
    auto missing = quorl::read_file(r_, "nope.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(quorl::read_text(r_, "nope.txt").error().kind, ErrorKind::NotFound);

    // The file is ten bytes over the limit.
    std::string big(16 * 1024 * 1024 + 10, 'a');
    // Marks the last byte that still fits. A cut one byte too early or too late would not end in
    // "z".
    big[16 * 1024 * 1024 - 1] = 'z';
    write_all(mod_dir() / "big.bin", big);
    auto got = quorl::read_file(r_, "big.bin");
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), 16u * 1024 * 1024);
    EXPECT_EQ(got->view().back(), 'z');

    // 0xff can't begin a UTF-8 sequence, and 0xc3 needs a continuation byte that "(" is not. Each
    // becomes one U+FFFD, the "(" survives as its own character, and the valid three-byte euro
    // sign after it is left alone.
    write_all(mod_dir() / "t.txt", "ok \xff\xc3(\xe2\x82\xac");
    auto text = quorl::read_text(r_, "t.txt");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(std::string(text->view()), "ok \xef\xbf\xbd\xef\xbf\xbd(\xe2\x82\xac");
}

TEST_F(Storage, AFileReadOnlyInPartIsNeverReplaced) {
    // Past 16 MiB a file is read cut; replacing it with what was read would
    // lose its end. Each of the mod's rewrites leaves such a file as it is,
    // and adding to one appends in place.
    const std::string kTooLarge = "file error: the file is over 16 MiB and was read only in part: left as it is";
    // The filler alone takes up the whole 16 MiB, so the last line lies entirely beyond what a
    // read returns. A rewrite from the bytes read would lose exactly that line.
    std::string big(16 * 1024 * 1024, 'x');
    big += "\nthe user's last line\n";
    // Each case reads its file first and then rewrites it by a different route: a plain write, the
    // store and the settings. std::function is needed because the lambdas capture the fixture to
    // reach r_.
    struct Case {
        const char* file;
        std::function<quorl::rt::Status()> rewrite;
    } cases[] = {
        {"notes.txt",
         [&] {
             (void)quorl::read_file(r_, "notes.txt");
             return quorl::write_file(r_, "notes.txt", "new");
         }},
        {"store.txt",
         [&] {
             (void)quorl::store_map(r_);
             return quorl::store_save(r_);
         }},
        {"settings.toml",
         [&] {
             quorl::rt::Vec<quorl::rt::String> warnings;
             quorl::read_saved_settings(r_, warnings);
             return quorl::save_settings(r_);
         }},
    };
    for (const Case& c : cases) {
        write_all(mod_dir() / c.file, big);
        quorl::rt::Status st = c.rewrite();
        ASSERT_FALSE(st.ok()) << c.file;
        EXPECT_EQ(shown(st.error()), kTooLarge) << c.file;
        // Compared with == inside EXPECT_TRUE, so a failure doesn't print two strings of 16 MiB.
        EXPECT_TRUE(read_all(mod_dir() / c.file) == big) << c.file;
        // A refused rewrite must not leave its temporary file behind either.
        EXPECT_FALSE(fs::exists(mod_dir() / (std::string(c.file) + ".tmp"))) << c.file;
    }
    // Taken before the appends below, so the counts cover only the three rewrites. One line per
    // file is expected, although each case both reads and tries to write.
    std::vector<std::string> log = log_since_start();
    for (const char* f : {"notes.txt", "store.txt", "settings.toml"})
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             "store: mods\\quorl_fps\\" + std::string(f) +
                                 " is over 16 MiB: only its first 16 MiB are read, and it is not rewritten"),
                  1)
            << f;

    // Appending: a file read whole is replaced with its bytes and the new
    // ones; one read in part gets them added at its end.
    write_all(mod_dir() / "sub" / "small.txt", "one\n");
    ASSERT_TRUE(quorl::append_file(r_, "sub/small.txt", "two\n").ok());
    // Appending to a file that doesn't exist creates it with just the new bytes.
    ASSERT_TRUE(quorl::append_file(r_, "sub\\missing.txt", "first\n").ok());
    EXPECT_EQ(read_all(mod_dir() / "sub" / "small.txt"), "one\ntwo\n");
    EXPECT_EQ(read_all(mod_dir() / "sub" / "missing.txt"), "first\n");
    write_all(mod_dir() / "sub" / "big.txt", big);
    ASSERT_TRUE(quorl::append_file(r_, "sub/big.txt", "added\n").ok());
    // The second append must land after the first, at the real end of the file and not at the 16
    // MiB mark.
    ASSERT_TRUE(quorl::append_file(r_, "sub/big.txt", "again\n").ok());
    // Everything beyond the limit is still there, followed by both additions in order.
    EXPECT_TRUE(read_all(mod_dir() / "sub" / "big.txt") == big + "added\nagain\n");
}

TEST_F(Storage, FolderFailuresNameTheFolder) {
    // Only the mod's own folder is created: a missing mods folder is an error.
    fs::remove_all(game_ / "mods");
    EXPECT_EQ(shown(quorl::write_file(r_, "a.txt", "x").error()), "file error: can't create the mod's folder");
    // With "mods" back in place, the next failure can come only from the fault switch.
    fs::create_directories(game_ / "mods");

    sim::host_state().faults.folder_create_fails = true;
    EXPECT_EQ(shown(quorl::write_file(r_, "a.txt", "x").error()), "file error: can't create the mod's folder");
    // The test makes these folders through std::filesystem, which the fault switch doesn't affect.
    fs::create_directories(mod_dir() / "bench");
    EXPECT_TRUE(quorl::write_file(r_, "bench/a.txt", "x").ok()) << "existing folders need no creation";
    // The mod's folder and "bench" exist, so only "deeper" has to be created. The message differs
    // from the one above because the failure is below the mod's folder.
    EXPECT_EQ(shown(quorl::write_file(r_, "bench/deeper/a.txt", "x").error()),
              "file error: can't create a folder in the mod's folder");
    EXPECT_FALSE(fs::exists(mod_dir() / "bench" / "deeper"));
}

// The write goes to a temporary file which is then moved over the target; if only the move fails,
// the target is written directly. Each case arms faults at different steps and checks three things
// together: the reported status, the bytes in the target and that no temporary file remains.
TEST_F(Storage, InjectedFileFaultsNeverDamageTheOldFileNorReportAHalfWrittenOneAsWritten) {
    const std::string old_bytes = "old settings, complete\n";
    const std::string new_bytes = "new settings, also complete\n";
    enum Outcome { New, Old };
    struct Case {
        const char* name;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*arm)(sim::FaultSwitches&);
        bool ok;
        Outcome file;
    } cases[] = {
        {"no fault", [](sim::FaultSwitches&) {}, true, New},
        // The move fails: the direct write still replaces the file whole.
        {"move", [](sim::FaultSwitches& f) { f.move_fails = true; }, true, New},
        // The temporary file is written, the move fails, the direct create fails.
        {"move then create",
         [](sim::FaultSwitches& f) {
             f.move_fails = true;
             // Lets one create succeed, the temporary file's, and fails the next, which is the
             // direct write to the target.
             f.create_fail_after = 1;
         },
         false, Old},
        {"create", [](sim::FaultSwitches& f) { f.create_fails = true; }, false, Old},
        // A temporary file that was not written whole is thrown away: the
        // old file is never touched, and the failure is reported.
        {"write", [](sim::FaultSwitches& f) { f.write_fails = true; }, false, Old},
        {"short write", [](sim::FaultSwitches& f) { f.short_write = true; }, false, Old},
        {"short write and move",
         [](sim::FaultSwitches& f) {
             // A move failure must not lead to the direct write here: the temporary file was
             // already incomplete, so the write ends before that fallback and the old bytes stay.
             f.short_write = true;
             f.move_fails = true;
         },
         false, Old},
        {"write and move",
         [](sim::FaultSwitches& f) {
             f.write_fails = true;
             f.move_fails = true;
         },
         false, Old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content is restored for each case, because a case with outcome New has replaced
        // it.
        write_all(mod_dir() / "settings.toml", old_bytes);
        c.arm(sim::host_state().faults);
        quorl::rt::Status st = quorl::write_file(r_, "settings.toml", new_bytes);
        // Faults are cleared before the checks, so that they can't carry over into the next case.
        clear_faults();
        EXPECT_EQ(st.ok(), c.ok);
        if (!st.ok()) {
            EXPECT_EQ(shown(st.error()), "file error: can't write the file");
        }
        std::string now = read_all(mod_dir() / "settings.toml");
        switch (c.file) {
        case New: EXPECT_EQ(now, new_bytes); break;
        case Old: EXPECT_EQ(now, old_bytes); break;
        }
        EXPECT_FALSE(fs::exists(mod_dir() / "settings.toml.tmp")) << "the temporary file is cleaned up";
    }
}

// ---- Settings -----------------------------------------------------------------

TEST_F(Storage, SettingKeyRule) {
    // A key is lower-cased and gets "mod." in front, so differently written forms of one name
    // share one entry.
    struct Good {
        const char* key;
        const char* stored;
    } good[] = {
        {"overlay", "mod.overlay"},
        {"OVERLAY", "mod.overlay"},
        {"Overlay.X", "mod.overlay.x"},
        {"target_fps", "mod.target_fps"},
        {"a-b.C_d.9", "mod.a-b.c_d.9"},
    };
    for (const Good& g : good) {
        auto k = quorl::setting_key(g.key);
        ASSERT_TRUE(k.ok()) << g.key;
        EXPECT_EQ(std::string(k->view()), g.stored);
    }
    const char* bad[] = {"", ".a", "a.", "a..b", "a b", "a/b", "caf\xc3\xa9", "a=b", "mod:x"};
    for (const char* b : bad) {
        auto k = quorl::setting_key(b);
        ASSERT_FALSE(k.ok()) << b;
        EXPECT_EQ(shown(k.error()), "invalid argument: a setting key (letters, digits, `_`, `-`, dots between sections)");
        // Setting and forgetting report a bad key as an error, while get_text below can only
        // answer with nothing.
        EXPECT_FALSE(quorl::set_text(r_, b, "x").ok()) << b;
        EXPECT_FALSE(quorl::forget(r_, b).ok()) << b;
        EXPECT_FALSE(quorl::get_text(r_, b).has_value()) << b;
    }
    // A refused key must leave no trace in either list.
    EXPECT_TRUE(r_.entries.empty());
    EXPECT_TRUE(r_.settings.saved.empty());
}

TEST_F(Storage, TypedGettersReadTheLastEntry) {
    // "mod.flag" appears twice, and the later " Off " wins, with spaces and case ignored.
    // "quorl.flag" comes later still but belongs to another section, so it must not affect the
    // mod's "flag".
    struct Entry {
        const char* key;
        const char* value;
    } config[] = {
        {"mod.flag", "yes"},      {"mod.flag", " Off "},   {"mod.count", "0x1_F4"}, {"mod.bad_count", "-1"},
        {"mod.scale", " 0.75 "}, {"mod.huge", "1e39"},    {"mod.nan", "nan"},      {"mod.inf", "-inf"},
        {"mod.word", "fast"},    {"quorl.flag", "true"},  {"mod.overlay.x", "12"},
    };
    // Pushed straight into the entries, as if read from the configuration, so the getters are
    // tested without the setters.
    for (const Entry& e : config) r_.entries.push(ConfigEntry{e.key, e.value});

    EXPECT_EQ(quorl::get_bool(r_, "flag"), std::optional<bool>(false));
    EXPECT_EQ(quorl::get_bool(r_, "word"), std::nullopt);
    // 0x1_F4 is 0x1F4 with a digit separator: 256 + 244 = 500.
    EXPECT_EQ(quorl::get_u64(r_, "count"), std::optional<uint64_t>(500));
    // A negative number gives nothing; it must not wrap round to a huge unsigned value.
    EXPECT_EQ(quorl::get_u64(r_, "bad_count"), std::nullopt);
    EXPECT_EQ(quorl::get_f32(r_, "scale"), std::optional<float>(0.75f));
    EXPECT_EQ(quorl::get_f32(r_, "count"), std::nullopt) << "hexadecimal is not a decimal number";
    // 1e39 is a valid decimal number but beyond the largest float, about 3.4e38, so it counts as
    // not finite along with nan and inf.
    for (const char* not_finite : {"huge", "nan", "inf", "word", "missing"})
        EXPECT_EQ(quorl::get_f32(r_, not_finite), std::nullopt) << not_finite;
    EXPECT_EQ(std::string(quorl::get_text(r_, "Overlay.X")->view()), "12");
    EXPECT_EQ(quorl::get_text(r_, "overlay"), std::nullopt) << "a section is not a setting";
}

TEST_F(Storage, SetAndForgetLayerOverTheConfiguration) {
    // What the embedded config and quorl.toml said.
    r_.entries.push(ConfigEntry{"mod.overlay", "false"});
    r_.entries.push(ConfigEntry{"mod.target_fps", "60"});
    r_.entries.push(ConfigEntry{"keys.menu", "F5"});

    ASSERT_TRUE(quorl::set_bool(r_, "overlay", true).ok());
    EXPECT_EQ(quorl::get_bool(r_, "OVERLAY"), std::optional<bool>(true));
    ASSERT_TRUE(quorl::set_number(r_, "target_fps", 75).ok());
    // Setting the same key again must replace the saved 75, not add a second saved entry.
    ASSERT_TRUE(quorl::set_number(r_, "target_fps", 90).ok());
    ASSERT_TRUE(quorl::set_text(r_, "new.thing", "hello").ok());
    EXPECT_EQ(quorl::get_u64(r_, "target_fps"), std::optional<uint64_t>(90));

    // Each key once in saved, with its last value.
    ASSERT_EQ(r_.settings.saved.size(), 3u);
    // Saved entries stand in the order in which their keys were first set; replacing a value
    // doesn't move it.
    EXPECT_EQ(std::string(r_.settings.saved[0].key.view()), "mod.overlay");
    EXPECT_EQ(std::string(r_.settings.saved[1].key.view()), "mod.target_fps");
    EXPECT_EQ(std::string(r_.settings.saved[1].value.view()), "90");
    EXPECT_EQ(std::string(r_.settings.saved[2].key.view()), "mod.new.thing");

    // Forgetting shows the configuration's value again, or nothing.
    ASSERT_TRUE(quorl::forget(r_, "Target_FPS").ok());
    // The value falls back to the configuration's 60, not to the 75 that was saved before 90.
    EXPECT_EQ(quorl::get_u64(r_, "target_fps"), std::optional<uint64_t>(60));
    ASSERT_TRUE(quorl::forget(r_, "new.thing").ok());
    EXPECT_EQ(quorl::get_text(r_, "new.thing"), std::nullopt);
    EXPECT_EQ(quorl::get_bool(r_, "overlay"), std::optional<bool>(true)) << "the other saved values stay on top";
    // Forgetting a key that has no saved value is a success, not an error.
    ASSERT_TRUE(quorl::forget(r_, "never.set").ok());
    ASSERT_TRUE(quorl::forget(r_, "overlay").ok());
    EXPECT_EQ(quorl::get_bool(r_, "overlay"), std::optional<bool>(false));
    EXPECT_TRUE(r_.settings.saved.empty());
    ASSERT_EQ(r_.entries.size(), 3u) << "the configuration's entries are all still there";
    // The entries also keep their order: the third one pushed is still third after all the setting
    // and forgetting.
    EXPECT_EQ(std::string(r_.entries[2].key.view()), "keys.menu");
}

TEST_F(Storage, NumbersAreStoredAsTheirShortestText) {
    struct Case {
        const char* key;
        // Each lambda fixes the argument's type, because the shortest text depends on it. Turned
        // into a double first, 0.1f would need 0.10000000149011612 to read back exactly; as a
        // float, "0.1" is enough.
        quorl::rt::Status (*set)(Runtime&, const char*);
        const char* text;
    } cases[] = {
        {"f", [](Runtime& r, const char* k) { return quorl::set_number(r, k, 0.1f); }, "0.1"},
        {"d", [](Runtime& r, const char* k) { return quorl::set_number(r, k, 0.1); }, "0.1"},
        {"third", [](Runtime& r, const char* k) { return quorl::set_number(r, k, 1.0f / 3.0f); }, "0.33333334"},
        {"whole", [](Runtime& r, const char* k) { return quorl::set_number(r, k, 144.0f); }, "144"},
        {"neg", [](Runtime& r, const char* k) { return quorl::set_number(r, k, -2); }, "-2"},
        {"big", [](Runtime& r, const char* k) { return quorl::set_number(r, k, uint64_t(18446744073709551615u)); },
         "18446744073709551615"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.set(r_, c.key).ok());
        EXPECT_EQ(std::string(quorl::get_text(r_, c.key)->view()), c.text) << c.key;
    }
    EXPECT_EQ(quorl::get_f32(r_, "third"), std::optional<float>(1.0f / 3.0f));
    // The smallest positive float, the largest finite one, an ordinary fraction and negative zero
    // must each read back equal to what was set.
    for (float v : {1e-45f, 3.4028235e38f, 16.667f, -0.0f}) {
        ASSERT_TRUE(quorl::set_number(r_, "rt", v).ok());
        EXPECT_EQ(quorl::get_f32(r_, "rt"), std::optional<float>(v)) << quorl::get_text(r_, "rt")->view();
    }
}

TEST_F(Storage, SaveSettingsWritesTheExactTextThatReadsBack) {
    // With nothing saved the file is still written, holding only the heading comment.
    ASSERT_TRUE(quorl::save_settings(r_).ok());
    EXPECT_EQ(read_all(mod_dir() / "settings.toml"),
              "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n");

    // Pushed directly, so the test controls the order and can include a duplicate key, which
    // set_text would have replaced.
    r_.settings.saved.push(ConfigEntry{"mod.overlay", "true"});
    r_.settings.saved.push(ConfigEntry{"mod.overlay.scale", "0.75"});
    r_.settings.saved.push(ConfigEntry{"keys.menu", "Ctrl+F5"});
    r_.settings.saved.push(ConfigEntry{"mod.note", "tab\there \"quoted\"\r\nC:\\path"});
    r_.settings.saved.push(ConfigEntry{"mod.overlay", "false"});
    ASSERT_TRUE(quorl::save_settings(r_).ok());
    std::string text = read_all(mod_dir() / "settings.toml");
    // Keys are grouped by section, in the order the sections first appear, so "note" moves up
    // under [mod] although it was pushed after "keys.menu". The duplicate "mod.overlay" keeps its
    // first place with its last value. In the note, the "\r" is dropped while the tab, quotes,
    // newline and backslash are escaped.
    EXPECT_EQ(text,
              "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
              "[mod]\n"
              "overlay = \"false\"\n"
              "note = \"tab\\there \\\"quoted\\\"\\nC:\\\\path\"\n"
              "\n"
              "[mod.overlay]\n"
              "scale = \"0.75\"\n"
              "\n"
              "[keys]\n"
              "menu = \"Ctrl+F5\"\n");

    // The configuration reader gives back every value, carriage return aside.
    auto doc = quorl::rt::parse_config(text);
    EXPECT_TRUE(doc.errors.empty());
    // Five entries were pushed and four come back, because the duplicate was merged on writing.
    ASSERT_EQ(doc.entries.size(), 4u);
    EXPECT_EQ(std::string(doc.entries[1].key.view()), "mod.note");
    EXPECT_EQ(std::string(doc.entries[1].value.view()), "tab\there \"quoted\"\nC:\\path");
}

TEST_F(Storage, SettingsFileIsLaidOverTheConfigurationAtStartUp) {
    // "broken line" is the seventh line, matching the warning below. "top = 1" stands before any
    // section; it is neither counted nor reported.
    write_all(mod_dir() / "settings.toml",
              "top = 1\n"
              "[quorl]\n"
              "enabled = false\n"
              "[mod]\n"
              "overlay = \"true\"\n"
              "Target_FPS = 90\n"
              "broken line\n"
              "[mod.overlay]\n"
              "scale = \"0.75\"\n"
              "[keys]\n"
              "menu = \"F6\"\n"
              "[other]\n"
              "x = 1\n");
    r_.entries.push(ConfigEntry{"mod.target_fps", "60"});
    quorl::rt::Vec<quorl::rt::String> warnings;
    // New warnings must be added after those the caller already has.
    warnings.push("an earlier warning");
    quorl::read_saved_settings(r_, warnings);

    std::vector<std::string> got;
    for (auto& w : warnings) got.emplace_back(w.view());
    // Syntax errors come first, then one warning per ignored section in file order.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "an earlier warning",
                       "settings.toml line 7: expected `key = value`",
                       "settings.toml: section `[quorl]` ignored (only [mod...] and [keys] are read there)",
                       "settings.toml: section `[other]` ignored (only [mod...] and [keys] are read there)",
                   }));
    // The four are mod.overlay, mod.target_fps, mod.overlay.scale and keys.menu. One bad line
    // doesn't stop the rest of the file from being read.
    EXPECT_EQ(log_since_start(),
              (std::vector<std::string>{"config: 4 saved setting(s) read from mods\\quorl_fps\\settings.toml"}));
    EXPECT_EQ(quorl::get_f32(r_, "overlay.scale"), std::optional<float>(0.75f));
    // The file's 90 covers the configuration's 60, and its "Target_FPS" is found under the
    // lower-case key.
    EXPECT_EQ(quorl::get_u64(r_, "target_fps"), std::optional<uint64_t>(90));
    ASSERT_EQ(r_.settings.saved.size(), 4u);
    EXPECT_EQ(std::string(r_.settings.saved[3].key.view()), "keys.menu");

    // Forgetting a saved key goes back to the configuration below the file.
    ASSERT_TRUE(quorl::forget(r_, "target_fps").ok());
    EXPECT_EQ(quorl::get_u64(r_, "target_fps"), std::optional<uint64_t>(60));
}

TEST_F(Storage, ASettingsFileOfManySectionsIsReadAndSavedInOnePass) {
    // One section per key, as a user's generated file may have it: reading
    // and saving once took sections × entries steps (seconds at this size).
    const int kSections = 60000;
    // The text is built exactly as settings_text would write it, heading and blank lines included,
    // so the result can be compared byte for byte at the end.
    std::string text = "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n";
    for (int i = 0; i < kSections; ++i) {
        if (i > 0) text += "\n";
        text += "[mod.s" + std::to_string(i) + "]\nk = \"" + std::to_string(i) + "\"\n";
    }
    write_all(mod_dir() / "settings.toml", text);
    quorl::rt::Vec<quorl::rt::String> warnings;
    quorl::read_saved_settings(r_, warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(r_.settings.saved.size(), static_cast<size_t>(kSections));
    EXPECT_EQ(quorl::get_u64(r_, "s59999.k"), std::optional<uint64_t>(59999));
    EXPECT_EQ(std::string(quorl::settings_text(r_.settings.saved.span()).view()), text);
}

TEST_F(Storage, NoSettingsFileTakesNothing) {
    quorl::rt::Vec<quorl::rt::String> warnings;
    // A missing file is the normal first start: no warning, no log line and no entries.
    quorl::read_saved_settings(r_, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(r_.entries.empty());
    EXPECT_TRUE(log_since_start().empty());
}

// ---- store.txt ----------------------------------------------------------------

TEST_F(Storage, StoreRoundTripsEscapedTextInOrder) {
    // The "back\slash" value holds a real carriage return followed by a backslash and the letter
    // n. The reader has to take an escaped backslash as one unit, or it would turn that pair into
    // a newline.
    const std::pair<std::string, std::string> pairs[] = {
        {"bench_count", "3"},
        {"tab\tkey", "line one\nline two\ttabbed"},
        {"back\\slash", "cr\r\\n is not a newline"},
        {"empty", ""},
    };
    for (auto& [k, v] : pairs) ASSERT_TRUE(quorl::store_set(r_, k, v, 100).ok());
    ASSERT_TRUE(quorl::store_set(r_, "bench_count", "4", 100).ok()) << "a replaced value keeps its place";
    ASSERT_TRUE(quorl::store_save(r_).ok());
    EXPECT_EQ(read_all(mod_dir() / "store.txt"),
              "# Quorl store 1\n"
              "bench_count\t4\n"
              "tab\\tkey\tline one\\nline two\\ttabbed\n"
              "back\\\\slash\tcr\\r\\\\n is not a newline\n"
              "empty\t\n");

    // A second Runtime starts with an empty store, so its map must come from the file and not from
    // memory.
    Runtime fresh;
    fresh.mod_name = "quorl_fps";
    const auto& map = quorl::store_map(fresh);
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(std::string(map[0].value.view()), "4");
    // Starts at 1 because the first value was replaced by "4" and is checked above.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(std::string(map[i].key.view()), pairs[i].first);
        EXPECT_EQ(std::string(map[i].value.view()), pairs[i].second);
    }
    EXPECT_TRUE(log_since_start().empty());
}

TEST_F(Storage, StoreCountsUnreadableLines) {
    // The blank line and the "#" line are skipped without being counted, even though the latter
    // contains a tab. A header ending in "\r\n" is accepted as well.
    write_all(mod_dir() / "store.txt",
              "# Quorl store 1\r\n"
              "good\tone\r\r\n"
              "\n"
              "# a comment\tline\n"
              "no tab here\n"      // unreadable: no tab
              "bad\\q\tvalue\n"    // unreadable: unknown escape
              "\tempty key\n"      // unreadable: empty key
              "ends\tin\\\n"       // unreadable: backslash at the end
              "good\ttwo\n"        // replaces the first value in its place
              "other\t\\t\xff\n"); // not UTF-8: repaired
    const auto& map = quorl::store_map(r_);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(std::string(map[0].key.view()), "good");
    EXPECT_EQ(std::string(map[0].value.view()), "two");
    // The escape gives a real tab, and the lone 0xff byte after it becomes U+FFFD.
    EXPECT_EQ(std::string(map[1].value.view()), "\t\xef\xbf\xbd");
    EXPECT_EQ(log_since_start(), (std::vector<std::string>{"store: 4 unreadable line(s) in store.txt ignored"}));
    // A second call must return the loaded map without reading the file again, which would log the
    // bad lines twice.
    quorl::store_map(r_);
    EXPECT_EQ(log_since_start().size(), 1u) << "loaded once";

}

TEST_F(Storage, AStoreOfManyLinesIsReadInOnePass) {
    // Once a linear search per line: 200 000 lines took most of a minute.
    const int kKeys = 200000;
    std::string text = "# Quorl store 1\n";
    for (int i = 0; i < kKeys; ++i) text += "key" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
    // Repeats every thousandth key, 200 in all. These must replace values in place, so the map
    // still has kKeys entries.
    for (int i = 0; i < kKeys; i += 1000) text += "key" + std::to_string(i) + "\tagain\n";
    write_all(mod_dir() / "store.txt", text);

    const auto& map = quorl::store_map(r_);
    ASSERT_EQ(map.size(), static_cast<size_t>(kKeys));
    // Keys 0 and 1000 were repeated; the others lie beside them, in the middle and at the very
    // end.
    for (int i : {0, 1, 999, 1000, 123456, kKeys - 1}) {
        EXPECT_EQ(std::string(map[i].key.view()), "key" + std::to_string(i));
        EXPECT_EQ(std::string(quorl::store_get(r_, "key" + std::to_string(i)).value_or("none")),
                  i % 1000 == 0 ? "again" : std::to_string(i));
    }
    EXPECT_FALSE(quorl::store_get(r_, "key200000").has_value());
    ASSERT_TRUE(quorl::store_set(r_, "key5", "changed", 0).ok());
    // The map reference taken before the change shows the new value, so store_map gives access to
    // the live store and not to a copy.
    EXPECT_EQ(std::string(map[5].value.view()), "changed") << "a replaced value keeps its place";
}

TEST_F(Storage, StoreRefusesKeysItCouldNotReadBack) {
    // The reader skips a line beginning with "#" and counts an empty key as
    // unreadable, so either would be lost at the next start.
    for (const char* key : {"", "#", "#note"}) {
        EXPECT_EQ(shown(quorl::store_set(r_, key, "x", 0).error()),
                  "invalid argument: a store key that is not empty and does not begin with `#`")
            << key;
    }
    // A refused key must not mark the store as changed, or upkeep would write it for nothing.
    EXPECT_FALSE(r_.store.dirty);
    // "#" matters only as the first character, so one inside a key, or after a leading space, is
    // accepted.
    ASSERT_TRUE(quorl::store_set(r_, "a#b", "x", 0).ok());
    ASSERT_TRUE(quorl::store_set(r_, " #c", "y", 0).ok());
    ASSERT_TRUE(quorl::store_save(r_).ok());
    Runtime fresh;
    fresh.mod_name = "quorl_fps";
    const auto& map = quorl::store_map(fresh);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(std::string(map[0].key.view()), "a#b");
    // The leading space has to survive reading; trimmed, the line would look like a comment.
    EXPECT_EQ(std::string(map[1].key.view()), " #c");
}

TEST_F(Storage, SavingBeforeAnyReadKeepsTheStoredEntries) {
    write_all(mod_dir() / "store.txt", "# Quorl store 1\nkept\tyes\n");
    // Nothing has loaded the store yet, so saving must read the file first. Writing out the still
    // empty map would wipe the user's entries.
    ASSERT_TRUE(quorl::store_save(r_).ok());
    EXPECT_EQ(read_all(mod_dir() / "store.txt"), "# Quorl store 1\nkept\tyes\n");
}

TEST_F(Storage, UpkeepSavesOneSecondAfterTheLastChange) {
    // Times are milliseconds passed in by the caller, so the test needs no real waiting.
    ASSERT_TRUE(quorl::store_set(r_, "a", "1", 5000).ok());
    ASSERT_TRUE(quorl::store_set(r_, "a", "2", 5400).ok());
    // The delay runs from the last change: 5400 + 1000 = 6400. Counted from the first one at 5000,
    // the save would already have happened by now.
    quorl::store_upkeep(r_, 6399);
    EXPECT_FALSE(fs::exists(mod_dir() / "store.txt")) << "the last change is 999 ms old";
    quorl::store_upkeep(r_, 6400);
    EXPECT_EQ(read_all(mod_dir() / "store.txt"), "# Quorl store 1\na\t2\n");
    EXPECT_FALSE(r_.store.dirty);

    // A failed save is logged once and not retried until the next change.
    ASSERT_TRUE(quorl::store_set(r_, "a", "3", 7000).ok());
    sim::host_state().faults.create_fails = true;
    // 7000 + 1000 = 8000, so this call tries to save and fails; the one at 9000 must do nothing.
    quorl::store_upkeep(r_, 8000);
    quorl::store_upkeep(r_, 9000);
    EXPECT_EQ(log_since_start(), (std::vector<std::string>{"store: file error: can't write the file"}));
    // The mark is cleared even though the save failed, which is what stops the retries. The next
    // store_set sets it again.
    EXPECT_FALSE(r_.store.dirty);
    // The file still holds the last value that was saved successfully.
    EXPECT_EQ(read_all(mod_dir() / "store.txt"), "# Quorl store 1\na\t2\n");
}

}  // namespace
