// The simulated host's own bookkeeping: the live bytes of its allocation
// service and the file faults a test or the fault matrix switches on.
#include "test_host.h"

#include "host.h"
#include "link.h"
#include "memory.h"

#include <gtest/gtest.h>

namespace {

using namespace quorl::rt;

TEST(HostAllocation, LiveBytesFollowAllocReallocAndFree) {
    quorl::test::install_test_host();
    sim::HostState& h = sim::host_state();
    const int64_t before = h.live_bytes();
    void* p = mem_alloc(100, 16);
    const int64_t after_alloc = h.live_bytes();
    EXPECT_GE(after_alloc - before, 100) << "at least the bytes asked for";
    p = mem_realloc(p, 100, 10'000, 16);
    EXPECT_GE(h.live_bytes() - before, 10'000);
    EXPECT_GE(h.peak_bytes(), h.live_bytes());
    const int64_t peak = h.peak_bytes();
    mem_free(p, 16);
    EXPECT_EQ(h.live_bytes(), before) << "a freed block leaves nothing behind";
    EXPECT_EQ(h.peak_bytes(), peak) << "the peak stays where it was";
}

}  // namespace
