#include "SequenceTestMetamodel.hpp"

#include "tests/support/TestPackage.hpp"

#include "values/Values.hpp"

#include <fl/i18n/convert.hpp>

#include <boost/uuid/uuid_io.hpp>

#include <mutex>

namespace seqmm {

using velm::ModelElement;

namespace {

Meta build() {
    testsupport::TestPackage p(u"seqmm", u"urn:sequence-test/seqmm");
    Meta m;
    m.package = p.package;
    m.holder = p.addClass(u"Holder", "seqmm.Holder", "5e900000-0000-3000-8000-000000000001");
    m.part = p.addClass(u"Part", "seqmm.Part", "5e900000-0000-3000-8000-000000000002");
    m.stranger = p.addClass(u"Stranger", "seqmm.Stranger", "5e900000-0000-3000-8000-000000000003");
    auto makeProperty = [&](velm::meta::Class const& owner, std::u16string const& name, velm::ValueFlags kind,
                            bool containment, bool unique, std::string const& uuid, std::size_t index,
                            velm::meta::Type const& type) {
        return p.addProperty(owner, name, kind, containment, true, unique, uuid, index, type);
    };
    m.parts =
        makeProperty(m.holder, u"parts", 2, true, true, "5e900000-0000-3000-8000-000000000011", 1, m.part);
    m.slots =
        makeProperty(m.holder, u"slots", 2, true, false, "5e900000-0000-3000-8000-000000000012", 2, m.part);
    m.refs =
        makeProperty(m.holder, u"refs", 2, false, false, "5e900000-0000-3000-8000-000000000013", 3, m.part);
    m.links =
        makeProperty(m.holder, u"links", 2, false, false, "5e900000-0000-3000-8000-000000000014", 4, m.part);
    m.whole =
        makeProperty(m.part, u"whole", 1, false, true, "5e900000-0000-3000-8000-000000000021", 1, m.holder);
    m.linkedBy = makeProperty(m.part, u"linkedBy", 1, false, true, "5e900000-0000-3000-8000-000000000022", 2,
                              m.holder);
    testsupport::TestPackage::pair(m.parts, m.whole);
    testsupport::TestPackage::pair(m.links, m.linkedBy);
    p.registerClass(m.holder);
    p.registerClass(m.part);
    p.registerClass(m.stranger);
    p.commit();
    return m;
}

std::string depthOf(ModelElement::Impl const& element) {
    velm::Model const model = element.getModel();
    return model ? std::to_string(model->transactionDepth()) : "-";
}

std::string nameOf(velm::meta::Property const& property) {
    return property ? fl::i18n::ustring_to_utf8(property->getName()) : "none";
}

} // namespace

Meta const& meta() {
    static Meta const m = build();
    return m;
}

std::vector<std::string>& trace() {
    static std::vector<std::string> log;
    return log;
}

bool& tracing() {
    static bool on = true;
    return on;
}

std::function<void()>& modifyingProbe() {
    static std::function<void()> probe;
    return probe;
}

// --- handles ------------------------------------------------------------------------------------------

Part::Part(Impl* impl) noexcept
    : ModelElement(impl) {}
Part::Impl* Part::get() const noexcept {
    return static_cast<Impl*>(m_impl);
}
Stranger::Stranger(Impl* impl) noexcept
    : ModelElement(impl) {}
Holder::Holder(Impl* impl) noexcept
    : ModelElement(impl) {}
Holder::Impl* Holder::get() const noexcept {
    return static_cast<Impl*>(m_impl);
}

Part Part::create(velm::Model const& model) {
    auto transaction = model->beginTransaction(false);
    Part part(new Impl(model, {}));
    part->notifyCreated();
    transaction.commit();
    return part;
}

Part Part::proxyFor(velm::Model const& model, boost::uuids::uuid const& target,
                    boost::optional<std::u16string> otherModel) {
    Part proxy = create(model);
    proxy->setProxyId(velm::ProxyId(fl::i18n::to_ustring(boost::uuids::to_string(target)), u"seqmm.Part",
                                    std::move(otherModel)));
    return proxy;
}

Stranger Stranger::create(velm::Model const& model, boost::uuids::uuid const& uuid) {
    auto transaction = model->beginTransaction(false);
    Stranger stranger(new Impl(model, uuid));
    stranger->notifyCreated();
    transaction.commit();
    return stranger;
}

Holder Holder::create(velm::Model const& model) {
    auto transaction = model->beginTransaction(false);
    Holder holder(new Impl(model, {}));
    holder->notifyCreated();
    transaction.commit();
    return holder;
}

// --- Part -----------------------------------------------------------------------------------------------

class Part::Impl::Storage : public ModelElement::Impl::Storage {
public:
    using ModelElement::Impl::Storage::Storage;
    ModelElement linkedBy;
};

Part::Impl::Impl(velm::Model const& model, boost::uuids::uuid const& uuid)
    : ModelElement::Impl(model, uuid) {}
Part::Impl::~Impl() {
    m_refCount.store(REFCOUNT_DELETING);
}

ModelElement Part::Impl::whole() const {
    return containmentFeature() == meta().parts ? container() : ModelElement();
}

velm::Value Part::Impl::getPropertyValue(velm::meta::Property const& property,
                                         ReflectionPrivateTag const& tag) const {
    if (property == meta().whole)
        return velm::Value::createElementValue<ModelElement>(property, whole());
    if (property == meta().linkedBy)
        return velm::Value::createElementValue<ModelElement>(property, m_linkedBy);
    return ModelElement::Impl::getPropertyValue(property, tag);
}

void Part::Impl::inverseAdd(ModelElement const& other, velm::meta::Property const& property) {
    if (tracing())
        trace().push_back("inverseAdd " + nameOf(property) + " depth=" + depthOf(*this));
    if (probe)
        probe();
    if (property == meta().whole) {
        notifyModifying(1);
        if (!isTopLevel())
            makeUncontained();
        if (setsContainer)
            basicSetContainer(other.impl(), meta().parts, 1);
    } else if (property == meta().linkedBy) {
        notifyModifying(2);
        m_linkedBy = other;
    }
    if (failInverseAdd)
        velm::reportException(velm::messages::InvalidValue());
}

void Part::Impl::inverseRemove(ModelElement const& other, velm::meta::Property const& property) {
    if (tracing())
        trace().push_back("inverseRemove " + nameOf(property) + " depth=" + depthOf(*this));
    if (probe)
        probe();
    if (property == meta().whole) {
        notifyModifying(1);
        basicSetContainer(nullptr, velm::meta::Property(), NO_INDEX);
    } else if (property == meta().linkedBy) {
        notifyModifying(2);
        m_linkedBy = ModelElement();
    } else {
        ModelElement::Impl::inverseRemove(other, property);
    }
    if (failInverseRemove)
        velm::reportException(velm::messages::InvalidValue());
}

void Part::Impl::basicDisassociateAll() {
    m_linkedBy = ModelElement();
}

ModelElement::Impl::Storage* Part::Impl::createStorage() const {
    return new Storage(uuid(), getModel(), getMetaClass(), 3);
}

void Part::Impl::copyValue(ModelElement::Impl::Storage* storage, unsigned long index) const {
    auto* record = static_cast<Storage*>(storage);
    if (index == 1)
        record->setOldContainer(containmentFeature() ? container() : ModelElement(), containmentFeature());
    else if (index == 2)
        record->linkedBy = m_linkedBy;
}

void Part::Impl::copyStateFromStorage(ModelElement::Impl::Storage* storage) {
    auto* record = static_cast<Storage*>(storage);
    if (record->isChanged(2))
        m_linkedBy = record->linkedBy;
    ModelElement::Impl::copyStateFromStorage(storage);
}

velm::meta::Property Part::Impl::getPropertyByIndex(unsigned long index) const {
    return index == 1 ? meta().whole : index == 2 ? meta().linkedBy : velm::meta::Property();
}

// --- Holder -----------------------------------------------------------------------------------------------

class Holder::Impl::Storage : public ModelElement::Impl::Storage {
public:
    using ModelElement::Impl::Storage::Storage;
    std::unique_ptr<PartSequence> old[4];
};

namespace {
velm::meta::Property const& propertyOf(unsigned long index) {
    Meta const& m = meta();
    return index == 1 ? m.parts : index == 2 ? m.slots : index == 3 ? m.refs : m.links;
}

std::unique_ptr<PartSequence> makeSequence(ModelElement::Impl* owner, unsigned long index) {
    Meta const& m = meta();
    velm::meta::Property const& property = propertyOf(index);
    velm::meta::Property::Impl* opposite = index == 1   ? m.whole.get()
                                           : index == 4 ? m.linkedBy.get()
                                                        : nullptr;
    return std::make_unique<PartSequence>(owner, property, opposite, property->isUnique());
}
} // namespace

std::unique_ptr<PartSequence> Holder::Impl::snapshot(unsigned long index) {
    return makeSequence(nullptr, index);
}

Holder::Impl::Impl(velm::Model const& model, boost::uuids::uuid const& uuid)
    : ModelElement::Impl(model, uuid) {
    for (unsigned long index = 1; index <= 4; ++index)
        m_sequences[index - 1] = makeSequence(this, index);
}

Holder::Impl::~Impl() {
    m_refCount.store(REFCOUNT_DELETING);
}

void Holder::Impl::inverseAdd(ModelElement const& other, velm::meta::Property const& property) {
    for (unsigned long index = 1; index <= 4; ++index)
        if (property == propertyOf(index)) {
            notifyModifying(index);
            _basicAdd(sequence(index), other);
            return;
        }
    ModelElement::Impl::inverseAdd(other, property);
}

void Holder::Impl::inverseRemove(ModelElement const& other, velm::meta::Property const& property) {
    if (modifyingProbe())
        modifyingProbe()();
    for (unsigned long index = 1; index <= 4; ++index)
        if (property == propertyOf(index)) {
            _basicRemove(sequence(index), other);
            return;
        }
    ModelElement::Impl::inverseRemove(other, property);
}

void Holder::Impl::basicDisassociateAll() {
    for (auto& sequence : m_sequences)
        _basicClear(sequence.get());
}

ModelElement::Impl::Storage* Holder::Impl::createStorage() const {
    return new Storage(uuid(), getModel(), getMetaClass(), 5);
}

void Holder::Impl::copyValue(ModelElement::Impl::Storage* storage, unsigned long index) const {
    if (modifyingProbe())
        modifyingProbe()();
    auto* record = static_cast<Storage*>(storage);
    if (index < 1 || index > 4)
        return;
    record->old[index - 1] = snapshot(index);
    _basicCopyValues(record->old[index - 1].get(), sequence(index));
}

void Holder::Impl::copyStateFromStorage(ModelElement::Impl::Storage* storage) {
    auto* record = static_cast<Storage*>(storage);
    for (unsigned long index = 1; index <= 4; ++index)
        if (record->isChanged(index))
            _basicCopyValues(sequence(index), record->old[index - 1].get());
    ModelElement::Impl::copyStateFromStorage(storage);
}

velm::meta::Property Holder::Impl::getPropertyByIndex(unsigned long index) const {
    return index >= 1 && index <= 4 ? propertyOf(index) : velm::meta::Property();
}

// --- ChangeLog
// ----------------------------------------------------------------------------------------------

ChangeLog::ChangeLog(velm::Model const& m)
    : model(m)
    , id(m->addListener([this](velm::ChangeSet const&) { ++sets; })) {}
ChangeLog::~ChangeLog() {
    model->removeListener(id);
}

} // namespace seqmm
