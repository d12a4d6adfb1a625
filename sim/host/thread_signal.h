// One thread tells another that something happened, so that threads that
// call the mods at the same time meet in a fixed order (the tests' threads
// around the host's services and the hooks).
#pragma once

#include <condition_variable>
#include <mutex>

namespace sim {

// What threads meet at: one thread raises it, another waits until it is
// raised. wait() lowers it again, so one signal serves round after round.
// (A mutex and a condition variable rather than a C++20 semaphore: MinGW's
// library builds those on an atomic wait that can miss a wake-up.)
class Signal {
public:
    void raise() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_raised = true;
        }
        m_cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> g(m_mutex);
        m_cv.wait(g, [this] { return m_raised; });
        m_raised = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_raised = false;
};

}  // namespace sim
