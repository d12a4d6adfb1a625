// The timer schedule: due order, repeats, timers added and cancelled while
// timers run, and the repeating form.
#include "schedule.h"

#include "host.h"
#include "runtime.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorl;

namespace {

// Timers made with `add` write their names to `ran`, and `tick` clears that list, runs what is due
// and returns it. Tests can so state the order of each tick. Time is whatever a test passes in;
// nothing waits.
class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override { test::install_test_host(); }

    // Runs the due timers at `now` and returns what ran, in order.
    std::vector<std::string> tick(uint64_t now) {
        ran.clear();
        TickContext ctx{runtime, now};
        runtime.schedule.run_due(ctx, now);
        return ran;
    }

    // A timer that records its name and repeats `repeats` more times, `every` ms after the tick.
    uint64_t add(const std::string& name, uint64_t due, int repeats = 0, uint64_t every_ms = 1) {
        return add_timer(runtime, due, [this, name, repeats, every_ms](TickContext&, uint64_t now) mutable {
            ran.push_back(name);
            return TimerStep{repeats-- > 0, now + every_ms};
        });
    }

    Runtime runtime;
    std::vector<std::string> ran;
};

TEST_F(ScheduleTest, DueTimersRunByDueTimeThenById) {
    add("c", 120);
    add("a", 100);
    add("late", 500);
    add("b", 100);
    add("d", 90);
    // Only `d`, due at 90, has come up by 99. At 200 `a` and `b` share the due time 100 and run in
    // the order they were added, then `c` at 120.
    EXPECT_EQ(tick(99), (std::vector<std::string>{"d"}));
    EXPECT_EQ(tick(200), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(runtime.schedule.size(), 1u);
    EXPECT_EQ(runtime.schedule.next_due(), 500u);
    EXPECT_TRUE(tick(499).empty());
    // A timer is due at exactly its time, not just after it.
    EXPECT_EQ(tick(500), (std::vector<std::string>{"late"}));
    EXPECT_TRUE(runtime.schedule.empty());
}

TEST_F(ScheduleTest, IdsCountFromOneAndRepeatsKeepTheirId) {
    EXPECT_EQ(add("x", 10, 5), 1u);
    EXPECT_EQ(add("y", 10), 2u);
    tick(10);
    // x repeats with its id, so cancelling id 1 stops it.
    EXPECT_TRUE(cancel_timer(runtime, 1));
    EXPECT_TRUE(tick(100).empty());
    EXPECT_FALSE(cancel_timer(runtime, 1));
    // Ids are not given out again: both earlier timers are gone, yet the new one gets 3.
    EXPECT_EQ(add("z", 10), 3u);
}

TEST_F(ScheduleTest, OneMillisecondTimerRunsOncePerTick) {
    // Due at 1001 and first run at 1016, the timer is next due at 1017. The milliseconds missed
    // between ticks are not made up for, so one tick never runs it twice.
    add("frame", 1001, 1000, 1);
    uint64_t now = 1000;
    for (int i = 0; i < 4; ++i) {
        now += 16;
        EXPECT_EQ(tick(now), (std::vector<std::string>{"frame"})) << i;
        EXPECT_EQ(runtime.schedule.next_due(), now + 1);
    }
}

TEST_F(ScheduleTest, TimerAddedDuringARunWaitsForTheNextTick) {
    add_timer(runtime, 10, [this](TickContext& ctx, uint64_t now) {
        ran.push_back("outer");
        // Already due when it is added, yet it has to wait; otherwise a timer that keeps adding
        // due timers would never let the run end. The second tick at the same time picks it up.
        add_timer(ctx.runtime, now, [this](TickContext&, uint64_t) {
            ran.push_back("inner");
            return TimerStep{};
        });
        return TimerStep{};
    });
    EXPECT_EQ(tick(10), (std::vector<std::string>{"outer"}));
    EXPECT_EQ(tick(10), (std::vector<std::string>{"inner"}));
}

TEST_F(ScheduleTest, CancellingATimerAheadInTheSameRunSkipsIt) {
    uint64_t victim = 0;
    // `victim` is captured by reference because its timer, and so its id, does not exist yet.
    add_timer(runtime, 5, [this, &victim](TickContext& ctx, uint64_t) {
        ran.push_back("first");
        EXPECT_TRUE(cancel_timer(ctx.runtime, victim));
        return TimerStep{};
    });
    // The three repeats matter: if the cancelled timer were merely passed over in this run, it
    // would still be in the schedule afterwards.
    victim = add("second", 5, 3);
    add("third", 5);
    EXPECT_EQ(tick(5), (std::vector<std::string>{"first", "third"}));
    // Destroyed, not kept for later, and its id is no longer cancelled.
    EXPECT_TRUE(runtime.schedule.empty());
    EXPECT_FALSE(cancel_timer(runtime, victim));
}

TEST_F(ScheduleTest, ATimerThatCancelsItselfDoesNotRepeat) {
    uint64_t self = 0;
    // `self` is captured by reference too; it gets its value when `add_timer` returns, before the
    // first tick reads it.
    self = add_timer(runtime, 5, [this, &self](TickContext& ctx, uint64_t now) {
        ran.push_back("self");
        cancel_timer(ctx.runtime, self);
        // The step asks for a repeat, but the cancellation made during the run wins.
        return TimerStep{true, now + 1};
    });
    EXPECT_EQ(tick(5), (std::vector<std::string>{"self"}));
    EXPECT_TRUE(runtime.schedule.empty());
}

TEST_F(ScheduleTest, EveryRunsAtTickTimePlusIntervalUntilTheBodyStops) {
    std::vector<uint64_t> runs;
    every(runtime, 1000, 250, [&runs](TickContext& ctx) -> rt::Result<Repeat> {
        runs.push_back(ctx.now_ms);
        return runs.size() == 3 ? Repeat::Stop : Repeat::Continue;
    });
    // Ticks come every 100 ms, so the run due at 1250 happens at 1300, the next is due at 1550 and
    // happens at 1600, and the last is due at 1850 and happens at 1900. That third run returns
    // `Stop`, which removes the timer.
    for (uint64_t now = 1000; now <= 2500; now += 100) tick(now);
    // Due at 1250; each next run is due 250 ms after the tick that ran it.
    EXPECT_EQ(runs, (std::vector<uint64_t>{1300, 1600, 1900}));
    EXPECT_TRUE(runtime.schedule.empty());
}

TEST_F(ScheduleTest, AFailingBodyStopsOnlyItsOwnTimer) {
    int failing_runs = 0, other_runs = 0;
    every(runtime, 0, 10, [&failing_runs](TickContext&) -> rt::Result<Repeat> {
        ++failing_runs;
        return rt::RuntimeError::failed("on purpose");
    });
    every(runtime, 0, 10, [&other_runs](TickContext&) -> rt::Result<Repeat> {
        ++other_runs;
        return Repeat::Continue;
    });
    // The debug output builds up, so the search starts from its present end and finds only what
    // this test logs.
    size_t log_start = sim::debug_output_text().size();
    // Both timers first run here. The failing one is added first, so its error must not keep the
    // other from running in the same tick.
    tick(10);
    tick(20);
    tick(30);
    EXPECT_NE(sim::debug_output_text().find("] repeating timer stopped: failed: on purpose\r\n", log_start),
              std::string::npos);
    EXPECT_EQ(failing_runs, 1);
    EXPECT_EQ(other_runs, 3);
    EXPECT_EQ(runtime.schedule.size(), 1u);
}

TEST_F(ScheduleTest, AClockThatStepsBackCountsAsNoTimePassing) {
    // Ticks 16 ms apart; at 10 000 ms the clock steps back 3 s. Each timer
    // keeps the wait it had left: none waits for the clock to catch up.
    std::vector<uint64_t> frames, updates;
    every(runtime, 0, 1, [&frames](TickContext& ctx) -> rt::Result<Repeat> {
        frames.push_back(ctx.now_ms);
        return Repeat::Continue;
    });
    every(runtime, 0, 250, [&updates](TickContext& ctx) -> rt::Result<Repeat> {
        updates.push_back(ctx.now_ms);
        return Repeat::Continue;
    });
    uint64_t now = 0;
    for (; now < 10000; now += 16) tick(now);
    add("once", now + 100);  // 100 ms left when the clock steps back
    tick(now);
    size_t frames_before = frames.size(), updates_before = updates.size();
    now -= 3000;
    std::vector<uint64_t> once_at;
    for (uint64_t end = now + 1100; now < end; now += 16)
        if (!tick(now).empty() && ran.back() == "once") once_at.push_back(now);
    // The tick at the step itself is no time after the last: the frame
    // timer's 1 ms has not passed yet there, and it runs on every tick after.
    EXPECT_EQ(frames.size() - frames_before, 68u);
    ASSERT_EQ(updates.size() - updates_before, 4u) << "every 250 ms of the new clock";
    // The last update before the step ran at 9984, due again at 10 234: 234 ms
    // were left, so the next is due at 7234, the tick of 7240.
    EXPECT_EQ(updates[updates_before], 7240u);
    ASSERT_EQ(once_at.size(), 1u);
    EXPECT_EQ(once_at[0], 7000u + 16u * 7) << "the first tick 100 ms of clock after the step";

    // A step forward is time that passed: what was due in between runs at once.
    add("forward", now + 500);
    EXPECT_EQ(tick(now + 60000).back(), "forward");
}

TEST_F(ScheduleTest, AnIdleRunAllocatesNothing) {
    add("frame", 1, 100000, 1);
    // Two ticks run before the count is taken, so that storage set up by the first runs is not
    // included.
    tick(1);
    tick(2);
    uint64_t before = sim::host_state().alloc_calls.load();
    // The timer has repeats to spare, so each of these 47 ticks runs it and schedules it again.
    for (uint64_t now = 3; now < 50; ++now) tick(now);
    EXPECT_EQ(sim::host_state().alloc_calls.load(), before);
}

}  // namespace
