#pragma once

#include "sequencediagram/lang/syntax/collections/generic/ElementClass.hpp"

#include <velm/Collections.hpp>
#include <velm/Errors.hpp>
#include <velm/ModelElement.hpp>
#include <velm/meta/Meta.hpp>

namespace velm {

// What the element collections of one model class X share: the element class and the check that an
// element is of it, emptiness, the links of members with their owner, and the clear without upkeep.
template <class X, class Container>
class SDL_API TypedReferenceCollection : public ReferenceCollection {
public:
    TypedReferenceCollection(ModelElement::Impl* owner, meta::Property const& property,
                             meta::Property::Impl* opposite)
        : ReferenceCollection(owner, property, opposite) {}

    meta::Type getCollectionType() const override { return X::metaClass(); }
    bool empty() const override { return m_elements.empty(); }
    void basicClear() override {
        modifying();
        // Logged as erasures at the front in order, so that undoing them in reverse rebuilds the order;
        // the room for all of them is made first.
        reserveLog(m_elements.size());
        for (auto const& entry : m_elements)
            logChange(Undo::Erasure, 0, ModelElement(entry));
        m_elements.clear();
    }

    Container const& elements() const noexcept { return m_elements; }

protected:
    // The element of class X a handle holds, or an empty handle when it is of another class.
    static X asMember(ModelElement const& element) {
        auto* const impl = dynamic_cast<typename X::Impl*>(element.impl());
        return X(impl);
    }

    // The element of class X a handle holds; anything else is refused with "CannotAddIncompatibleTypes"
    // (the offered element's class, the root class for an empty handle, then X), so that nothing but
    // an X is ever stored as one.
    static X requireMember(ModelElement const& element) {
        X member = asMember(element);
        if (!member.impl())
            refuseClass(element);
        return member;
    }
    [[noreturn]] static void refuseClass(ModelElement const& element) { views::refuseClass<X>(element); }

    // The links of a member, kept by every typed change of the element collections. With an opposite
    // property the member's opposite refers to the owner; else a containment makes the owner the
    // member's container; else there is no link. A collection without owner (a detached copy) keeps
    // none.
    void linkMember(ModelElement::Impl* member) {
        if (!m_owner || !member)
            return;
        if (m_opposite)
            m_owner->_inverseAddThis(member, meta::Property(m_opposite), false);
        else if (isComposite())
            m_owner->_setContainedByThis(member, m_property);
    }

    // Undoes the link of a member that leaves, only where the collection made one: the member's
    // opposite lets go of the owner (a proxy's too: it took the owner when it arrived, as any member
    // does); a child loses its container only while that is still the owner through this property, so
    // that a child another element has taken since (or one the framework put here without a link)
    // stays where it is.
    void unlinkMember(ModelElement::Impl* member) {
        if (!m_owner || !member)
            return;
        if (m_opposite) {
            member->inverseRemove(ModelElement(m_owner), meta::Property(m_opposite));
        } else if (isComposite()) {
            if (member->container().impl() == m_owner && member->containmentFeature() == m_property)
                member->basicSetContainer(nullptr, meta::Property(), ModelElement::Impl::NO_INDEX);
        }
    }

    // Whether `member`, the element that a proxy entry stands for, may take the entry's place in a
    // containment, where resolution makes no link: only an element that the owner already contains
    // through this property, so that resolution never lists a child of another container (or one of
    // the owner's own containers) here. Any element may in a collection that is no containment.
    bool containedAlready(ModelElement::Impl const* member) const {
        if (!isComposite())
            return true;
        return m_owner && member->container().impl() == m_owner && member->containmentFeature() == m_property;
    }

    // Mutable: resolving a proxy entry in place is no change of the collection, also from a const read.
    mutable Container m_elements;
};

} // namespace velm
