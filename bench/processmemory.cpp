/*
 * Takes the two working set figures from GetProcessMemoryInfo and sums up the rest in one walk
 * over the address space with VirtualQuery. If the first call fails, its figures stay 0 and the
 * walk still takes place.
 */
#include "processmemory.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

namespace Bench {

ProcessMemory processMemory(const std::function<bool(const QString&)>& countMapping)
{
    ProcessMemory result;
    PROCESS_MEMORY_COUNTERS counters {};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        result.workingSetBytes = double(counters.WorkingSetSize);
        result.peakWorkingSetBytes = double(counters.PeakWorkingSetSize);
    }
    MEMORY_BASIC_INFORMATION region {};
    // Each region's end is the next one's start; beyond the last user address VirtualQuery returns
    // 0, which ends the loop.
    for (const char* address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State != MEM_FREE) {
            result.addressSpaceBytes += double(region.RegionSize);
        }
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            result.privateCommittedBytes += double(region.RegionSize);
        }
        wchar_t name[MAX_PATH] = {};
        // Differing page protection can split a view into several regions; only the one at the
        // allocation base counts, so a view counts once.
        if (countMapping && region.State == MEM_COMMIT && region.Type == MEM_MAPPED
            && region.BaseAddress == region.AllocationBase
            && GetMappedFileNameW(GetCurrentProcess(), region.BaseAddress, name, MAX_PATH) > 0) {
            result.countedMappings += countMapping(QString::fromWCharArray(name)) ? 1 : 0;
        }
    }
    return result;
}

} // namespace Bench
