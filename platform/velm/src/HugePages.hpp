#pragma once

#include <cstddef>

namespace velm::detail {

// The size of a huge page, the alignment of the blocks below.
inline constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

// A block from the heap, starting on a huge page boundary, with the system asked to back the whole
// huge pages inside it with huge pages: memory that is reached at random, or that holds many objects
// reached one after another, then costs one entry of the address translation's cache per 2 MiB
// instead of one per 4 KiB. Raises std::bad_alloc when the memory is not there. From the heap like
// any other block, so that the heap's figures of memory in use still count it.
void* allocateHugeAligned(std::size_t bytes);
void freeHugeAligned(void* block) noexcept;

// Asks the system to back the whole huge pages inside [block, block + bytes) with huge pages.
void adviseHugePages(void* block, std::size_t bytes) noexcept;

} // namespace velm::detail
