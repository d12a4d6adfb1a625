/*
 * Plays scripted input into a session. The add_ methods turn presses into absolute down and up
 * times, and before_hook compares these with the frame's time: it sets keys, then the gamepad,
 * then makes the queue calls that are due. after_hook lets the extra threads call the hook chain.
 * Calls meant to come from another thread go through HelperThread::run, which blocks, so the
 * caller and a helper never work at the same time.
 */
#include "input.h"

#include "host.h"
#include "session.h"

#include <cmath>

namespace sim {

// ---- HelperThread ----------------------------------------------------------

HelperThread::HelperThread() : m_thread([this] { loop(); }) {
    // Blocks until the new thread has stored its id, so id() is valid as soon as the constructor
    // returns. The thread starts last because m_thread is the last member declared, after the
    // mutex and condition variable that loop() uses.
    run([this] { m_id = platform::thread_id(); });
}

HelperThread::~HelperThread() {
    {
        // Set under the mutex so that loop() can't miss it between testing its condition and going
        // to sleep.
        std::lock_guard<std::mutex> g(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

// Only a pointer to `fn` is stored, which is enough because the caller stays here until loop()
// clears m_task. There is one task slot, so calls must not overlap, and a task must not call run()
// on its own thread.
void HelperThread::run(const std::function<void()>& fn) {
    std::unique_lock<std::mutex> g(m_mutex);
    m_task = &fn;
    m_cv.notify_all();
    m_cv.wait(g, [this] { return m_task == nullptr; });
}

void HelperThread::loop() {
    std::unique_lock<std::mutex> g(m_mutex);
    for (;;) {
        m_cv.wait(g, [this] { return m_quit || m_task != nullptr; });
        if (m_task != nullptr) {
            const std::function<void()>* task = m_task;
            // The task runs unlocked, but m_task stays set until it has ended, as its clearing is
            // what run() waits for.
            g.unlock();
            (*task)();
            g.lock();
            m_task = nullptr;
            m_cv.notify_all();
            continue;
        }
        if (m_quit) return;
    }
}

// ---- Input -----------------------------------------------------------------

// Times a script adds up ("0.1s Down x3": 0.1 + 2 × 0.2) and the frames' times
// meet within rounding; a nanosecond is well below any frame.
constexpr double kTimeSlack = 1e-9;

Input::Input() = default;
Input::~Input() = default;

bool Input::add_press(const KeyPress& press, std::string* error) {
    std::vector<std::string> bindings;
    if (press.text.empty()) {
        if (!check_repeat(press.hold, press.count, press.every, error)) return false;
        bindings.assign(press.count, press.key);
    } else {
        if (!check_repeat(press.hold, 2, press.every, error)) return false;
        std::string binding;
        for (char c : press.text) {
            if (!typed_binding(c, &binding, error)) return false;
            bindings.push_back(binding);
        }
    }
    for (size_t i = 0; i < bindings.size(); ++i) {
        Scheduled s;
        if (!binding_keys(bindings[i], &s.vks, error)) return false;
        // Each time is computed from the start, not from the press before: at 1 s, every 0.2 s and
        // hold 0.1 s, the third press is down from 1.4 to 1.5 s.
        s.down_s = press.at + static_cast<double>(i) * press.every;
        s.up_s = s.down_s + press.hold;
        m_presses.push_back(std::move(s));
    }
    return true;
}

bool Input::add_pad(const PadPress& press, std::string* error) {
    ScheduledPad s;
    if (!pad_input(press.buttons, &s.input, error) || !check_repeat(press.hold, press.count, press.every, error))
        return false;
    for (uint32_t i = 0; i < press.count; ++i) {
        s.down_s = press.at + i * press.every;
        s.up_s = s.down_s + press.hold;
        m_pad_presses.push_back(s);
    }
    return true;
}

bool Input::add_press(const std::string& text, std::string* error) {
    KeyPress p;
    return parse_press(text, &p, error) && add_press(p, error);
}

// The search stops at m_next_queued, so a late action never lands among those already handed over;
// it is due at the next before_hook.
void Input::add_queued(const QueuedAction& action) {
    // Kept in time order; equal times keep the order they were added in.
    auto at = m_queued.end();
    while (at != m_queued.begin() + static_cast<std::ptrdiff_t>(m_next_queued) && (at - 1)->at > action.at) --at;
    m_queued.insert(at, action);
}

void Input::set_hook_threads(size_t count) {
    while (m_hook_threads.size() > count) m_hook_threads.pop_back();
    while (m_hook_threads.size() < count) m_hook_threads.push_back(std::make_unique<HelperThread>());
}

HelperThread& Input::queue_thread() {
    if (!m_queue_thread) m_queue_thread = std::make_unique<HelperThread>();
    return *m_queue_thread;
}

void Input::set_key(GameModule& game, uint8_t vk, bool down) {
    game.set_key(vk, down);
    if (m_key_sink) m_key_sink(vk, down);
}

void Input::before_hook(GameModule& game, double now_s, const ModExports* first_mod) {
    // m_held counts the presses that hold each key. With one press from 1.0 to 1.5 s and another
    // from 1.2 to 1.8 s sharing a key, it goes down once at 1.0 and up only at 1.8.
    for (Scheduled& p : m_presses) {
        if (p.done) continue;
        if (p.down) {
            if (now_s + kTimeSlack < p.up_s) continue;
            for (uint8_t vk : p.vks)
                if (--m_held[vk] == 0) set_key(game, vk, false);
            p.done = true;
        } else if (now_s + kTimeSlack >= p.down_s) {
            // Released no earlier than the next frame, so that every press is seen.
            for (uint8_t vk : p.vks)
                if (m_held[vk]++ == 0) set_key(game, vk, true);
            p.down = true;
        }
    }
    // The gamepad holds what the inputs down at this moment hold; like a key,
    // an input is held for at least one frame.
    if (!m_pad_presses.empty()) {
        // Built anew each frame from the inputs held now. One lasting from 1.000 to 1.005 s
        // between frames at 0.995 and 1.012 is still unseen at 1.012, so it is held there and
        // dropped a frame later.
        PadInput pad;
        for (ScheduledPad& p : m_pad_presses) {
            if (now_s + kTimeSlack < p.down_s) continue;
            if (now_s + kTimeSlack >= p.up_s && p.seen) continue;
            p.seen = true;
            add_pad_input(&pad, p.input);
        }
        if (!(pad == m_pad)) {
            m_pad = pad;
            if (m_pad_sink) m_pad_sink(m_pad);
        }
    }
    while (m_next_queued < m_queued.size() && m_queued[m_next_queued].at <= now_s) {
        const std::string name = m_queued[m_next_queued++].name;
        // Stays -3 when there is no first mod or it has no queue_action, so each due action still
        // gets one result.
        int32_t result = -3;
        if (first_mod != nullptr && first_mod->queue_action != nullptr)
            queue_thread().run([&] { result = first_mod->queue_action(name.data(), name.size()); });
        m_queue_results.push_back(result);
    }
}

void Input::after_hook(void* hook_entry) {
    for (auto& t : m_hook_threads) t->run([hook_entry] { call_cheat_input(hook_entry, 0, 2, 3, 4); });
}

}  // namespace sim
