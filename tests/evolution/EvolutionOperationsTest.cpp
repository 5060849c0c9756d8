// The two evolution operations, run by the framework's engine on models of the package: what they
// create and report, and what they refuse before anything changes.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"
#include "sequencediagram/lang/syntax/evolution/Operations.hpp"
#include "tests/support/PackageAccess.hpp"

#include <tqnsv/Diagnostics.hpp>
#include <velm/evolution/Evolution.hpp>
#include <velm/velm.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using nlohmann::json;
using testsupport::Raised;
using velm::evolution::NativeImplementationRegistry;

using testsupport::package;

// The operations are registered once for the whole program, as a host would.
struct Registration : ::testing::Environment {
    // The registry is handed ownership of both operations through unique pointers. googletest
    // calls this once before the first test, so the names that run puts into its descriptions can
    // be looked up by then.
    void SetUp() override {
        auto& registry = NativeImplementationRegistry::getInstance();
        registry.registerImplementation(std::make_unique<sdl::evolution::AddBackendElementOperation>());
        registry.registerImplementation(
            std::make_unique<sdl::evolution::WarnWhenSeqAndStrictHaveMultipleOperandsOperation>());
    }
};
// The call runs during static initialization, ahead of RUN_ALL_TESTS, which is when an environment
// has to be added. googletest takes ownership of the object and deletes it, so it must not be
// deleted here; the variable exists only to have the call made.
[[maybe_unused]] auto* const registration = ::testing::AddGlobalTestEnvironment(new Registration);

// The arguments that fit the package: lifelines, messages and interactions give back-end elements
// that carry their name and refer to their counterpart.
json backendArguments() {
    // Tests replace entries by position, so the order matters: 0 to 2 are the classes to match, 3
    // the class declaring the source property, 4 the class to create, 5 the source property, 6 the
    // text property to fill and 7 the reference to the counterpart.
    return {"Lifeline",       "Message", "Interaction", "NamedElement",
            "BackendElement", "name",    "elementID",   "syntaxElement"};
}
// By position: 0 is the class that declares the property, 1 and 2 are the classes to check, and 3
// is the property whose values are counted.
json warnArguments() {
    return {"CompositeFragment", "SeqCompositeFragment", "StrictCompositeFragment", "operands"};
}

// googletest builds a new fixture for each test, so every test starts with two empty models of its
// own and element counts can be exact numbers.
class Operations : public ::testing::Test {
protected:
    void SetUp() override { (void)package(); }

    void run(std::string const& operation, json const& arguments) {
        // nlohmann::json reads a brace list as an object when each entry is a pair that starts
        // with a string, and as an array otherwise. The extra braces around the action therefore
        // matter: the result is {"actions": [{"operation": ..., "arguments": [...]}]}, an array
        // holding one action.
        json const description = {{"actions", {{{"operation", operation}, {"arguments", arguments}}}}};
        engine.run(description, source, target);
    }

    std::vector<sdl::BackendElement> backendElements() const {
        std::vector<sdl::BackendElement> found;
        // The cast gives null for elements of other classes, which filters them out. The result
        // follows the order of the fetch, so tests sort the elements by content and don't rely on
        // positions.
        for (velm::ModelElement const& element : target->doFetchAllElements())
            if (auto* backend = dynamic_cast<sdl::BackendElement::Impl*>(element.impl()))
                found.emplace_back(backend);
        return found;
    }

    // A composite fragment of kind F in the source with `count` operands.
    template <class F>
    F fragment(std::size_t count) {
        F const made = F::create(source, {});
        // A count of 0 leaves a fragment without operands. The operands are elements of the source
        // as well, so the operation's walk meets them too.
        for (std::size_t i = 0; i < count; ++i)
            made->getOperandsMutable().add(sdl::Operand::create(source, {}));
        return made;
    }

    std::vector<tqnsvDiagnosticImpl> warnings(json const& arguments = warnArguments()) {
        // The collector has to exist before the run, because the warnings are raised during it.
        // Each call uses a new one, so a second call in the same test counts its own warnings
        // only.
        tqnsv::WarningCollector collector;
        run("WarnWhenSeqAndStrictHaveMultipleOperandsOperation", arguments);
        return collector.take();
    }

    velm::Model source = velm::Model::create();
    velm::Model target = velm::Model::create();
    // The same root package is passed twice, so the source and target models share one set of
    // classes.
    velm::evolution::Engine engine{package().RootPackage(), package().RootPackage()};
};

TEST_F(Operations, NamesAreThoseTheEngineKnows) {
    EXPECT_EQ(sdl::evolution::AddBackendElementOperation().getName(), u"AddBackendElementOperation");
    EXPECT_EQ(sdl::evolution::WarnWhenSeqAndStrictHaveMultipleOperandsOperation().getName(),
              u"WarnWhenSeqAndStrictHaveMultipleOperandsOperation");
}

TEST_F(Operations, OneBackendElementPerMatchingElementWithTextAndCounterpart) {
    sdl::Lifeline const named = sdl::Lifeline::create(source, {});
    named->setName(u"same");
    sdl::Lifeline const twin = sdl::Lifeline::create(source, {});
    twin->setName(u"same");
    sdl::Lifeline const unnamed = sdl::Lifeline::create(source, {});
    sdl::Operand::create(source, {}); // of none of the classes
    // The shared UUID is what makes this lifeline the counterpart of the first one. The other two
    // source lifelines have no element under their UUIDs in the target.
    sdl::Lifeline const counterpart = sdl::Lifeline::create(target, named->uuid());
    sdl::Operand::create(target, {});

    json arguments = backendArguments();
    // A lifeline is a named element too: it still gets one element. Later arguments are never read.
    arguments[1] = "NamedElement";
    // These land at positions 8 and 9. A number or null is refused where a string is read, so the
    // run would throw if either were read.
    arguments.push_back(7);
    arguments.push_back(nullptr);
    run("AddBackendElementOperation", arguments);

    std::vector<sdl::BackendElement> const made = backendElements();
    // Three lifelines match, each through both "Lifeline" and "NamedElement". Creating one element
    // per matching class name would give six.
    ASSERT_EQ(made.size(), 3u);
    std::size_t same = 0, empty = 0;
    for (sdl::BackendElement const& element : made) {
        if (element->getElementID() == u"same") {
            ++same;
            // Two elements carry the text "same", but just one has a counterpart, so the reference
            // is checked only where it is set. The size check on the counterpart below makes sure
            // that it is set on one of them.
            if (element->getSyntaxElement()) {
                EXPECT_EQ(element->getSyntaxElement().impl(), counterpart.impl());
            }
        } else {
            EXPECT_EQ(element->getElementID(), u"");
            EXPECT_FALSE(element->getSyntaxElement().impl()) << "no counterpart: an empty reference";
            ++empty;
        }
    }
    EXPECT_EQ(same, 2u);
    EXPECT_EQ(empty, 1u);
    ASSERT_EQ(counterpart->getBackendElements().size(), 1u) << "the counterpart holds its back-end element";
    // Three lifelines and one operand.
    EXPECT_EQ(source->elementCount(), 4u) << "the source is only read";
    (void)twin;
    (void)unnamed;
}

// The arguments are valid and the only source element is an operand, which is none of the three
// classes, so the run ends without an exception.
TEST_F(Operations, NothingMatchingLeavesTheTargetAsItWas) {
    sdl::Operand::create(source, {});
    run("AddBackendElementOperation", backendArguments());
    EXPECT_EQ(target->elementCount(), 0u);
}

// What is refused, and that the target then holds nothing new: the refusals that need no element
// come before the walk, the others before the element's new element exists, and the engine takes
// back what earlier actions wrote.
TEST_F(Operations, RefusalsLeaveTheTargetUntouched) {
    // This lifeline gives the first action of each case something to write. The operand is there
    // for the case that walks operands and reads their parent.
    sdl::Lifeline::create(source, {})->setName(u"a");
    sdl::Operand const operand = sdl::Operand::create(source, {});
    sdl::Operand::create(target, operand->uuid());
    std::size_t const before = target->elementCount();

    auto with = [](std::size_t position, json value) {
        json arguments = backendArguments();
        arguments[position] = std::move(value);
        return arguments;
    };
    json shortList = backendArguments();
    // On an array, erase takes an index: dropping position 7 leaves seven arguments, one too few.
    shortList.erase(7);
    // Class, declaring class and property are changed together so that the names resolve and an
    // operand matches; the refusal then comes from reading a property that holds an element.
    json operandFirst = with(0, "Operand");
    operandFirst[3] = "Operand";
    operandFirst[5] = "parent";
    // Both property names exist on NamedElement, so the lookups succeed. Since "name" holds text,
    // it would also be refused as a reference with CannotCastIncompatibleTypes; the expected
    // InvalidValue shows that the abstract class is refused first.
    json abstractCreated = with(4, "NamedElement");
    abstractCreated[6] = "name";
    abstractCreated[7] = "name";

    struct Case {
        char const* what;
        json arguments;
        char const* expected; // the key of the message, or the end of the JSON error's text
    };
    Case const cases[] = {
        {"seven arguments", shortList, "InvalidValue"},
        {"a number as the declaring class", with(3, 4), "type must be string, but is number"},
        {"null as the last one read", with(7, nullptr), "type must be string, but is null"},
        {"an unknown class", with(2, "Nowhere"), "NoSuchType"},
        {"an unknown property", with(6, "nothing"), "NoSuchType"},
        {"a text property that holds elements", with(6, "syntaxElement"), "CannotCastIncompatibleTypes"},
        {"a reference property that holds text", with(7, "elementID"), "CannotCastIncompatibleTypes"},
        {"an abstract class to create", abstractCreated, "InvalidValue"},
        {"a source property that is no text", with(5, "backendElements"), "CannotCastIncompatibleTypes"},
        {"a source property of elements", operandFirst, "CannotCastIncompatibleTypes"},
    };
    for (Case const& c : cases) {
        // A first action that succeeds, so that the rollback shows too.
        json const description = {
            {"actions",
             {{{"operation", "AddBackendElementOperation"}, {"arguments", backendArguments()}},
              {{"operation", "AddBackendElementOperation"}, {"arguments", c.arguments}}}}};
        std::string text;
        try {
            engine.run(description, source, target);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (json::type_error const& error) {
            // 302 is the library's id for reading a value as the wrong type.
            EXPECT_EQ(error.id, 302) << c.what;
            text = error.what();
        } catch (foundation::core::except::IMsgIDException const& error) {
            text = error.GetBaseMsgIDObj().key();
        }
        // The JSON error's text starts with a prefix holding its id, hence the comparison of the
        // end only. A message key matches in full. When nothing was thrown the text is empty, so
        // this fails as well.
        EXPECT_TRUE(text.ends_with(c.expected)) << c.what << ": " << text;
        // The count before is 1, the operand. The first action alone adds a back-end element for
        // lifeline "a", so the count is 1 again only if that element was taken back.
        EXPECT_EQ(target->elementCount(), before) << c.what;
        EXPECT_TRUE(backendElements().empty()) << c.what;
    }
}

// A text property that is no text, a reference that public access may not write, or a counterpart
// that the reference cannot hold (here an operand under a lifeline's UUID), is refused before the new
// element exists: called directly, without the engine's transaction, the operation leaves no
// half-filled element behind.
TEST_F(Operations, TypeErrorsAreRefusedBeforeCreation) {
    sdl::Lifeline const lifeline = sdl::Lifeline::create(source, {});
    lifeline->setName(u"a");
    // The same UUID makes this operand the counterpart of the lifeline, so even the unchanged
    // arguments are refused.
    sdl::Operand::create(target, lifeline->uuid());
    json textPropertyOfElements = backendArguments();
    textPropertyOfElements[6] = "syntaxElement";
    json privateReference = backendArguments();
    // Created class and both properties are replaced together: "name" is a valid text property of
    // this class, which leaves "parent" as the reason for the refusal.
    privateReference[4] = "SeqCompositeFragment";
    privateReference[6] = "name";
    privateReference[7] = "parent";
    for (auto const& [arguments, expected] :
         {std::pair{backendArguments(), "CannotCastIncompatibleTypes"},
          std::pair{textPropertyOfElements, "CannotCastIncompatibleTypes"},
          std::pair{privateReference, "InvalidValue"}}) {
        // The operation is given its parameters by hand here, with each entry of the JSON array
        // becoming one argument.
        velm::evolution::ActionParameters const parameters(
            std::make_unique<velm::evolution::ActionParameters::Impl>(
                std::vector<json>(arguments.begin(), arguments.end()), package().RootPackage(),
                package().RootPackage()));
        try {
            sdl::evolution::AddBackendElementOperation().postProcess(parameters, source, target);
            ADD_FAILURE() << arguments.dump() << ": not refused";
        } catch (foundation::core::except::IMsgIDException const& error) {
            EXPECT_EQ(error.GetBaseMsgIDObj().key(), expected) << arguments.dump();
        }
        EXPECT_EQ(target->elementCount(), 1u) << arguments.dump();
    }
}

TEST_F(Operations, UnknownNamesAreNamedInTheRefusal) {
    // For each operation one position names a class (4 and 2) and one a property (7 and 3), so
    // both kinds of lookup are covered.
    for (auto const& [operation, arguments, position] :
         {std::tuple{"AddBackendElementOperation", backendArguments(), 4},
          std::tuple{"AddBackendElementOperation", backendArguments(), 7},
          std::tuple{"WarnWhenSeqAndStrictHaveMultipleOperandsOperation", warnArguments(), 2},
          std::tuple{"WarnWhenSeqAndStrictHaveMultipleOperandsOperation", warnArguments(), 3}}) {
        json changed = arguments;
        changed[static_cast<std::size_t>(position)] = "Unheard";
        try {
            run(operation, changed);
            ADD_FAILURE() << operation << " " << position;
        } catch (Raised<velm::messages::NoSuchType> const& refused) {
            // The first argument of the message is the name that was not found.
            EXPECT_EQ(std::get<std::u16string>(refused.GetBaseMsgIDObj().arguments().at(0)), u"Unheard");
        }
    }
    json shortList = warnArguments();
    // Three of the four arguments remain.
    shortList.erase(3);
    EXPECT_THROW(run("WarnWhenSeqAndStrictHaveMultipleOperandsOperation", shortList),
                 Raised<velm::messages::InvalidValue>);
    // A property that holds one element is refused before the walk, also when nothing would match.
    EXPECT_THROW(run("WarnWhenSeqAndStrictHaveMultipleOperandsOperation",
                     json{"CompositeFragment", "SeqCompositeFragment", "StrictCompositeFragment", "parent"}),
                 Raised<velm::messages::CannotCastIncompatibleTypes>);
}

TEST_F(Operations, OneWarningPerSeqOrStrictFragmentWithSeveralOperands) {
    fragment<sdl::SeqCompositeFragment>(2);
    fragment<sdl::StrictCompositeFragment>(2);
    fragment<sdl::SeqCompositeFragment>(3);
    fragment<sdl::SeqCompositeFragment>(1);
    fragment<sdl::StrictCompositeFragment>(0);
    fragment<sdl::AltCompositeFragment>(2); // of the declaring class only
    // The target is never looked at.
    sdl::SeqCompositeFragment const inTarget = sdl::SeqCompositeFragment::create(target, {});
    inTarget->getOperandsMutable().add(sdl::Operand::create(target, {}));
    inTarget->getOperandsMutable().add(sdl::Operand::create(target, {}));

    json arguments = warnArguments();
    arguments.push_back(json::object());
    std::vector<tqnsvDiagnosticImpl> const reported = warnings(arguments);
    // The fragments with 2, 2 and 3 operands are reported once each; the third operand adds no
    // further warning. One operand or none is below the limit of two.
    ASSERT_EQ(reported.size(), 3u);
    for (tqnsvDiagnosticImpl const& warning : reported) {
        EXPECT_EQ(warning.message().catalog(), "sequencediagram:SequenceDiagramMain");
        EXPECT_EQ(warning.message().key(), "SeqAndStrictCompositeFragmentsMultipleOperands");
        EXPECT_TRUE(warning.message().arguments().empty());
        EXPECT_EQ(warning.text(), "");
    }
}

TEST_F(Operations, ProxiesAreCountedAsTheyWouldResolveAndStayProxies) {
    sdl::SeqCompositeFragment const unresolvable = fragment<sdl::SeqCompositeFragment>(1);
    // createProxy returns a general element handle, while the Operand handle is built from its own
    // implementation type, hence the cast.
    unresolvable->getOperandsMutable().add(sdl::Operand(dynamic_cast<sdl::Operand::Impl*>(
        source->createProxy(sdl::Operand::metaClass(), velm::ProxyId(u"nowhere", u"")).impl())));
    // The size includes the proxy, so it would be 2 although only one operand is real. The
    // operation has to count differently to stay silent here.
    ASSERT_EQ(unresolvable->getOperands().size(), 2u);
    EXPECT_TRUE(warnings().empty()) << "a member that stays a proxy is not counted";

    // This operand lives in the source without belonging to a fragment, so a proxy with its id can
    // be resolved there.
    sdl::Operand const loose = sdl::Operand::create(source, {});
    sdl::StrictCompositeFragment const resolvable = fragment<sdl::StrictCompositeFragment>(1);
    velm::ModelElement const proxy =
        source->createProxy(sdl::Operand::metaClass(), loose->getPersistentProxyId(source.get()));
    resolvable->getOperandsMutable().add(sdl::Operand(dynamic_cast<sdl::Operand::Impl*>(proxy.impl())));
    // The first fragment is still in the source and still counts as one operand, so the single
    // warning belongs to the strict fragment, with one real operand and one resolvable proxy.
    EXPECT_EQ(warnings().size(), 1u) << "a proxy that resolves counts";
    std::vector<velm::ModelElement> const entries = resolvable->getOperands().getAllValuesAndProxies();
    ASSERT_EQ(entries.size(), 2u);
    // Had the run replaced the proxy by what it resolves to, this entry would be the loose
    // operand's implementation instead.
    EXPECT_EQ(entries[1].impl(), proxy.impl()) << "the source model is only read: the proxy stays in place";
}

} // namespace
