// Timers: callbacks that run on the home thread during a tick once their due
// time has come. The mod's periodic work, the per-frame sampler included, is
// a repeating timer made with every().
#pragma once

#include "mod.h"

#include <stdint.h>

namespace quorl {

// What a timer callback returns: whether to run again, and when.
struct TimerStep {
    bool repeat = false;
    uint64_t next_due_ms = 0;
};

using TimerFn = rt::Function<TimerStep(TickContext&, uint64_t now_ms)>;

// What the body of a repeating timer returns when it did not fail.
enum class Repeat : uint8_t { Continue, Stop };
using TimerBody = rt::Function<rt::Result<Repeat>(TickContext&)>;

struct Timer {
    TimerFn callback;
    uint64_t id = 0;
    uint64_t due_ms = 0;
};

class Schedule {
public:
    // Appends a timer; ids count from 1. Nothing runs until a tick's time
    // reaches the due time, and a timer added while timers run waits for the
    // next tick even when it is already due.
    uint64_t add(uint64_t due_ms, TimerFn callback);
    // Stops a timer: one taken out for the current run is marked cancelled and
    // destroyed when its turn comes; any other is removed at once. False when
    // no timer has that id.
    bool cancel(uint64_t id);
    // Runs every timer due at `now`, earliest due time first, then by id.
    // When `now` is behind the last run's time, the clock stepped back: the
    // waiting timers' due times move back with it (no time has passed).
    void run_due(TickContext& ctx, uint64_t now);

    size_t size() const { return m_timers.size() + m_running.size(); }
    bool empty() const { return size() == 0; }
    // The earliest due time of the waiting timers, or UINT64_MAX.
    uint64_t next_due() const;

private:
    Vec<Timer> m_timers;  // in no particular order
    uint64_t m_counter = 0;
    Vec<uint64_t> m_cancelled;
    Vec<uint64_t> m_running;  // ids taken out for the current run, in run order
    Vec<Timer> m_due;         // kept between runs for its capacity
    uint64_t m_last_now = 0;  // the time of the last run
};

class Runtime;

// The forms a mod uses, on the runtime's schedule.
uint64_t add_timer(Runtime& rt, uint64_t due_ms, TimerFn callback);
// A timer due at now + interval that calls the body, and while the body asks
// to continue, again at the tick's time + interval. A body that fails stops
// its timer with "repeating timer stopped: {error}".
uint64_t every(Runtime& rt, uint64_t now_ms, uint64_t interval_ms, TimerBody body);
inline uint64_t every(TickContext& ctx, uint64_t interval_ms, TimerBody body) {
    return every(ctx.runtime, ctx.now_ms, interval_ms, static_cast<TimerBody&&>(body));
}
bool cancel_timer(Runtime& rt, uint64_t id);

}  // namespace quorl
