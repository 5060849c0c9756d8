// The model digest sees every kind of state it must, and only that.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <velm/velm.hpp>

#include "tests/support/ModelDigest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using testsupport::ModelDigest;

// A small diagram: an interaction with two lifelines (one inside the other), a composite with two
// operands and a lifeline list, a message with a definition, a condition element with names.
class Digest : public ::testing::Test {
protected:
    Digest() {
        interaction->setName(u"i");
        // Only a goes straight into the interaction; b hangs below a. The moved-child case depends
        // on this nesting, since it takes b out of a and puts it into the interaction.
        interaction->getOwnedLifelinesMutable().add(a);
        b->setParent(a);
        composite->getOperandsMutable().add(first);
        composite->getOperandsMutable().add(second);
        // Both lifelines already have their place in the tree, so this list refers to them a
        // second time. It needs two different entries, or swapping them would leave nothing to
        // see.
        composite->getExplicitLifelinesMutable().add(a);
        composite->getExplicitLifelinesMutable().add(b);
        message->setDefinition(definition);
        condition->getElementFQNMutable().push_back(u"x");
        condition->getElementFQNMutable().push_back(u"y");
    }

    // Declared before the elements because members are initialised in declaration order and each
    // create call below takes the model.
    velm::Model model = velm::Model::create();
    sdl::Interaction interaction = sdl::Interaction::create(model, {});
    sdl::Lifeline a = sdl::Lifeline::create(model, {});
    sdl::Lifeline b = sdl::Lifeline::create(model, {});
    sdl::SeqCompositeFragment composite = sdl::SeqCompositeFragment::create(model, {});
    sdl::Operand first = sdl::Operand::create(model, {});
    sdl::Operand second = sdl::Operand::create(model, {});
    sdl::Message message = sdl::Message::create(model, {});
    sdl::MessageDefinition definition = sdl::MessageDefinition::create(model, {});
    sdl::ConditionElement condition = sdl::ConditionElement::create(model, {});
};

TEST_F(Digest, IsStableForAnUnchangedModelAndListsEveryElement) {
    ModelDigest const once(model);
    ModelDigest const twice(model);
    EXPECT_EQ(once, twice);
    EXPECT_EQ(once.text(), twice.text());
    EXPECT_EQ(once.hash(), twice.hash());
    // Lines are keyed by UUID, so equal counts mean one line per element, nine for this fixture.
    EXPECT_EQ(once.lines().size(), model->elementCount());
    // Reading sets and proxies for the digest changes nothing either.
    velm::ModelElement const proxy =
        model->createProxy(sdl::Lifeline::metaClass(), a->getPersistentProxyId(model.operator->()));
    interaction->getOwnedLifelinesMutable().addProxy(
        sdl::Lifeline(static_cast<sdl::Lifeline::Impl*>(proxy.impl())));
    // Taken first and compared with a later digest: had building this one resolved the proxy, the
    // two would differ. The search for the proxy text then shows that the stored form was still a
    // proxy.
    ModelDigest const withProxy(model);
    EXPECT_EQ(ModelDigest(model), withProxy);
    EXPECT_NE(withProxy.text().find("proxy("), std::string::npos);
}

TEST_F(Digest, SeesEachKindOfChangeOnTheElementsItTouches) {
    auto const uuid = [](velm::ModelElement const& e) { return ModelDigest::uuidText(*e.impl()); };
    using Uuids = std::set<std::string>;
    struct Case {
        char const* name;
        std::function<void()> change;
        // UUIDs of exactly those elements whose lines must differ; a line too many fails the case
        // just as a missing one does.
        Uuids touched;
    };
    // The UUID sets are computed here, while the fixture is untouched, but the lambdas run later
    // in the loop. Moving b touches three lines: the interaction gains it, a loses it, and b has a
    // new container. Removing the definition touches both the message and the definition that
    // loses its container.
    std::vector<Case> const cases = {
        {"an attribute", [&] { interaction->setName(u"j"); }, {uuid(interaction)}},
        {"an enumeration",
         [&] { definition->setDefinitionType(sdl::MessageType::MESSAGE); },
         {uuid(definition)}},
        {"a reordered sequence",
         [&] {
             // From [first, second], the erase leaves [second] and the add gives [second, first].
             // Membership and container end as they began, so the composite alone is expected to
             // change.
             auto& operands = composite->getOperandsMutable();
             operands.erase(operands.begin());
             operands.add(first);
         },
         {uuid(composite)}},
        {"a reordered reference list",
         [&] {
             auto& lifelines = composite->getExplicitLifelinesMutable();
             lifelines.erase(lifelines.begin());
             lifelines.add(a);
         },
         {uuid(composite)}},
        {"a reordered attribute list",
         [&] {
             // [x, y] becomes [y] and then [y, x]: the same strings in another order.
             auto& names = condition->getElementFQNMutable();
             names.erase(names.begin());
             names.push_back(u"x");
         },
         {uuid(condition)}},
        {"a moved child",
         [&] { interaction->getOwnedLifelinesMutable().add(b); },
         {uuid(interaction), uuid(a), uuid(b)}},
        {"a removed containment",
         [&] { message->setDefinition(sdl::MessageDefinition()); },
         {uuid(message), uuid(definition)}},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        ModelDigest const before(model);
        {
            // Not committed, so leaving the inner block rolls the change back. Each case therefore
            // starts from the fixture's state, and the digest of the change has to be taken before
            // the block ends.
            auto undone = model->beginTransaction(false);
            k.change();
            ModelDigest const after(model);
            EXPECT_EQ(ModelDigest::changed(before, after), k.touched)
                << ModelDigest::difference(before, after);
            EXPECT_NE(before.hash(), after.hash());
        }
        // Must stay outside the block, as the transaction has to be gone before the model can
        // equal its earlier digest.
        EXPECT_EQ(ModelDigest(model), before) << "rolled back";
    }
}

TEST_F(Digest, SetsAreReadInAStableOrderAndAProxyIsShownWithItsId) {
    // The same members entered in another order give the same text.
    velm::Model other = velm::Model::create();
    ModelDigest const before(model);
    interaction->getOwnedLifelinesMutable().add(b);
    // Copied into a string because the digest is a temporary; a reference into its lines would
    // dangle after this statement.
    std::string const oneOrder = ModelDigest(model).lines().at(ModelDigest::uuidText(*interaction.impl()));
    interaction->getOwnedLifelinesMutable().erase(interaction->getOwnedLifelinesMutable().begin(),
                                                  interaction->getOwnedLifelinesMutable().end());
    b->setParent(sdl::Lifeline());
    // Now b enters first and a second, the reverse of the first time, when a was already there as
    // b was added.
    interaction->getOwnedLifelinesMutable().add(b);
    interaction->getOwnedLifelinesMutable().add(a);
    EXPECT_EQ(ModelDigest(model).lines().at(ModelDigest::uuidText(*interaction.impl())), oneOrder);

    // A proxy of an element of another model is a line of its own with the id it stands for.
    sdl::Lifeline const elsewhere = sdl::Lifeline::create(other, {});
    velm::ModelElement const proxy =
        model->createProxy(sdl::Lifeline::metaClass(), elsewhere->getPersistentProxyId(model.operator->()));
    sdl::MessageEvent const event = sdl::MessageEvent::create(model, {});
    // The cast fits because the proxy was created with the Lifeline meta class; createProxy itself
    // returns the untyped handle.
    event->basicSetCoveredLifeline(sdl::Lifeline(static_cast<sdl::Lifeline::Impl*>(proxy.impl())));
    ModelDigest const digest(model);
    std::string const& line = digest.lines().at(ModelDigest::uuidText(*proxy.impl()));
    // Two UUIDs are in play: the line is found under the proxy's own, while its text carries that
    // of the element it stands for. The event's reference, as stored, shows the proxy's own.
    EXPECT_NE(line.find("proxy(" + ModelDigest::uuidText(*elsewhere.impl())), std::string::npos) << line;
    EXPECT_NE(digest.lines()
                  .at(ModelDigest::uuidText(*event.impl()))
                  .find("coveredLifeline=" + ModelDigest::uuidText(*proxy.impl())),
              std::string::npos);
}

// Seen through, a reference to a proxy reads as one to the element the proxy names, of this model or
// of another, and the proxies' own lines go: a resolution changes nothing there, but as stored it does.
TEST_F(Digest, SeenThroughAProxyReadsAsTheElementItNames) {
    using Proxies = ModelDigest::Proxies;
    velm::Model const other = velm::Model::create();
    sdl::Lifeline const elsewhere = sdl::Lifeline::create(other, {});
    // The first pass uses a target in the same model, the second one in another model.
    for (sdl::Lifeline const& target : {a, elsewhere}) {
        sdl::MessageEvent const event = sdl::MessageEvent::create(model, {});
        sdl::Lifeline const proxy(static_cast<sdl::Lifeline::Impl*>(
            model->createProxy(sdl::Lifeline::metaClass(), target->getPersistentProxyId(model.operator->()))
                .impl()));
        event->basicSetCoveredLifeline(proxy);
        ModelDigest const stored(model), seen(model, Proxies::SeenThrough);
        // The proxy is still reported here although its line is left out of the lines.
        EXPECT_EQ(seen.proxies(), std::set<std::string>{ModelDigest::uuidText(*proxy.impl())});
        EXPECT_FALSE(seen.lines().count(ModelDigest::uuidText(*proxy.impl())));
        // Puts the target where the proxy was, as a resolution would. The seen-through digest must
        // stay equal, while the stored one changes because the event's line named the proxy.
        event->basicSetCoveredLifeline(target);
        EXPECT_EQ(ModelDigest(model, Proxies::SeenThrough), seen)
            << ModelDigest::difference(seen, ModelDigest(model, Proxies::SeenThrough));
        EXPECT_NE(ModelDigest(model), stored);
        // Clears the model for the next pass, whose check expects a set holding just its own
        // proxy.
        proxy->destroy();
        event->destroy();
    }
}

TEST_F(Digest, ADestroyedElementThatIsStillReferredToIsListedAsDead) {
    sdl::MessageEvent const event = sdl::MessageEvent::create(model, {});
    sdl::Lifeline const covered = sdl::Lifeline::create(model, {});
    event->setCoveredLifeline(covered);
    ModelDigest const before(model);
    covered->destroy();
    ModelDigest const after(model);
    // A plain reference keeps a destroyed target of its own model.
    std::string const uuid = ModelDigest::uuidText(*covered.impl());
    // Fatal on failure, because the lookup that follows would throw if the line were absent.
    ASSERT_TRUE(after.lines().count(uuid));
    EXPECT_EQ(after.lines().at(uuid), "dead sequencediagram.lang.syntax.Lifeline");
    // The event's line is unchanged, as it still refers to the same UUID; the target's line alone
    // turns from a live one into a dead one.
    EXPECT_EQ(ModelDigest::changed(before, after), std::set<std::string>{uuid})
        << ModelDigest::difference(before, after);
}

} // namespace
