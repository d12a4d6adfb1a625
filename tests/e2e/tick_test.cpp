// The tick as the host drives it: names queued from other threads, the home
// thread with its hand-over rules, start hooks that wait for the player,
// timers, model-wait retries, the profile report, and an idle tick that
// allocates nothing.
#include "mod_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::ModSession;
using Lines = std::vector<std::string>;

std::string tid_text(uint32_t tid) { return std::to_string(tid); }
uint32_t game_thread() { return sim::platform::thread_id(); }

// The mod's sleep service, pointed at a test's own function for the length
// of one test: the test mod's `work` action sleeps through it, so the test
// decides what happens while the game thread is inside a tick.
std::function<void()> g_on_sleep;
void sleep_entry(uint32_t) {
    if (g_on_sleep) g_on_sleep();
}
quorl::ServiceCell<quorl::svc::SleepMs> g_sleep_cell{sleep_entry};

struct SleepHook {
    SleepHook(const sim::ModExports& mod, std::function<void()> fn) {
        g_on_sleep = std::move(fn);
        mod.link->sleep_ms = &g_sleep_cell;
    }
    ~SleepHook() { g_on_sleep = nullptr; }
};

// ---- Queued names ------------------------------------------------------------

TEST(Tick, NamesQueuedFromAnotherThreadRunOnTheNextTick) {
    ModSession m;
    m.start("tick_queue", "tick_mod");
    m.s.input().add_queued({1.005, "hello"});
    m.s.input().add_queued({1.505, "ghost"});     // idle runtime: checked and refused
    m.s.input().add_queued({1.705, "Fps_Overlay"});
    m.run_until(2);
    EXPECT_EQ(m.s.input().queue_results(), (std::vector<int32_t>{0, -1, -1}));
    EXPECT_EQ(m.count("tick_mod: hello ran"), 1u);
    EXPECT_EQ(m.queue(""), -1);

    // While the game thread is inside a tick the name cannot be checked: it
    // is queued, and the next tick finds no action of that name.
    sim::HelperThread other;
    int32_t inside = 99;
    bool asked = false;
    SleepHook hook(m.s.mod(0), [&] {
        if (asked) return;
        asked = true;
        other.run([&] { inside = m.queue("ghost"); });
    });
    m.s.input().add_queued({2.005, "work"});
    m.run_until(2.5);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(m.count("no action `ghost` to run"), 1u);
}

TEST(Tick, APressAndAQueuedNameInOneTickRunTheActionOnce) {
    ModSession m;
    m.start("tick_press_and_name", "tick_mod");
    m.press(1.005, "Ctrl+End");
    m.s.input().add_queued({1.005, "hello"});
    m.s.input().add_queued({1.005, "hello"});
    m.run_until(1.5);
    EXPECT_EQ(m.count("tick_mod: hello ran"), 1u);
}

// ---- Start hooks and timers ----------------------------------------------------

TEST(Tick, StartHooksWaitForThePlayerThenTimersRun) {
    ModSession m;
    std::string dir = e2e::fresh_game_dir("tick_start_hooks");
    sim::SessionOptions o;
    o.game_dir = dir;
    o.mods = {e2e::test_mod_path("tick_mod")};
    o.frame_ms = 10;
    o.scenario.world.player_after = 1.5;
    m.dir = dir;
    std::string err;
    ASSERT_TRUE(m.s.start(o, &err)) << err;
    m.run_until(1.4);
    EXPECT_TRUE(m.lines_with("tick_mod: start hook").empty());
    m.run_until(4);
    Lines expected = {
        "tick_mod: start hook",
        "start hook failed: failed: the second hook fails",
        "tick_mod: every 250 ms, run 1",
        "tick_mod: every 250 ms, run 2",
        "tick_mod: every 250 ms, run 3",
        "repeating timer stopped: invalid argument: the body gave up",
    };
    Lines got = m.log_from("tick_mod: start hook");
    EXPECT_EQ(got, expected);
}

// ---- Model-wait retries ----------------------------------------------------------

TEST(Tick, AnActionWhoseModelArrivesLateIsRetriedUntilDone) {
    ModSession m;
    m.start("tick_model_late", "tick_mod");
    m.press(1.005, "Alt+M");
    m.press(1.505, "Alt+M");  // while waiting: not run a second time
    m.run_until(3);
    EXPECT_EQ(m.activity(), (Lines{
                                                     "action `slow_model`: waiting for a model to stream in",
                                                     "tick_mod: slow_model spawned",
                                                     "action `slow_model` done after waiting 1200 ms",
                                                 }));
}

TEST(Tick, AnActionWhoseModelNeverArrivesFailsAfterModelWaitMs) {
    struct {
        const char* toml;
        double wait_s;
    } cases[] = {{"", 5.0}, {"[quorl]\nmodel_wait_ms = 2000\n", 2.0}};
    for (auto& c : cases) {
        ModSession m;
        m.start("tick_model_never", "tick_mod", c.toml);
        m.press(1.005, "Alt+N");  // first attempt at 1.010 s
        m.run_until(1.01 + c.wait_s - 0.01);
        const std::string failed = "action `no_model` failed: the model did not stream in in time";
        EXPECT_EQ(m.count(failed), 0u) << c.wait_s;
        m.run_until(1.01 + c.wait_s + 0.5);
        EXPECT_EQ(m.activity(), (Lines{"action `no_model`: waiting for a model to stream in", failed}))
            << c.wait_s;
    }
    // Without any wait the first attempt fails at once.
    ModSession m;
    m.start("tick_model_no_wait", "tick_mod", "model_wait_ms = 0\n");
    m.press(1.005, "Alt+N");
    m.run_until(1.5);
    EXPECT_EQ(m.activity(), (Lines{"action `no_model` failed: the model did not stream in in time"}));
}

// ---- The home thread -------------------------------------------------------------------

TEST(Tick, PressesSeenOnAnotherThreadRunOnTheHomeThread) {
    ModSession m;
    m.start("tick_foreign_press", "tick_mod");
    m.run_until(1);
    sim::HelperThread other;
    m.s.game().set_key(0x11, true);
    m.s.game().set_key(0x23, true);
    other.run([&] { m.s.call_hook(); });
    EXPECT_EQ(m.count("tick_mod: hello ran"), 0u);
    // The home thread's own press in the same tick runs after the handed-over one.
    m.s.game().set_key(0x23, false);
    m.s.game().set_key(0x74, true);
    m.s.frame();
    m.s.game().clear_keys();
    m.run_until(1.5);
    EXPECT_EQ(m.activity(),
              (Lines{"the cheat-input handler also ran on thread " + tid_text(other.id()) +
                         "; presses seen there are queued for the home thread",
                     "tick_mod: hello ran", "tick_mod: twin_a ran", "tick_mod: twin_b ran"}));
}

// A call from another thread exactly 500 ms after the home thread's last
// tick still finds it alive; 1 ms later that thread takes over.
TEST(Tick, TheHomeThreadIsAliveForUpTo500MsAfterItsLastTick) {
    struct {
        int64_t gap_ms;
        bool takes_over;
    } cases[] = {{500, false}, {501, true}};
    for (auto& c : cases) {
        ModSession m;
        m.start("tick_alive_" + std::to_string(c.gap_ms), "tick_mod");
        m.run_until(1);
        sim::HelperThread other;
        sim::advance_clock_us(c.gap_ms * 1000);
        other.run([&] { m.s.call_hook(); });
        std::string id = tid_text(other.id());
        Lines expected = {c.takes_over ? "actions now run on thread " + id + " (the previous one stopped calling)"
                                       : "the cheat-input handler also ran on thread " + id +
                                             "; presses seen there are queued for the home thread"};
        EXPECT_EQ(m.activity(), expected) << c.gap_ms;
    }
}

TEST(Tick, AtMostEightOtherThreadsAreNamed) {
    ModSession m;
    m.start("tick_eight_threads", "tick_mod");
    m.run_until(1);
    std::vector<std::unique_ptr<sim::HelperThread>> threads;
    Lines expected;
    for (int i = 0; i < 10; ++i) {
        threads.push_back(std::make_unique<sim::HelperThread>());
        for (int call = 0; call < 2; ++call) threads.back()->run([&] { m.s.call_hook(); });
        m.s.frame();
        if (i < 8)
            expected.push_back("the cheat-input handler also ran on thread " + tid_text(threads.back()->id()) +
                               "; presses seen there are queued for the home thread");
    }
    EXPECT_EQ(m.lines_with("the cheat-input handler"), expected);
}

TEST(Tick, AStalledHomeThreadHandsOverToAThreadThatKeepsCalling) {
    ModSession m;
    m.start("tick_stall", "tick_mod");
    m.run_until(1);
    m.s.input().set_hook_threads(1);
    uint32_t helper = m.s.input().hook_thread(0).id();
    m.run_until(1.1);
    m.s.stall(600);
    // Presses are now seen and run by the thread that took over.
    m.press(m.s.simulated_ms() / 1000 + 0.005, "Ctrl+End");
    m.s.stall(200);
    m.s.frame();  // the game thread is back, but the other one is alive now
    EXPECT_EQ(m.activity(),
              (Lines{
                  "the cheat-input handler also ran on thread " + tid_text(helper) +
                      "; presses seen there are queued for the home thread",
                  "actions now run on thread " + tid_text(helper) + " (the previous one stopped calling)",
                  "tick_mod: hello ran",
                  "the cheat-input handler also ran on thread " + tid_text(game_thread()) +
                      "; presses seen there are queued for the home thread",
              }));
}

TEST(Tick, OnlyTheFirstFiveHomeThreadChangesAreLogged) {
    ModSession m;
    m.start("tick_changes", "tick_mod");
    m.run_until(1);
    Lines expected;
    for (int round = 0; round < 3; ++round) {
        m.s.input().set_hook_threads(1);
        uint32_t helper = m.s.input().hook_thread(0).id();
        m.s.stall(600);
        m.s.input().set_hook_threads(0);
        m.run_until(m.s.simulated_ms() / 1000 + 0.6);
        expected.push_back("actions now run on thread " + tid_text(helper) + " (the previous one stopped calling)");
        expected.push_back("actions now run on thread " + tid_text(game_thread()) +
                           " (the previous one stopped calling)");
    }
    expected.pop_back();
    EXPECT_EQ(m.lines_with("actions now run on thread"), expected);
}

TEST(Tick, PressesQueuedOnAnotherThreadExpireAfter2000Ms) {
    struct {
        double stall_ms;
        size_t runs;
        Lines dropped;
    } cases[] = {
        {1990, 1, {}},
        {2010, 0, {"dropped 1 hotkey press(es) queued on another thread for over 2000 ms"}},
    };
    for (auto& c : cases) {
        ModSession m;
        m.start("tick_expire", "tick_mod");
        m.run_until(1);
        sim::HelperThread other;
        m.s.game().set_key(0x11, true);
        m.s.game().set_key(0x23, true);
        other.run([&] { m.s.call_hook(); });
        m.s.game().clear_keys();
        m.s.stall(c.stall_ms);  // nobody calls
        m.s.frame();
        EXPECT_EQ(m.count("tick_mod: hello ran"), c.runs) << c.stall_ms;
        EXPECT_EQ(m.lines_with("dropped "), c.dropped) << c.stall_ms;
        EXPECT_TRUE(m.lines_with("actions now run on thread").empty());
    }
}

TEST(Tick, AfterAnEarlyStartTheFirstTickTakesTheHomeThread) {
    ModSession m;
    m.start("tick_early", "tick_mod", "", 10, true);
    m.run_until(0.5);
    Lines got = ModSession::without_bus_join(m.log_from("registered early"));
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "registered early, before the game's UI loads; actions run on the first cheat-input call's "
                      "thread");
    EXPECT_EQ(got[1], "actions now run on thread " + tid_text(game_thread()) + " (the previous one stopped calling)");
}

// ---- Profile -----------------------------------------------------------------------------

TEST(Tick, ProfileReportOncePerPeriod) {
    ModSession m;
    m.start("tick_profile", "tick_mod", "[quorl]\nprofile_ms = 1000\nprofile_actions = true\n");
    // Every sleep of the work action takes 500 µs of the clock: 3, 5, then 1 sleeps.
    SleepHook hook(m.s.mod(0), [] { sim::advance_clock_us(500); });
    m.s.input().add_queued({0.105, "work"});
    m.s.input().add_queued({0.305, "work"});
    m.s.input().add_queued({0.505, "work"});
    m.run_until(1.2);
    // The first tick opened the period; its report covers 101 ticks of timers.
    EXPECT_EQ(m.lines_with("\tprofile: "),
              (Lines{
                  "\tprofile: 2 scope(s) (count, total, mean, min, max; ms)",
                  "\tprofile: action:work                       3      4.500     1.500     0.500     2.500",
                  "\tprofile: timers                          101      0.000     0.000     0.000     0.000",
              }));
}

TEST(Tick, NoProfileReportWithoutProfileActions) {
    ModSession m;
    m.start("tick_no_profile", "tick_mod", "[quorl]\nprofile_ms = 100\n");
    m.s.input().add_queued({0.105, "work"});
    m.run_until(1.5);
    EXPECT_TRUE(m.lines_with("\tprofile: ").empty());
}

// ---- Allocation --------------------------------------------------------------------------

TEST(Tick, AnIdleTickAllocatesNothing) {
    ModSession m;
    m.start("tick_idle_allocations", "idle_mod");
    m.press(0.505, "Ctrl+End");  // a press and a queued name on the way in, once
    m.s.input().add_queued({0.705, "idle_auto"});
    m.run_until(1);
    uint64_t before = sim::host_state().alloc_calls.load();
    m.run_until(3);
    EXPECT_EQ(sim::host_state().alloc_calls.load(), before);
}

}  // namespace
