// The process's memory as Windows reports it, read so that the figures hold under Wine as well: Wine fills
// neither the private bytes of GetProcessMemoryInfo nor the process's share of GlobalMemoryStatusEx, so what is
// committed is summed from the process's own address space, region by region.
#ifndef PROCESSMEMORY_H
#define PROCESSMEMORY_H

#include <QtCore/QString>

#include <functional>

namespace Bench {

struct ProcessMemory
{
    double workingSetBytes = 0;
    /// The largest working set of the process so far (Wine: the peak resident size).
    double peakWorkingSetBytes = 0;
    /// Reserved and committed regions: the address space in use.
    double addressSpaceBytes = 0;
    /// Committed private regions: the heap, the C runtime's and Qt's alike, and the threads' stacks.
    double privateCommittedBytes = 0;
    /// Mapped file views whose file name @p countMapping accepted.
    int countedMappings = 0;
};

/// The process's memory now; @p countMapping, when given, is asked about the file name of every mapped view.
ProcessMemory processMemory(const std::function<bool(const QString&)>& countMapping = {});

} // namespace Bench

#endif
