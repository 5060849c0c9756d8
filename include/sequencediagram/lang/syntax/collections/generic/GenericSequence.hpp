#pragma once

#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/generic/ElementClass.hpp"

#include <velm/Collections.hpp>
#include <velm/Errors.hpp>
#include <velm/ModelElement.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace velm {

namespace views {

// A position as the signed 32-bit index that a view answers; one that the index cannot hold raises
// "InvalidValue" rather than come out truncated.
inline std::int32_t signedIndex(std::size_t position) {
    if (position > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        reportException(messages::InvalidValue());
    return static_cast<std::int32_t>(position);
}

} // namespace views

// The type-erased view of an element sequence: every offered element is tested against X first
// (ElementClass), then the typed sequence does the work. Every index is checked against the size
// before anything else happens ("InvalidValue"): an entry is read or replaced, or removed, only
// below the size, and an insertion goes at most at the end.
template <class X>
class SDL_API ElementSequence<X>::GenericSequence : public GenericSequenceInterface {
    using Check = views::ElementClass<X>;

public:
    explicit GenericSequence(ElementSequence* sequence) noexcept
        : m_sequence(sequence) {}

    // Entries that hold unresolved proxies are counted.
    std::uint64_t size() override { return m_sequence->size(); }
    // Empties the sequence without upkeep.
    void basicClear() override { m_sequence->basicClear(); }

    void genericAdd(ModelElement const& element) override {
        X const member = Check::forChange(element);
        if (member)
            m_sequence->add(member);
    }

    // Puts the element before the entry at `index` (at the end for the size); an element that the
    // sequence holds once already stays where it is.
    void genericInsert(ModelElement const& element, std::uint64_t index) override {
        iterator const where = m_sequence->insertPosition(index);
        X const member = Check::forChange(element);
        if (member)
            m_sequence->insert(where, member);
    }

    // Makes the element stand at `index`: a new entry is inserted there, an entry that already holds
    // it changes places with the entry at `index` (also when nothing moves), in one operation.
    void genericEnsureAt(ModelElement const& element, std::uint64_t index) override {
        iterator const where = m_sequence->insertPosition(index);
        X const member = Check::forChange(element);
        if (!member)
            return;
        // An entry held already is exchanged with the one at `index`, which must then exist.
        if (index == m_sequence->size() && m_sequence->entryHeldOnce(member))
            reportException(messages::InvalidValue());
        // Both steps are one change: a failed exchange takes the insertion back with it.
        AbstractOwnedCollection::Operation operation(*m_sequence);
        iterator const placed = m_sequence->insert(where, member);
        if (placed != m_sequence->end())
            m_sequence->exchange(static_cast<std::size_t>(placed - m_sequence->begin()),
                                 static_cast<std::size_t>(index));
        operation.commit();
    }

    // Puts the element in the place of the entry at `index`, after resolving a proxy held there.
    void genericReplace(ModelElement const& element, std::uint64_t index) override {
        reference entry = m_sequence->at(index);
        X const member = Check::forChange(element);
        if (member)
            entry = member;
    }

    // Removes the first entry that holds the element; the search resolves the proxy entries it passes.
    void genericRemove(ModelElement const& element) override {
        X const member = Check::forChange(element);
        if (!member)
            return;
        for (std::size_t i = 0; i < m_sequence->size(); ++i) {
            iterator const here = m_sequence->begin() + static_cast<std::ptrdiff_t>(i);
            if ((*here).impl() == member.impl()) {
                m_sequence->erase(here);
                return;
            }
        }
    }

    void genericRemoveAt(std::uint64_t index) override { m_sequence->erase(m_sequence->position(index)); }

    // One operation, also for an empty sequence.
    void genericClear() override { m_sequence->erase(m_sequence->begin(), m_sequence->end()); }

    bool genericContains(ModelElement const& element) override {
        X const member = Check::forQuery(element);
        return member && m_sequence->contains(member);
    }

    // The entry at `index`, resolved in place when it is a proxy that may be; else the proxy itself.
    ModelElement genericAt(std::uint64_t index) override {
        X const held = m_sequence->at(index);
        return held;
    }

    // The index of the first entry that holds the element, compared as stored (no proxy is
    // resolved), or -1.
    std::int32_t genericIndexOf(ModelElement const& element) override {
        X const member = Check::forQuery(element);
        if (!member)
            return -1;
        auto const& entries = m_sequence->elements();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].impl() == member.impl())
                return views::signedIndex(i);
        return -1;
    }

private:
    ElementSequence* m_sequence;
};

} // namespace velm
