// Composite fragments of every kind, the interaction reference, operands and operand infos: the kinds
// that the enumeration names, the containments and pairs between them, and what a proxy refuses.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"
#include "tests/support/PackageAccess.hpp"

#include <velm/meta/Registry.hpp>
#include <velm/velm.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using testsupport::Raised;

using testsupport::package;

// GoogleTest builds a new fixture object for each test, so no element or proxy id set in one test
// can reach another.
class CompositeFragments : public ::testing::Test {
protected:
    velm::Model model = velm::Model::create();

    // Turns an existing element into a proxy by giving it an id. The handle is const but the
    // element behind it is not, so other handles to the same element see the change too.
    static void makeProxy(velm::ModelElement const& e) { e->setProxyId(velm::ProxyId(u"elsewhere", u"")); }
};

// One concrete composite kind and one operand info kind per literal, named after it; any operand takes
// any kind of info.
TEST_F(CompositeFragments, EachLiteralNamesAConcreteKindOfFragmentAndOfInfo) {
    auto const& registry = velm::meta::MetaRegistry::getInstance();
    // The cast gives null if the data type behind the literals is not an enumeration. The
    // assertion after it ends the test before the pointer is used.
    auto const* literals =
        dynamic_cast<velm::meta::EnumImpl const*>(package().CompositeFragmentOpType().elementImpl());
    ASSERT_NE(literals, nullptr);
    EXPECT_EQ(literals->getLiterals().size(), 13u);
    sdl::Operand const operand = sdl::Operand::create(model, {});
    for (auto const& [name, literal] : literals->getLiterals()) {
        // The name is copied character by character into a narrow string, which keeps it intact
        // only while literal names are plain ASCII.
        std::string const kind(name.begin(), name.end());
        SCOPED_TRACE(kind);
        // Two passes per literal: a literal named Alt is looked up as AltCompositeFragment and as
        // AltOperandInfo. The pair holds the suffix as a char pointer, which is why it is wrapped
        // in a std::string before the comparison further down.
        for (auto const& [suffix, base] :
             {std::pair{"CompositeFragment", sdl::CompositeFragment::metaClass()},
              std::pair{"OperandInfo", sdl::OperandInfo::metaClass()}}) {
            velm::meta::Type const type =
                registry.getTypeByDottedName("sequencediagram.lang.syntax." + kind + suffix);
            ASSERT_TRUE(type);
            EXPECT_TRUE(type->conformsTo(base));
            // Having a builder factory is what counts as concrete here. The assertion also guards
            // the call of the factory on the next line.
            auto const factory = registry.getBuilderFactory(type);
            ASSERT_TRUE(factory) << "concrete";
            velm::ModelElement const made = factory(model)->create({});
            if (std::string(suffix) == "OperandInfo") {
                // The cast is unchecked and rests on the type conforming to OperandInfo, as tested
                // above. The same operand serves for the whole loop, so from the second literal on
                // the new info replaces one of another kind.
                operand->setOperandInfo(sdl::OperandInfo(static_cast<sdl::OperandInfo::Impl*>(made.impl())));
                EXPECT_EQ(operand->getOperandInfo().impl(), made.impl());
            }
        }
    }
}

TEST_F(CompositeFragments, OperandsAreUniqueAndKnowTheirFragmentLifelinesMayRepeat) {
    sdl::AltCompositeFragment const alt = sdl::AltCompositeFragment::create(model, {});
    sdl::Operand const operand = sdl::Operand::create(model, {});
    alt->getOperandsMutable().add(operand);
    // The second add of the same operand has no effect and raises nothing, so the size stays 1.
    alt->getOperandsMutable().add(operand);
    EXPECT_EQ(alt->getOperands().size(), 1u);
    EXPECT_EQ(operand->getParent().impl(), alt.impl());
    EXPECT_TRUE(operand->hasParent());

    sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
    alt->getExplicitLifelinesMutable().add(lifeline);
    // Explicit lifelines are a plain reference list, not a containment, so the same lifeline
    // counts twice.
    alt->getExplicitLifelinesMutable().add(lifeline);
    EXPECT_EQ(alt->getExplicitLifelines().size(), 2u);

    // Moving the operand to another fragment takes it out of the first one's list.
    sdl::ParCompositeFragment const par = sdl::ParCompositeFragment::create(model, {});
    operand->setParent(par);
    EXPECT_TRUE(alt->getOperands().empty());
    EXPECT_EQ(par->getOperands().size(), 1u);
}

TEST_F(CompositeFragments, TheRootFragmentAndItsInteractionReferToEachOther) {
    sdl::RootCompositeFragment const root = sdl::RootCompositeFragment::create(model, {});
    EXPECT_FALSE(root->hasInteraction());
    sdl::Interaction const interaction = sdl::Interaction::create(model, {});
    root->setInteraction(interaction);
    EXPECT_EQ(interaction->getRootFragment().impl(), root.impl());
    EXPECT_EQ(root->getInteraction().impl(), interaction.impl());

    sdl::RootCompositeFragment const other = sdl::RootCompositeFragment::create(model, {});
    // The pair is changed from the interaction's side. The old root is not touched directly, yet
    // it has to lose its interaction, because the link is one to one.
    interaction->setRootFragment(other);
    EXPECT_FALSE(root->hasInteraction());
    EXPECT_EQ(other->getInteraction().impl(), interaction.impl());
}

TEST_F(CompositeFragments, AnInfoMovesBetweenOperandsAndAConstraintIsOnlyReleased) {
    sdl::Operand const first = sdl::Operand::create(model, {}), second = sdl::Operand::create(model, {});
    sdl::AltOperandInfo const info = sdl::AltOperandInfo::create(model, {});
    EXPECT_EQ(info->getCondition(), u"");
    EXPECT_FALSE(info->hasConstraint() || info->hasOperand());
    sdl::LoopOperandInfo const earlier = sdl::LoopOperandInfo::create(model, {});
    first->setOperandInfo(earlier);
    // Set from the info's side while the operand is already occupied: the operand can hold one
    // info, so the earlier one has to give way.
    info->setOperand(first);
    EXPECT_EQ(first->getOperandInfo().impl(), info.impl());
    EXPECT_FALSE(earlier->hasOperand()) << "the info the operand held before lost its container";
    info->setOperand(second);
    EXPECT_FALSE(first->hasOperandInfo());
    EXPECT_EQ(second->getOperandInfo().impl(), info.impl());

    sdl::OptOperandInfo const opt = sdl::OptOperandInfo::create(model, {});
    sdl::ConditionConstraint const a = sdl::ConditionConstraint::create(model, {}),
                                   b = sdl::ConditionConstraint::create(model, {});
    opt->setConstraint(a);
    // Replacing a contained constraint takes the old one out of its container but leaves it alive,
    // now without a parent.
    opt->setConstraint(b);
    EXPECT_TRUE(a) << "the old constraint is not destroyed";
    EXPECT_TRUE(a->isTopLevel());
    EXPECT_EQ(b->container().impl(), opt.impl());
}

TEST_F(CompositeFragments, AProxyRefusesItsElementListsButNotItsStrings) {
    sdl::InteractionReference const reference = sdl::InteractionReference::create(model, {});
    EXPECT_FALSE(reference->hasGates());
    sdl::ConsiderCompositeFragment const consider = sdl::ConsiderCompositeFragment::create(model, {});
    sdl::Operand const operand = sdl::Operand::create(model, {});
    // The handles are converted to the common base type so that one loop can mark them. They still
    // refer to the same elements, so the typed handles below see proxies.
    for (velm::ModelElement const& e :
         {velm::ModelElement(reference), velm::ModelElement(consider), velm::ModelElement(operand)})
        makeProxy(e);
    EXPECT_THROW(reference->getGates(), Raised<velm::messages::CannotModifyProxy>);
    EXPECT_THROW(reference->getOperands(), Raised<velm::messages::CannotModifyProxy>);
    EXPECT_THROW(consider->getExplicitLifelines(), Raised<velm::messages::CannotModifyProxy>);
    EXPECT_THROW(operand->getMessages(), Raised<velm::messages::CannotModifyProxy>);
    EXPECT_THROW(operand->getCompositeFragments(), Raised<velm::messages::CannotModifyProxy>);
    // On this fragment the messages are strings, unlike the operand's messages above, which are
    // elements, so reading them is allowed on a proxy.
    EXPECT_NO_THROW(consider->getMessages());
}

} // namespace
