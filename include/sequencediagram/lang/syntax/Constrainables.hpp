#pragma once

#include <velm/Query.hpp>
#include <velm/meta/Meta.hpp>

namespace velm::query {

// A typed query term: one property of the metamodel, attached to a class (MetaclassAttachment) or to
// the constrainables object of one query (InstanceAttachment). It holds one reference on the property.
template <class T, class A, bool Multi>
class AbstractConstrainable {
public:
    AbstractConstrainable(A attachment, meta::Property property)
        : m_attachment(attachment)
        , m_property(std::move(property)) {}
    AbstractConstrainable(AbstractConstrainable const&) = delete;
    AbstractConstrainable& operator=(AbstractConstrainable const&) = delete;
    virtual ~AbstractConstrainable() = default;

    A const& attachment() const noexcept { return m_attachment; }
    meta::Property const& property() const noexcept { return m_property; }

private:
    A m_attachment;
    meta::Property m_property;
};

// The query term of an attribute whose values are of type T.
template <class T, class A, bool Multi, class Extra>
class ConstrainableWithAttachment : public AbstractConstrainable<T, A, Multi> {
public:
    using AbstractConstrainable<T, A, Multi>::AbstractConstrainable;
};

// The query term of a reference to elements of the model class Y.
template <class Y, class A>
class ConstrainableRelationWithAttachment : public AbstractConstrainable<Y, A, false> {
public:
    using AbstractConstrainable<Y, A, false>::AbstractConstrainable;
};

} // namespace velm::query
