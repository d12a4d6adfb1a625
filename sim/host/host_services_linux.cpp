// The host's services for the Linux build of quorl-sim: each Windows contract
// of the link record served with POSIX calls. Paths arrive in UTF-16 as the
// runtime builds them; "\" separates components as it does on Windows.
#include "host.h"
#include "host_services_journal.h"
#include "wincompat.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace sim::platform {

void* create_file(const char16_t* path, uint32_t access, uint32_t, void*, uint32_t disposition, uint32_t attributes,
                  void*) {
    FaultSwitches& f = host_state().faults;
    bool writing = (access & kGenericWrite) != 0;
    if (count_call(HostCall::Create, journal_path(path), writing ? "" : " (for reading)") != FaultHit::None)
        return kInvalidHandle;
    if (writing) {
        if (f.create_fails) return kInvalidHandle;
        int after = f.create_fail_after.load();
        if (after == 0) return kInvalidHandle;
        if (after > 0) f.create_fail_after = after - 1;
    }
    int flags = writing ? ((access & kGenericRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case kOpenExisting: break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kTruncateExisting: flags |= O_TRUNC; break;
    default: return kInvalidHandle;
    }
    // A link itself is asked for: a symbolic link at the name is not opened
    // (it holds no file to read or write), what is there otherwise is.
    if (attributes & kFileFlagOpenReparsePoint) flags |= O_NOFOLLOW;
    std::string p = posix_path(path);
    int fd = ::open(p.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return kInvalidHandle;
    journal_opened(handle_from_fd(fd), path, writing);
    return handle_from_fd(fd);
}

int32_t read_file(void* h, void* buf, uint32_t n, uint32_t* done, void*) {
    if (count_call(HostCall::Read, journal_handle_path(h)) != FaultHit::None) {
        if (done) *done = 0;
        return 0;
    }
    ssize_t r = ::read(fd_from_handle(h), buf, n);
    if (r < 0) {
        if (done) *done = 0;
        return 0;
    }
    if (done) *done = static_cast<uint32_t>(r);
    return 1;
}

int32_t write_file(void* h, const void* buf, uint32_t n, uint32_t* done, void*) {
    FaultSwitches& f = host_state().faults;
    if (done) *done = 0;
    FaultHit hit = count_call(HostCall::Write, journal_handle_path(h));
    if (f.write_fails || hit == FaultHit::Fail) {
        journal_written(h, false);
        return 0;
    }
    bool half = f.short_write || hit == FaultHit::Short;
    journal_written(h, !half || n == 0);
    uint32_t want = half ? n / 2 : n;
    const char* p = static_cast<const char*>(buf);
    uint32_t total = 0;
    while (total < want) {
        ssize_t r = ::write(fd_from_handle(h), p + total, want - total);
        if (r <= 0) return 0;
        total += static_cast<uint32_t>(r);
    }
    if (done) *done = total;
    return 1;
}

int32_t flush_file(void* h) {
    if (count_call(HostCall::Flush, journal_handle_path(h)) != FaultHit::None) return 0;
    return ::fsync(fd_from_handle(h)) == 0 ? 1 : 0;
}
// A failing close still lets the handle go, as the handle is gone either way.
int32_t close_handle(void* h) {
    bool fails = count_call(HostCall::Close, journal_handle_path(h)) != FaultHit::None;
    bool closed = ::close(fd_from_handle(h)) == 0;
    journal_closed(h);
    return closed && !fails ? 1 : 0;
}

// A thread's id does not change while it runs: asked of the kernel once per
// thread (the runtime asks every tick, as GetCurrentThreadId is cheap), and
// again after a fork, where the child's thread has an id of its own.
namespace {
std::atomic<uint32_t> g_forks{0};
void count_fork() { g_forks.fetch_add(1, std::memory_order_relaxed); }
}  // namespace
uint32_t thread_id() {
    static const int registered = pthread_atfork(nullptr, nullptr, count_fork);
    (void)registered;
    thread_local uint32_t id = 0, forks = 0;
    const uint32_t now = g_forks.load(std::memory_order_relaxed);
    if (id == 0 || forks != now) {
        id = static_cast<uint32_t>(::syscall(SYS_gettid));
        forks = now;
    }
    return id;
}
uint64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}
uint32_t process_id() { return static_cast<uint32_t>(::getpid()); }
void sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The exclusive-lock contract on a pointer-sized word that starts at zero.
void lock_exclusive(void* word) {
    auto* w = reinterpret_cast<uintptr_t*>(word);
    for (unsigned spins = 0;; ++spins) {
        uintptr_t expected = 0;
        if (__atomic_compare_exchange_n(w, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
        if (spins > 64) sched_yield();
    }
}
void unlock_exclusive(void* word) { __atomic_store_n(reinterpret_cast<uintptr_t*>(word), 0, __ATOMIC_RELEASE); }

int64_t real_counter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}
int64_t real_frequency() { return 10'000'000; }

void debug_output(const char*) {}
void* frame_handler() { return nullptr; }
size_t block_size(void* p) { return p ? ::malloc_usable_size(p) : 0; }

}  // namespace sim::platform
