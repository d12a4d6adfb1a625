/*
 * Reads the resident set from the VmRSS line of /proc/self/status.
 */
#include "process_memory.h"

#include <cstdio>
#include <cstring>

namespace sim {

int64_t resident_bytes() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0 && std::sscanf(line + 6, "%lld", &kib) == 1) break;
    std::fclose(f);
    // The line counts in KiB, so 2048 becomes 2097152 bytes; without such a line kib is still -1.
    return kib < 0 ? -1 : kib * 1024;
}

}  // namespace sim
