#include "SetTestMetamodel.hpp"

#include "tests/support/BadPositions.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <utility>

#include <boost/uuid/uuid_io.hpp>

#include <fl/i18n/convert.hpp>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

namespace {

using settest::Box;
using settest::BoxSet;
using settest::ChangeLog;
using settest::meta;
using settest::Tag;
using velm::ModelElement;
using velm::ProxyId;

using testsupport::Raised;

class SetTest : public ::testing::Test {
protected:
    void SetUp() override {
        meta();
        settest::hooks() = {};
    }
    void TearDown() override { settest::hooks() = {}; }

    // The id under which the fixture's model knows `element` (the element's model named only when it
    // is another one), and the same without any model's name.
    ProxyId persistentId(ModelElement const& element) const {
        return element->getPersistentProxyId(model.get());
    }
    static ProxyId localId(ModelElement const& element) {
        ProxyId id = element->getPersistentProxyId(nullptr);
        id.third = boost::none;
        return id;
    }
    // A proxy element in `where` that stands for the element `id` names.
    static Box proxy(velm::Model const& where, ProxyId const& id) {
        Box p = Box::create(where);
        p->setProxyId(id);
        return p;
    }

    velm::Model model = velm::Model::create();
    Box owner = Box::create(model);
};

// --- object ---------------------------------------------------------------------------------------------

TEST_F(SetTest, NewSetIsEmptyAndListsMembersBeforeProxies) {
    BoxSet& refs = owner->refs();
    EXPECT_TRUE(refs.empty());
    EXPECT_EQ(refs.proxies(), nullptr);
    EXPECT_TRUE(refs.getAllValuesAndProxies().empty());
    EXPECT_EQ(refs.getCollectionType(), velm::meta::Type(Box::metaClass()));

    Box const a = Box::create(model);
    Box const b = Box::create(model);
    Box const p = proxy(model, localId(Box::create(model)));
    refs.add(a);
    refs.add(p);
    refs.add(b);
    EXPECT_EQ(refs.size(), 2U);
    EXPECT_EQ(refs.getGenericInterface()->size(), 2U);
    EXPECT_EQ(refs.getAllValues().size(), 2U);
    std::vector<ModelElement> const all = refs.getAllValuesAndProxies();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[2], p);
}

// The set's own generic add and remove reach its view, made when first needed and kept from then on.
TEST_F(SetTest, GenericChangesOfAFreshSetGoThroughItsOneView) {
    Box const a = Box::create(model);
    Box const b = Box::create(model);
    BoxSet set(owner.impl(), meta().refs, nullptr);
    velm::ReferenceCollection& collection = set;
    collection.genericAdd(a);
    collection.genericAdd(b);
    EXPECT_TRUE(set.contains(a) && set.contains(b));
    velm::GenericCollectionInterface* const view = collection.getGenericInterface();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isSequenceInterface());
    collection.genericRemove(a);
    EXPECT_FALSE(set.contains(a));
    EXPECT_EQ(collection.getGenericInterface(), view);
    EXPECT_EQ(view->size(), 1U);
}

TEST_F(SetTest, DestroyingASetReleasesMembersAndProxiesWithoutUpkeep) {
    Box const a = Box::create(model);
    Box const p = proxy(model, localId(Box::create(model)));
    auto const before = a->referenceCount();
    auto const proxyBefore = p->referenceCount();
    auto* set = new BoxSet(owner.impl(), meta().owned, nullptr);
    set->add(a);
    set->add(p);
    EXPECT_EQ(a->referenceCount(), before + 1);
    EXPECT_EQ(p->referenceCount(), proxyBefore + 1);
    delete set;
    EXPECT_EQ(a->referenceCount(), before);
    EXPECT_EQ(p->referenceCount(), proxyBefore);
    EXPECT_EQ(a->container(), owner); // the member is not told
}

// The key hash of the proxy maps is a fixed formula over the element id.
TEST(ProxyKeyHashTest, FollowsTheFixedFormula) {
    velm::ProxyKeyHash const hash;
    EXPECT_EQ(hash(ProxyId(u"", u"")), 0xaf95d5f81f973b6aULL);
    EXPECT_EQ(hash(ProxyId(u"ab", u"xyz")), 0xb49fe94a2775eb59ULL);
    // An empty second string leaves the range hash at 0.
    std::uint64_t const first = std::hash<std::u16string>()(u"ab");
    EXPECT_EQ(hash(ProxyId(u"ab", u"")), sequencediagram::lang::syntax::combineHash(first, 0));
    // The model part does not enter the hash.
    EXPECT_EQ(hash(ProxyId(u"ab", u"xyz", std::u16string(u"urn:m"))), hash(ProxyId(u"ab", u"xyz")));
}

// --- adding ---------------------------------------------------------------------------------------------

// The other side of a new member, by property: only the opposite for children (a containment with
// opposite), the container for owned (a containment without), nothing for refs.
TEST_F(SetTest, AddKeepsTheOtherSideAsThePropertySays) {
    struct Case {
        BoxSet& (Box::Impl::*set)();
        velm::meta::Property feature; // the member's containment feature afterwards
        int inverseAdds;
    };
    for (Case const& c :
         {Case{&Box::Impl::children, meta().children, 1}, Case{&Box::Impl::owned, meta().owned, 0},
          Case{&Box::Impl::refs, velm::meta::Property(), 0}}) {
        int inverseAdds = 0;
        settest::hooks().onInverseAdd = [&](Box::Impl&, ModelElement const& other,
                                            velm::meta::Property const& p) {
            EXPECT_EQ(p, meta().parent);
            EXPECT_EQ(other, owner);
            ++inverseAdds;
        };
        Box const member = Box::create(model);
        auto const [position, inserted] = (owner.get()->*c.set)().add(member);
        EXPECT_TRUE(inserted);
        ASSERT_NE(position, (owner.get()->*c.set)().end());
        EXPECT_EQ(*position, member);
        EXPECT_EQ(inverseAdds, c.inverseAdds);
        EXPECT_EQ(member->containmentFeature(), c.feature);
        EXPECT_EQ(member->container(), c.feature ? ModelElement(owner) : ModelElement());
    }
}

TEST_F(SetTest, AddOfMemberEmptyOrDeadHandleOpensNoOperation) {
    Box const member = Box::create(model);
    Box const dead = Box::create(model);
    dead->destroy();
    ChangeLog log(model);
    EXPECT_TRUE(owner->owned().add(member).second);
    ASSERT_EQ(log.sets.size(), 1U);
    auto const again = owner->owned().add(member);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(*again.first, member);
    EXPECT_EQ(owner->owned().add(Box()).first, owner->owned().end());
    EXPECT_FALSE(owner->owned().add(dead).second);
    EXPECT_EQ(log.sets.size(), 1U);
    EXPECT_EQ(owner->owned().size(), 1U);
}

TEST_F(SetTest, ProxyGoesToTheProxyMapOnlyAndTheFirstEntryForAnIdStays) {
    Box const target = Box::create(model);
    Box const first = proxy(model, localId(target));
    Box const second = proxy(model, localId(target));
    auto const secondBefore = second->referenceCount();
    BoxSet& owned = owner->owned();
    auto const result = owned.add(first);
    EXPECT_FALSE(result.second);
    EXPECT_EQ(result.first, owned.end());
    EXPECT_EQ(owned.size(), 0U);
    EXPECT_FALSE(owned.contains(first));
    ASSERT_NE(owned.proxies(), nullptr);
    EXPECT_EQ(owned.proxies()->size(), 1U);
    EXPECT_TRUE(first->isTopLevel()); // no upkeep for a proxy

    owned.add(second);
    ASSERT_EQ(owned.proxies()->size(), 1U);
    EXPECT_EQ(owned.proxies()->begin()->second, first);
    EXPECT_EQ(second->referenceCount(), secondBefore);
}

// A containment refuses a proxy of another model, one whose id has a third part whatever its text
// (empty, or the owner's own model's name), before anything changes; a plain reference takes it.
TEST_F(SetTest, CrossModelProxyIsRefusedOnAContainmentOnly) {
    velm::Model const other = velm::Model::create();
    Box const elsewhere = Box::create(other);
    struct Case {
        boost::optional<std::u16string> third;
        bool refusedOnContainment;
    };
    for (Case const& c : {Case{boost::none, false}, Case{other->identity(), true},
                          Case{std::u16string(), true}, Case{model->identity(), true}}) {
        ProxyId id = localId(elsewhere);
        id.third = c.third;
        Box const p = proxy(model, id);
        Box const fresh = Box::create(model);
        if (c.refusedOnContainment) {
            EXPECT_THROW(fresh->owned().add(p), Raised<velm::messages::CannotCreateCrossModelAssociation>);
            EXPECT_EQ(fresh->owned().proxies(), nullptr);
            EXPECT_EQ(model->transactionDepth(), 0U);
        } else {
            fresh->owned().add(p);
            EXPECT_EQ(fresh->owned().proxies()->size(), 1U);
        }
        fresh->refs().add(p);
        EXPECT_EQ(fresh->refs().proxies()->size(), 1U);
    }
}

TEST_F(SetTest, ElementOfAnotherModelIsRefusedOnAContainment) {
    velm::Model const other = velm::Model::create();
    Box const foreign = Box::create(other);
    EXPECT_THROW(owner->owned().add(foreign), Raised<velm::messages::CannotCreateCrossModelAssociation>);
    EXPECT_TRUE(owner->owned().empty());
    EXPECT_TRUE(owner->refs().add(foreign).second);
}

// Only what is an X is stored as one: basicAdd refuses another class by name, a proxy handed to
// basicAdd goes to the proxy map, and a resolution to another class keeps the proxy.
TEST_F(SetTest, BasicAddStoresOnlyElementsOfTheClass) {
    Tag const tag = Tag::create(model);
    BoxSet& refs = owner->refs();
    try {
        refs.basicAdd(tag);
        FAIL() << "a Tag was stored in a set of Box";
    } catch (Raised<velm::messages::CannotAddIncompatibleTypes> const& error) {
        auto const& arguments = error.GetBaseMsgIDObj().arguments();
        ASSERT_EQ(arguments.size(), 2U);
        EXPECT_EQ(std::get<std::u16string>(arguments[0]), meta().tag->getQualifiedName());
        EXPECT_EQ(std::get<std::u16string>(arguments[1]), meta().box->getQualifiedName());
    }
    EXPECT_TRUE(refs.empty());
    refs.basicAdd(ModelElement());
    EXPECT_TRUE(refs.empty());

    Box const target = Box::create(model);
    Box const p = proxy(model, localId(target));
    refs.basicAdd(p);
    EXPECT_EQ(refs.size(), 0U);
    EXPECT_EQ(refs.proxies()->size(), 1U);

    Box const toTag = proxy(model, localId(tag));
    refs.basicAddWithProxy(toTag);
    refs.resolveAll();
    EXPECT_EQ(refs.getAllValues(), std::vector<ModelElement>{target});
    ASSERT_EQ(refs.proxies()->size(), 1U);
    EXPECT_EQ(refs.proxies()->begin()->second, toTag);
}

// Putting a resolved element into the members, which would leave it beside its own proxy entry when
// called alone, is the set's own business.
template <class S>
concept InsertsResolvedFromOutside = requires(S& set, ModelElement const& element) {
    set.insertResolved(element);
};
static_assert(!InsertsResolvedFromOutside<BoxSet>);

TEST_F(SetTest, BasicAddAndBasicRemoveDoNoUpkeep) {
    Box const member = Box::create(model);
    owner->children().basicAdd(member);
    EXPECT_TRUE(owner->children().contains(member));
    EXPECT_TRUE(member->isTopLevel());
    owner->children().add(Box::create(model));
    Box const child = *owner->children().begin() == member ? *std::next(owner->children().begin())
                                                           : *owner->children().begin();
    owner->children().basicRemove(child);
    EXPECT_FALSE(owner->children().contains(child));
    EXPECT_EQ(child->container(), owner);
    owner->children().basicRemove(Tag::create(model)); // not a member: nothing
    EXPECT_EQ(owner->children().size(), 1U);

    // A proxy is looked for among the members only: its entry stays, and the call is still announced.
    Box const p = proxy(model, localId(Box::create(model)));
    owner->refs().add(p);
    ChangeLog log(model);
    owner->refs().basicRemove(p);
    EXPECT_EQ(owner->refs().getAllValuesAndProxies(), std::vector<ModelElement>{p});
    EXPECT_EQ(log.sets.size(), 1U);
}

// --- removing ---------------------------------------------------------------------------------------------

TEST_F(SetTest, EraseUndoesTheOtherSideAsThePropertySays) {
    for (BoxSet& (Box::Impl::*set)() : {&Box::Impl::children, &Box::Impl::owned, &Box::Impl::refs}) {
        Box const member = Box::create(model);
        BoxSet& s = (owner.get()->*set)();
        s.add(member);
        EXPECT_EQ(s.erase(s.begin()), s.end());
        EXPECT_TRUE(s.empty());
        EXPECT_TRUE(member->isTopLevel());
    }
}

// A containment lets a member go only while it still holds the member: one that another owner has
// taken since (or one the framework put here without a link) keeps that owner.
TEST_F(SetTest, MemberThatAnotherOwnerContainsKeepsItsContainer) {
    Box const other = Box::create(model);
    BoxSet& owned = owner->owned();
    std::vector<Box> members;
    for (int i = 0; i < 3; ++i) {
        members.push_back(Box::create(model));
        owned.basicAdd(members.back());
        other->owned().add(members.back());
    }
    owned.erase(owned.begin());
    owned.erase(owned.begin(), owned.end());
    EXPECT_TRUE(owned.empty());
    EXPECT_EQ(other->owned().size(), 3U);
    for (Box const& member : members)
        EXPECT_EQ(member->container(), other);
}

// Every position a caller passes is checked before anything changes: a default one, one of another
// set, the end where a member is needed, and one taken before the members changed.
TEST_F(SetTest, BadPositionsRaiseInvalidValueBeforeAnyChange) {
    using Position = BoxSet::iterator;
    std::vector<testsupport::BadPosition<BoxSet>> positions = testsupport::badPositions<BoxSet>();
    positions.push_back({"taken before an erase",
                         [](BoxSet& s, BoxSet&) {
                             Position const stale = s.begin();
                             s.erase(s.begin());
                             return stale;
                         },
                         false, false});
    // Room made for many members moves the members to new buckets.
    positions.push_back({"taken before a reserve",
                         [](BoxSet& s, BoxSet&) {
                             Position const stale = s.begin();
                             s.reserve(1000);
                             return stale;
                         },
                         false, false});
    std::vector<testsupport::PositionUse<BoxSet>> const uses = {
        {"erase", [](BoxSet& s, Position const& p) { s.erase(p); }, false, false},
        {"erase from", [](BoxSet& s, Position const& p) { s.erase(p, s.end()); }, true, false},
        {"erase up to", [](BoxSet& s, Position const& p) { s.erase(s.begin(), p); }, true, false},
        {"read", [](BoxSet&, Position const& p) { *p; }, false, true},
        {"step", [](BoxSet&, Position p) { ++p; }, false, true},
    };
    for (BoxSet& (Box::Impl::*which)() : {&Box::Impl::children, &Box::Impl::owned, &Box::Impl::refs}) {
        testsupport::forEachRefusal(
            positions, uses, [&](std::string const& name, auto const& bad, auto const& use) {
                SCOPED_TRACE(name);
                Box const holder = Box::create(model);
                Box const other = Box::create(model);
                other->refs().add(Box::create(model));
                BoxSet& set = (holder.get()->*which)();
                for (int i = 0; i < 3; ++i)
                    set.add(Box::create(model));
                Position const position = bad.make(set, other->refs());
                std::vector<ModelElement> const before = set.getAllValues();
                int upkeep = 0;
                settest::hooks().onInverseRemove = [&](Box::Impl&, ModelElement const&,
                                                       velm::meta::Property const&) { ++upkeep; };
                ChangeLog log(model);
                EXPECT_THROW(use.run(set, position), Raised<velm::messages::InvalidValue>);
                settest::hooks() = {};
                EXPECT_EQ(set.getAllValues(), before);
                for (ModelElement const& member : before)
                    EXPECT_EQ(member->container(),
                              which == &Box::Impl::refs ? ModelElement() : ModelElement(holder));
                EXPECT_EQ(other->refs().size(), 1U);
                EXPECT_EQ(upkeep, 0);
                EXPECT_TRUE(log.sets.empty());
                EXPECT_EQ(model->transactionDepth(), 0U);
            });
    }

    // A range whose last position comes before its first.
    BoxSet& refs = owner->refs();
    refs.add(Box::create(model));
    refs.add(Box::create(model));
    EXPECT_THROW(refs.erase(std::next(refs.begin()), refs.begin()), Raised<velm::messages::InvalidValue>);
    EXPECT_EQ(refs.size(), 2U);
}

TEST_F(SetTest, FailedUpkeepIsRolledBackWhole) {
    Box const a = Box::create(model);
    Box const b = Box::create(model);
    Box const c = Box::create(model);
    BoxSet& children = owner->children();
    children.add(a);
    children.add(b);
    children.add(c);

    // A failing inverse add: the element is not left a member.
    Box const d = Box::create(model);
    settest::hooks().onInverseAdd = [](Box::Impl&, ModelElement const&, velm::meta::Property const&) {
        throw std::runtime_error("refused");
    };
    EXPECT_THROW(children.add(d), std::runtime_error);
    EXPECT_FALSE(children.contains(d));
    EXPECT_TRUE(d->isTopLevel());

    // The third member refuses to let go: the two before it keep their parent, all stay members.
    int calls = 0;
    settest::hooks().onInverseRemove = [&](Box::Impl&, ModelElement const&, velm::meta::Property const&) {
        if (++calls == 3)
            throw std::runtime_error("refused");
    };
    EXPECT_THROW(children.erase(children.begin(), children.end()), std::runtime_error);
    EXPECT_EQ(children.size(), 3U);
    for (Box const& member : {a, b, c})
        EXPECT_EQ(member->getParent(), owner);
    EXPECT_EQ(model->transactionDepth(), 0U);
}

// An upkeep that fails after it changed the member leaves the member as it was, and a member.
TEST_F(SetTest, FailedUpkeepOfASingleEraseIsRolledBack) {
    Box const member = Box::create(model);
    BoxSet& children = owner->children();
    children.add(member);
    settest::hooks().onInverseRemove = [](Box::Impl& self, ModelElement const&, velm::meta::Property const&) {
        self.basicSetContainer(nullptr, velm::meta::Property(), ModelElement::Impl::NO_INDEX);
        throw std::runtime_error("refused");
    };
    EXPECT_THROW(children.erase(children.begin()), std::runtime_error);
    EXPECT_TRUE(children.contains(member));
    EXPECT_EQ(member->getParent(), owner);
    EXPECT_EQ(model->transactionDepth(), 0U);
}

// The upkeep may reach back into the same set: the member that leaves is taken out by its own
// inverse removal and other members come and go meanwhile (rehashing the set).
TEST_F(SetTest, EraseStaysSoundWhenTheUpkeepChangesTheSet) {
    BoxSet& children = owner->children();
    for (int i = 0; i < 4; ++i)
        children.add(Box::create(model));
    bool done = false;
    settest::hooks().onInverseRemove = [&](Box::Impl& self, ModelElement const&,
                                           velm::meta::Property const&) {
        if (std::exchange(done, true))
            return;
        children.basicRemove(Box(&self));
        for (int i = 0; i < 64; ++i)
            children.basicAdd(Box::create(model));
    };
    Box const first = *children.begin();
    children.erase(children.begin());
    EXPECT_FALSE(children.contains(first));
    EXPECT_TRUE(first->isTopLevel());
    EXPECT_EQ(children.size(), 67U);

    // The range form: the first upkeep removes every other member.
    bool cleared = false;
    settest::hooks().onInverseRemove = [&](Box::Impl&, ModelElement const&, velm::meta::Property const&) {
        if (std::exchange(cleared, true))
            return;
        children.basicClear();
        for (int i = 0; i < 64; ++i)
            children.basicAdd(Box::create(model));
    };
    children.erase(children.begin(), children.end());
    EXPECT_EQ(children.size(), 64U); // added during the upkeep, after the range was taken
}

// --- clearing ---------------------------------------------------------------------------------------------

TEST_F(SetTest, ClearingTheWholeSetEmptiesTheProxyMapToo) {
    for (bool basic : {true, false}) {
        Box const fresh = Box::create(model);
        BoxSet& owned = fresh->owned();
        Box const member = Box::create(model);
        owned.add(member);
        owned.add(proxy(model, localId(Box::create(model))));
        if (basic)
            owned.basicClear();
        else
            owned.erase(owned.begin(), owned.end());
        EXPECT_TRUE(owned.empty());
        EXPECT_TRUE(owned.getAllValuesAndProxies().empty());
        EXPECT_FALSE(
            fresh->hasPropertyValue(meta().owned, ModelElement::Impl::ReflectionPrivateTag::FULL_ACCESS));
        EXPECT_EQ(member->container(), basic ? ModelElement(fresh) : ModelElement());
    }
}

// --- proxies count as a value ---------------------------------------------------------------------------

TEST_F(SetTest, SetOfOnlyProxiesHasAValueThatARollbackKeeps) {
    BoxSet& refs = owner->refs();
    Box const p = proxy(model, localId(Box::create(model)));
    refs.add(p);
    EXPECT_FALSE(refs.empty());
    EXPECT_TRUE(owner->hasPropertyValue(meta().refs, ModelElement::Impl::ReflectionPrivateTag::FULL_ACCESS));
    {
        auto transaction = model->beginTransaction(false);
        refs.add(Box::create(model));
        EXPECT_EQ(refs.size(), 1U);
    }
    EXPECT_EQ(refs.size(), 0U);
    ASSERT_NE(refs.proxies(), nullptr);
    ASSERT_EQ(refs.proxies()->size(), 1U);
    EXPECT_EQ(refs.proxies()->begin()->second, p);

    // removeProxy leaves an empty map in place; its change rolls back too.
    {
        auto transaction = model->beginTransaction(false);
        refs.removeProxy(p);
        EXPECT_TRUE(refs.empty());
    }
    EXPECT_EQ(refs.proxies()->size(), 1U);
    refs.removeProxy(p);
    ASSERT_NE(refs.proxies(), nullptr);
    EXPECT_TRUE(refs.proxies()->empty());
}

// --- one element, one entry
// ---------------------------------------------------------------------------------

TEST_F(SetTest, MemberNeverStandsBesideAProxyOfItself) {
    Box const target = Box::create(model);
    BoxSet& refs = owner->refs();
    refs.add(proxy(model, persistentId(target)));
    refs.add(proxy(model, localId(target))); // within its own model the element has one key
    ASSERT_EQ(refs.proxies()->size(), 1U);
    refs.add(target);
    EXPECT_TRUE(refs.proxies()->empty());
    EXPECT_EQ(refs.getAllValuesAndProxies(), std::vector<ModelElement>{target});

    // Removed, it does not come back through a read.
    refs.erase(refs.begin());
    refs.resolveAll();
    EXPECT_TRUE(refs.empty());

    // A proxy of a member adds nothing; one that a read resolves to a member goes.
    refs.add(target);
    refs.add(proxy(model, localId(target)));
    EXPECT_TRUE(refs.proxies()->empty());
    Box const late = Box::create(model);
    Box const lateProxy = proxy(model, ProxyId(late->identifier(), u"other.name"));
    refs.add(lateProxy);
    refs.basicAdd(late);
    refs.resolveLocal();
    EXPECT_TRUE(refs.proxies()->empty());
    EXPECT_EQ(refs.size(), 2U);

    // A set without owner cannot tell that a proxy stands for a member, so it keeps the entry until
    // the element takes the proxy's place: then the entry goes and nothing else happens.
    BoxSet detached(nullptr, meta().refs, nullptr);
    detached.add(late);
    detached.add(lateProxy);
    ASSERT_EQ(detached.getAllValuesAndProxies().size(), 2U);
    detached.replaceProxy(lateProxy, late);
    EXPECT_TRUE(detached.proxies()->empty());
    EXPECT_EQ(detached.getAllValuesAndProxies(), std::vector<ModelElement>{late});
}

// The framework's append and a resolution drop the entries that stand for the new member, also one
// that arrived while the resolution was under way.
TEST_F(SetTest, MemberAddedByTheFrameworkOrByResolutionDropsItsProxyEntries) {
    Box const target = Box::create(model);
    BoxSet& refs = owner->refs();
    refs.add(proxy(model, localId(target)));
    refs.basicAdd(target);
    EXPECT_TRUE(refs.proxies()->empty());
    EXPECT_EQ(refs.getAllValuesAndProxies(), std::vector<ModelElement>{target});

    BoxSet& children = owner->children();
    Box const child = Box::create(model);
    children.add(child);
    children.basicRemove(child); // keeps its parent, leaves the set
    children.add(proxy(model, localId(child)));
    bool arrived = false;
    settest::hooks().onRead = [&](Box::Impl&, velm::meta::Property const&) {
        if (!std::exchange(arrived, true))
            children.add(proxy(model, persistentId(child)));
    };
    children.resolveAll();
    EXPECT_TRUE(children.proxies()->empty());
    EXPECT_EQ(children.getAllValuesAndProxies(), std::vector<ModelElement>{child});
}

// The replaced proxy's entry and the entry under the element's own key both go when the element takes
// a proxy's place, so that a removed member cannot come back through a later read.
TEST_F(SetTest, ReplaceProxyDropsEveryEntryThatStandsForTheElement) {
    Box const target = Box::create(model);
    BoxSet& refs = owner->refs();
    Box const renamed = proxy(model, ProxyId(target->identifier(), u"another.name"));
    refs.add(renamed);
    refs.add(proxy(model, persistentId(target)));
    ASSERT_EQ(refs.proxies()->size(), 2U);
    refs.replaceProxy(renamed, target);
    EXPECT_EQ(refs.getAllValuesAndProxies(), std::vector<ModelElement>{target});
    refs.erase(refs.begin());
    refs.resolveAll();
    EXPECT_TRUE(refs.empty());
}

// --- resolution
// ---------------------------------------------------------------------------------------------

TEST_F(SetTest, ResolutionMovesResolvedEntriesWithoutRecordingAChange) {
    velm::Model const other = velm::Model::create();
    Box const local = Box::create(model);
    Box const remote = Box::create(other);
    Box const missing = Box::create(model);
    BoxSet& refs = owner->refs();
    refs.add(proxy(model, localId(local)));
    refs.add(proxy(model, persistentId(remote)));
    ProxyId gone = localId(missing);
    missing->destroy();
    refs.add(proxy(model, gone));
    // Any third part marks a proxy of another model, even an empty one or the own model's name.
    Box const named = Box::create(model);
    refs.add(proxy(model, ProxyId(named->identifier(), u"settest.Box", model->identity())));
    refs.add(proxy(model, ProxyId(Box::create(model)->identifier(), u"settest.Box", std::u16string())));

    ChangeLog log(model);

    refs.resolveLocal();
    EXPECT_TRUE(refs.contains(local));
    EXPECT_FALSE(refs.contains(remote)); // names another model
    EXPECT_FALSE(refs.contains(named));
    EXPECT_EQ(refs.proxies()->size(), 4U);
    refs.resolveAll();
    EXPECT_TRUE(refs.contains(remote));
    EXPECT_TRUE(refs.contains(named));     // the owner's model holds it
    EXPECT_EQ(refs.proxies()->size(), 2U); // the destroyed element and the empty model name stay
    EXPECT_TRUE(log.sets.empty());
    EXPECT_TRUE(local->isTopLevel());

    // A set without owner resolves nothing on a full read.
    BoxSet detached(nullptr, meta().refs, nullptr);
    detached.add(proxy(model, localId(Box::create(model))));
    detached.resolveAll();
    EXPECT_EQ(detached.size(), 0U);
}

TEST_F(SetTest, FullResolutionWithAnOppositeAdmitsOnlyElementsThatReferBack) {
    Box const stranger = Box::create(model);
    Box const child = Box::create(model);
    BoxSet& children = owner->children();
    children.add(child); // child's parent is the owner
    children.basicRemove(child);
    children.add(proxy(model, localId(child)));
    children.add(proxy(model, localId(stranger)));
    children.resolveAll();
    EXPECT_TRUE(children.contains(child));
    EXPECT_FALSE(children.contains(stranger));
    EXPECT_EQ(children.proxies()->size(), 1U);
    // Nor does a local resolution list a child of no one (or of another) in a containment.
    children.resolveLocal();
    EXPECT_FALSE(children.contains(stranger));
    EXPECT_EQ(children.proxies()->size(), 1U);
    EXPECT_TRUE(stranger->isTopLevel());
}

// A containment without opposite takes in place of a proxy only an element that the owner already
// contains through the property: resolution makes no link, and would otherwise list another's child.
TEST_F(SetTest, ContainmentResolvesOnlyToAChildItAlreadyHas) {
    Box const loose = Box::create(model);
    Box const elsewhere = Box::create(model);
    Box const mine = Box::create(model);
    Box const other = Box::create(model);
    other->owned().add(elsewhere);
    BoxSet& owned = owner->owned();
    for (Box const& target : {loose, elsewhere, mine})
        owned.add(proxy(model, localId(target)));
    mine->basicSetContainer(owner.impl(), meta().owned, meta().owned->getIndex());
    owned.resolveAll();
    EXPECT_EQ(owned.getAllValues(), std::vector<ModelElement>{mine});
    EXPECT_EQ(owned.proxies()->size(), 2U);
    EXPECT_EQ(elsewhere->container(), other);
    owned.basicClear();
}

// The read of the opposite during resolution reaches back into the set: it empties the proxy map
// and fills it with fresh entries (rehashing it) while the walk is under way.
TEST_F(SetTest, ResolutionStaysSoundWhenTheSetChangesUnderIt) {
    BoxSet& children = owner->children();
    std::vector<Box> targets;
    for (int i = 0; i < 8; ++i) {
        targets.push_back(Box::create(model));
        children.add(targets.back());
        children.basicRemove(targets.back()); // keeps its parent, leaves the set
        children.add(proxy(model, localId(targets.back())));
    }
    int reads = 0;
    settest::hooks().onRead = [&](Box::Impl&, velm::meta::Property const&) {
        if (reads++ != 1)
            return;
        children.basicClear();
        for (int i = 0; i < 32; ++i)
            children.add(proxy(model, localId(Box::create(model))));
    };
    children.resolveAll();
    EXPECT_EQ(reads, 8);
    EXPECT_EQ(children.size(), 0U); // the one resolved before was cleared with the rest
    EXPECT_EQ(children.proxies()->size(), 32U);

    // The upkeep of a replacement reaches back as well.
    settest::hooks().onRead = nullptr;
    Box const element = Box::create(model);
    Box const p = proxy(model, localId(element));
    children.add(p);
    settest::hooks().onInverseAdd = [&](Box::Impl&, ModelElement const&, velm::meta::Property const&) {
        children.basicClear();
    };
    children.replaceProxy(p, element);
    EXPECT_TRUE(children.empty());
    EXPECT_EQ(element->getParent(), owner);
}

// A copy during the read of the opposite takes the proxy map away: the walk ends without touching it.
TEST_F(SetTest, ResolutionEndsWhenTheSetLosesItsProxyMapUnderIt) {
    BoxSet& children = owner->children();
    for (int i = 0; i < 2; ++i) {
        Box const target = Box::create(model);
        children.add(target);
        children.basicRemove(target); // keeps its parent, leaves the set
        children.add(proxy(model, localId(target)));
    }
    BoxSet const none(nullptr, meta().children, nullptr);
    bool copied = false;
    settest::hooks().onRead = [&](Box::Impl&, velm::meta::Property const&) {
        if (!std::exchange(copied, true))
            children.basicCopyValues(&none);
    };
    children.resolveAll();
    EXPECT_TRUE(copied);
    EXPECT_TRUE(children.empty());
    EXPECT_EQ(children.proxies(), nullptr);
}

// The position add returns is the member's after the upkeep: the end when the upkeep took it out.
TEST_F(SetTest, AddAnswersWithThePositionAfterTheUpkeep) {
    BoxSet& children = owner->children();
    settest::hooks().onInverseAdd = [&](Box::Impl& self, ModelElement const&, velm::meta::Property const&) {
        children.basicRemove(Box(&self));
    };
    auto const result = children.add(Box::create(model));
    EXPECT_FALSE(result.second);
    EXPECT_EQ(result.first, children.end());
    EXPECT_TRUE(children.empty());
}

// --- replacement and the proxy test
// ---------------------------------------------------------------------------

TEST_F(SetTest, ReplaceProxyPutsTheElementInItsPlaceWithUpkeep) {
    struct Case {
        BoxSet& (Box::Impl::*set)();
        velm::meta::Property feature;
    };
    for (Case const& c : {Case{&Box::Impl::children, meta().children}, Case{&Box::Impl::owned, meta().owned},
                          Case{&Box::Impl::refs, velm::meta::Property()}}) {
        BoxSet& s = (owner.get()->*c.set)();
        Box const element = Box::create(model);
        Box const p = proxy(model, localId(element));
        Box const bystander = proxy(model, localId(Box::create(model)));
        s.add(p);
        s.add(bystander);
        s.replaceProxy(p, element);
        EXPECT_TRUE(s.contains(element));
        ASSERT_EQ(s.proxies()->size(), 1U);
        EXPECT_EQ(s.proxies()->begin()->second, bystander);
        EXPECT_EQ(element->containmentFeature(), c.feature);
        s.replaceProxy(p, element); // a second time: nothing
        EXPECT_EQ(s.proxies()->size(), 1U);
        s.erase(s.begin(), s.end());
    }
    // Without owner the element takes the proxy's place with no upkeep.
    BoxSet detached(nullptr, meta().children, meta().parent.get());
    Box const element = Box::create(model);
    Box const p = proxy(model, localId(element));
    detached.add(p);
    detached.replaceProxy(p, element);
    EXPECT_TRUE(detached.contains(element));
    EXPECT_TRUE(element->isTopLevel());
}

// An element of another class never takes the place of a proxy of Box, and the proxy stays.
TEST_F(SetTest, ReplaceProxyAndTheProxyTestRefuseAnElementOfAnotherClass) {
    Tag const tag = Tag::create(model);
    BoxSet& refs = owner->refs();
    Box const p = proxy(model, localId(tag));
    refs.add(p);
    refs.replaceProxy(p, tag);
    EXPECT_FALSE(refs.basicContainsProxyTo(tag));
    EXPECT_EQ(refs.size(), 0U);
    EXPECT_EQ(refs.getAllValuesAndProxies(), std::vector<ModelElement>{p});
}

TEST_F(SetTest, FailedReplacementUpkeepRestoresTheEntry) {
    velm::Model const other = velm::Model::create();
    Box const foreign = Box::create(other);
    Box const p = proxy(model, localId(foreign));
    owner->owned().add(p);
    EXPECT_THROW(owner->owned().replaceProxy(p, foreign),
                 Raised<velm::messages::CannotCreateCrossModelAssociation>);
    EXPECT_FALSE(owner->owned().contains(foreign));
    ASSERT_EQ(owner->owned().proxies()->size(), 1U);
    EXPECT_EQ(owner->owned().proxies()->begin()->second, p);
}

TEST_F(SetTest, ProxyTestReplacesEveryEntryThatStandsForTheElement) {
    Box const element = Box::create(model);
    Box const other = Box::create(model);
    BoxSet& refs = owner->refs();
    EXPECT_FALSE(refs.basicContainsProxyTo(element)); // no map
    refs.add(proxy(model, localId(element)));
    refs.add(proxy(model, ProxyId(element->identifier(), u"another.name")));
    refs.add(proxy(model, localId(other)));
    EXPECT_TRUE(ModelElement::Impl::_basicContainsProxyTo(&refs, element));
    EXPECT_TRUE(refs.contains(element));
    EXPECT_EQ(refs.proxies()->size(), 1U);
    EXPECT_FALSE(refs.basicContainsProxyTo(element));
    EXPECT_FALSE(refs.contains(other));
}

// --- copying
// --------------------------------------------------------------------------------------------------

TEST_F(SetTest, CopyReplacesMembersAndProxiesFromASetOfTheSameClassOnly) {
    Box const a = Box::create(model);
    Box const b = Box::create(model);
    Box const c = Box::create(model);
    BoxSet source(nullptr, meta().owned, nullptr);
    source.add(a);
    source.add(b);
    source.add(proxy(model, localId(Box::create(model))));
    BoxSet& owned = owner->owned();
    owned.add(b);
    owned.add(c);
    owned.copyContents(source);
    EXPECT_EQ(owned.size(), 2U);
    EXPECT_TRUE(owned.contains(a) && owned.contains(b));
    EXPECT_EQ(owned.proxies()->size(), 1U);
    EXPECT_EQ(c->container(), owner); // a copy tells no member
    EXPECT_TRUE(a->isTopLevel());
    source.basicClear();
    EXPECT_EQ(owned.proxies()->size(), 1U); // the maps are apart

    // Onto itself: nothing changes.
    owned.copyContents(owned);
    EXPECT_EQ(owned.size(), 2U);
    EXPECT_EQ(owned.proxies()->size(), 1U);

    // From a set of another class: refused, nothing changes.
    velm::UnorderedElementSet<Tag> tags(nullptr, meta().refs, nullptr);
    try {
        owned.copyContents(tags);
        FAIL() << "copied a set of Tag into a set of Box";
    } catch (Raised<velm::messages::CannotCastIncompatibleTypes> const& error) {
        EXPECT_EQ(std::get<std::u16string>(error.GetBaseMsgIDObj().arguments().at(0)),
                  meta().tag->getQualifiedName());
    }
    EXPECT_THROW(owned.basicCopyValues(&tags), Raised<velm::messages::CannotCastIncompatibleTypes>);
    EXPECT_EQ(owned.size(), 2U);

    // A copy that the model refuses leaves the set as it was.
    BoxSet noProxies(nullptr, meta().owned, nullptr);
    model->freezer().freeze();
    EXPECT_THROW(owned.copyContents(noProxies), Raised<velm::messages::ModelIsFrozen>);
    model->freezer().unfreeze();
    EXPECT_EQ(owned.size(), 2U);
    EXPECT_EQ(owned.proxies()->size(), 1U);
    owned.copyContents(noProxies);
    EXPECT_TRUE(owned.empty());
    EXPECT_EQ(owned.proxies(), nullptr);
}

// A copy onto itself is no change: nothing is recorded or announced, members and proxies stay.
TEST_F(SetTest, CopyOntoItselfRecordsNothing) {
    BoxSet& owned = owner->owned();
    owned.add(Box::create(model));
    owned.add(proxy(model, localId(Box::create(model))));
    ChangeLog log(model);
    owned.copyContents(owned);
    owned.basicCopyValues(&owned);
    EXPECT_TRUE(log.sets.empty());
    EXPECT_EQ(owned.size(), 1U);
    EXPECT_EQ(owned.proxies()->size(), 1U);
}

// A set without owner (a detached copy) tells no member when it lets one go.
TEST_F(SetTest, EraseFromASetWithoutOwnerDoesNoUpkeep) {
    Box const child = Box::create(model);
    Box const held = Box::create(model);
    owner->children().add(child);
    owner->owned().add(held);
    int removes = 0;
    settest::hooks().onInverseRemove = [&](Box::Impl&, ModelElement const&, velm::meta::Property const&) {
        ++removes;
    };
    BoxSet children(nullptr, meta().children, meta().parent.get());
    BoxSet owned(nullptr, meta().owned, nullptr);
    children.basicAdd(child);
    owned.basicAdd(held);
    children.erase(children.begin());
    owned.erase(owned.begin(), owned.end());
    EXPECT_TRUE(children.empty());
    EXPECT_TRUE(owned.empty());
    children.basicAdd(child);
    children.erase(children.begin(), children.end());
    EXPECT_EQ(removes, 0);
    EXPECT_EQ(child->getParent(), owner);
    EXPECT_EQ(held->container(), owner);
}

// The members' table against a plain set of the same elements, through growth, reservations, copies,
// and long runs of erasures and insertions that leave departed slots behind.
TEST_F(SetTest, MembersTableKeepsExactlyItsMembersThroughGrowthAndChurn) {
    using Members = velm::FlatMemberSet<Box>;
    std::vector<Box> pool;
    for (int i = 0; i < 600; ++i)
        pool.push_back(Box::create(model));
    std::uint32_t const held = pool.front()->referenceCount();

    auto agrees = [](Members const& members, std::set<ModelElement::Impl*> const& expected) {
        std::set<ModelElement::Impl*> seen;
        std::size_t visited = 0;
        for (Box const& member : members) {
            seen.insert(member.impl());
            ++visited;
        }
        bool found = true;
        for (ModelElement::Impl* element : expected)
            found = found && members.find(Box(static_cast<Box::Impl*>(element))) != members.end();
        return visited == members.size() && seen == expected && members.size() == expected.size() && found;
    };

    Members members;
    std::set<ModelElement::Impl*> expected;
    EXPECT_TRUE(members.empty());
    EXPECT_FALSE(members.insert(Box()).second) << "an empty handle is no member";
    std::uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(state >> 33);
    };
    for (int round = 0; round < 20000; ++round) {
        Box const& element = pool[next() % pool.size()];
        switch (next() % 4) {
        case 0: {
            auto const [position, fresh] = members.insert(element);
            EXPECT_EQ(fresh, expected.insert(element.impl()).second);
            ASSERT_NE(position, members.end());
            EXPECT_EQ(position->impl(), element.impl());
            break;
        }
        case 1: {
            // One search, then the insertion into the slot it ended at (a departed member's, a
            // vacant one, or, in a full table, none until the table grows).
            auto const probe = members.probe(element.impl());
            EXPECT_EQ(probe.found, !expected.insert(element.impl()).second);
            auto const position = probe.found ? members.at(probe) : members.insertAt(probe, element);
            ASSERT_NE(position, members.end());
            EXPECT_EQ(position->impl(), element.impl());
            break;
        }
        case 2:
            EXPECT_EQ(members.erase(element), expected.erase(element.impl()));
            break;
        default: {
            auto const position = members.find(element);
            if (position == members.end()) {
                EXPECT_EQ(expected.count(element.impl()), 0U);
                break;
            }
            // The position after an erasure is the next member in iteration order.
            auto after = position;
            ++after;
            EXPECT_EQ(members.erase(position), after);
            expected.erase(element.impl());
            break;
        }
        }
        if (round % 5000 == 0)
            members.reserve(members.size() + 100);
        ASSERT_EQ(members.count(element), expected.count(element.impl()));
    }
    EXPECT_TRUE(agrees(members, expected));

    Members copy(members);
    EXPECT_TRUE(agrees(copy, expected));
    Members moved(std::move(copy));
    EXPECT_TRUE(agrees(moved, expected));
    moved.clear();
    EXPECT_TRUE(agrees(moved, {}));

    // Erasing through the positions it answers empties the table.
    for (auto position = members.begin(); position != members.end();)
        position = members.erase(position);
    EXPECT_TRUE(members.empty());
    EXPECT_EQ(pool.front()->referenceCount(), held) << "the table let go of every member";
}

} // namespace
