#pragma once

#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"
#include "sequencediagram/lang/syntax/collections/generic/ElementClass.hpp"

#include <velm/Collections.hpp>
#include <velm/ModelElement.hpp>

#include <cstdint>

namespace velm {

// The type-erased view of an unordered element set: every offered element is tested against X
// first (ElementClass), then the typed set does the work. Its members are the resolved ones; an
// unresolved proxy is kept, and taken out, under its proxy id.
template <class X>
class SDL_API WrapperInterface<UnorderedElementSet<X>> : public GenericCollectionInterface {
    using Check = views::ElementClass<X>;

public:
    explicit WrapperInterface(UnorderedElementSet<X>* set) noexcept
        : m_set(set) {}

    // The resolved members; proxies are not counted.
    std::uint64_t size() override { return m_set->size(); }
    // Empties the set without upkeep.
    void basicClear() override { m_set->basicClear(); }

    // A proxy goes among the proxies; a member already held changes nothing and opens no operation.
    void genericAdd(ModelElement const& element) override {
        X const member = Check::forChange(element);
        if (member)
            m_set->add(member);
    }

    // A proxy drops the proxy entry under its id; a resolved member leaves with its upkeep; an element
    // that is not held opens no operation.
    void genericRemove(ModelElement const& element) override {
        X const member = Check::forChange(element);
        if (!member)
            return;
        if (member->isProxy()) {
            m_set->removeProxy(member);
            return;
        }
        auto const position = m_set->find(member);
        if (position != m_set->end())
            m_set->erase(position);
    }

    // One operation: every member's upkeep, then the members and the proxy entries leave.
    void genericClear() override { m_set->erase(m_set->begin(), m_set->end()); }

    // Whether the element is a resolved member; a proxy is never one.
    bool genericContains(ModelElement const& element) override {
        X const member = Check::forQuery(element);
        return member && m_set->contains(member);
    }

private:
    UnorderedElementSet<X>* m_set;
};

} // namespace velm
