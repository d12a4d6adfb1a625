// The command layer: argument packing and its limit, the result block the
// game sees, and finding a command's handler through the game's lookup.
#include "command.h"

#include "fake_game.h"
#include "host.h"

#include <gtest/gtest.h>

namespace {

using quorl::test::FakeGame;
namespace gb = quorl::game_build;
namespace rt = quorl::rt;

// One push of two words and thirty single pushes give 2 + 30 = 32 words, so both call shapes share
// one running count. Slot i must hold i + 1, which exposes a skipped or overwritten slot.
TEST(Command, PushArgsFillsThirtyTwoWordsInOrder) {
    gb::CommandContext c;
    rt::reset_args(c);
    rt::push_args(c, {1, 2});
    for (uint64_t i = 3; i <= 32; ++i) rt::push_args(c, {i});
    ASSERT_EQ(c.arg_count, 32u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(c.args[i], i + 1);
    // Floats fill the low half of a word, nothing above it.
    EXPECT_EQ(rt::word_f32(-1.5f), 0xBFC00000u);
    EXPECT_EQ(rt::word_bool(true), 1u);
}

// EXPECT_EXIT runs the block in a child process, so the host state set there does not reach other
// tests. After 31 single words, the pair would make 33 and must end the process.
TEST(CommandDeathTest, TheThirtyThirdWordIsAnInternalError) {
    EXPECT_EXIT(
        {
            quorl::test::install_test_host();
            sim::host_state().echo_debug = true;
            gb::CommandContext c;
            rt::reset_args(c);
            for (uint64_t i = 0; i < 31; ++i) rt::push_args(c, {i});
            rt::push_args(c, {31, 32});
        },
        testing::ExitedWithCode(134), "too many command arguments");
}

// The results start as 0xDEAD so that stale values would show. results[3] lies past the requested
// three and must be zero too, so clearing is not limited to the count passed.
TEST(Command, CallZeroesResultsAndTellsTheirCount) {
    FakeGame g;
    gb::CommandContext c;
    rt::reset_args(c);
    for (uint64_t& r : c.results) r = 0xDEAD;
    auto entry = rt::command_entry(gb::kCameraPosition);
    ASSERT_TRUE(entry.ok());
    rt::call_command(*entry, c, 3);
    ASSERT_EQ(g.calls.size(), 1u);
    EXPECT_TRUE(g.calls[0].results_were_zero);
    EXPECT_EQ(g.calls[0].result_count, 3u);
    EXPECT_EQ(rt::result_f32(c, 0), 1.5f);
    EXPECT_EQ(rt::result_f32(c, 1), -2.0f);
    EXPECT_EQ(c.results[3], 0u);
}

TEST(Command, UnavailableCommandsAreUnsupported) {
    struct Case {
        const char* what;
        void (*setup)(FakeGame&);
    };
    // Each setup breaks one condition of the lookup on a newly built FakeGame. The five causes
    // share one message, which names the command, and no call may be recorded.
    const Case cases[] = {
        {"a build without a profile", [](FakeGame&) { QUORL_LINK.game_timestamp = 0x5EED0001; }},
        {"no game base", [](FakeGame&) { QUORL_LINK.game_base = 0; }},
        {"no lookup function", [](FakeGame& g) { g.global<uint64_t>(gb::kCommandLookup) = 0; }},
        {"a lookup address in the first 64 KiB", [](FakeGame& g) { g.global<uint64_t>(gb::kCommandLookup) = 0x1234; }},
        {"a command the game lacks", [](FakeGame& g) { g.missing.insert("clock_hours"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FakeGame g;
        k.setup(g);
        gb::CommandContext c;
        rt::reset_args(c);
        rt::Status s = rt::run_command(gb::kClockHours, c, 1);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(rt::display(s.error()).view(), "not supported in this build yet: clock_hours");
        EXPECT_TRUE(g.calls.empty());
    }
}

}  // namespace
