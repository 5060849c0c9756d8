#pragma once

// Element objects and change records come from per-thread pools that keep freed blocks for reuse
// instead of handing them back to the heap. A figure of the memory a model takes (heap in use less
// what is only held for reuse) subtracts what the pools hold.

#include <cstddef>

namespace velm {

// The bytes that the calling thread's pools of element objects, change records and builders hold
// for reuse: taken from the heap and not in use. A block freed on another thread joins that
// thread's pools.
std::size_t pooledFreeBytes() noexcept;
// Of those, the bytes of blocks freed after use, leaving out the rest of the chunks the pools have
// not cut into yet: a figure of resident memory subtracts these, as the rest may have no pages yet.
std::size_t pooledFreeBlockBytes() noexcept;

namespace detail {
// A block of `size` bytes, aligned to 8, from the calling thread's pool of element objects: for the
// small parts that come and go with elements by the thousand (the nodes of element sets), which
// then lie beside the elements made with them. `deallocatePooled` takes it back with the same size.
void* allocatePooled(std::size_t size);
void deallocatePooled(void* block, std::size_t size) noexcept;
} // namespace detail

} // namespace velm
