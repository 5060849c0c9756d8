// What a rollback, a move or a destruction does to the links that reach past the elements it touches:
// references to elements whose creation was undone, containers that are no longer alive, children
// held by a single containment without opposite, proxies held by a destroyed element, and what the
// change set says of a child's container references after such moves.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <velm/velm.hpp>

#include "tests/support/ChangeLog.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using testsupport::Raised;

// GoogleTest builds a new fixture for each test, so no test sees elements, links or transactions
// left by another. The model is made with the fixture object and the package instance is fetched
// in SetUp, so both exist before a test body creates its first element.
class UpkeepRollback : public ::testing::Test {
protected:
    void SetUp() override { (void)sdl::MetaPackageSequencediagram_lang_syntax::getInstance(); }
    velm::Model model = velm::Model::create();
};

// An element made in a transaction that was rolled back.
template <class X>
X undone(velm::Model const& model) {
    // The returned handle is made before this local is destroyed. With no commit, the destructor
    // then rolls the creation back, so the caller gets a handle whose impl pointer is still set
    // while the element itself is not alive.
    velm::Transaction transaction = model->beginTransaction(false);
    return X::create(model, {});
}

TEST_F(UpkeepRollback, AReferenceToAnElementWhoseCreationWasUndoneComesBackWithARollback) {
    sdl::InteractionReference const f1 = sdl::InteractionReference::create(model, {});
    sdl::InteractionReference const f2 = sdl::InteractionReference::create(model, {});
    sdl::InteractionReference const d = undone<sdl::InteractionReference>(model);
    // The write happens outside a transaction and stores the dead target as it is. The getter then
    // hides it, which makes what is stored and what is read differ from here on.
    f1->setPreviousImpl(d);
    EXPECT_FALSE(f1->getPreviousImpl()) << "a target whose creation was undone reads as none";
    {
        velm::Transaction transaction = model->beginTransaction(false);
        // The undo entry for this write has to hold the stored target and not the getter's answer.
        // Had it kept none, the rollback would leave the reference empty and the comparison with d
        // below would fail.
        f1->setPreviousImpl(f2);
        EXPECT_EQ(f1->getPreviousImpl(), f2);
    }
    // The typed getter answers none both for a dead target and for an empty reference. Reading the
    // property with NO_PROXY_RESOLVE gives the stored handle itself, which tells the two apart.
    velm::ModelElement const stored =
        f1->getPropertyValue(
              sdl::MetaPackageSequencediagram_lang_syntax::getInstance()->Fragment_previousImpl(),
              velm::ModelElement::Impl::ReflectionPrivateTag::NO_PROXY_RESOLVE)
            .getValue<velm::ModelElement>();
    // Impl pointers are compared, so the check asks which object is stored and not whether it is
    // alive.
    EXPECT_EQ(stored.impl(), d.impl()) << "the rollback brings the stored target back";
    // Writing none lets go of it.
    f1->setPreviousImpl({});
    EXPECT_EQ(f1->getPropertyValue(
                    sdl::MetaPackageSequencediagram_lang_syntax::getInstance()->Fragment_previousImpl(),
                    velm::ModelElement::Impl::ReflectionPrivateTag::NO_PROXY_RESOLVE)
                  .getValue<velm::ModelElement>()
                  .impl(),
              nullptr);
}

// Elements made inside an open transaction change without records only while a rollback that
// reaches the change also undoes their creation: a nested level that rolls back restores them.
TEST_F(UpkeepRollback, AChangeOfANewElementInANestedLevelIsUndoneWhileTheElementStays) {
    // Both elements are created inside this level, so undoing the inner levels below does not undo
    // their creation.
    velm::Transaction outer = model->beginTransaction(false);
    sdl::InteractionReference const f1 = sdl::InteractionReference::create(model, {});
    sdl::InteractionReference const f2 = sdl::InteractionReference::create(model, {});
    // Next and previous are opposites: this one call also makes f1 the previous of f2, which the
    // checks after the inner rollback rely on.
    f1->setNextImpl(f2);
    {
        velm::Transaction inner = model->beginTransaction(false);
        // The link is cleared from one side and made again from the other, so the rollback has two
        // opposed steps to undo in reverse order. The name is the value that stands at something
        // else when the level ends, \"inner\" against the empty text at its start.
        f1->setNextImpl({});
        f2->setPreviousImpl(f1);
        f2->setName(u"inner");
    }
    EXPECT_EQ(f1->getNextImpl(), f2);
    EXPECT_EQ(f2->getPreviousImpl(), f1);
    EXPECT_EQ(f2->getName(), u"");
    {
        velm::Transaction inner = model->beginTransaction(false);
        f2->setNextImpl(f1);
        // A nested commit hands the change to the outer level, so it must survive the end of this
        // block without being final yet.
        inner.commit();
    }
    EXPECT_EQ(f2->getNextImpl(), f1);
    outer.commit();
    EXPECT_TRUE(f1 && f2);
    // The links now form a ring: f1 has f2 as next, and f2 has f1 as next. Each element is
    // therefore also the previous of the other, and the outer commit has to keep both directions.
    EXPECT_EQ(f1->getPreviousImpl(), f2);
}

TEST_F(UpkeepRollback, AContainerThatIsNoLongerAliveIsRefusedBeforeAnythingChanges) {
    sdl::Message const alive = sdl::Message::create(model, {});
    sdl::FormalGate const gate = sdl::FormalGate::create(model, {});
    // Places the gate in the end slot of the living message, so there is an existing containment
    // that a refused move could damage.
    alive->setEnd(gate);
    sdl::Message const destroyed = sdl::Message::create(model, {});
    destroyed->destroy();
    // The two entries are dead for different reasons: one was created for good and then destroyed,
    // the other had its creation rolled back. Both must be refused in the same way.
    for (sdl::Message const& dead : {destroyed, undone<sdl::Message>(model)}) {
        // Accepting the call would move the gate out of its present message and into the start of
        // the dead one. The liveness test has to come before the gate is detached, or the
        // exception would leave it without a container.
        EXPECT_THROW(gate->setStartMessage(dead), Raised<velm::messages::CannotAddNonExistentObject>);
        // The containment is checked from three sides: the generic container, the slot of the
        // message, and the gate's own reference back. A half-done move would show in at least one
        // of them.
        EXPECT_EQ(gate->container().impl(), alive.impl());
        EXPECT_EQ(alive->getEnd(), gate);
        EXPECT_EQ(gate->getEndMessage(), alive);
    }
}

TEST_F(UpkeepRollback, AChildMovedOutOfASingleContainmentWithoutOppositeLeavesItsOldContainer) {
    sdl::MessageDefinition const d = sdl::MessageDefinition::create(model, {});
    sdl::AltOperandInfo const o = sdl::AltOperandInfo::create(model, {});
    sdl::ConditionConstraint const c = sdl::ConditionConstraint::create(model, {});
    // The constraint has no property that points back to its holder, so the old slot can be found
    // only through the container that the element itself records.
    d->setConstraint(c);
    {
        velm::Transaction transaction = model->beginTransaction(false);
        // Nothing is called on d here, yet its slot must empty: an element sits in one container,
        // and setting it elsewhere has to clear the place it came from.
        o->setConstraint(c);
        EXPECT_FALSE(d->getConstraint());
        EXPECT_EQ(o->getConstraint(), c);
        EXPECT_EQ(c->container().impl(), o.impl());
    }
    // The rollback has three things to put back: the slot of d, the empty slot of o, and the
    // container recorded by the constraint. Missing one would leave two holders or a container
    // that does not list its child.
    EXPECT_EQ(d->getConstraint(), c);
    EXPECT_FALSE(o->getConstraint());
    EXPECT_EQ(c->container().impl(), d.impl());
}

TEST_F(UpkeepRollback, AProxyHeldByADestroyedElementLeavesItAndComesBackWithARollback) {
    sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
    // No element with this id is created in the test, so the proxy has nothing to resolve to and
    // stays a proxy throughout.
    velm::ModelElement const proxy = model->createProxy(
        sdl::BackendElement::metaClass(), velm::ProxyId(u"00000000-0000-4000-8000-00000000beef", u""));
    // The collection takes a typed handle, while createProxy answers a general one. The cast
    // relies on the proxy having been made for the metaclass of BackendElement.
    lifeline->getBackendElementsMutable().add(
        sdl::BackendElement(static_cast<sdl::BackendElement::Impl*>(proxy.impl())));
    ASSERT_EQ(proxy->container().impl(), lifeline.impl());
    {
        velm::Transaction transaction = model->beginTransaction(false);
        lifeline->destroy();
        // The flag is read before the rollback: destroying the lifeline must let go of the proxy
        // and not destroy it along with its container.
        EXPECT_TRUE(proxy->m_alive);
        EXPECT_FALSE(proxy->container().impl()) << "a proxy is not left inside a dead element";
    }
    // The later checks go through the lifeline, so the test stops here if the rollback did not
    // bring it back.
    ASSERT_TRUE(lifeline);
    EXPECT_EQ(proxy->container().impl(), lifeline.impl());
    EXPECT_EQ(lifeline->getBackendElements().size(), 1u);
}

// A single reference that a read resolves in a transaction holds the proxy again after a rollback:
// the element it found may be one that the transaction made, and the reference would otherwise keep
// a dead element in place of the proxy for good.
TEST_F(UpkeepRollback, AResolutionOfASingleReferenceRollsBackToTheProxy) {
    auto const& meta = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    // Each row is one way in which a read can replace a stored proxy by the real element. The loop
    // below runs the same steps for each, so another resolving read needs only another row.
    struct Case {
        char const* name;
        velm::meta::Class type;
        velm::meta::Property property;
        // These are plain function pointers, so the lambdas in the table cannot capture anything.
        // That is why they fetch the package instance again and do not use the local meta.
        velm::ModelElement (*holder)(velm::Model const&);
        velm::ModelElement (*make)(velm::Model const&, boost::uuids::uuid const&);
        // Resolves the reference of `holder` and answers the element it now refers to.
        velm::ModelElement::Impl* (*read)(velm::ModelElement const& holder, velm::ModelElement const& made);
    } const cases[] = {
        {"typed getter", sdl::Lifeline::metaClass(), meta.MessageEvent_coveredLifeline(),
         [](velm::Model const& m) -> velm::ModelElement { return sdl::MessageEvent::create(m, {}); },
         [](velm::Model const& m, boost::uuids::uuid const& u) -> velm::ModelElement {
             return sdl::Lifeline::create(m, u);
         },
         [](velm::ModelElement const& h, velm::ModelElement const&) -> velm::ModelElement::Impl* {
             return static_cast<sdl::MessageEvent::Impl*>(h.impl())->getCoveredLifeline().impl();
         }},
        {"proxy test of the upkeep", sdl::FormalGate::metaClass(), meta.ActualGate_formal(),
         [](velm::Model const& m) -> velm::ModelElement { return sdl::ActualGate::create(m, {}); },
         [](velm::Model const& m, boost::uuids::uuid const& u) -> velm::ModelElement {
             return sdl::FormalGate::create(m, u);
         },
         [](velm::ModelElement const& h, velm::ModelElement const& made) -> velm::ModelElement::Impl* {
             // The question put to the holder is itself what resolves the reference. The value is
             // then read without resolving, so the answer shows what the test stored and not what
             // a second resolution would find.
             EXPECT_TRUE(h->inverseContainsProxyTo(
                 made, sdl::MetaPackageSequencediagram_lang_syntax::getInstance()->ActualGate_formal()));
             return h
                 ->getPropertyValue(
                     sdl::MetaPackageSequencediagram_lang_syntax::getInstance()->ActualGate_formal(),
                     velm::ModelElement::Impl::ReflectionPrivateTag::NO_PROXY_RESOLVE)
                 .getValue<velm::ModelElement>()
                 .impl();
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The proxy and the element made later share this id, which is how the resolution finds
        // the element. A new id for each row keeps the rows from resolving to each other's
        // elements.
        boost::uuids::uuid const uuid = velm::ModelElement::Impl::generateNewUuid();
        std::string const text = boost::uuids::to_string(uuid);
        // The text of a uuid is only hexadecimal digits and hyphens, so widening it character by
        // character gives correct UTF-16.
        std::u16string const id(text.begin(), text.end());
        velm::ModelElement const holder = c.holder(model);
        velm::ModelElement const proxy = model->createProxy(c.type, velm::ProxyId(id, u""));
        // Stores the proxy itself. No element with this id exists yet, so the reference starts out
        // unresolved.
        holder->setPropertyValue(c.property, velm::Value::createElementValue(c.property, proxy),
                                 velm::ModelElement::Impl::ReflectionPrivateTag::NO_PROXY_RESOLVE);
        // Reads what the holder stores without resolving it. A resolving read here would cause the
        // very change that the checks look for.
        auto const stored = [&] {
            return holder
                ->getPropertyValue(c.property,
                                   velm::ModelElement::Impl::ReflectionPrivateTag::NO_PROXY_RESOLVE)
                .getValue<velm::ModelElement>()
                .impl();
        };
        // Listening starts after the holder and the proxy are set up, so their creation does not
        // count among the sets checked at the end.
        testsupport::ChangeLog log(model);
        {
            velm::Transaction transaction = model->beginTransaction(false);
            // The element and the resolution belong to the same transaction. When the block ends
            // without a commit both are undone, and a reference left resolved would point at this
            // dead element.
            velm::ModelElement const made = c.make(model, uuid);
            EXPECT_EQ(c.read(holder, made), made.impl());
            EXPECT_EQ(stored(), made.impl());
        }
        EXPECT_EQ(stored(), proxy.impl()) << "the rollback gives the proxy back";
        // Committed, the resolution stays, and no change set names the holder for it.
        velm::Transaction transaction = model->beginTransaction(false);
        // The second round starts from the proxy that the rollback restored and makes a new
        // element with the same id, so the reference can be resolved once more.
        velm::ModelElement const made = c.make(model, uuid);
        EXPECT_EQ(c.read(holder, made), made.impl());
        transaction.commit();
        EXPECT_EQ(stored(), made.impl());
        // The rolled back round adds no set, so the only one comes from the commit. The element
        // made there is a creation and not a modification, which leaves the modified list empty.
        ASSERT_EQ(log.sets.size(), 1u);
        EXPECT_TRUE(log.sets[0].modified.empty());
        made->destroy();
    }
}

// The change record of `element` in the only change set `log` heard, or null.
velm::ModelElement::Impl::Storage const* recordOf(testsupport::ChangeLog const& log,
                                                  velm::ModelElement const& element) {
    // Exactly one set is required, so a test that causes none or several gets null and fails at
    // its own null check and not on a record of the wrong set.
    if (log.sets.size() != 1)
        return nullptr;
    auto const& modified = log.sets[0].modified;
    auto const found =
        std::find_if(modified.begin(), modified.end(), [&](auto const& m) { return m.element == element; });
    // The pointer is borrowed from the set inside the log, so use it only while that log lives and
    // its sets are unchanged.
    return found == modified.end() ? nullptr : found->record.get();
}

TEST_F(UpkeepRollback, AChildKeepsTheContainerItBeganInWhenAnotherOfItsContainerReferencesIsRecorded) {
    auto const& meta = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    sdl::Message const message = sdl::Message::create(model, {});
    sdl::MessageEnd const end = sdl::MessageEnd::create(model, {});
    testsupport::ChangeLog log(model);
    {
        velm::Transaction outer = model->beginTransaction(false);
        // This is the one change meant to remain: the start message of the end goes from none to
        // message.
        message->setStart(end);
        {
            // Recording the end reference while the element sits in the start must not make the
            // start its old container; the rollback puts it back in the start.
            velm::Transaction inner = model->beginTransaction(false);
            // Moves the element from the start slot to the end slot of the same message, which
            // touches both of its container references. With no commit, the move is undone when
            // the block ends.
            message->setEnd(end);
        }
        outer.commit();
    }
    ASSERT_EQ(end->getStartMessage(), message);
    auto const* record = recordOf(log, end);
    ASSERT_NE(record, nullptr) << "the child whose start message changed is in the change set";
    // Over the whole outer transaction the start message went from none to message, while the end
    // message went from none to message and back to none. Only the first counts as changed, and
    // its old value must be none.
    EXPECT_TRUE(record->isChanged(meta.MessageEnd_startMessage()->getIndex()));
    EXPECT_FALSE(record->isChanged(meta.MessageEnd_endMessage()->getIndex()));
    EXPECT_FALSE(record
                     ->getOldValue(meta.MessageEnd_startMessage(),
                                   velm::ModelElement::Impl::ReflectionPrivateTag::FULL_ACCESS)
                     .getValue<velm::ModelElement>());
}

TEST_F(UpkeepRollback, AContainerReferenceThatEndsAsItBeganIsNotChangedWhenTheChildMovedElsewhere) {
    auto const& meta = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    sdl::Message const first = sdl::Message::create(model, {});
    sdl::Message const second = sdl::Message::create(model, {});
    sdl::MessageEnd const end = sdl::MessageEnd::create(model, {});
    testsupport::ChangeLog log(model);
    {
        velm::Transaction transaction = model->beginTransaction(false);
        // The end message goes from none to first here and back to none on the next line, when the
        // move to second takes the element out of first. The start message goes from none to
        // second and is the only net change.
        first->setEnd(end);
        second->setStart(end);
        transaction.commit();
    }
    auto const* record = recordOf(log, end);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isChanged(meta.MessageEnd_startMessage()->getIndex()));
    EXPECT_FALSE(record->isChanged(meta.MessageEnd_endMessage()->getIndex()))
        << "the end message was none at both ends";
}

} // namespace

// A text set inside a transaction moves its old value into the undo log: each level's rollback brings
// back the text at its start, a commit reports the first text as the old value, and a text that ends
// as it began is no change. The texts are long enough to live on the heap.
TEST_F(UpkeepRollback, ATextSetInNestedLevelsComesBackLevelByLevelAndReportsItsFirstValue) {
    auto const name = sdl::MetaPackageSequencediagram_lang_syntax::getInstance()->NamedElement_name();
    std::u16string const first = u"the first name of this lifeline";
    std::u16string const second = u"the second name of this lifeline";
    std::u16string const third = u"the third name of this lifeline";
    sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
    lifeline->setName(first);
    testsupport::ChangeLog log(model);
    // Collects the old name from each change to the lifeline that was heard, then empties the log,
    // so each call reports only what happened since the previous one.
    auto oldNames = [&] {
        std::vector<std::u16string> found;
        for (velm::ChangeSet const& set : log.sets)
            for (auto const& [element, record] : set.modified)
                if (element.impl() == lifeline.impl())
                    found.push_back(
                        record->getOldValue(name, velm::ModelElement::Impl::ReflectionPrivateTag::FULL_ACCESS)
                            .getValue<std::u16string>());
        log.sets.clear();
        return found;
    };
    {
        velm::Transaction const outer = model->beginTransaction(false);
        lifeline->setName(second);
        {
            velm::Transaction const inner = model->beginTransaction(false);
            // The level ends on the text that stood before the outer transaction, while its own
            // start was second. A rollback that compared with the oldest text, or undid only one
            // of the two writes, would not give second.
            lifeline->setName(third);
            lifeline->setName(first);
            EXPECT_EQ(lifeline->getName(), first);
        }
        EXPECT_EQ(lifeline->getName(), second) << "the inner rollback restores the outer level's text";
        {
            velm::Transaction inner = model->beginTransaction(false);
            lifeline->setName(third);
            // The committed level merges into the outer one, whose rollback must still reach back
            // past third and second to first.
            inner.commit();
        }
        EXPECT_EQ(lifeline->getName(), third);
    }
    EXPECT_EQ(lifeline->getName(), first) << "the outer rollback restores the text at its start";
    EXPECT_TRUE(oldNames().empty());

    {
        velm::Transaction transaction = model->beginTransaction(false);
        lifeline->setName(second);
        // Two writes in one level give one record: its old value is first, the text before the
        // transaction, and not the second in between.
        lifeline->setName(third);
        transaction.commit();
    }
    EXPECT_EQ(lifeline->getName(), third);
    EXPECT_EQ(oldNames(), std::vector<std::u16string>{first});

    {
        velm::Transaction transaction = model->beginTransaction(false);
        // The lifeline enters this block named third. It goes to second here and back to third in
        // the nested level, so after the merge the oldest text and the final one are equal and no
        // record may remain.
        lifeline->setName(second);
        {
            velm::Transaction inner = model->beginTransaction(false);
            lifeline->setName(third);
            inner.commit();
        }
        transaction.commit();
    }
    EXPECT_EQ(lifeline->getName(), third);
    EXPECT_TRUE(oldNames().empty()) << "a text that ends as it began is no change";
}
