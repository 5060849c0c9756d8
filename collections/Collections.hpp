#pragma once

#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

namespace velm {

// The collection factory of the model class X: a sequence for an ordered property (unique as the
// property says), a set otherwise; neither keeps an opposite side up to date.
template <class X>
AbstractOwnedCollection* createReferenceCollection(ModelElement const& owner,
                                                   meta::Property const& property) {
    if (property->isOrdered())
        return new ElementSequence<X>(owner.impl(), property, nullptr, property->isUnique());
    return new UnorderedElementSet<X>(owner.impl(), property, nullptr);
}

} // namespace velm
