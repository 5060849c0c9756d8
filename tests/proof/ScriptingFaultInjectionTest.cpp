// The scripting faces under fault injection: constructors with options, setters of each kind,
// createInto, the methods of the metamodel operations and the collections' "add", each called as a
// host calls it, with host arrays. Every failing framework call must reach the host as an error and
// leave the model as it was, by digest.

#include "tests/proof/FaultDriver.hpp"
#include "tests/scripting/ScriptingTest.hpp"

#include "sequencediagram/lang/syntax/All.hpp"

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace scripting_test;

// Returns an owning wrapper, while the inputs stay borrowed: the caller's own wrappers must
// outlive the call. Temporaries written inside the argument list do, since they last until the end
// of the full expression.
Array construct(std::string const& shortName, std::vector<kvaArray_tag*> inputs) {
    return Array(kobs::construct(className(shortName), std::move(inputs)));
}

// Builds the 1 by 1 options struct that the constructor and createInto cases pass. The text array
// gets no wrapper here because it goes into the struct's field.
Array nameStruct(std::u16string const& value) {
    Array s(kvaCreateStructMatrix(1, 1, {"name"}));
    kvaSetField(s.get(), 0, "name", kvaCreateCharArray(value));
    return s;
}

// Calls a method that returns one result and hands it back.
Array call(kvaArray_tag* self, std::string const& method, std::vector<kvaArray_tag*> inputs = {}) {
    // No output count is passed here, unlike in perform. If the method returns nothing, the
    // wrapper handed back is null.
    std::vector<kvaArray_tag*> results = kobs::invokeOn(self, method, std::move(inputs));
    // Starts at 1 because result 0 goes to the returned wrapper; destroying it here as well would
    // free it twice.
    for (std::size_t i = 1; i < results.size(); ++i)
        kvaDestroyArray(results[i]);
    return Array(results.empty() ? nullptr : results.front());
}

// A call without results.
void perform(kvaArray_tag* self, std::string const& method, std::vector<kvaArray_tag*> inputs = {}) {
    // The final 0 asks for no outputs. Whatever array comes back nevertheless is destroyed, so a
    // repeated run does not pile up host arrays.
    for (kvaArray_tag* result : kobs::invokeOn(self, method, std::move(inputs), 0))
        kvaDestroyArray(result);
}

// A model and the host objects of a few of its elements, made through the host.
struct World {
    // Declaration order matters: members are initialised from top to bottom, and make reads
    // modelObject. The model must therefore come first, its host object second and the elements
    // after them.
    velm::Model model = velm::Model::create();
    Array modelObject{velm::kbi::modelObject(model)};
    Array interaction = make("Interaction"), lifeline = make("Lifeline"), message = make("Message"),
          event = make("MessageEvent"), loop = make("LoopCompositeFragment"),
          definition = make("MessageDefinition"), alt = make("AltCompositeFragment"),
          duration = make("DurationConstraint"), free = make("MessageEnd"),
          seq = make("SeqCompositeFragment");
    // These start empty because they come from calls on alt, which the constructor body makes once
    // the members above exist.
    Array operand, bare, head;

    World() {
        // Both operands belong to alt, but just this one is initialised, which gives it the head
        // fragment read below. The other stays bare, so that one case can still initialise it and
        // another can move it from alt to seq.
        operand = call(alt.get(), "createIntoOperands");
        bare = call(alt.get(), "createIntoOperands");
        perform(operand.get(), "initialize");
        head.reset(kobs::getProperty(operand.get(), "headFragment"));
        // Gives the message an end, so that the case setting it to nothing has a link to undo. The
        // start stays unset for the plain element setter.
        kobs::setProperty(message.get(), "end", free.get());
    }

    Array make(std::string const& shortName) { return construct(shortName, {modelObject.get()}); }
    std::vector<velm::Model> models() const { return {model}; }
};

// One row of the table. The function receives a prepared World and should hold little beyond the
// call under test, because whatever it does runs under injection too.
struct Operation {
    char const* name;
    std::function<void(World&)> run;
};

Operation const operations[] = {
    {"constructor with options",
     [](World& w) {
         (void)construct("Lifeline", {w.modelObject.get(), nameStruct(u"alpha").get()});
     }},
    {"string setter",
     [](World& w) { kobs::setProperty(w.lifeline.get(), "name", Array(kvaCreateCharArray(u"x")).get()); }},
    {"element setter", [](World& w) { kobs::setProperty(w.message.get(), "start", w.event.get()); }},
    {"element setter to nothing",
     [](World& w) {
         // A 0 by 0 double matrix is how a host passes nothing for an element.
         kobs::setProperty(w.message.get(), "end",
                           Array(kvaCreateNumericMatrix(0, 0, kvaDOUBLE_CLASS, 0)).get());
     }},
    {"number setter",
     [](World& w) { kobs::setProperty(w.loop.get(), "max", Array(kvaCreateDoubleScalar(4.0)).get()); }},
    {"enumeration setter",
     [](World& w) {
         // The literal is built inside the case, so failures while it is constructed from its text
         // are covered along with those of the setter.
         Array const literal = construct("MessageType", {Array(kvaCreateCharArray(u"MESSAGE")).get()});
         kobs::setProperty(w.definition.get(), "definitionType", literal.get());
     }},
    {"fragment link setter", [](World& w) { kobs::setProperty(w.head.get(), "next", w.event.get()); }},
    {"createInto a sequence",
     [](World& w) { (void)call(w.interaction.get(), "createIntoGates", {nameStruct(u"g").get()}); }},
    {"createInto a set",
     [](World& w) { (void)call(w.lifeline.get(), "createIntoChildren", {nameStruct(u"inner").get()}); }},
    {"createInto a single containment",
     [](World& w) { (void)call(w.interaction.get(), "createIntoRootFragment"); }},
    {"operation method", [](World& w) { perform(w.bare.get(), "initialize"); }},
    {"collection add to a set",
     [](World& w) {
         Array const fragments(kobs::getProperty(w.operand.get(), "compositeFragments"));
         perform(fragments.get(), "add", {w.seq.get()});
     }},
    {"collection add moving an element",
     [](World& w) {
         Array const operands(kobs::getProperty(w.seq.get(), "operands"));
         // The operand already has alt as its owner, so this add has to take it out of one
         // containment and put it into another, where a failure halfway could leave it in neither.
         perform(operands.get(), "add", {w.bare.get()});
     }},
    {"collection add to a sequence",
     [](World& w) {
         Array const constraints(kobs::getProperty(w.interaction.get(), "timingConstraints"));
         perform(constraints.get(), "add", {w.duration.get()});
     }},
};

class ScriptingFaultInjection : public PackageFixture, public ::testing::WithParamInterface<Operation> {};

TEST_P(ScriptingFaultInjection, EveryFailingCallReachesTheHostAndChangesNothing) {
    Operation const& operation = GetParam();
    // World is passed as a type and the case takes it by reference, so the driver makes the worlds
    // itself and no state is carried over from this test body.
    faultdriver::Points const points = faultdriver::failEveryPoint<World>(operation.run);
    // Guards against an empty proof: a case that reached no point of failure would otherwise pass
    // without having tested anything.
    EXPECT_GT(points.total(), 0u) << "the call reaches no point of failure";
    std::cout << "[ points   ] scripting " << operation.name << ": " << points.shown() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Calls, ScriptingFaultInjection, ::testing::ValuesIn(operations),
                         [](::testing::TestParamInfo<Operation> const& param) {
                             // The table's names contain spaces, which GoogleTest does not accept
                             // in a test name, so the driver derives one from the name and the
                             // row's index.
                             return faultdriver::testName(param.param.name, param.index);
                         });

} // namespace
