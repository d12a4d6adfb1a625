#include "bus_view.h"

#include <fstream>
#include <sstream>

namespace sim {

// /proc/self/maps lists every mapping with its range and permissions; the
// block is one mapping of its own.
bool region_mapped(uint64_t address, uint64_t size) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        uint64_t from = 0, to = 0;
        char dash = 0;
        std::string perms;
        if (!(in >> std::hex >> from >> dash >> to >> perms)) continue;
        if (from <= address && address + size <= to) return perms.size() >= 2 && perms[0] == 'r' && perms[1] == 'w';
    }
    return false;
}

}  // namespace sim
