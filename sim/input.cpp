/*
 * Turns timed script lines into key presses, gamepad inputs and queued action names, then plays
 * them back frame by frame. The parse functions check a line and fill a plain struct; Input's add
 * functions expand repeats and typed text into single entries with their own times. Each frame,
 * before_hook compares those entries with the current time and passes on what changed, and
 * after_hook lets the hook threads make their calls. Work for another thread goes through
 * HelperThread::run, which blocks until the call has ended, so the order of events stays fixed.
 */
#include "input.h"

#include "host.h"
#include "key_names.h"
#include "session.h"

#include <cctype>
#include <cmath>
#include <sstream>

namespace sim {

namespace {

bool same_nocase(const std::string& a, const char* b) {
    size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// "12.5s", "300ms" or a plain number of seconds.
bool parse_seconds(const std::string& text, double* out) {
    std::string t = text;
    double scale = 1;
    // "ms" is tested before "s", as "300ms" ends in "s" too and would be cut to "300m". Here it
    // becomes 300 × 0.001 = 0.3.
    if (t.size() > 2 && t.compare(t.size() - 2, 2, "ms") == 0) {
        t.resize(t.size() - 2);
        scale = 0.001;
    } else if (t.size() > 1 && t.back() == 's') {
        t.pop_back();
    }
    if (t.empty()) return false;
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(t, &used);
    } catch (const std::exception&) {
        return false;
    }
    // The whole text must be used up, so "12x" fails. Written as !(v >= 0), the test refuses NaN
    // along with negative numbers; isfinite refuses "inf", which stod accepts.
    if (used != t.size() || !(v >= 0) || !std::isfinite(v)) return false;
    *out = v * scale;
    return true;
}

}  // namespace

// Sorts the words into modifiers and at most one key, and adds codes only once all words have
// passed, so on failure `vks` is left empty. `error` may be null.
bool binding_keys(const std::string& binding, std::vector<uint8_t>* vks, std::string* error) {
    vks->clear();
    bool ctrl = false, shift = false, alt = false;
    int modifier_words = 0;
    int key = -1;
    std::stringstream parts(binding);
    std::string token;
    std::vector<std::string> tokens;
    while (std::getline(parts, token, '+')) tokens.push_back(trimmed(token));
    // getline yields nothing after a final '+', so "Ctrl+" would pass as a bare modifier. The
    // added empty word is looked up as a key name instead.
    if (!binding.empty() && binding.back() == '+') tokens.push_back("");
    for (const std::string& t : tokens) {
        if (same_nocase(t, "ctrl") || same_nocase(t, "control")) {
            ctrl = true;
            ++modifier_words;
            continue;
        }
        if (same_nocase(t, "shift")) {
            shift = true;
            ++modifier_words;
            continue;
        }
        if (same_nocase(t, "alt")) {
            alt = true;
            ++modifier_words;
            continue;
        }
        int found = -1;
        for (uint32_t i = 0; i < quorl::kKeyCount && found < 0; ++i)
            if (same_nocase(t, quorl::kKeyTable[i].name)) found = static_cast<int>(i);
        // Extra names are tried only when the main table has no match. Their `key` is an index
        // into kKeyTable, not a virtual-key code.
        for (const quorl::ExtraKeyName& e : quorl::kExtraKeyNames)
            if (found < 0 && same_nocase(t, e.name)) found = static_cast<int>(e.key);
        if (found < 0) {
            if (error) *error = "unknown key name `" + t + "` in `" + binding + "`";
            return false;
        }
        // Even the same key twice ("A+A") is refused, while a repeated modifier does no harm.
        if (key >= 0) {
            if (error) *error = "`" + binding + "` names more than one key";
            return false;
        }
        key = found;
    }
    // Modifiers alone are a press too ("Ctrl+Shift" holds both).
    if (key < 0 && modifier_words == 0) {
        if (error) *error = "`" + binding + "` names no key";
        return false;
    }
    // Modifiers come before the key because before_hook sends the codes in list order, so Ctrl is
    // down by the time End is.
    if (ctrl) vks->insert(vks->end(), {quorl::kVkCtrl, quorl::kVkLeftCtrl});
    if (shift) vks->insert(vks->end(), {quorl::kVkShift, quorl::kVkLeftShift});
    if (alt) vks->insert(vks->end(), {quorl::kVkAlt, quorl::kVkLeftAlt});
    if (key >= 0) {
        uint8_t vk = quorl::kKeyTable[key].vk;
        // The key's code may already be there from a modifier word; each code is listed once, so
        // one press counts once for it in m_held.
        bool listed = false;
        for (uint8_t v : *vks) listed = listed || v == vk;
        if (!listed) vks->push_back(vk);
    }
    return true;
}

// Takes the options off the end of the line, each in any order, until a word is none. "10s Down x5
// every 250ms" first gives up "every 250ms" (five words become three), then "x5", which leaves
// "Down". `out` is written only on success.
bool parse_timed(const std::string& text, TimedScript* out) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    TimedScript t;
    if (words.size() < 2 || !parse_seconds(words[0], &t.at)) return false;
    size_t last = words.size();
    auto is_ms = [](const std::string& w) { return w.size() > 2 && w.compare(w.size() - 2, 2, "ms") == 0; };
    // `last > 2` keeps at least one word after the time, so in "1s x5" the "x5" is the word and
    // not a count.
    for (bool more = true; more && last > 2;) {
        const std::string& w = words[last - 1];
        double v = 0;
        more = false;
        // Tested before the hold, since the "250ms" of "every 250ms" would otherwise be taken for
        // one.
        if (!t.every && last > 3 && words[last - 2] == "every" && parse_seconds(w, &v)) {
            t.every = v;
            last -= 2;
            more = true;
        } else if (!t.hold && is_ms(w) && parse_seconds(w, &v)) {
            // Only the "ms" form is a hold; a word such as "0.3s" ends the options and stays among
            // the words.
            t.hold = v;
            --last;
            more = true;
        } else if (t.count == 1 && w.size() > 1 && w[0] == 'x' &&
                   w.find_first_not_of("0123456789", 1) == std::string::npos && w.size() < 8) {
            // The length limit leaves at most six digits, so the number fits 32 bits and stoul
            // can't overflow. "x0" passes here and is left to check_repeat.
            t.count = static_cast<uint32_t>(std::stoul(w.substr(1)));
            --last;
            more = true;
        }
    }
    t.words.assign(words.begin() + 1, words.begin() + static_cast<std::ptrdiff_t>(last));
    *out = std::move(t);
    return true;
}

bool check_repeat(double hold, uint32_t count, double every, std::string* error) {
    if (count == 0) {
        if (error) *error = "a press repeated 0 times is no press";
        return false;
    }
    // An equal hold and spacing is refused too, as one press would end just when the next begins.
    // A single press may be held for any time.
    if (count > 1 && !(hold < every)) {
        if (error)
            *error = "repeated presses must be held (" + std::to_string(std::lround(hold * 1000)) +
                     " ms) for less than their spacing (" + std::to_string(std::lround(every * 1000)) + " ms)";
        return false;
    }
    return true;
}

bool parse_press(const std::string& text, KeyPress* out, std::string* error) {
    TimedScript t;
    if (!parse_timed(text, &t)) {
        if (error)
            *error = "a press reads \"{seconds}s {binding} [{hold}ms] [x{count}] [every {spacing}]\", e.g. "
                     "\"12.5s Ctrl+End\"; got \"" + text + "\"";
        return false;
    }
    KeyPress p;
    p.at = t.at;
    // The words are joined without spaces, so "Ctrl + End" becomes "Ctrl+End".
    for (const std::string& w : t.words) p.key += w;
    if (t.hold) p.hold = *t.hold;
    p.count = t.count;
    if (t.every) p.every = *t.every;
    std::vector<uint8_t> vks;
    // The codes are thrown away here; the call only makes a bad binding fail at parse time.
    // add_press works them out again.
    if (!binding_keys(p.key, &vks, error) || !check_repeat(p.hold, p.count, p.every, error)) return false;
    *out = p;
    return true;
}

bool typed_binding(char c, std::string* binding, std::string* error) {
    if (c >= 'a' && c <= 'z') *binding = std::string(1, static_cast<char>(c - 'a' + 'A'));
    else if (c >= 'A' && c <= 'Z') *binding = std::string("Shift+") + c;
    else if (c >= '0' && c <= '9') *binding = std::string(1, c);
    else if (c == ' ') *binding = "Space";
    else if (c == ',') *binding = "Comma";
    else if (c == '-') *binding = "Minus";
    else if (c == '.') *binding = "Period";
    else if (c == '_') *binding = "Shift+Minus";
    else {
        // Only printable ASCII is shown as itself; a tab, for example, is reported as "byte 9".
        if (error) {
            unsigned char u = static_cast<unsigned char>(c);
            std::string shown = u >= 0x20 && u < 0x7F ? "`" + std::string(1, c) + "`" : "byte " + std::to_string(u);
            *error = shown + " can't be typed (letters, digits, space, comma, minus, period and underscore can)";
        }
        return false;
    }
    return true;
}

bool parse_typing(const std::string& text, KeyPress* out, std::string* error) {
    // Only the first space separates; later ones belong to the text, so "12s  Hi" with two spaces
    // types a space first.
    size_t space = text.find(' ');
    KeyPress p;
    if (space == std::string::npos || space + 1 >= text.size() || !parse_seconds(text.substr(0, space), &p.at)) {
        if (error) *error = "a text to type reads \"{seconds}s {text}\", e.g. \"12s Hello\"; got \"" + text + "\"";
        return false;
    }
    p.text = text.substr(space + 1);
    std::string binding;
    for (char c : p.text)
        if (!typed_binding(c, &binding, error)) return false;
    *out = p;
    return true;
}

bool parse_queued(const std::string& text, QueuedAction* out, std::string* error) {
    std::istringstream in(text);
    std::string when, name, extra;
    QueuedAction a;
    // Exactly two words are accepted: reading a third has to fail.
    if (!(in >> when >> name) || (in >> extra) || !parse_seconds(when, &a.at)) {
        if (error) *error = "a queued name reads \"{seconds}s {name}\", e.g. \"3s fps_auto\"; got \"" + text + "\"";
        return false;
    }
    a.name = name;
    *out = a;
    return true;
}

// ---- HelperThread ----------------------------------------------------------

HelperThread::HelperThread() : m_thread([this] { loop(); }) {
    // Waits until the new thread has stored its id, so id() needs no lock afterwards. m_thread is
    // declared last in the class, so the mutex, the condition variable and the flags exist before
    // loop() starts.
    run([this] { m_id = platform::thread_id(); });
}

HelperThread::~HelperThread() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Set under the mutex, so the change can't fall between loop()'s test and its wait and be
        // missed.
        m_quit = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

// Keeps only the address of `fn`, which is enough because the caller stays here until loop()
// clears m_task. Allow one caller at a time, and never the helper thread itself, which would wait
// for its own end. `fn` must not throw: nothing in loop() catches it.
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
        // A task is looked at before m_quit, so one already handed over still runs before the
        // thread ends.
        if (m_task != nullptr) {
            const std::function<void()>* task = m_task;
            g.unlock();
            (*task)();
            g.lock();
            // Cleared only after the call has returned: a null m_task is what tells run() that the
            // work is done.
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
        // Passing 2 as the count enforces hold < spacing for every text, even one of a single
        // character.
        if (!check_repeat(press.hold, 2, press.every, error)) return false;
        std::string binding;
        for (char c : press.text) {
            if (!typed_binding(c, &binding, error)) return false;
            bindings.push_back(binding);
        }
    }
    for (size_t i = 0; i < bindings.size(); ++i) {
        Scheduled s;
        // A press repeats one binding, so a bad key name fails on the first round, before anything
        // is scheduled.
        if (!binding_keys(bindings[i], &s.vks, error)) return false;
        // Each time is computed from the start rather than from the press before it: at 12 s with
        // 0.2 s spacing, the third goes down at 12.4 and, held for 0.1 s, up at 12.5.
        s.down_s = press.at + static_cast<double>(i) * press.every;
        s.up_s = s.down_s + press.hold;
        m_presses.push_back(std::move(s));
    }
    return true;
}

bool Input::add_pad(const PadPress& press, std::string* error) {
    ScheduledPad s;
    // Both checks come before the loop, so a refused press leaves nothing scheduled.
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

void Input::add_queued(const QueuedAction& action) {
    // Kept in time order; equal times keep the order they were added in.
    auto at = m_queued.end();
    while (at != m_queued.begin() + static_cast<std::ptrdiff_t>(m_next_queued) && (at - 1)->at > action.at) --at;
    // The search stops at m_next_queued, so actions already delivered keep their places; one added
    // with a time already past becomes the next to run.
    m_queued.insert(at, action);
}

// Lowering the count joins the surplus threads, which ends references to them from hook_thread().
// The threads that remain keep their ids.
void Input::set_hook_threads(size_t count) {
    while (m_hook_threads.size() > count) m_hook_threads.pop_back();
    while (m_hook_threads.size() < count) m_hook_threads.push_back(std::make_unique<HelperThread>());
}

HelperThread& Input::queue_thread() {
    // Started on first use and then kept, so all queue calls come from one and the same thread.
    if (!m_queue_thread) m_queue_thread = std::make_unique<HelperThread>();
    return *m_queue_thread;
}

void Input::set_key(GameModule& game, uint8_t vk, bool down) {
    game.set_key(vk, down);
    if (m_key_sink) m_key_sink(vk, down);
}

// Expects to be called once per frame. Each key press takes at most one step per call, down or up,
// and a late frame doesn't skip it.
void Input::before_hook(GameModule& game, double now_s, const ModExports* first_mod) {
    for (Scheduled& p : m_presses) {
        if (p.done) continue;
        if (p.down) {
            if (now_s + kTimeSlack < p.up_s) continue;
            // m_held counts the presses that hold each code. When "Ctrl+A" and "Ctrl+B" overlap,
            // Ctrl goes 1, 2, 1, 0, and the key is released only at 0.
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
        // Built anew from all inputs held now, so overlapping ones combine and a release needs no
        // step of its own.
        PadInput pad;
        for (ScheduledPad& p : m_pad_presses) {
            if (now_s + kTimeSlack < p.down_s) continue;
            // `seen` saves an input that falls between two frames: down at 1.0 and up at 1.1, with
            // frames at 0.95 and 1.2, it is held in the frame at 1.2 and dropped in the next.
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
        // Stays the answer when there is no mod or it lacks the export. Each action adds exactly
        // one result, so the results line up with m_queued by index.
        int32_t result = -3;
        if (first_mod != nullptr && first_mod->queue_action != nullptr)
            queue_thread().run([&] { result = first_mod->queue_action(name.data(), name.size()); });
        m_queue_results.push_back(result);
    }
}

void Input::after_hook(void* hook_entry) {
    // run() waits for each thread in turn, so the hook calls come from different threads but don't
    // overlap.
    for (auto& t : m_hook_threads) t->run([hook_entry] { call_cheat_input(hook_entry, 0, 2, 3, 4); });
}

}  // namespace sim
