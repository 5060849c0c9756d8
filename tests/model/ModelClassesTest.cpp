// The generated classes through their typed accessors: defaults, the setter steps on the paths that
// matter, and the faults the per-kind rules guard against.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <velm/velm.hpp>

#include "tests/support/ChangeLog.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
using testsupport::Raised;

using testsupport::package;

using Counter = testsupport::ChangeLog;

// Single references offer has<Prop> but for the two the classes go without; a container reference
// offers it as well.
template <class I>
concept HasFormal = requires(I const& i) {
    i.hasFormal();
};
template <class I>
concept HasSyntaxElement = requires(I const& i) {
    i.hasSyntaxElement();
};
// The negative check needs the two concepts. In a template a missing member makes the requirement
// false; in a requires-expression on concrete types it would be a compile error. The positive
// check below can therefore do without a concept.
static_assert(!HasFormal<sdl::ActualGate::Impl> && !HasSyntaxElement<sdl::BackendElement::Impl>);
static_assert(requires(sdl::MessageEvent::Impl const& e, sdl::MessageEnd::Impl const& m) {
    e.hasCoveredLifeline();
    m.hasStartMessage();
});

// Every test starts from an empty model of its own, so change counts and containers don't carry
// over.
class ModelClasses : public ::testing::Test {
protected:
    velm::Model model = velm::Model::create();
};

TEST_F(ModelClasses, PropertiesStartAtTheirDefaults) {
    // No setter has run on these elements, so the values read are those the classes start with.
    // The trigger's defaults matter again below, where writing an equal value must count as no
    // change.
    EXPECT_EQ(sdl::Interaction::create(model, {})->getChangeLevel(), 0u);
    EXPECT_EQ(sdl::MessageDefinition::create(model, {})->getDefinitionType(), sdl::MessageType::SIGNAL);
    sdl::SignalTrigger const trigger = sdl::SignalTrigger::create(model, {});
    EXPECT_EQ(trigger->getType(), sdl::TriggerType::RISING);
    EXPECT_EQ(trigger->getSign(), sdl::TriggerSign::POSITIVE);
    EXPECT_EQ(trigger->getPositiveReal(), 0.0);
    sdl::LoopCompositeFragment const loop = sdl::LoopCompositeFragment::create(model, {});
    EXPECT_EQ(loop->getMin(), 0u);
    EXPECT_EQ(loop->getMax(), 0u);
    EXPECT_EQ(sdl::BackendElement::create(model, {})->getElementID(), u"");
}

TEST_F(ModelClasses, TypedAndReflectiveAccessAgreeDownTheDeepestChains) {
    sdl::LoopCompositeFragment const loop = sdl::LoopCompositeFragment::create(model, {});
    // The two properties are crossed on purpose: max is written by its setter and read
    // reflectively, min is written reflectively and read by its getter. A mismatch between the two
    // ways shows in either direction.
    loop->setMax(9);
    EXPECT_EQ(loop->getPropertyValue(package().LoopCompositeFragment_max(), Tag::FULL_ACCESS)
                  .getValue<unsigned int>(),
              9u);
    loop->setPropertyValue(package().LoopCompositeFragment_min(),
                           velm::Value(package().LoopCompositeFragment_min()->getType(), 4u, 1),
                           Tag::FULL_ACCESS);
    EXPECT_EQ(loop->getMin(), 4u);
    // Inherited and own properties share one run of indexes: parent, from Fragment, is at 3, and
    // the loop's own min and max are at 8 and 9. An index past the last one, here 10, answers an
    // empty property and raises nothing.
    EXPECT_EQ(loop->getPropertyByIndex(3), package().Fragment_parent());
    EXPECT_EQ(loop->getPropertyByIndex(8), package().LoopCompositeFragment_min());
    EXPECT_EQ(loop->getPropertyByIndex(9), package().LoopCompositeFragment_max());
    EXPECT_EQ(loop->getPropertyByIndex(10), velm::meta::Property());

    sdl::ActualGate const gate = sdl::ActualGate::create(model, {});
    gate->setName(u"g");
    EXPECT_EQ(
        gate->getPropertyValue(package().NamedElement_name(), Tag::PUBLIC_ACCESS).getValue<std::u16string>(),
        u"g");
}

TEST_F(ModelClasses, EqualValuesOpenNoTransactionButNaNNotifiesEachTime) {
    sdl::SignalTrigger const trigger = sdl::SignalTrigger::create(model, {});
    Counter counter(model);
    trigger->setType(sdl::TriggerType::RISING);
    // The stored value is 0.0, and -0.0 compares equal to it, so the setter returns without a
    // change. NaN is unequal even to itself, so writing it twice gives two change sets.
    trigger->setPositiveReal(-0.0);
    EXPECT_TRUE(counter.sets.empty());
    double const nan = std::numeric_limits<double>::quiet_NaN();
    trigger->setPositiveReal(nan);
    trigger->setPositiveReal(nan);
    EXPECT_EQ(counter.sets.size(), 2u);
}

TEST_F(ModelClasses, SetterOnAProxyRaisesAndChangesNothing) {
    sdl::Lifeline const target = sdl::Lifeline::create(model, {});
    velm::ModelElement const proxy =
        model->createProxy(sdl::Lifeline::metaClass(), velm::ProxyId(u"elsewhere", u""));
    sdl::Lifeline const p(static_cast<sdl::Lifeline::Impl*>(proxy.impl()));
    EXPECT_THROW(p->setName(u"x"), Raised<velm::messages::CannotModifyProxy>);
    EXPECT_THROW(p->setParent(target), Raised<velm::messages::CannotModifyProxy>);
    // getChildren raises the same message as the setters although it is a getter, whereas getName
    // and isTopLevel below still answer on a proxy. Those two also show that the refused name and
    // parent were not stored.
    EXPECT_THROW(p->getChildren(), Raised<velm::messages::CannotModifyProxy>);
    EXPECT_EQ(p->getName(), u"");
    EXPECT_TRUE(p->isTopLevel());
}

TEST_F(ModelClasses, ContainmentReplaceDetachesTheOldChild) {
    sdl::Message const message = sdl::Message::create(model, {});
    sdl::MessageDefinition const first = sdl::MessageDefinition::create(model, {});
    sdl::MessageDefinition const second = sdl::MessageDefinition::create(model, {});
    message->setDefinition(first);
    EXPECT_EQ(first->getMessage().impl(), message.impl());
    // Replacing the child works on three elements: the message takes the second definition, the
    // first loses its message and becomes top level, and the second gets the message as its
    // container.
    message->setDefinition(second);
    EXPECT_FALSE(first->hasMessage());
    EXPECT_TRUE(first->isTopLevel());
    EXPECT_EQ(second->getMessage().impl(), message.impl());
    {
        auto rolledBack = model->beginTransaction(false);
        // An empty handle clears the containment. The transaction is not committed, so leaving the
        // block restores both sides, the message's definition and the definition's container.
        message->setDefinition(sdl::MessageDefinition());
        EXPECT_TRUE(second->isTopLevel());
    }
    EXPECT_EQ(message->getDefinition().impl(), second.impl());
    EXPECT_EQ(second->getMessage().impl(), message.impl());
}

TEST_F(ModelClasses, AnOppositePairChangesBothSidesInOneTransaction) {
    sdl::SeqCompositeFragment const a = sdl::SeqCompositeFragment::create(model, {});
    sdl::OperandTailFragment const b = sdl::OperandTailFragment::create(model, {});
    Counter counter(model);
    // The raw link setter works on fragments without a parent, which setNext would refuse. It sets
    // b's previous link along with a's next link, hence one change set with two modified elements.
    a->setNextImpl(b);
    EXPECT_EQ(b->getPreviousImpl().impl(), a.impl());
    EXPECT_EQ(a->getNext().impl(), b.impl());
    ASSERT_EQ(counter.sets.size(), 1u);
    EXPECT_EQ(counter.sets[0].modified.size(), 2u);
    // Clearing the pair works from the other side too: emptying b's link empties a's.
    b->setPreviousImpl(sdl::Fragment());
    EXPECT_FALSE(a->hasNextImpl());
}

TEST_F(ModelClasses, AContainerReferenceMovesTheElementAndRefusesItsDescendants) {
    sdl::Interaction const interaction = sdl::Interaction::create(model, {});
    sdl::Lifeline const a = sdl::Lifeline::create(model, {}), b = sdl::Lifeline::create(model, {});
    interaction->getOwnedLifelinesMutable().add(b);
    // An element has one container, so giving b a parent lifeline takes it out of the
    // interaction's set without an explicit remove.
    b->setParent(a);
    EXPECT_TRUE(a->getChildren().contains(b));
    EXPECT_FALSE(interaction->getOwnedLifelines().contains(b));
    // b is already below a, so this would close a ring of containers. The checks after it show
    // that neither side kept anything of the refused move.
    EXPECT_THROW(a->setParent(b), std::exception);
    EXPECT_TRUE(a->isTopLevel());
    EXPECT_FALSE(b->getChildren().contains(a));
}

TEST_F(ModelClasses, NoProxyResolveReadsTheStoredField) {
    sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
    velm::ModelElement const proxy =
        model->createProxy(sdl::Lifeline::metaClass(), lifeline->getPersistentProxyId(model.operator->()));
    sdl::MessageEvent const event = sdl::MessageEvent::create(model, {});
    // Puts the proxy straight into the field, so that the first read below finds it unresolved.
    event->basicSetCoveredLifeline(sdl::Lifeline(static_cast<sdl::Lifeline::Impl*>(proxy.impl())));
    velm::meta::Property const covered = package().MessageEvent_coveredLifeline();
    // The order of the three reads matters. The first shows the stored proxy, the second resolves
    // it and writes the element back, and the third, which again does not resolve, finds the
    // element in the field.
    EXPECT_EQ(event->getPropertyValue(covered, Tag::NO_PROXY_RESOLVE).getValue<velm::ModelElement>().impl(),
              proxy.impl());
    EXPECT_EQ(event->getPropertyValue(covered, Tag::FULL_ACCESS).getValue<velm::ModelElement>().impl(),
              lifeline.impl());
    EXPECT_EQ(event->getPropertyValue(covered, Tag::NO_PROXY_RESOLVE).getValue<velm::ModelElement>().impl(),
              lifeline.impl())
        << "the resolved element replaced the proxy";
}

// A single containment takes in place of its proxy only its own child: the child of another container
// stays there, and the proxy with it; once the element is this one's child, the proxy lets go.
TEST_F(ModelClasses, ASingleContainmentResolvesOnlyToItsOwnChild) {
    sdl::ConditionConstraint const constraint = sdl::ConditionConstraint::create(model, {});
    sdl::LoopOperandInfo const info = sdl::LoopOperandInfo::create(model, {}),
                               other = sdl::LoopOperandInfo::create(model, {});
    other->setConstraint(constraint);
    velm::ModelElement const proxy = model->createProxy(sdl::ConditionConstraint::metaClass(),
                                                        constraint->getPersistentProxyId(model.operator->()));
    // The proxy itself becomes info's child, while the element it stands for stays the child of
    // other. The getter must not swap them, or constraint would be held in two places.
    info->setConstraint(sdl::ConditionConstraint(static_cast<sdl::ConditionConstraint::Impl*>(proxy.impl())));
    ASSERT_EQ(proxy->container(), info);
    EXPECT_EQ(info->getConstraint().impl(), proxy.impl()) << "another's child stays where it is";
    // Clearing info lets go of the proxy alone; constraint and its real container are not touched.
    info->setConstraint({});
    EXPECT_EQ(constraint->container(), other);
    EXPECT_EQ(other->getConstraint(), constraint);

    info->setConstraint(sdl::ConditionConstraint(static_cast<sdl::ConditionConstraint::Impl*>(proxy.impl())));
    velm::meta::Property const held = package().LoopOperandInfo_constraint();
    // Sets the container on the child's side only, so info's field still holds the proxy. The
    // getter on the next line then finds that the element is info's own child, puts it in the
    // field and releases the proxy.
    constraint->basicSetContainer(info.impl(), held, held->getIndex());
    EXPECT_EQ(info->getConstraint(), constraint);
    EXPECT_TRUE(proxy->isTopLevel());
}

TEST_F(ModelClasses, ASetGetterResolvesItsProxiesOnlyWhileResolutionIsNotHeld) {
    sdl::Interaction const interaction = sdl::Interaction::create(model, {});
    sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
    velm::ModelElement const proxy =
        model->createProxy(sdl::Lifeline::metaClass(), lifeline->getPersistentProxyId(model.operator->()));
    // Resolution makes no link: the containment takes only a lifeline that the interaction holds already.
    velm::meta::Property const owned = package().Interaction_ownedLifelines();
    lifeline->basicSetContainer(interaction.impl(), owned, owned->getIndex());
    // The hold has to be in place before the proxy is added and the set is read. A held getter
    // leaves the proxy unresolved and the set counts no elements; once the count is back at 0, the
    // next getter resolves it.
    model->resolutionHoldCount() = 1;
    interaction->getOwnedLifelinesMutable().addProxy(
        sdl::Lifeline(static_cast<sdl::Lifeline::Impl*>(proxy.impl())));
    EXPECT_EQ(interaction->getOwnedLifelines().size(), 0u) << "held: the proxy stays unresolved";
    model->resolutionHoldCount() = 0;
    EXPECT_TRUE(interaction->getOwnedLifelines().contains(lifeline));
}

TEST_F(ModelClasses, ReflectiveWritesOfSingleReferences) {
    sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {}), other = sdl::Lifeline::create(model, {});
    velm::ModelElement const proxy =
        model->createProxy(sdl::Lifeline::metaClass(), lifeline->getPersistentProxyId(model.operator->()));
    sdl::MessageEvent const event = sdl::MessageEvent::create(model, {});
    velm::meta::Property const covered = package().MessageEvent_coveredLifeline();
    // Under NO_PROXY_RESOLVE a stored proxy is dropped before the write, not resolved by its comparison.
    event->basicSetCoveredLifeline(sdl::Lifeline(static_cast<sdl::Lifeline::Impl*>(proxy.impl())));
    {
        // The log is kept to this block so that it counts the one write. Had the stored proxy been
        // resolved first, it would have equalled the new value and no change set would have
        // appeared.
        Counter counter(model);
        event->setPropertyValue(covered, velm::Value::createElementValue(covered, lifeline),
                                Tag::NO_PROXY_RESOLVE);
        EXPECT_EQ(counter.sets.size(), 1u) << "the write is a change, not a resolution found equal";
    }
    EXPECT_EQ(event->getPropertyValue(covered, Tag::NO_PROXY_RESOLVE).getValue<velm::ModelElement>().impl(),
              lifeline.impl());
    event->setPropertyValue(covered, velm::Value::createElementValue(covered, other), Tag::FULL_ACCESS);
    EXPECT_EQ(event->getCoveredLifeline().impl(), other.impl());
    // A Value without payload clears the reference.
    velm::Value empty;
    empty.m_type = covered->getType();
    empty.m_kind = 1;
    event->setPropertyValue(covered, empty, Tag::FULL_ACCESS);
    EXPECT_FALSE(event->hasCoveredLifeline());
}

TEST_F(ModelClasses, CreatingWithoutAModelIsRefused) {
    // An empty model handle is refused with an exception, so create does not hand back an element
    // that belongs to no model.
    EXPECT_THROW(sdl::Lifeline::create(velm::Model(), {}), Raised<velm::messages::CannotCreateWithoutModel>);
}

// A Value that stands for a collection keeps what owns the collection: the element, or the record's copy.
TEST_F(ModelClasses, ACollectionValueOutlivesItsOwnerHandles) {
    velm::Value live;
    velm::Value old;
    {
        sdl::Interaction interaction = sdl::Interaction::create(model, {});
        Counter counter(model);
        {
            // Creating the lifeline and adding it would be two change sets. The transaction joins
            // them into one, which is why sets[0] below holds the interaction's record.
            auto t = model->beginTransaction(false);
            interaction->getOwnedLifelinesMutable().add(sdl::Lifeline::create(model, {}));
            t.commit();
        }
        ASSERT_EQ(counter.sets.size(), 1u);
        // Looks up the interaction's record in the set. Were there none, old would keep no payload
        // and the assertion after the block would fail.
        for (auto const& [element, record] : counter.sets[0].modified)
            if (element.impl() == interaction.impl())
                old = record->getOldValue(package().Interaction_ownedLifelines(), Tag::FULL_ACCESS);
        live = interaction->getPropertyValue(package().Interaction_ownedLifelines(), Tag::FULL_ACCESS);
        interaction->destroy();
    }
    // By now the interaction is destroyed, and its handle and the log are out of scope. The
    // payloads can still be read because each Value holds on to the owner of its collection;
    // without that, these pointers would dangle.
    ASSERT_NE(live.m_payload, nullptr);
    ASSERT_NE(old.m_payload, nullptr);
    EXPECT_TRUE(static_cast<velm::ReferenceCollection*>(old.m_payload)->empty()) << "it was empty before";
    velm::Value const copy = live;
    EXPECT_EQ(static_cast<velm::ReferenceCollection*>(copy.m_payload)->getCollectionProperty(),
              package().Interaction_ownedLifelines());
}

} // namespace
