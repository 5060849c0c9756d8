/*
 * Builds a small metamodel once per process and gives its element classes link behaviour that
 * tests can observe and disturb. Reflection, upkeep and change records run on the slots of each
 * class's Level, reached through the base class. The overrides in Part and Holder wrap that
 * behaviour: trace and probes come first, then the link work, and in Part a requested failure
 * last. The log, the trace switch and the Holder probe are shared by the process, while a Part's
 * switches belong to that one element.
 */
#include "SequenceTestMetamodel.hpp"

#include "tests/support/TestPackage.hpp"

#include "sequencediagram/lang/syntax/Values.hpp"

#include <fl/i18n/convert.hpp>

#include <boost/uuid/uuid_io.hpp>

#include <mutex>

namespace seqmm {

using velm::ModelElement;

namespace {

// Classes are added first because the properties need them as owner and type, and a pair is made
// only once both of its ends exist. Each index must equal the one in the Level slots and the
// Teardown: links is 4 in all three places. Nothing called from here may use meta(), whose static
// is still being initialised.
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

// An element without a model gives "-", so a trace entry can read "inverseAdd whole depth=-".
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
    return anatomy::createBare<Part>(model, {});
}

// Only the id ties the proxy to its target; no lookup is made here. The class name must stay equal
// to the qualified name that build() gives Part. With otherModel left at none, the id names no
// model.
Part Part::proxyFor(velm::Model const& model, boost::uuids::uuid const& target,
                    boost::optional<std::u16string> otherModel) {
    Part proxy = create(model);
    proxy->setProxyId(velm::ProxyId(fl::i18n::to_ustring(boost::uuids::to_string(target)), u"seqmm.Part",
                                    std::move(otherModel)));
    return proxy;
}

Stranger Stranger::create(velm::Model const& model, boost::uuids::uuid const& uuid) {
    return anatomy::createBare<Stranger>(model, uuid);
}

Holder Holder::create(velm::Model const& model) {
    return anatomy::createBare<Holder>(model, {});
}

// --- Part -----------------------------------------------------------------------------------------------

Part::Impl::Impl(velm::Model const& model, boost::uuids::uuid const& uuid)
    : SlotsElement(model, uuid) {}

void Part::Impl::setLinkedBy(Holder const& holder) {
    Level::S_linkedBy::set(*this, holder);
}

ModelElement Part::Impl::whole() const {
    return Level::S_whole::get(*this);
}

void Part::Impl::inverseAdd(ModelElement const& other, velm::meta::Property const& property) {
    if (tracing())
        trace().push_back("inverseAdd " + nameOf(property) + " depth=" + depthOf(*this));
    if (probe)
        probe();
    // With setsContainer off, the change to whole (index 1) is still announced and an old
    // container is left, but the new one is not set. A Part held by one Holder and added to
    // another thus ends up in neither.
    if (property == meta().whole && !setsContainer) {
        notifyModifying(1);
        if (!isTopLevel())
            makeUncontained();
    } else {
        SlotsElement::inverseAdd(other, property);
    }
    // Raised after the upkeep above, so the caller has a change to roll back. The flag is not
    // reset here: later adds raise too until the test clears it.
    if (failInverseAdd)
        velm::reportException(velm::messages::InvalidValue());
}

void Part::Impl::inverseRemove(ModelElement const& other, velm::meta::Property const& property) {
    if (tracing())
        trace().push_back("inverseRemove " + nameOf(property) + " depth=" + depthOf(*this));
    if (probe)
        probe();
    SlotsElement::inverseRemove(other, property);
    if (failInverseRemove)
        velm::reportException(velm::messages::InvalidValue());
}

// --- Holder -----------------------------------------------------------------------------------------------

std::unique_ptr<PartSequence> Holder::Impl::snapshot(unsigned long index) {
    std::unique_ptr<PartSequence> made;
    // Index 4, for example, selects S_links and yields a sequence for links with the opposite
    // linkedBy and a null owner. The result stays null unless the visit runs the lambda.
    Level::Slots::visitIndex(index, [&]<class X>() { made = X::make(nullptr); });
    return made;
}

Holder::Impl::Impl(velm::Model const& model, boost::uuids::uuid const& uuid)
    : SlotsElement(model, uuid)
    , m_parts(Level::S_parts::make(this))
    , m_slots(Level::S_slots::make(this))
    , m_refs(Level::S_refs::make(this))
    , m_links(Level::S_links::make(this)) {}

void Holder::Impl::inverseRemove(ModelElement const& other, velm::meta::Property const& property) {
    // The probe is called before the base lets the member go, so it sees the state from before the
    // change.
    if (modifyingProbe())
        modifyingProbe()();
    SlotsElement::inverseRemove(other, property);
}

void Holder::Impl::copyValue(ModelElement::Impl::Storage* storage, unsigned long index) const {
    if (modifyingProbe())
        modifyingProbe()();
    SlotsElement::copyValue(storage, index);
}

// --- ChangeLog
// ----------------------------------------------------------------------------------------------

ChangeLog::ChangeLog(velm::Model const& m)
    : model(m)
    , id(m->addListener([this](velm::ChangeSet const&) { ++sets; })) {}
// The listener captured this, so it must be removed before the object goes. For the same reason a
// ChangeLog has to stay at one address while it listens.
ChangeLog::~ChangeLog() {
    model->removeListener(id);
}

} // namespace seqmm
