#pragma once

#include "sequencediagram/lang/syntax/TypeNames.hpp"

#include <velm/Errors.hpp>
#include <velm/ModelElement.hpp>
#include <velm/meta/Meta.hpp>

namespace velm::views {

// Refuses an element that is not of the model class X with "CannotAddIncompatibleTypes": the offered
// element's class (the root class for an empty handle) first, then X.
template <class X>
[[noreturn]] void refuseClass(ModelElement const& element) {
    using sequencediagram::lang::syntax::boxes::qualifiedNameOf;
    meta::Type const offered(element.impl() ? element->getMetaClass() : ModelElement::metaClass());
    reportException(
        messages::CannotAddIncompatibleTypes(qualifiedNameOf(offered), qualifiedNameOf(X::metaClass())));
}

// The test with which every element-taking operation of the views begins. An empty handle or an
// element that is no longer alive is absent: the operation does nothing and answers "not held". An
// element whose metaclass conforms to X's (X or a subclass, also for a proxy) is taken as an X;
// any other is refused by a changing operation and simply not held for a query.
template <class X>
struct ElementClass {
    // The element as an X; an empty handle for an absent element or one of another class.
    static X forQuery(ModelElement const& element) {
        if (!element || !conforms(element))
            return X();
        return cast(element);
    }

    // The element as an X; an empty handle for an absent element; "CannotAddIncompatibleTypes" for one
    // of another class, before anything is read or changed.
    static X forChange(ModelElement const& element) {
        if (!element)
            return X();
        X member = conforms(element) ? cast(element) : X();
        if (!member.impl())
            refuseClass<X>(element);
        return member;
    }

private:
    // An element of X itself, the common case, needs no walk up the class chain.
    static bool conforms(ModelElement const& element) {
        meta::Class const& offered = element->getMetaClass();
        return offered.get() == X::metaClass().get() || offered->conformsTo(X::metaClass());
    }
    // An implementation whose metaclass claims X but that is no X::Impl is never taken as one.
    static X cast(ModelElement const& element) { return X(dynamic_cast<typename X::Impl*>(element.impl())); }
};

} // namespace velm::views
