// The type-erased views of the collections that the model classes own and that the package's
// collection factories make, reached the way generic clients reach them.

#include "collections/Collections.hpp"
#include "metamodel/PackageTables.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include "tests/support/ChangeLog.hpp"
#include "tests/support/Raises.hpp"

#include <fl/i18n/convert.hpp>
#include <velm/velm.hpp>

#include <boost/uuid/uuid_io.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using velm::ModelElement;
using Arguments = std::vector<foundation::core::except::MsgArgument>;
using Incompatible = velm::messages::CannotAddIncompatibleTypes;

// Dereferences the package singleton once here. The test over every class uses it both to look up
// elements by position and to name two properties.
sdl::MetaPackageSequencediagram_lang_syntax& package() {
    return *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
}

using testsupport::expectRaises;

// The two names of "CannotAddIncompatibleTypes": the offered class, then the collection's.
Arguments names(velm::meta::Type const& offered, velm::meta::Type const& wanted) {
    // The refusal tests compare this vector with the arguments of the raised message element by
    // element, so swapping the two names would fail each of those comparisons.
    return {offered->getQualifiedName(), wanted->getQualifiedName()};
}

// Casts to a reference, so a collection whose view is no sequence raises std::bad_cast here
// instead of yielding a null pointer. Use it for ordered collections; the sets in these tests go
// through GenericCollectionInterface directly.
velm::GenericSequenceInterface& sequenceView(velm::ReferenceCollection const& collection) {
    return dynamic_cast<velm::GenericSequenceInterface&>(*collection.getGenericInterface());
}

// A proxy in `model` standing for the element with `target`'s UUID (resolvable while that lives).
template <class X>
X proxyOf(velm::Model const& model, boost::uuids::uuid const& target) {
    // The proxy starts as an ordinary element and becomes a proxy only once setProxyId has run.
    // Nothing looks the target up here, so the UUID may belong to an element that is created later
    // or not at all.
    X proxy = X::create(model, {});
    proxy->setProxyId(velm::ProxyId(fl::i18n::to_ustring(boost::uuids::to_string(target)),
                                    std::u16string(X::metaClass()->getQualifiedName())));
    return proxy;
}

// Every test gets its own model and change log. The model is declared first because the log is
// constructed from it, and members are built in declaration order and destroyed in reverse, so the
// log also goes away before the model.
struct ModelViews : ::testing::Test {
    velm::Model model = velm::Model::create();
    testsupport::ChangeLog changes{model};

    // The change sets that `call` hands the listeners: one per committed operation that changed
    // something, as every call here runs outside a transaction.
    std::size_t changeSetsOf(std::function<void()> const& call) {
        // Takes a difference, so change sets from a test's preparation do not count: with 7
        // recorded before and 8 after, the result is 1. An exception leaving `call` also leaves
        // this method, so an expected one has to be caught inside `call`.
        std::size_t const before = changes.sets.size();
        call();
        return changes.sets.size() - before;
    }
};

// --- the worked example on the gates of an interaction ---------------------------------------------

TEST_F(ModelViews, RemovingAndClearingGatesDetachesEachInOneOperation) {
    struct Case {
        char const* call;
        // Receives all four gates, not just the held ones, so that a case can offer D, which is
        // not in the sequence.
        std::function<void(velm::GenericSequenceInterface&, std::vector<sdl::FormalGate> const&)> run;
        std::vector<int> left;     // the gates (by name A=0, B=1, C=2) that stay, in order
        std::vector<int> detached; // the gates that have no container afterwards
        std::size_t sets;
    };
    // Each case starts from A, B, C. Removing B leaves A and C, hence left {0, 2}, detached {1}
    // and one change set. Removing D finds nothing and commits nothing. Clearing detaches three
    // gates but still counts as one change set, not three.
    Case const cases[] = {
        {"genericRemove(B)", [](auto& view, auto const& g) { view.genericRemove(g[1]); }, {0, 2}, {1}, 1},
        {"genericRemove(D)", [](auto& view, auto const& g) { view.genericRemove(g[3]); }, {0, 1, 2}, {}, 0},
        {"genericRemoveAt(0)", [](auto& view, auto const&) { view.genericRemoveAt(0); }, {1, 2}, {0}, 1},
        {"genericClear", [](auto& view, auto const&) { view.genericClear(); }, {}, {0, 1, 2}, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.call);
        // A new owner and new gates for each case keep one case's removals out of the next.
        sdl::Interaction const owner = sdl::Interaction::create(model, {});
        auto& gates = owner->getGatesMutable();
        std::vector<sdl::FormalGate> g;
        for (int i = 0; i < 4; ++i)
            g.push_back(sdl::FormalGate::create(model, {}));
        // Only the first three of the four gates go in; g[3] stays outside and plays D.
        for (int i = 0; i < 3; ++i)
            sequenceView(gates).genericAdd(g[static_cast<std::size_t>(i)]);
        // The adds above have already committed, so the count covers the call under test alone.
        EXPECT_EQ(changeSetsOf([&] { c.run(sequenceView(gates), g); }), c.sets);
        // Comparing implementation pointers checks identity as well as order. The actual side is
        // read from elements() and not through the view, so the view does not vouch for itself.
        std::vector<ModelElement::Impl*> expected;
        for (int i : c.left)
            expected.push_back(g[static_cast<std::size_t>(i)].impl());
        std::vector<ModelElement::Impl*> actual;
        for (auto const& entry : gates.elements())
            actual.push_back(entry.impl());
        EXPECT_EQ(actual, expected);
        // Leaving the sequence must also end the containment, and the gates that stay must keep
        // theirs. Checking the entries alone would miss a gate that is gone from the list but
        // still has its container.
        for (int i : c.detached)
            EXPECT_TRUE(g[static_cast<std::size_t>(i)]->isTopLevel()) << "gate " << i;
        for (int i : c.left)
            EXPECT_EQ(g[static_cast<std::size_t>(i)]->container(), owner) << "gate " << i;
    }
}

// Counting change sets cannot tell the two calls apart, since neither moves anything and both
// would give 0. The test therefore uses a frozen model, where the announcement itself raises.
TEST_F(ModelViews, ClearingAnEmptySequenceAnnouncesAChangeWhereRemovingAnAbsentGateDoesNot) {
    sdl::Interaction const owner = sdl::Interaction::create(model, {});
    sdl::FormalGate const absent = sdl::FormalGate::create(model, {});
    auto& view = sequenceView(owner->getGatesMutable());
    // A frozen model refuses every announced change: what raises here opened an operation.
    model->freezer().freeze();
    // Has to return without raising: the gate is not held, so the call ends before it announces
    // anything.
    view.genericRemove(absent);
    // Raises although the sequence is empty, which shows that clear announces its change without
    // first asking whether there are entries.
    expectRaises<velm::messages::ModelIsFrozen>([&] { view.genericClear(); });
    // Must come before the last check, which clears again and would otherwise raise ModelIsFrozen
    // too.
    model->freezer().unfreeze();
    EXPECT_EQ(changeSetsOf([&] { view.genericClear(); }), 0u) << "an empty clear changes nothing";
}

// --- the element class check -------------------------------------------------------------------------

TEST_F(ModelViews, ASubclassPassesWhileASiblingOrSuperclassIsRefusedNamingTheOfferedClassFirst) {
    sdl::Operand const operand = sdl::Operand::create(model, {});
    auto& fragments = operand->getCompositeFragmentsMutable();
    // The set's element class is CompositeFragment, and the view takes any ModelElement, so the
    // class can only be checked at run time. A SeqCompositeFragment conforms to it and is
    // accepted, and the operand becomes its container just as with a typed add.
    velm::GenericCollectionInterface& set = *fragments.getGenericInterface();
    sdl::SeqCompositeFragment const seq = sdl::SeqCompositeFragment::create(model, {});
    set.genericAdd(seq);
    EXPECT_TRUE(set.genericContains(seq));
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(seq->container(), operand);

    // The sequence gets one held gate so that position 0 exists for genericReplace, and so that
    // the checks after the loop can show it was neither pushed out nor moved.
    sdl::Interaction const owner = sdl::Interaction::create(model, {});
    sdl::FormalGate const held = sdl::FormalGate::create(model, {});
    auto& gates = sequenceView(owner->getGatesMutable());
    gates.genericAdd(held);

    // None of these three conforms to the element class of the collection it is offered to. They
    // remain top level until offered, so a container found on one afterwards could only come from
    // a refused call.
    sdl::OperandHeadFragment const sibling = sdl::OperandHeadFragment::create(model, {});
    sdl::MessageEnd const superclass = sdl::MessageEnd::create(model, {});
    sdl::ActualGate const gateSibling = sdl::ActualGate::create(model, {});
    using Change = std::function<void(ModelElement const&)>;
    // The offered element is kept as a plain ModelElement, which hides its class from the compiler
    // and leaves the decision to the view.
    struct Case {
        char const* call;
        Change run;
        ModelElement offered;
        velm::meta::Type wanted;
    };
    // Position 7 lies far outside the one-element set, yet the expected exception is still the one
    // about the class. The sequence cases use position 0, which is valid for each call, so no
    // position error can hide the class check. Removing is checked like adding: a wrong class
    // raises there and is not treated as merely absent.
    Case const cases[] = {
        {"set genericAdd", [&](auto const& e) { set.genericAdd(e); }, sibling,
         sdl::CompositeFragment::metaClass()},
        {"set genericRemove", [&](auto const& e) { set.genericRemove(e); }, sibling,
         sdl::CompositeFragment::metaClass()},
        {"set genericEnsureAt", [&](auto const& e) { set.genericEnsureAt(e, 7); }, sibling,
         sdl::CompositeFragment::metaClass()},
        {"genericAdd", [&](auto const& e) { gates.genericAdd(e); }, superclass, sdl::FormalGate::metaClass()},
        {"genericAdd", [&](auto const& e) { gates.genericAdd(e); }, gateSibling,
         sdl::FormalGate::metaClass()},
        {"genericRemove", [&](auto const& e) { gates.genericRemove(e); }, superclass,
         sdl::FormalGate::metaClass()},
        {"genericInsert", [&](auto const& e) { gates.genericInsert(e, 0); }, superclass,
         sdl::FormalGate::metaClass()},
        {"genericEnsureAt", [&](auto const& e) { gates.genericEnsureAt(e, 0); }, superclass,
         sdl::FormalGate::metaClass()},
        {"genericReplace", [&](auto const& e) { gates.genericReplace(e, 0); }, gateSibling,
         sdl::FormalGate::metaClass()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.call);
        // One run checks both the message arguments and the count. expectRaises catches the
        // exception inside the lambda, so changeSetsOf still reaches its second reading and can
        // show that the refusal came before any commit.
        EXPECT_EQ(changeSetsOf([&] {
                      EXPECT_EQ(expectRaises<Incompatible>([&] { c.run(c.offered); }),
                                names(c.offered->getMetaClass(), c.wanted));
                  }),
                  0u);
    }
    // After all nine refusals both collections hold exactly what they held before the loop.
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(gates.size(), 1u);
    EXPECT_EQ(gates.genericAt(0), held);
    EXPECT_TRUE(sibling->isTopLevel());
    EXPECT_TRUE(superclass->isTopLevel());
    // The queries answer "not held" instead.
    EXPECT_FALSE(set.genericContains(sibling));
    EXPECT_FALSE(gates.genericContains(superclass));
    EXPECT_EQ(gates.genericIndexOf(gateSibling), -1);
}

// Whether the handle stands for a living element is decided before its class is looked at. If the
// order were reversed, a destroyed element of another class would raise CannotAddIncompatibleTypes
// instead of being passed over.
TEST_F(ModelViews, AnEmptyOrDestroyedElementIsASilentNoOpWhateverItsClass) {
    sdl::Interaction const owner = sdl::Interaction::create(model, {});
    auto& gates = sequenceView(owner->getGatesMutable());
    sdl::FormalGate const held = sdl::FormalGate::create(model, {});
    gates.genericAdd(held);
    sdl::Operand const operand = sdl::Operand::create(model, {});
    velm::GenericCollectionInterface& set = *operand->getCompositeFragmentsMutable().getGenericInterface();
    // A Lifeline is neither the element class of the gates nor that of the fragments, so this one
    // would reach the class check if being destroyed did not end the call first.
    sdl::Lifeline const foreign = sdl::Lifeline::create(model, {});
    foreign->destroy();
    sdl::FormalGate const dead = sdl::FormalGate::create(model, {});
    dead->destroy();
    // The three forms of absence: an empty handle, a destroyed element of another class, and a
    // destroyed element of the sequence's own class.
    for (ModelElement const& absent : {ModelElement(), ModelElement(foreign), ModelElement(dead)}) {
        // Nothing here catches, so a raise from any of the eight calls fails the test.
        // genericReplace matters most: it must leave the held gate at position 0 and not put an
        // empty entry there.
        EXPECT_EQ(changeSetsOf([&] {
                      gates.genericAdd(absent);
                      gates.genericInsert(absent, 0);
                      gates.genericEnsureAt(absent, 0);
                      gates.genericReplace(absent, 0);
                      gates.genericRemove(absent);
                      set.genericAdd(absent);
                      set.genericEnsureAt(absent, 3);
                      set.genericRemove(absent);
                  }),
                  0u);
        EXPECT_FALSE(gates.genericContains(absent));
        EXPECT_EQ(gates.genericIndexOf(absent), -1);
        EXPECT_FALSE(set.genericContains(absent));
    }
    EXPECT_EQ(gates.size(), 1u);
    EXPECT_EQ(gates.genericAt(0), held);
    EXPECT_EQ(set.size(), 0u);
}

// --- proxies -----------------------------------------------------------------------------------------

TEST_F(ModelViews, ASetCountsOnlyItsResolvedMembersWhileASequenceCountsItsProxyEntries) {
    // Both collections receive the same mixture, two real elements and one proxy, so the different
    // sizes below come from the kind of collection alone.
    sdl::Lifeline const parent = sdl::Lifeline::create(model, {});
    velm::GenericCollectionInterface& children = *parent->getChildrenMutable().getGenericInterface();
    sdl::Interaction const owner = sdl::Interaction::create(model, {});
    auto& gates = sequenceView(owner->getGatesMutable());
    for (int i = 0; i < 2; ++i) {
        children.genericAdd(sdl::Lifeline::create(model, {}));
        gates.genericAdd(sdl::FormalGate::create(model, {}));
    }
    // Freshly generated UUIDs belong to no element, so neither proxy can resolve during the test
    // and change the counts.
    sdl::Lifeline const lifelineProxy = proxyOf<sdl::Lifeline>(model, ModelElement::Impl::generateNewUuid());
    sdl::FormalGate const gateProxy = proxyOf<sdl::FormalGate>(model, ModelElement::Impl::generateNewUuid());
    children.genericAdd(lifelineProxy);
    gates.genericAdd(gateProxy);
    // Two members, with the proxy kept apart from them; the sequence below reports 3, because
    // there the proxy takes up a position like any other entry.
    EXPECT_EQ(children.size(), 2u);
    EXPECT_FALSE(children.genericContains(lifelineProxy)) << "a proxy is no member";
    EXPECT_EQ(gates.size(), 3u);
    EXPECT_FALSE(gates.genericContains(gateProxy)) << "the membership test never reports a proxy";
    // The two real gates occupy positions 0 and 1. Search and membership thus disagree about a
    // proxy, and a caller cannot use one in place of the other.
    EXPECT_EQ(gates.genericIndexOf(gateProxy), 2) << "the proxy object itself is found where it is stored";
}

TEST_F(ModelViews, GenericAtResolvesOnlyItsOwnEntryAndHandsOutTheProxyUntilItResolves) {
    sdl::CompositeFragment const fragment = sdl::SeqCompositeFragment::create(model, {});
    auto& lifelines = fragment->getExplicitLifelinesMutable();
    auto& view = sequenceView(lifelines);
    sdl::Lifeline const first = sdl::Lifeline::create(model, {});
    // The UUID is reserved now and given to an element only near the end, so toLater starts
    // without a target and gains one midway.
    boost::uuids::uuid const later = ModelElement::Impl::generateNewUuid();
    sdl::Lifeline const toFirst = proxyOf<sdl::Lifeline>(model, first->uuid());
    sdl::Lifeline const toLater = proxyOf<sdl::Lifeline>(model, later);
    // The entries are now toFirst, toLater, toFirst. The same proxy at positions 0 and 2 makes it
    // visible whether a read resolves one entry or all equal ones.
    view.genericAdd(toFirst);
    view.genericAdd(toLater);
    view.genericAdd(toFirst);
    EXPECT_EQ(view.genericIndexOf(first), -1) << "stored entries are compared as they are";

    // Reading position 0 finds the target and stores it in place of the proxy, giving first,
    // toLater, toFirst. The same search that gave -1 above therefore gives 0 below.
    EXPECT_EQ(view.genericAt(0), first);
    EXPECT_EQ(lifelines.elements()[2], toFirst) << "only the entry read is resolved";
    EXPECT_EQ(view.genericIndexOf(first), 0);

    // Without a target the read neither raises nor returns an empty handle. Callers of genericAt
    // have to be ready to receive a proxy.
    ModelElement const unresolved = view.genericAt(1);
    EXPECT_EQ(unresolved, toLater);
    EXPECT_TRUE(unresolved->isProxy());
    // Creating an element under the reserved UUID is all that is needed; nobody tells the sequence
    // about it.
    sdl::Lifeline const arrived = sdl::Lifeline::create(model, later);
    EXPECT_EQ(view.genericAt(1), arrived) << "the next read tries again";
    // Resolving swaps an entry in place, so the size is still 3.
    EXPECT_EQ(view.size(), 3u);
}

TEST_F(ModelViews, ClearingASetRunsOneOperationWithEveryUpkeepAndEmptiesItsProxies) {
    sdl::Lifeline const parent = sdl::Lifeline::create(model, {});
    auto& set = parent->getChildrenMutable();
    velm::GenericCollectionInterface& children = *set.getGenericInterface();
    std::vector<sdl::Lifeline> members;
    for (int i = 0; i < 3; ++i) {
        members.push_back(sdl::Lifeline::create(model, {}));
        children.genericAdd(members.back());
        // Confirms that adding set the opposite reference; otherwise the empty parent checked
        // after the clear would prove nothing.
        ASSERT_EQ(members.back()->getParent(), parent);
    }
    // Each proxy gets its own UUID, because the set files proxies by id and two with the same id
    // would not give two entries.
    for (int i = 0; i < 2; ++i)
        children.genericAdd(proxyOf<sdl::Lifeline>(model, ModelElement::Impl::generateNewUuid()));
    ASSERT_EQ(set.proxies()->size(), 2u);

    // Three members and two proxies leave in a single change set, not in one for each.
    EXPECT_EQ(changeSetsOf([&] { children.genericClear(); }), 1u);
    for (auto const& member : members) {
        // Both sides of the link are undone for each member: the parent reference and the
        // containment.
        EXPECT_FALSE(member->getParent());
        EXPECT_TRUE(member->isTopLevel());
    }
    // This size counts resolved members only, so 0 would be reported even with proxies left over.
    // The proxy map is checked separately for that reason.
    EXPECT_EQ(children.size(), 0u);
    // Asserted and not merely expected, because the next line dereferences the pointer.
    ASSERT_NE(set.proxies(), nullptr) << "the proxy map stays, empty";
    EXPECT_TRUE(set.proxies()->empty());
    EXPECT_TRUE(set.empty());
}

TEST_F(ModelViews, RemovingFromASetTakesTheOppositePathOrDropsTheProxyEntryByItsId) {
    sdl::Lifeline const parent = sdl::Lifeline::create(model, {});
    auto& set = parent->getChildrenMutable();
    velm::GenericCollectionInterface& children = *set.getGenericInterface();
    sdl::Lifeline const child = sdl::Lifeline::create(model, {});
    sdl::Lifeline const stranger = sdl::Lifeline::create(model, {});
    boost::uuids::uuid const target = ModelElement::Impl::generateNewUuid();
    sdl::Lifeline const proxy = proxyOf<sdl::Lifeline>(model, target);
    children.genericAdd(child);
    children.genericAdd(proxy);

    EXPECT_EQ(changeSetsOf([&] { children.genericRemove(stranger); }), 0u) << "not held: no operation";
    // Matching by object would miss here, since this proxy is a new one. The UUID and class name
    // are the same, and that is enough to drop the stored entry.
    children.genericRemove(proxyOf<sdl::Lifeline>(model, target)); // another proxy object, the same id
    EXPECT_TRUE(set.proxies()->empty());
    // A real member leaves through its opposite, so its parent and container are cleared along
    // with the set entry.
    children.genericRemove(child);
    EXPECT_FALSE(child->getParent());
    EXPECT_TRUE(child->isTopLevel());
    EXPECT_EQ(children.size(), 0u);
}

// --- every class of the package ---------------------------------------------------------------------

// For every class X, the factory's sequence and set of X carry their view, which takes an element of
// X (or of a concrete subclass), finds it, and refuses one of an unrelated class.
TEST_F(ModelViews, EveryClassHasBothViewsFromItsCollectionFactory) {
    auto& registry = velm::meta::MetaRegistry::getInstance();
    // The class table gives positions within the package, not the classes themselves. The cast
    // gives null for an element that is no class, so a row's position must lead to one.
    auto classAt = [](std::size_t position) {
        return velm::meta::Class(
            dynamic_cast<velm::meta::ClassImpl*>(package().element(position).elementImpl()));
    };
    sdl::BackendElement const backend = sdl::BackendElement::create(model, {});
    sdl::ConditionConstraint const constraint = sdl::ConditionConstraint::create(model, {});
    std::size_t checked = 0;
    for (auto const& row : sdl::metamodel::classes) {
        velm::meta::Class const wanted = classAt(row.position);
        SCOPED_TRACE(wanted->getDottedName());
        // An element of the class itself, or of its first concrete subclass.
        ModelElement member;
        // Takes the first match in table order. An abstract class cannot be instantiated, so a
        // subclass stands in for it.
        for (auto const& other : sdl::metamodel::classes) {
            velm::meta::Class const candidate = classAt(other.position);
            if (!other.isAbstract && candidate->conformsTo(wanted)) {
                member = registry.getBuilderFactory(candidate)(model)->create({});
                break;
            }
        }
        // Stops the whole test if an abstract class has no concrete class conforming to it, as
        // there would be nothing to add.
        ASSERT_TRUE(member);
        // The backend element serves as the unrelated one, except for BackendElement itself, where
        // it would be accepted and the constraint takes its place.
        ModelElement const foreign =
            wanted == sdl::BackendElement::metaClass() ? ModelElement(constraint) : ModelElement(backend);
        auto const factory = registry.getCollectionFactory(wanted);
        ASSERT_NE(factory, nullptr);
        // The two properties only select the kind of collection through isOrdered(). The element
        // class comes from the factory, as the refusal below shows by naming `wanted` whichever
        // property was used.
        for (auto const& property : {package().Interaction_gates(), package().Interaction_ownedLifelines()}) {
            // The factory returns a raw pointer that the caller owns. The owner is passed as an
            // empty handle, so these collections belong to no element.
            std::unique_ptr<velm::AbstractOwnedCollection> const made(factory(ModelElement(), property));
            auto const& collection = dynamic_cast<velm::ReferenceCollection&>(*made);
            velm::GenericCollectionInterface& view = *collection.getGenericInterface();
            bool const ordered = property->isOrdered();
            EXPECT_EQ(view.isSequenceInterface(), ordered);
            EXPECT_FALSE(view.isMapInterface());
            EXPECT_FALSE(view.isMultimapInterface());
            view.genericAdd(member);
            EXPECT_EQ(view.size(), 1u);
            EXPECT_TRUE(view.genericContains(member));
            // Positions exist for sequences only; for a set, the cast in sequenceView would raise.
            if (ordered) {
                EXPECT_EQ(sequenceView(collection).genericIndexOf(member), 0);
                EXPECT_EQ(sequenceView(collection).genericAt(0), member);
            }
            EXPECT_EQ(expectRaises<Incompatible>([&] { view.genericAdd(foreign); }),
                      names(foreign->getMetaClass(), wanted));
            EXPECT_FALSE(view.genericContains(foreign));
            // Empties the collection again, and the same member then serves for the second
            // property.
            view.genericRemove(member);
            EXPECT_EQ(view.size(), 0u);
        }
        ++checked;
    }
    // A fixed number, so that an empty or shortened table cannot pass by checking nothing. It has
    // to change together with the number of classes in the package.
    EXPECT_EQ(checked, 51u);
}

} // namespace
