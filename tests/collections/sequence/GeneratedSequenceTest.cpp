/*
 * Checks the typed element sequences of velm, first as the factory hands them out and then as
 * built directly. The first test needs a live model and an owning fragment, because it adds real
 * elements; the second constructs its sequences with null pointers and only queries them.
 */
#include "collections/Collections.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace sdl = sequencediagram::lang::syntax;

using testsupport::package;

TEST(GeneratedSequence, FactoryMakesSequencesOfTheClassWithoutOpposite) {
    velm::Model const model = velm::Model::create();
    sdl::SeqCompositeFragment const owner = sdl::SeqCompositeFragment::create(model, {});
    std::unique_ptr<velm::AbstractOwnedCollection> lifelines(velm::createReferenceCollection<sdl::Lifeline>(
        owner, package().CompositeFragment_explicitLifelines()));
    // The factory result is held as the abstract base, so this cast both checks the concrete
    // element type and opens the typed interface. The unique_ptr keeps ownership; the raw pointer
    // must not outlive it.
    auto* sequence = dynamic_cast<velm::ElementSequence<sdl::Lifeline>*>(lifelines.get());
    ASSERT_NE(sequence, nullptr);
    EXPECT_TRUE(sequence->empty());
    EXPECT_FALSE(sequence->isUnique());
    EXPECT_EQ(sequence->getCollectionType(), sdl::Lifeline::metaClass());
    EXPECT_EQ(sequence->getOppositeProperty(), nullptr);

    sdl::Lifeline const member = sdl::Lifeline::create(model, {});
    sequence->add(member);
    // Adding the same member again is deliberate: a non-unique sequence keeps both entries, so the
    // size is 2, not 1.
    sequence->add(member);
    EXPECT_EQ(sequence->size(), 2u);
    EXPECT_TRUE(sequence->contains(member));
    sequence->erase(sequence->begin(), sequence->end());
    EXPECT_TRUE(sequence->empty());

    // Same owner, different property: this sequence must report itself unique, unlike the
    // lifelines one.
    std::unique_ptr<velm::AbstractOwnedCollection> operands(
        velm::createReferenceCollection<sdl::Operand>(owner, package().CompositeFragment_operands()));
    auto* unique = dynamic_cast<velm::ElementSequence<sdl::Operand>*>(operands.get());
    ASSERT_NE(unique, nullptr);
    EXPECT_TRUE(unique->isUnique());
    EXPECT_EQ(unique->getOppositeProperty(), nullptr) << "a factory-made sequence keeps no opposite";
    EXPECT_EQ(unique->getCollectionType(), sdl::Operand::metaClass());
}

TEST(GeneratedSequence, EverySequenceOfAnAbstractClassIsEmptyAtFirst) {
    velm::ElementSequence<sdl::NamedElement> named(nullptr, package().NamedElement_backendElements(), nullptr,
                                                   true);
    velm::ElementSequence<sdl::CompositeFragment> fragments(nullptr, package().CompositeFragment_operands(),
                                                            nullptr, false);
    EXPECT_TRUE(named.empty());
    EXPECT_TRUE(fragments.empty());
    EXPECT_EQ(named.getCollectionType(), sdl::NamedElement::metaClass());
    // Reads the size through the untyped view, which must agree with the typed empty() above.
    EXPECT_EQ(fragments.getGenericInterface()->size(), 0u);
}

} // namespace
