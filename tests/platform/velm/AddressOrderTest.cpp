#include "platform/velm/src/AddressOrder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct alignas(8) Object {
    std::uint64_t payload;
};

// Addresses that are never dereferenced: the sort only compares and moves them, so lists far
// larger than any test's memory can be ordered.
std::vector<Object*> scattered(std::size_t count, std::uintptr_t base, std::uintptr_t span, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<Object*> objects;
    objects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uintptr_t const offset = span == 0 ? 0 : random() % span;
        objects.push_back(reinterpret_cast<Object*>(base + offset / alignof(Object) * alignof(Object)));
    }
    return objects;
}

TEST(AddressOrder, SortsLikeAComparisonSortWhateverTheSpanAndLength) {
    struct Case {
        std::size_t count;
        std::uintptr_t span; // bytes between the lowest and the highest address, at most
    };
    std::uintptr_t const base = std::uintptr_t{1} << 40;
    // Below and at the length where the digits take over; spans of one, two and three digits, and
    // of many repeated addresses.
    Case const cases[] = {
        {0, 0},
        {1, 0},
        {100, 1 << 20},
        {velm::detail::radixSortFrom - 1, 1 << 20},
        {velm::detail::radixSortFrom, 1 << 20},
        {5000, 0},
        {5000, 64},
        {5000, 1 << 14},
        {20000, std::uintptr_t{1} << 26},
        {20000, std::uintptr_t{1} << 34},
        {20000, ~std::uintptr_t{0} >> 1},
    };
    unsigned seed = 1;
    for (Case const& c : cases) {
        std::vector<Object*> objects = scattered(c.count, base, c.span, seed++);
        std::vector<Object*> expected = objects;
        std::sort(expected.begin(), expected.end());
        velm::detail::sortByAddress(objects);
        EXPECT_EQ(objects, expected) << c.count << " objects over " << c.span << " bytes";
    }
}

TEST(AddressOrder, OrdersRealObjectsOfAHeapArena) {
    // Every object of an arena, every third one, and every one with one listed twice, which a mark
    // per address cannot count.
    struct Case {
        std::size_t stride;
        bool twice;
    };
    Case const cases[] = {{1, false}, {3, false}, {1, true}};
    std::vector<Object> arena(30000);
    for (Case const& c : cases) {
        std::vector<Object*> objects;
        for (std::size_t i = 0; i < arena.size(); i += c.stride)
            objects.push_back(&arena[i]);
        if (c.twice)
            objects.push_back(&arena[arena.size() / 2]);
        std::vector<Object*> expected = objects;
        std::sort(expected.begin(), expected.end());
        std::shuffle(objects.begin(), objects.end(), std::mt19937(7));
        velm::detail::sortByAddress(objects);
        EXPECT_EQ(objects, expected) << "every " << c.stride << (c.twice ? ", one twice" : "");
    }
}

} // namespace
