/*
 * Gives the collections that belong to a model element their common behaviour: all-or-nothing
 * changes, notice to the owner, undo logging and checks on what may be taken in. An Operation
 * opens a level on the owner's model; commit closes it, and leaving the scope without a commit
 * rolls back to it. The generic entry points pass elements on to a typed view, while the primitive
 * base refuses values that it has no means to handle. Without an owner that has a model, the steps
 * for levels, logging and proxies do nothing.
 */
#include "velm/Collections.hpp"

#include "velm/Errors.hpp"
#include "velm/Memory.hpp"
#include "velm/Model.hpp"

#include <memory>

namespace velm {

// --- AbstractOwnedCollection ------------------------------------------------------------------------

AbstractOwnedCollection::Operation::Operation(AbstractOwnedCollection& collection, Failures failures) {
    ModelElement::Impl* const owner = collection.getOwner();
    // Inside a unit, which rolls back whole whatever fails in it, the change needs no level; nor,
    // inside any transaction, does a change that fails only before it changes anything.
    if (owner && owner->m_model && !owner->m_model->isInUnit() &&
        !(failures == Failures::BeforeChanging && owner->m_model->isInTransaction())) {
        // The level is opened before the hold is taken, so an opening that throws leaves no hold
        // behind to be released.
        m_level = owner->m_model->openLevel();
        m_model = owner->m_model;
        m_model->holdLevel();
    }
}

// An uncommitted change is rolled back to its mark.
AbstractOwnedCollection::Operation::~Operation() {
    // Without a level of its own, as inside a unit, the operation has nothing to end: undoing is
    // left to the enclosing unit or transaction.
    if (!m_model)
        return;
    if (m_level != 0)
        m_model->rollbackTo(m_level);
    // The hold is let go of last, since the rollback still works on the model. A committed
    // operation comes here too, with m_level at 0 but m_model still set.
    m_model->releaseLevel();
}

void AbstractOwnedCollection::Operation::commit() {
    if (m_level == 0)
        return;
    // The level is cleared before the call, so if commitLevel throws, the destructor does not roll
    // the same level back; it only releases the hold. A second commit returns at once.
    std::uint64_t const level = m_level;
    m_level = 0;
    m_model->commitLevel(level);
}

AbstractOwnedCollection::AbstractOwnedCollection(ModelElement::Impl* owner, meta::Property const& property)
    : m_owner(owner)
    , m_property(property) {}

AbstractOwnedCollection::~AbstractOwnedCollection() = default;

void* AbstractOwnedCollection::operator new(std::size_t size) {
    return detail::allocatePooled(size);
}

void AbstractOwnedCollection::operator delete(void* block, std::size_t size) noexcept {
    detail::deallocatePooled(block, size);
}

void AbstractOwnedCollection::modifying() {
    if (!m_owner || !m_property)
        return;
    std::size_t const index = m_property->getIndex();
    // A property index of 0 sends no notice to the owner.
    if (index != 0)
        m_owner->notifyModifying(index);
}

// --- generic views, primitive collections ---------------------------------------------------------

GenericCollectionInterface::~GenericCollectionInterface() = default;

// The position is ignored here: the element goes wherever genericAdd puts it, so a view that keeps
// an order has to override this.
void GenericCollectionInterface::genericEnsureAt(ModelElement const& element, std::uint64_t /*index*/) {
    genericAdd(element);
}

GenericPrimitiveInterface::~GenericPrimitiveInterface() = default;

AbstractPrimitiveCollection::~AbstractPrimitiveCollection() = default;

// This base can't reach any values, so it accepts only the case with nothing to do. A collection
// that can hold values needs its own version, as for size and getAllValues.
void AbstractPrimitiveCollection::clear() {
    if (!empty())
        reportException(messages::InvalidValue());
}

std::uint64_t AbstractPrimitiveCollection::size() const {
    if (!empty())
        reportException(messages::InvalidValue());
    return 0;
}

std::vector<Value> AbstractPrimitiveCollection::getAllValues() const {
    if (!empty())
        reportException(messages::InvalidValue());
    return {};
}

// Refused even while the collection is empty, unlike clear.
void AbstractPrimitiveCollection::genericAdd(Value const&) {
    reportException(messages::InvalidValue());
}

void AbstractPrimitiveCollection::genericRemove(Value const&) {
    reportException(messages::InvalidValue());
}

// --- ReferenceCollection --------------------------------------------------------------------------

ReferenceCollection::ReferenceCollection(ModelElement::Impl* owner, meta::Property const& property,
                                         meta::Property::Impl* opposite)
    : AbstractOwnedCollection(owner, property)
    , m_opposite(opposite) {}

ReferenceCollection::~ReferenceCollection() = default;

void ReferenceCollection::copyContents(AbstractOwnedCollection const& other) {
    auto const* const source = dynamic_cast<ReferenceCollection const*>(&other);
    if (!source) {
        // A collection without a type is reported with an empty type name.
        meta::Type const type = other.getCollectionType();
        reportException(
            messages::CannotCastIncompatibleTypes(type ? type->getQualifiedName() : std::u16string()));
    }
    // Copying a collection onto itself changes nothing; the subclasses' copies clear the target first.
    if (source == this)
        return;
    basicCopyValues(source);
}

void ReferenceCollection::genericAdd(ModelElement const& element) {
    // Without a generic view the element is dropped silently: the caller gets no error.
    if (GenericCollectionInterface* const view = getGenericInterface())
        view->genericAdd(element);
}

void ReferenceCollection::genericRemove(ModelElement const& element) {
    if (GenericCollectionInterface* const view = getGenericInterface())
        view->genericRemove(element);
}

// The collections that hold proxies override this; for the others every value is a plain element.
std::vector<ModelElement> ReferenceCollection::getAllValuesAndProxies() const {
    // The cast reaches the non-const getAllValues, so whatever a subclass changes there also
    // happens through this const call.
    return const_cast<ReferenceCollection*>(this)->getAllValues();
}

void ReferenceCollection::basicAddWithProxy(ModelElement const& element) {
    basicAdd(element);
}

void ReferenceCollection::logChange(Undo kind, std::size_t position, ModelElement const& element) const {
    // A change made while the owner has no model leaves no entry, so no rollback can undo it.
    if (m_owner && m_owner->m_model)
        m_owner->m_model->logCollectionChange(const_cast<ReferenceCollection*>(this), kind, position,
                                              element.impl());
}

void ReferenceCollection::reserveLog(std::size_t entries) const {
    if (m_owner && m_owner->m_model)
        m_owner->m_model->reserveLog(entries);
}

bool ReferenceCollection::isComposite() const {
    return m_property && m_property->isContainment();
}

// Only containment is restricted: an element of model B is refused by a containment collection in
// model A, but passes for a plain reference. Null or dead elements and collections without an
// owner pass unchecked.
void ReferenceCollection::checkCompatibleModel(ModelElement::Impl const* element) const {
    if (!element || !element->m_alive || !m_owner)
        return;
    if (!m_property || !m_property->isContainment())
        return;
    if (element->m_model != m_owner->m_model)
        reportException(messages::CannotCreateCrossModelAssociation());
    // Taking in the owner or one of its containers would make a cycle; the owner outlives its collection.
    element->checkNotContainerOf(m_owner);
}

ModelElement ReferenceCollection::resolveProxy(ModelElement const& proxy) const {
    // The proxy comes back unresolved here, so callers can't take the result for a resolved
    // element.
    if (!m_owner || !m_owner->m_model)
        return proxy;
    return m_owner->m_model->resolveProxy(m_owner, proxy);
}

ModelElement ReferenceCollection::peekResolveProxy(ModelElement const& proxy) const {
    if (!m_owner || !m_owner->m_model)
        return proxy;
    return m_owner->m_model->peekResolveProxy(m_owner, proxy);
}

} // namespace velm
