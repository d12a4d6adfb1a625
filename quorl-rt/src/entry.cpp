// The four exported entry points and the process-wide state behind them: the
// busy flag that keeps a second thread out, the runtime state, and the queue
// of action names handed in from any thread.
#include "lifecycle.h"
#include "link.h"
#include "log.h"
#include "utf.h"

#include <atomic>

using namespace quorl;
using namespace quorl::rt;

namespace {

enum : uint64_t { kStateNone = 0, kStateRunning = 1, kStateStopped = 2 };

constinit std::atomic<uint8_t> g_busy{0};
constinit std::atomic<uint64_t> g_state{kStateNone};
constinit Runtime* g_runtime = nullptr;

struct PendingQueue {
    void* lock_word;
    Vec<String>* names;
    std::atomic<uint8_t> pending;
};
constinit PendingQueue g_queue = {nullptr, nullptr, {0}};

bool take_busy() { return g_busy.exchange(1, std::memory_order_acquire) == 0; }
void release_busy() { g_busy.store(0, std::memory_order_release); }

void run_start(bool early, uint32_t thread_id) {
    record_link();
    Runtime* r = start_runtime(early, thread_id);
    g_runtime = r;
    g_state.store(r != nullptr ? kStateRunning : kStateStopped, std::memory_order_release);
}

}  // namespace

namespace quorl::rt {

// Takes every queued name out of the pending queue, if any were queued.
Vec<String> take_pending_names() {
    Vec<String> out;
    if (g_queue.pending.exchange(0, std::memory_order_acq_rel) == 0) return out;
    LockGuard guard(&g_queue.lock_word);
    if (g_queue.names != nullptr) std::swap(out, *g_queue.names);
    return out;
}

// Another mod's call into this copy's exports (the bus) takes the busy flag
// the same way: never waiting.
bool take_busy_flag() { return take_busy(); }
void release_busy_flag() { release_busy(); }

}  // namespace quorl::rt

extern "C" {

// Called by the quorl_input_hook thunk with the game's arguments saved.
QUORL_LOCAL void quorl_hook_body() {
    validate_game_table();
    if (!take_busy()) return;
    switch (g_state.load(std::memory_order_acquire)) {
    case kStateNone:
        // An unlinked record stops this copy for good, before anything calls the host.
        if (link_record_valid())
            run_start(false, current_thread_id());
        else
            run_start(false, 0);
        break;
    case kStateRunning: tick_runtime(*g_runtime, now_ms()); break;
    default: break;
    }
    release_busy();
}

__attribute__((visibility("default"))) void quorl_early_init() {
    validate_game_table();
    if (!take_busy()) return;
    if (g_state.load(std::memory_order_acquire) == kStateNone) run_start(true, 0);
    release_busy();
}

__attribute__((visibility("default"))) int32_t quorl_queue_action(const char* name, size_t len) {
    if (len != 0 && name == nullptr) return -4;
    Str n(name, len);
    if (!utf8_valid(n)) return -4;
    if (!link_ok()) return -3;
    if (take_busy()) {
        uint64_t state = g_state.load(std::memory_order_acquire);
        int32_t refusal = 0;
        if (state == kStateNone)
            refusal = -3;
        else if (state == kStateStopped)
            refusal = -2;
        else if (runtime_find_action(*g_runtime, n) < 0)
            refusal = -1;
        release_busy();
        if (refusal != 0) return refusal;
    }
    {
        LockGuard guard(&g_queue.lock_word);
        if (g_queue.names == nullptr) g_queue.names = make<Vec<String>>();
        g_queue.names->push(String(n));
    }
    g_queue.pending.store(1, std::memory_order_release);
    return 0;
}

__attribute__((visibility("default"))) int32_t quorl_unload() {
    if (!link_ok()) return 1;
    bool held = take_busy();
    for (int i = 0; !held && i < 250; ++i) {
        sleep_ms(1);
        held = take_busy();
    }
    if (!held) return -1;
    uint64_t state = g_state.exchange(kStateStopped, std::memory_order_acq_rel);
    if (state != kStateRunning) {
        release_busy();
        return 1;
    }
    stop_runtime(*g_runtime);
    release_busy();
    return 0;
}

}  // extern "C"

#ifdef QUORL_STATIC_LINK
// Statically linked test programs start many runtimes in one process; a loaded
// library never comes back from the stopped state.
extern "C" void quorl_reset_for_tests() {
    g_busy.store(0);
    g_state.store(kStateNone);
    g_runtime = nullptr;  // left to the process, as after a real stop
    g_queue.pending.store(0);
    if (g_queue.names != nullptr) g_queue.names->clear();
}
#endif
