// Elements, containment, transactions with rollback, destruction and proxies, on the tiny test
// metamodel.

#include "ModelTest.hpp"

#include "platform/velm/src/ElementIndex.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using Core = testmm::ModelTest;

// Liveness and storage are separate things here. A handle tests true only while its element is
// alive, yet it keeps the implementation in memory after destruction, so code may still compare or
// read a dead element through its handle.
TEST_F(Core, HandlesCountAndOutliveDestruction) {
    ModelElement empty;
    EXPECT_FALSE(empty);
    // Counting on an empty handle has to be harmless, as there is no implementation behind it.
    empty.addRef();
    empty.removeRef();

    Node node = Node::create(model);
    auto* impl = node.get();
    // The count is measured rather than assumed to be one, because handles need not be the only
    // holders. The checks below compare against it, so they depend only on what the copies add.
    std::uint32_t const base = impl->referenceCount();
    {
        Node copy = node;
        EXPECT_EQ(impl->referenceCount(), base + 1);
        // Converting to the general handle type shares the same implementation and counts like a
        // plain copy: base + 2 while both copies live, base again after the block.
        ModelElement general = copy;
        EXPECT_EQ(impl->referenceCount(), base + 2);
        EXPECT_EQ(general.impl(), impl);
    }
    EXPECT_EQ(impl->referenceCount(), base);

    node->destroy();
    EXPECT_FALSE(node);
    EXPECT_EQ(node.get(), impl) << "a destroyed element's handle still holds its implementation";
    EXPECT_FALSE(impl->m_alive);
    // Lookup by UUID still returns the destroyed element, so a caller must test the result for
    // liveness and not only for presence.
    EXPECT_EQ(model->findElement(impl->uuid()).impl(), impl);
}

TEST_F(Core, ImplementationIsFreedWithTheModelAndTheLastHandle) {
    // Under the address sanitizer a leak or a use after free shows here.
    Node outer;
    {
        Model scratch = Model::create();
        Node a = Node::create(scratch);
        Node b = Node::create(scratch);
        // Containment one way and a buddy reference back tie the two elements into a ring. The
        // ring must not keep either of them from being freed once the model has ended.
        a->setChild(b);
        b->setBuddy(a);
        // This handle is the only one to survive the block. The implementation has to stay
        // readable through it, with its model pointer cleared, so that it doesn't point at a model
        // that is gone.
        outer = a;
    }
    EXPECT_FALSE(outer) << "an element of a model that ended is no longer alive";
    EXPECT_EQ(outer->m_model, nullptr);
}

TEST_F(Core, NilUuidGetsANewOneAndADuplicateIsRefused) {
    Node node = Node::create(model);
    EXPECT_FALSE(node->uuid().is_nil());
    EXPECT_THROW(Node::create(model, node->uuid()), Raised<velm::messages::DuplicateElementId>);
    // The refused creation leaves no trace in the count: one element before the throw, one after
    // it.
    EXPECT_EQ(model->elementCount(), 1u);
}

TEST_F(Core, GeneratedUuidsAreRandomVersionFourAndDistinct) {
    std::set<boost::uuids::uuid> seen;
    for (int i = 0; i < 10000; ++i) {
        boost::uuids::uuid const uuid = ModelElement::Impl::generateNewUuid();
        ASSERT_EQ(uuid.version(), boost::uuids::uuid::version_random_number_based);
        ASSERT_EQ(uuid.variant(), boost::uuids::uuid::variant_rfc_4122);
        // The insertion reports false for a value already in the set, so the first repeat among
        // the 10000 stops the test.
        ASSERT_TRUE(seen.insert(uuid).second);
    }
    // Each thread seeds its own source on first use: a thread's UUIDs repeat none of another's.
    std::vector<boost::uuids::uuid> other;
    // The thread writes only to its own vector, and that vector is read only after the join, so no
    // lock is needed. The checks against the first set run on the main thread.
    std::thread maker([&] {
        for (int i = 0; i < 10000; ++i)
            other.push_back(ModelElement::Impl::generateNewUuid());
    });
    maker.join();
    for (boost::uuids::uuid const& uuid : other) {
        ASSERT_EQ(uuid.version(), boost::uuids::uuid::version_random_number_based);
        ASSERT_TRUE(seen.insert(uuid).second);
    }
    // A reserved index takes elements in any number.
    model->reserve(64);
    for (int i = 0; i < 100; ++i)
        Node::create(model);
    // The count starts from zero, because the UUIDs drawn above were generated without creating
    // elements. The 36 elements beyond the reserved 64 show that the reservation is no limit.
    EXPECT_EQ(model->elementCount(), 100u);
}

TEST_F(Core, ChildMovesBetweenContainers) {
    Node first = Node::create(model);
    Node second = Node::create(model);
    Node child = Node::create(model);
    first->setChild(child);
    EXPECT_EQ(child->getParent(), first);
    // An element has at most one container. Setting it as the child of a second one must also
    // clear the first one's side, or both would claim it.
    second->setChild(child);
    EXPECT_EQ(child->getParent(), second);
    EXPECT_FALSE(first->getChild()) << "the old container let go of the child";

    Item item = Item::create(model);
    first->getItemsMutable().add(item);
    // The same rule holds for a containment list: adding the item to the second list takes it out
    // of the first, without an explicit removal.
    second->getItemsMutable().add(item);
    EXPECT_EQ(item->container(), second);
    EXPECT_TRUE(first->getItems().empty());
    EXPECT_EQ(second->getItems().entries().size(), 1u);
}

TEST_F(Core, CycleIsRefusedBeforeAnyChange) {
    Node top = Node::create(model);
    Node middle = Node::create(model);
    Node bottom = Node::create(model);
    top->setChild(middle);
    middle->setChild(bottom);
    // The log starts after the tree is built, so any change set found in it at the end would come
    // from one of the refused calls.
    ChangeLog log(model);

    // Here the cycle is sought from the contained side: bottom lies under middle and middle under
    // top, so bottom cannot become the parent of top. The next line covers the shortest cycle, an
    // element that contains itself.
    EXPECT_THROW(top->setParent(bottom), Raised<velm::messages::CannotCreateCircularContainment>);
    EXPECT_THROW(top->setParent(top), Raised<velm::messages::CannotCreateCircularContainment>);
    // The containment side finds the cycle when the child takes its container; the transaction of
    // the setter rolls back what it had done.
    EXPECT_THROW(bottom->setChild(top), Raised<velm::messages::CannotCreateCircularContainment>);
    // These checks cover both ends of the refused link as well as the existing chain. A half-done
    // change would show as a child on bottom or a parent on top.
    EXPECT_FALSE(bottom->getChild());
    EXPECT_TRUE(top->isTopLevel());
    EXPECT_EQ(middle->getChild(), bottom);
    EXPECT_TRUE(log.sets.empty());
}

TEST_F(Core, ContainmentAcrossModelsIsRefused) {
    Model other = Model::create();
    Node here = Node::create(model);
    Node there = Node::create(other);
    EXPECT_THROW(here->setChild(there), Raised<velm::messages::CannotCreateCrossModelAssociation>);
    // List containment has to refuse a foreign element just as the single child does. The item
    // belongs to the other model from its creation.
    EXPECT_THROW(here->getItemsMutable().add(Item::create(other)),
                 Raised<velm::messages::CannotCreateCrossModelAssociation>);
    here->setBuddy(there);
    EXPECT_EQ(here->getBuddy(), there) << "a plain reference across models is allowed";
}

TEST_F(Core, DestroyingAContainerDestroysWhatItContains) {
    Node top = Node::create(model);
    Node child = Node::create(model);
    Node grandchild = Node::create(model);
    Item item = Item::create(model);
    top->setChild(child);
    child->setChild(grandchild);
    child->getItemsMutable().add(item);
    // With a container above top and contents below it, the test shows that destruction runs
    // downwards through two levels, while upwards it only cuts the link and leaves the holder
    // alive.
    Node holder = Node::create(model);
    holder->setChild(top);

    top->destroy();
    EXPECT_FALSE(top);
    EXPECT_FALSE(child);
    EXPECT_FALSE(grandchild);
    EXPECT_FALSE(item);
    EXPECT_FALSE(holder->getChild()) << "the destroyed element left its container";
    EXPECT_TRUE(holder);
}

// The whole observable state of a small tree, to compare before and after a rollback.
struct Snapshot {
    std::vector<std::u16string> labels;
    std::vector<ModelElement> children, parents, buddies;
    std::vector<std::vector<ModelElement>> items;
    std::vector<bool> alive;
    std::vector<std::u16string> values;
    std::size_t elements = 0;
    // The defaulted comparison covers each member, so a field added to the struct is compared at
    // once, but it proves nothing until snapshot() fills it.
    bool operator==(Snapshot const&) const = default;
};

// The getters are called on destroyed elements too, so they must work through a handle that tests
// false. The alive flags of the nodes come first, then those of the items: with nodes a, b, c and
// items i, j, the entry at index 4 is j.
Snapshot snapshot(Model const& model, std::vector<Node> const& nodes, std::vector<Item> const& items) {
    Snapshot s;
    for (auto const& n : nodes) {
        s.labels.push_back(n->getLabel());
        s.children.push_back(n->getChild());
        s.parents.push_back(n->getParent());
        s.buddies.push_back(n->getBuddy());
        s.items.push_back(n->getItems().entries());
        s.alive.push_back(static_cast<bool>(n));
    }
    for (auto const& i : items) {
        s.values.push_back(i->getValue());
        s.alive.push_back(static_cast<bool>(i));
    }
    // The element count reveals elements that are in neither list, such as one created during a
    // transaction and left behind.
    s.elements = model->elementCount();
    return s;
}

TEST_F(Core, RollbackRestoresEverythingAlsoAfterANestedCommit) {
    Node a = Node::create(model);
    Node b = Node::create(model);
    Node c = Node::create(model);
    Item i = Item::create(model);
    Item j = Item::create(model);
    a->setLabel(u"a");
    a->setChild(b);
    a->setBuddy(c);
    a->getItemsMutable().add(i);
    i->setValue(u"one");
    std::vector<Node> const nodes{a, b, c};
    std::vector<Item> const items{i, j};
    Snapshot const before = snapshot(model, nodes, items);
    ChangeLog log(model);

    // Declared outside the transaction's block, so that the created element can still be examined
    // after the rollback.
    Node created;
    {
        auto outer = model->beginTransaction(false);
        a->setLabel(u"changed");
        {
            // Committing the inner transaction does not make its changes final. They pass to the
            // outer one, whose rollback has to undo them as well.
            auto inner = model->beginTransaction(false);
            c->setChild(b); // moves b out of a
            a->setBuddy(Node());
            a->getItemsMutable().add(j);
            c->getItemsMutable().add(i); // moves i out of a
            i->setValue(u"two");
            created = Node::create(model);
            created->setLabel(u"new");
            inner.commit();
        }
        // The destroyed item was put into a's list by the inner transaction, so the rollback must
        // undo the destruction as well as an insertion that was already committed one level down.
        j->destroy();
        a->setLabel(u"again");
        // Without this check the comparison after the block could pass simply because nothing had
        // changed.
        EXPECT_NE(snapshot(model, nodes, items), before);
        // the outer transaction ends without commit
    }
    EXPECT_EQ(snapshot(model, nodes, items), before);
    EXPECT_FALSE(created) << "an element created in the rolled-back transaction is gone";
    // The handle still holds the implementation, so its UUID can be read although the element is
    // dead. Unlike a plainly destroyed element, one whose creation was undone is no longer found.
    EXPECT_EQ(model->findElement(created->uuid()), ModelElement());
    EXPECT_TRUE(log.sets.empty()) << "a rollback hands nothing to the listeners";
}

TEST_F(Core, InnerRollbackKeepsTheOuterChanges) {
    Node a = Node::create(model);
    Node b = Node::create(model);
    ChangeLog log(model);
    {
        auto outer = model->beginTransaction(false);
        a->setLabel(u"outer");
        {
            // This transaction ends without a commit, so only the changes made since it began are
            // undone. The label returns to the value set by the outer transaction, not to the
            // empty one from before it.
            auto inner = model->beginTransaction(false);
            a->setLabel(u"inner");
            a->setChild(b);
        }
        EXPECT_EQ(a->getLabel(), u"outer");
        EXPECT_FALSE(a->getChild());
        EXPECT_TRUE(b->isTopLevel());
        outer.commit();
    }
    EXPECT_EQ(a->getLabel(), u"outer");
    ASSERT_EQ(log.sets.size(), 1u);
    // Only a is listed. The inner transaction also gave b a parent, but the rollback took that
    // back, so b has no net change to report.
    ASSERT_EQ(log.sets[0].modified.size(), 1u);
    EXPECT_EQ(log.sets[0].modified[0].element, a);
    EXPECT_TRUE(log.sets[0].modified[0].record->isChanged(1));
    EXPECT_FALSE(log.sets[0].modified[0].record->isChanged(2)) << "an unchanged property is trimmed";
}

TEST_F(Core, RollbackRestoresADestroyedTree) {
    Node top = Node::create(model);
    Node child = Node::create(model);
    Item item = Item::create(model);
    top->setLabel(u"top");
    top->setChild(child);
    child->getItemsMutable().add(item);
    Node holder = Node::create(model);
    holder->setChild(top);
    std::vector<Node> const nodes{top, child, holder};
    std::vector<Item> const items{item};
    Snapshot const before = snapshot(model, nodes, items);
    {
        auto transaction = model->beginTransaction(false);
        top->destroy();
        // The child is checked before the rollback, so that the test does restore a tree destroyed
        // through its container and not just the one element.
        EXPECT_FALSE(child);
    }
    // The comparison covers the links inside the tree and the link from the holder above it. Both
    // have to be back, along with labels, liveness and the element count.
    EXPECT_EQ(snapshot(model, nodes, items), before);
}

TEST_F(Core, ListenersGetOneChangeSetPerOutermostCommit) {
    ChangeLog log(model);
    Node a;
    {
        auto transaction = model->beginTransaction(false);
        a = Node::create(model);
        a->setLabel(u"x");
        Node gone = Node::create(model);
        gone->destroy();
        transaction.commit();
    }
    ASSERT_EQ(log.sets.size(), 1u);
    ASSERT_EQ(log.sets[0].created.size(), 1u)
        << "an element created and destroyed in one change is not listed";
    EXPECT_EQ(log.sets[0].created[0], a);
    EXPECT_TRUE(log.sets[0].destroyed.empty());
    EXPECT_TRUE(log.sets[0].modified.empty()) << "changes of a new element are part of its creation";

    a->setLabel(u"y");
    a->destroy();
    // A change made outside an explicit transaction is delivered as a set of its own: one set from
    // the block above, one for the label and one for the destruction make three.
    ASSERT_EQ(log.sets.size(), 3u);
    ASSERT_EQ(log.sets[1].modified.size(), 1u);
    auto const* record = log.sets[1].modified[0].record.get();
    EXPECT_TRUE(record->isChanged(1));
    ASSERT_EQ(log.sets[2].destroyed.size(), 1u);
    EXPECT_EQ(log.sets[2].destroyed[0], a);
}

TEST_F(Core, CommittingOutOfOrderIsRefused) {
    auto outer = model->beginTransaction(false);
    auto inner = model->beginTransaction(false);
    // The refusal must leave both transactions usable: the inner one commits on the next line and
    // the outer one at the end.
    EXPECT_THROW(outer.commit(), Raised<velm::messages::TransactionOrder>);
    inner.commit();
    // A transaction can be committed once. The second attempt raises the same error as a commit
    // out of order.
    EXPECT_THROW(inner.commit(), Raised<velm::messages::TransactionOrder>);
    outer.commit();
}

TEST_F(Core, FrozenModelRefusesChangesUntilThawed) {
    Node a = Node::create(model);
    model->freezer().freeze();
    EXPECT_THROW(a->setLabel(u"x"), Raised<velm::messages::ModelIsFrozen>);
    EXPECT_THROW(Node::create(model), Raised<velm::messages::ModelIsFrozen>);
    // The refused setter threw before it changed the value, so the label is still the empty one
    // the node was created with.
    EXPECT_EQ(a->getLabel(), u"");
    {
        // The thaw lasts as long as this object lives. At the end of the block the model is frozen
        // again, without another call to freeze, as the refused setter below shows.
        auto thaw = model->freezer().thaw();
        a->setLabel(u"x");
    }
    EXPECT_EQ(a->getLabel(), u"x");
    EXPECT_THROW(a->setLabel(u"y"), Raised<velm::messages::ModelIsFrozen>);
    model->freezer().unfreeze();
    a->setLabel(u"y");
}

TEST_F(Core, ProxiesResolveLocallyAndAcrossModels) {
    Node target = Node::create(model);
    Node stand = Node::create(model);
    // Giving an ordinary element a proxy id turns it into a proxy. This id has no model part, so
    // it is resolved within the model itself.
    stand->setProxyId(velm::ProxyId(target->identifier(), u"testmm.Node"));
    EXPECT_TRUE(stand->isProxy());
    EXPECT_EQ(model->resolveProxy(nullptr, stand), target);

    Model other = Model::create();
    Node remote = Node::create(other);
    // The id is requested as seen from another model, so it carries the remote model's identity.
    // The proxy lives in this model but resolves to the element in the other one.
    ModelElement far = model->createProxy(meta().node, remote->getPersistentProxyId(model.get()));
    EXPECT_TRUE(far->isProxy());
    EXPECT_EQ(model->resolveProxy(nullptr, far), remote);
    EXPECT_EQ(model->peekResolveProxy(nullptr, far), remote);

    ModelElement lost = model->createProxy(
        meta().node, velm::ProxyId(u"00000000-0000-4000-8000-00000000abcd", u"testmm.Node"));
    // Failure to resolve is reported by returning the proxy itself, not by an empty handle or an
    // exception. Callers detect it by comparing the result with what they passed in.
    EXPECT_EQ(model->resolveProxy(nullptr, lost), lost) << "an unresolvable proxy stays";
    // The element part of this id is that of a live element, but no live model has the given
    // identity. The lookup must not fall back to searching elsewhere.
    ModelElement unknownModel =
        model->createProxy(meta().node, velm::ProxyId(remote->identifier(), u"testmm.Node",
                                                      std::u16string(u"velm:no-such-model")));
    EXPECT_EQ(model->resolveProxy(nullptr, unknownModel), unknownModel);
    remote->destroy();
    // This same proxy resolved a moment ago. An earlier success must not be handed out again once
    // the target has been destroyed.
    EXPECT_EQ(model->resolveProxy(nullptr, far), far) << "a proxy of a destroyed element stays";

    EXPECT_EQ(model->resolutionHoldCount(), 0);
    ++model->resolutionHoldCount();
    EXPECT_EQ(model->resolutionHoldCount(), 1);
    --model->resolutionHoldCount();
}

// A persistent id names the element's model only where it is another model: any third part marks
// an element of another model.
TEST_F(Core, PersistentIdsNameTheModelOnlyAcrossModels) {
    Model other = Model::create();
    Node here = Node::create(model);
    Model::Impl const* const places[] = {model.get(), other.get(), nullptr};
    // A null viewpoint counts as a foreign one. Of the three places, only the element's own model
    // yields an id without a third part; the other two yield the model's identity.
    for (Model::Impl const* seenFrom : places) {
        velm::ProxyId const id = here->getPersistentProxyId(seenFrom);
        EXPECT_EQ(id.first, here->identifier());
        EXPECT_EQ(id.second, u"testmm.Node");
        EXPECT_TRUE(id.third ==
                    (seenFrom == model.get() ? boost::optional<std::u16string>() : model->identity()));
    }
}

TEST_F(Core, DestroyedPartnerInAnotherModelBecomesAProxy) {
    // The partner in another model refers, after the destruction, to a proxy with this element's
    // persistent id: convertReferencesToProxies of the generated classes relies on _convertToProxy.
    Model other = Model::create();
    Node here = Node::create(model);
    Node there = Node::create(other);
    there->setBuddy(here);
    // The conversion is called directly and the element stays alive, which lets the last check
    // follow the new proxy back to it.
    here->_convertToProxy(there, meta().buddy, here->getPersistentProxyId(other.get()));
    Node proxy = there->getBuddy();
    ASSERT_TRUE(proxy.impl());
    EXPECT_TRUE(proxy->isProxy());
    // The proxy belongs to the model of the element that refers to it, not to the model of the
    // element it stands for.
    EXPECT_EQ(proxy->m_model, other.get());
    EXPECT_EQ(other->resolveProxy(there.get(), proxy), here);
}

TEST_F(Core, BuilderCreatesInOneUnit) {
    auto builder = meta().node->instantiateBuilder(model);
    ASSERT_TRUE(builder);
    EXPECT_EQ(builder->bits().size(), 6u);
    // A nil UUID asks for a generated one, as it does in direct creation.
    ModelElement made = builder->create(boost::uuids::uuid{});
    EXPECT_TRUE(made);
    EXPECT_EQ(made->getMetaClass(), meta().node);

    // A builder may be made without a model. The lack is reported only on create, and supplying a
    // model afterwards makes the same builder usable.
    auto loose = meta().node->instantiateBuilder(Model());
    EXPECT_THROW(loose->create(boost::uuids::uuid{}), Raised<velm::messages::CannotCreateWithoutModel>);
    Model target = Model::create();
    loose->setModel(target);
    EXPECT_TRUE(loose->create(boost::uuids::uuid{}));
    EXPECT_EQ(target->elementCount(), 1u);
}

// Builders hold their model: once its last handle is gone it stays alive and known by its identity
// while any builder holds it, whichever order they are freed or moved to another model in, and ends
// with the last of them, its elements with it.
TEST_F(Core, BuildersHoldTheirModelUntilTheLastLetsGo) {
    std::u16string const identity = u"velm:test/held-by-builders";
    Model held = Model::create(identity);
    // A bare pointer adds no hold on the model. It serves only to recognise the same model in
    // later lookups.
    Model::Impl* const impl = held.get();
    auto first = meta().node->instantiateBuilder(held);
    auto second = meta().node->instantiateBuilder(held);
    auto third = meta().node->instantiateBuilder(Model());
    third->setModel(held);
    // Setting the same model again must neither add a second hold nor drop the existing one. With
    // a second hold, the model would still be found after this builder has moved away.
    third->setModel(held);
    // This gives up the last handle, so from here on only the three builders keep the model alive.
    held = Model();
    EXPECT_EQ(Model::Impl::findLiveModel(identity).get(), impl);
    EXPECT_EQ(first->model().get(), impl);

    second.reset();
    ModelElement const made = first->create(boost::uuids::uuid{});
    first.reset();
    EXPECT_TRUE(made);
    // The handle returned by the lookup is a temporary that ends with the statement, so the check
    // itself does not prolong the model's life.
    ASSERT_EQ(Model::Impl::findLiveModel(identity).get(), impl);
    EXPECT_EQ(Model::Impl::findLiveModel(identity)->elementCount(), 1u);

    // The third builder is now the last holder, and moving it to another model releases the old
    // one. The element handle still held above does not keep the model alive.
    third->setModel(model);
    EXPECT_FALSE(Model::Impl::findLiveModel(identity));
    EXPECT_FALSE(made) << "the element ended with its model";
    EXPECT_TRUE(third->create(boost::uuids::uuid{}));
    EXPECT_EQ(model->elementCount(), 1u);
}

TEST_F(Core, OrchestratorRollsBackWhatItDidNotCommit) {
    auto builder = meta().node->instantiateBuilder(model);
    ModelElement made;
    {
        velm::ModelElement::Builder::Orchestrator unit(*builder);
        made = builder->create(boost::uuids::uuid{});
        EXPECT_EQ(unit.getCreatedElement(*builder), made);
    }
    // The unit ended without a commit, so the element is dead and gone from the count, even though
    // the builder that made it still exists.
    EXPECT_FALSE(made);
    EXPECT_EQ(model->elementCount(), 0u);
}

// A member freed within the unit leaves it; a builder made afterwards (also in the freed one's place)
// starts with nothing created, while what the freed one made stays the unit's and is committed.
TEST_F(Core, OrchestratorForgetsAFreedMemberButKeepsWhatItMade) {
    auto top = meta().node->instantiateBuilder(model);
    ModelElement made;
    {
        velm::ModelElement::Builder::Orchestrator unit(*top);
        auto member = meta().node->instantiateBuilder(model);
        unit.addBuilder(*member);
        made = member->create(boost::uuids::uuid{});
        // The address is kept without a reference while the handle is emptied, so the test's own
        // handle cannot be what keeps the element alive while its builder is freed.
        velm::ModelElement::Impl* const madeImpl = made.impl();
        made = ModelElement();
        member.reset();
        auto next = meta().node->instantiateBuilder(model);
        unit.addBuilder(*next);
        // The new builder may occupy the address of the freed one. A unit that remembered members
        // by address alone would report the old builder's element here.
        EXPECT_FALSE(unit.getCreatedElement(*next).impl());
        EXPECT_EQ(next->orchestrator(), &unit);
        // Making a handle from the bare pointer is valid only because the element is still held
        // elsewhere, although the builder that made it is gone.
        made = ModelElement(madeImpl);
        unit.commit();
        // The commit does not detach the builders. They belong to the unit until it ends, after
        // which the pointer is null.
        EXPECT_EQ(top->orchestrator(), &unit);
    }
    EXPECT_TRUE(made);
    EXPECT_EQ(top->orchestrator(), nullptr);
    EXPECT_EQ(model->elementCount(), 1u);
}

// The bits of a builder: the first word inline, higher indexes beside it, widening on demand.
TEST_F(Core, BuilderBitsHoldIndexesBelowAndBeyondOneWord) {
    velm::ModelElement::Builder::Bits bits(70);
    EXPECT_EQ(bits.size(), 70u);
    EXPECT_TRUE(bits.none());
    bits.set(3).set(64).set(69);
    EXPECT_TRUE(bits.test(3) && bits.test(64) && bits.test(69));
    // Index 70 lies just past the last valid one, 69. Testing it answers false and does not fail.
    EXPECT_FALSE(bits.test(4) || bits.test(65) || bits.test(70));
    EXPECT_EQ(bits.count(), 3u);
    bits.reset(64);
    EXPECT_FALSE(bits.test(64));
    velm::ModelElement::Builder::Bits copy = bits;
    EXPECT_TRUE(copy == bits);
    // Setting an index beyond the size widens the bits to index + 1, so 130 gives 131.
    copy.set(130);
    EXPECT_EQ(copy.size(), 131u);
    EXPECT_TRUE(copy.test(130));
    EXPECT_FALSE(copy == bits);
}

} // namespace

namespace {

TEST_F(Core, AnIndexOfManyMegabytesKeepsFindsAndFreesEveryElement) {
    // The live count is taken as a baseline rather than assumed to be zero, since other elements
    // may exist at this point.
    std::size_t const before = ModelElement::Impl::liveCount();
    {
        Model large = Model::create();
        // Room for this many takes a table of several megabytes; the second reservation moves the
        // elements into a larger one and gives the first back.
        large->reserve(300000);
        std::vector<Node> nodes;
        for (int i = 0; i < 2000; ++i)
            nodes.push_back(Node::create(large));
        // The second reservation comes when 2000 elements are already entered. The lookups below
        // cover those as well as the 2000 added afterwards, so an element lost in the move would
        // show.
        large->reserve(600000);
        for (int i = 0; i < 2000; ++i)
            nodes.push_back(Node::create(large));
        for (Node const& node : nodes)
            ASSERT_EQ(large->findElement(node->uuid()), node);
        EXPECT_EQ(large->elementCount(), nodes.size());
        EXPECT_THROW(Node::create(large, nodes.front()->uuid()), Raised<velm::messages::DuplicateElementId>);
        // With the handles gone, the 4000 elements are left to the model, and its end has to free
        // them all for the live count to return to the baseline.
        nodes.clear();
    }
    EXPECT_EQ(ModelElement::Impl::liveCount(), before);
}

TEST_F(Core, AnIndexLosesNoElementToTheGapsThatErasingLeaves) {
    // Elements taken out in any order, not only the last entered first as undone creations are:
    // each leaves a gap in a run of places that the elements after it must not be lost behind.
    std::vector<Node> nodes;
    for (int i = 0; i < 3000; ++i)
        nodes.push_back(Node::create(model));
    std::uint32_t const base = nodes.front()->referenceCount();
    // A fixed seed makes the shuffles repeatable, so that a failure can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
        // Each round enters the same elements into a fresh index beside the model's own. The index
        // holds one reference for each entry, which the counts below make visible.
        velm::detail::ElementIndex index;
        std::shuffle(nodes.begin(), nodes.end(), random);
        for (Node const& node : nodes)
            ASSERT_EQ(index.insert(node.get()), nullptr);
        // A refused insertion returns the element already entered under that UUID, where a
        // successful one returns null. It must not take a second reference.
        EXPECT_EQ(index.insert(nodes.front().get()), nodes.front().get());
        EXPECT_EQ(nodes.front()->referenceCount(), base + 1);
        std::shuffle(nodes.begin(), nodes.end(), random);
        std::size_t const half = nodes.size() / 2;
        for (std::size_t i = 0; i < half; ++i)
            ASSERT_TRUE(index.erase(nodes[i].get(), true));
        // The first node is in the half already erased. Erasing it again reports false and must
        // not release another reference, which the count further down confirms.
        EXPECT_FALSE(index.erase(nodes.front().get(), true));
        EXPECT_EQ(index.size(), nodes.size() - half);
        // Of 3000 nodes, those at 0 to 1499 were erased and must not be found, while those at 1500
        // to 2999 must each still be found despite the gaps.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            ASSERT_EQ(index.find(nodes[i]->uuid()), i < half ? nullptr : nodes[i].get()) << i;
        EXPECT_EQ(nodes.front()->referenceCount(), base);
        EXPECT_EQ(nodes.back()->referenceCount(), base + 1);
    }
    for (Node const& node : nodes)
        EXPECT_EQ(node->referenceCount(), base);
}

TEST_F(Core, UndoingAReplacementBringsTheOldElementBack) {
    Node old = Node::create(model);
    boost::uuids::uuid const id = old->uuid();
    {
        auto transaction = model->beginTransaction(false);
        old->destroy();
        // The UUID of a destroyed element may be used again, while that of a live one is refused.
        // Lookup then yields the replacement.
        Node replacement = Node::create(model, id);
        EXPECT_EQ(model->findElement(id), replacement);
    }
    EXPECT_TRUE(old);
    // Both elements share one UUID, so the rollback has to remove the replacement and also make
    // the old element the one that lookup finds.
    EXPECT_EQ(model->findElement(id), old);
}

} // namespace

// A model found by its identity in the registry of live models while another thread drops its last
// handle is either handed out alive or not at all, never as a model that is being freed.
TEST(LiveModels, LookupRacingTheLastReleaseNeverHandsOutAnEndingModel) {
    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    std::thread looker([&] {
        while (!done.load()) {
            // The handle keeps the model alive while its identity is read. If the main thread
            // drops its own handle meanwhile, the last release happens on this thread.
            Model const model = Model::Impl::findLiveModel(u"racing");
            if (model) {
                EXPECT_EQ(model->identity(), u"racing");
                found.fetch_add(1);
            }
        }
    });
    for (int round = 0; round < 20000; ++round) {
        try {
            // The handle ends with the try block, so each successful round creates a model and
            // gives it up at once, which repeats the moment the lookup has to survive.
            Model const model = Model::create(u"racing");
        } catch (std::exception const&) {
            // The identity is still taken while the other thread holds the previous model.
        }
    }
    done.store(true);
    looker.join();
    // After the join the other thread holds no handle any more, so the identity must be gone from
    // the registry.
    EXPECT_FALSE(Model::Impl::findLiveModel(u"racing"));
}
