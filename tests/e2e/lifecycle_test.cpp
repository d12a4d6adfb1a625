// The library's life in a host, through its real exports: the link checks, the
// start on the first hook call, the queue's answers, the log's file names and
// failures, and the stop with its status codes.
#include "e2e_support.h"
#include "mod_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Started {
    std::string dir;
    sim::Session session;
};

sim::SessionOptions options_for(const std::string& dir, size_t mods = 1) {
    sim::SessionOptions o;
    o.game_dir = dir;
    o.mods.assign(mods, e2e::mod_path());
    return o;
}

void start(sim::Session& s, const sim::SessionOptions& o) {
    std::string err;
    ASSERT_TRUE(s.start(o, &err)) << err;
}

TEST(Lifecycle, FirstHookStartsAndUnloadStopsOnce) {
    std::string dir = e2e::fresh_game_dir("lifecycle_basic");
    sim::Session s;
    start(s, options_for(dir));
    uint64_t calls_before = s.game_input_calls();
    s.run_seconds(1.0);
    EXPECT_EQ(s.game_input_calls() - calls_before, s.frames()) << "every hook call ends in the game's function";

    EXPECT_EQ(s.mod(0).unload(), 0);
    EXPECT_EQ(s.mod(0).unload(), 1);
    EXPECT_EQ(s.mod(0).queue_action("fps_auto", 8), -2) << "stopped for good after the unload";

    auto lines = e2e::log_lines(dir + "/quorl.log");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Quorl 0.2.21 running quorl_fps 1.0.0 (mod 1 of 1); game timestamp 0x6af783d4");
    EXPECT_EQ(lines[1], "config: embedded 0 bytes, quorl.toml not found");
    EXPECT_EQ(lines[2].rfind("mod: quorl_fps 1.0.0 by quorl_fps (", 0), 0u) << lines[2];
    EXPECT_TRUE(e2e::has_line(lines, "unloading: a hot-reload host stops this copy of the mod"));
    EXPECT_EQ(lines.back(), "unloaded");

    // Every line carries its time stamp and ends in CR LF.
    std::string raw = e2e::read_file(dir + "/quorl.log");
    EXPECT_EQ(raw.rfind("[     0.000] Quorl 0.2.21 running", 0), 0u);
    EXPECT_NE(raw.find("] unloaded\r\n"), std::string::npos);
}

// The call that starts the runtime runs no tick: the test mod's start hook
// (the player is there from the first frame) first runs on the second call.
TEST(Lifecycle, TheStartingCallRunsNoTick) {
    e2e::ModSession m;
    m.start("lifecycle_start_no_tick", "tick_mod");
    m.s.frame();
    EXPECT_TRUE(e2e::has_line(m.log(), "running actions on thread " + std::to_string(sim::platform::thread_id()) +
                                           " (the thread of the first cheat-input call)"));
    EXPECT_TRUE(m.lines_with("tick_mod: start hook").empty()) << "the starting call ticked";
    m.s.frame();
    EXPECT_EQ(m.count("tick_mod: start hook"), 1u) << "the second call runs the first tick";
    EXPECT_EQ(m.s.mod(0).unload(), 0);
}

TEST(Lifecycle, ThreadLineNamesTheFirstCaller) {
    std::string dir = e2e::fresh_game_dir("lifecycle_thread");
    sim::Session s;
    start(s, options_for(dir));
    s.frame();
    auto lines = e2e::log_lines(dir + "/quorl.log");
    std::string want = "running actions on thread " + std::to_string(sim::platform::thread_id()) +
                       " (the thread of the first cheat-input call)";
    EXPECT_TRUE(e2e::has_line(lines, want)) << e2e::read_file(dir + "/quorl.log");
    s.unload_all();
}

TEST(Lifecycle, EarlyInitStartsOnceAndTheHookDoesNotStartAgain) {
    std::string dir = e2e::fresh_game_dir("lifecycle_early");
    sim::Session s;
    auto o = options_for(dir);
    o.early_init = true;
    start(s, o);
    s.mod(0).early_init();  // a second early call does nothing
    s.run_seconds(0.1);
    auto lines = e2e::log_lines(dir + "/quorl.log");
    size_t banners = 0;
    for (auto& l : lines) banners += l.rfind("Quorl 0.2.21 running", 0) == 0;
    EXPECT_EQ(banners, 1u);
    EXPECT_TRUE(e2e::has_line(
        lines, "registered early, before the game's UI loads; actions run on the first cheat-input call's thread"));
    EXPECT_EQ(s.unload_all()[0], 0);
}

TEST(Lifecycle, EarlyInitAfterTheHookStartedDoesNothing) {
    std::string dir = e2e::fresh_game_dir("lifecycle_early_late");
    sim::Session s;
    start(s, options_for(dir));
    s.frame();
    s.mod(0).early_init();
    auto lines = e2e::log_lines(dir + "/quorl.log");
    for (auto& l : lines) EXPECT_EQ(l.find("registered early"), std::string::npos);
    s.unload_all();
}

// A record the host has not finished (or a foreign one) keeps the runtime
// stopped for good, silently, while the hook still chains to the game.
TEST(Lifecycle, UnlinkedRecordStaysStoppedAndStillChains) {
    struct Case {
        const char* name;
        bool ready;
        bool bad_magic;
    } cases[] = {{"not_ready", false, false}, {"bad_magic", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = e2e::fresh_game_dir(std::string("lifecycle_unlinked_") + c.name);
        sim::Session s;
        auto o = options_for(dir);
        o.host_ready = c.ready;
        start(s, o);
        if (c.bad_magic) s.mod(0).link->magic[7] = '0';
        EXPECT_EQ(s.mod(0).queue_action("x", 1), -3) << "before any start";
        uint64_t before = s.game_input_calls();
        s.run_seconds(0.5);
        EXPECT_EQ(s.game_input_calls() - before, s.frames());
        EXPECT_EQ(s.mod(0).queue_action("x", 1), -3);
        EXPECT_EQ(s.mod(0).unload(), 1);
        // Even a record that becomes valid later does not revive this copy.
        s.mod(0).link->host_ready = 1;
        std::memcpy(s.mod(0).link->magic, "QORLLNK1", 8);
        s.run_seconds(0.1);
        EXPECT_FALSE(fs::exists(dir + "/quorl.log"));
        EXPECT_EQ(s.mod(0).queue_action("x", 1), -2) << "linked now, but this copy has stopped";
    }
}

TEST(Lifecycle, QueueActionAnswers) {
    std::string dir = e2e::fresh_game_dir("lifecycle_queue");
    sim::Session s;
    start(s, options_for(dir));
    const sim::ModExports& m = s.mod(0);
    EXPECT_EQ(m.queue_action("fps_auto", 8), -3) << "not started yet";
    s.frame();
    EXPECT_EQ(m.queue_action("", 0), -1) << "idle, and no action has an empty name";
    EXPECT_EQ(m.queue_action("no_such_action", 14), -1);
    const char bad[] = {'f', '\xC3', '(', 'x'};
    EXPECT_EQ(m.queue_action(bad, sizeof bad), -4);
    const char overlong[] = {'\xC0', '\xAF'};
    EXPECT_EQ(m.queue_action(overlong, sizeof overlong), -4);
    s.unload_all();
}

// quorl_unload waits 250 times 1 ms for a thread inside the runtime, then
// gives up and leaves the runtime running. The other thread's tick is held at
// its first clock reading until the refused unload has returned.
TEST(Lifecycle, UnloadGivesUpWhileAnotherThreadHoldsTheRuntime) {
    std::string dir = e2e::fresh_game_dir("lifecycle_unload_busy");
    sim::Session s;
    start(s, options_for(dir));
    s.frame();
    ASSERT_EQ(s.mod(0).queue_action("no_such", 7), -1) << "the runtime is not running, and its tick would read no clock";

    sim::Signal inside, release;
    std::atomic<bool> armed{true};
    sim::host_state().counter_hook = [&] {
        if (!armed.exchange(false)) return;
        inside.raise();
        release.wait();
    };
    std::thread t([&] { s.frame(); });
    inside.wait();
    EXPECT_EQ(s.mod(0).unload(), -1);
    release.raise();
    t.join();
    sim::host_state().counter_hook = nullptr;
    EXPECT_EQ(s.mod(0).unload(), 0) << "still running after the refused unload";
}

// Three copies of one mod: the first runs and writes mods/quorl_fps.log, the
// others stand down, each with a log of its own (never the first one's file).
TEST(Lifecycle, SeveralCopiesOfOneModEachWriteTheirOwnLog) {
    std::string dir = e2e::fresh_game_dir("lifecycle_three");
    sim::Session s;
    start(s, options_for(dir, 3));
    s.frame();
    std::string dbg = sim::debug_output_text();
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(dbg.find("Quorl 0.2.21 running quorl_fps 1.0.0 (mod " + std::to_string(i) +
                           " of 3); game timestamp 0x6af783d4"),
                  std::string::npos)
            << i;
    EXPECT_TRUE(fs::exists(dir + "/mods/quorl_fps.log"));
    for (int i = 2; i <= 3; ++i)
        EXPECT_EQ(e2e::log_lines(dir + "/mods/quorl_fps." + std::to_string(i) + ".log").size(), 2u) << i;
    EXPECT_FALSE(fs::exists(dir + "/quorl.log"));
    EXPECT_EQ(s.unload_all(), (std::vector<int32_t>{0, 1, 1}));
}

// Without the "mods" folder the first mod falls back to quorl.log and the
// others to quorl-{mod}.log. A game table of another version is ignored, so a
// build the runtime doesn't know has no folder creation at all.
TEST(Lifecycle, LogFallbacksWithoutTheModsFolder) {
    struct Case {
        const char* name;
        bool folder_fails;
        uint32_t timestamp;
        uint32_t table_version;
        bool expect_fallback;
    } cases[] = {
        {"folder_creation_fails", true, 0x6AF783D4, 1, true},
        {"unknown_build_table_v2", false, 0x12345678, 2, true},
        {"unknown_build_table_v1", false, 0x12345678, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = e2e::fresh_game_dir(std::string("lifecycle_fallback_") + c.name);
        sim::Session s;
        auto o = options_for(dir, 1);
        o.mods.push_back(e2e::test_mod_path("idle_mod"));
        o.timestamp = c.timestamp;
        start(s, o);
        quorl::GameTable table = *s.game().game_table();
        table.version = c.table_version;
        for (size_t i = 0; i < s.mod_count(); ++i) *s.mod(i).game_table = &table;
        sim::host_state().faults.folder_create_fails = c.folder_fails;
        s.frame();
        sim::host_state().faults.folder_create_fails = false;
        EXPECT_EQ(fs::exists(dir + "/quorl.log"), c.expect_fallback);
        EXPECT_EQ(fs::exists(dir + "/quorl-idle_mod.log"), c.expect_fallback);
        EXPECT_EQ(fs::exists(dir + "/mods/quorl_fps.log"), !c.expect_fallback);
        s.unload_all();
    }
}

TEST(Lifecycle, LogFailuresFallBackToDebuggerOutput) {
    {
        std::string dir = e2e::fresh_game_dir("lifecycle_log_uncreatable");
        sim::Session s;
        start(s, options_for(dir));
        sim::host_state().faults.create_fails = true;
        s.frame();
        sim::host_state().faults.create_fails = false;
        EXPECT_FALSE(fs::exists(dir + "/quorl.log"));
        EXPECT_EQ(s.unload_all()[0], 0);
    }
    {
        // A failed write closes the file: what was written stays, later lines
        // reach only the debugger.
        std::string dir = e2e::fresh_game_dir("lifecycle_log_write_fails");
        sim::Session s;
        start(s, options_for(dir));
        s.frame();
        sim::host_state().faults.write_fails = true;
        EXPECT_EQ(s.mod(0).unload(), 0);
        sim::host_state().faults.write_fails = false;
        auto lines = e2e::log_lines(dir + "/quorl.log");
        EXPECT_FALSE(lines.empty());
        EXPECT_FALSE(e2e::has_line(lines, "unloaded"));
        EXPECT_NE(sim::debug_output_text().find("] unloaded\r\n"), std::string::npos);
    }
}

}  // namespace
