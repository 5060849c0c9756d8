/*
 * Allocates the change records of model elements, counts the references they hold and keeps their
 * change marks. The memory comes from one block pool per thread. Storage adds to Changes the
 * container and containment feature that an element had before, and revertUnchanged compares them
 * with the present ones to drop marks of container references that ended where they began. Without
 * an earlier setOldContainer, revertUnchanged does nothing.
 */
#include "velm/ModelElement.hpp"

#include "BlockPool.hpp"

#include "velm/Model.hpp"
#include "velm/Value.hpp"
#include "velm/meta/Meta.hpp"

#include <cstddef>
#include <new>

namespace velm {

namespace {
// Zero-initialised without a constructor, so that reaching it costs no guard.
thread_local detail::BlockPool recordPool;
} // namespace

detail::BlockPool const& detail::recordBlockPool() noexcept {
    return recordPool;
}

void* ModelElement::Impl::Changes::operator new(std::size_t size) {
    return recordPool.allocate(size);
}

// The block goes to the pool of the thread that deletes the record, which need not be the thread
// that allocated it.
void ModelElement::Impl::Changes::operator delete(void* block, std::size_t size) noexcept {
    recordPool.deallocate(block, size);
}

// The marks of indexes from 64 on are made with the first of them, whatever the width.
ModelElement::Impl::Changes::Changes(boost::uuids::uuid const& uuid, Model::Impl* model,
                                     meta::Class const& metaClass, unsigned long /*width*/)
    : m_uuid(uuid)
    , m_model(model)
    , m_metaClass(metaClass.elementImpl()) {
    // The flag keeps this decision for the destructor, which must give back a reference only if
    // one was taken here. A metaclass without a model is counted.
    if (m_metaClass && !(m_metaClass->m_model && m_metaClass->m_model->sharesElementCounts())) {
        m_metaClass->addRef();
        m_countsMetaClass = true;
    }
}

ModelElement::Impl::Changes::Changes(boost::uuids::uuid const& uuid, Model const& model,
                                     meta::Class const& metaClass, unsigned long width)
    : Changes(uuid, model.get(), metaClass, width) {}

ModelElement::Impl::Changes::~Changes() {
    if (m_countsMetaClass)
        m_metaClass->removeRef();
    if (m_countsModel)
        m_model->removeRef();
}

// The constructors store the model uncounted. The first call here takes one reference and later
// calls change nothing, so the destructor's single release matches.
void ModelElement::Impl::Changes::holdModel() noexcept {
    if (m_model && !m_countsModel) {
        m_model->addRef();
        m_countsModel = true;
    }
}

meta::Class ModelElement::Impl::Changes::metaClass() const {
    return meta::Class(static_cast<meta::ClassImpl*>(m_metaClass));
}

bool ModelElement::Impl::Changes::isHighChanged(std::size_t index) const noexcept {
    return m_high && index - 64 < m_high->size() && m_high->test(index - 64);
}

// Needs an index of at least 64: index 70 becomes bit 6, and a missing or shorter set grows to 7
// bits, the new ones clear. Clearing a mark past the end returns early, since isHighChanged
// already reads a missing bit as unchanged.
void ModelElement::Impl::Changes::setHighChanged(std::size_t index, bool changed) {
    index -= 64;
    if (!m_high || index >= m_high->size()) {
        if (!changed)
            return;
        if (!m_high)
            m_high = std::make_unique<boost::dynamic_bitset<>>();
        m_high->resize(index + 1);
    }
    m_high->set(index, changed);
}

ModelElement::Impl::Storage::Storage(boost::uuids::uuid const& uuid, Model::Impl* model,
                                     meta::Class const& metaClass, unsigned long width)
    : Changes(uuid, model, metaClass, width) {}

ModelElement::Impl::Storage::Storage(boost::uuids::uuid const& uuid, Model const& model,
                                     meta::Class const& metaClass, unsigned long width)
    : Changes(uuid, model.get(), metaClass, width) {}

ModelElement::Impl::Storage::~Storage() = default;

void ModelElement::Impl::Storage::setOldContainer(ModelElement const& container,
                                                  meta::Property const& feature) {
    // The flag tells a recorded empty container from no record at all.
    m_hasOldContainer = true;
    m_oldContainer = container;
    m_oldFeature = feature.element();
}

meta::Property ModelElement::Impl::Storage::oldContainmentFeature() const {
    return meta::Property(static_cast<meta::PropertyImpl*>(m_oldFeature.impl()));
}

void ModelElement::Impl::Storage::revertUnchanged(ModelElement::Impl* element) {
    if (!element || !m_hasOldContainer)
        return;
    // A container reference ended unchanged when the element is held as it was.
    if (element->container() != m_oldContainer || element->containmentFeature() != oldContainmentFeature())
        return;
    forEachChanged([&](std::size_t index) {
        meta::Property const property = element->getPropertyByIndex(index);
        if (!property)
            return;
        meta::Property const opposite = property->getOpposite();
        // Only the child's side of a containment qualifies. After a move from A to B and back to A
        // under the same feature, that reference loses its mark, while marks of other properties
        // stay.
        if (property->isSingleValued() && !property->isContainment() && opposite && opposite->isContainment())
            setChanged(index, false);
    });
}

Value ModelElement::Impl::Storage::getOldValue(meta::Property const& property,
                                               ReflectionPrivateTag const&) const {
    Value value;
    if (property)
        value.m_type = property->getType();
    return value;
}

} // namespace velm
