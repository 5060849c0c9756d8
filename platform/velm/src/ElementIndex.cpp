#include "ElementIndex.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace velm::detail {

namespace {
std::size_t roundUp(std::size_t bytes, std::size_t unit) noexcept {
    return (bytes + unit - 1) / unit * unit;
}
std::size_t pageBytes() noexcept {
    static std::size_t const bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}
} // namespace

void* allocateLargeTable(std::size_t bytes) {
    std::size_t const length = roundUp(bytes, pageBytes());
    // One huge page more than asked, so that the block can start on a huge page's boundary; what
    // lies before and after it goes back.
    std::size_t const mapped = length + largeTableBytes;
    void* const raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    auto const start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t const aligned = roundUp(start, largeTableBytes);
    if (aligned != start)
        munmap(raw, aligned - start);
    std::size_t const tail = start + mapped - (aligned + length);
    if (tail != 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* const block = reinterpret_cast<void*>(aligned);
    // Only the whole huge pages inside the block: a part of one past its end would be memory
    // that the table never uses. Advice only: without huge pages the table works the same.
    madvise(block, bytes / largeTableBytes * largeTableBytes, MADV_HUGEPAGE);
    return block;
}

void freeLargeTable(void* block, std::size_t bytes) noexcept {
    munmap(block, roundUp(bytes, pageBytes()));
}

} // namespace velm::detail
