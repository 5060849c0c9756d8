// Every operation of a table, run once to count the framework calls it makes of each kind that can
// fail, then once per call with that call failing: the error reaches the caller and the model is
// left as it was, by digest. A failing listener is heard after the change is made: the change stays
// and the failure is kept for the caller to take.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"
#include "sequencediagram/lang/syntax/collections/generic/GenericSequence.hpp"
#include "sequencediagram/lang/syntax/evolution/Operations.hpp"

#include <velm/Faults.hpp>
#include <velm/evolution/Evolution.hpp>
#include <velm/velm.hpp>

#include "tests/support/ModelDigest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using testsupport::ModelDigest;
using velm::faults::Kind;

// A small model that every operation of the table finds its parts in.
struct World {
    World() {
        (void)sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
        interaction->getOwnedLifelinesMutable().add(l);
        l->getChildrenMutable().add(c1);
        l->getChildrenMutable().add(c2);
        c1->getChildrenMutable().add(g);
        c2->getBackendElementsMutable().add(backend);
        fragment->getExplicitLifelinesMutable().add(c1);
        fragment->getExplicitLifelinesMutable().add(c2);
        interaction->getGatesMutable().add(gate);
        m1->setEnd(end);
        definition->setConstraint(constraint);
        consider->getMessagesMutable().push_back(u"x");
        listed->initialize();
        listed->getHeadFragment()->setNext(inList);
    }

    velm::Model model = velm::Model::create();
    sdl::Interaction interaction = sdl::Interaction::create(model, {});
    sdl::Lifeline l = sdl::Lifeline::create(model, {}), c1 = sdl::Lifeline::create(model, {}),
                  c2 = sdl::Lifeline::create(model, {}), g = sdl::Lifeline::create(model, {});
    sdl::BackendElement backend = sdl::BackendElement::create(model, {});
    sdl::SeqCompositeFragment fragment = sdl::SeqCompositeFragment::create(model, {});
    sdl::InteractionReference reference = sdl::InteractionReference::create(model, {});
    sdl::FormalGate gate = sdl::FormalGate::create(model, {});
    sdl::FormalGate end = sdl::FormalGate::create(model, {});
    sdl::Message m1 = sdl::Message::create(model, {}), m2 = sdl::Message::create(model, {});
    sdl::MessageDefinition definition = sdl::MessageDefinition::create(model, {});
    sdl::AltOperandInfo info = sdl::AltOperandInfo::create(model, {});
    sdl::ConditionConstraint constraint = sdl::ConditionConstraint::create(model, {});
    sdl::ConsiderCompositeFragment consider = sdl::ConsiderCompositeFragment::create(model, {});
    sdl::Operand bare = sdl::Operand::create(model, {}), listed = sdl::Operand::create(model, {});
    sdl::MessageEnd inList = sdl::MessageEnd::create(model, {}), free = sdl::MessageEnd::create(model, {});
};

// An interaction with a root fragment, a lifeline with a named child, made by builders.
void buildDiagram(World& w) {
    sdl::Interaction::Builder interaction(w.model);
    interaction.doSetName(u"built");
    auto lifeline = std::make_unique<sdl::Lifeline::Builder>(w.model);
    lifeline->doSetName(u"top");
    auto child = std::make_unique<sdl::Lifeline::Builder>(w.model);
    child->doSetName(u"child");
    lifeline->doAddChildren(std::move(child));
    interaction.doAddOwnedLifelines(std::move(lifeline));
    interaction.doSetRootFragment(std::make_unique<sdl::RootCompositeFragment::Builder>(w.model));
    interaction.create({});
}

velm::GenericSequenceInterface& view(velm::ReferenceCollection& collection) {
    return dynamic_cast<velm::GenericSequenceInterface&>(*collection.getGenericInterface());
}

struct Operation {
    char const* name;
    std::function<void(World&)> run;
};

Operation const operations[] = {
    {"attribute setter", [](World& w) { w.l->setName(u"renamed"); }},
    {"plain reference setter", [](World& w) { w.reference->setPreviousImpl(w.fragment); }},
    {"paired containment setter", [](World& w) { w.m2->setEnd(w.end); }},
    {"container reference setter", [](World& w) { w.gate->setStartMessage(w.m2); }},
    {"single containment move", [](World& w) { w.info->setConstraint(w.constraint); }},
    {"sequence add", [](World& w) { w.fragment->getExplicitLifelinesMutable().add(w.g); }},
    {"sequence insert",
     [](World& w) {
         auto& s = w.fragment->getExplicitLifelinesMutable();
         s.insert(s.begin(), w.l);
     }},
    {"sequence erase",
     [](World& w) {
         auto& s = w.fragment->getExplicitLifelinesMutable();
         s.erase(s.begin(), s.end());
     }},
    {"containment sequence move", [](World& w) { w.interaction->getGatesMutable().add(w.end); }},
    {"containment set move", [](World& w) { w.interaction->getOwnedLifelinesMutable().add(w.g); }},
    {"containment set erase",
     [](World& w) {
         auto& s = w.l->getChildrenMutable();
         s.erase(s.begin(), s.end());
     }},
    {"attribute list push_back", [](World& w) { w.consider->getMessagesMutable().push_back(u"y"); }},
    {"attribute list clear", [](World& w) { w.consider->getMessagesMutable().clear(); }},
    {"generic insert",
     [](World& w) { view(w.fragment->getExplicitLifelinesMutable()).genericInsert(w.g, 1); }},
    {"generic remove at",
     [](World& w) { view(w.fragment->getExplicitLifelinesMutable()).genericRemoveAt(0); }},
    {"operand initialize", [](World& w) { w.bare->initialize(); }},
    {"fragment list insert after", [](World& w) { w.inList->setNext(w.free); }},
    {"fragment list insert before", [](World& w) { w.inList->setPrevious(w.free); }},
    {"fragment list remove", [](World& w) { w.inList->remove(); }},
    {"builder creation of a diagram", buildDiagram},
    {"destroy a subtree", [](World& w) { w.l->destroy(); }},
    {"destroy an interaction", [](World& w) { w.interaction->destroy(); }},
};

constexpr Kind failing[] = {Kind::Modifying, Kind::ContainerLink, Kind::Upkeep};

char const* kindName(Kind kind) {
    switch (kind) {
    case Kind::Modifying:
        return "notifyModifying";
    case Kind::ContainerLink:
        return "container link";
    case Kind::Upkeep:
        return "upkeep";
    default:
        return "listener";
    }
}

// Disarms the switch however the scope ends.
struct Armed {
    Armed() = default;
    Armed(Armed const&) = delete;
    Armed& operator=(Armed const&) = delete;
    ~Armed() { velm::faults::disarm(); }
};

class FaultInjection : public ::testing::TestWithParam<Operation> {};

TEST_P(FaultInjection, EveryFailingCallReachesTheCallerAndChangesNothing) {
    Operation const& operation = GetParam();
    std::size_t counts[velm::faults::kinds] = {};
    {
        World world;
        Armed const armed;
        velm::faults::count();
        operation.run(world);
        for (Kind const kind : failing)
            counts[static_cast<std::size_t>(kind)] = velm::faults::reached(kind);
    }
    std::size_t total = 0;
    for (Kind const kind : failing) {
        std::size_t const n = counts[static_cast<std::size_t>(kind)];
        total += n;
        for (std::size_t k = 1; k <= n; ++k) {
            SCOPED_TRACE(std::string(kindName(kind)) + " #" + std::to_string(k));
            World world;
            ModelDigest const before(world.model);
            bool raised = false;
            {
                Armed const armed;
                velm::faults::failAt(kind, k);
                try {
                    operation.run(world);
                } catch (std::exception const&) {
                    raised = true;
                }
                EXPECT_TRUE(velm::faults::failed());
            }
            EXPECT_TRUE(raised) << "the failure did not reach the caller";
            ModelDigest const after(world.model);
            EXPECT_EQ(after, before) << ModelDigest::difference(before, after);
        }
    }
    EXPECT_GT(total, 0u) << "the operation reaches no point of failure";
    std::cout << "[ points   ] " << operation.name << ": " << total << "\n";
}

// A listener that fails is called after the change: the change stays, and the failure is kept for
// the caller.
TEST_P(FaultInjection, AFailingListenerLeavesTheChangeAndIsKept) {
    Operation const& operation = GetParam();
    World world;
    ModelDigest const before(world.model);
    std::size_t heard = 0;
    std::size_t const id = world.model->addListener([&](velm::ChangeSet const&) { ++heard; });
    {
        Armed const armed;
        velm::faults::failAt(Kind::Listener, 1);
        operation.run(world);
        EXPECT_TRUE(velm::faults::failed());
    }
    world.model->removeListener(id);
    EXPECT_EQ(heard, 0u) << "the failing listener was called all the same";
    EXPECT_EQ(world.model->takeListenerFailures().size(), 1u);
    EXPECT_NE(ModelDigest(world.model), before) << "the change was undone";
}

// The evolution engine adds a back-end element to the counterpart of a lifeline; each failing call
// leaves both models as they were.
TEST(FaultInjectionOfEvolution, EveryFailingCallReachesTheCallerAndChangesNeitherModel) {
    auto const& package = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    velm::evolution::NativeImplementationRegistry::getInstance().registerImplementation(
        std::make_unique<sdl::evolution::AddBackendElementOperation>());
    nlohmann::json const description = {{"actions",
                                         {{{"operation", "AddBackendElementOperation"},
                                           {"arguments",
                                            {"Lifeline", "Message", "Interaction", "NamedElement",
                                             "BackendElement", "name", "elementID", "syntaxElement"}}}}}};
    struct Models {
        velm::Model source = velm::Model::create(), target = velm::Model::create();
        Models() {
            sdl::Lifeline const named = sdl::Lifeline::create(source, {});
            named->setName(u"named");
            sdl::Lifeline::create(target, named->uuid());
        }
    };
    auto const run = [&](Models& m) {
        velm::evolution::Engine engine{package.RootPackage(), package.RootPackage()};
        engine.run(description, m.source, m.target);
    };
    std::size_t counts[velm::faults::kinds] = {};
    {
        Models models;
        Armed const armed;
        velm::faults::count();
        run(models);
        for (Kind const kind : failing)
            counts[static_cast<std::size_t>(kind)] = velm::faults::reached(kind);
    }
    std::size_t total = 0;
    for (Kind const kind : failing) {
        for (std::size_t k = 1; k <= counts[static_cast<std::size_t>(kind)]; ++k, ++total) {
            SCOPED_TRACE(std::string(kindName(kind)) + " #" + std::to_string(k));
            Models models;
            ModelDigest const source(models.source), target(models.target);
            bool raised = false;
            {
                Armed const armed;
                velm::faults::failAt(kind, k);
                try {
                    run(models);
                } catch (std::exception const&) {
                    raised = true;
                }
                EXPECT_TRUE(velm::faults::failed());
            }
            EXPECT_TRUE(raised);
            EXPECT_EQ(ModelDigest(models.source), source);
            ModelDigest const after(models.target);
            EXPECT_EQ(after, target) << ModelDigest::difference(target, after);
        }
    }
    EXPECT_GT(total, 0u);
    std::cout << "[ points   ] evolution engine: " << total << "\n";
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultInjection, ::testing::ValuesIn(operations),
                         [](::testing::TestParamInfo<Operation> const& param) {
                             std::string name;
                             for (char const c : std::string(param.param.name))
                                 name += c == ' ' || c == '_' ? 'X' : c;
                             return name + std::to_string(param.index);
                         });

} // namespace
