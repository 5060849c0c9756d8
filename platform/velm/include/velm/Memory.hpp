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

} // namespace velm
