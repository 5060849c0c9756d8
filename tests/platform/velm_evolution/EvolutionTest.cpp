// The evolution engine on the framework's test metamodel: operations registered by name, the action
// parameters' class lookups, the checks of a description, and the one transaction on the target.

#include "ModelTest.hpp"

#include "tests/support/TestPackage.hpp"

#include <velm/evolution/Evolution.hpp>

#include <fl/i18n/convert.hpp>

#include <boost/uuid/string_generator.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using velm::evolution::ActionParameters;
using velm::evolution::Engine;
using velm::evolution::NativeImplementationRegistry;

// Creates one node per argument in the target model, labelled with the argument; an argument "fail"
// raises once its node exists. It counts its runs.
class LabelNodes : public velm::evolution::OperationNativeImplementation {
public:
    // Keeps the address of the caller's counter, which must outlive the object.
    explicit LabelNodes(int& runs)
        : m_runs(&runs) {}
    std::u16string getName() const override { return u"LabelNodes"; }
    void postProcess(ActionParameters const& parameters, Model const&, Model const& target) const override {
        // Counted before any argument is handled, so a run that fails later is counted too. The
        // method is const, but the tally lies outside the object and can still rise.
        ++*m_runs;
        for (nlohmann::json const& argument : parameters.impl()->getArgs()) {
            // The node is created and labelled before the check for "fail", so that a failing run
            // leaves something to roll back.
            Node node = Node::create(target);
            node->setLabel(fl::i18n::to_ustring(argument.get<std::string>()));
            if (argument == "fail")
                throw std::runtime_error("the action failed");
        }
    }

private:
    int* m_runs;
};

// A second metamodel "othermm" with a class Node of its own and another one in its package "inner".
struct OtherMetamodel {
    velm::meta::Package package;
    velm::meta::Class node, innerNode;
};

// Built on the first call and then kept, so all tests compare against the same class handles.
OtherMetamodel const& other() {
    static OtherMetamodel const built = [] {
        testsupport::TestPackage p(u"othermm", u"urn:velm-test/othermm");
        OtherMetamodel m;
        m.package = p.package;
        m.node = p.addClass(u"Node", "othermm.Node", "7e5e0000-0000-3000-8000-0000000000a1");
        velm::meta::Package const inner = p.createPackage(u"inner", u"urn:velm-test/othermm/inner");
        inner->setParentPackage(p.package);
        m.innerNode = p.addClass(u"Node", "othermm.inner.Node", "7e5e0000-0000-3000-8000-0000000000a2");
        // Moves the second Node into the inner package. The qualified names now differ, while the
        // simple name Node fits two classes of this metamodel.
        m.innerNode->setOwningPackage(inner);
        p.registerClass(m.node);
        p.registerClass(m.innerNode);
        p.commit();
        return m;
    }();
    return built;
}

class Evolution : public testmm::ModelTest {
protected:
    void SetUp() override {
        testmm::ModelTest::SetUp();
        // The registry is shared by the whole process and TearDown empties this name, so each test
        // registers its own operation, bound to its own counter.
        NativeImplementationRegistry::getInstance().registerImplementation(
            std::make_unique<LabelNodes>(runs));
    }
    void TearDown() override {
        // The registered operation points at this fixture's runs, so it has to leave the registry
        // before the fixture ends. The returned owner is dropped, which destroys it.
        NativeImplementationRegistry::getInstance().unregisterImplementation(u"LabelNodes");
    }

    // Counts in the target model. Elements that are not a Node fail the cast and are skipped.
    std::size_t labelled(std::u16string const& label) const {
        std::size_t count = 0;
        for (ModelElement const& element : target->doFetchAllElements())
            if (auto* node = dynamic_cast<Node::Impl*>(element.impl()); node && node->getLabel() == label)
                ++count;
        return count;
    }

    int runs = 0;
    Model target = Model::create();
    Engine engine{meta().package, other().package};
};

TEST_F(Evolution, RegistryKeepsOneOperationPerName) {
    auto& registry = NativeImplementationRegistry::getInstance();
    ASSERT_NE(registry.find(u"LabelNodes"), nullptr);
    EXPECT_EQ(registry.find(u"Unknown"), nullptr);
    // LabelNodes is already registered by SetUp, so a second object of that name is refused
    // instead of replacing the first.
    EXPECT_THROW(registry.registerImplementation(std::make_unique<LabelNodes>(runs)),
                 Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(registry.registerImplementation(nullptr), Raised<velm::messages::InvalidValue>);
    // Unregistering hands the object back to the caller, which is what allows the same one to be
    // registered again at the end.
    std::unique_ptr<velm::evolution::OperationNativeImplementation> taken =
        registry.unregisterImplementation(u"LabelNodes");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(registry.find(u"LabelNodes"), nullptr);
    // An unknown name yields null and no exception, unlike a duplicate registration.
    EXPECT_EQ(registry.unregisterImplementation(u"LabelNodes"), nullptr);
    registry.registerImplementation(std::move(taken));
}

TEST_F(Evolution, ActionsRunInOrderAndCommitTogether) {
    // Made before the log is attached, so it belongs to no logged change set: the log must show 3
    // created elements, not 4.
    Node const kept = Node::create(target);
    ChangeLog log(target);
    // The second action has no "arguments" and still runs, with an empty list. The three runs
    // create a, b and a again.
    engine.runText(R"({"actions": [{"operation": "LabelNodes", "arguments": ["a", "b"]},
                               {"operation": "LabelNodes"},
                               {"operation": "LabelNodes", "arguments": ["a"]}]})",
                   model, target);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(labelled(u"a"), 2u);
    EXPECT_EQ(labelled(u"b"), 1u);
    EXPECT_FALSE(target->isInTransaction());
    // One change set for three actions shows that they share a single transaction and do not
    // commit one by one.
    ASSERT_EQ(log.sets.size(), 1u) << "one transaction on the target";
    EXPECT_EQ(log.sets[0].created.size(), 3u);
    EXPECT_EQ(model->elementCount(), 0u) << "the source is not touched";
}

TEST_F(Evolution, AFailedActionRollsTheTargetBack) {
    Node const kept = Node::create(target);
    kept->setLabel(u"before");
    try {
        engine.runText(R"({"actions": [{"operation": "LabelNodes", "arguments": ["a"]},
                                   {"operation": "LabelNodes", "arguments": ["b", "fail"]}]})",
                       model, target);
        FAIL() << "the failure passes to the caller";
    } catch (std::runtime_error const& failure) {
        // The exception arrives with its own type and text, not wrapped in a framework error.
        EXPECT_STREQ(failure.what(), "the action failed");
    }
    // Both actions ran. By the time of the failure they had created three nodes: a, b and fail.
    EXPECT_EQ(runs, 2);
    // Just kept remains of four elements, so the nodes of the first action, which had succeeded,
    // are undone as well.
    EXPECT_EQ(target->elementCount(), 1u);
    EXPECT_TRUE(kept);
    EXPECT_EQ(kept->getLabel(), u"before");
    EXPECT_FALSE(target->isInTransaction());
}

TEST_F(Evolution, TheDescriptionIsCheckedBeforeAnyActionRuns) {
    // One broken rule per entry, in order: the root is no object, "actions" is missing, it is no
    // array, an action is no object, "operation" is missing, it is no string, "arguments" is no
    // array.
    char const* const shapes[] = {
        R"([])",
        R"({"steps": []})",
        R"({"actions": {}})",
        R"({"actions": [1]})",
        R"({"actions": [{"arguments": []}]})",
        R"({"actions": [{"operation": 3}]})",
        R"({"actions": [{"operation": "LabelNodes", "arguments": "a"}]})",
    };
    for (char const* shape : shapes)
        EXPECT_THROW(engine.runText(shape, model, target), Raised<velm::messages::InvalidValue>) << shape;
    try {
        // The valid action comes first on purpose. With runs still 0 at the end, the names must
        // all be resolved before the first action starts.
        engine.runText(
            R"({"actions": [{"operation": "LabelNodes", "arguments": ["a"]}, {"operation": "Missing"}]})",
            model, target);
        FAIL() << "an unknown operation is refused";
    } catch (Raised<velm::messages::NoSuchType> const& refused) {
        // The message carries the name that was not found as its first argument.
        EXPECT_EQ(std::get<std::u16string>(refused.GetBaseMsgIDObj().arguments().at(0)), u"Missing");
    }
    // Text that is not JSON surfaces as the parser's own exception, so callers have to expect two
    // kinds of error.
    EXPECT_THROW(engine.runText("{", model, target), nlohmann::json::parse_error);
    // A default-constructed Model is an empty handle. It is refused even though there is no action
    // to run.
    EXPECT_THROW(engine.runText(R"({"actions": []})", model, Model()), Raised<velm::messages::InvalidValue>);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(target->elementCount(), 0u);
}

TEST_F(Evolution, ClassesAreLookedUpInTheMetamodelOfTheirKind) {
    // Kind 1 searches the first package and kind 2 the second. "othermm.Node" is therefore empty
    // under kind 1 and found under kind 2.
    ActionParameters::Impl const parameters({}, meta().package, other().package);
    struct Case {
        std::u16string name;
        int kind;
        velm::meta::Class expected;
    };
    Case const cases[] = {
        {u"testmm.Node", 1, meta().node},
        {u"Item", 1, meta().item},
        {u"othermm.Node", 1, {}}, // a class of the other metamodel
        {u"othermm.Node", 2, other().node},
        {u"othermm.inner.Node", 2, other().innerNode},
        {u"Node", 2, {}}, // two classes of that simple name
        {u"Item", 2, {}},
        {u"Missing", 1, {}},
    };
    // A name that is missing or ambiguous gives an empty class and does not throw, so callers have
    // to test the result.
    for (Case const& c : cases)
        EXPECT_EQ(parameters.getClass(c.name, c.kind), c.expected)
            << fl::i18n::ustring_to_utf8(c.name) << " kind " << c.kind;
    // A kind other than 1 or 2 is an error of the caller and throws, in contrast to a name that is
    // not found.
    EXPECT_THROW((void)parameters.getClass(u"Node", 3), Raised<velm::messages::InvalidValue>);
    // With empty packages there is nothing to search, so even a full name gives an empty class.
    EXPECT_FALSE(ActionParameters::Impl({}, {}, {}).getClass(u"testmm.Node", 1));
}

TEST_F(Evolution, AnElementIsCreatedReflectivelyThroughItsClassBuilder) {
    auto const uuid = boost::uuids::string_generator()("7e5e0000-0000-4000-8000-0000000000b1");
    ModelElement const node = ModelElement::createReflective(target, meta().node, uuid);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->uuid(), uuid);
    EXPECT_EQ(node->getMetaClass(), meta().node);
    // The element can be found in the model by the UUID that was passed in.
    EXPECT_EQ(target->findElement(uuid), node);
    EXPECT_THROW(ModelElement::createReflective(target, meta().item, {}),
                 Raised<velm::messages::InvalidValue>)
        << "a class without builder";
    EXPECT_THROW(ModelElement::createReflective(target, {}, {}), Raised<velm::messages::InvalidValue>);
    // An empty model has an error type of its own, distinct from the InvalidValue of a bad class.
    EXPECT_THROW(ModelElement::createReflective(Model(), meta().node, {}),
                 Raised<velm::messages::CannotCreateWithoutModel>);
    // The refused calls left no half-made element behind: the count is still that of the one
    // success.
    EXPECT_EQ(target->elementCount(), 1u);
}

} // namespace
