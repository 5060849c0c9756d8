#pragma once

#include <velm/Hash.hpp>
#include <velm/Memory.hpp>
#include <velm/ModelElement.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

namespace velm {

// The resolved members of an unordered element set: handles of the model class X in one open-addressing
// table, placed by the identity of the element they hold (its address, so that placing a member never
// reads the element), with a byte per slot that says whether it is empty, holds a member or held one
// that left. Positions are slot numbers: an erasure leaves the other members where they are, and only
// growing the table (an insertion or a reservation) moves them. Small tables come from the framework's
// pool of element objects, larger ones from the heap through it.
template <class X>
class FlatMemberSet {
public:
    class const_iterator;
    using iterator = const_iterator;
    using value_type = X;
    using size_type = std::size_t;

    FlatMemberSet() noexcept = default;
    FlatMemberSet(FlatMemberSet const& other) {
        if (other.m_size == 0)
            return;
        FlatMemberSet copy;
        copy.allocate(capacityFor(other.m_size));
        for (std::size_t i = 0; i < other.m_capacity; ++i)
            if (other.m_states[i] == full)
                copy.place(other.m_slots[i]);
        swap(copy);
    }
    FlatMemberSet(FlatMemberSet&& other) noexcept { swap(other); }
    FlatMemberSet& operator=(FlatMemberSet const& other) {
        if (this != &other) {
            FlatMemberSet copy(other);
            swap(copy);
        }
        return *this;
    }
    FlatMemberSet& operator=(FlatMemberSet&& other) noexcept {
        if (this != &other) {
            FlatMemberSet taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    ~FlatMemberSet() {
        clear();
        release();
    }

    void swap(FlatMemberSet& other) noexcept {
        std::swap(m_slots, other.m_slots);
        std::swap(m_states, other.m_states);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_size, other.m_size);
        std::swap(m_left, other.m_left);
    }

    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    const_iterator begin() const noexcept { return const_iterator(this, nextFull(0)); }
    const_iterator end() const noexcept { return const_iterator(this, m_capacity); }

    // The member that holds the same element as `element`; the end when there is none.
    const_iterator find(ModelElement const& element) const noexcept {
        return const_iterator(this, slotOf(element.impl()));
    }
    std::size_t count(ModelElement const& element) const noexcept {
        return slotOf(element.impl()) != m_capacity ? 1 : 0;
    }

    // Adds `member` unless a member holds its element; an empty handle is never a member. Answers the
    // member's position and whether it went in now. Growing the table may raise std::bad_alloc before
    // anything changes.
    std::pair<const_iterator, bool> insert(X const& member) {
        ModelElement::Impl* const element = member.impl();
        if (!element)
            return {end(), false};
        Probe const found = probe(element);
        if (found.found)
            return {at(found), false};
        return {insertAt(found, member), true};
    }
    // Adds `member`, a live handle whose element no member holds (the caller has just looked it up),
    // without looking again; answers its position.
    const_iterator insertAbsent(X const& member) {
        makeRoomForOne();
        return const_iterator(this, place(member));
    }

    // Where a search for an element ended: the member's slot when `found`, else the slot that the
    // element would take (the first free one on its way), or the capacity when the table is empty.
    struct Probe {
        std::size_t slot;
        bool found;
    };
    // One search for `element` (not null) that serves both a lookup and the insertion after it.
    Probe probe(ModelElement::Impl const* element) const noexcept {
        if (m_capacity == 0)
            return {0, false};
        std::size_t free = m_capacity;
        for (std::size_t at = home(element);; at = (at + 1) & (m_capacity - 1)) {
            std::uint8_t const state = m_states[at];
            if (state == vacant)
                return {free != m_capacity ? free : at, false};
            if (state == full) {
                if (m_slots[at].impl() == element)
                    return {at, true};
            } else if (free == m_capacity) {
                free = at;
            }
        }
    }
    // The position of the member that `probe` found.
    const_iterator at(Probe const& found) const noexcept { return const_iterator(this, found.slot); }
    // Adds `member`, whose element `absent` (a probe of it since the last change of the table) did not
    // find, into the slot the probe ended at, without searching again; answers its position. A table
    // that has to grow first places it as insertAbsent does.
    // Inline, with the growth kept out of line: the usual insertion is a few stores.
    [[gnu::always_inline]] const_iterator insertAt(Probe const& absent, X const& member) {
        std::size_t const at = absent.slot;
        if (m_capacity != 0 && m_states[at] == left) {
            // A departed member's slot is taken: the count of used slots stays.
            --m_left;
        } else if (m_size + m_left + 1 > limit(m_capacity)) [[unlikely]] {
            // An empty table (whose limit is 0) grows here too.
            return insertGrowing(member);
        }
        ::new (static_cast<void*>(m_slots + at)) X(member);
        m_states[at] = full;
        ++m_size;
        return const_iterator(this, at);
    }

    // Removes the member at `position` (not the end) and answers the position of the next member.
    // The member's handle goes last, once the table no longer lists it: releasing the element may
    // reach back into the set.
    const_iterator erase(const_iterator position) noexcept {
        std::size_t const at = position.m_slot;
        X const leaving = std::move(m_slots[at]);
        m_slots[at].~X();
        m_states[at] = left;
        --m_size;
        ++m_left;
        return const_iterator(this, nextFull(at + 1));
    }
    std::size_t erase(ModelElement const& element) noexcept {
        std::size_t const at = slotOf(element.impl());
        if (at == m_capacity)
            return 0;
        erase(const_iterator(this, at));
        return 1;
    }

    // Removes every member; the table stays for the members to come.
    void clear() noexcept {
        for (std::size_t i = 0; i < m_capacity; ++i)
            if (m_states[i] == full)
                m_slots[i].~X();
        if (m_capacity != 0)
            std::memset(m_states, vacant, m_capacity);
        m_size = 0;
        m_left = 0;
    }

    // Makes room for `count` members, so that adding members up to that many moves none of them.
    void reserve(std::size_t count) {
        if (count > m_size && count + m_left > limit(m_capacity))
            rehash(capacityFor(count));
    }

    // A position: a slot of the table, or the end.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = X;
        using difference_type = std::ptrdiff_t;
        using pointer = X const*;
        using reference = X const&;

        const_iterator() noexcept = default;
        X const& operator*() const noexcept { return m_set->m_slots[m_slot]; }
        X const* operator->() const noexcept { return &m_set->m_slots[m_slot]; }
        const_iterator& operator++() noexcept {
            m_slot = m_set->nextFull(m_slot + 1);
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator const before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const_iterator const& a, const_iterator const& b) noexcept {
            return a.m_set == b.m_set && a.m_slot == b.m_slot;
        }

    private:
        friend class FlatMemberSet;
        const_iterator(FlatMemberSet const* set, std::size_t slot) noexcept
            : m_set(set)
            , m_slot(slot) {}

        FlatMemberSet const* m_set = nullptr;
        std::size_t m_slot = 0;
    };

private:
    enum : std::uint8_t { vacant = 0, full = 1, left = 2 };
    static constexpr std::size_t smallest = 8;

    // How many members and departed members a table of `capacity` slots holds before it grows: half,
    // so that a search always ends at an empty slot, and soon: a linear search through a table filled
    // to seven eighths walks dozens of slots to learn that an element is not a member.
    static constexpr std::size_t limit(std::size_t capacity) noexcept { return capacity / 2; }
    // The smallest table (a power of two) that holds `count` members.
    static std::size_t capacityFor(std::size_t count) {
        std::size_t capacity = smallest;
        while (limit(capacity) < count) {
            if (capacity > std::numeric_limits<std::size_t>::max() / 2 / (sizeof(X) + 1))
                throw std::bad_alloc();
            capacity *= 2;
        }
        return capacity;
    }
    // The first slot to look at for `element`: its address, mixed in every bit so that elements
    // made one after another, a fixed number of bytes apart, spread over the whole table instead of
    // clustering in runs that a linear search would have to walk.
    std::size_t home(ModelElement::Impl const* element) const noexcept {
        std::uint64_t const address = reinterpret_cast<std::uintptr_t>(element);
        return static_cast<std::size_t>(services::hashers::mixBits(address)) & (m_capacity - 1);
    }
    // The slot of the member that holds `element`, or the capacity when none does.
    std::size_t slotOf(ModelElement::Impl const* element) const noexcept {
        if (!element || m_size == 0)
            return m_capacity;
        for (std::size_t at = home(element);; at = (at + 1) & (m_capacity - 1)) {
            if (m_states[at] == vacant)
                return m_capacity;
            if (m_states[at] == full && m_slots[at].impl() == element)
                return at;
        }
    }
    // Puts `member`, whose element no member holds, into the first free slot from its home; the
    // table has room.
    std::size_t place(X const& member) noexcept {
        std::size_t at = home(member.impl());
        while (m_states[at] == full)
            at = (at + 1) & (m_capacity - 1);
        if (m_states[at] == left)
            --m_left;
        ::new (static_cast<void*>(m_slots + at)) X(member);
        m_states[at] = full;
        ++m_size;
        return at;
    }
    // The insertion of insertAt into a table that grows first, kept out of its line.
    [[gnu::noinline]] const_iterator insertGrowing(X const& member) { return insertAbsent(member); }
    // A full table grows; one filled mostly by departed members is rebuilt at its size. Either way at
    // least half of it is free afterwards, so that rebuilding costs O(1) per insertion.
    void makeRoomForOne() {
        if (m_size + m_left + 1 > limit(m_capacity))
            rehash(m_size + 1 > limit(m_capacity) / 2 ? std::max(capacityFor(m_size + 1), 2 * m_capacity)
                                                      : m_capacity);
    }
    // Moves the handle `member` (a member of another table, which forgets it, emptied, without ending
    // it) into this table, whose members are all distinct from it: the handle passes over without a
    // count taken or dropped, so that growing the table never touches an element.
    void relocate(X& member) noexcept {
        std::size_t at = home(member.impl());
        while (m_states[at] == full)
            at = (at + 1) & (m_capacity - 1);
        ::new (static_cast<void*>(m_slots + at)) X(std::move(member));
        m_states[at] = full;
    }
    std::size_t nextFull(std::size_t from) const noexcept {
        while (from < m_capacity && m_states[from] != full)
            ++from;
        return from;
    }

    static std::size_t bytesFor(std::size_t capacity) noexcept { return capacity * (sizeof(X) + 1); }
    void allocate(std::size_t capacity) {
        void* const block = detail::allocatePooled(bytesFor(capacity));
        m_slots = static_cast<X*>(block);
        m_states = reinterpret_cast<std::uint8_t*>(m_slots + capacity);
        std::memset(m_states, vacant, capacity);
        m_capacity = capacity;
        m_size = 0;
        m_left = 0;
    }
    void release() noexcept {
        if (m_capacity != 0)
            detail::deallocatePooled(m_slots, bytesFor(m_capacity));
        m_slots = nullptr;
        m_states = nullptr;
        m_capacity = 0;
    }
    // Moves the members into a new table of `capacity` slots, leaving the departed ones behind. The
    // old table is let go of without a pass that ends its handles: each is empty, moved from. Out of
    // line: it runs once per doubling, and inline it would make every insertion save its registers.
    [[gnu::noinline]] void rehash(std::size_t capacity) {
        FlatMemberSet fresh;
        fresh.allocate(capacity);
        for (std::size_t i = 0; i < m_capacity; ++i)
            if (m_states[i] == full)
                fresh.relocate(m_slots[i]);
        fresh.m_size = m_size;
        // The old table's handles were moved into the fresh one: it is forgotten as empty.
        m_size = 0;
        m_left = 0;
        swap(fresh);
        fresh.release();
    }

    static_assert(alignof(X) <= 8, "the pool hands out blocks aligned to 8 bytes");

    X* m_slots = nullptr;
    std::uint8_t* m_states = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
    // Slots that held a member which left: they end no search until the table is rebuilt.
    std::size_t m_left = 0;
};

} // namespace velm
