// glibc's allocator with a count around it: malloc and its relatives are defined here, so that every library of
// the process (Qt, libcurl, OpenSSL, libstdc++) allocates through them, and each hands on to glibc's __libc_*.
#include "heapcounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

// Relaxed: a count, not a synchronisation; the peak is read after the measured work has been handed over.
std::atomic<long long> s_inUse { 0 };
std::atomic<long long> s_peak { 0 };
// valloc and pvalloc align to a page; x86-64 Linux pages.
constexpr size_t kPageBytes = 4096;

void counted(void* block)
{
    if (!block) {
        return;
    }
    const long long now
        = s_inUse.fetch_add(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed)
        + static_cast<long long>(malloc_usable_size(block));
    long long peak = s_peak.load(std::memory_order_relaxed);
    while (now > peak && !s_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) { }
}

void uncounted(void* block)
{
    if (block) {
        s_inUse.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
    }
}

} // namespace

namespace HeapCounter {

long long inUse()
{
    return s_inUse.load(std::memory_order_relaxed);
}

long long peak()
{
    return s_peak.load(std::memory_order_relaxed);
}

void resetPeak()
{
    s_peak.store(s_inUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace HeapCounter

extern "C" {

void* malloc(size_t size)
{
    void* block = __libc_malloc(size);
    counted(block);
    return block;
}

void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    counted(block);
    return block;
}

void* realloc(void* block, size_t size)
{
    const long long before = block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved) {
        s_inUse.fetch_sub(before, std::memory_order_relaxed);
        counted(moved);
    } else if (block && size == 0) {
        // realloc(block, 0) freed it.
        s_inUse.fetch_sub(before, std::memory_order_relaxed);
    }
    return moved;
}

void free(void* block)
{
    uncounted(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    counted(block);
    return block;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* block = memalign(alignment, size);
    if (!block && size != 0) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}

void* valloc(size_t size)
{
    return memalign(kPageBytes, size);
}

void* pvalloc(size_t size)
{
    return memalign(kPageBytes, (size + kPageBytes - 1) & ~(kPageBytes - 1));
}

} // extern "C"
