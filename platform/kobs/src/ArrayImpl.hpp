#pragma once

// What a host array holds. Private to the class-object system.

#include "kobs/Kobs.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kobs::detail {

struct ArrayDeleter {
    void operator()(kvaArray_tag* array) const noexcept { kvaDestroyArray(array); }
};
using OwnedArray = std::unique_ptr<kvaArray_tag, ArrayDeleter>;

// Releases a handle object whose last array went: its binding is given back, then it is deleted.
void releaseHandleObject(KOBInterface* object) noexcept;
struct HandleObjectDeleter {
    void operator()(KOBInterface* object) const noexcept { releaseHandleObject(object); }
};
using SharedObject = std::shared_ptr<KOBInterface>;
SharedObject makeHandleObject(KOBInterned className);

// Refuses a position at or past `count`.
void checkIndex(std::size_t index, std::size_t count);

} // namespace kobs::detail

struct kvaArray_tag {
    int classId = kvaUNKNOWN_CLASS;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<std::int32_t> int32s;
    std::vector<double> doubles;
    std::vector<std::uint32_t> uint32s;
    std::vector<std::uint64_t> uint64s;
    std::u16string chars;
    // Cells, or struct fields element by element (element * field count + field).
    std::vector<kobs::detail::OwnedArray> cells;
    std::vector<std::string> fields;
    // Objects (classId kvaOBJECT_CLASS): the "string" class, or a class of the class-object system.
    bool isString = false;
    std::vector<std::u16string> strings;
    kobs::KOBInterned objectClass;
    kobs::detail::OwnedArray underlying;             // value-class objects
    std::unique_ptr<kobs::KOBInterface> valueView;   // their object view
    std::vector<kobs::detail::SharedObject> objects; // handle-class objects

    // Dimensions past the second, and whether the dimension list waits for its completion.
    std::vector<std::size_t> trailing;
    bool opaqueDimensions = false;

    std::size_t count() const noexcept {
        std::size_t n = rows * columns;
        for (std::size_t d : trailing)
            n *= d;
        return n;
    }
};
