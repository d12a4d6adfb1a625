#include "input.h"

#include "host.h"
#include "key_names.h"
#include "session.h"

#include <cctype>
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
    if (used != t.size() || !(v >= 0)) return false;
    *out = v * scale;
    return true;
}

}  // namespace

bool binding_keys(const std::string& binding, std::vector<uint8_t>* vks, std::string* error) {
    vks->clear();
    bool ctrl = false, shift = false, alt = false;
    int modifier_words = 0;
    int key = -1;
    std::stringstream parts(binding);
    std::string token;
    std::vector<std::string> tokens;
    while (std::getline(parts, token, '+')) tokens.push_back(trimmed(token));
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
        for (const quorl::ExtraKeyName& e : quorl::kExtraKeyNames)
            if (found < 0 && same_nocase(t, e.name)) found = static_cast<int>(e.key);
        if (found < 0) {
            if (error) *error = "unknown key name `" + t + "` in `" + binding + "`";
            return false;
        }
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
    if (ctrl) vks->insert(vks->end(), {quorl::kVkCtrl, quorl::kVkLeftCtrl});
    if (shift) vks->insert(vks->end(), {quorl::kVkShift, quorl::kVkLeftShift});
    if (alt) vks->insert(vks->end(), {quorl::kVkAlt, quorl::kVkLeftAlt});
    if (key >= 0) {
        uint8_t vk = quorl::kKeyTable[key].vk;
        bool listed = false;
        for (uint8_t v : *vks) listed = listed || v == vk;
        if (!listed) vks->push_back(vk);
    }
    return true;
}

bool parse_press(const std::string& text, KeyPress* out, std::string* error) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    KeyPress p;
    if (words.size() < 2 || !parse_seconds(words[0], &p.at)) {
        if (error) *error = "a press reads \"{seconds}s {binding} [{hold}ms]\", e.g. \"12.5s Ctrl+End\"; got \"" + text + "\"";
        return false;
    }
    size_t last = words.size();
    double hold = 0;
    if (words.size() >= 3 && words.back().size() > 2 && words.back().compare(words.back().size() - 2, 2, "ms") == 0 &&
        parse_seconds(words.back(), &hold)) {
        p.hold = hold;
        --last;
    }
    for (size_t i = 1; i < last; ++i) p.key += words[i];
    std::vector<uint8_t> vks;
    if (!binding_keys(p.key, &vks, error)) return false;
    *out = p;
    return true;
}

bool parse_queued(const std::string& text, QueuedAction* out, std::string* error) {
    std::istringstream in(text);
    std::string when, name, extra;
    QueuedAction a;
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
    run([this] { m_id = platform::thread_id(); });
}

HelperThread::~HelperThread() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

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

Input::Input() = default;
Input::~Input() = default;

bool Input::add_press(const KeyPress& press, std::string* error) {
    Scheduled s;
    if (!binding_keys(press.key, &s.vks, error)) return false;
    s.down_s = press.at;
    s.up_s = press.at + press.hold;
    m_presses.push_back(std::move(s));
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

void Input::before_hook(GameModule& game, double now_s, const ModExports* first_mod) {
    for (Scheduled& p : m_presses) {
        if (p.done) continue;
        if (p.down) {
            if (now_s < p.up_s) continue;
            for (uint8_t vk : p.vks)
                if (--m_held[vk] == 0) game.set_key(vk, false);
            p.done = true;
        } else if (now_s >= p.down_s) {
            // Released no earlier than the next frame, so that every press is seen.
            for (uint8_t vk : p.vks)
                if (m_held[vk]++ == 0) game.set_key(vk, true);
            p.down = true;
        }
    }
    while (m_next_queued < m_queued.size() && m_queued[m_next_queued].at <= now_s) {
        const std::string name = m_queued[m_next_queued++].name;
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
