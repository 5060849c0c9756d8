// The undo log and the change sets as a user meets them: nested levels, round trips, stale handles,
// reused UUIDs, proxies and listeners that fail.

#include "ModelTest.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include <fl/i18n/convert.hpp>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Transactions = testmm::ModelTest;

TEST_F(Transactions, OneElementIsListedOnceWithItsValuesAtTheOutermostStart) {
    Node a = Node::create(model);
    Node b = Node::create(model);
    a->setLabel(u"start");
    ChangeLog log(model);
    {
        auto transaction = model->beginTransaction(false);
        a->setLabel(u"a");
        a->setLabel(u"b");
        a->setBuddy(b);
        transaction.commit();
    }
    ASSERT_EQ(log.sets.size(), 1u);
    ASSERT_EQ(log.sets[0].modified.size(), 1u);
    auto const& modification = log.sets[0].modified[0];
    EXPECT_EQ(modification.element, a);
    EXPECT_TRUE(modification.record->isChanged(1));
    EXPECT_TRUE(modification.record->isChanged(5));
    EXPECT_EQ(static_cast<Node::Impl::Storage const&>(*modification.record).label, u"start");
}

TEST_F(Transactions, RoundTripsAreNoChange) {
    Node a = Node::create(model);
    Node b = Node::create(model);
    Node other = Node::create(model);
    Node child = Node::create(model);
    a->setLabel(u"a");
    a->setChild(child);
    ChangeLog log(model);
    {
        auto transaction = model->beginTransaction(false);
        a->setLabel(u"b");
        a->setLabel(u"a");
        other->setChild(child);
        a->setChild(child);
        b->setBuddy(a);
        b->setBuddy(Node());
        transaction.commit();
    }
    EXPECT_TRUE(log.sets.empty()) << "nothing ended changed";

    // Many writes to one element give one entry.
    {
        auto transaction = model->beginTransaction(false);
        for (int i = 0; i < 1000; ++i)
            a->setLabel(i % 2 ? u"x" : u"y");
        transaction.commit();
    }
    ASSERT_EQ(log.sets.size(), 1u);
    EXPECT_EQ(log.sets[0].modified.size(), 1u);
}

TEST_F(Transactions, NestedRollbackRestoresTheValueAtItsOwnStart) {
    Node a = Node::create(model);
    auto outer = model->beginTransaction(false);
    a->setLabel(u"one");
    for (int depth = 0; depth < 3; ++depth) {
        auto inner = model->beginTransaction(false);
        a->setLabel(u"two");
        {
            auto innermost = model->beginTransaction(false);
            a->setLabel(u"three");
        }
        EXPECT_EQ(a->getLabel(), u"two");
    }
    EXPECT_EQ(a->getLabel(), u"one");
    outer.commit();
    EXPECT_EQ(a->getLabel(), u"one");
}

// An inner level that rolls back an element's only change leaves it as if untouched: not listed when
// nothing else changes it, and listed with its value at the outermost start when a later write does.
TEST_F(Transactions, AnInnerRollbackOfTheOnlyChangeLeavesNoTrace) {
    Node kept = Node::create(model);
    Node rewritten = Node::create(model);
    kept->setLabel(u"kept");
    rewritten->setLabel(u"start");
    ChangeLog log(model);
    {
        auto outer = model->beginTransaction(false);
        {
            auto inner = model->beginTransaction(false);
            kept->setLabel(u"x");
            rewritten->setLabel(u"x");
        }
        EXPECT_EQ(kept->getLabel(), u"kept");
        rewritten->setLabel(u"y");
        {
            auto inner = model->beginTransaction(false);
            rewritten->setLabel(u"z");
        }
        EXPECT_EQ(rewritten->getLabel(), u"y");
        outer.commit();
    }
    ASSERT_EQ(log.sets.size(), 1u);
    ASSERT_EQ(log.sets[0].modified.size(), 1u);
    auto const& modification = log.sets[0].modified[0];
    EXPECT_EQ(modification.element, rewritten);
    EXPECT_EQ(static_cast<Node::Impl::Storage const&>(*modification.record).label, u"start");
}

// An item's value is kept by the undo log alone, in slots reused across levels and transactions; the
// change set's record is made from the first value saved. Inner rollbacks free the slots above them
// for the saves that follow, across the slots' blocks, and neither a restore nor an old value may
// come from a slot that a later save took over.
TEST_F(Transactions, ValuesKeptByTheLogAloneServeRollbacksAndChangeSets) {
    constexpr std::size_t count = 2400;
    auto const startOf = [](std::size_t i) { return u"start" + fl::i18n::to_ustring(std::to_string(i)); };
    std::vector<Item> items;
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(Item::create(model));
        items.back()->setValue(startOf(i));
    }
    auto const writeAll = [&](std::size_t from, std::size_t to, std::u16string const& text) {
        for (std::size_t i = from; i < to; ++i)
            items[i]->setValue(text);
    };
    ChangeLog log(model);
    for (bool commit : {false, true}) {
        log.sets.clear();
        {
            auto outer = model->beginTransaction(false);
            writeAll(0, count / 2, u"outer");
            {
                auto inner = model->beginTransaction(false);
                writeAll(0, count, u"inner");
            }
            EXPECT_EQ(items[0]->getValue(), u"outer");
            EXPECT_EQ(items[count - 1]->getValue(), startOf(count - 1));
            writeAll(count / 2, count, u"later");
            {
                auto inner = model->beginTransaction(false);
                writeAll(0, count, u"nested");
                inner.commit();
            }
            // A round trip of the first item is trimmed from the change set.
            items[0]->setValue(startOf(0));
            if (commit)
                outer.commit();
        }
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(items[i]->getValue(), commit ? (i == 0 ? startOf(0) : u"nested") : startOf(i)) << i;
        if (!commit) {
            EXPECT_TRUE(log.sets.empty());
            continue;
        }
        ASSERT_EQ(log.sets.size(), 1u);
        auto const& modified = log.sets[0].modified;
        ASSERT_EQ(modified.size(), count - 1);
        for (auto const& modification : modified) {
            auto const at = static_cast<std::size_t>(
                std::find(items.begin(), items.end(), modification.element) - items.begin());
            ASSERT_NE(at, 0u);
            ASSERT_LT(at, count);
            EXPECT_TRUE(modification.record->isChanged(1));
            EXPECT_EQ(static_cast<Item::Impl::Storage const&>(*modification.record).value, startOf(at));
        }
    }
}

// A log of several MiB, grown many times over: rolling back to a mark inside it, rolling back all of it
// and committing a second one as large all keep every value.
TEST_F(Transactions, ALogOfSeveralMegabytesRollsBackAndCommitsExactly) {
    constexpr std::size_t count = 60000;
    std::vector<Item> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(Item::create(model));
        items.back()->setValue(u"start");
    }
    auto const expectAll = [&](std::size_t from, std::size_t to, std::u16string const& text) {
        for (std::size_t i = from; i < to; ++i)
            ASSERT_EQ(items[i]->getValue(), text) << i;
    };
    {
        auto outer = model->beginTransaction(false);
        for (std::size_t i = 0; i < count / 2; ++i)
            items[i]->setValue(u"outer");
        {
            auto inner = model->beginTransaction(false);
            for (Item const& item : items)
                item->setValue(u"inner");
        }
        expectAll(0, count / 2, u"outer");
        expectAll(count / 2, count, u"start");
    }
    expectAll(0, count, u"start");
    {
        auto again = model->beginTransaction(false);
        for (Item const& item : items)
            item->setValue(u"again");
        again.commit();
    }
    expectAll(0, count, u"again");
}

// A whole rollback whose touches hold saved values beside touches of other kinds: an element destroyed
// in it, one created in it and written in an inner level (its creation undone, its touch let go of
// before it goes), and elements written in a log large enough to be read ahead. Every value comes
// back, the created element leaves the model, and the next transaction's touches serve its change set.
TEST_F(Transactions, AWholeRollbackOfSavedValuesBesideOtherTouchesLeavesNoTouchBehind) {
    constexpr std::size_t count = 20000;
    std::vector<Item> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        items.push_back(Item::create(model));
    Item const destroyed = Item::create(model);
    std::size_t const before = model->elementCount();
    boost::uuids::uuid madeUuid{};
    for (bool alone : {true, false}) {
        auto outer = model->beginTransaction(false);
        Item const made = Item::create(model);
        madeUuid = made->uuid();
        if (!alone)
            destroyed->destroy();
        {
            auto inner = model->beginTransaction(false);
            made->setValue(u"made, renamed in an inner level");
            for (Item const& item : items)
                item->setValue(u"renamed in the transaction");
            inner.commit();
        }
        EXPECT_EQ(model->elementCount(), before + (alone ? 1 : 0));
    }
    EXPECT_EQ(model->elementCount(), before);
    EXPECT_FALSE(model->findElement(madeUuid));
    EXPECT_TRUE(destroyed->m_alive);
    for (Item const& item : items)
        ASSERT_EQ(item->getValue(), u"");
    ChangeLog log(model);
    {
        auto again = model->beginTransaction(false);
        items.front()->setValue(u"again");
        destroyed->setValue(u"again");
        again.commit();
    }
    ASSERT_EQ(log.sets.size(), 1u);
    ASSERT_EQ(log.sets[0].modified.size(), 2u);
    for (auto const& modification : log.sets[0].modified)
        EXPECT_EQ(static_cast<Item::Impl::Storage const&>(*modification.record).value, u"");
}

// A record handed out in a change set may outlive every other handle to its model.
TEST_F(Transactions, AHandedOutRecordKeepsItsModel) {
    std::shared_ptr<ModelElement::Impl::Storage const> kept;
    {
        Node a = Node::create(model);
        model->addListener([&kept](velm::ChangeSet const& set) { kept = set.modified.at(0).record; });
        a->setLabel(u"changed");
    }
    ASSERT_TRUE(kept);
    std::u16string const identity = model->identity();
    model = Model();
    ASSERT_TRUE(kept->model());
    EXPECT_EQ(kept->model()->identity(), identity);
    EXPECT_EQ(Model::Impl::findLiveModel(identity), kept->model());
}

// The items of `owner` at the start of the transactions, as `set` lists them; none when the set does
// not list the owner's items.
std::optional<std::vector<ModelElement>> oldItems(velm::ChangeSet const& set, Node const& owner) {
    auto const found = std::find_if(set.modified.begin(), set.modified.end(),
                                    [&](auto const& m) { return m.element == owner; });
    if (found == set.modified.end())
        return std::nullopt;
    velm::Value const old =
        found->record->getOldValue(meta().items, ModelElement::Impl::ReflectionPrivateTag::FULL_ACCESS);
    if (!old.m_payload)
        return std::nullopt;
    return static_cast<velm::ReferenceCollection*>(old.m_payload)->getAllValues();
}

TEST_F(Transactions, CollectionChangesRollBackAndTheOldEntriesAreHandedOut) {
    Node owner = Node::create(model);
    Item first = Item::create(model);
    Item second = Item::create(model);
    owner->getItemsMutable().add(first);
    ChangeLog log(model);
    {
        auto transaction = model->beginTransaction(false);
        owner->getItemsMutable().add(second);
        owner->getItemsMutable().remove(first);
        owner->getItemsMutable().add(first);
    }
    EXPECT_EQ(owner->getItems().entries(), (std::vector<ModelElement>{first}));
    EXPECT_EQ(first->container(), owner);
    EXPECT_TRUE(second->isTopLevel());
    {
        auto transaction = model->beginTransaction(false);
        owner->getItemsMutable().add(second);
        transaction.commit();
    }
    ASSERT_EQ(log.sets.size(), 1u);
    EXPECT_EQ(oldItems(log.sets[0], owner), std::optional(std::vector<ModelElement>{first}));
}

// A top-level child enters a containment in one step, without a level of its own: each level that
// rolls back takes back exactly its entries and links, and the owner is announced again after an
// inner level took its announcement with it.
TEST_F(Transactions, ChildrenEnteringInOneStepRollBackWithTheirLevel) {
    Node owner = Node::create(model);
    Item first = Item::create(model);
    Item second = Item::create(model);
    ChangeLog log(model);
    {
        auto outer = model->beginTransaction(false);
        {
            auto inner = model->beginTransaction(false);
            owner->getItemsMutable().add(first);
        }
        EXPECT_TRUE(first->isTopLevel());
        first->setValue(u"changed");
        owner->getItemsMutable().add(second);
        {
            auto inner = model->beginTransaction(false);
            owner->getItemsMutable().add(first);
            EXPECT_EQ(first->container(), owner);
        }
        EXPECT_TRUE(first->isTopLevel());
        outer.commit();
    }
    EXPECT_EQ(owner->getItems().entries(), (std::vector<ModelElement>{second}));
    EXPECT_EQ(second->container(), owner);
    EXPECT_EQ(second->containmentFeature(), meta().items);
    ASSERT_EQ(log.sets.size(), 1u);
    EXPECT_EQ(oldItems(log.sets[0], owner), std::optional(std::vector<ModelElement>{}))
        << "the add after the rolled-back level is announced";

    // An owner made in the transaction takes an older child: its creation undone, the child is
    // top-level again.
    {
        auto transaction = model->beginTransaction(false);
        Node fresh = Node::create(model);
        fresh->getItemsMutable().add(first);
        EXPECT_EQ(first->container(), fresh);
    }
    EXPECT_TRUE(first->isTopLevel());

    // Refused before any change: the owner's own container, and any child while the model is frozen.
    Node top = Node::create(model);
    top->setChild(owner);
    EXPECT_THROW(owner->getItemsMutable().add(top), Raised<velm::messages::CannotCreateCircularContainment>);
    model->freezer().freeze();
    EXPECT_THROW(owner->getItemsMutable().add(first), Raised<velm::messages::ModelIsFrozen>);
    model->freezer().unfreeze();
    EXPECT_EQ(owner->getItems().entries(), (std::vector<ModelElement>{second}));
    EXPECT_TRUE(top->isTopLevel());
    EXPECT_TRUE(first->isTopLevel());
}

// A list of the owner's items whose storing of a child fails, as the growth of a real list may, after
// the model has written the child's entries and link.
struct FailingItems : testmm::List {
    using List::List;
    void add(ModelElement const& element) {
        addChild(element.impl(), []() -> std::size_t { throw std::bad_alloc(); });
    }
};

// A child whose storing fails leaves no trace: no link, no entry in the log, nothing for the change
// set; the changes around it roll back and are listed as before. Covered are the first child inside a
// transaction, a further one (the owner's mark is the latest entry then) and one outside any.
TEST_F(Transactions, ChildWhoseStoringFailsLeavesNoTrace) {
    Node owner = Node::create(model);
    Item first = Item::create(model);
    Item second = Item::create(model);
    FailingItems failing(owner.impl(), meta().items);
    auto const untouched = [](Item const& item) {
        EXPECT_EQ(item->container().impl(), nullptr);
        EXPECT_FALSE(item->containmentFeature());
    };
    EXPECT_THROW(failing.add(first), std::bad_alloc);
    untouched(first);
    ChangeLog log(model);
    {
        auto transaction = model->beginTransaction(false);
        EXPECT_THROW(failing.add(first), std::bad_alloc);
        untouched(first);
        owner->getItemsMutable().add(first);
        EXPECT_THROW(failing.add(second), std::bad_alloc);
        untouched(second);
        owner->getItemsMutable().add(second);
    }
    EXPECT_TRUE(owner->getItems().entries().empty());
    untouched(first);
    untouched(second);
    EXPECT_TRUE(log.sets.empty());
    {
        auto transaction = model->beginTransaction(false);
        owner->getItemsMutable().add(first);
        EXPECT_THROW(failing.add(second), std::bad_alloc);
        transaction.commit();
    }
    EXPECT_EQ(owner->getItems().entries(), (std::vector<ModelElement>{first}));
    EXPECT_EQ(first->container(), owner);
    untouched(second);
    ASSERT_EQ(log.sets.size(), 1u);
    EXPECT_EQ(oldItems(log.sets[0], owner), std::optional(std::vector<ModelElement>{}));
}

// Children entering one list one after another: each level takes back exactly its own entries, at
// their positions, also after a failed child of another list with the same owner, and an owner that
// became new again when the level of its children ended still takes children.
TEST_F(Transactions, ARunOfChildrenIntoOneListKeepsItsPositionsAndLevels) {
    Node owner = Node::create(model);
    std::vector<Item> items;
    for (int i = 0; i < 7; ++i)
        items.push_back(Item::create(model));
    FailingItems failing(owner.impl(), meta().items);
    auto const entries = [](Node const& node, std::initializer_list<Item const*> expected) {
        std::vector<ModelElement> wanted;
        for (Item const* item : expected)
            wanted.push_back(*item);
        EXPECT_EQ(node->getItems().entries(), wanted);
        for (Item const* item : expected)
            EXPECT_EQ((*item)->container(), node);
    };
    ChangeLog log(model);
    {
        auto outer = model->beginTransaction(false);
        owner->getItemsMutable().add(items[0]);
        owner->getItemsMutable().add(items[1]);
        {
            auto inner = model->beginTransaction(false);
            owner->getItemsMutable().add(items[2]);
            owner->getItemsMutable().add(items[3]);
            entries(owner, {&items[0], &items[1], &items[2], &items[3]});
        }
        entries(owner, {&items[0], &items[1]});
        EXPECT_TRUE(items[2]->isTopLevel());
        EXPECT_TRUE(items[3]->isTopLevel());
        EXPECT_THROW(failing.add(items[2]), std::bad_alloc);
        owner->getItemsMutable().add(items[4]);
        owner->getItemsMutable().add(items[5]);
        outer.commit();
    }
    entries(owner, {&items[0], &items[1], &items[4], &items[5]});
    EXPECT_TRUE(items[2]->isTopLevel());
    ASSERT_EQ(log.sets.size(), 1u);
    EXPECT_EQ(oldItems(log.sets[0], owner), std::optional(std::vector<ModelElement>{}));
    {
        auto transaction = model->beginTransaction(false);
        owner->getItemsMutable().add(items[2]);
        owner->getItemsMutable().add(items[3]);
        owner->getItemsMutable().add(items[6]);
    }
    entries(owner, {&items[0], &items[1], &items[4], &items[5]});
    for (std::size_t i : {2u, 3u, 6u})
        EXPECT_TRUE(items[i]->isTopLevel());

    for (bool const commit : {false, true}) {
        Node made;
        {
            auto outer = model->beginTransaction(false);
            made = Node::create(model);
            {
                auto inner = model->beginTransaction(false);
                made->getItemsMutable().add(items[2]);
                made->getItemsMutable().add(items[3]);
                inner.commit();
            }
            made->getItemsMutable().add(items[6]);
            entries(made, {&items[2], &items[3], &items[6]});
            if (commit)
                outer.commit();
        }
        if (!commit) {
            EXPECT_FALSE(made);
            for (std::size_t i : {2u, 3u, 6u})
                EXPECT_TRUE(items[i]->isTopLevel());
        }
    }
    ASSERT_EQ(log.sets.size(), 2u);
}

// Destroying a child in the middle of its siblings, and the rollback that brings it back, keep the
// order and the counts of every element.
TEST_F(Transactions, ADestroyedMiddleChildComesBackInItsPlace) {
    Node owner = Node::create(model);
    std::vector<Item> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(Item::create(model));
        owner->getItemsMutable().add(items.back());
    }
    std::vector<ModelElement> const all(items.begin(), items.end());
    std::vector<std::uint32_t> counts;
    for (auto const& item : items)
        counts.push_back(item->referenceCount());
    {
        auto transaction = model->beginTransaction(false);
        items[1]->destroy();
        items[3]->destroy();
        EXPECT_EQ(owner->getItems().entries(), (std::vector<ModelElement>{items[0], items[2], items[4]}));
    }
    EXPECT_EQ(owner->getItems().entries(), all);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->container(), owner);
        EXPECT_EQ(items[i]->referenceCount(), counts[i]) << i;
    }
    items[0]->destroy();
    items[4]->destroy();
    EXPECT_EQ(owner->getItems().entries(), (std::vector<ModelElement>{items[1], items[2], items[3]}));
    for (std::size_t i : {1u, 2u, 3u})
        EXPECT_EQ(items[i]->referenceCount(), counts[i]) << i;
}

// A collection's announcement is listed with the level that made it: gone when that level rolls back,
// and one entry for its owner however many changes follow it, also across nested levels.
TEST_F(Transactions, AnnouncedCollectionsStandOrFallWithTheirLevel) {
    Node owner = Node::create(model);
    Item first = Item::create(model);
    Item second = Item::create(model);
    ChangeLog log(model);
    auto const ownerEntries = [&](velm::ChangeSet const& set) {
        return std::count_if(set.modified.begin(), set.modified.end(),
                             [&](auto const& m) { return m.element == owner; });
    };
    {
        auto outer = model->beginTransaction(false);
        {
            auto inner = model->beginTransaction(false);
            owner->getItemsMutable().add(first);
        }
        first->setValue(u"changed");
        outer.commit();
    }
    ASSERT_EQ(log.sets.size(), 1u);
    EXPECT_EQ(ownerEntries(log.sets[0]), 0) << "the announcement was rolled back";
    EXPECT_TRUE(owner->getItems().entries().empty());
    {
        auto outer = model->beginTransaction(false);
        owner->getItemsMutable().add(first);
        {
            auto inner = model->beginTransaction(false);
            owner->getItemsMutable().add(second);
            inner.commit();
        }
        {
            auto dropped = model->beginTransaction(false);
            owner->getItemsMutable().remove(first);
        }
        outer.commit();
    }
    ASSERT_EQ(log.sets.size(), 2u);
    ASSERT_EQ(ownerEntries(log.sets[1]), 1);
    auto const found = std::find_if(log.sets[1].modified.begin(), log.sets[1].modified.end(),
                                    [&](auto const& m) { return m.element == owner; });
    EXPECT_TRUE(found->record->isChanged(4));
    EXPECT_EQ(owner->getItems().entries(), (std::vector<ModelElement>{first, second}));
}

TEST_F(Transactions, AStaleHandleActsOnlyOnItsOwnLevel) {
    auto outer = std::make_unique<velm::Transaction>(model->beginTransaction(false));
    auto inner = model->beginTransaction(false);
    outer.reset(); // rolls back both levels
    EXPECT_EQ(model->transactionDepth(), 0u);
    auto fresh = model->beginTransaction(false);
    auto freshInner = model->beginTransaction(false);
    EXPECT_THROW(inner.commit(), Raised<velm::messages::TransactionOrder>);
    EXPECT_EQ(model->transactionDepth(), 2u);
    freshInner.commit();
    fresh.commit();
}

TEST_F(Transactions, IndexesOutsideTheClassAreRefused) {
    Node a = Node::create(model);
    for (std::size_t const index :
         {std::size_t{6}, std::size_t{64}, std::size_t{100000}, ModelElement::Impl::NO_INDEX}) {
        EXPECT_THROW(a->notifyModifying(index), Raised<velm::messages::InvalidValue>) << index;
        auto transaction = model->beginTransaction(false);
        EXPECT_THROW(a->notifyModifying(index), Raised<velm::messages::InvalidValue>) << index;
    }
}

TEST_F(Transactions, GeneratedIdentitiesSkipTakenOnes) {
    Model probe = Model::create();
    std::string const text = fl::i18n::ustring_to_utf8(probe->identity());
    std::uint64_t const number = std::stoull(text.substr(text.rfind('/') + 1));
    Model taken = Model::create(u"velm:model/" + fl::i18n::to_ustring(std::to_string(number + 1)));
    Model next = Model::create();
    EXPECT_NE(next->identity(), taken->identity());
}

TEST_F(Transactions, AReusedUuidFindsTheDeadElementAgainAfterARollback) {
    Node x = Node::create(model);
    boost::uuids::uuid const id = x->uuid();
    x->destroy();
    {
        auto transaction = model->beginTransaction(false);
        Node y = Node::create(model, id);
        EXPECT_EQ(model->findElement(id), y);
    }
    EXPECT_EQ(model->findElement(id), x);
    EXPECT_FALSE(x);
}

TEST_F(Transactions, ConvertingToAProxyRollsBack) {
    Node a = Node::create(model);
    {
        auto transaction = model->beginTransaction(false);
        a->convertToProxy(velm::ProxyId(u"00000000-0000-4000-8000-000000000001", u"testmm.Node"));
        EXPECT_TRUE(a->isProxy());
    }
    EXPECT_FALSE(a->isProxy());
}

TEST_F(Transactions, ResolutionAnswersOnlyAnElementOfTheProxysClass) {
    Item item = Item::create(model);
    ModelElement proxy = model->createProxy(meta().node, velm::ProxyId(item->identifier(), u"testmm.Node"));
    EXPECT_EQ(model->resolveProxy(nullptr, proxy), proxy);
    ModelElement metaProxy =
        model->createProxy(meta().node, velm::ProxyId(meta().label->identifier(), u"testmm.Node"));
    EXPECT_EQ(model->resolveProxy(nullptr, metaProxy), metaProxy);
}

TEST_F(Transactions, ADestroyedChildGetsNoContainer) {
    Node a = Node::create(model);
    Node child = Node::create(model);
    child->destroy();
    EXPECT_THROW(a->_setContainedByThis(child.get(), meta().child),
                 Raised<velm::messages::CannotAddNonExistentObject>);
    EXPECT_TRUE(child->isTopLevel());
}

TEST_F(Transactions, AFailingListenerKeepsItsFailureFromTheOthersAndTheCaller) {
    Node a = Node::create(model);
    std::size_t const failing =
        model->addListener([](velm::ChangeSet const&) { throw std::runtime_error("listener"); });
    ChangeLog log(model);
    EXPECT_NO_THROW(a->setLabel(u"x"));
    EXPECT_EQ(log.sets.size(), 1u) << "the later listener heard the change";
    EXPECT_EQ(a->getLabel(), u"x");
    EXPECT_EQ(model->takeListenerFailures().size(), 1u);
    EXPECT_TRUE(model->takeListenerFailures().empty());
    model->removeListener(failing);
}

// The answers that changes read before deciding how to record themselves follow every way a unit or
// a listener ends: a commit, a rollback, and removing listeners one by one.
TEST_F(Transactions, UnitAndListenerAnswersFollowTheirEnd) {
    EXPECT_TRUE(model->isUnwatched());
    EXPECT_FALSE(model->isInUnit());
    {
        auto unit = model->beginUnit();
        EXPECT_TRUE(model->isInUnit());
        EXPECT_FALSE(model->isUnwatched());
        {
            auto inner = model->beginUnit();
            inner.commit();
        }
        EXPECT_TRUE(model->isInUnit()) << "an inner unit's commit leaves the outer one open";
        unit.commit();
    }
    EXPECT_FALSE(model->isInUnit());
    {
        auto outer = model->beginTransaction(false);
        {
            auto unit = model->beginUnit();
            EXPECT_TRUE(model->isInUnit());
        }
        EXPECT_FALSE(model->isInUnit()) << "a unit rolled back inside a transaction has ended";
        EXPECT_FALSE(model->isUnwatched());
    }
    EXPECT_TRUE(model->isUnwatched());

    std::size_t const first = model->addListener([](velm::ChangeSet const&) {});
    std::size_t const second = model->addListener([](velm::ChangeSet const&) {});
    EXPECT_FALSE(model->isUnwatched());
    model->removeListener(first);
    EXPECT_FALSE(model->isUnwatched()) << "one listener still waits";
    model->removeListener(second);
    EXPECT_TRUE(model->isUnwatched());
}

// A node whose construction fails after the element registered itself.
class FailingNode : public Node::Impl {
public:
    FailingNode(Model const& model, boost::uuids::uuid const& uuid)
        : Node::Impl(model, uuid) {
        throw std::runtime_error("construction failed");
    }
};

TEST_F(Transactions, AFailedConstructionUnderAReusedUuidLeavesTheOldElementFindable) {
    Node x = Node::create(model);
    boost::uuids::uuid const id = x->uuid();
    x->destroy();
    EXPECT_THROW(new FailingNode(model, id), std::runtime_error);
    EXPECT_EQ(model->findElement(id), x);
    {
        auto transaction = model->beginTransaction(false);
        EXPECT_THROW(new FailingNode(model, id), std::runtime_error);
        EXPECT_EQ(model->findElement(id), x);
    }
    EXPECT_EQ(model->findElement(id), x);
    EXPECT_FALSE(x);
    EXPECT_EQ(model->elementCount(), 0u);
}

TEST_F(Transactions, BuildersFreedInOneUnitKeepTheirOwnElements) {
    auto top = meta().node->instantiateBuilder(model);
    std::vector<ModelElement> made;
    {
        ModelElement::Builder::Orchestrator unit(*top);
        for (int i = 0; i < 3; ++i) {
            auto child = meta().node->instantiateBuilder(model);
            unit.addBuilder(*child);
            EXPECT_FALSE(unit.getCreatedElement(*child)) << "a new builder has created nothing yet";
            made.push_back(child->create(boost::uuids::uuid{}));
            EXPECT_EQ(unit.getCreatedElement(*child), made.back());
        }
        unit.commit();
    }
    EXPECT_EQ(model->elementCount(), 3u);
    for (auto const& element : made)
        EXPECT_TRUE(element);
}

TEST_F(Transactions, ARollbackUndoesWhatTheTransactionDidInAnotherModel) {
    Model other = Model::create();
    Node x = Node::create(model);
    Node partner = Node::create(other);
    partner->setBuddy(x);
    ChangeLog heard(other);
    {
        auto transaction = model->beginTransaction(false);
        x->_convertToProxy(partner, meta().buddy, x->getPersistentProxyId(other.get()));
        ASSERT_TRUE(partner->getBuddy()->isProxy());
        x->destroy();
    }
    EXPECT_TRUE(x);
    EXPECT_EQ(partner->getBuddy(), x);
    EXPECT_EQ(other->elementCount(), 1u) << "the proxy made in the other model is gone";
    EXPECT_EQ(other->transactionDepth(), 0u);
    EXPECT_TRUE(heard.sets.empty());

    // Committed, the other model's change is committed with it and heard there.
    {
        auto transaction = model->beginTransaction(false);
        x->_convertToProxy(partner, meta().buddy, x->getPersistentProxyId(other.get()));
        transaction.commit();
    }
    EXPECT_TRUE(partner->getBuddy()->isProxy());
    EXPECT_EQ(other->transactionDepth(), 0u);
    EXPECT_EQ(heard.sets.size(), 1u);
}

TEST_F(Transactions, LeavingAContainerIsRecordedOnBothSides) {
    Node a = Node::create(model);
    Node b = Node::create(model);
    Node child = Node::create(model);
    a->setChild(child);
    {
        auto transaction = model->beginTransaction(false);
        child->makeUncontained();
        b->setChild(child);
        child->makeUncontained();
        EXPECT_TRUE(child->isTopLevel());
    }
    EXPECT_EQ(child->getParent(), a);
    EXPECT_EQ(a->getChild(), child);
    EXPECT_FALSE(b->getChild());

    ChangeLog log(model);
    {
        auto transaction = model->beginTransaction(false);
        child->makeUncontained();
        transaction.commit();
    }
    ASSERT_EQ(log.sets.size(), 1u);
    auto const& modified = log.sets[0].modified;
    auto const found =
        std::find_if(modified.begin(), modified.end(), [&](auto const& m) { return m.element == child; });
    ASSERT_NE(found, modified.end()) << "the child's own container reference changed";
    EXPECT_TRUE(found->record->isChanged(3));
    EXPECT_EQ(found->record->oldContainer(), a);
}

// An item that, like an attribute list being put back, brackets its restoration in a transaction.
class BracketedItem : public Item::Impl {
public:
    using Item::Impl::Impl;
    void copyStateFromStorage(velm::ModelElement::Impl::Storage* storage) override {
        auto transaction = getModel()->beginTransaction(false);
        Item::Impl::copyStateFromStorage(storage);
        transaction.commit();
    }
};

TEST_F(Transactions, ATransactionOpenedWhileRollingBackChangesNothingOfTheRollback) {
    Item item(new BracketedItem(model, {}));
    ChangeLog log(model);
    {
        auto transaction = model->beginTransaction(false);
        item->setValue(u"x");
        {
            auto inner = model->beginTransaction(false);
            item->setValue(u"y");
        }
        EXPECT_EQ(item->getValue(), u"x");
        EXPECT_EQ(model->transactionDepth(), 1u);
    }
    EXPECT_EQ(item->getValue(), u"");
    EXPECT_EQ(model->transactionDepth(), 0u);
    EXPECT_TRUE(log.sets.empty());
}

// An open transaction and an open collection operation hold their model without counting it: the
// model whose last handle goes meanwhile ends only after they do, the rollback included.
TEST_F(Transactions, TheModelEndsAfterItsLastOpenTransaction) {
    Item item = Item::create(model);
    Node owner = Node::create(model);
    auto transaction = model->beginTransaction(false);
    item->setValue(u"x");
    owner->getItemsMutable().add(item);
    model = Model();
    EXPECT_TRUE(item);
    EXPECT_EQ(item->container().impl(), owner.impl());
    { auto dropped = std::move(transaction); }
    EXPECT_FALSE(item);
    EXPECT_EQ(item->getValue(), u"");
}

} // namespace
