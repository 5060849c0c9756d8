#include "SequenceTestMetamodel.hpp"

#include "tests/support/BadPositions.hpp"
#include "tests/support/Raises.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using seqmm::entries;
using seqmm::Holder;
using seqmm::list;
using seqmm::Part;
using seqmm::PartSequence;
using seqmm::Stranger;
using seqmm::trace;
using velm::ModelElement;
using Trace = std::vector<std::string>;

using Arguments = std::vector<foundation::core::except::MsgArgument>;

using testsupport::expectRaises;

struct SequenceTest : ::testing::Test {
    velm::Model model = velm::Model::create();
    Holder holder = Holder::create(model);
    Part a = Part::create(model);
    Part b = Part::create(model);
    Part c = Part::create(model);
    seqmm::ChangeLog changes{model};

    SequenceTest() { trace().clear(); }

    PartSequence& parts() { return holder->parts(); }
    PartSequence& slots() { return holder->slots(); }
    PartSequence& refs() { return holder->refs(); }
    PartSequence& links() { return holder->links(); }

    // The framework's own path: the list changes, no link is made.
    static void fill(PartSequence& sequence, std::initializer_list<ModelElement> elements) {
        for (auto const& element : elements)
            sequence.basicAdd(element);
    }
};

// --- lifecycle --------------------------------------------------------------------------------------

TEST_F(SequenceTest, NewSequenceIsEmptyAndOwnsItsViewAndDestructionOnlyReleases) {
    auto sequence = std::make_unique<PartSequence>(holder.impl(), seqmm::meta().slots, nullptr, false);
    EXPECT_TRUE(sequence->empty());
    ASSERT_NE(sequence->getGenericInterface(), nullptr);
    EXPECT_EQ(sequence->getGenericInterface()->size(), 0u);
    EXPECT_TRUE(sequence->getGenericInterface()->isSequenceInterface());
    EXPECT_EQ(sequence->getCollectionType(), Part::metaClass());

    sequence->add(a);
    sequence->add(b);
    EXPECT_EQ(sequence->getGenericInterface()->size(), 2u);
    auto const before = a->referenceCount();
    sequence.reset();
    EXPECT_EQ(a->referenceCount(), before - 1);
    EXPECT_EQ(a->container(), holder) << "destroying a sequence undoes no link";
}

// The collection's own generic add and remove reach its view, which is made when first needed and is
// the same object from then on.
TEST_F(SequenceTest, GenericChangesOfAFreshSequenceGoThroughItsOneView) {
    auto sequence = std::make_unique<PartSequence>(holder.impl(), seqmm::meta().refs, nullptr, false);
    velm::ReferenceCollection& collection = *sequence;
    collection.genericAdd(a);
    collection.genericAdd(b);
    EXPECT_EQ(entries(*sequence), list({a, b}));
    velm::GenericCollectionInterface* const view = collection.getGenericInterface();
    ASSERT_NE(view, nullptr);
    collection.genericRemove(a);
    EXPECT_EQ(entries(*sequence), list({b}));
    EXPECT_EQ(collection.getGenericInterface(), view);
    EXPECT_EQ(view->size(), 1u);
}

// --- appending ---------------------------------------------------------------------------------------

TEST_F(SequenceTest, AddWithOppositeNestsTwoOperationsAndLinksThroughTheOwnerAfterTheInnerCommit) {
    parts().attachFilter(std::make_unique<velm::SaturatedBloomFilter>());
    a->setsContainer = false; // so that a container link could only come from the sequence itself
    bool listedAtLink = false, filteredAtLink = false;
    a->probe = [&] {
        listedAtLink = entries(parts()) == list({a});
        filteredAtLink = parts().filter()->contains(a->uuid());
    };
    parts().add(a);
    EXPECT_EQ(trace(), (Trace{"inverseAdd whole depth=1"}));
    EXPECT_TRUE(listedAtLink);
    EXPECT_TRUE(filteredAtLink);
    EXPECT_EQ(changes.sets, 1u) << "one outermost commit";
    EXPECT_EQ(model->transactionDepth(), 0u);
    EXPECT_FALSE(a->container()) << "no containment call beside the opposite";
}

TEST_F(SequenceTest, AddMakesTheLinkOfItsKind) {
    parts().add(a);
    EXPECT_EQ(a->whole(), holder);
    slots().add(b);
    EXPECT_EQ(b->container(), holder);
    EXPECT_EQ(b->containmentFeature(), seqmm::meta().slots);
    refs().add(c);
    refs().add(c);
    EXPECT_EQ(entries(refs()), list({c, c})) << "a sequence that is not unique appends duplicates";
    EXPECT_FALSE(c->container());
    links().add(c);
    EXPECT_EQ(c->linkedBy(), holder);
    EXPECT_EQ(trace(), (Trace{"inverseAdd whole depth=1", "inverseAdd linkedBy depth=1"}));
}

TEST_F(SequenceTest, AddIgnoresWhatItMayNotAppendWithoutOpeningAnOperation) {
    Part dead = Part::create(model);
    dead->destroy();
    parts().add(a);
    slots().add(b);
    trace().clear();
    auto const sets = changes.sets;

    parts().add(Part());
    parts().add(dead);
    parts().add(a); // unique: already a member
    slots().add(b); // a containment holds a child once, unique or not
    EXPECT_EQ(entries(parts()), list({a}));
    EXPECT_EQ(entries(slots()), list({b}));
    EXPECT_EQ(b->container(), holder);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(changes.sets, sets);
}

TEST_F(SequenceTest, ContainmentThatTakesAChildFromAnotherHolderMovesIt) {
    Holder other = Holder::create(model);
    other->slots().add(a);
    slots().add(a);
    EXPECT_TRUE(other->slots().empty());
    EXPECT_EQ(entries(slots()), list({a}));
    EXPECT_EQ(a->container(), holder);
}

TEST_F(SequenceTest, FailedLinkRollsTheWholeAddBack) {
    parts().attachFilter(std::make_unique<velm::SaturatedBloomFilter>());
    parts().add(b);
    a->failInverseAdd = true;
    auto const sets = changes.sets;
    EXPECT_THROW(parts().add(a), std::exception);
    EXPECT_EQ(entries(parts()), list({b}));
    EXPECT_FALSE(a->container());
    EXPECT_TRUE(parts().contains(b));
    EXPECT_EQ(changes.sets, sets);
    a->failInverseAdd = false;
    parts().add(a);
    EXPECT_EQ(entries(parts()), list({b, a}));
}

TEST_F(SequenceTest, BasicAddStoresWithoutLinksAndRefusesWhatIsNoPart) {
    parts().basicAdd(a);
    parts().basicAdd(a);
    EXPECT_EQ(entries(parts()), list({a, a})) << "the framework's append makes no uniqueness test";
    EXPECT_FALSE(a->container());

    Stranger stranger = Stranger::create(model);
    trace().clear();
    EXPECT_EQ(expectRaises<velm::messages::CannotAddIncompatibleTypes>([&] { parts().basicAdd(stranger); }),
              (Arguments{std::u16string(u"seqmm.Stranger"), std::u16string(u"seqmm.Part")}));
    EXPECT_EQ(entries(parts()), list({a, a}));
    EXPECT_TRUE(trace().empty());
    expectRaises<velm::messages::CannotAddNonExistentObject>([&] { parts().basicAdd(ModelElement()); });
    EXPECT_EQ(parts().size(), 2u);
}

// --- membership -----------------------------------------------------------------------------------------

TEST_F(SequenceTest, ContainsAnswersFromTheOppositeWhereThereIsAnOwner) {
    parts().add(a);
    Holder other = Holder::create(model);
    other->parts().add(b);
    EXPECT_TRUE(parts().contains(a));
    EXPECT_FALSE(parts().contains(b)) << "its whole is another holder";
    EXPECT_FALSE(parts().contains(c)) << "no whole at all";
    parts().basicRemove(a);
    EXPECT_TRUE(parts().contains(a)) << "the opposite route does not look at the list";

    // A copy without owner has no link to go by: it answers from its own entries.
    auto copy = Holder::Impl::snapshot(1);
    copy->basicCopyValues(&other->parts());
    EXPECT_TRUE(copy->contains(b));
    EXPECT_FALSE(copy->contains(c)) << "an element without whole is no member of an ownerless copy";
    EXPECT_FALSE(copy->contains(a));
}

TEST_F(SequenceTest, ContainsRefusesEmptyDeadAndProxyHandles) {
    Part proxy = Part::proxyFor(model, a->uuid());
    fill(refs(), {a, proxy});
    Part dead = Part::create(model);
    refs().basicAdd(dead);
    dead->destroy();
    EXPECT_TRUE(refs().contains(a));
    EXPECT_FALSE(refs().contains(Part()));
    EXPECT_FALSE(refs().contains(dead));
    EXPECT_FALSE(refs().contains(proxy)) << "also when the list holds that very proxy";
    EXPECT_FALSE(refs().contains(b));
}

TEST_F(SequenceTest, ContainsProxyToReplacesTheFirstMatchingProxyOnce) {
    Part p1 = Part::proxyFor(model, b->uuid());
    Part p2 = Part::proxyFor(model, b->uuid());
    fill(refs(), {a, p1, p2});
    trace().clear();
    EXPECT_FALSE(refs().basicContainsProxyTo(c));
    EXPECT_FALSE(refs().basicContainsProxyTo(ModelElement()));
    EXPECT_TRUE(refs().basicContainsProxyTo(b));
    EXPECT_EQ(entries(refs()), list({a, b, p2}));
    EXPECT_TRUE(trace().empty()) << "no operation, no announcement";

    // A unique sequence holds an element once: the proxy stays, the answer is still yes.
    PartSequence unique(holder.impl(), seqmm::meta().refs, nullptr, true);
    Part p3 = Part::proxyFor(model, a->uuid());
    fill(unique, {a, p3});
    EXPECT_TRUE(unique.basicContainsProxyTo(a));
    EXPECT_EQ(entries(unique), list({a, p3}));

    PartSequence ownerless(nullptr, seqmm::meta().refs, nullptr, false);
    fill(ownerless, {p3});
    EXPECT_FALSE(ownerless.basicContainsProxyTo(a));
}

// --- positions and lazy resolution --------------------------------------------------------------------

TEST_F(SequenceTest, ListingResolvesInPlaceOnlyWhenAskedForMembers) {
    parts().attachFilter(std::make_unique<velm::SaturatedBloomFilter>());
    Part p1 = Part::proxyFor(model, b->uuid());
    Part p2 = Part::proxyFor(model, boost::uuids::uuid{{1, 2, 3}});
    fill(refs(), {a, p1, p2, c});
    trace().clear();
    auto const sets = changes.sets;
    auto const asImpls = [](std::vector<ModelElement> const& values) {
        std::vector<ModelElement::Impl*> result;
        for (auto const& value : values)
            result.push_back(value.impl());
        return result;
    };
    EXPECT_EQ(asImpls(refs().getAllValuesAndProxies()), list({a, p1, p2, c}));
    EXPECT_EQ(entries(refs()), list({a, p1, p2, c}));
    EXPECT_EQ(asImpls(refs().getAllValues()), list({a, b, c}));
    EXPECT_EQ(entries(refs()), list({a, b, p2, c}));
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(changes.sets, sets);
    EXPECT_FALSE(b->container()) << "resolution makes no link";

    // Reading a position resolves it too; a proxy that stays is returned as it is.
    Part p3 = Part::proxyFor(model, c->uuid());
    refs().basicClear();
    fill(refs(), {p3, p2});
    PartSequence::iterator const first = refs().begin();
    EXPECT_EQ((*first).impl(), c.impl());
    EXPECT_EQ(static_cast<Part>(refs().at(1)).impl(), p2.impl());
}

// Resolution makes no link, so a containment takes in place of a proxy only an element that the owner
// already contains through the property and that the list does not hold yet; the proxy then lets go
// of the owner, and a rollback gives both back.
TEST_F(SequenceTest, ContainmentResolvesOnlyToAChildItAlreadyHas) {
    Holder const other = Holder::create(model);
    other->slots().add(b); // another holder's child
    Part const toA = Part::proxyFor(model, a->uuid());
    Part const toB = Part::proxyFor(model, b->uuid());
    Part const toC = Part::proxyFor(model, c->uuid());
    slots().add(toA);
    slots().add(toB);
    slots().add(c);
    slots().add(toC);
    slots().resolveAll();
    EXPECT_EQ(entries(slots()), list({toA, toB, c, toC})) << "top-level, another's child, held already";
    EXPECT_EQ(b->container(), other);

    a->basicSetContainer(holder.impl(), seqmm::meta().slots, 2); // the owner's child, not yet listed
    {
        auto transaction = model->beginTransaction(false);
        slots().resolveAll();
        EXPECT_EQ(entries(slots()), list({a, toB, c, toC}));
        EXPECT_FALSE(toA->container().impl()) << "the proxy left, and lets go of the owner";
    }
    EXPECT_EQ(entries(slots()), list({toA, toB, c, toC}));
    EXPECT_EQ(toA->container(), holder);
    slots().basicClear();
}

TEST_F(SequenceTest, ResolutionKeepsTheProxyWhenTheElementMayNotStandThere) {
    Stranger stranger = Stranger::create(model);
    Part toStranger = Part::proxyFor(model, stranger->uuid());
    Part toOtherModel = Part::proxyFor(model, b->uuid(), std::u16string(u"velm:no-such-model"));
    Part toA = Part::proxyFor(model, a->uuid());
    fill(refs(), {toStranger, toOtherModel});
    refs().resolveAll();
    EXPECT_EQ(entries(refs()), list({toStranger, toOtherModel}))
        << "a Stranger never stands in a list of Part";

    // A unique sequence never holds an element twice.
    PartSequence unique(holder.impl(), seqmm::meta().refs, nullptr, true);
    fill(unique, {a, toA});
    EXPECT_EQ(unique.getAllValues().size(), 1u);
    EXPECT_EQ(entries(unique), list({a, toA}));

    // With an opposite outside a containment, only an element whose opposite holds the owner is stored.
    fill(links(), {toA});
    links().resolveAll();
    EXPECT_EQ(entries(links()), list({toA}));
    links().add(a); // now a's linkedBy is the holder
    links().resolveAll();
    EXPECT_EQ(entries(links()), list({a, a}));
}

TEST_F(SequenceTest, ResolveLocalLeavesProxiesIntoOtherModels) {
    velm::Model other = velm::Model::create();
    Part remote = Part::create(other);
    Part local = Part::proxyFor(model, a->uuid());
    Part far = Part::proxyFor(model, remote->uuid(), other->identity());
    Part named = Part::proxyFor(model, b->uuid(), model->identity()); // any third part names another model
    fill(refs(), {local, far, named});
    refs().resolveLocal();
    EXPECT_EQ(entries(refs()), list({a, far, named}));
    refs().resolveAll();
    EXPECT_EQ(entries(refs()), list({a, remote, b}));
    refs().basicClear();
}

TEST_F(SequenceTest, PositionsFromAnIndexAreChecked) {
    fill(refs(), {a, b});
    EXPECT_EQ(refs().position(1).entry()->impl(), b.impl());
    EXPECT_EQ(refs().insertPosition(2), refs().end());
    trace().clear();
    for (std::uint64_t const index : {2u, 3u, 1000u})
        expectRaises<velm::messages::InvalidValue>([&] { refs().position(index); });
    expectRaises<velm::messages::InvalidValue>([&] { refs().at(2); });
    expectRaises<velm::messages::InvalidValue>([&] { refs().insertPosition(3); });
    expectRaises<velm::messages::InvalidValue>([&] { refs().erase(refs().position(5)); });
    EXPECT_EQ(entries(refs()), list({a, b}));
    EXPECT_TRUE(trace().empty());
}

// Every position a caller passes is checked before anything changes: a default one, one of another
// sequence, the end where an operation needs an entry, and one left past the end by an erase.
TEST_F(SequenceTest, BadPositionsRaiseInvalidValueBeforeAnyChange) {
    using Position = PartSequence::iterator;
    std::vector<testsupport::PositionUse<PartSequence>> const uses = {
        {"insert", [&](PartSequence& s, Position const& p) { s.insert(p, c); }, true, false},
        {"erase", [](PartSequence& s, Position const& p) { s.erase(p); }, false, false},
        {"erase from", [](PartSequence& s, Position const& p) { s.erase(p, s.end()); }, true, false},
        {"erase up to", [](PartSequence& s, Position const& p) { s.erase(s.begin(), p); }, true, false},
        {"read", [](PartSequence&, Position const& p) { *p; }, false, true},
    };
    for (PartSequence& (SequenceTest::*which)() :
         {&SequenceTest::parts, &SequenceTest::slots, &SequenceTest::refs}) {
        auto const positions = testsupport::badPositions<PartSequence>();
        testsupport::forEachRefusal(
            positions, uses, [&](std::string const& name, auto const& bad, auto const& use) {
                SCOPED_TRACE(name);
                Holder const other = Holder::create(model);
                Part const d = Part::create(model);
                other->refs().add(d);
                PartSequence& sequence = (this->*which)();
                sequence.erase(sequence.begin(), sequence.end());
                sequence.add(a);
                sequence.add(b);
                Position const position = bad.make(sequence, other->refs());
                std::vector<ModelElement::Impl*> const before = entries(sequence);
                trace().clear();
                auto const sets = changes.sets;
                expectRaises<velm::messages::InvalidValue>([&] { use.run(sequence, position); });
                EXPECT_EQ(entries(sequence), before);
                EXPECT_EQ(entries(other->refs()), list({d}));
                EXPECT_TRUE(trace().empty());
                EXPECT_EQ(changes.sets, sets);
                EXPECT_EQ(model->transactionDepth(), 0u);
            });
    }

    // A range whose first position lies after its last.
    refs().basicClear();
    fill(refs(), {a, b});
    expectRaises<velm::messages::InvalidValue>([&] { refs().erase(refs().begin() + 1, refs().begin()); });
    EXPECT_EQ(entries(refs()), list({a, b}));

    // A reference left past the end by an erase is refused for reading and for assigning.
    PartSequence::reference last = refs().at(1);
    refs().erase(refs().begin());
    expectRaises<velm::messages::InvalidValue>([&] { (void)static_cast<Part>(last); });
    expectRaises<velm::messages::InvalidValue>([&] { last = c; });
    EXPECT_EQ(entries(refs()), list({b}));
}

// The change behind an assignment is reached only through the assignment and its checks.
template <class S>
concept ReplacesFromOutside = requires(S& sequence, Part& entry) {
    sequence.replace(entry, entry);
};
static_assert(!ReplacesFromOutside<PartSequence>);

// --- the filter ------------------------------------------------------------------------------------------

// A proxy that shares `a`'s UUID and never resolves, with the other model that holds it (released
// after the proxy).
static std::pair<velm::Model, Part> twinOf(Part const& a) {
    velm::Model other = velm::Model::create();
    Part twin(new Part::Impl(other, a->uuid()));
    twin->setProxyId(velm::ProxyId(u"unknown", u"seqmm.Part"));
    return {std::move(other), std::move(twin)};
}

// Every path that puts an element into a list tells the filter, and no path takes out the UUID of
// an unresolved proxy (which may be a member's too), so that its "no" is always right.
TEST_F(SequenceTest, TheFilterNeverDeniesAnEntryWhateverPutIt) {
    struct Case {
        char const* path;
        std::function<void(SequenceTest&, PartSequence&)> run;
    };
    Case const cases[] = {
        {"attach after", [](SequenceTest& t, PartSequence& s) { fill(s, {t.a}); }},
        {"add", [](SequenceTest& t, PartSequence& s) { s.add(t.a); }},
        {"insert", [](SequenceTest& t, PartSequence& s) { s.insert(s.begin(), t.a); }},
        {"replace",
         [](SequenceTest& t, PartSequence& s) {
             s.add(t.b);
             s.at(0) = t.a;
         }},
        {"resolve",
         [](SequenceTest& t, PartSequence& s) {
             fill(s, {Part::proxyFor(t.model, t.a->uuid())});
             s.resolveAll();
         }},
        {"replaceProxy",
         [](SequenceTest& t, PartSequence& s) {
             Part proxy = Part::proxyFor(t.model, boost::uuids::uuid{{9}});
             fill(s, {proxy});
             s.replaceProxy(proxy, t.a);
         }},
        {"containsProxyTo",
         [](SequenceTest& t, PartSequence& s) {
             fill(s, {Part::proxyFor(t.model, t.a->uuid())});
             s.basicContainsProxyTo(t.a);
         }},
        {"copy",
         [](SequenceTest& t, PartSequence& s) {
             PartSequence source(nullptr, seqmm::meta().refs, nullptr, false);
             fill(source, {t.a});
             s.basicCopyValues(&source);
         }},
        {"erase of an unresolved proxy",
         [](SequenceTest& t, PartSequence& s) {
             auto const [other, twin] = twinOf(t.a);
             s.add(t.a);
             s.insert(s.end(), twin);
             s.erase(s.begin() + 1);
         }},
        {"range erase of an unresolved proxy",
         [](SequenceTest& t, PartSequence& s) {
             auto const [other, twin] = twinOf(t.a);
             s.add(t.a);
             s.insert(s.end(), twin);
             s.erase(s.begin() + 1, s.end());
         }},
        {"basicRemove of an unresolved proxy",
         [](SequenceTest& t, PartSequence& s) {
             auto const [other, twin] = twinOf(t.a);
             s.add(t.a);
             s.insert(s.end(), twin);
             s.basicRemove(twin);
         }},
        {"replace of an unresolved proxy",
         [](SequenceTest& t, PartSequence& s) {
             auto const [other, twin] = twinOf(t.a);
             s.add(t.a);
             s.insert(s.begin(), twin);
             s.at(0) = t.b;
         }},
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.path);
        bool const attachAfter = std::string(row.path) == "attach after";
        PartSequence sequence(holder.impl(), seqmm::meta().refs, nullptr, false);
        if (!attachAfter)
            sequence.attachFilter(std::make_unique<velm::SaturatedBloomFilter>());
        row.run(*this, sequence);
        if (attachAfter)
            sequence.attachFilter(std::make_unique<velm::SaturatedBloomFilter>());
        ASSERT_EQ(sequence.elements().back().impl(), a.impl());
        EXPECT_TRUE(sequence.contains(a));
        EXPECT_FALSE(sequence.contains(c));
    }
}

// The sequence owns its filter and hands it out for reading only.
static_assert(std::is_same_v<decltype(std::declval<PartSequence const&>().filter()),
                             velm::SaturatedBloomFilter const*>);

// --- copying ----------------------------------------------------------------------------------------------

TEST_F(SequenceTest, CopyReproducesTheEntriesInOneOperationWithoutLinks) {
    Part proxy = Part::proxyFor(model, c->uuid());
    PartSequence source(nullptr, seqmm::meta().slots, nullptr, false);
    fill(source, {a, proxy, a});
    slots().add(b);
    trace().clear();
    slots().basicCopyValues(&source);
    EXPECT_EQ(entries(slots()), list({a, proxy, a}));
    EXPECT_EQ(entries(source), list({a, proxy, a}));
    EXPECT_EQ(trace(), (Trace{}));
    EXPECT_EQ(b->container(), holder) << "no link undone";
    EXPECT_FALSE(a->container()) << "no link made";

    trace().clear();
    slots().basicCopyValues(&slots());
    EXPECT_EQ(entries(slots()), list({a, proxy, a})) << "a copy onto itself changes nothing";
    EXPECT_TRUE(trace().empty());

    velm::ElementSequence<Stranger> strangers(nullptr, seqmm::meta().refs, nullptr, false);
    EXPECT_EQ(expectRaises<velm::messages::CannotCastIncompatibleTypes>(
                  [&] { slots().basicCopyValues(&strangers); }),
              (Arguments{std::u16string(u"seqmm.Stranger")}));
    EXPECT_EQ(entries(slots()), list({a, proxy, a}));
    EXPECT_TRUE(trace().empty());
}

TEST_F(SequenceTest, ReplaceProxyLinksTheElementAndRefusesAnotherClass) {
    Part proxy = Part::proxyFor(model, boost::uuids::uuid{{5}});
    fill(parts(), {proxy});
    Stranger stranger = Stranger::create(model);
    expectRaises<velm::messages::CannotAddIncompatibleTypes>([&] { parts().replaceProxy(proxy, stranger); });
    EXPECT_EQ(entries(parts()), list({proxy}));
    trace().clear();
    parts().replaceProxy(proxy, a);
    EXPECT_EQ(entries(parts()), list({a}));
    EXPECT_EQ(a->whole(), holder);
    EXPECT_EQ(trace(), (Trace{"inverseAdd whole depth=0"})) << "no operation of its own";
}

TEST_F(SequenceTest, CopyThatTheModelRefusesLeavesTheSequenceAsItWas) {
    slots().add(a);
    PartSequence source(nullptr, seqmm::meta().slots, nullptr, false);
    fill(source, {b, c});
    model->freezer().freeze();
    expectRaises<velm::messages::ModelIsFrozen>([&] { slots().basicCopyValues(&source); });
    model->freezer().unfreeze();
    EXPECT_EQ(entries(slots()), list({a}));
    EXPECT_EQ(model->transactionDepth(), 0u);
    slots().basicCopyValues(&source);
    EXPECT_EQ(entries(slots()), list({b, c}));
}

// A unique sequence keeps the proxy of an element it already holds, whatever path resolves it; one
// that is not unique takes the element a second time.
TEST_F(SequenceTest, ReplaceProxyInAUniqueSequenceKeepsTheProxyOfAHeldElement) {
    Part proxy = Part::proxyFor(model, boost::uuids::uuid{{6}});
    parts().add(a);
    fill(parts(), {proxy});
    trace().clear();
    parts().replaceProxy(proxy, a);
    EXPECT_EQ(entries(parts()), list({a, proxy}));
    EXPECT_TRUE(trace().empty()) << "no second link";
    fill(refs(), {a, proxy});
    refs().replaceProxy(proxy, a);
    EXPECT_EQ(entries(refs()), list({a, a}));
}

// The proxy test stores nothing that is not a Part, also when a proxy resolves to it.
TEST_F(SequenceTest, ContainsProxyToKeepsAProxyThatStandsForAnotherClass) {
    Stranger stranger = Stranger::create(model);
    Part toStranger = Part::proxyFor(model, stranger->uuid());
    fill(refs(), {toStranger});
    EXPECT_FALSE(refs().basicContainsProxyTo(stranger));
    EXPECT_EQ(entries(refs()), list({toStranger}));
}

// --- inserting --------------------------------------------------------------------------------------------

TEST_F(SequenceTest, InsertPlacesLinksAndAnswersWithThePosition) {
    parts().add(a);
    auto at = parts().insert(parts().begin(), b);
    EXPECT_EQ(at, parts().begin());
    EXPECT_EQ(entries(parts()), list({b, a}));
    EXPECT_EQ(b->whole(), holder);
    at = parts().insert(parts().end(), c);
    EXPECT_EQ(at, parts().begin() + 2);
    trace().clear();
    at = parts().insert(parts().begin(), a);
    EXPECT_EQ(at, parts().begin() + 1) << "the existing entry of a unique sequence";
    at = parts().insert(parts().begin(), Part());
    EXPECT_EQ(at, parts().end());
    slots().add(a);
    trace().clear();
    at = slots().insert(slots().begin(), a);
    EXPECT_EQ(at, slots().begin()) << "a containment holds a child once";
    EXPECT_EQ(slots().size(), 1u);
    EXPECT_TRUE(trace().empty());

    // A proxy is inserted and linked, but the filter gets no UUID for it.
    refs().add(a);
    refs().attachFilter(std::make_unique<velm::SaturatedBloomFilter>());
    Part proxy = Part::proxyFor(model, boost::uuids::uuid{{3}});
    refs().insert(refs().begin(), proxy);
    EXPECT_EQ(entries(refs()), list({proxy, a}));
    EXPECT_FALSE(refs().filter()->contains(proxy->uuid()));
    // An element handed over as an entry of the same list.
    refs().insert(refs().begin(), refs().elements()[1]);
    EXPECT_EQ(entries(refs()), list({a, proxy, a}));
}

// A link that fails after its element changed is undone with the entry: the sequence, the new element
// and the old one are as they were, and no change is announced.
TEST_F(SequenceTest, FailedLinkRollsInsertReplaceAndEraseBack) {
    parts().add(a);
    auto const sets = changes.sets;
    b->failInverseAdd = true;
    EXPECT_THROW(parts().insert(parts().begin(), b), std::exception);
    EXPECT_EQ(entries(parts()), list({a}));
    EXPECT_FALSE(b->whole());
    EXPECT_THROW(parts().at(0) = b, std::exception);
    EXPECT_EQ(entries(parts()), list({a}));
    EXPECT_FALSE(b->whole());
    b->failInverseAdd = false;
    a->failInverseRemove = true; // b is linked first, then a refuses to let go
    EXPECT_THROW(parts().at(0) = b, std::exception);
    EXPECT_EQ(entries(parts()), list({a}));
    EXPECT_EQ(a->whole(), holder);
    EXPECT_FALSE(b->whole()) << "the new element's link is undone too";
    EXPECT_THROW(parts().erase(parts().begin()), std::exception);
    EXPECT_EQ(entries(parts()), list({a}));
    EXPECT_EQ(a->whole(), holder);
    EXPECT_EQ(changes.sets, sets);
    EXPECT_EQ(model->transactionDepth(), 0u);
}

// --- replacing
// ----------------------------------------------------------------------------------------------

TEST_F(SequenceTest, ReplaceWithOppositeLinksTheNewBeforeItUnlinksTheOld) {
    parts().add(a);
    trace().clear();
    Trace seen;
    b->probe = [&] {
        seen.push_back(entries(parts()) == list({a}) ? "b: entry still a" : "b: entry changed");
    };
    a->probe = [&] {
        seen.push_back(entries(parts()) == list({a}) ? "a: entry still a" : "a: entry changed");
    };
    parts().at(0) = b;
    EXPECT_EQ(trace(), (Trace{"inverseAdd whole depth=1", "inverseRemove whole depth=1"}));
    EXPECT_EQ(seen, (Trace{"b: entry still a", "a: entry still a"}));
    EXPECT_EQ(entries(parts()), list({b}));
    EXPECT_EQ(b->whole(), holder);
    EXPECT_FALSE(a->whole());
}

TEST_F(SequenceTest, ReplaceInAContainmentContainsTheNewBeforeItReleasesTheOld) {
    Holder other = Holder::create(model);
    other->slots().add(b);
    slots().add(a);
    trace().clear();
    // b leaving its former holder is the first sign of its containment here; a is still the child then.
    Trace seen;
    seqmm::modifyingProbe() = [&] {
        if (seen.empty())
            seen.push_back(a->container() == holder && entries(slots()) == list({a}) ? "a still held"
                                                                                     : "a gone");
    };
    auto const before = a->referenceCount();
    slots().at(0) = b;
    seqmm::modifyingProbe() = nullptr;
    EXPECT_EQ(trace(), (Trace{}));
    EXPECT_EQ(seen, (Trace{"a still held"}));
    EXPECT_EQ(entries(slots()), list({b}));
    EXPECT_TRUE(other->slots().empty());
    EXPECT_EQ(b->container(), holder);
    EXPECT_FALSE(a->container());
    EXPECT_EQ(a->referenceCount(), before - 1);
}

TEST_F(SequenceTest, AssignmentRefusalsLeaveTheSequenceAsItWas) {
    Part d = Part::create(model);
    parts().add(a);
    parts().add(b);
    slots().add(c);
    slots().add(d);
    Part dead = Part::create(model);
    dead->destroy();
    trace().clear();
    auto const sets = changes.sets;
    parts().at(0) = a; // the element already there: no change, no error
    expectRaises<velm::messages::CannotAddNonExistentObject>([&] { parts().at(0) = Part(); });
    expectRaises<velm::messages::CannotAddNonExistentObject>([&] { parts().at(0) = dead; });
    expectRaises<velm::messages::CannotAddSecondObject>([&] { parts().at(0) = b; });
    expectRaises<velm::messages::CannotAddSecondObject>([&] { slots().at(0) = d; });
    EXPECT_EQ(entries(parts()), list({a, b}));
    EXPECT_EQ(entries(slots()), list({c, d}));
    EXPECT_EQ(a->whole(), holder);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(changes.sets, sets);
}

// --- erasing
// ---------------------------------------------------------------------------------------------------

// Two entries, so that the change record keeps the announced list: a list whose single entry stays
// counts as unchanged and is trimmed from the change set.
TEST_F(SequenceTest, EmptyRangeEraseOpensAnnouncesAndCommitsOnce) {
    parts().add(a);
    parts().add(b);
    trace().clear();
    auto const sets = changes.sets;
    parts().erase(parts().begin(), parts().begin());
    EXPECT_EQ(trace(), (Trace{}));
    EXPECT_EQ(changes.sets, sets + 1);
    EXPECT_EQ(entries(parts()), list({a, b}));
    EXPECT_EQ(a->whole(), holder);
}

TEST_F(SequenceTest, EraseUndoesTheLinkOfItsKind) {
    parts().add(a);
    parts().add(b);
    slots().add(c);
    refs().add(a);
    trace().clear();
    auto next = parts().erase(parts().begin());
    EXPECT_EQ(next, parts().begin());
    EXPECT_EQ(entries(parts()), list({b}));
    EXPECT_FALSE(a->whole());
    next = parts().erase(parts().begin());
    EXPECT_EQ(next, parts().end());
    slots().erase(slots().begin());
    EXPECT_FALSE(c->container());
    refs().erase(refs().begin());
    EXPECT_EQ(trace(), (Trace{"inverseRemove whole depth=1", "inverseRemove whole depth=1"}));
}

// A middle entry erased, and the rollback that puts it back, leave every other entry in its place and
// every element's count as it was, for a sequence of each kind.
TEST_F(SequenceTest, AnErasedMiddleEntryComesBackInItsPlace) {
    for (PartSequence& (SequenceTest::*which)() :
         {&SequenceTest::parts, &SequenceTest::slots, &SequenceTest::refs}) {
        PartSequence& sequence = (this->*which)();
        sequence.erase(sequence.begin(), sequence.end());
        for (Part const& part : {a, b, c})
            sequence.add(part);
        std::vector<std::uint32_t> const counts = {a->referenceCount(), b->referenceCount(),
                                                   c->referenceCount()};
        {
            auto transaction = model->beginTransaction(false);
            sequence.erase(sequence.begin() + 1);
            EXPECT_EQ(entries(sequence), list({a, c}));
        }
        EXPECT_EQ(entries(sequence), list({a, b, c}));
        EXPECT_EQ((std::vector<std::uint32_t>{a->referenceCount(), b->referenceCount(), c->referenceCount()}),
                  counts);
    }
}

// An unresolved proxy is linked when it arrives and lets go when it leaves, as any member, also
// through an opposite: a proxy that kept the owner after leaving would name a container that does
// not hold it.
TEST_F(SequenceTest, UnresolvedProxyEntriesKeepTheirLinksInStep) {
    Part const proxy = Part::proxyFor(model, boost::uuids::uuid{{4}});
    struct Case {
        char const* name;
        void (*leave)(PartSequence&, Part const& other);
    } const cases[] = {
        {"erase", [](PartSequence& s, Part const&) { s.erase(s.begin()); }},
        {"range erase", [](PartSequence& s, Part const&) { s.erase(s.begin(), s.end()); }},
        {"replace", [](PartSequence& s, Part const& other) { s.at(0) = other; }},
    };
    for (Case const& step : cases) {
        SCOPED_TRACE(step.name);
        for (PartSequence* s : {&parts(), &slots()}) {
            s->add(proxy);
            EXPECT_EQ(proxy->container(), holder);
            step.leave(*s, a);
            EXPECT_FALSE(proxy->container().impl());
            s->basicClear();
            a->basicSetContainer(nullptr, velm::meta::Property(), ModelElement::Impl::NO_INDEX);
        }
    }
    // Put in an element's place, the proxy takes the link.
    parts().add(a);
    parts().at(0) = proxy;
    EXPECT_EQ(proxy->whole(), holder);
    EXPECT_FALSE(a->container().impl());
}

TEST_F(SequenceTest, RangeEraseDetachesEveryElementAndRollsBackWhenOneFails) {
    Part d = Part::create(model);
    Part e = Part::create(model);
    for (Part const& part : {a, b, c, d, e})
        parts().add(part);
    c->failInverseRemove = true;
    auto const sets = changes.sets;
    EXPECT_THROW(parts().erase(parts().begin(), parts().end()), std::exception);
    EXPECT_EQ(entries(parts()), list({a, b, c, d, e}));
    for (Part const& part : {a, b, c, d, e})
        EXPECT_EQ(part->whole(), holder);
    EXPECT_EQ(changes.sets, sets);

    c->failInverseRemove = false;
    trace().clear();
    parts().erase(parts().begin() + 1, parts().begin() + 3);
    EXPECT_EQ(entries(parts()), list({a, d, e}));
    EXPECT_EQ(trace(), (Trace{"inverseRemove whole depth=1", "inverseRemove whole depth=1"}));
    EXPECT_FALSE(b->whole());
    EXPECT_FALSE(c->whole());
    parts().erase(parts().begin(), parts().end());
    EXPECT_TRUE(parts().empty());
}

// A containment lets a child go only while it still holds the child: an entry whose element another
// holder has taken since (or one the framework put here without a link) leaves that element where
// it is, whichever change takes the entry out.
TEST_F(SequenceTest, ChildThatAnotherHolderContainsKeepsItsContainer) {
    Holder const other = Holder::create(model);
    fill(slots(), {a, b, c});
    for (Part const& part : {a, b, c})
        other->slots().add(part);
    Part const d = Part::create(model);
    slots().erase(slots().begin());
    slots().at(0) = d;
    slots().erase(slots().begin() + 1, slots().end());
    EXPECT_EQ(entries(slots()), list({d}));
    EXPECT_EQ(entries(other->slots()), list({a, b, c}));
    for (Part const& part : {a, b, c})
        EXPECT_EQ(part->container(), other);
    EXPECT_EQ(d->container(), holder);
}

TEST_F(SequenceTest, BasicRemoveAndClearLeaveTheLinks) {
    refs().add(a);
    refs().add(b);
    refs().add(a);
    refs().basicRemove(a);
    EXPECT_EQ(entries(refs()), list({b, a}));
    parts().add(c);
    trace().clear();
    parts().basicRemove(b); // not held: nothing announced
    EXPECT_TRUE(trace().empty());
    parts().basicClear();
    EXPECT_TRUE(parts().empty());
    EXPECT_EQ(c->whole(), holder);
}

// --- the package's own classes
// -------------------------------------------------------------------------------

} // namespace

namespace {

// A replacement whose link fails leaves the proxy in place, outside a transaction as well.
TEST_F(SequenceTest, ReplacementWhoseLinkFailsKeepsTheProxy) {
    Part const gone = Part::create(model);
    gone->destroy();
    Part const proxy = Part::proxyFor(model, gone->uuid());
    fill(slots(), {proxy});
    expectRaises<velm::messages::CannotAddNonExistentObject>([&] { slots().replaceProxy(proxy, gone); });
    EXPECT_EQ(entries(slots()), list({proxy}));
}

// A resolution inside a transaction and the link it makes stand or fall together.
TEST_F(SequenceTest, ResolutionRolledBackTakesItsLinkAlong) {
    Part const proxy = Part::proxyFor(model, a->uuid());
    fill(slots(), {proxy});
    {
        auto transaction = model->beginTransaction(false);
        slots().replaceProxy(proxy, a);
        EXPECT_EQ(entries(slots()), list({a}));
        EXPECT_EQ(a->container(), holder);
    }
    EXPECT_EQ(entries(slots()), list({proxy}));
    EXPECT_TRUE(a->isTopLevel());
}

} // namespace
