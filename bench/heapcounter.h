// The process's heap in use and its peak, counted by a malloc of the benchmark program's own that hands every
// call on to glibc's. Linked only into the program that measures the worker's memory.
#ifndef HEAPCOUNTER_H
#define HEAPCOUNTER_H

#include <cstddef>

namespace HeapCounter {

/// Bytes of heap blocks in use now (their usable sizes), every thread's.
long long inUse();
/// The most that was in use since the last resetPeak().
long long peak();
/// Starts a new peak from what is in use now.
void resetPeak();

} // namespace HeapCounter

#endif
