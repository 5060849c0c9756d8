/*
 * Tests putting already constructed elements into collections through the host's add method.
 * Elements and collection objects are made on the host side, add is invoked on the collection, and
 * the result is then checked on the native elements behind the host objects. The first test covers
 * a set and a sequence that contain their elements; the second covers refused inputs and checks
 * that a refusal changes neither the collection nor the element offered.
 */
#include "ScriptingTest.hpp"

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

using namespace scripting_test;

namespace {

// "add" of the framework's element collections: a script puts an element it constructed into a
// collection whose class is abstract, so that no createInto method makes the element there.
class CollectionAddTest : public ModelFixture {
protected:
    void add(kvaArray_tag* collection, kvaArray_tag* element) {
        (void)kobs::invokeOn(collection, "add", {element}, 0);
    }
};

TEST_F(CollectionAddTest, ContainmentsTakeTheElementInAndMakeTheOwnerItsContainer) {
    // A set (an operand's composite fragments) and a sequence (an interaction's timing constraints).
    Array const operand = make("Operand");
    // Constructed directly in the model, so it has no container until add gives it one.
    Array const alt = make("AltCompositeFragment");
    Array const fragments(kobs::getProperty(operand.get(), "compositeFragments"));
    ASSERT_EQ(kvaGetClassName(fragments.get()), "velm.Set");
    add(fragments.get(), alt.get());
    sd::Operand const owner = element<sd::Operand>(operand.get());
    ASSERT_EQ(owner->getCompositeFragments().size(), 1u);
    sd::AltCompositeFragment const fragment = element<sd::AltCompositeFragment>(alt.get());
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->container(), velm::ModelElement(owner));

    Array const interaction = make("Interaction");
    Array const constraints(kobs::getProperty(interaction.get(), "timingConstraints"));
    ASSERT_EQ(kvaGetClassName(constraints.get()), "velm.Sequence");
    // Two different subclasses of the collection's abstract element class, so acceptance cannot
    // depend on an exact class match.
    Array const first = make("DurationConstraint"), second = make("InstantConstraint");
    add(constraints.get(), first.get());
    add(constraints.get(), second.get());
    sd::Interaction const native = element<sd::Interaction>(interaction.get());
    ASSERT_EQ(native->getTimingConstraints().size(), 2u);
    // Index 1 holds the element added last, which shows that a sequence appends.
    EXPECT_EQ(sd::TimingConstraint(native->getTimingConstraintsMutable().at(1)),
              element<sd::TimingConstraint>(second.get()));
    // Operand, alt fragment, interaction and two constraints make 5: add moves the given element
    // and makes no copy.
    EXPECT_EQ(model->elementCount(), 5u);
}

TEST_F(CollectionAddTest, RefusesWhatIsNoLiveElementOfTheCollectionsClass) {
    Array const operand = make("Operand");
    Array const fragments(kobs::getProperty(operand.get(), "compositeFragments"));
    Array const lifeline = make("Lifeline");
    Array const dead = make("SeqCompositeFragment");
    // Destroys the native element while its host object lives on, which gives add an object of a
    // fitting class with no live element behind it.
    element<sd::SeqCompositeFragment>(dead.get())->destroy();
    sd::Operand const owner = element<sd::Operand>(operand.get());

    expectFrameworkError([&] { add(fragments.get(), lifeline.get()); }, "CannotAddIncompatibleTypes");
    velm::Model const other = velm::Model::create();
    Array const otherModel(velm::kbi::modelObject(other));
    // The class fits the collection here, so the refusal can come from the foreign model alone.
    Array const stranger(kobs::construct(className("AltCompositeFragment"), {otherModel.get()}));
    expectFrameworkError([&] { add(fragments.get(), stranger.get()); }, "CannotCreateCrossModelAssociation");
    Array const none = empty();
    expectFrameworkError([&] { add(fragments.get(), none.get()); }, "InvalidValue");
    expectFrameworkError([&] { add(fragments.get(), dead.get()); }, "InvalidValue");
    EXPECT_EQ(owner->getCompositeFragments().size(), 0u);
    // The refused lifeline must still be alive and without a container: add has to check the class
    // before it detaches anything.
    sd::Lifeline const refused = element<sd::Lifeline>(lifeline.get());
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isTopLevel());

    // The method called with a first input that is bound to no collection.
    kobs::KOBMethodInfo* method = kobs::KOBClass::getClass(name("velm.Set"))->findMethod("add");
    ASSERT_NE(method, nullptr);
    int count = 0;
    // The first input stands for the object the method is called on. An operand is bound to an
    // element, but not to a collection, and this is reported as a host error rather than a
    // framework error.
    kvaArray_tag* inputs[2] = {operand.get(), lifeline.get()};
    expectHostError([&] { method->invoke(nullptr, &count, nullptr, 2, inputs); }, "InvalidHandle");
}

} // namespace
