// What the package hands the framework: collection and builder factories, query terms, and a library
// that stays loaded.

#include "metamodel/PackageTables.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include "collections/Collections.hpp"

#include <fl/i18n/convert.hpp>
#include <velm/velm.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace sdl = sequencediagram::lang::syntax;
using sdl::MetaPackageSequencediagram_lang_syntax;
using velm::meta::MetaRegistry;

namespace {

MetaPackageSequencediagram_lang_syntax& package() {
    return *MetaPackageSequencediagram_lang_syntax::getInstance();
}

std::unique_ptr<velm::AbstractOwnedCollection> collectionFor(velm::meta::Type const& type,
                                                             velm::ModelElement const& owner,
                                                             velm::meta::Property const& property) {
    auto const factory = MetaRegistry::getInstance().getCollectionFactory(type);
    EXPECT_NE(factory, nullptr);
    return std::unique_ptr<velm::AbstractOwnedCollection>(factory(owner, property));
}

TEST(Registration, ThePackageIsBuiltWhenTheLibraryIsLoaded) {
    // Asked for by its URI only, without a call of getInstance() in this process before.
    std::u16string const uri = std::u16string(sdl::metamodel::rootUri);
    velm::meta::Package const root = MetaRegistry::getInstance().getRootPackage(uri);
    ASSERT_TRUE(root);
    EXPECT_EQ(root, package().RootPackage());
}

TEST(Registration, ReferenceCollectionFactoriesChooseByTheOrderedFlag) {
    velm::Model const model = velm::Model::create();
    sdl::Interaction const owner = sdl::Interaction::create(model, {});
    auto& p = package();
    struct Case {
        velm::meta::Type type;
        velm::meta::Property property;
        bool sequence;
        bool unique;
    };
    Case const cases[] = {
        {p.Lifeline(), p.CompositeFragment_explicitLifelines(), true, false},
        {p.Operand(), p.CompositeFragment_operands(), true, true},
        {p.Lifeline(), p.Interaction_ownedLifelines(), false, false},
        {p.Lifeline(), p.Lifeline_children(), false, false},
        {p.FormalGate(), p.ActualGate_formal(), true, true}, // single-valued: multiplicity is not looked at
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fl::i18n::ustring_to_utf8(c.property->getName()));
        auto const collection = collectionFor(c.type, owner, c.property);
        ASSERT_TRUE(collection);
        EXPECT_TRUE(collection->empty());
        EXPECT_EQ(collection->getOwner(), owner.impl());
        EXPECT_EQ(collection->getCollectionProperty(), c.property);
        auto const* references = dynamic_cast<velm::ReferenceCollection*>(collection.get());
        ASSERT_NE(references, nullptr);
        EXPECT_EQ(references->getOppositeProperty(), nullptr)
            << "a factory-made collection keeps no opposite";
        ASSERT_NE(references->getGenericInterface(), nullptr);
        EXPECT_EQ(references->getGenericInterface()->isSequenceInterface(), c.sequence);
        EXPECT_EQ(collection->getCollectionType(), c.type);
        if (c.sequence) {
            auto const* sequence = dynamic_cast<velm::ElementSequence<sdl::Lifeline>*>(collection.get());
            auto const* operands = dynamic_cast<velm::ElementSequence<sdl::Operand>*>(collection.get());
            auto const* gates = dynamic_cast<velm::ElementSequence<sdl::FormalGate>*>(collection.get());
            bool const unique = sequence   ? sequence->isUnique()
                                : operands ? operands->isUnique()
                                           : gates->isUnique();
            EXPECT_EQ(unique, c.unique);
        }
    }
    // An empty owner is not refused.
    auto const ownerless = collectionFor(p.Lifeline(), velm::ModelElement(), p.Lifeline_children());
    EXPECT_EQ(ownerless->getOwner(), nullptr);
}

TEST(Registration, BuilderFactoriesMakeBuildersOfTheirClassWithItsWidth) {
    velm::Model const model = velm::Model::create();
    for (auto const& row : sdl::metamodel::classes) {
        velm::meta::Class const metaClass(
            dynamic_cast<velm::meta::ClassImpl*>(package().element(row.position).elementImpl()));
        auto const factory = MetaRegistry::getInstance().getBuilderFactory(metaClass);
        if (row.isAbstract) {
            EXPECT_EQ(factory, nullptr);
            continue;
        }
        ASSERT_NE(factory, nullptr);
        auto const builder = factory(model);
        EXPECT_EQ(builder->getMetaClass(), metaClass);
        EXPECT_EQ(builder->bits().size(), row.builderSlots);
        EXPECT_TRUE(builder->bits().none());
        EXPECT_EQ(builder->model(), model);
        velm::ModelElement const made = builder->create({});
        EXPECT_TRUE(made);
        EXPECT_EQ(made->getMetaClass(), metaClass) << "the builder of a class makes an element of that class";
    }
}

TEST(Registration, StaticQueryTermsAreOnePerClassAndProperty) {
    auto const& name = sdl::ActualGate::name();
    EXPECT_EQ(&name, &sdl::ActualGate::name()) << "the same object on every call";
    EXPECT_EQ(name.property(), package().NamedElement_name()) << "the handle of the declaring class";
    EXPECT_EQ(sdl::Lifeline::name().property(), name.property());
    EXPECT_NE(static_cast<void const*>(&sdl::ActualGate::previousImpl()),
              static_cast<void const*>(&sdl::ActualGate::nextImpl()));
    EXPECT_EQ(sdl::ActualGate::formal().property(), package().ActualGate_formal());
    EXPECT_EQ(sdl::LoopCompositeFragment::max().property(), package().LoopCompositeFragment_max());
    EXPECT_EQ(sdl::SignalTrigger::type().property(), package().SignalTrigger_type());
}

TEST(Registration, QueryMembersFollowTheirOrder) {
    velm::query::AbstractQuery query;
    sdl::Operand::Constrainables const operand({query, velm::query::SearchClassMatchMode::IncludeSubclasses});
    EXPECT_EQ(operand.metaClass(), sdl::Operand::metaClass());
    // Single-valued first, then many-valued, each by index.
    void const* const order[] = {&operand.operandInfo,  &operand.parent,   &operand.headFragment,
                                 &operand.tailFragment, &operand.messages, &operand.compositeFragments};
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(order[i - 1], order[i]);
    EXPECT_EQ(operand.messages.property(), package().Operand_messages());
    EXPECT_EQ(&operand.parent.attachment().owner(),
              static_cast<velm::ModelElement::Constrainables const*>(&operand));

    sdl::MessageEnd::Constrainables const end(query, sdl::MessageEnd::metaClass(),
                                              velm::query::SearchClassMatchMode::ExactClass);
    EXPECT_EQ(end.startMessage.property(), package().MessageEnd_startMessage());
    EXPECT_EQ(end.nextImpl.property(), package().Fragment_nextImpl());
    EXPECT_EQ(end.name.property(), package().NamedElement_name());
}

} // namespace
