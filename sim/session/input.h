// What reaches the mods besides the game thread's frames: timed key presses
// written in the binding grammar ("12.5s Ctrl+End"), delivered through the
// game's key-state double buffer; quorl_queue_action calls from a second
// thread; and more threads that call the cheat-input hook.
//
// Other threads here run their calls on request and the session waits for
// each call to end, so a session stays reproducible while the calls really
// come from threads of their own.
#pragma once

#include "game_module.h"
#include "input_scripts.h"
#include "loader.h"
#include "pad.h"
#include "scenario.h"
#include "thread_signal.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// A thread of its own that runs one call at a time; run() returns when the
// call has ended.
class HelperThread {
public:
    HelperThread();
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    void run(const std::function<void()>& fn);
    // The id the host's current_thread_id service reports on this thread.
    uint32_t id() const { return m_id; }

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    const std::function<void()>* m_task = nullptr;
    bool m_quit = false;
    uint32_t m_id = 0;
    std::thread m_thread;
};

class Input {
public:
    Input();
    ~Input();

    // A press of one binding at `at` seconds, held for `hold` seconds (and
    // its repeats), or the presses that type a text.
    bool add_press(const KeyPress& press, std::string* error);
    bool add_press(const std::string& text, std::string* error);
    // A gamepad input held from `at` for `hold` seconds, and its repeats.
    bool add_pad(const PadPress& press, std::string* error);
    bool has_pad_script() const { return !m_pad_presses.empty(); }
    // Where key changes go besides the game's key buffer, and where the
    // gamepad's state goes whenever it changes (the platform's stand-ins).
    void set_key_sink(std::function<void(uint8_t vk, bool down)> sink) { m_key_sink = std::move(sink); }
    void set_pad_sink(std::function<void(const PadInput&)> sink) { m_pad_sink = std::move(sink); }
    // The gamepad's state as of the last frame.
    const PadInput& pad() const { return m_pad; }
    // A name handed to the first mod's quorl_queue_action, from the queue
    // thread, at `at` seconds.
    void add_queued(const QueuedAction& action);
    // quorl_queue_action's answers so far, in order.
    const std::vector<int32_t>& queue_results() const { return m_queue_results; }

    // Threads that call the hook chain once after every game frame, and on
    // every step of a stall.
    void set_hook_threads(size_t count);
    size_t hook_thread_count() const { return m_hook_threads.size(); }
    HelperThread& hook_thread(size_t i) { return *m_hook_threads[i]; }
    HelperThread& queue_thread();

    // The session's frame: before the game thread's hook call, the keys as
    // they stand at `now_s` and the queue calls that are due; after it, the
    // hook threads' calls.
    void before_hook(GameModule& game, double now_s, const ModExports* first_mod);
    void after_hook(void* hook_entry);

private:
    struct Scheduled {
        double down_s = 0;
        double up_s = 0;
        std::vector<uint8_t> vks;
        bool down = false;
        bool done = false;
    };

    struct ScheduledPad {
        double down_s = 0;
        double up_s = 0;
        PadInput input;
        bool seen = false;  // held in some frame
    };
    void set_key(GameModule& game, uint8_t vk, bool down);

    std::vector<Scheduled> m_presses;
    std::vector<ScheduledPad> m_pad_presses;
    PadInput m_pad;
    std::function<void(uint8_t, bool)> m_key_sink;
    std::function<void(const PadInput&)> m_pad_sink;
    std::vector<QueuedAction> m_queued;
    size_t m_next_queued = 0;
    std::vector<int32_t> m_queue_results;
    int m_held[256] = {};
    std::unique_ptr<HelperThread> m_queue_thread;
    std::vector<std::unique_ptr<HelperThread>> m_hook_threads;
};

}  // namespace sim
