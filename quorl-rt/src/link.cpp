// The link record and game table exports, and the host services behind them.
#include "link.h"

#include <atomic>

using namespace quorl;

// The link record opens the library's writable data (the plain .data section
// comes before every per-object one, and this file is linked first); only its
// magic and version are set by the image, the host fills the rest.
extern "C" {
__attribute__((visibility("default"), aligned(8), section(".data"))) constinit HostLink QUORL_LINK = {
    {'Q', 'O', 'R', 'L', 'L', 'N', 'K', '1'}, kLinkVersion, 0, 0, 0, 0, 0, 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, {}};
__attribute__((visibility("default"))) constinit const GameTable* QUORL_GAME_TABLE = nullptr;
}

namespace quorl::rt {

namespace {
constinit std::atomic<HostLink*> g_link{nullptr};
constinit std::atomic<const GameTable*> g_game_table{nullptr};

bool magic_is(const char* field, const char (&magic)[8]) {
    // The host may not be linked yet, so this cannot use the compare service.
    for (int i = 0; i < 8; ++i)
        if (field[i] != magic[i]) return false;
    return true;
}
}  // namespace

void record_link() { g_link.store(&QUORL_LINK, std::memory_order_release); }

bool link_record_valid() {
    // Asked on every tick: the record is 8-aligned, so its magic is one word.
    const volatile HostLink& l = QUORL_LINK;
    uint64_t want;
    __builtin_memcpy(&want, kLinkMagic, 8);
    return *reinterpret_cast<const volatile uint64_t*>(l.magic) == want && l.host_ready != 0;
}

bool link_ok() { return g_link.load(std::memory_order_acquire) != nullptr && link_record_valid(); }

const GameTable* game_table() { return g_game_table.load(std::memory_order_acquire); }

void validate_game_table() {
    const GameTable* t = *const_cast<const GameTable* const volatile*>(&QUORL_GAME_TABLE);
    if (t != nullptr && magic_is(t->magic, kGameTableMagic) && t->version == kGameTableVersion)
        g_game_table.store(t, std::memory_order_release);
}

void* host_alloc(size_t size) { return QUORL_LINK.alloc->entry(size); }
void host_free(void* block) { QUORL_LINK.free->entry(block); }
void* host_realloc(void* block, size_t size) { return QUORL_LINK.realloc->entry(block, size); }

void copy_bytes(void* dst, const void* src, size_t n) {
    if (n != 0) QUORL_LINK.copy_bytes->entry(dst, src, n);
}
void move_bytes(void* dst, const void* src, size_t n) {
    if (n != 0) QUORL_LINK.move_bytes->entry(dst, src, n);
}
void fill_bytes(void* dst, uint8_t byte, size_t n) {
    if (n != 0) QUORL_LINK.fill_bytes->entry(dst, byte, n);
}
bool bytes_equal(const void* a, const void* b, size_t n) {
    return n == 0 || QUORL_LINK.compare_bytes->entry(a, b, n) == 0;
}

uint32_t current_thread_id() { return QUORL_LINK.current_thread_id->entry(); }
void sleep_ms(uint32_t ms) { QUORL_LINK.sleep_ms->entry(ms); }
void lock(void* lock_word) { QUORL_LINK.lock_exclusive->entry(lock_word); }
void unlock(void* lock_word) { QUORL_LINK.unlock_exclusive->entry(lock_word); }
void debug_output(const char* text) { QUORL_LINK.debug_output->entry(text); }

uint64_t us_from_counter(int64_t counter, int64_t frequency) {
    if (frequency < 1) return 0;
    const uint64_t c = static_cast<uint64_t>(counter), f = static_cast<uint64_t>(frequency);
    // c = q f + r: c × 10^6 / f = q × 10^6 + r × 10^6 / f exactly (modulo
    // 2^64 as the wide result is truncated), in 64-bit divisions while
    // r × 10^6 fits (any frequency up to 2^44 counts a second).
    if (f <= (uint64_t{1} << 44)) return (c / f) * 1000000u + (c % f) * 1000000u / f;
    unsigned __int128 wide = static_cast<unsigned __int128>(c) * 1000000u;
    return static_cast<uint64_t>(wide / f);
}

int64_t perf_frequency() {
    int64_t frequency = 0;
    QUORL_LINK.perf_frequency->entry(&frequency);
    return frequency;
}

int64_t perf_counter() {
    int64_t counter = 0;
    QUORL_LINK.perf_counter->entry(&counter);
    return counter;
}

uint64_t now_us_at(int64_t frequency) { return us_from_counter(perf_counter(), frequency); }

uint64_t us_between(int64_t start, int64_t end, int64_t frequency) {
    // The difference taken modulo 2^64: no signed overflow, whatever the readings.
    return end > start ? us_from_counter(static_cast<int64_t>(static_cast<uint64_t>(end) - static_cast<uint64_t>(start)),
                                         frequency)
                       : 0;
}

uint64_t now_us() { return now_us_at(perf_frequency()); }

void host_abort() {
    QUORL_LINK.abort->entry();
    for (;;) __builtin_ia32_pause();
}

}  // namespace quorl::rt

#ifndef _WIN32
// A library-local name for the record, so that the entry assembly can address
// it PC-relative without going through the symbol table (on Windows the image
// addresses its own data directly).
extern "C" __attribute__((visibility("hidden"), alias("QUORL_LINK"))) HostLink quorl_link_record;
#endif
