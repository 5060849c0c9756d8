#pragma once

#include "velm/ModelElement.hpp"

#include <vector>

namespace velm::query {

// Whether a query over a class also matches its subclasses.
enum class SearchClassMatchMode : int { ExactClass = 0, IncludeSubclasses = 1 };

// A query over the elements of a model. The constrainables of each class attach to it.
class AbstractQuery {
public:
    AbstractQuery() = default;
    AbstractQuery(AbstractQuery const&) = delete;
    AbstractQuery& operator=(AbstractQuery const&) = delete;
    virtual ~AbstractQuery();

    // The elements of `model` whose class is `metaClass` (or a subclass, by `mode`).
    static std::vector<ModelElement> elementsOf(Model const& model, meta::Class const& metaClass,
                                                SearchClassMatchMode mode);
};

// The attachment of a member constrainable: the constrainables object it belongs to (one word).
class InstanceAttachment {
public:
    explicit InstanceAttachment(ModelElement::Constrainables& owner) noexcept
        : m_owner(&owner) {}
    ModelElement::Constrainables& owner() const noexcept { return *m_owner; }

private:
    ModelElement::Constrainables* m_owner;
};

// The attachment of a static property accessor of class X: names the class, holds nothing.
template <class X>
class MetaclassAttachment {};

} // namespace velm::query
