/*
 * Decides from one VirtualQuery whether the whole range lies in a single committed, writable
 * region without a guard page; a range that runs on into a neighbouring region counts as unmapped.
 */
#include "bus_view.h"

#include <windows.h>

namespace sim {

bool region_mapped(uint64_t address, uint64_t size) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info) return false;
    uint64_t base = reinterpret_cast<uint64_t>(info.BaseAddress);
    const DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    bool writable = (info.Protect & kWritable) != 0;
    return info.State == MEM_COMMIT && writable && !(info.Protect & PAGE_GUARD) && base <= address &&
           address + size <= base + info.RegionSize;
}

}  // namespace sim
