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
#include "loader.h"
#include "pad.h"
#include "scenario.h"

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

// The virtual-key codes one binding holds down: for each modifier its generic
// code and its left variant (as Windows reports a held left Ctrl), then the
// key. "Ctrl+End" gives 0x11, 0xA2, 0x23; modifiers alone ("Ctrl+Shift")
// are a press as well.
bool binding_keys(const std::string& binding, std::vector<uint8_t>* vks, std::string* error);

// A timed script line: "{seconds}s {words…}", then in any order the hold
// ("300ms"), the number of presses ("x5") and their spacing ("every 250ms",
// "every 1s"). Absent options stay unset (count 1).
struct TimedScript {
    double at = 0;
    std::vector<std::string> words;
    std::optional<double> hold, every;
    uint32_t count = 1;
};
bool parse_timed(const std::string& text, TimedScript* out);

// Repeated presses must not run into each other: a hold shorter than the
// spacing, and at least one press.
bool check_repeat(double hold, uint32_t count, double every, std::string* error);

// "12.5s Ctrl+End", optionally followed by the hold time ("12.5s Ctrl+End
// 300ms") and repeats ("10s Down x5", "10s Down x5 every 250ms"); the hold is
// 100 ms and the spacing 200 ms when not given.
bool parse_press(const std::string& text, KeyPress* out, std::string* error);

// "12s Hello_world-1.5": the text after the time, typed one character at a
// time, 200 ms apart.
bool parse_typing(const std::string& text, KeyPress* out, std::string* error);

// The binding that types one character: letters ("a", Shift for "A"),
// digits, space, comma, minus, period, and Shift+Minus for "_".
bool typed_binding(char c, std::string* binding, std::string* error);
// "3s fps_auto": the name handed to quorl_queue_action at 3 s.
bool parse_queued(const std::string& text, QueuedAction* out, std::string* error);

// What threads here meet at: one thread raises it, another waits until it is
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
