// The operation invokers: the number of argument values, the class and life of the target, the type
// of the argument, the call through the virtual member function, the boxed result, and the release
// of every handle the call took.
//
// The targets are elements whose implementation overrides the operation with a probe, so that the
// tests see what reached the member function whatever the model classes' own bodies do.

#include "metamodel/Invokers.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "tests/support/TestPackage.hpp"

#include <gtest/gtest.h>

#include <velm/Model.hpp>

#include <boost/uuid/nil_generator.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace sequencediagram::lang::syntax;
using velm::Value;

template <class K>
using Raised = foundation::core::except::Exception<K, std::exception, void>;

MetaPackageSequencediagram_lang_syntax& package() {
    return *MetaPackageSequencediagram_lang_syntax::getInstance();
}

// A MessageEvent (a Fragment subclass) whose remove() counts its calls, and throws when asked to.
class ProbeMessageEvent : public MessageEvent::Impl {
public:
    using MessageEvent::Impl::Impl;
    void remove() override {
        ++calls;
        if (fail)
            throw std::runtime_error("Linked list should be correct");
    }
    mutable int calls = 0;
    bool fail = false;
};

class ProbeLifeline : public Lifeline::Impl {
public:
    using Lifeline::Impl::Impl;
    std::u16string getAbsolutePath() const override {
        ++calls;
        return path;
    }
    mutable int calls = 0;
    std::u16string path = u"outer/inner//name";
};

class ProbeOperand : public Operand::Impl {
public:
    using Operand::Impl::Impl;
    void initialize() override { ++calls; }
    int calls = 0;
};

class ProbeHead : public OperandHeadFragment::Impl {
public:
    using OperandHeadFragment::Impl::Impl;
    void initialize(Operand const& operand) override {
        ++calls;
        received = operand;
    }
    int calls = 0;
    Operand received;
};

// A new element of the probe implementation P in `model`, created in a transaction of its own.
template <class X, class P>
X makeProbe(velm::Model const& model, P*& probe) {
    velm::Transaction transaction = model->beginTransaction(false);
    probe = new P(model, boost::uuids::nil_uuid());
    X element(probe);
    element->notifyCreated();
    transaction.commit();
    return element;
}

struct InvokerCalls : ::testing::Test {
    velm::Model model = velm::Model::create();
    MetaPackageSequencediagram_lang_syntax& p = package();

    velm::meta::Invoker<void, Fragment> remove{p.Fragment_remove(), &Fragment::Impl::remove};
    velm::meta::ConstInvoker<std::u16string, Lifeline> path{p.Lifeline_getAbsolutePath(),
                                                            &Lifeline::Impl::getAbsolutePath};
    velm::meta::Invoker<void, Operand> initOperand{p.Operand_initialize(), &Operand::Impl::initialize};
    velm::meta::Invoker<void, OperandHeadFragment, Operand const&> initHead{
        p.OperandHeadFragment_initialize(), &OperandHeadFragment::Impl::initialize};

    ProbeMessageEvent* eventProbe = nullptr;
    ProbeLifeline* lifelineProbe = nullptr;
    ProbeOperand* operandProbe = nullptr;
    ProbeHead* headProbe = nullptr;
    MessageEvent event = makeProbe<MessageEvent>(model, eventProbe);
    Lifeline lifeline = makeProbe<Lifeline>(model, lifelineProbe);
    Operand operand = makeProbe<Operand>(model, operandProbe);
    OperandHeadFragment head = makeProbe<OperandHeadFragment>(model, headProbe);

    // A value holding `element`, typed with its class.
    template <class X>
    static Value elementValue(velm::meta::Property const& property, X const& element) {
        return Value::createElementValue<X>(property, element);
    }
    Value operandValue(Operand const& element) const {
        return elementValue(p.OperandInfo_operand(), element);
    }

    int totalCalls() const {
        return eventProbe->calls + lifelineProbe->calls + operandProbe->calls + headProbe->calls;
    }
};

TEST_F(InvokerCalls, WrongNumberOfArgumentValuesIsRefusedBeforeTheTargetIsLookedAt) {
    std::vector<Value> const none;
    std::vector<Value> const one{operandValue(operand)};
    std::vector<Value> const two{operandValue(operand), operandValue(operand)};
    struct Row {
        velm::meta::AbstractMethodInvoker const& invoker;
        velm::ModelElement::Impl* target;
        std::vector<Value> const& arguments;
    };
    Row const rows[] = {
        {remove, event.get(), one},      {path, lifeline.get(), one}, {initOperand, operand.get(), one},
        {initHead, head.get(), none},    {initHead, head.get(), two}, {remove, nullptr, one},
        {initHead, lifeline.get(), two},
    };
    for (Row const& row : rows)
        EXPECT_THROW(row.invoker.invoke(row.target, row.arguments), Raised<velm::messages::InvalidValue>);
    EXPECT_EQ(totalCalls(), 0);
}

TEST_F(InvokerCalls, TargetMustBeALiveElementOfTheOperationsClass) {
    std::vector<Value> const none;
    std::vector<Value> const one{operandValue(operand)};

    // Null, and elements of other classes (an Operand is no Fragment, a Lifeline no Operand).
    EXPECT_THROW(remove.invoke(nullptr, none), Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(remove.invoke(lifeline.get(), none), Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(remove.invoke(operand.get(), none), Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(path.invoke(event.get(), none), Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(initOperand.invoke(lifeline.get(), none), Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(initHead.invoke(operand.get(), one), Raised<velm::messages::InvalidValue>);
    EXPECT_EQ(totalCalls(), 0);

    // Elements that no longer live in a model: their model is gone.
    velm::Model other = velm::Model::create();
    ProbeMessageEvent* deadEvent = nullptr;
    ProbeLifeline* deadLifeline = nullptr;
    ProbeOperand* deadOperand = nullptr;
    ProbeHead* deadHead = nullptr;
    MessageEvent const e = makeProbe<MessageEvent>(other, deadEvent);
    Lifeline const l = makeProbe<Lifeline>(other, deadLifeline);
    Operand const o = makeProbe<Operand>(other, deadOperand);
    OperandHeadFragment const h = makeProbe<OperandHeadFragment>(other, deadHead);
    other = velm::Model();
    ASSERT_FALSE(e);
    EXPECT_THROW(remove.invoke(e.get(), none), Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(path.invoke(l.get(), none), Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(initOperand.invoke(o.get(), none), Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(initHead.invoke(h.get(), one), Raised<velm::messages::InvalidValue>);
    EXPECT_EQ(deadEvent->calls + deadLifeline->calls + deadOperand->calls + deadHead->calls, 0);
}

TEST_F(InvokerCalls, ValidCallsReachTheOverrideOfTheTargetsOwnClass) {
    std::vector<Value> const none;
    // remove is declared on Fragment; a MessageEvent target passes and its override runs. So does
    // an OperandHeadFragment, itself a Fragment.
    EXPECT_FALSE(remove.invoke(event.get(), none));
    EXPECT_EQ(eventProbe->calls, 1);
    EXPECT_FALSE(initOperand.invoke(operand.get(), none));
    EXPECT_EQ(operandProbe->calls, 1);

    boost::optional<Value> const result = path.invoke(lifeline.get(), none);
    ASSERT_TRUE(result);
    EXPECT_EQ(lifelineProbe->calls, 1);
    EXPECT_EQ(result->m_kind, 1);
    EXPECT_EQ(result->m_managed, 1);
    EXPECT_EQ(result->m_flag, 0);
    EXPECT_TRUE(result->m_type == p.Lifeline_getAbsolutePath()->getType());
    EXPECT_TRUE(result->m_type == velm::meta::MetaRegistry::getInstance().getType(u"String"));
    EXPECT_FALSE(result->m_secondType);
    EXPECT_FALSE(result->m_property);
    EXPECT_EQ(result->m_extractor, nullptr);
    EXPECT_EQ(result->getValue<std::u16string>(), u"outer/inner//name");
    // The result owns a copy: changing the source later does not reach it.
    lifelineProbe->path = u"changed";
    EXPECT_EQ(result->getValue<std::u16string>(), u"outer/inner//name");
}

TEST_F(InvokerCalls, TheArgumentIsUnboxedAsAnOperand) {
    // A value holding an operand passes it on.
    EXPECT_FALSE(initHead.invoke(head.get(), {operandValue(operand)}));
    EXPECT_EQ(headProbe->calls, 1);
    EXPECT_TRUE(headProbe->received == operand);

    // A value of type Operand that holds no element passes an empty Operand: with an empty handle
    // in its box, and with no box at all.
    Value bare;
    bare.m_type = Operand::metaClass();
    bare.m_kind = 1;
    for (Value const& empty : {operandValue(Operand()), bare}) {
        headProbe->received = operand;
        EXPECT_FALSE(initHead.invoke(head.get(), {empty}));
        EXPECT_FALSE(headProbe->received.get());
    }
    EXPECT_EQ(headProbe->calls, 3);
}

TEST_F(InvokerCalls, AnArgumentThatIsNoOperandIsRefusedWithItsTypesName) {
    Value const wrongClass = elementValue(p.Lifeline_parent(), lifeline);
    Value const collection{velm::ValueMeta(p.CompositeFragment_operands())};
    for (Value const& argument : {wrongClass, collection}) {
        try {
            initHead.invoke(head.get(), {argument});
            ADD_FAILURE() << "no exception";
        } catch (Raised<velm::messages::CannotCastIncompatibleTypes> const& e) {
            auto const& arguments = e.GetBaseMsgIDObj().arguments();
            ASSERT_EQ(arguments.size(), 1u);
            EXPECT_EQ(std::get<std::u16string>(arguments[0]), argument.m_type->getQualifiedName());
            EXPECT_EQ(std::get<std::u16string>(arguments[0]).substr(0, 28), u"sequencediagram.lang.syntax.");
        }
    }
    EXPECT_EQ(headProbe->calls, 0);
}

TEST_F(InvokerCalls, EveryHandleTakenIsReleasedAfterTheCallAndWhenItThrows) {
    auto const eventCount = eventProbe->referenceCount();
    auto const headCount = headProbe->referenceCount();
    auto const operandCount = operandProbe->referenceCount();

    {
        Value const argument = operandValue(operand);
        auto const withValue = operandProbe->referenceCount();
        initHead.invoke(head.get(), {argument});
        headProbe->received = Operand();
        EXPECT_EQ(headProbe->referenceCount(), headCount);
        EXPECT_EQ(operandProbe->referenceCount(), withValue);
        // A refused argument releases the target too.
        EXPECT_THROW(initHead.invoke(head.get(), {elementValue(p.Lifeline_parent(), lifeline)}),
                     Raised<velm::messages::CannotCastIncompatibleTypes>);
        EXPECT_EQ(headProbe->referenceCount(), headCount);
    }
    EXPECT_EQ(operandProbe->referenceCount(), operandCount);

    // The member function's own exception leaves invoke unchanged.
    eventProbe->fail = true;
    try {
        remove.invoke(event.get(), {});
        ADD_FAILURE() << "no exception";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Linked list should be correct");
    }
    EXPECT_EQ(eventProbe->calls, 1);
    EXPECT_EQ(eventProbe->referenceCount(), eventCount);
}

TEST_F(InvokerCalls, AResultThatIsNoStringIsRefused) {
    // An operation without a declared String type cannot type the path it would return.
    velm::meta::ConstInvoker<std::u16string, Lifeline> const untyped(p.Fragment_remove(),
                                                                     &Lifeline::Impl::getAbsolutePath);
    EXPECT_THROW(untyped.invoke(lifeline.get(), {}), Raised<velm::messages::CannotCastIncompatibleTypes>);
    EXPECT_EQ(lifelineProbe->calls, 1);
}

// A lifeline whose implementation has an operation that returns an enumeration value.
class ProbeKind : public Lifeline::Impl {
public:
    using Lifeline::Impl::Impl;
    TriggerType kind() const { return TriggerType::CROSSING; }
};

// An operation typed with `type`, made in a package of its own and kept by the registry.
velm::meta::Operation operationOfType(velm::meta::Type const& type) {
    struct Package : testsupport::TestPackage {
        using TestPackage::createOperation;
        using TestPackage::TestPackage;
    } package(u"invokerresults", u"https://tests.example/invokerresults");
    velm::meta::Operation operation = package.createOperation(u"kind", boost::uuids::nil_uuid());
    operation->setType(type);
    package.commit();
    return operation;
}

TEST_F(InvokerCalls, AnEnumerationResultIsBoxedWithTheOperationsTypeAndCheckedAgainstIt) {
    ProbeKind* probe = nullptr;
    Lifeline const element = makeProbe<Lifeline>(model, probe);
    using KindInvoker = velm::meta::InvokerImpl<TriggerType, ProbeKind, true>;

    KindInvoker const typed(operationOfType(p.TriggerType()), &ProbeKind::kind);
    boost::optional<Value> const result = typed.invoke(element.get(), {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->m_type, p.TriggerType());
    EXPECT_EQ(result->getValue<TriggerType>(), TriggerType::CROSSING);
    EXPECT_EQ(result->getValue<unsigned long>(), 3u);

    KindInvoker const mistyped(operationOfType(p.TriggerSign()), &ProbeKind::kind);
    EXPECT_THROW(mistyped.invoke(element.get(), {}), Raised<velm::messages::CannotCastIncompatibleTypes>);
}

TEST(Invokers, ConstructionNeedsAnOperationAndAMemberFunction) {
    using RemoveInvoker = velm::meta::Invoker<void, Fragment>;
    auto& p = package();
    EXPECT_THROW(RemoveInvoker(velm::meta::Operation(), &Fragment::Impl::remove),
                 Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(RemoveInvoker(p.Fragment_remove(), nullptr), Raised<velm::messages::InvalidValue>);
}

TEST(Invokers, ThePackageGivesEachOperationItsInvoker) {
    using RemoveInvoker = velm::meta::Invoker<void, Fragment>;
    using PathInvoker = velm::meta::ConstInvoker<std::u16string, Lifeline>;
    using InitializeInvoker = velm::meta::Invoker<void, Operand>;
    using HeadInvoker = velm::meta::Invoker<void, OperandHeadFragment, Operand const&>;
    auto& p = package();
    EXPECT_NE(dynamic_cast<RemoveInvoker const*>(p.Fragment_remove()->getInvoker()), nullptr);
    EXPECT_NE(dynamic_cast<PathInvoker const*>(p.Lifeline_getAbsolutePath()->getInvoker()), nullptr);
    EXPECT_NE(dynamic_cast<InitializeInvoker const*>(p.Operand_initialize()->getInvoker()), nullptr);
    EXPECT_NE(dynamic_cast<HeadInvoker const*>(p.OperandHeadFragment_initialize()->getInvoker()), nullptr);
}

} // namespace
