// The trip log mod's one state record, and the counted handle through which
// its hooks, timer, actions, handlers, menu and export share it. Everything
// runs on the game's script thread inside the runtime's tick, one entry point
// at a time, so the count is plain and taking the record twice is a bug.
#pragma once

#include "trip.h"

#include "fatal.h"
#include "link.h"
#include "memory.h"

#include <stdint.h>

namespace trip_log {

struct TripState {
    TripLog log;
    // The start hook's time: trip times count from it.
    uint64_t session_start_ms = 0;
    bool started = false;
    // The player's interior at the last look, to see him drive into one.
    uint32_t interior = 0;
    uint64_t weather_mark = 0;
    // The file lags behind the log; the last attempt to write it.
    bool dirty = false;
    uint64_t write_mark = 0;

    uint64_t session_ms(uint64_t now_ms) const { return quorl::rt::elapsed(session_start_ms, now_ms); }
};

class TripAccess;

// A counted reference to the one TripState; it lives until the last copy is
// dropped (the runtime drops its callbacks after the unload hook).
class TripShared {
public:
    static TripShared create() {
        TripShared s;
        s.m_cell = quorl::rt::make<Cell>();
        return s;
    }
    TripShared() = default;
    TripShared(const TripShared& o) : m_cell(o.m_cell) {
        if (m_cell != nullptr) ++m_cell->refs;
    }
    TripShared(TripShared&& o) noexcept : m_cell(o.m_cell) { o.m_cell = nullptr; }
    TripShared& operator=(TripShared o) noexcept {
        Cell* t = m_cell;
        m_cell = o.m_cell;
        o.m_cell = t;
        return *this;
    }
    ~TripShared() {
        if (m_cell != nullptr && --m_cell->refs == 0) quorl::rt::destroy(m_cell);
    }

    // Exclusive access for one entry point.
    TripAccess take() const;

private:
    friend class TripAccess;
    struct Cell {
        uint32_t refs = 1;
        bool held = false;
        TripState state;
    };
    Cell* m_cell = nullptr;
};

class TripAccess {
public:
    TripAccess(const TripAccess&) = delete;
    TripAccess& operator=(const TripAccess&) = delete;
    ~TripAccess() { m_cell->held = false; }
    TripState& operator*() const { return m_cell->state; }
    TripState* operator->() const { return &m_cell->state; }

private:
    friend class TripShared;
    explicit TripAccess(TripShared::Cell* c) : m_cell(c) {}
    TripShared::Cell* m_cell;
};

inline TripAccess TripShared::take() const {
    if (m_cell == nullptr) QUORL_FATAL("trip_log: the state record was never created");
    if (m_cell->held) QUORL_FATAL("trip_log: the state record is already in use (nested entry point)");
    m_cell->held = true;
    return TripAccess(m_cell);
}

}  // namespace trip_log
