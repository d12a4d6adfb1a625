// The fault matrix through the real program: rows of `quorl-sim faults` and
// single cases, their verdicts, an allocation failure ending in the host's
// abort, and a refused world operation. The matrix runs on Linux only.
#include "e2e_support.h"

#include "fault_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in a
// test body, before any other work.
#define SKIP_ON_WINDOWS() GTEST_SKIP() << "the fault matrix runs on Linux"
#else
// An expression that does nothing, so that the semicolon after the macro still ends a statement.
#define SKIP_ON_WINDOWS() (void)0
#endif

// One run of `quorl-sim faults --case`: its exit code, its standard output as text for failure
// messages, and the same output parsed.
struct Played {
    int status = 0;
    std::string output;
    sim::FaultCaseResult result;
};

// Standard error is left out of the capture, so the parser sees only what the program prints on
// standard output. `dir` is quoted for the shell, `fault_case` is not, so it must be a plain word
// such as "move:6".
Played play_case(const std::string& fault_case, const std::string& dir) {
    Played p;
    p.status = e2e::run_sim("faults --case " + fault_case + " --game-dir \"" + dir + "\" --mod \"" + e2e::mod_path() + "\"",
                            &p.output, false);
    p.result = sim::parse_fault_case_output(p.output);
    return p;
}

// A game folder holding what a session without faults left.
std::string seeded_dir(const std::string& test) {
    // Made by the first call and kept for the rest of the process. Later calls copy it, so a
    // faulty session changes its own copy and never the seed.
    static std::string seed;
    if (seed.empty()) {
        seed = e2e::fresh_game_dir("faults_seed");
        Played p = play_case("none", seed);
        EXPECT_TRUE(p.result.ok) << p.output;
    }
    // Emptied on every call, so a test may use the same name again inside a loop and still start
    // from the seed's state.
    std::string dir = e2e::fresh_game_dir(test);
    fs::copy(seed, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return dir;
}

TEST(FaultMatrix, RowsOfTheMatrixAreCleanAndTabled) {
    SKIP_ON_WINDOWS();
    struct Case {
        const char* service;
        const char* options;
    } cases[] = {{"folder", ""}, {"alloc", " --alloc-cases 4"}};
    // `options` is joined straight to the service name, hence the space it starts with.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        std::string work = e2e::fresh_game_dir(std::string("faults_row_") + c.service);
        std::string out;
        int status = e2e::run_sim(std::string("faults --service ") + c.service + c.options + " --work \"" + work + "\"",
                                  &out, false);
        EXPECT_EQ(status, 0) << out;
        std::istringstream lines(out);
        std::string header, row;
        std::getline(lines, header);
        std::getline(lines, row);
        EXPECT_EQ(header.substr(0, 7), "service") << out;
        std::istringstream fields(row);
        std::string name;
        uint64_t calls = 0, cases_run = 0, passed = 0, failed = 0;
        // Columns are read by position. A missing row leaves the name empty and the counts at 0,
        // which the checks on the name and on cases_run then report.
        fields >> name >> calls >> cases_run >> passed >> failed;
        EXPECT_EQ(name, c.service);
        EXPECT_GT(cases_run, 0u) << out;
        EXPECT_LE(cases_run, calls);
        EXPECT_EQ(passed, cases_run);
        EXPECT_EQ(failed, 0u);
        EXPECT_NE(out.find("faults: clean"), std::string::npos) << out;
    }
}

TEST(FaultMatrix, SingleFaultsOfTwoServicesPass) {
    SKIP_ON_WINDOWS();
    // The number picks which call of the service fails, so early and later calls are both covered.
    // Each case gets a fresh copy of the seeded folder.
    for (const char* fault_case : {"create:1", "create:8", "create:14", "move:1", "move:6", "move:12"}) {
        SCOPED_TRACE(fault_case);
        Played p = play_case(fault_case, seeded_dir("faults_single"));
        EXPECT_EQ(p.status, 0);
        // Without a verdict line `ok` and `why` say nothing about the session, so this check comes
        // first and ends the test.
        ASSERT_TRUE(p.result.verdict) << p.output;
        EXPECT_TRUE(p.result.ok) << p.result.why;
        EXPECT_GT(p.result.calls["create"], 0u);
    }
}

TEST(FaultMatrix, WithEveryMoveFailingEachFileIsWrittenDirectlyAndNoTemporaryFileStays) {
    SKIP_ON_WINDOWS();
    // Every move fails in a delete case; with no delete failing (call 0) each
    // replacement writes the file directly instead, and says nothing.
    std::string dir = seeded_dir("faults_moves");
    Played p = play_case("delete:0", dir);
    ASSERT_TRUE(p.result.ok) << p.output;
    EXPECT_GT(p.result.calls["delete"], 0u) << "the temporary file is deleted after each failed move";
    // Makes sure there are files to look at; the loop below would pass on an empty folder.
    EXPECT_GE(e2e::files_below(dir + "/mods/quorl_fps").size(), 6u);
    for (const std::string& f : e2e::files_below(dir + "/mods/quorl_fps"))
        EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

TEST(FaultMatrix, AnAllocationFailureEndsInTheHostsAbortAfterTheFatalLine) {
    SKIP_ON_WINDOWS();
    std::string dir = seeded_dir("faults_alloc");
    std::string out;
    // Standard error is captured too, so the messages are found on whichever stream they come.
    int status = e2e::run_sim("faults --case alloc:2000 --game-dir \"" + dir + "\" --mod \"" + e2e::mod_path() + "\"",
                              &out, true);
    // 134 is 128 + 6, the code a Unix shell gives for a program ended by SIGABRT.
    EXPECT_EQ(status, 134);
    EXPECT_NE(out.find("quorl: FATAL: panicked at"), std::string::npos) << out;
    EXPECT_NE(out.find("out of memory"), std::string::npos);
    EXPECT_NE(out.find("quorl-sim: the mod called abort"), std::string::npos);
    EXPECT_EQ(out.find("verdict"), std::string::npos) << "the session ends in the abort";
    std::vector<std::string> log = e2e::log_lines(dir + "/quorl.log");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(e2e::read_file(dir + "/quorl.log").find("FATAL: panicked at"), std::string::npos)
        << "the fatal line is in the log too";
}

TEST(FaultMatrix, DeletionsTheGameRefusesAreNotCountedAsCulled) {
    SKIP_ON_WINDOWS();
    struct Case {
        const char* fault_case;
        bool culled;
    } cases[] = {{"none", true}, {"world:delete_entity", false}};
    // The first case shows that the log line does appear when deletions succeed, which gives its
    // absence in the second case a meaning.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault_case);
        std::string dir = seeded_dir("faults_world");
        Played p = play_case(c.fault_case, dir);
        EXPECT_TRUE(p.result.ok) << p.output;
        // Requests are counted even when refused, so a missing log line cannot come from a culler
        // that never asked.
        EXPECT_GT(p.result.commands["delete_entity"], 0u) << "the culler asked the game";
        // The copied folder brings the seed session's log along, so the refused case relies on the
        // mod starting its log anew.
        bool culled = e2e::read_file(dir + "/quorl.log").find("quorl_fps: culled") != std::string::npos;
        EXPECT_EQ(culled, c.culled);
    }
}

}  // namespace
