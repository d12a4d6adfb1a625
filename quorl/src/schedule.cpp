// The timer schedule and its run per tick.
#include "schedule.h"

#include "log.h"
#include "runtime.h"

#include <algorithm>

namespace quorl {

using namespace rt;

namespace {

// Holds the waiting timers unsorted and runs the due ones once per call, in a fixed order. A run
// moves them out of the waiting list, sorts them and lists their ids as running, so that a cancel
// arriving from a callback can tell a timer of this run from a waiting one. After its callback a
// timer is either put back under the same id or destroyed.
bool remove_id(Vec<uint64_t>& ids, uint64_t id) {
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == id) {
            ids.remove(i);
            return true;
        }
    }
    return false;
}

}  // namespace

uint64_t Schedule::add(uint64_t due_ms, TimerFn callback) {
    uint64_t id = ++m_counter;
    m_timers.push(Timer{std::move(callback), id, due_ms});
    return id;
}

bool Schedule::cancel(uint64_t id) {
    if (m_running.contains(id)) {
        // Marked once only, because the end of the timer's turn removes a single mark.
        if (!m_cancelled.contains(id)) m_cancelled.push(id);
        return true;
    }
    for (size_t i = 0; i < m_timers.size(); ++i) {
        if (m_timers[i].id == id) {
            m_timers.swap_remove(i);
            return true;
        }
    }
    return false;
}

uint64_t Schedule::next_due() const {
    uint64_t earliest = UINT64_MAX;
    for (const Timer& t : m_timers) earliest = t.due_ms < earliest ? t.due_ms : earliest;
    return earliest;
}

void Schedule::run_due(TickContext& ctx, uint64_t now) {
    // Due times follow the rule of elapsed time: a clock that stepped back
    // since the last run counts as no time passing, so each waiting timer
    // keeps the wait it had left instead of waiting for the clock to catch up.
    if (uint64_t back = elapsed(now, m_last_now); back > 0)
        for (Timer& t : m_timers) t.due_ms = t.due_ms > back ? t.due_ms - back : 0;
    m_last_now = now;
    for (size_t i = 0; i < m_timers.size();) {
        if (m_timers[i].due_ms <= now)
            m_due.push(m_timers.swap_remove(i));  // the last one moved here: look at i again
        else
            ++i;
    }
    if (m_due.empty()) return;
    std::sort(m_due.begin(), m_due.end(), [](const Timer& a, const Timer& b) {
        return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.id < b.id;
    });
    m_running.clear();
    for (const Timer& t : m_due) m_running.push(t.id);

    // Callbacks may add timers (into m_timers, so they wait for the next tick)
    // and cancel any timer, including the ones still ahead in this run.
    for (size_t i = 0; i < m_due.size(); ++i) {
        uint64_t id = m_due[i].id;
        TimerStep step;
        if (!m_cancelled.contains(id)) step = m_due[i].callback(ctx, now);
        remove_id(m_running, id);
        if (remove_id(m_cancelled, id)) {
            m_due[i].callback.reset();
        } else if (step.repeat) {
            m_timers.push(Timer{std::move(m_due[i].callback), id, step.next_due_ms});
        } else {
            m_due[i].callback.reset();
        }
    }
    m_due.clear();
}

uint64_t add_timer(Runtime& r, uint64_t due_ms, TimerFn callback) { return r.schedule.add(due_ms, std::move(callback)); }

uint64_t every(Runtime& r, uint64_t now_ms, uint64_t interval_ms, TimerBody body) {
    return r.schedule.add(now_ms + interval_ms,
                          [body = std::move(body), interval_ms](TickContext& ctx, uint64_t now) -> TimerStep {
                              Result<Repeat> result = body(ctx);
                              if (!result) {
                                  log_fmt("repeating timer stopped: {}", result.error());
                                  return TimerStep{};
                              }
                              if (*result == Repeat::Stop) return TimerStep{};
                              // Counted from the tick that ran it, not from the due time: with an
                              // interval of 100, a timer due at 1000 but run at 1030 is next due
                              // at 1130.
                              return TimerStep{true, now + interval_ms};
                          });
}

bool cancel_timer(Runtime& r, uint64_t id) { return r.schedule.cancel(id); }

}  // namespace quorl
