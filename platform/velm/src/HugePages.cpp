#include "HugePages.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace velm::detail {

void* allocateHugeAligned(std::size_t bytes) {
    void* block = nullptr;
    if (posix_memalign(&block, hugePageBytes, bytes) != 0)
        throw std::bad_alloc();
    adviseHugePages(block, bytes);
    return block;
}

// Only the whole huge pages inside the block: a part of one past either end may hold the heap's own
// bookkeeping, written already. Advice only: without huge pages the memory works the same, and memory
// that the heap had given out before keeps the pages it has.
void adviseHugePages(void* block, std::size_t bytes) noexcept {
    auto const start = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t const first = (start + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    std::uintptr_t const last = (start + bytes) / hugePageBytes * hugePageBytes;
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void freeHugeAligned(void* block) noexcept {
    std::free(block);
}

} // namespace velm::detail
