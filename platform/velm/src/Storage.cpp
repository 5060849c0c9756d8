#include "velm/ModelElement.hpp"

#include "velm/Model.hpp"
#include "velm/Value.hpp"
#include "velm/meta/Meta.hpp"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace velm {

namespace {

// Free lists of record blocks by size, in steps of 16 bytes, one set per thread; a block freed on
// another thread than the one that made it joins that thread's lists. Blocks are cut from chunks
// that stay allocated for the process (listed in `chunks`). Larger records use the heap, as every
// record does under the address sanitizer, which then still sees each one's lifetime.
class RecordPool {
public:
    static constexpr std::size_t step = 16;
    static constexpr std::size_t largest = 512;

    void* take(std::size_t size) {
        std::size_t const slot = (size + step - 1) / step;
        if (Free* const block = m_free[slot]) {
            m_free[slot] = block->next;
            return block;
        }
        std::size_t const bytes = slot * step;
        if (static_cast<std::size_t>(m_end - m_cursor) < bytes)
            refill();
        void* const block = m_cursor;
        m_cursor += bytes;
        return block;
    }

    void give(void* block, std::size_t size) noexcept {
        std::size_t const slot = (size + step - 1) / step;
        auto* const free = static_cast<Free*>(block);
        free->next = m_free[slot];
        m_free[slot] = free;
    }

private:
    struct Free {
        Free* next;
    };
    static constexpr std::size_t chunkSize = std::size_t{1} << 16;

    void refill() {
        static std::mutex mutex;
        static auto* chunks = new std::vector<void*>;
        void* const chunk = ::operator new(chunkSize);
        {
            std::lock_guard lock(mutex);
            try {
                chunks->push_back(chunk);
            } catch (...) {
                ::operator delete(chunk);
                throw;
            }
        }
        // What is left of the previous chunk is too small for this block; it stays unused.
        m_cursor = static_cast<char*>(chunk);
        m_end = m_cursor + chunkSize;
    }

    Free* m_free[largest / step + 1];
    char* m_cursor;
    char* m_end;
};

// Zero-initialised without a constructor, so that reaching it costs no guard.
thread_local RecordPool recordPool;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool pooled = false;
#else
constexpr bool pooled = true;
#endif

} // namespace

void* ModelElement::Impl::Changes::operator new(std::size_t size) {
    if (!pooled || size > RecordPool::largest)
        return ::operator new(size);
    return recordPool.take(size);
}

void ModelElement::Impl::Changes::operator delete(void* block, std::size_t size) noexcept {
    if (!pooled || size > RecordPool::largest) {
        ::operator delete(block, size);
        return;
    }
    recordPool.give(block, size);
}

// The marks of indexes from 64 on are made with the first of them, whatever the width.
ModelElement::Impl::Changes::Changes(boost::uuids::uuid const& uuid, Model::Impl* model,
                                     meta::Class const& metaClass, unsigned long /*width*/)
    : m_uuid(uuid)
    , m_model(model)
    , m_metaClass(metaClass.elementImpl()) {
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
