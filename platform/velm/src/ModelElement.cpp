#include "velm/ModelElement.hpp"

#include "BlockPool.hpp"
#include "ElementIndex.hpp"

#include "velm/Collections.hpp"
#include "velm/Errors.hpp"
#include "velm/Faults.hpp"
#include "velm/Memory.hpp"
#include "velm/Model.hpp"
#include "velm/meta/Meta.hpp"

#include <fl/i18n/convert.hpp>

#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

namespace velm {

ElementImpl::Callback ElementImpl::m_callback = nullptr;

namespace {
// The count of live element implementations is kept per thread, so that making and freeing an
// element costs no locked instruction (one would wait for every store before it, those that fill
// the new element among them). A thread adds to its own count; an element freed on another thread
// than the one that made it takes one from the freeing thread's count, so only the sum over every
// thread means anything. Each thread is listed with its first change and, when it ends, leaves its
// count to `finished`.
struct LiveCount {
    std::atomic<std::ptrdiff_t> count{0};
    // 0 until the thread is listed, 1 while it is, 2 once it is ending.
    int state = 0;
};

// Two lanes of a 64-bit pseudo-random generator (wyrand: a counter stepped by an odd constant, each
// value mixed by one 128-bit multiplication), seeded from the system's entropy on each thread's
// first use, so that a new UUID costs a few instructions instead of a system call: one value of each
// lane. Together the lanes keep 128 bits of state, so that the UUIDs of two threads or processes
// meet only where both lanes do. Initialised as a constant, so that reaching it costs no guard.
struct UuidSource {
    __extension__ using Wide = unsigned __int128;

    void seed() {
        std::random_device entropy;
        for (auto& lane : m_lanes)
            lane = (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
        m_seeded = true;
    }

    // What a draw steps its lane by.
    static constexpr std::uint64_t step = 0xa0761d6478bd642fULL;

    static std::uint64_t draw(std::uint64_t& lane) noexcept {
        lane += step;
        Wide const product = static_cast<Wide>(lane) * (lane ^ 0xe7037ed1a0b428dbULL);
        return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
    }

    std::uint64_t m_lanes[2] = {};
    bool m_seeded = false;
};

// The thread's count of live elements and its UUID source side by side, so that a creation reaches
// both through one lookup of the thread's storage.
struct ThreadState {
    LiveCount live;
    UuidSource uuids;
};
constinit thread_local ThreadState t_state;

// The UUID made of one value of each lane. The first eight bytes are `high` and the last eight
// `low`, in the order of their bytes in memory: the version is the high nibble of byte 6, the
// variant the top bits of byte 8.
boost::uuids::uuid uuidOf(std::uint64_t high, std::uint64_t low) noexcept {
    static_assert(std::endian::native == std::endian::little, "the masks below address bytes 6 and 8");
    // A random (version 4, RFC 4122 variant) UUID; its version bits keep it from being nil.
    high = (high & ~(std::uint64_t{0xf0} << 48)) | (std::uint64_t{0x40} << 48);
    low = (low & ~std::uint64_t{0xc0}) | std::uint64_t{0x80};
    boost::uuids::uuid uuid;
    std::memcpy(uuid.data, &high, 8);
    std::memcpy(uuid.data + 8, &low, 8);
    return uuid;
}

// A new UUID from `source`, the thread's own, seeded on its first use.
boost::uuids::uuid drawUuid(UuidSource* source) {
    if (!source->m_seeded) [[unlikely]]
        source->seed();
    std::uint64_t const high = UuidSource::draw(source->m_lanes[0]);
    std::uint64_t const low = UuidSource::draw(source->m_lanes[1]);
    return uuidOf(high, low);
}

struct LiveCounts {
    std::mutex mutex;
    std::vector<LiveCount*> threads;
    std::ptrdiff_t finished = 0;
};
LiveCounts& liveCounts() {
    static auto* const counts = new LiveCounts;
    return *counts;
}

struct LiveListing {
    LiveListing() {
        auto& counts = liveCounts();
        std::lock_guard lock(counts.mutex);
        counts.threads.push_back(&t_state.live);
        t_state.live.state = 1;
    }
    ~LiveListing() {
        auto& counts = liveCounts();
        std::lock_guard lock(counts.mutex);
        counts.finished += t_state.live.count.load(std::memory_order_relaxed);
        t_state.live.count.store(0, std::memory_order_relaxed);
        std::erase(counts.threads, &t_state.live);
        t_state.live.state = 2;
    }
};

// Only this thread writes its count; others read it, hence the atomic without read-modify-write.
inline void addToOwnCount(LiveCount& live, std::ptrdiff_t change) noexcept {
    live.count.store(live.count.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
}

[[gnu::noinline]] void countLiveSlowly(std::ptrdiff_t change) {
    if (t_state.live.state == 0) {
        thread_local LiveListing const listing;
        (void)listing;
    }
    if (t_state.live.state == 1) {
        addToOwnCount(t_state.live, change);
        return;
    }
    // The thread is ending: its list entry is gone, so the change goes straight to the total.
    auto& counts = liveCounts();
    std::lock_guard lock(counts.mutex);
    counts.finished += change;
}

// `live` is the thread's own count.
inline void countLive(LiveCount& live, std::ptrdiff_t change) {
    if (live.state == 1) [[likely]] {
        addToOwnCount(live, change);
        return;
    }
    countLiveSlowly(change);
}
inline void countLive(std::ptrdiff_t change) {
    countLive(t_state.live, change);
}
} // namespace

std::size_t ModelElement::Impl::liveCount() noexcept {
    auto& counts = liveCounts();
    std::lock_guard lock(counts.mutex);
    std::ptrdiff_t total = counts.finished;
    for (LiveCount const* thread : counts.threads)
        total += thread->count.load(std::memory_order_relaxed);
    return static_cast<std::size_t>(total);
}

ElementImpl::~ElementImpl() = default;

namespace {
// Apart from the change records' blocks, so that the elements made together lie together.
thread_local detail::BlockPool elementPool;
} // namespace

static_assert(alignof(ModelElement::Impl) <= 8 && alignof(ModelElement::Impl::Storage) <= 8,
              "the pools hand out blocks aligned to 8 bytes");

void* ElementImpl::operator new(std::size_t size) {
    return elementPool.allocate(size);
}

void ElementImpl::operator delete(void* block, std::size_t size) noexcept {
    elementPool.deallocate(block, size);
}

void* detail::allocatePooled(std::size_t size) {
    return elementPool.allocate(size);
}

void detail::deallocatePooled(void* block, std::size_t size) noexcept {
    elementPool.deallocate(block, size);
}

std::size_t pooledFreeBytes() noexcept {
    return elementPool.freeBytes() + detail::recordBlockPool().freeBytes() +
           detail::builderBlockPool().freeBytes();
}

std::size_t pooledFreeBlockBytes() noexcept {
    return elementPool.freeBlockBytes() + detail::recordBlockPool().freeBlockBytes() +
           detail::builderBlockPool().freeBlockBytes();
}

void ElementImpl::releaseCounted() const noexcept {
    if (m_sharedCount) {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
        return;
    }
    std::uint32_t const count = m_refCount.load(std::memory_order_relaxed);
    m_refCount.store(count - 1, std::memory_order_relaxed);
    if (count == 1)
        delete this;
}

ModelElement::Impl::ReflectionPrivateTag const ModelElement::Impl::ReflectionPrivateTag::FULL_ACCESS{};
ModelElement::Impl::ReflectionPrivateTag const ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS{};
ModelElement::Impl::ReflectionPrivateTag const ModelElement::Impl::ReflectionPrivateTag::IN_MEMORY_ONLY{};
ModelElement::Impl::ReflectionPrivateTag const ModelElement::Impl::ReflectionPrivateTag::NO_PROXY_RESOLVE{};

namespace {
using Tag = ModelElement::Impl::ReflectionPrivateTag;

// The refusals of the paths that every creation and change takes, kept out of line: raising builds
// a message, whose frame would otherwise burden each call that does not raise.
[[noreturn]] __attribute__((noinline, cold)) void refuseWithoutModel() {
    reportException(messages::CannotCreateWithoutModel());
}
[[noreturn]] __attribute__((noinline, cold)) void refuseIndex() {
    reportException(messages::InvalidValue());
}
} // namespace

// --- construction -----------------------------------------------------------------------------------

ModelElement::Impl::Impl(Model const& model, boost::uuids::uuid const& uuid)
    : m_uuid(uuid) {
    // The thread's state is looked up once, for the UUID and for the count of live elements, and
    // kept: left to the compiler, each use would look it up again through a call.
    ThreadState* thread = &t_state;
    asm("" : "+r"(thread));
    bool const generated = m_uuid.is_nil();
    if (generated)
        m_uuid = drawUuid(&thread->uuids);
    if (!model)
        refuseWithoutModel();
    model->checkNotFrozen();
    m_model = model.get();
    m_sharedCount = m_model->sharesElementCounts();
    m_alive = true;
    try {
        m_model->registerElement(this, generated);
    } catch (...) {
        m_model = nullptr;
        m_alive = false;
        throw;
    }
    if (!m_sharedCount) {
        m_counted = true;
        countLive(thread->live, 1);
    }
}

ModelElement::Impl::Impl(ModelElement::Builder& builder, boost::uuids::uuid const& uuid)
    : Impl(builder.model(), uuid) {}

namespace {
// The proxy ids of the process's elements, each under its element from its first id to its end. A
// proxy of any model may be read or made on any thread, so the table is shared and locked; it is
// reached only for proxies, which are few.
struct ProxyIds {
    std::mutex mutex;
    std::unordered_map<ModelElement::Impl const*, std::unique_ptr<ProxyId>> byElement;
};
ProxyIds& proxyIds() {
    // Never destroyed: an element may end after the other statics have.
    static auto* const table = new ProxyIds;
    return *table;
}
} // namespace

ProxyId const* ModelElement::Impl::getProxyId() const noexcept {
    if (!m_proxy)
        return nullptr;
    ProxyIds& table = proxyIds();
    std::lock_guard lock(table.mutex);
    auto const found = table.byElement.find(this);
    return found == table.byElement.end() ? nullptr : found->second.get();
}

void ModelElement::Impl::restoreProxyId(ProxyId* id) noexcept {
    std::unique_ptr<ProxyId> held(id);
    if (!m_proxyEntry)
        return;
    ProxyIds& table = proxyIds();
    {
        std::lock_guard lock(table.mutex);
        auto const found = table.byElement.find(this);
        if (found == table.byElement.end())
            return;
        held.swap(found->second);
    }
    m_proxy = id != nullptr;
}

ModelElement::Impl::~Impl() {
    if (m_counted)
        countLive(-1);
    if (m_proxyEntry) {
        std::unique_ptr<ProxyId> id;
        ProxyIds& table = proxyIds();
        std::lock_guard lock(table.mutex);
        if (auto const found = table.byElement.find(this); found != table.byElement.end()) {
            id = std::move(found->second);
            table.byElement.erase(found);
        }
    }
    // Still in a model's books only when a subclass's constructor failed after registration.
    if (m_model)
        m_model->forgetElement(this);
}

boost::uuids::uuid ModelElement::Impl::generateNewUuid() {
    UuidSource* source = &t_state.uuids;
    // The thread's address of the source is found once and kept: left to the compiler, it looks the
    // address up again for the draws after the test of the seed, each time through a call.
    asm("" : "+r"(source));
    return drawUuid(source);
}

bool detail::upcomingUuid(unsigned ahead, boost::uuids::uuid& uuid) noexcept {
    UuidSource const* const source = &t_state.uuids;
    if (!source->m_seeded) [[unlikely]]
        return false;
    // Each draw steps a lane by the same constant before mixing it: the value `ahead` draws on is
    // that of the lane stepped `ahead` times, drawn from a copy.
    std::uint64_t const skip = (ahead - 1u) * UuidSource::step;
    std::uint64_t high = source->m_lanes[0] + skip;
    std::uint64_t low = source->m_lanes[1] + skip;
    uuid = uuidOf(UuidSource::draw(high), UuidSource::draw(low));
    return true;
}

// --- base versions of the virtual operations ---------------------------------------------------------

Model ModelElement::Impl::getModel() const {
    return Model(m_model);
}

meta::Class const& ModelElement::Impl::getMetaClass() const {
    return ModelElement::metaClass();
}

void ModelElement::Impl::invalidate() {}

bool ModelElement::Impl::hasPropertyValue(meta::Property const&, ReflectionPrivateTag const&) const {
    return false;
}

Value ModelElement::Impl::getPropertyValue(meta::Property const& property,
                                           ReflectionPrivateTag const&) const {
    Value value;
    if (property)
        value.m_type = property->getType();
    return value;
}

void ModelElement::Impl::setPropertyValue(meta::Property const&, Value const&, ReflectionPrivateTag const&) {
    reportException(messages::InvalidValue());
}

boost::optional<Value> ModelElement::Impl::invoke(meta::Operation const& operation,
                                                  std::vector<Value> const& arguments) {
    if (!operation || !operation->getInvoker())
        reportException(messages::InvalidValue());
    return operation->getInvoker()->invoke(this, arguments);
}

std::u16string ModelElement::Impl::identifier() const {
    return fl::i18n::to_ustring(boost::uuids::to_string(m_uuid));
}

void ModelElement::Impl::doDestroy(bool, bool) {}
void ModelElement::Impl::inverseAdd(ModelElement const&, meta::Property const&) {}
void ModelElement::Impl::inverseRemove(ModelElement const&, meta::Property const&) {}
bool ModelElement::Impl::inverseContainsProxyTo(ModelElement const&, meta::Property const&) const {
    return false;
}
void ModelElement::Impl::notifyDestroying() {}
void ModelElement::Impl::disassociateIncoming() {}
void ModelElement::Impl::convertReferencesToProxies(bool, boost::optional<ProxyId>&) {}
void ModelElement::Impl::aboutToDestroy() {}
void ModelElement::Impl::didCreate() {}
void ModelElement::Impl::basicDisassociateAll() {}
void ModelElement::Impl::convertToProxy(ProxyId const& id) {
    setProxyId(id);
}

namespace {
// The number of indexed properties along the element's class chain.
unsigned long highestIndex(ModelElement::Impl const& element) {
    meta::Class const& metaClass = element.getMetaClass();
    return metaClass ? static_cast<unsigned long>(metaClass->getIndexLayout().highestIndex) : 0;
}

// Nothing is recorded outside a transaction; an index the class does not have is refused alike. A
// call of its own, so that announcing a change in a transaction saves no registers for it.
__attribute__((noinline)) void checkIndex(ModelElement::Impl const& element, std::size_t index) {
    if (index > highestIndex(element))
        refuseIndex();
}
} // namespace

ModelElement::Impl::Changes* ModelElement::Impl::createChanges() const {
    return new Changes(m_uuid, m_model, getMetaClass(), highestIndex(*this));
}

ModelElement::Impl::Storage* ModelElement::Impl::createStorage() const {
    return new Storage(m_uuid, m_model, getMetaClass(), highestIndex(*this) + 1);
}

void ModelElement::Impl::copyValue(Storage*, unsigned long) const {}

// The container link is not put back from a record: the model's undo log restores it with every
// change of the link, in order.
void ModelElement::Impl::copyStateFromStorage(Storage*) {}

bool ModelElement::Impl::saveValue(unsigned long, SavedValue&) const {
    return false;
}

bool ModelElement::Impl::takeValue(unsigned long index, SavedValue& slot) {
    return saveValue(index, slot);
}

meta::Property ModelElement::Impl::getPropertyByIndex(unsigned long) const {
    return meta::Property();
}

// --- state and announcements --------------------------------------------------------------------------

meta::Property ModelElement::Impl::containmentFeature() const {
    return meta::Property(m_containmentFeature);
}

void ModelElement::Impl::notifyModifying(std::size_t index) {
    Model::Impl* const model = m_model;
    if (!model)
        return;
    faults::point(faults::Kind::Modifying);
    model->checkNotFrozen();
    if (model->isInTransaction()) {
        model->recordModifying(this, index);
        return;
    }
    checkIndex(*this, index);
}

void ModelElement::Impl::notifyReplacing(std::size_t index) {
    Model::Impl* const model = m_model;
    if (!model || !model->isInTransaction()) {
        notifyModifying(index);
        return;
    }
    faults::point(faults::Kind::Modifying);
    model->checkNotFrozen();
    model->recordModifying(this, index, true);
}

void ModelElement::Impl::notifyModifyingAll() {
    if (!m_model)
        return;
    faults::point(faults::Kind::Modifying);
    m_model->checkNotFrozen();
    if (m_model->isInTransaction())
        m_model->recordEveryProperty(this);
}

void ModelElement::Impl::setProxyId(ProxyId id) {
    auto fresh = std::make_unique<ProxyId>(std::move(id));
    ProxyIds& table = proxyIds();
    // The entry is made first, so that a rollback of what follows only puts an id into it.
    if (!m_proxyEntry) {
        std::lock_guard lock(table.mutex);
        table.byElement.try_emplace(this);
        m_proxyEntry = true;
    }
    if (m_model)
        m_model->recordProxyId(this);
    std::unique_ptr<ProxyId> old;
    {
        std::lock_guard lock(table.mutex);
        std::unique_ptr<ProxyId>& held = table.byElement[this];
        old = std::move(held);
        held = std::move(fresh);
    }
    m_proxy = true;
}

void ModelElement::Impl::destroy() {
    if (!m_alive || !m_model)
        return;
    Model const model(m_model);
    model->checkNotFrozen();
    ModelElement const self(this);
    Transaction transaction = model->beginTransaction(false);
    makeUncontained();
    destroyRecursively(false, false, false);
    transaction.commit();
}

void ModelElement::Impl::destroyRecursively(bool first, bool, bool third) {
    if (!m_alive || !m_model)
        return;
    ModelElement const self(this);
    // Every property is recorded first, so that a rollback restores the element whole.
    notifyModifyingAll();
    m_model->recordContainer(this);
    notifyDestroying();
    if (!isProxy()) {
        disassociateIncoming();
        boost::optional<ProxyId> id;
        convertReferencesToProxies(true, id);
    }
    doDestroy(first, third);
    aboutToDestroy();
    invalidate();
    basicDisassociateAll();
    basicSetContainer(nullptr, meta::Property(), NO_INDEX);
    // Recorded first: once the element is dead, nothing may fail before the log knows of it.
    m_model->recordDestroyed(this);
    m_alive = false;
}

// --- upkeep -------------------------------------------------------------------------------------------

namespace {
// A change that this element's transaction makes in another model is undone with it.
void takeAlong(ModelElement::Impl const* self, ModelElement::Impl const* target) {
    if (self->m_model && target && target->m_model && target->m_model != self->m_model)
        self->m_model->takeAlong(target->m_model);
}
} // namespace

void ModelElement::Impl::_inverseAddThis(Impl* target, meta::Property const& opposite, bool) {
    if (!target)
        return;
    faults::point(faults::Kind::Upkeep);
    takeAlong(this, target);
    target->inverseAdd(ModelElement(this), opposite);
}

void ModelElement::Impl::_inverseRemoveThis(Impl* target, meta::Property const& opposite) {
    if (!target)
        return;
    faults::point(faults::Kind::Upkeep);
    takeAlong(this, target);
    target->inverseRemove(ModelElement(this), opposite);
}

bool ModelElement::Impl::_inverseContainsThis(Impl* target, meta::Property const& opposite) const {
    if (!target || !opposite)
        return false;
    Value const value = target->getPropertyValue(opposite, Tag::NO_PROXY_RESOLVE);
    if (!value.m_payload)
        return false;
    if (value.m_kind == 1)
        return static_cast<ModelElement const*>(value.m_payload)->impl() == this;
    auto const* collection = static_cast<ReferenceCollection const*>(value.m_payload);
    for (auto const& member : collection->getAllValuesAndProxies())
        if (member.impl() == this)
            return true;
    return false;
}

void ModelElement::Impl::_setContainedByThis(Impl* child, meta::Property const& property) {
    if (!child)
        return;
    if (!child->m_alive)
        reportException(messages::CannotAddNonExistentObject());
    checkCompatibleModel(child, property);
    child->checkCircularContainment(ModelElement(this));
    if (child->m_container.impl() == this && child->m_containmentFeature == property.elementImpl())
        return;
    if (child->m_container)
        child->makeUncontained();
    // Leaving the old container changes nothing below the child: the cycle check above still holds.
    child->setContainer(this, property, property ? property->getIndex() : NO_INDEX, false);
}

void ModelElement::Impl::_basicSetUncontained(Impl* child) {
    if (child)
        child->basicSetContainer(nullptr, meta::Property(), NO_INDEX);
}

void ModelElement::Impl::makeUncontained() {
    if (!m_container.impl())
        return;
    ModelElement const self(this);
    ModelElement const container = m_container;
    meta::Property const feature = containmentFeature();
    if (feature && feature->getIndex() != 0)
        container->notifyModifying(feature->getIndex());
    // The child's own container reference, when the containment has one, is recorded as well.
    if (meta::Property const reference = feature ? feature->getOpposite() : meta::Property();
        reference && reference->getIndex() != 0)
        notifyModifying(reference->getIndex());
    container->inverseRemove(self, feature);
    basicSetContainer(nullptr, meta::Property(), NO_INDEX);
}

void ModelElement::Impl::checkCompatibleModel(Impl const* target, meta::Property const& property) const {
    if (!target || !property || !property->isContainment())
        return;
    if (target->m_model != m_model)
        reportException(messages::CannotCreateCrossModelAssociation());
}

void ModelElement::Impl::checkCircularContainment(ModelElement const& newContainer) const {
    checkNotContainerOf(newContainer.impl());
}

void ModelElement::Impl::checkNotContainerOf(Impl const* newContainer) const {
    for (Impl const* c = newContainer; c; c = c->m_container.impl())
        if (c == this)
            reportException(messages::CannotCreateCircularContainment());
}

void ModelElement::Impl::_basicAdd(AbstractOwnedCollection* collection, ModelElement const& element) {
    if (auto* references = collection ? collection->asReferences() : nullptr)
        references->basicAdd(element);
}

void ModelElement::Impl::_basicRemove(AbstractOwnedCollection* collection, ModelElement const& element) {
    if (auto* references = collection ? collection->asReferences() : nullptr)
        references->basicRemove(element);
}

void ModelElement::Impl::_basicClear(AbstractOwnedCollection* collection) {
    // Most collections are empty when their owner goes: they are passed by without a class test.
    if (!collection || collection->empty())
        return;
    if (auto* references = collection->asReferences())
        references->basicClear();
}

void ModelElement::Impl::_basicCopyValues(AbstractOwnedCollection* target,
                                          AbstractOwnedCollection const* source) {
    auto* references = target ? target->asReferences() : nullptr;
    if (!references) {
        if (target && source)
            target->copyContents(*source);
        return;
    }
    if (!source) {
        references->basicClear();
        return;
    }
    auto const* from = source->asReferences();
    if (!from)
        reportException(messages::CannotCastIncompatibleTypes(std::u16string(u"velm.ReferenceCollection")));
    references->basicCopyValues(from);
}

bool ModelElement::Impl::_basicContainsProxyTo(AbstractOwnedCollection const* collection,
                                               ModelElement const& element) {
    auto const* references = collection ? collection->asReferences() : nullptr;
    return references && references->basicContainsProxyTo(element);
}

void ModelElement::Impl::_convertToProxy(ModelElement const& partner, meta::Property const& partnerProperty,
                                         ProxyId const& id) {
    if (!partner.impl() || !partner->m_model)
        return;
    takeAlong(this, partner.impl());
    ModelElement const proxy = partner->m_model->createProxy(getMetaClass(), id);
    partner->inverseAdd(proxy, partnerProperty);
}

ProxyId ModelElement::Impl::_getPersistentProxyId(Model::Impl const* seenFrom) const {
    meta::Class const& metaClass = getMetaClass();
    std::u16string className =
        metaClass ? fl::i18n::to_ustring(metaClass->getDottedName()) : std::u16string();
    // Any third part marks an element of another model, so the own model is never named.
    boost::optional<std::u16string> model;
    if (m_model && m_model != seenFrom)
        model = m_model->identity();
    return ProxyId(identifier(), std::move(className), std::move(model));
}

} // namespace velm
