/*
 * Advises the kernel to back big buffers with large pages, and hands freed heap memory back to it.
 */
#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>

namespace qn::platform {
namespace {

size_t largePageSize() {
    static const size_t size = [] {
        size_t bytes = 0;
        std::ifstream("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size") >> bytes;
        // The masks in adviseLargePages work only for a power of two; any other reading, or none,
        // gives 2 MiB.
        return bytes > 0 && (bytes & (bytes - 1)) == 0 ? bytes : size_t{2} << 20;
    }();
    return size;
}

}  // namespace

bool adviseLargePages(void* start, size_t bytes) {
    const uintptr_t page = largePageSize();
    // The start rounds up and the end down, so neighbouring memory is not advised: with 2 MiB
    // pages, 4 MiB starting at 3 MiB become the range from 4 to 6 MiB.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
    if (start == nullptr || end <= begin) return false;
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
}

void returnFreedMemory() {
    malloc_trim(0);
}

}  // namespace qn::platform
