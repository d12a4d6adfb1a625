// The host services as the runtime uses them: the clock's 128-bit arithmetic
// and allocation with alignments above what the host guarantees.
#include "test_host.h"

#include "host.h"
#include "link.h"
#include "memory.h"
#include "vec.h"

#include <gtest/gtest.h>

namespace {

using namespace quorl::rt;

TEST(Clock, MicrosecondsFromTheCounter) {
    struct {
        int64_t counter, frequency;
        uint64_t us;
    } cases[] = {
        {10'000'000, 10'000'000, 1'000'000},
        {15, 10'000'000, 1},                                   // rounds down
        {int64_t(1) << 62, 10'000'000, 461168601842738790ull},  // the product overflows 64 bits
        {123456789, 3'579'545, 34489520},                       // the old ACPI timer rate
        {5, 0, 0},
        {5, -1, 0},
    };
    for (auto& c : cases) EXPECT_EQ(us_from_counter(c.counter, c.frequency), c.us) << c.counter << "/" << c.frequency;

    // Every counter, negative ones too (read as unsigned), at frequencies on
    // both sides of 2^44: the wide product's quotient, truncated to 64 bits.
    uint64_t x = 7;
    for (int i = 0; i < 200000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const int64_t counter = static_cast<int64_t>(x >> (x % 64));
        const int shift = static_cast<int>((x >> 20) % 63);
        const int64_t frequency = static_cast<int64_t>((x >> 7) >> (62 - shift) | 1);
        const unsigned __int128 wide = static_cast<unsigned __int128>(static_cast<uint64_t>(counter)) * 1000000u;
        ASSERT_EQ(us_from_counter(counter, frequency), static_cast<uint64_t>(wide / static_cast<uint64_t>(frequency)))
            << counter << "/" << frequency;
    }
}

TEST(Clock, AClockThatWentBackCountsAsNoTimePassing) {
    static_assert(elapsed(40, 100) == 60);
    static_assert(elapsed(100, 100) == 0);
    // Plain unsigned subtraction would wrap to a huge time here.
    static_assert(elapsed(100, 40) == 0);
    static_assert(elapsed(UINT64_MAX, 0) == 0);
}

TEST(Clock, ASpanOfTheCounterIsConvertedOnce) {
    struct {
        int64_t start, end, frequency;
        uint64_t us;
    } cases[] = {
        {1'000'000'000, 1'000'000'015, 10'000'000, 1},  // 1.5 us: rounds down
        {1'000'000'009, 1'000'000'011, 10'000'000, 0},  // across a microsecond of the clock, but 0.2 us long
        {1'000'000'000, 1'010'000'000, 10'000'000, 1'000'000},
        {0, INT64_MAX, 10'000'000, 922337203685477580ull},  // the product overflows 64 bits
        {-5, 5, 1'000'000, 10},                            // no signed overflow either side of 0
        {INT64_MIN, INT64_MAX, 1ll << 50, 16383999999},   // the span as unsigned: 2^64 - 1 ticks
        {100, 100, 10'000'000, 0},
        {100, 40, 10'000'000, 0},  // the clock went back
        {0, 10'000'000, 0, 0},     // no usable frequency
        {0, 10'000'000, -1, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(us_between(c.start, c.end, c.frequency), c.us) << c.start << ".." << c.end << "/" << c.frequency;

    // The host's counter as the runtime reads it.
    quorl::test::install_test_host();
    const int64_t before = perf_counter();
    sim::advance_clock_us(250);
    EXPECT_EQ(us_between(before, perf_counter(), perf_frequency()), 250u);
}

TEST(Memory, AlignmentsAboveSixteenKeepTheHostBlockBelowTheAddress) {
    quorl::test::install_test_host();
    for (size_t align : {32u, 64u, 4096u}) {
        uint64_t allocs = sim::host_state().alloc_calls, frees = sim::host_state().free_calls;
        void* p = mem_alloc(100, align);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
        fill_bytes(p, 0xAB, 100);
        p = mem_realloc(p, 100, 5000, align);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
        EXPECT_EQ(static_cast<uint8_t*>(p)[99], 0xAB) << "the old bytes survive the move";
        mem_free(p, align);
        // One host block for the first allocation and one for the growth. The growth frees the old
        // block and mem_free the new one, which makes two frees as well.
        EXPECT_EQ(sim::host_state().alloc_calls - allocs, 2u);
        EXPECT_EQ(sim::host_state().free_calls - frees, 2u) << "each host block is freed once, by its own address";
    }
}

TEST(Memory, ClearKeepsCapacity) {
    quorl::test::install_test_host();
    Vec<int> v;
    for (int i = 0; i < 100; ++i) v.push(i);
    // Read after the vector has grown to 100, so the second fill must fit the room it already has.
    uint64_t allocs = sim::host_state().alloc_calls;
    v.clear();
    for (int i = 0; i < 100; ++i) v.push(i);
    EXPECT_EQ(sim::host_state().alloc_calls, allocs);
    v.remove_if([](int x) { return x % 2 == 0; });
    ASSERT_EQ(v.size(), 50u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v.back(), 99);
}

}  // namespace
