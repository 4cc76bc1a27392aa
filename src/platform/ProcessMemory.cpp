#include "ProcessMemory.h"

#include <cstdint>
#include <cstdlib> // defines __GLIBC__ when it is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

namespace {
constexpr std::size_t MiB = 1024 * 1024;
constexpr std::size_t HeapReserve = 64 * MiB;
constexpr std::uintptr_t HugePage = 2 * MiB;
}

void keepFreedMemory()
{
#if defined(__GLIBC__)
    // Setting either also stops glibc from moving the mapping threshold by
    // itself, so both are fixed here.
    mallopt(M_MMAP_THRESHOLD, 32 * MiB);
    mallopt(M_TRIM_THRESHOLD, 64 * MiB);
    // Grow the heap once by the reserve, then let the kernel back it with
    // huge pages where it has them: one fault per 2 MB instead of one per
    // 4 KB. Best effort: unless the block came from the top of the heap
    // that the break just grew, nothing is advised.
    mallopt(M_TOP_PAD, int(HeapReserve));
    void *grow = std::malloc(MiB);
    const auto block = reinterpret_cast<std::uintptr_t>(grow);
    std::free(grow);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (end == std::uintptr_t(-1) || !grow || block >= end || end - block > HeapReserve + 2 * MiB)
        return;
    const std::uintptr_t from = (block + HugePage - 1) & ~(HugePage - 1);
    if (end > from)
        madvise(reinterpret_cast<void *>(from), end - from, MADV_HUGEPAGE);
#endif
}

} // namespace platform
