// The count of element implementations in memory, which every test program checks at its end.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <velm/velm.hpp>

#include <gtest/gtest.h>

namespace {

namespace sdl = sequencediagram::lang::syntax;

// Counts are compared with the value at the start, so elements still held elsewhere in the program
// do not matter. The handle kept is declared outside the inner scope to outlive both the model and
// the interaction's handle.
TEST(Lifetime, AnElementIsCountedUntilItsLastHandleGoesAlsoAfterItsModelEnds) {
    std::size_t const before = velm::ModelElement::Impl::liveCount();
    sdl::Lifeline kept;
    {
        velm::Model const model = velm::Model::create();
        sdl::Interaction const interaction = sdl::Interaction::create(model, {});
        kept = sdl::Lifeline::create(model, {});
        interaction->getOwnedLifelinesMutable().add(kept);
        EXPECT_EQ(velm::ModelElement::Impl::liveCount(), before + 2);
        kept->destroy();
        // Destroying the element makes the handle test false, yet the handle still holds the
        // implementation, so the count stays at two above the start.
        EXPECT_FALSE(kept);
        EXPECT_EQ(velm::ModelElement::Impl::liveCount(), before + 2) << "the handles still hold both";
    }
    EXPECT_EQ(velm::ModelElement::Impl::liveCount(), before + 1)
        << "the model and the interaction's handle are gone";
    // Assigning an empty handle releases the last hold on the lifeline.
    kept = sdl::Lifeline();
    EXPECT_EQ(velm::ModelElement::Impl::liveCount(), before);
}

TEST(Lifetime, TheMetamodelsElementsAreNotCounted) {
    std::size_t const before = velm::ModelElement::Impl::liveCount();
    // Asking for the metaclass makes sure the metamodel exists before the second count.
    EXPECT_TRUE(sdl::Lifeline::metaClass());
    EXPECT_EQ(velm::ModelElement::Impl::liveCount(), before);
}

} // namespace
