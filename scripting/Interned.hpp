#pragma once

// Interned host names from C strings, and the host-allocated objects of the scripting classes.

#include <foundation/core/except/Exception.hpp>
#include <foundation/utFree.hpp>
#include <kobs/Interned.hpp>

#include <cstdlib>
#include <new>
#include <string>

namespace kobs::internal {
// Interns a NUL-terminated text; `text` must not be null.
inline KOBInterned makeInterned(char const* text) {
    return makeInterned(std::string(text));
}
} // namespace kobs::internal

namespace sequencediagram::lang::syntax::kbi {

// The interned name of a C string: the null handle for a null or empty string.
inline kobs::KOBInterned internedName(char const* text) {
    return text == nullptr || *text == '\0' ? kobs::KOBInterned() : kobs::internal::makeInterned(text);
}
inline kobs::KOBInterned internedName(std::string const& text) {
    return internedName(text.c_str());
}

// An object handed to the host that lives in zero-filled calloc'd memory and is freed with utFree by
// its deleting destructor. A failed allocation throws foundation::core::except::bad_alloc; an
// exception while constructing releases the memory (the language's new expression does that).
template <class T>
class HostAllocated : public T {
public:
    using T::T;
    static void* operator new(std::size_t size) {
        void* const memory = std::calloc(1, size);
        if (memory == nullptr)
            throw foundation::core::except::bad_alloc();
        return memory;
    }
    static void operator delete(void* memory) noexcept { utFree(memory); }
};

} // namespace sequencediagram::lang::syntax::kbi
