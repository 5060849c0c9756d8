#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace velm::detail {

// Below this many, a comparison sort is as quick.
inline constexpr std::size_t radixSortFrom = 2048;
// A digit takes at most this many bits: its counters stay in the nearest caches.
inline constexpr int maxDigitBits = 12;

// Sorts `objects`, whose addresses are `lowest` plus a multiple of T's alignment below `span` of
// them, by marking each one's place in a bitmap of that span and reading the marks back in order:
// two passes, one of them over a bitmap of a sixty-fourth of the span, which stays in the nearer
// caches while the objects lie close together. False, leaving `objects` as they were, when an
// address is listed twice (a mark cannot count it) or the bitmap's memory is not there.
template <class T>
bool orderByBitmap(std::vector<T*>& objects, std::uintptr_t lowest, std::uintptr_t span) {
    constexpr int shift = std::countr_zero(alignof(T));
    std::size_t const words = static_cast<std::size_t>(span / 64) + 1;
    std::unique_ptr<std::uint64_t[]> const marks(new (std::nothrow) std::uint64_t[words]());
    if (!marks)
        return false;
    for (T* object : objects) {
        std::uintptr_t const place = (reinterpret_cast<std::uintptr_t>(object) - lowest) >> shift;
        std::uint64_t const bit = std::uint64_t{1} << (place % 64);
        std::uint64_t& word = marks[place / 64];
        if (word & bit)
            return false;
        word |= bit;
    }
    T** to = objects.data();
    for (std::size_t w = 0; w < words; ++w)
        for (std::uint64_t word = marks[w]; word != 0; word &= word - 1) {
            std::uintptr_t const place = w * 64 + static_cast<std::uintptr_t>(std::countr_zero(word));
            *to++ = reinterpret_cast<T*>(lowest + (place << shift));
        }
    return true;
}

// Sorts `objects` by address. A pass over many objects in that order, which is mostly the order in
// which they were made, walks memory forwards instead of at random. A large list of objects that
// lie close together is ordered by a bitmap of their span, any other large list by the
// digits of each address's offset from the lowest one (least significant digit first), in a time
// that grows with the list's length alone: a comparison sort spends several times as long on a
// list of a million, and more with every doubling.
template <class T>
void sortByAddress(std::vector<T*>& objects) {
    std::size_t const count = objects.size();
    if (count < radixSortFrom) {
        std::sort(objects.begin(), objects.end());
        return;
    }
    auto const key = [](T* object) noexcept { return reinterpret_cast<std::uintptr_t>(object); };
    auto const [low, high] = std::minmax_element(objects.begin(), objects.end());
    // The low bits that the objects' alignment leaves zero tell nothing apart.
    constexpr int shift = std::countr_zero(alignof(T));
    std::uintptr_t const lowest = key(*low);
    std::uintptr_t const span = (key(*high) - lowest) >> shift;
    auto const bits = static_cast<int>(std::bit_width(span));
    int const passes = (bits + maxDigitBits - 1) / maxDigitBits;
    if (passes == 0)
        return;
    // Objects as close together as a list's own memory are put in order by a bitmap of their span.
    if (span / 64 < count && orderByBitmap(objects, lowest, span))
        return;
    int const digitBits = (bits + passes - 1) / passes;
    std::uintptr_t const mask = (std::uintptr_t{1} << digitBits) - 1;

    std::vector<T*> other(count);
    std::vector<std::size_t> start(std::size_t{1} << digitBits);
    T** from = objects.data();
    T** to = other.data();
    for (int pass = 0; pass < passes; ++pass) {
        int const at = pass * digitBits;
        auto const digit = [&](T* object) noexcept {
            return static_cast<std::size_t>((((key(object) - lowest) >> shift) >> at) & mask);
        };
        std::fill(start.begin(), start.end(), std::size_t{0});
        for (std::size_t i = 0; i < count; ++i)
            ++start[digit(from[i])];
        std::size_t next = 0;
        for (auto& place : start) {
            std::size_t const here = place;
            place = next;
            next += here;
        }
        for (std::size_t i = 0; i < count; ++i) {
            T* const object = from[i];
            to[start[digit(object)]++] = object;
        }
        std::swap(from, to);
    }
    if (from != objects.data())
        objects.swap(other);
}

} // namespace velm::detail
