// The platform-neutral part of the simulated host: cells, clock, link filling.
#include "host.h"

#include "host_services_journal.h"
#include "text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sim {

namespace {
// Guards debug_text, because an append may move the string's storage while another thread is
// copying it.
std::mutex g_debug_mutex;

void* svc_alloc(size_t n) {
    HostState& h = host_state();
    h.alloc_calls.fetch_add(1, std::memory_order_relaxed);
    // The call is counted even when a planned fault makes it fail. In that case malloc is not
    // reached and the live byte total stays as it was.
    if (count_call(HostCall::Alloc, "") != FaultHit::None) return nullptr;
    // malloc on x86-64 (glibc and the Windows CRT) returns 16-byte aligned blocks,
    // which is what the runtime relies on.
    void* p = std::malloc(n);
    h.add_live_bytes(static_cast<int64_t>(platform::block_size(p)));
    return p;
}
void svc_free(void* p) {
    if (!p) return;
    HostState& h = host_state();
    h.free_calls.fetch_add(1, std::memory_order_relaxed);
    // The size has to be read before the block is freed, since afterwards the pointer may no
    // longer be used. It is the same measure that svc_alloc added, so the two cancel out.
    h.add_live_bytes(-static_cast<int64_t>(platform::block_size(p)));
    std::free(p);
}
void* svc_realloc(void* p, size_t n) {
    HostState& h = host_state();
    h.alloc_calls.fetch_add(1, std::memory_order_relaxed);
    // A planned fault returns before realloc runs, so the caller still owns the old block, just as
    // after a real failure.
    if (count_call(HostCall::Alloc, "") != FaultHit::None) return nullptr;
    // Taken before realloc, which may free or move the block. Only the difference is booked:
    // growing from 64 to 96 bytes adds 32.
    int64_t old_size = static_cast<int64_t>(platform::block_size(p));
    void* q = std::realloc(p, n);
    // A failed realloc leaves the old block as it was; realloc to 0 may free it.
    if (q || n == 0) h.add_live_bytes(static_cast<int64_t>(platform::block_size(q)) - old_size);
    return q;
}
void svc_abort() {
    host_state().abort_called = true;
    std::fprintf(stderr, "quorl-sim: the mod called abort\n");
    // _Exit runs no exit handlers or static destructors and need not flush streams, so the message
    // is flushed by hand.
    std::fflush(stderr);
    std::_Exit(134);
}
void* svc_copy(void* d, const void* s, size_t n) { return std::memcpy(d, s, n); }
void* svc_move(void* d, const void* s, size_t n) { return std::memmove(d, s, n); }
void* svc_fill(void* d, int b, size_t n) { return std::memset(d, b, n); }
int32_t svc_compare(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }
int64_t counter_frequency(const HostState& h) {
    // counter_value picks its source by the same clock mode. The two must agree, or ticks would be
    // converted with the wrong rate.
    return h.clock == ClockMode::Virtual ? h.frequency : platform::real_frequency();
}
int64_t counter_value(const HostState& h) {
    int64_t c = h.clock == ClockMode::Virtual ? h.virtual_counter.load() : platform::real_counter();
    const int64_t offset_us = h.clock_offset_us.load();
    if (offset_us == 0) return c;  // the common case, without the wide division
    // The offset is in microseconds and becomes ticks here: 1,500,000 us at 10,000,000 ticks per
    // second adds 15,000,000. The product is formed in 128 bits because at that rate 64 bits would
    // overflow for offsets beyond about ten days.
    return c + static_cast<int64_t>(static_cast<__int128>(offset_us) * counter_frequency(h) / 1'000'000);
}
int32_t svc_counter(int64_t* out) {
    HostState& h = host_state();
    // The hook runs before the counter is read, so a hook that moves the clock already affects the
    // value this call returns.
    if (h.counter_hook) h.counter_hook();
    *out = counter_value(h);
    return 1;
}
int32_t svc_frequency(int64_t* out) {
    *out = counter_frequency(host_state());
    return 1;
}
void svc_debug(const char* text) {
    {
        // The lock covers only the append. Echoing and the platform's output happen outside it, so
        // slow output does not hold up other threads here.
        std::lock_guard<std::mutex> g(g_debug_mutex);
        host_state().debug_text += text;
    }
    if (host_state().echo_debug) std::fputs(text, stderr);
    platform::debug_output(text);
}
uint32_t svc_module_file_name(void*, char16_t* buf, uint32_t cap) {
    const std::u16string& p = host_state().game_exe_path;
    if (cap == 0) return 0;
    // GetModuleFileNameW contract: truncates and returns the capacity when too small.
    size_t n = p.size() < cap ? p.size() : cap - 1;
    std::memcpy(buf, p.data(), n * 2);
    buf[n] = 0;
    return p.size() < cap ? static_cast<uint32_t>(n) : cap;
}

// One cell per service; the link record points at these.
quorl::ServiceCell<quorl::svc::Alloc> c_alloc{svc_alloc};
quorl::ServiceCell<quorl::svc::Free> c_free{svc_free};
quorl::ServiceCell<quorl::svc::Realloc> c_realloc{svc_realloc};
quorl::ServiceCell<quorl::svc::Abort> c_abort{svc_abort};
quorl::ServiceCell<quorl::svc::CopyBytes> c_copy{svc_copy};
// Copy and move share one service type, so the compiler would not notice them swapped. Only
// svc_move allows overlapping ranges.
quorl::ServiceCell<quorl::svc::CopyBytes> c_move{svc_move};
quorl::ServiceCell<quorl::svc::FillBytes> c_fill{svc_fill};
quorl::ServiceCell<quorl::svc::CompareBytes> c_compare{svc_compare};
// Empty until fill_link sets the entry, because the platform's handler is fetched at run time.
quorl::ServiceCell<void()> c_frame{nullptr};
quorl::ServiceCell<quorl::svc::ThreadId> c_tid{platform::thread_id};
quorl::ServiceCell<quorl::svc::SleepMs> c_sleep{platform::sleep_ms};
quorl::ServiceCell<quorl::svc::Lock> c_lock{platform::lock_exclusive};
quorl::ServiceCell<quorl::svc::Lock> c_unlock{platform::unlock_exclusive};
quorl::ServiceCell<quorl::svc::PerfQuery> c_counter{svc_counter};
quorl::ServiceCell<quorl::svc::PerfQuery> c_frequency{svc_frequency};
quorl::ServiceCell<quorl::svc::DebugOutput> c_debug{svc_debug};
quorl::ServiceCell<quorl::svc::CreateFile> c_create{timed_file_service<platform::create_file>};
quorl::ServiceCell<quorl::svc::ReadFile> c_read{timed_file_service<platform::read_file>};
quorl::ServiceCell<quorl::svc::WriteFile> c_write{timed_file_service<platform::write_file>};
quorl::ServiceCell<quorl::svc::FlushFile> c_flush{timed_file_service<platform::flush_file>};
quorl::ServiceCell<quorl::svc::CloseHandle> c_close{timed_file_service<platform::close_handle>};
quorl::ServiceCell<quorl::svc::ModuleFileName> c_module{svc_module_file_name};
}  // namespace

// Both totals belong to the calling thread and only grow here, so the cost of a stretch of work is
// the difference between two readings on the same thread.
thread_local uint64_t t_file_service_ns = 0;
thread_local uint64_t t_file_service_cpu_ns = 0;
uint64_t file_service_ns() { return t_file_service_ns; }
uint64_t file_service_cpu_ns() { return t_file_service_cpu_ns; }
void add_file_service_ns(uint64_t real, uint64_t cpu) {
    t_file_service_ns += real;
    t_file_service_cpu_ns += cpu;
}

const char* host_call_name(HostCall c) {
    // Indexed by the enum's value, so the order must follow HostCall. count_call builds a
    // std::string from the result, which must therefore not be null.
    constexpr const char* kNames[kHostCallCount] = {"create", "read", "write", "flush", "close",
                                                    "move", "delete", "folder", "alloc"};
    return kNames[static_cast<size_t>(c)];
}

FaultHit count_call(HostCall c, const std::string& target, const char* note) {
    HostState& h = host_state();
    // fetch_add returns the count before this call, so the 1 makes n start at 1. Each kind of call
    // has its own counter, which advances whether or not a fault is planned.
    uint64_t n = h.calls[static_cast<size_t>(c)].fetch_add(1, std::memory_order_relaxed) + 1;
    FaultSwitches& f = h.faults;
    // The match is on equality, so with nth_at at 3 the third call of that kind fails and the
    // fourth goes through again.
    if (f.nth_call.load(std::memory_order_relaxed) != static_cast<int>(c) || f.nth_at.load() != n)
        return FaultHit::None;
    // Only a write can be cut short; for other kinds nth_short is ignored and the call fails
    // outright. The journal label for a third write cut short begins "write (short) #3", followed
    // by note, which must not be null.
    bool half = c == HostCall::Write && f.nth_short;
    journal_fault(std::string(host_call_name(c)) + (half ? " (short)" : "") + " #" + std::to_string(n) + note, target);
    return half ? FaultHit::Short : FaultHit::Fail;
}

void HostState::add_live_bytes(int64_t n) {
    // fetch_add returns the old total, so n is added again to get the total right after this
    // change, unaffected by what other threads add later.
    int64_t now = live_bytes_.fetch_add(n, std::memory_order_relaxed) + n;
    int64_t peak = peak_bytes_.load(std::memory_order_relaxed);
    // A failed exchange reloads peak with the current value, so the loop ends either when this
    // total is stored or when another thread has recorded one at least as high. The peak thus
    // never goes down here.
    while (now > peak && !peak_bytes_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

HostState& host_state() {
    // Built on first use and exactly once, even when several threads arrive together, so services
    // can call this without a set-up step.
    static HostState state;
    return state;
}

void fill_link(quorl::HostLink& link, const LinkFacts& f) {
    c_frame.entry = reinterpret_cast<void (*)()>(platform::frame_handler());
    link.game_base = f.game_base;
    link.game_input = f.game_input;
    link.game_timestamp = f.game_timestamp;
    link.mod_position = f.mod_position;
    // The cells have static storage, so these pointers stay valid for the whole run, and each link
    // filled here shares the same cells.
    link.alloc = &c_alloc;
    link.free = &c_free;
    link.realloc = &c_realloc;
    link.abort = &c_abort;
    link.copy_bytes = &c_copy;
    link.move_bytes = &c_move;
    link.fill_bytes = &c_fill;
    link.compare_bytes = &c_compare;
    link.frame_handler = &c_frame;
    link.current_thread_id = &c_tid;
    link.sleep_ms = &c_sleep;
    link.lock_exclusive = &c_lock;
    link.unlock_exclusive = &c_unlock;
    link.perf_counter = &c_counter;
    link.perf_frequency = &c_frequency;
    link.debug_output = &c_debug;
    link.host_create_file = &c_create;
    link.host_read_file = &c_read;
    link.host_write_file = &c_write;
    link.host_flush_file = &c_flush;
    link.host_close_handle = &c_close;
    link.module_file_name = &c_module;
    // Cleared first so that a shorter config is followed by zeros and nothing of an earlier fill
    // remains. A longer one is cut at kEmbeddedConfigSize, and one that fills the space has no
    // zero after it.
    std::memset(link.embedded_config, 0, sizeof link.embedded_config);
    std::memcpy(link.embedded_config, f.embedded_config.data(),
                f.embedded_config.size() < quorl::kEmbeddedConfigSize ? f.embedded_config.size()
                                                                      : quorl::kEmbeddedConfigSize);
    // Must stay the last write. The release order makes all fields above visible to a thread that
    // reads host_ready with acquire order and sees 1.
    __atomic_store_n(&link.host_ready, f.ready ? 1u : 0u, __ATOMIC_RELEASE);
}

void advance_clock_us(int64_t us) {
    HostState& h = host_state();
    // Whole ticks per microsecond are used: at 10,000,000 per second, 5 us adds 50. The result is
    // exact only for frequencies that are a multiple of 1,000,000. In real-clock mode
    // counter_value does not read this counter.
    h.virtual_counter.fetch_add(us * (h.frequency / 1'000'000));
}

// Unlike advance_clock_us this shifts the real clock as well as the virtual one. Jumps add up, and
// a negative one moves time back.
void jump_clock_us(int64_t us) { host_state().clock_offset_us.fetch_add(us); }

uint64_t clock_us() {
    HostState& h = host_state();
    int64_t c = counter_value(h);
    int64_t f = counter_frequency(h);
    // Multiplying before dividing keeps the fraction of a second, and 128 bits hold the product,
    // which at 10,000,000 ticks per second would outgrow 64 bits after about ten days.
    return static_cast<uint64_t>(static_cast<__int128>(c) * 1'000'000 / f);
}

namespace {
std::string g_game_dir;
std::u16string widen(const std::string& s) {
    // Paths handed around here are ASCII or UTF-8; decode UTF-8 properly.
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        // The lead byte gives the length, and each following byte adds six bits: C3 A9 becomes (3
        // << 6) | 0x29 = 0xE9. The size checks keep a sequence cut off at the end from reading
        // past the string; its bytes become U+FFFD.
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c >> 5) == 6 && i + 1 < s.size()) { cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F); len = 2; }
        else if ((c >> 4) == 14 && i + 2 < s.size()) { cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F); len = 3; }
        else if (i + 3 < s.size()) { cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F); len = 4; }
        else { cp = 0xFFFD; len = 1; }
        // Code points above the 16-bit range need a surrogate pair. U+1F600 leaves 0xF600, whose
        // upper ten bits give D83D and lower ten DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}
}  // namespace

void set_game_dir(const std::string& dir) {
    g_game_dir = dir;
#ifdef _WIN32
    const char* sep = "\\";
#else
    const char* sep = "/";
#endif
    std::string exe = dir;
    // Either separator counts as present on both platforms, and an empty folder gets none, so the
    // path is then just the file name.
    if (!exe.empty() && exe.back() != '/' && exe.back() != '\\') exe += sep;
    exe += "game.exe";
    host_state().game_exe_path = widen(exe);
}

std::string game_dir() { return g_game_dir; }

std::string host_file_path(const char16_t* path) {
    std::string p = utf8_from_utf16(path);
    size_t keep = 0;
#ifndef _WIN32
    // Outside Windows a backslash can be part of a folder's real name, so the game folder's own
    // prefix is kept as it is and only the rest is converted. Trailing slashes are dropped first
    // so that the next character can be tested as a separator.
    std::string root = g_game_dir;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The separator test stops a folder /tmp/g from matching /tmp/game/x. The size test ensures
    // that there is a character to look at.
    if (!root.empty() && p.size() > root.size() && p.compare(0, root.size(), root) == 0 &&
        (p[root.size()] == '/' || p[root.size()] == '\\'))
        keep = root.size();
#endif
    std::replace(p.begin() + static_cast<std::ptrdiff_t>(keep), p.end(), '\\', '/');
    return p;
}

std::string debug_output_text() {
    // The copy returned is made while the lock is held, so the caller can read it while other
    // threads go on appending.
    std::lock_guard<std::mutex> g(g_debug_mutex);
    return host_state().debug_text;
}

}  // namespace sim
