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

#include "tests/proof/FaultDriver.hpp"
#include "tests/support/ModelDigest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using faultdriver::Armed;
using testsupport::ModelDigest;
using velm::faults::Kind;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;

// Callers reach this only from operations and test bodies while a test runs, so building the
// static table below does not itself look up the metamodel.
sdl::MetaPackageSequencediagram_lang_syntax const& package() {
    return *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
}

// A small model that every operation of the table finds its parts in.
struct World {
    // Leaves this shape: the interaction owns l, l has the children c1 and c2, c1 has the child g,
    // and c2 holds the back-end element. The rows of the table rely on these exact places, so a
    // part moved here changes what several rows exercise.
    World() {
        (void)sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
        interaction->getOwnedLifelinesMutable().add(l);
        l->getChildrenMutable().add(c1);
        l->getChildrenMutable().add(c2);
        c1->getChildrenMutable().add(g);
        c2->getBackendElementsMutable().add(backend);
        // The order of these two calls gives the positions that rows use: c1 is at 0 and c2 at 1,
        // so an insert of g at 1 lands between them and a remove at 0 takes c1.
        fragment->getExplicitLifelinesMutable().add(c1);
        fragment->getExplicitLifelinesMutable().add(c2);
        // gate comes first and gate2 second, which lets the row that ensures gate2 at position 0
        // work on a member that is present but in another place.
        interaction->getGatesMutable().add(gate);
        interaction->getGatesMutable().add(gate2);
        m1->setEnd(end);
        definition->setConstraint(constraint);
        consider->getMessagesMutable().push_back(u"x");
        // Has to come before the next line, which reaches through the head fragment. The operand
        // bare does not get this call, so the rows that initialize an operand start from an
        // untouched one.
        listed->initialize();
        listed->getHeadFragment()->setNext(inList);
        // Two entries, a and b, give the attribute list rows a front, a middle and an end to work
        // on.
        fqn->getElementFQNMutable().push_back(u"a");
        fqn->getElementFQNMutable().push_back(u"b");
        conditions->getElementMutable().add(fqn);
        listed->getMessagesMutable().add(m2);
        // The proxy is held as a plain ModelElement, so a typed handle is built from its
        // implementation. A pointer dynamic_cast gives null on a mismatch instead of throwing, so
        // the proxy must have been created with Message's metaclass, as it is below.
        listed->getMessagesMutable().add(sdl::Message(dynamic_cast<sdl::Message::Impl*>(stranger.impl())));
    }

    // The driver compares digests by position and opens one transaction per model listed here, so
    // the order must stay the same between calls. Listing the second model too means that a failed
    // cross-model reference is checked at both ends.
    std::vector<velm::Model> models() const { return {model, other}; }

    // Must stay ahead of the elements: members are initialized in the order of declaration, and
    // the elements below are created in this model. The same holds for the second model and the
    // fragment created in it.
    velm::Model model = velm::Model::create();
    sdl::Interaction interaction = sdl::Interaction::create(model, {});
    sdl::Lifeline l = sdl::Lifeline::create(model, {}), c1 = sdl::Lifeline::create(model, {}),
                  c2 = sdl::Lifeline::create(model, {}), g = sdl::Lifeline::create(model, {});
    sdl::BackendElement backend = sdl::BackendElement::create(model, {});
    sdl::SeqCompositeFragment fragment = sdl::SeqCompositeFragment::create(model, {});
    sdl::InteractionReference reference = sdl::InteractionReference::create(model, {});
    sdl::FormalGate gate = sdl::FormalGate::create(model, {}), gate2 = sdl::FormalGate::create(model, {});
    sdl::FormalGate end = sdl::FormalGate::create(model, {}), looseGate = sdl::FormalGate::create(model, {});
    sdl::Lifeline loose = sdl::Lifeline::create(model, {});
    sdl::Message m1 = sdl::Message::create(model, {}), m2 = sdl::Message::create(model, {});
    sdl::MessageDefinition definition = sdl::MessageDefinition::create(model, {});
    sdl::AltOperandInfo info = sdl::AltOperandInfo::create(model, {});
    sdl::ConditionConstraint constraint = sdl::ConditionConstraint::create(model, {});
    sdl::ConsiderCompositeFragment consider = sdl::ConsiderCompositeFragment::create(model, {});
    sdl::Operand bare = sdl::Operand::create(model, {}), listed = sdl::Operand::create(model, {});
    sdl::MessageEnd inList = sdl::MessageEnd::create(model, {}), free = sdl::MessageEnd::create(model, {});
    sdl::ConditionElement fqn = sdl::ConditionElement::create(model, {});
    sdl::LoopCompositeFragment loop = sdl::LoopCompositeFragment::create(model, {});
    sdl::ConditionConstraint conditions = sdl::ConditionConstraint::create(model, {});
    // An unresolvable proxy, for the proxy entries of sets.
    // A second model, which plain references may reach into.
    velm::Model other = velm::Model::create();
    sdl::SeqCompositeFragment elsewhere = sdl::SeqCompositeFragment::create(other, {});
    // Belongs to no collection until a row adds it, while the other proxy is already among the
    // messages of listed when the constructor ends. Their ids differ, so that row adds a second
    // proxy next to an existing one.
    velm::ModelElement proxy = model->createProxy(sdl::Message::metaClass(), velm::ProxyId(u"nowhere", u""));
    velm::ModelElement stranger =
        model->createProxy(sdl::Message::metaClass(), velm::ProxyId(u"stranger", u""));
};

// An interaction with a root fragment, a lifeline with a named child, made by builders.
void buildDiagram(World& w) {
    // Works from the inside out: a nested builder is handed over by unique_ptr and its local
    // pointer is null afterwards, so the child has to be added to the lifeline before the lifeline
    // goes to the interaction. The create call on the outermost builder comes last, once the whole
    // tree has been described.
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

// Gives the calls that take a position. The cast is to a reference, so a collection whose generic
// interface is not a sequence raises std::bad_cast; the rows for sets therefore call
// getGenericInterface() directly.
velm::GenericSequenceInterface& view(velm::ReferenceCollection& collection) {
    return dynamic_cast<velm::GenericSequenceInterface&>(*collection.getGenericInterface());
}

// The same for lists of plain values, whose entries are passed as a velm::Value, for example one
// made by text().
velm::GenericPrimitiveSequenceInterface& view(velm::AbstractPrimitiveCollection& collection) {
    return dynamic_cast<velm::GenericPrimitiveSequenceInterface&>(*collection.getGenericInterface());
}

// The value carries the type of the name property, and the rows use it for entries of elementFQN
// as well.
velm::Value text(char16_t const* value) {
    return velm::Value(package().NamedElement_name()->getType(), std::u16string(value), 1);
}

// A collection of an element reached reflectively, as the framework's users reach it.
template <class Collection>
Collection& reflective(velm::ModelElement const& element, velm::meta::Property const& property) {
    // The static_cast below is not checked at run time, so the caller must name the collection
    // type that fits the property: ReferenceCollection for lifelines, AbstractPrimitiveCollection
    // for elementFQN.
    velm::Value const value = element->getPropertyValue(property, Tag::FULL_ACCESS);
    return *static_cast<Collection*>(value.m_payload);
}

// One row, run many times, each time on a world it is handed, so run must keep no state between
// calls. With 3 points of failure outside a transaction and 2 inside, the driver calls it 9 times:
// one count and 3 failures, then one count and 2 failures that are each followed by a second run.
struct Operation {
    char const* name;
    std::function<void(World&)> run;
};

// A row must reach at least one point of failure, and when it succeeds it must change the digest
// of the world's first model, or one of the two tests below fails. It must also be able to run
// again in the same world after a failed attempt.
Operation const operations[] = {
    {"attribute setter", [](World& w) { w.l->setName(u"renamed"); }},
    {"plain reference setter", [](World& w) { w.reference->setPreviousImpl(w.fragment); }},
    {"plain reference into another model", [](World& w) { w.reference->setPreviousImpl(w.elsewhere); }},
    {"paired containment setter", [](World& w) { w.m2->setEnd(w.end); }},
    {"container reference setter", [](World& w) { w.gate->setStartMessage(w.m2); }},
    {"single containment move", [](World& w) { w.info->setConstraint(w.constraint); }},
    {"sequence add", [](World& w) { w.fragment->getExplicitLifelinesMutable().add(w.g); }},
    {"sequence insert",
     [](World& w) {
         auto& s = w.fragment->getExplicitLifelinesMutable();
         // Turns [c1, c2] into [l, c1, c2].
         s.insert(s.begin(), w.l);
     }},
    {"sequence erase",
     [](World& w) {
         auto& s = w.fragment->getExplicitLifelinesMutable();
         s.erase(s.begin(), s.end());
     }},
    {"containment sequence move", [](World& w) { w.interaction->getGatesMutable().add(w.end); }},
    {"containment set move", [](World& w) { w.interaction->getOwnedLifelinesMutable().add(w.g); }},
    {"containment sequence add of a top-level child",
     [](World& w) { w.interaction->getGatesMutable().add(w.looseGate); }},
    {"containment set add of a top-level child",
     [](World& w) { w.interaction->getOwnedLifelinesMutable().add(w.loose); }},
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
    {"enumeration setter", [](World& w) { w.definition->setDefinitionType(sdl::MessageType::MESSAGE); }},
    {"number setter", [](World& w) { w.loop->setMax(4); }},
    {"single containment set to null", [](World& w) { w.definition->setConstraint({}); }},
    {"paired containment set to null", [](World& w) { w.m1->setEnd({}); }},
    {"sequence replace", [](World& w) { w.fragment->getExplicitLifelinesMutable().at(0) = w.g; }},
    {"sequence exchange", [](World& w) { w.fragment->getExplicitLifelinesMutable().exchange(0, 1); }},
    {"sequence erase one",
     [](World& w) {
         auto& s = w.fragment->getExplicitLifelinesMutable();
         s.erase(s.begin());
     }},
    {"containment sequence with opposite add",
     [](World& w) { w.fragment->getOperandsMutable().add(w.bare); }},
    {"unique containment sequence move", [](World& w) { w.c1->getBackendElementsMutable().add(w.backend); }},
    {"containment sequence insert",
     [](World& w) {
         auto& s = w.interaction->getGatesMutable();
         // The gate end starts as the end of m1, so this row takes it from one container into a
         // given position of another.
         s.insert(s.begin(), w.end);
     }},
    {"containment sequence erase",
     [](World& w) {
         auto& s = w.conditions->getElementMutable();
         s.erase(s.begin(), s.end());
     }},
    {"set with opposite move", [](World& w) { w.l->getChildrenMutable().add(w.g); }},
    {"set erase one",
     [](World& w) {
         auto& s = w.l->getChildrenMutable();
         // Takes whichever child the set yields first. The tests compare digests of the same world
         // before and after, so they do not depend on which one it is.
         s.erase(s.begin());
     }},
    {"set add proxy",
     [](World& w) {
         w.listed->getMessagesMutable().add(sdl::Message(dynamic_cast<sdl::Message::Impl*>(w.proxy.impl())));
     }},
    {"attribute list insert",
     [](World& w) {
         auto& s = w.fqn->getElementFQNMutable();
         // Inserts between the two entries: a, b becomes a, c, b.
         s.insert(s.begin() + 1, u"c");
     }},
    {"attribute list erase",
     [](World& w) {
         auto& s = w.fqn->getElementFQNMutable();
         s.erase(s.begin());
     }},
    {"attribute list copy",
     [](World& w) { w.consider->getMessagesMutable().copyValues(w.fqn->getElementFQNMutable()); }},
    {"sequence copy into an empty one",
     [](World& w) {
         // The source holds c1 and c2, and the target has had nothing added by the constructor.
         w.consider->getExplicitLifelinesMutable().copyContents(w.fragment->getExplicitLifelinesMutable());
     }},
    {"sequence copy of an empty one",
     [](World& w) {
         // The reverse case: the source is empty and the target holds c1 and c2. The listener test
         // expects a changed digest, so this row counts on the copy dropping the old entries.
         w.fragment->getExplicitLifelinesMutable().copyContents(w.consider->getExplicitLifelinesMutable());
     }},
    {"set copy into an empty one",
     [](World& w) { w.bare->getMessagesMutable().copyContents(w.listed->getMessagesMutable()); }},
    {"set copy of an empty one",
     [](World& w) { w.listed->getMessagesMutable().copyContents(w.bare->getMessagesMutable()); }},
    {"generic add", [](World& w) { view(w.fragment->getExplicitLifelinesMutable()).genericAdd(w.g); }},
    {"generic replace",
     [](World& w) { view(w.fragment->getExplicitLifelinesMutable()).genericReplace(w.g, 1); }},
    {"generic remove", [](World& w) { view(w.fragment->getExplicitLifelinesMutable()).genericRemove(w.c2); }},
    {"generic clear", [](World& w) { view(w.fragment->getExplicitLifelinesMutable()).genericClear(); }},
    {"generic ensure at",
     [](World& w) { view(w.fragment->getExplicitLifelinesMutable()).genericEnsureAt(w.g, 0); }},
    {"generic ensure at of a member",
     [](World& w) { view(w.interaction->getGatesMutable()).genericEnsureAt(w.gate2, 0); }},
    {"generic set remove",
     [](World& w) { w.l->getChildrenMutable().getGenericInterface()->genericRemove(w.c2); }},
    {"generic set add",
     [](World& w) { w.interaction->getOwnedLifelinesMutable().getGenericInterface()->genericAdd(w.c1); }},
    {"generic set clear", [](World& w) { w.l->getChildrenMutable().getGenericInterface()->genericClear(); }},
    {"generic attribute insert",
     [](World& w) { view(w.fqn->getElementFQNMutable()).genericInsert(text(u"c"), 0); }},
    {"generic attribute replace",
     [](World& w) { view(w.fqn->getElementFQNMutable()).genericReplace(text(u"c"), 1); }},
    {"generic attribute remove at", [](World& w) { view(w.fqn->getElementFQNMutable()).genericRemoveAt(0); }},
    {"reflective attribute write",
     [](World& w) {
         w.l->setPropertyValue(package().NamedElement_name(), text(u"renamed"), Tag::FULL_ACCESS);
     }},
    {"reflective enumeration write",
     [](World& w) {
         velm::meta::Property const& p = package().MessageDefinition_definitionType();
         w.definition->setPropertyValue(p, velm::Value(p->getType(), 2ul, 1), Tag::FULL_ACCESS);
     }},
    {"reflective containment write",
     [](World& w) {
         velm::meta::Property const& p = package().AltOperandInfo_constraint();
         // The constraint starts under the definition, so this is a move between owners, the
         // reflective form of the single containment move above.
         w.info->setPropertyValue(p, velm::Value::createElementValue(p, w.constraint), Tag::FULL_ACCESS);
     }},
    {"reflective container reference write",
     [](World& w) {
         velm::meta::Property const& p = package().MessageEnd_startMessage();
         w.gate->setPropertyValue(p, velm::Value::createElementValue(p, w.m2), Tag::FULL_ACCESS);
     }},
    {"reflective write of nothing",
     [](World& w) {
         velm::meta::Property const& p = package().Message_end();
         // A default-constructed ModelElement is the empty handle, so this clears the end of m1 as
         // setEnd({}) does.
         w.m1->setPropertyValue(p, velm::Value::createElementValue(p, velm::ModelElement()),
                                Tag::FULL_ACCESS);
     }},
    {"reflective sequence add",
     [](World& w) {
         // Fetches the collection through the property and adds through its base class, without
         // the typed accessor that the earlier rows use.
         reflective<velm::ReferenceCollection>(w.fragment, package().CompositeFragment_explicitLifelines())
             .genericAdd(w.g);
     }},
    {"reflective set add",
     [](World& w) {
         reflective<velm::ReferenceCollection>(w.interaction, package().Interaction_ownedLifelines())
             .genericAdd(w.g);
     }},
    {"reflective attribute list add",
     [](World& w) {
         reflective<velm::AbstractPrimitiveCollection>(w.fqn, package().ConditionElement_elementFQN())
             .genericAdd(text(u"c"));
     }},
    {"invoke fragment remove", [](World& w) { w.inList->invoke(package().Fragment_remove(), {}); }},
    {"invoke operand initialize", [](World& w) { w.bare->invoke(package().Operand_initialize(), {}); }},
    {"proxy creation",
     [](World& w) { w.model->createProxy(sdl::Lifeline::metaClass(), velm::ProxyId(u"made", u"")); }},
    {"reflective creation",
     [](World& w) { velm::ModelElement::createReflective(w.model, sdl::Interaction::metaClass(), {}); }},
    {"builder creation of a diagram", buildDiagram},
    {"destroy a subtree", [](World& w) { w.l->destroy(); }},
    {"destroy an interaction", [](World& w) { w.interaction->destroy(); }},
};

// Holds no state of its own; the tests build their worlds themselves, so no row sees what another
// row changed.
class FaultInjection : public ::testing::TestWithParam<Operation> {};

// The count is checked because an operation with no points would run none of the driver's failure
// loops and pass without having tested anything. The points printed are those reached outside a
// transaction.
TEST_P(FaultInjection, EveryFailingCallReachesTheCallerAndChangesNothing) {
    Operation const& operation = GetParam();
    faultdriver::Points const points = faultdriver::failEveryPoint<World>(operation.run);
    EXPECT_GT(points.total(), 0u) << "the operation reaches no point of failure";
    std::cout << "[ points   ] " << operation.name << ": " << points.shown() << "\n";
}

// A listener that fails is called after the change: the change stays, and the failure is kept for
// the caller.
TEST_P(FaultInjection, AFailingListenerLeavesTheChangeAndIsKept) {
    Operation const& operation = GetParam();
    World world;
    // Only the first model is compared, as the listener is attached to that one and the rows make
    // their change there.
    ModelDigest const before(world.model);
    std::size_t heard = 0;
    std::size_t const id = world.model->addListener([&](velm::ChangeSet const&) { ++heard; });
    {
        // Declared before the switch is set, so that it is disarmed even if the operation throws.
        // Nothing here catches an exception: one that escapes fails the test, since a listener's
        // failure must not reach the caller this way.
        Armed const armed;
        velm::faults::failAt(Kind::Listener, 1);
        operation.run(world);
        // Has to be read inside this scope, before the destructor of armed disarms the switch.
        EXPECT_TRUE(velm::faults::failed());
    }
    // The lambda refers to heard, which is declared after world and so destroyed before it; taking
    // the listener off here keeps the world from calling it later.
    world.model->removeListener(id);
    // The injected failure takes the place of the listener call, so the lambda never counts.
    EXPECT_EQ(heard, 0u) << "the failing listener was called all the same";
    // Exactly one entry is expected, because only the first listener call was set to fail.
    EXPECT_EQ(world.model->takeListenerFailures().size(), 1u);
    EXPECT_NE(ModelDigest(world.model), before) << "the change was undone";
}

// The evolution engine adds a back-end element to the counterpart of a lifeline; each failing call
// leaves both models as they were.
TEST(FaultInjectionOfEvolution, EveryFailingCallReachesTheCallerAndChangesNeitherModel) {
    auto const& meta = package();
    // Done before the driver starts, so the registration is neither counted as a point of failure
    // nor made to fail. The registry is shared by the whole process and takes ownership of the
    // operation.
    velm::evolution::NativeImplementationRegistry::getInstance().registerImplementation(
        std::make_unique<sdl::evolution::AddBackendElementOperation>());
    // The JSON library reads a braced list as an object when each element is a pair that starts
    // with a string, and as an array otherwise. So actions is an array with one object, and
    // arguments is an array of eight names.
    nlohmann::json const description = {{"actions",
                                         {{{"operation", "AddBackendElementOperation"},
                                           {"arguments",
                                            {"Lifeline", "Message", "Interaction", "NamedElement",
                                             "BackendElement", "name", "elementID", "syntaxElement"}}}}}};
    // Supplies what the driver asks of a world: a default constructor and models(). Both models
    // are member initializers, so they exist when the constructor body fills them.
    struct Models {
        velm::Model source = velm::Model::create(), target = velm::Model::create();
        Models() {
            sdl::Lifeline const named = sdl::Lifeline::create(source, {});
            named->setName(u"named");
            // Reuses the uuid of the source lifeline, which makes this one its counterpart; it
            // gets no name of its own.
            sdl::Lifeline::create(target, named->uuid());
        }
        std::vector<velm::Model> models() const { return {source, target}; }
    };
    auto const run = [&](Models& m) {
        // A new engine for each run keeps state from a failed run out of the next one. It is built
        // inside the run, so the framework calls made by its constructor count as points too.
        velm::evolution::Engine engine{meta.RootPackage(), meta.RootPackage()};
        engine.run(description, m.source, m.target);
    };
    faultdriver::Points const points = faultdriver::failEveryPoint<Models>(run);
    EXPECT_GT(points.total(), 0u);
    std::cout << "[ points   ] evolution engine: " << points.shown() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultInjection, ::testing::ValuesIn(operations),
                         [](::testing::TestParamInfo<Operation> const& param) {
                             // The row's index keeps names unique when two operations differ only
                             // in characters that become X: row 6, "sequence add", gives
                             // sequenceXadd6. A row inserted in the middle renumbers the ones
                             // after it.
                             return faultdriver::testName(param.param.name, param.index);
                         });

} // namespace
