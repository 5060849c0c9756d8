#include "ElementIndex.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace velm::detail {

void* allocateLargeTable(std::size_t bytes) {
    // From the heap like any other block, so that the heap's figures of memory in use still count
    // the table, only aligned to a huge page.
    void* block = nullptr;
    if (posix_memalign(&block, largeTableBytes, bytes) != 0)
        throw std::bad_alloc();
    // Only the whole huge pages inside the block: a part of one past its end would be memory that
    // the table never uses. Advice only: without huge pages the table works the same, and memory
    // that the heap had given out before keeps the pages it has.
    madvise(block, bytes / largeTableBytes * largeTableBytes, MADV_HUGEPAGE);
    return block;
}

void freeLargeTable(void* block, std::size_t) noexcept {
    std::free(block);
}

} // namespace velm::detail
