// sim/host, with sim/platform the lowest layer of quorl-sim: the host
// loader's side of a mod's link record (its services and the game facts it
// writes), the game's imported functions (wincompat.h), the services' journal,
// the program's own paths and small text helpers. It uses nothing else of
// sim/; unit tests link it as their test host.
//
// The host side of quorl-sim: the services a host loader places in a mod's
// link record, and the facts about the game it writes there.
//
// Services are plain function pointers without a context argument, so their
// state (the virtual clock, injected faults, the game's path) is process-wide:
// one Host per process.
#pragma once

#include "host_link.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

enum class ClockMode { Virtual, Real };

// The host calls that are counted, so that one of them can be made to fail at
// its Nth call: the file services (the link's and the game's imported ones)
// and the allocation services (alloc and realloc count as one).
enum class HostCall { Create, Read, Write, Flush, Close, Move, Delete, FolderCreate, Alloc };
inline constexpr size_t kHostCallCount = 9;
const char* host_call_name(HostCall c);

// File-service faults a test can switch on, to see the mod's storage cope.
struct FaultSwitches {
    std::atomic<bool> create_fails{false};       // host_create_file for writing fails
    std::atomic<bool> write_fails{false};        // host_write_file fails
    std::atomic<bool> short_write{false};        // host_write_file writes half
    std::atomic<bool> folder_create_fails{false};// CreateDirectoryW fails
    std::atomic<bool> move_fails{false};         // MoveFileExW fails
    std::atomic<int> create_fail_after{-1};      // >= 0: creates that succeed before they fail
    // One call fails: the `nth_at`th (from 1) of the calls of `nth_call`
    // (a HostCall; -1: none) since the counts were last reset; with
    // nth_short that write writes half of its bytes and reports success.
    std::atomic<int> nth_call{-1};
    std::atomic<uint64_t> nth_at{0};
    std::atomic<bool> nth_short{false};

    // Every fault off again.
    void clear() {
        nth_call = -1;
        nth_at = 0;
        nth_short = false;
        create_fails = false;
        write_fails = false;
        short_write = false;
        folder_create_fails = false;
        move_fails = false;
        create_fail_after = -1;
    }
};

struct HostState {
    ClockMode clock = ClockMode::Virtual;
    std::atomic<int64_t> virtual_counter{1'000'000'000};  // starts at 100 s, like a running machine
    // Added to the counter in either mode: where the host's clock was made to
    // jump (a machine whose counter steps back after a sleep, a VM moved).
    std::atomic<int64_t> clock_offset_us{0};
    int64_t frequency = 10'000'000;                       // 10 MHz, as Windows reports
    std::u16string game_exe_path;                         // what module_file_name reports
    std::atomic<uint64_t> alloc_calls{0};
    std::atomic<uint64_t> free_calls{0};
    // Bytes of the blocks the allocation services handed out and not yet
    // freed (as the allocator sized them), and the most there ever were.
    int64_t live_bytes() const { return live_bytes_.load(std::memory_order_relaxed); }
    int64_t peak_bytes() const { return peak_bytes_.load(std::memory_order_relaxed); }
    void add_live_bytes(int64_t n);
    std::atomic<bool> abort_called{false};
    FaultSwitches faults;
    // Calls of each HostCall since the last reset_call_counts().
    std::atomic<uint64_t> calls[kHostCallCount] = {};
    void reset_call_counts() {
        for (auto& c : calls) c = 0;
    }
    std::string debug_text;                               // everything sent to debug_output
    // Called by the performance-counter service before it answers, if set:
    // lets a test hold a thread inside the runtime.
    std::function<void()> counter_hook;
    bool echo_debug = false;

private:
    std::atomic<int64_t> live_bytes_{0};
    std::atomic<int64_t> peak_bytes_{0};
};

HostState& host_state();

// Points every service field of `link` at this host's cells and writes the
// game facts; sets host_ready last.
struct LinkFacts {
    uint64_t game_base = 0;
    uint64_t game_input = 0;
    uint32_t game_timestamp = 0;
    uint32_t mod_position = 0;
    std::string embedded_config;  // at most 4096 bytes are copied
    bool ready = true;
};
void fill_link(quorl::HostLink& link, const LinkFacts& facts);

// What a counted call meets: nothing, a failure, or (a write) a short write.
enum class FaultHit { None, Fail, Short };
// Counts a call of `c` and tells whether the Nth-call fault strikes it;
// `target` (the file or folder) and `note` go into the journal when it does.
FaultHit count_call(HostCall c, const std::string& target, const char* note = "");

// Advances the virtual clock (no effect in real-time mode).
void advance_clock_us(int64_t us);
// Makes the performance counter jump by `us` (back when negative), in either
// clock mode; the world's own time goes on as before.
void jump_clock_us(int64_t us);
uint64_t clock_us();

// Game folder handling: the simulated game's executable lies in `dir`.
void set_game_dir(const std::string& dir);
std::string game_dir();
// A path of the host's services (UTF-16, as the runtime builds it: the game
// folder, then the mod's relative part with "\" between its parts) as UTF-8
// with "/" between the parts. The game folder's own name is taken as it is:
// on Linux a "\" in it is part of a folder's name. A path outside the game
// folder has every "\" made "/".
std::string host_file_path(const char16_t* path);

// The debugger-output text collected so far (thread-safe copy).
std::string debug_output_text();

// ---- the real time spent in file services ----
// The host's file services and the game's imported file functions wait for
// the disk (the log flushes every line), which is no work of the mod's; the
// host counts their real time per thread, so that a mod's cost can leave it out.
inline uint64_t real_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
namespace platform {
// The CPU time the calling thread has used so far (user and system), in ns.
uint64_t thread_cpu_ns();
}  // namespace platform
// Nanoseconds this thread has spent in file services so far, in real time
// and in its own CPU time.
uint64_t file_service_ns();
uint64_t file_service_cpu_ns();
void add_file_service_ns(uint64_t real, uint64_t cpu);

template <auto F>
struct TimedFileService;
template <class R, class... A, R (*F)(A...)>
struct TimedFileService<F> {
    static R call(A... args) {
        uint64_t start = real_ns(), start_cpu = platform::thread_cpu_ns();
        R result = F(args...);
        add_file_service_ns(real_ns() - start, platform::thread_cpu_ns() - start_cpu);
        return result;
    }
};
// A file service with the same signature whose real time is counted.
template <auto F>
inline constexpr auto timed_file_service = &TimedFileService<F>::call;

// ---- platform part (host_services_linux.cpp / host_services_win32.cpp) ----
namespace platform {
void* create_file(const char16_t* path, uint32_t access, uint32_t share, void* sec, uint32_t disposition,
                  uint32_t attributes, void* tmpl);
int32_t read_file(void* h, void* buf, uint32_t n, uint32_t* done, void* ov);
int32_t write_file(void* h, const void* buf, uint32_t n, uint32_t* done, void* ov);
int32_t flush_file(void* h);
int32_t close_handle(void* h);
uint32_t thread_id();
uint32_t process_id();
void sleep_ms(uint32_t ms);
void lock_exclusive(void* word);
void unlock_exclusive(void* word);
int64_t real_counter();
int64_t real_frequency();
void debug_output(const char* text);
void* frame_handler();
// The usable size of a block from malloc/realloc (0 for null).
size_t block_size(void* p);
}  // namespace platform

}  // namespace sim
