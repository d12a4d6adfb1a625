// Access to the host's link record: its validity, its services and the one
// clock of the runtime. Every other module reaches the host through here.
#pragma once

#include "host_link.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {
extern quorl::HostLink QUORL_LINK;
extern const quorl::GameTable* QUORL_GAME_TABLE;
}

// Functions the library keeps to itself. A PE image exports only what its
// .def file lists, so there the attribute is not needed (nor supported).
#ifdef _WIN32
#define QUORL_LOCAL
#else
#define QUORL_LOCAL __attribute__((visibility("hidden")))
#endif

namespace quorl::rt {

inline HostLink& host() { return QUORL_LINK; }

// Records the link record's address; done by the first start of the runtime.
void record_link();
// True once the address is recorded, the magic reads "QORLLNK1" and the host
// marked the record ready.
bool link_ok();
// The magic and ready checks alone, for the entry points before the record is
// recorded.
bool link_record_valid();

// The game table last seen valid at an entry point, or null.
const GameTable* game_table();
void validate_game_table();

// Raw host allocation; null on failure (callers decide whether that is fatal).
void* host_alloc(size_t size);
void host_free(void* block);
void* host_realloc(void* block, size_t size);

void copy_bytes(void* dst, const void* src, size_t n);
void move_bytes(void* dst, const void* src, size_t n);
void fill_bytes(void* dst, uint8_t byte, size_t n);
// All byte-string equality tests of the runtime go through the host's compare.
bool bytes_equal(const void* a, const void* b, size_t n);

uint32_t current_thread_id();
void sleep_ms(uint32_t ms);
void lock(void* lock_word);
void unlock(void* lock_word);
void debug_output(const char* text);

// Microseconds from the host's performance counter, 0 when the frequency reads
// below 1. The 128-bit intermediate keeps long uptimes exact.
uint64_t now_us();
inline uint64_t now_ms() { return now_us() / 1000; }
// The performance counter's frequency and a reading of the clock at a known
// frequency: two readings in one call (a cost measured from start to end)
// need the frequency once. now_us() is now_us_at(perf_frequency()).
int64_t perf_frequency();
uint64_t now_us_at(int64_t frequency);
// The performance counter itself, and the microseconds from one reading of it
// to a later one, converted once (0 when `end` is not later, or when the
// frequency reads below 1): a span measured without two conversions.
int64_t perf_counter();
uint64_t us_between(int64_t start, int64_t end, int64_t frequency);
// The time from `start` to `end`, two readings of the runtime clock in one
// unit. A clock that went backwards counts as no time passing: every
// subtraction of clock values goes through here.
constexpr uint64_t elapsed(uint64_t start, uint64_t end) { return end > start ? end - start : 0; }
uint64_t us_from_counter(int64_t counter, int64_t frequency);

// The host's abort service; never returns (spins if the host's does).
[[noreturn]] void host_abort();

// Low 16 bits of mod_position: this copy's index; high 16 bits: the count, 0 read as 1.
inline uint32_t mod_index() { return QUORL_LINK.mod_position & 0xFFFF; }
inline uint32_t mod_count() {
    uint32_t n = QUORL_LINK.mod_position >> 16;
    return n == 0 ? 1 : n;
}

// RAII guard for a host lock word.
class LockGuard {
public:
    explicit LockGuard(void* word) : m_word(word) { lock(m_word); }
    ~LockGuard() { unlock(m_word); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    void* m_word;
};

}  // namespace quorl::rt
