#include "SetTestMetamodel.hpp"

#include "tests/support/TestPackage.hpp"

#include <mutex>

namespace settest {

using velm::ModelElement;

namespace {

Meta build() {
    testsupport::TestPackage p(u"settest", u"urn:velm-test/settest");
    Meta m;
    m.package = p.package;
    m.box = p.addClass(u"Box", "settest.Box", "5e7e0000-0000-3000-8000-000000000001");
    m.tag = p.addClass(u"Tag", "settest.Tag", "5e7e0000-0000-3000-8000-000000000002");
    auto makeProperty = [&](std::u16string const& name, velm::ValueFlags kind, bool containment,
                            std::string const& uuid, std::size_t index) {
        return p.addProperty(m.box, name, kind, containment, false, true, uuid, index, m.box);
    };
    m.children = makeProperty(u"children", 4, true, "5e7e0000-0000-3000-8000-000000000011", 1);
    m.parent = makeProperty(u"parent", 1, false, "5e7e0000-0000-3000-8000-000000000012", 2);
    m.owned = makeProperty(u"owned", 4, true, "5e7e0000-0000-3000-8000-000000000013", 3);
    m.refs = makeProperty(u"refs", 4, false, "5e7e0000-0000-3000-8000-000000000014", 4);
    testsupport::TestPackage::pair(m.children, m.parent);
    p.registerClass(m.box);
    p.registerClass(m.tag);
    p.commit();
    return m;
}

template <class T>
void deleteBox(void* box) {
    delete static_cast<T*>(box);
}

template <class T>
void* cloneBox(void* box) {
    return new T(*static_cast<T*>(box));
}

} // namespace

Meta const& meta() {
    static Meta const m = build();
    return m;
}

Hooks& hooks() {
    static Hooks h;
    return h;
}

Box Box::create(velm::Model const& model, boost::uuids::uuid const& uuid) {
    auto transaction = model->beginTransaction(false);
    Box box(new Impl(model, uuid));
    box->notifyCreated();
    transaction.commit();
    return box;
}

Tag Tag::create(velm::Model const& model) {
    auto transaction = model->beginTransaction(false);
    Tag tag(new Impl(model, {}));
    tag->notifyCreated();
    transaction.commit();
    return tag;
}

// --- Box ------------------------------------------------------------------------------------------------

// The old values of Box: detached copies of the sets (none for a set that was empty) and, through
// the framework's part, the old container.
class Box::Impl::Storage : public ModelElement::Impl::Storage {
public:
    using ModelElement::Impl::Storage::Storage;
    std::unique_ptr<BoxSet> sets[5];
};

Box::Impl::Impl(velm::Model const& model, boost::uuids::uuid const& uuid)
    : ModelElement::Impl(model, uuid)
    , m_children(std::make_unique<BoxSet>(this, meta().children, meta().parent.get()))
    , m_owned(std::make_unique<BoxSet>(this, meta().owned, nullptr))
    , m_refs(std::make_unique<BoxSet>(this, meta().refs, nullptr)) {}

Box::Impl::~Impl() {
    m_refCount.store(REFCOUNT_DELETING);
}

BoxSet* Box::Impl::setOf(unsigned long index) const {
    switch (index) {
    case 1:
        return m_children.get();
    case 3:
        return m_owned.get();
    case 4:
        return m_refs.get();
    default:
        return nullptr;
    }
}

Box Box::Impl::getParent() const {
    ModelElement const c = container();
    if (!c || containmentFeature() != meta().children)
        return Box();
    return Box(static_cast<Box::Impl*>(c.impl()));
}

bool Box::Impl::hasPropertyValue(velm::meta::Property const& property,
                                 ReflectionPrivateTag const& tag) const {
    if (property && property->getOwningType() == meta().box) {
        if (BoxSet const* const set = setOf(property->getIndex()))
            return !set->empty();
        if (property == meta().parent)
            return getParent().impl() != nullptr;
    }
    return ModelElement::Impl::hasPropertyValue(property, tag);
}

velm::Value Box::Impl::getPropertyValue(velm::meta::Property const& property,
                                        ReflectionPrivateTag const& tag) const {
    if (hooks().onRead)
        hooks().onRead(const_cast<Box::Impl&>(*this), property);
    if (property == meta().parent) {
        velm::Value value;
        value.m_type = meta().box;
        value.m_kind = 1;
        if (Box const parent = getParent(); parent.impl()) {
            value.m_payload = new ModelElement(parent);
            value.m_deleter = &deleteBox<ModelElement>;
            value.m_cloner = &cloneBox<ModelElement>;
        }
        return value;
    }
    if (property && property->getOwningType() == meta().box) {
        if (BoxSet* const set = setOf(property->getIndex())) {
            velm::Value value{velm::ValueMeta(property)};
            value.m_payload = static_cast<velm::ReferenceCollection*>(set);
            return value;
        }
    }
    return ModelElement::Impl::getPropertyValue(property, tag);
}

void Box::Impl::doDestroy(bool first, bool second) {
    for (BoxSet* const set : {m_children.get(), m_owned.get()})
        for (auto const& member : set->getAllValues())
            member->destroyRecursively(first, false, second);
    ModelElement::Impl::doDestroy(first, second);
}

void Box::Impl::inverseAdd(ModelElement const& other, velm::meta::Property const& property) {
    if (hooks().onInverseAdd)
        hooks().onInverseAdd(*this, other, property);
    if (property == meta().parent) {
        notifyModifying(2);
        if (container().impl() == other.impl() && containmentFeature() == meta().children)
            return;
        if (!isTopLevel())
            makeUncontained();
        basicSetContainer(other.impl(), meta().children, 1);
    } else if (BoxSet* const set = property && property->getOwningType() == meta().box
                                       ? setOf(property->getIndex())
                                       : nullptr) {
        set->basicAdd(other);
    } else {
        ModelElement::Impl::inverseAdd(other, property);
    }
}

void Box::Impl::inverseRemove(ModelElement const& other, velm::meta::Property const& property) {
    if (hooks().onInverseRemove)
        hooks().onInverseRemove(*this, other, property);
    if (property == meta().parent) {
        notifyModifying(2);
        basicSetContainer(nullptr, velm::meta::Property(), NO_INDEX);
    } else if (BoxSet* const set = property && property->getOwningType() == meta().box
                                       ? setOf(property->getIndex())
                                       : nullptr) {
        _basicRemove(set, other);
    } else {
        ModelElement::Impl::inverseRemove(other, property);
    }
}

void Box::Impl::basicDisassociateAll() {
    m_children->basicClear();
    m_owned->basicClear();
    m_refs->basicClear();
}

ModelElement::Impl::Storage* Box::Impl::createStorage() const {
    return new Storage(uuid(), getModel(), getMetaClass(), 5);
}

void Box::Impl::copyValue(ModelElement::Impl::Storage* storage, unsigned long index) const {
    auto* const record = static_cast<Storage*>(storage);
    if (index == 2) {
        record->setOldContainer(containmentFeature() ? container() : ModelElement(), containmentFeature());
        return;
    }
    BoxSet const* const live = setOf(index);
    if (!live) {
        ModelElement::Impl::copyValue(storage, index);
        return;
    }
    if (!live->empty()) {
        auto copy =
            std::make_unique<BoxSet>(nullptr, live->getCollectionProperty(), live->getOppositeProperty());
        _basicCopyValues(copy.get(), live);
        record->sets[index] = std::move(copy);
    }
}

void Box::Impl::copyStateFromStorage(ModelElement::Impl::Storage* storage) {
    auto* const record = static_cast<Storage*>(storage);
    for (unsigned long const index : {1UL, 3UL, 4UL})
        if (record->isChanged(index))
            _basicCopyValues(setOf(index), record->sets[index].get());
    ModelElement::Impl::copyStateFromStorage(storage);
}

velm::meta::Property Box::Impl::getPropertyByIndex(unsigned long index) const {
    switch (index) {
    case 1:
        return meta().children;
    case 2:
        return meta().parent;
    case 3:
        return meta().owned;
    case 4:
        return meta().refs;
    default:
        return ModelElement::Impl::getPropertyByIndex(index);
    }
}

// --- ChangeLog
// ----------------------------------------------------------------------------------------------

ChangeLog::ChangeLog(velm::Model const& m)
    : model(m)
    , id(m->addListener([this](velm::ChangeSet const& set) { sets.push_back(set); })) {}

ChangeLog::~ChangeLog() {
    model->removeListener(id);
}

} // namespace settest
