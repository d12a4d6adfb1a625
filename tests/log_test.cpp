// The runtime log: time stamps, the file and debugger copies of a line, and
// the FATAL line's fixed buffer.
#include "test_host.h"

#include "host.h"
#include "link.h"
#include "log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using quorl::rt::String;

// Writes lines through the runtime log and compares the exact bytes that reach its two outputs,
// the file and the debugger. SetUp() installs the host before it opens the log, and the tests
// expect time stamps to start at 0.000. The debugger text piles up across tests, so
// new_debug_text() cuts it at the length noted in SetUp().
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        quorl::test::install_test_host();
        dir_ = (std::filesystem::temp_directory_path() / "quorl-unit-log").string();
        // A file left by an earlier run would otherwise add its lines to file_text().
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        String path(quorl::rt::Str(dir_ + "/test.log"));
        quorl::rt::open_log(&path);
        debug_start_ = sim::debug_output_text().size();
    }
    void TearDown() override { quorl::rt::open_log(nullptr); }
    std::string file_text() {
        std::ifstream in(dir_ + "/test.log", std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string new_debug_text() { return sim::debug_output_text().substr(debug_start_); }
    std::string dir_;
    size_t debug_start_ = 0;
};

TEST_F(LogTest, TimeStampsAreSecondsRightAlignedInSixAndMillis) {
    // The clock is moved by steps, not set, so each entry is the wanted time minus the one before:
    // 12045 - 5 brings it from 5 ms to 12.045 s.
    struct {
        int64_t after_ms;
        const char* line;
    } cases[] = {
        {0, "[     0.000] a\r\n"},
        {5, "[     0.005] a\r\n"},
        {12045 - 5, "[    12.045] a\r\n"},
        {999999 - 12045, "[   999.999] a\r\n"},
        {1000000 - 999999, "[  1000.000] a\r\n"},
    };
    std::string want;
    for (auto& c : cases) {
        sim::advance_clock_us(c.after_ms * 1000);
        quorl::rt::log_line("a");
        want += c.line;
    }
    EXPECT_EQ(file_text(), want);
}

TEST_F(LogTest, NulBytesReachTheFileButNotTheDebugger) {
    // The length is given because the text holds a NUL. The file line is then 13 bytes of stamp, 3
    // of text and 2 of line end, 18 in all.
    quorl::rt::log_line(quorl::rt::Str("x\0y", 3));
    EXPECT_EQ(file_text(), std::string("[     0.000] x\0y\r\n", 18));
    EXPECT_EQ(new_debug_text(), "quorl: [     0.000] xy\r\n");
}

TEST_F(LogTest, FormattedLinesAndTemplatesWithoutValues) {
    quorl::rt::log_fmt("action `{}` failed: {}", "fps_auto", quorl::rt::RuntimeError::invalid("the density is 0 to 1"));
    quorl::rt::log_fmt("braces {} stay without values");
    EXPECT_EQ(file_text(),
              "[     0.000] action `fps_auto` failed: invalid argument: the density is 0 to 1\r\n"
              "[     0.000] braces {} stay without values\r\n");
}

TEST_F(LogTest, FatalLineIsCutToItsBuffer) {
    std::string message(2000, 'm');
    quorl::rt::log_fatal("quorl-rt/src/vec.h", 12, 34, message.c_str());
    std::string dbg = new_debug_text();
    EXPECT_EQ(dbg.size(), 511u);
    // rfind from position 0 matches at the very start only, so this is a prefix test.
    EXPECT_EQ(dbg.rfind("quorl: FATAL: panicked at quorl-rt/src/vec.h:12:34:\nmmm", 0), 0u);
    EXPECT_EQ(file_text(), dbg) << "the file gets the same text, without a time stamp";

    quorl::rt::log_fatal("a.cpp", 1, 2, "short");
    // Skips the 511 characters of the first message, since `debug_start_` stays where SetUp() put
    // it.
    EXPECT_EQ(new_debug_text().substr(511), "quorl: FATAL: panicked at a.cpp:1:2:\nshort\r\n");
}

}  // namespace
