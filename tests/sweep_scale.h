// How far the random sweeps of the arithmetic tests shrink: they check
// arithmetic, not threads, so under a sanitizer they run a twentieth of their
// cases to keep those builds' test runs short.
#pragma once

namespace quorl::test {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kSweep = 20;
#else
inline constexpr int kSweep = 1;
#endif

}  // namespace quorl::test
