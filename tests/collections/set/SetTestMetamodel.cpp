/*
 * Registers a metamodel around Box, whose sets of other Boxes the tests exercise, and defines how
 * Box behaves as an element. Its constructor builds the sets with the Box as owner, and the base
 * class drives reads and link upkeep through the Level slots. Reads and link calls first run a
 * process-wide hook, so a test can throw or change a set before the base call.
 */
#include "SetTestMetamodel.hpp"

#include "tests/support/TestPackage.hpp"

#include <mutex>

namespace settest {

using velm::ModelElement;

namespace {

// Only children and parent are paired, so owned and refs have no opposite to update. The indexes 1
// to 4 repeat those in Level and Teardown and must change together with them.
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
    return anatomy::createBare<Box>(model, uuid);
}

Tag Tag::create(velm::Model const& model) {
    return anatomy::createBare<Tag>(model, {});
}

// --- Box ------------------------------------------------------------------------------------------------

Box::Impl::Impl(velm::Model const& model, boost::uuids::uuid const& uuid)
    : SlotsElement(model, uuid)
    , m_children(Level::S_children::make(this))
    , m_owned(Level::S_owned::make(this))
    , m_refs(Level::S_refs::make(this)) {}

Box Box::Impl::getParent() const {
    return Level::S_parent::get(*this);
}

velm::Value Box::Impl::getPropertyValue(velm::meta::Property const& property,
                                        ReflectionPrivateTag const& tag) const {
    // The cast lets a hook change the Box in the middle of a const read; the read that follows
    // sees the change.
    if (hooks().onRead)
        hooks().onRead(const_cast<Box::Impl&>(*this), property);
    return SlotsElement::getPropertyValue(property, tag);
}

void Box::Impl::doDestroy(bool first, bool second) {
    // Contained members go before the Box itself; refs is left out because it contains nothing.
    // The walk uses the list from getAllValues, since positions in the set go stale once its
    // members change.
    for (BoxSet* const set : {m_children.get(), m_owned.get()})
        for (auto const& member : set->getAllValues())
            member->destroyRecursively(first, false, second);
    ModelElement::Impl::doDestroy(first, second);
}

void Box::Impl::inverseAdd(ModelElement const& other, velm::meta::Property const& property) {
    // An exception from the hook skips the base call, so the link on this side is not made.
    if (hooks().onInverseAdd)
        hooks().onInverseAdd(*this, other, property);
    SlotsElement::inverseAdd(other, property);
}

void Box::Impl::inverseRemove(ModelElement const& other, velm::meta::Property const& property) {
    if (hooks().onInverseRemove)
        hooks().onInverseRemove(*this, other, property);
    SlotsElement::inverseRemove(other, property);
}

} // namespace settest
