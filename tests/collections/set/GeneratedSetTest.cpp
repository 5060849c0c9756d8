// The sets of the package's own classes: made by their constructors' callers and by the collection
// factory, holding generated elements.

#include "collections/Collections.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using velm::ModelElement;

using testsupport::Raised;

using testsupport::package;

TEST(GeneratedSetTest, SetsOfGeneratedClassesHoldTheirElements) {
    velm::Model const model = velm::Model::create();
    velm::UnorderedElementSet<sdl::Lifeline> lifelines(nullptr, package().Interaction_ownedLifelines(),
                                                       nullptr);
    EXPECT_TRUE(lifelines.empty());
    EXPECT_EQ(lifelines.getCollectionType(), velm::meta::Type(sdl::Lifeline::metaClass()));

    sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
    EXPECT_TRUE(lifelines.add(lifeline).second);
    EXPECT_EQ(lifelines.getGenericInterface()->size(), 1U);
    EXPECT_TRUE(lifeline->isTopLevel()); // no owner, no upkeep

    // An Interaction is no Lifeline.
    sdl::Interaction const interaction = sdl::Interaction::create(model, {});
    try {
        lifelines.basicAdd(interaction);
        FAIL() << "an Interaction was stored as a Lifeline";
    } catch (Raised<velm::messages::CannotAddIncompatibleTypes> const& error) {
        auto const& arguments = error.GetBaseMsgIDObj().arguments();
        EXPECT_EQ(std::get<std::u16string>(arguments.at(0)), u"sequencediagram.lang.syntax.Interaction");
        EXPECT_EQ(std::get<std::u16string>(arguments.at(1)), u"sequencediagram.lang.syntax.Lifeline");
    }
    EXPECT_EQ(lifelines.size(), 1U);

    // A subclass's elements are members of a superclass's set.
    velm::UnorderedElementSet<sdl::NamedElement> named(nullptr, package().Interaction_ownedLifelines(),
                                                       nullptr);
    named.basicAdd(lifeline);
    named.basicAdd(interaction);
    EXPECT_EQ(named.size(), 2U);
    EXPECT_EQ(named.getCollectionType(), velm::meta::Type(sdl::NamedElement::metaClass()));
}

// The factory makes a set for an unordered property, without opposite, for the owner it is given.
TEST(GeneratedSetTest, FactoryMakesASetForAnUnorderedProperty) {
    velm::Model const model = velm::Model::create();
    sdl::Lifeline const owner = sdl::Lifeline::create(model, {});
    std::unique_ptr<velm::AbstractOwnedCollection> const made(
        velm::createReferenceCollection<sdl::Lifeline>(owner, package().Lifeline_children()));
    auto* const set = dynamic_cast<velm::UnorderedElementSet<sdl::Lifeline>*>(made.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getOwner(), owner.impl());
    EXPECT_EQ(set->getOppositeProperty(), nullptr);
    EXPECT_TRUE(set->empty());
    EXPECT_EQ(set->getCollectionType(), velm::meta::Type(sdl::Lifeline::metaClass()));

    // Without opposite, the containment makes the owner the member's container.
    sdl::Lifeline const child = sdl::Lifeline::create(model, {});
    set->add(child);
    EXPECT_EQ(child->container(), owner);
    set->basicClear();
    EXPECT_TRUE(set->empty());

    // A factory-made set for an owner that is no element keeps no other side.
    std::unique_ptr<velm::AbstractOwnedCollection> const loose(velm::createReferenceCollection<sdl::Message>(
        ModelElement(), package().Interaction_ownedLifelines()));
    auto* const messages = dynamic_cast<velm::UnorderedElementSet<sdl::Message>*>(loose.get());
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(messages->getOwner(), nullptr);
}

} // namespace
