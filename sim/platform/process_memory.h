// quorl-sim's own memory as the system sees it: the resident set of this
// process, for the soak's check that long sessions stay bounded.
#pragma once

#include <cstdint>

namespace sim {

// Resident bytes of this process now; -1 when the system does not say.
int64_t resident_bytes();

}  // namespace sim
