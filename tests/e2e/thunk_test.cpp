// quorl_input_hook stands between the game's caller and the game's own
// cheat-input function: every argument register must reach the game's
// function exactly as the caller set it, and its result must reach the caller.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

extern "C" {
// 8 vector registers (16 bytes each), then the integer registers.
struct Regs {
    uint8_t xmm[8][16];
    uint64_t gpr[7];
};
Regs regs_in;
Regs regs_out;
uint64_t regs_call(void* hook);
void regs_game();
}

namespace {

#ifdef _WIN32
constexpr int kXmmArgs = 4, kGprArgs = 4;  // rcx rdx r8 r9, xmm0-3
#else
constexpr int kXmmArgs = 8, kGprArgs = 7;  // rdi rsi rdx rcx r8 r9 and rax, xmm0-7
#endif

// The library in a session whose hook ends in `game_function` instead of the
// simulated game's own.
void start_with_game_function(sim::Session& s, const char* test, void* game_function) {
    sim::SessionOptions o;
    o.game_dir = e2e::fresh_game_dir(test);
    o.mods = {e2e::mod_path()};
    std::string err;
    ASSERT_TRUE(s.start(o, &err)) << err;
    s.mod(0).link->game_input = reinterpret_cast<uint64_t>(game_function);
}

TEST(Thunk, ArgumentRegistersAndResultPassThrough) {
    sim::Session s;
    start_with_game_function(s, "thunk_registers", reinterpret_cast<void*>(&regs_game));

    // The first call starts the runtime, the later ones tick it: both paths
    // must leave the registers alone.
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        for (int r = 0; r < 8; ++r)
            for (int b = 0; b < 16; ++b) regs_in.xmm[r][b] = static_cast<uint8_t>(0x10 * r + b + call);
        for (int r = 0; r < 7; ++r) regs_in.gpr[r] = 0xA5A5000000000000ull + (uint64_t(r) << 32) + call;
        std::memset(&regs_out, 0, sizeof regs_out);
        EXPECT_EQ(regs_call(s.mod(0).input_hook), 0x1122334455667788ull);
        for (int r = 0; r < kXmmArgs; ++r)
            EXPECT_EQ(std::memcmp(regs_in.xmm[r], regs_out.xmm[r], 16), 0) << "xmm" << r;
        for (int r = 0; r < kGprArgs; ++r) EXPECT_EQ(regs_out.gpr[r], regs_in.gpr[r]) << "argument register " << r;
        sim::advance_clock_us(16000);
    }
    EXPECT_EQ(s.mod(0).unload(), 0);
}

// The game's function is jumped to, not called: it returns straight to the
// hook's caller, so it sees the same return address as when that caller
// calls it directly.
void* g_seen_return = nullptr;
volatile uint64_t g_sink = 0;

__attribute__((noinline)) uint64_t return_game(uint64_t a, uint64_t, uint64_t, uint64_t) {
    g_seen_return = __builtin_return_address(0);
    return a ^ 0x5A;
}

using GameFn = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t);

// One call site for both callees; the store after the call keeps it a call.
__attribute__((noinline)) uint64_t call_through(GameFn f, uint64_t a) {
    uint64_t r = f(a, 0, 0, 0);
    g_sink = r;
    return r;
}

TEST(Thunk, TheGameFunctionReturnsStraightToTheCaller) {
    sim::Session s;
    start_with_game_function(s, "thunk_return", reinterpret_cast<void*>(&return_game));

    ASSERT_EQ(call_through(&return_game, 1), 1u ^ 0x5A);
    void* direct = g_seen_return;
    auto hook = reinterpret_cast<GameFn>(s.mod(0).input_hook);
    for (int call = 0; call < 3; ++call) {  // the start, then ticks
        SCOPED_TRACE(call);
        g_seen_return = nullptr;
        EXPECT_EQ(call_through(hook, 100 + call), (100u + call) ^ 0x5A);
        EXPECT_EQ(g_seen_return, direct);
        sim::advance_clock_us(16000);
    }
    EXPECT_EQ(s.mod(0).unload(), 0);
}

}  // namespace
