// The test host for unit tests that link the library's code statically: the
// simulated host's services installed in the test binary's own link record.
#pragma once

#include <string>

namespace quorl::test {

// Fills QUORL_LINK with quorl-sim's services (idempotent) and marks the link
// as recorded, so runtime code can allocate, lock, log and read the clock.
void install_test_host();

}  // namespace quorl::test
