#pragma once

#include "HugePages.hpp"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace velm::detail {

// Free lists of blocks by size, in steps of 8 bytes, one set per thread; a block freed on another thread
// than the one that made it joins that thread's lists. Blocks are cut from chunks that stay allocated for
// the process (listed in `chunks`). A thread that makes many objects finds most of them on huge pages,
// where walking or reaching them misses the address translation's cache once per 2 MiB instead of once per
// 4 KiB. Larger objects use the heap, as every object does under the address sanitizer, which then still
// sees each one's lifetime. Blocks are aligned to 8 bytes: no object that the pools serve needs more (the
// generated classes check it), and a step of 16 would leave 8 bytes unused in many an element.
class BlockPool {
public:
    static constexpr std::size_t step = 8;
    static constexpr std::size_t largest = 512;
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool pooled = false;
#else
    static constexpr bool pooled = true;
#endif

    // A block of `size` bytes: from the lists, or from the heap when it is too large for them or
    // nothing is pooled. `deallocate` takes it back with the same size.
    void* allocate(std::size_t size) {
        if (!pooled || size > largest)
            return ::operator new(size);
        return take(size);
    }
    void deallocate(void* block, std::size_t size) noexcept {
        if (!pooled || size > largest) {
            ::operator delete(block, size);
            return;
        }
        give(block, size);
    }

    // The bytes held for reuse: the free blocks and the uncut rest of the current chunk.
    std::size_t freeBytes() const noexcept {
        return m_freeBytes + static_cast<std::size_t>(m_end - m_cursor);
    }
    // The bytes of the free blocks alone: each was in use once, so its memory is resident, unlike
    // the uncut rest of a chunk, which the system may not have given pages yet.
    std::size_t freeBlockBytes() const noexcept {
        return m_freeBytes;
    }

private:
    // A freed block when there is one: the usual case, kept apart from cutting a new one so that it
    // saves no registers.
    void* take(std::size_t size) {
        std::size_t const slot = (size + step - 1) / step;
        if (Free* const block = m_free[slot]) [[likely]] {
            m_free[slot] = block->next;
            m_freeBytes -= slot * step;
            return block;
        }
        return cut(slot * step);
    }

    [[gnu::noinline]] void* cut(std::size_t bytes) {
        if (static_cast<std::size_t>(m_end - m_cursor) < bytes)
            refill();
        void* const block = m_cursor;
        m_cursor += bytes;
        return block;
    }

    void give(void* block, std::size_t size) noexcept {
        std::size_t const slot = (size + step - 1) / step;
        auto* const free = static_cast<Free*>(block);
        free->next = m_free[slot];
        m_free[slot] = free;
        m_freeBytes += slot * step;
    }

    struct Free {
        Free* next;
    };
    // Chunks of 64 KiB until the pool has taken 16 MiB, then of 8 MiB, in which the huge pages that
    // lie wholly inside (three of four at the least) are asked for. Small chunks fill the gaps that
    // other blocks leave in the heap, and a pool that stays small holds no more than it did; a pool
    // that holds many elements puts most of them on huge pages. A chunk is not aligned to a huge
    // page: an aligned block would leave a gap of up to 2 MiB before it, which the heap hands to
    // other blocks, spreading them over more memory.
    static constexpr std::size_t smallChunkBytes = std::size_t{64} << 10;
    static constexpr std::size_t largeChunkBytes = std::size_t{8} << 20;
    static constexpr std::size_t largeChunksFrom = std::size_t{16} << 20;

    void refill() {
        static std::mutex mutex;
        static auto* chunks = new std::vector<void*>;
        bool const large = m_chunkBytes >= largeChunksFrom;
        std::size_t const bytes = large ? largeChunkBytes : smallChunkBytes;
        void* const chunk = ::operator new(bytes);
        if (large)
            adviseHugePages(chunk, bytes);
        {
            std::lock_guard lock(mutex);
            try {
                chunks->push_back(chunk);
            } catch (...) {
                ::operator delete(chunk);
                throw;
            }
        }
        // What is left of the previous chunk is too small for this block; it stays unused.
        m_cursor = static_cast<char*>(chunk);
        m_end = m_cursor + bytes;
        m_chunkBytes += bytes;
    }

    Free* m_free[largest / step + 1];
    char* m_cursor;
    char* m_end;
    std::size_t m_freeBytes;
    // The bytes of all the chunks taken. No member has an initializer: a pool is a zero-initialized
    // thread_local, reached without a guard.
    std::size_t m_chunkBytes;
};

// The calling thread's pools of change records and of builders.
BlockPool const& recordBlockPool() noexcept;
BlockPool const& builderBlockPool() noexcept;

} // namespace velm::detail
