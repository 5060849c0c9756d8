#pragma once

#include "HugePages.hpp"
#include "velm/ModelElement.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace velm::detail {

// The hash of an element UUID in the model's index. Generated UUIDs are random in almost every bit,
// so both halves are folded with two multiplications, which still spread UUIDs that differ only in
// a few bytes (sequential ones chosen by hand) over the whole table.
inline std::size_t indexHash(boost::uuids::uuid const& uuid) noexcept {
    std::uint64_t high;
    std::uint64_t low;
    std::memcpy(&high, uuid.data, 8);
    std::memcpy(&low, uuid.data + 8, 8);
    std::uint64_t const mixed = (high ^ (low * 0x9e3779b97f4a7c15ULL)) * 0xbf58476d1ce4e5b9ULL;
    return static_cast<std::size_t>(mixed ^ (mixed >> 32));
}

// Sets `uuid` to the UUID that this thread's generator gives `ahead` draws on (1: the next one),
// without drawing; false, leaving `uuid` alone, while the thread has drawn none yet.
bool upcomingUuid(unsigned ahead, boost::uuids::uuid& uuid) noexcept;

// Memory for the index's table: a table of 2 MiB or more is reached at random, and with small pages
// nearly every access would also miss the address translation's cache, so it takes huge pages.
template <class T>
struct TableAllocator {
    using value_type = T;

    TableAllocator() noexcept = default;
    template <class U>
    TableAllocator(TableAllocator<U> const&) noexcept {}

    T* allocate(std::size_t count) {
        if (count >= hugePageBytes / sizeof(T)) {
            if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
                throw std::bad_array_new_length();
            return static_cast<T*>(allocateHugeAligned(count * sizeof(T)));
        }
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* block, std::size_t count) noexcept {
        if (count >= hugePageBytes / sizeof(T))
            freeHugeAligned(block);
        else
            std::allocator<T>().deallocate(block, count);
    }

    template <class U>
    bool operator==(TableAllocator<U> const&) const noexcept {
        return true;
    }
};

// The elements of a model by UUID: an open-addressing table of the element pointers themselves,
// keyed by the UUID that each element holds. The index holds one reference on every element in it.
class ElementIndex {
public:
    ElementIndex() = default;
    ElementIndex(ElementIndex const&) = delete;
    ElementIndex& operator=(ElementIndex const&) = delete;
    ~ElementIndex() { clear(); }

    std::size_t size() const noexcept { return m_table.size(); }
    void reserve(std::size_t count) { m_table.reserve(count); }

    // Brings the table's place for the generator's upcoming UUID into the cache, so that a new
    // element taking that UUID finds it there instead of waiting for memory. Looking ahead by more
    // than one draw leaves the memory a whole creation's time to arrive before it is needed.
    // A table small enough to stay in the cache is left alone.
    void prefetchUpcoming() const noexcept {
        if (m_table.capacity() >= prefetchFromCapacity)
            prefetchPlace();
    }

    ModelElement::Impl* find(boost::uuids::uuid const& uuid) const {
        auto const found = m_table.find(uuid);
        return found == m_table.end() ? nullptr : *found;
    }

    // Enters `element` unless an element with its UUID is there already; answers that element, or
    // null when `element` went in. One lookup either way.
    ModelElement::Impl* insert(ModelElement::Impl* element) {
        auto const [where, inserted] = m_table.insert(element);
        if (!inserted)
            return *where;
        element->addRefInline();
        return nullptr;
    }

    // Puts `element` in the place of the element with the same UUID; the index's reference moves
    // from the old one (returned, still counted) to the new one.
    ModelElement::Impl* replace(ModelElement::Impl* element) {
        auto const found = m_table.find(element->uuid());
        ModelElement::Impl* const old = *found;
        m_table.erase(found);
        m_table.insert(element);
        element->addRef();
        return old;
    }

    // Takes `element` out, when it is the one under its UUID; `release` says whether the index's
    // reference is dropped (false for an element whose construction is failing).
    bool erase(ModelElement::Impl* element, bool release) {
        auto const found = m_table.find(element->uuid());
        if (found == m_table.end() || *found != element)
            return false;
        m_table.erase(found);
        if (release)
            element->removeRef();
        return true;
    }

    template <class F>
    void forEach(F&& f) const {
        for (ModelElement::Impl* element : m_table)
            f(element);
    }

    // Empties the index without releasing: the caller takes over the references.
    void forgetAll() noexcept { m_table.clear(); }

    // Empties the index and releases every element.
    void clear() noexcept {
        std::vector<ModelElement::Impl*> held(m_table.begin(), m_table.end());
        m_table.clear();
        for (ModelElement::Impl* element : held)
            element->removeRef();
    }

private:
    // Kept out of line, so as not to burden the registration of every element in a small table.
    // Flattened: the table's prefetch, left a call of its own, counts as free of effects for the
    // compiler, which then drops it.
    [[gnu::noinline, gnu::flatten]] void prefetchPlace() const noexcept {
        boost::uuids::uuid upcoming{};
        if (upcomingUuid(prefetchAhead, upcoming))
            m_table.prefetch(upcoming);
    }

    static constexpr unsigned prefetchAhead = 4;
    // About 1 MiB of table (the table's capacities are one less than a power of two): a smaller
    // one mostly stays in the cache, where readying a place costs more than it saves.
    static constexpr std::size_t prefetchFromCapacity = (std::size_t{1} << 17) - 1;

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(boost::uuids::uuid const& uuid) const noexcept { return indexHash(uuid); }
        std::size_t operator()(ModelElement::Impl const* element) const noexcept {
            return indexHash(element->uuid());
        }
    };
    struct Equal {
        using is_transparent = void;
        static boost::uuids::uuid const& key(boost::uuids::uuid const& uuid) noexcept { return uuid; }
        static boost::uuids::uuid const& key(ModelElement::Impl const* element) noexcept {
            return element->uuid();
        }
        template <class A, class B>
        bool operator()(A const& a, B const& b) const noexcept {
            return key(a) == key(b);
        }
    };

    absl::flat_hash_set<ModelElement::Impl*, Hash, Equal, TableAllocator<ModelElement::Impl*>> m_table;
};

} // namespace velm::detail
