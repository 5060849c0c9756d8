// The per-kind property rules, each on a property of a small class of its own metamodel:
//   Holder (root class)  1 name: String         5 child: Holder, containment, no opposite
//                        2 real: Real           6 parent: Holder, container reference (opposite 7)
//                        3 kind: MessageType    7 kids: set of Holder, containment, opposite 6
//                        4 buddy: Holder, plain reference
//                        8 refs: sequence of Holder, reference list
//                        9 next, 10 prev: Holder, paired references, each the other's opposite

#include "model/anatomy/Destruction.hpp"
#include "model/anatomy/Properties.hpp"
#include "model/anatomy/SlotsElement.hpp"

#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"
#include "tests/support/TestPackage.hpp"

#include "tests/support/ChangeLog.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

namespace a = sequencediagram::lang::syntax::anatomy;
using sequencediagram::lang::syntax::MessageType;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
using testsupport::Raised;
using velm::ModelElement;

// Handles to the class and its properties, filled once by build() and then read by the accessor
// functions, the collections and the tests.
struct Meta {
    velm::meta::Class holder;
    velm::meta::Property name, real, kind, buddy, child, parent, kids, refs, next, prev;
};

// Builds the metamodel in the order its parts depend on each other: class, properties, opposites,
// registration, commit. The pairs can be formed once both ends exist, and the commit keeps the
// package in the registry after the local TestPackage has gone.
Meta build() {
    auto const* package =
        sequencediagram::lang::syntax::MetaPackageSequencediagram_lang_syntax::getInstance();
    testsupport::TestPackage p(u"anatomytest", u"urn:sdl-test/anatomy");
    Meta m;
    m.holder = p.addClass(u"Holder", "anatomytest.Holder", "a7a70000-0000-3000-8000-000000000001");
    // Fills in what the single-valued properties share. The identifier ends in 10 + n, so n = 1
    // gives 11 and n = 10 gives 20: always two digits, which keeps the last group at its full
    // twelve.
    auto single = [&](std::u16string const& name, bool containment, int n, std::size_t index,
                      velm::meta::Type const& type) {
        return p.addProperty(m.holder, name, 1, containment, true, true,
                             "a7a70000-0000-3000-8000-0000000001" + std::to_string(10 + n), index, type);
    };
    m.name = single(u"name", false, 1, 1, p.registry().getType(u"String"));
    m.real = single(u"real", false, 2, 2, p.registry().getType(u"Real"));
    m.kind = single(u"kind", false, 3, 3, package->MessageType());
    m.buddy = single(u"buddy", false, 4, 4, m.holder);
    m.child = single(u"child", true, 5, 5, m.holder);
    m.parent = single(u"parent", false, 6, 6, m.holder);
    // The two collections bypass the helper because their kind and flags differ: 4 for the set and
    // 2 for the sequence, against 1 for a single value. Their identifiers end in 17 and 18 and so
    // fit the series of the helper.
    m.kids = p.addProperty(m.holder, u"kids", 4, true, false, true, "a7a70000-0000-3000-8000-000000000117", 7,
                           m.holder);
    m.refs = p.addProperty(m.holder, u"refs", 2, false, true, false, "a7a70000-0000-3000-8000-000000000118",
                           8, m.holder);
    m.next = single(u"next", false, 9, 9, m.holder);
    m.prev = single(u"prev", false, 10, 10, m.holder);
    // Records each property as the opposite of the other. The descriptors in Holder::Impl name the
    // same pairs again, and the two statements have to agree.
    testsupport::TestPackage::pair(m.parent, m.kids);
    testsupport::TestPackage::pair(m.next, m.prev);
    p.registerClass(m.holder);
    p.commit();
    return m;
}

Meta const& meta() {
    // A local static is initialised on first use and exactly once. A second run of build() would
    // add the same class and property identifiers to the registry again.
    static Meta const m = build();
    return m;
}

// A handle without data of its own; the element's state lives in Impl. The casts are
// reinterpret_cast because Impl is still incomplete here, and they do not adjust the pointer, so
// the ModelElement::Impl part has to lie at the very start of Holder::Impl.
class Holder : public ModelElement {
public:
    class Impl;
    Holder() = default;
    explicit Holder(Impl* impl)
        : ModelElement(reinterpret_cast<ModelElement::Impl*>(impl)) {}
    // Trusts that the handle refers to a Holder. On an empty handle the result is null and must
    // not be followed.
    Impl* operator->() const { return reinterpret_cast<Impl*>(m_impl); }
    static velm::meta::Class const& metaClass() { return meta().holder; }
    // Defined further down, since creating an element needs the complete Impl.
    static Holder create(velm::Model const& model);
};

using HolderSet = velm::UnorderedElementSet<Holder>;
using HolderSequence = velm::ElementSequence<Holder>;

// Makes one accessor function for each property. The descriptors take the property as a template
// argument, which must be a constant, while the handles exist only at run time; the address of a
// function bridges the two.
#define SDL_PROPERTY(p)                                                                                      \
    velm::meta::Property const& p() {                                                                        \
        return meta().p;                                                                                     \
    }
SDL_PROPERTY(name)
SDL_PROPERTY(real)
SDL_PROPERTY(kind)
SDL_PROPERTY(buddy)
SDL_PROPERTY(child)
SDL_PROPERTY(parent)
SDL_PROPERTY(kids)
SDL_PROPERTY(refs)
SDL_PROPERTY(next)
SDL_PROPERTY(prev)
#undef SDL_PROPERTY

HolderSet* makeKids(ModelElement::Impl* owner) {
    // The set receives its own property and the opposite one, which lets a change of kids be
    // matched by the parent of the element concerned.
    return new HolderSet(owner, meta().kids,
                         static_cast<velm::meta::Property::Impl*>(meta().parent.elementImpl()));
}
HolderSequence* makeRefs(ModelElement::Impl* owner) {
    // A plain reference list has no opposite, hence the null.
    return new HolderSequence(owner, meta().refs, nullptr, false);
}

// The element itself. Each descriptor below ties a field, its counterpart in Storage, an index and
// a property accessor together. The indexes must equal those given in build(), and the base
// classes use the list to provide reflective access, change records and rollback.
class Holder::Impl : public a::SlotsElement<Holder::Impl, ModelElement::Impl> {
public:
    // Holds the former values of changed properties. Its fields mirror those of the element,
    // except that the collections are shared here and solely owned there. The parent has a field
    // in neither class, as it follows from the element's container.
    class Storage : public a::SlotsRecord<Holder::Impl, ModelElement::Impl> {
    public:
        using SlotsRecord::SlotsRecord;
        std::u16string name;
        double real = 0.0;
        MessageType kind = MessageType::SIGNAL;
        ModelElement buddy, child, next, prev;
        std::shared_ptr<HolderSet> kids;
        std::shared_ptr<HolderSequence> refs;
    };

    // The collections get the address of an element that is still under construction, as their
    // owner. The other fields are already initialised by then, since they are declared before the
    // two collections.
    Impl(velm::Model const& model, boost::uuids::uuid const& uuid)
        : SlotsElement(model, uuid)
        , m_kids(makeKids(this))
        , m_refs(makeRefs(this)) {}

    velm::meta::Class const& getMetaClass() const override { return meta().holder; }

    std::u16string m_name;
    double m_real = 0.0;
    MessageType m_kind = MessageType::SIGNAL;
    // Kept as the general element handle; the typed handle comes into play in the descriptors,
    // which name Holder as the target.
    ModelElement m_buddy, m_child, m_next, m_prev;
    std::unique_ptr<HolderSet> m_kids;
    std::unique_ptr<HolderSequence> m_refs;

    using Name = a::Attribute<Impl, Storage, std::u16string, &Impl::m_name, &Storage::name, 1, &name>;
    using Real = a::Attribute<Impl, Storage, double, &Impl::m_real, &Storage::real, 2, &real>;
    using Kind = a::EnumAttribute<Impl, Storage, MessageType, &Impl::m_kind, &Storage::kind, 3, &kind>;
    using Buddy =
        a::Reference<Impl, Storage, Holder, &Impl::m_buddy, &Storage::buddy, 4, &buddy, a::Link::Plain>;
    using Child =
        a::Reference<Impl, Storage, Holder, &Impl::m_child, &Storage::child, 5, &child, a::Link::Containment>;
    using Parent = a::ContainerReference<Impl, Storage, Holder, 6, &parent, &kids>;
    using Kids =
        a::Collection<Impl, Storage, HolderSet, &Impl::m_kids, &Storage::kids, 7, &kids, &makeKids, true>;
    using Refs = a::Collection<Impl, Storage, HolderSequence, &Impl::m_refs, &Storage::refs, 8, &refs,
                               &makeRefs, false>;
    using Next =
        a::Reference<Impl, Storage, Holder, &Impl::m_next, &Storage::next, 9, &next, a::Link::Paired, &prev>;
    using Prev =
        a::Reference<Impl, Storage, Holder, &Impl::m_prev, &Storage::prev, 10, &prev, a::Link::Paired, &next>;
    using Slots = a::Slots<Impl, Storage, ModelElement::Impl, 1, Name, Real, Kind, Buddy, Child, Parent, Kids,
                           Refs, Next, Prev>;

    // Offers the list under a nested name. The qualified Impl::Slots is needed, because the bare
    // name would refer to the alias being declared.
    struct Level {
        using Slots = Impl::Slots;
    };

    // Member functions in front of the static setters, because the teardown rules take a pointer
    // to a member function. Clearing a reference through them during teardown runs the same steps
    // as an ordinary write, including the update of the other side for next and prev.
    void setBuddy(Holder const& buddy) { Buddy::set(*this, buddy); }
    void setNext(Holder const& next) { Next::set(*this, next); }
    void setPrev(Holder const& prev) { Prev::set(*this, prev); }

    using Teardown = a::teardown::Teardown<
        Impl, ModelElement::Impl,
        a::teardown::PlainReference<Impl, &Impl::m_buddy, 4, &buddy, &Impl::setBuddy>,
        a::teardown::Containment<Impl, &Impl::m_child, 5, &child>,
        a::teardown::ContainerReference<Impl, 6, &parent, &kids>,
        a::teardown::Children<Impl, &Impl::m_kids, 7, &kids>,
        a::teardown::ReferenceList<Impl, &Impl::m_refs, 8, &refs>,
        a::teardown::PairedReference<Impl, &Impl::m_next, 9, &next, &prev, &Impl::setNext>,
        a::teardown::PairedReference<Impl, &Impl::m_prev, 10, &prev, &next, &Impl::setPrev>>;
};

Holder Holder::create(velm::Model const& model) {
    return a::createBare<Holder>(model, {});
}

using ChangeLog = testsupport::ChangeLog;

// Runs the change inside a transaction that is never committed. The destructor of the transaction
// object undoes the change on leaving the function, also when the change throws.
template <class F>
void rolledBack(velm::Model const& model, F&& change) {
    auto transaction = model->beginTransaction(false);
    change();
}

// The members depend on each other in this order: the element is created in the model, and x
// refers to the implementation behind h, so it is valid as long as h keeps the element alive.
class AnatomyTest : public ::testing::Test {
protected:
    Meta const& m = meta();
    velm::Model model = velm::Model::create();
    Holder h = Holder::create(model);
    Holder::Impl& x = *h.operator->();
};

TEST_F(AnatomyTest, AttributesNotifyOnlyOnChangeAndRollBack) {
    ChangeLog log(model);
    Holder::Impl::Name::set(x, u"a");
    // The same text again must not reach the listener, which leaves the count at one.
    Holder::Impl::Name::set(x, u"a");
    EXPECT_EQ(log.sets.size(), 1u);
    Holder::Impl::Real::set(x, -0.0); // equal to 0.0: nothing happens
    EXPECT_EQ(log.sets.size(), 1u);
    double const nan = std::numeric_limits<double>::quiet_NaN();
    Holder::Impl::Real::set(x, nan);
    Holder::Impl::Real::set(x, nan);
    // NaN is unequal even to itself, so both writes count as changes: one set for the name and two
    // for NaN make three.
    EXPECT_EQ(log.sets.size(), 3u);
    rolledBack(model, [&] {
        Holder::Impl::Name::set(x, u"b");
        Holder::Impl::Real::set(x, 2.5);
        Holder::Impl::Kind::set(x, MessageType::MESSAGE);
    });
    EXPECT_EQ(x.m_name, u"a");
    // The rollback returns to the state just before the transaction, not to the defaults: "a" and
    // NaN, with SIGNAL for the attribute that had not been written before.
    EXPECT_TRUE(std::isnan(x.m_real));
    EXPECT_EQ(x.m_kind, MessageType::SIGNAL);
}

// Outside any transaction and with no listener a write records nothing, yet a frozen model refuses it
// before anything changes, and a thaw lets it through; texts of one length still differ by content.
TEST_F(AnatomyTest, UnwatchedWritesAreRefusedByAFrozenModel) {
    // Created before the freeze, because the reference test below needs a valid target.
    Holder const other = Holder::create(model);
    std::u16string const text = u"a name longer than any text kept inline";
    model->freezer().freeze();
    EXPECT_THROW(Holder::Impl::Name::set(x, text), Raised<velm::messages::ModelIsFrozen>);
    // The reflective route is tried next to the typed one, so neither can bypass the freeze.
    EXPECT_THROW(
        x.setPropertyValue(meta().name, velm::Value(meta().name->getType(), text, 1), Tag::FULL_ACCESS),
        Raised<velm::messages::ModelIsFrozen>);
    EXPECT_THROW(
        x.setPropertyValue(meta().real, velm::Value(meta().real->getType(), 1.5, 1), Tag::FULL_ACCESS),
        Raised<velm::messages::ModelIsFrozen>);
    EXPECT_THROW(Holder::Impl::Kind::set(x, MessageType::MESSAGE), Raised<velm::messages::ModelIsFrozen>);
    EXPECT_THROW(Holder::Impl::Buddy::set(x, other), Raised<velm::messages::ModelIsFrozen>);
    // The fields are read directly to show that each refused write stopped before its assignment.
    EXPECT_EQ(x.m_name, u"");
    EXPECT_EQ(x.m_real, 0.0);
    EXPECT_EQ(x.m_kind, MessageType::SIGNAL);
    EXPECT_FALSE(x.m_buddy);
    {
        // The thaw is tied to the lifetime of this object, so the block bounds the two writes that
        // are let through, one reflective and one typed.
        auto const thaw = model->freezer().thaw();
        x.setPropertyValue(meta().name, velm::Value(meta().name->getType(), text, 1), Tag::FULL_ACCESS);
        Holder::Impl::Buddy::set(x, other);
    }
    EXPECT_EQ(x.m_name, text);
    EXPECT_EQ(x.m_buddy.impl(), other.impl());
    model->freezer().unfreeze();
    Holder::Impl::Name::set(x, u"ab");
    Holder::Impl::Name::set(x, u"ac");
    EXPECT_EQ(x.m_name, u"ac");
}

// A text attribute reads only a single value of the standard String type; any other is refused before
// anything changes, with or without a listener.
TEST_F(AnatomyTest, ATextAttributeRefusesValuesOfOtherTypesAndKinds) {
    // Type and payload stay those of a proper text; changing the kind afterwards makes it the only
    // thing wrong.
    velm::Value sequence(meta().name->getType(), std::u16string(u"a sequence"), 1);
    sequence.m_kind = 2;
    // One condition is broken in each: the first value has another attribute type, the second has
    // the wrong kind, and the third has a text payload under a class type.
    velm::Value const wrong[] = {velm::Value(meta().real->getType(), 1.5, 1), sequence,
                                 velm::Value(meta().holder, std::u16string(u"typed as a class"), 1)};
    // The values are tried without and then with a listener, because a watched write also has to
    // record the change. The log is built inside the optional, so the first pass really has none.
    for (bool const watched : {false, true}) {
        std::optional<ChangeLog> log;
        if (watched)
            log.emplace(model);
        for (velm::Value const& value : wrong)
            EXPECT_THROW(x.setPropertyValue(meta().name, value, Tag::FULL_ACCESS),
                         Raised<velm::messages::CannotCastIncompatibleTypes>);
        EXPECT_EQ(x.m_name, u"");
        if (watched) {
            EXPECT_TRUE(log->sets.empty());
        }
    }
}

TEST_F(AnatomyTest, RecordsTrimWhatEndedAsItBegan) {
    Holder const other = Holder::create(model);
    ChangeLog log(model);
    {
        auto t = model->beginTransaction(false);
        Holder::Impl::Name::set(x, u"b");
        // Back to the initial text within the same transaction, so the name has no net change when
        // the record is made.
        Holder::Impl::Name::set(x, u"");
        Holder::Impl::Buddy::set(x, other);
        Holder::Impl::Kind::set(x, MessageType::MESSAGE);
        t.commit();
    }
    ASSERT_EQ(log.sets.size(), 1u);
    // The plain reference changes its owner alone: the target does not appear among the modified
    // elements.
    ASSERT_EQ(log.sets[0].modified.size(), 1u);
    auto const& record = *log.sets[0].modified[0].record;
    // The indexes are those of the metamodel: 1 is the name, which ended as it began, and 4 is
    // buddy, which did not.
    EXPECT_FALSE(record.isChanged(1));
    EXPECT_TRUE(record.isChanged(4));
    // The record gives the value from before the transaction, while the element already holds
    // MESSAGE. For the reference below the old value is an empty handle.
    velm::Value const old = record.getOldValue(meta().kind, Tag::FULL_ACCESS);
    EXPECT_EQ(old.getValue<MessageType>(), MessageType::SIGNAL);
    EXPECT_FALSE(record.getOldValue(meta().buddy, Tag::FULL_ACCESS).getValue<Holder>());
}

TEST_F(AnatomyTest, EnumerationValuesOutsideTheLiteralsAndEmptyValuesAreRefused) {
    ChangeLog log(model);
    // A cast can put any number into the enumeration, so the typed setter must check it against
    // the literals too.
    EXPECT_THROW(Holder::Impl::Kind::set(x, static_cast<MessageType>(77)),
                 Raised<velm::messages::InvalidValue>);
    // The number is passed as unsigned long, the form in which enumeration values are held, so it
    // is the unknown literal that is refused and not the payload type.
    velm::Value bad(meta().kind->getType(), static_cast<unsigned long>(77), 1);
    EXPECT_THROW(x.setPropertyValue(meta().kind, bad, Tag::FULL_ACCESS),
                 Raised<velm::messages::InvalidValue>);
    // Type and kind claim a single value but there is no payload. The same object serves for both
    // attributes, with its type switched in between.
    velm::Value empty;
    empty.m_type = meta().kind->getType();
    empty.m_kind = 1;
    EXPECT_ANY_THROW(x.setPropertyValue(meta().kind, empty, Tag::FULL_ACCESS));
    empty.m_type = meta().name->getType();
    EXPECT_ANY_THROW(x.setPropertyValue(meta().name, empty, Tag::FULL_ACCESS));
    EXPECT_EQ(x.m_kind, MessageType::SIGNAL);
    EXPECT_TRUE(log.sets.empty());
    // The counterpart to the refusals: the same route accepts 2, the number of MESSAGE.
    x.setPropertyValue(meta().kind, velm::Value(meta().kind->getType(), static_cast<unsigned long>(2), 1),
                       Tag::FULL_ACCESS);
    EXPECT_EQ(x.m_kind, MessageType::MESSAGE);
}

TEST_F(AnatomyTest, ReflectiveAndTypedAgree) {
    Holder::Impl::Name::set(x, u"n");
    // The name is written by the typed setter and read reflectively, the number the other way
    // round, so both routes are shown to use the same field.
    x.setPropertyValue(meta().real, velm::Value(meta().real->getType(), 1.5, 1), Tag::FULL_ACCESS);
    EXPECT_EQ(x.m_real, 1.5);
    EXPECT_EQ(x.getPropertyValue(meta().name, Tag::FULL_ACCESS).getValue<std::u16string>(), u"n");
    EXPECT_TRUE(x.hasPropertyValue(meta().name, Tag::FULL_ACCESS));
    // A reference that was never set counts as having no value.
    EXPECT_FALSE(x.hasPropertyValue(meta().buddy, Tag::FULL_ACCESS));
    for (std::size_t i = 1; i <= 10; ++i)
        EXPECT_EQ(x.getPropertyByIndex(i)->getIndex(), i);
    // Indexes start at 1. The one after the last yields an empty property handle instead of an
    // exception.
    EXPECT_FALSE(x.getPropertyByIndex(11));
    // A collection is not written reflectively: the framework's base answers.
    velm::Value const kids = x.getPropertyValue(meta().kids, Tag::FULL_ACCESS);
    // The payload is the address of the live collection, not of a copy. The cast to the base class
    // matters because void pointers are compared by address, and the base part need not begin
    // where the whole object does.
    EXPECT_EQ(kids.m_payload, static_cast<velm::ReferenceCollection*>(x.m_kids.get()));
}

TEST_F(AnatomyTest, SetterOnAProxyChangesNothing) {
    x.setProxyId(velm::ProxyId(u"elsewhere", u""));
    EXPECT_ANY_THROW(Holder::Impl::Name::set(x, u"b"));
    EXPECT_ANY_THROW(Holder::Impl::Buddy::set(x, h));
    // Even reading a collection is refused on a proxy, not just writing.
    EXPECT_ANY_THROW(Holder::Impl::Kids::get(x));
    // Reads the field itself, since going through the descriptor could be refused on a proxy.
    EXPECT_EQ(x.m_name, u"");
}

TEST_F(AnatomyTest, ContainmentReplaceDetachesTheOldChild) {
    Holder const first = Holder::create(model), second = Holder::create(model);
    Holder::Impl::Child::set(x, first);
    EXPECT_EQ(first->container().impl(), h.impl());
    // Replacing the child has to release the old one in the same step, which then has no container
    // and is a top-level element again.
    Holder::Impl::Child::set(x, second);
    EXPECT_TRUE(first->isTopLevel());
    EXPECT_EQ(second->container().impl(), h.impl());
    // An empty handle clears the reference. The rollback has to restore the containment as well as
    // the field.
    rolledBack(model, [&] { Holder::Impl::Child::set(x, Holder()); });
    EXPECT_EQ(x.m_child.impl(), second.impl());
}

TEST_F(AnatomyTest, PairedReferencesChangeBothSidesInOneTransaction) {
    Holder const b = Holder::create(model), c = Holder::create(model);
    ChangeLog log(model);
    Holder::Impl::Next::set(x, b);
    // The other side is filled although no one has set prev on b.
    EXPECT_EQ(b->m_prev.impl(), h.impl());
    // Touches three elements: the source gets a new target, the old target loses its back
    // reference, and the new target gains one.
    Holder::Impl::Next::set(x, c);
    EXPECT_FALSE(b->m_prev);
    EXPECT_EQ(c->m_prev.impl(), h.impl());
    // Two setter calls give two sets, so the changes on the other sides travel with the call that
    // caused them.
    EXPECT_EQ(log.sets.size(), 2u);
    rolledBack(model, [&] { Holder::Impl::Next::set(x, Holder()); });
    EXPECT_EQ(x.m_next.impl(), c.impl());
    EXPECT_EQ(c->m_prev.impl(), h.impl());
}

TEST_F(AnatomyTest, ContainerReferenceMovesAndRefusesDescendants) {
    Holder const a = Holder::create(model), b = Holder::create(model);
    // Setting the parent is the same as joining the parent's kids, so the membership is checked on
    // the other element.
    Holder::Impl::Parent::set(*b.operator->(), a);
    EXPECT_TRUE(a->m_kids->contains(b));
    EXPECT_EQ(Holder::Impl::Parent::get(*b.operator->()).impl(), a.impl());
    // b already lies inside a, so this would make a its own ancestor. The refusal comes before
    // anything moves, and a stays top-level.
    EXPECT_ANY_THROW(Holder::Impl::Parent::set(*a.operator->(), b));
    EXPECT_TRUE(a->isTopLevel());
    // A move needs no explicit removal: the former container drops the element when the new one
    // takes it.
    Holder::Impl::Parent::set(*b.operator->(), h);
    EXPECT_FALSE(a->m_kids->contains(b));
    EXPECT_TRUE(x.m_kids->contains(b));
    // Attached after the earlier moves, so the first recorded set belongs to the transaction
    // below.
    ChangeLog log(model);
    {
        auto t = model->beginTransaction(false);
        Holder::Impl::Parent::set(*b.operator->(), a);
        t.commit();
    }
    ASSERT_FALSE(log.sets.empty());
    for (auto const& [element, record] : log.sets[0].modified) {
        if (element.impl() == b.impl()) {
            // The former parent can be asked for although the record class has no field for it;
            // the moved element answers with the container it had before the transaction.
            EXPECT_EQ(record->getOldValue(meta().parent, Tag::FULL_ACCESS).getValue<Holder>().impl(),
                      h.impl());
        }
    }
}

TEST_F(AnatomyTest, CollectionsRollBackAndCountProxies) {
    Holder const a = Holder::create(model), b = Holder::create(model);
    x.m_refs->add(a);
    rolledBack(model, [&] {
        x.m_refs->add(b);
        // Inside the transaction the list goes from a to a, b and then to b alone. The rollback
        // must undo both steps in reverse to arrive at a again.
        x.m_refs->erase(x.m_refs->begin());
    });
    ASSERT_EQ(x.m_refs->size(), 1u);
    EXPECT_EQ(static_cast<Holder>(x.m_refs->at(0)).impl(), a.impl());
    // A set that went from {a} to {a, proxy} is changed.
    Holder const kid = Holder::create(model);
    x.m_kids->add(kid);
    Holder const proxy = Holder::create(model);
    proxy->setProxyId(velm::ProxyId(u"missing", u""));
    // Opened once the kid and the proxy are ready, so the set from adding the proxy is the only
    // one it sees.
    ChangeLog log(model);
    {
        auto t = model->beginTransaction(false);
        x.m_kids->addProxy(proxy);
        t.commit();
    }
    ASSERT_EQ(log.sets.size(), 1u);
    bool recorded = false;
    // Looks for the record of the owner and asks for index 7, the kids. The flag stays false if
    // the owner is not among the modified elements, so that case fails as well.
    for (auto const& [element, record] : log.sets[0].modified)
        if (element.impl() == h.impl())
            recorded = record->isChanged(7);
    EXPECT_TRUE(recorded);
    // A set that holds only a proxy is recorded, and a rollback gives the proxy back.
    Holder const lone = Holder::create(model);
    lone->m_kids->addProxy(proxy);
    rolledBack(model, [&] { lone->m_kids->removeProxy(proxy); });
    // The result can be empty and is tested before it is followed in the next line.
    ASSERT_TRUE(lone->m_kids->proxies());
    EXPECT_EQ(lone->m_kids->proxies()->size(), 1u);
}

} // namespace
