/*
 * Reports the process's working set size as its resident bytes, or -1 when the query fails.
 */
#include "process_memory.h"

#include <windows.h>
#include <psapi.h>

namespace sim {

int64_t resident_bytes() {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c)) return -1;
    return static_cast<int64_t>(c.WorkingSetSize);
}

}  // namespace sim
