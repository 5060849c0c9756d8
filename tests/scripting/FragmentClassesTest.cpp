/*
 * Drives the fragment classes the way a script does, by constructing objects, setting properties
 * and invoking methods, then checks the outcome on the native elements behind the host arrays. The
 * fixture leaves one operand whose head and tail fragments are already linked, and the list tests
 * splice message events between them through `next` or `previous`. Violations of the list rules
 * arrive as std::runtime_error with a fixed text, whereas host and framework errors are matched by
 * their identifier in the shared helpers. Proxy tests get their host objects from `proxyOf`,
 * because `make` constructs a full element.
 */
#include "ScriptingTest.hpp"

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"

#include <stdexcept>

using namespace scripting_test;

namespace {

// An alt fragment with one initialised operand, built through the host.
class FragmentClassesTest : public ModelFixture {
protected:
    // The base has to run first: it registers the package and creates the model that `make` passes
    // to every constructor.
    void SetUp() override {
        ModelFixture::SetUp();
        alt = make("AltCompositeFragment");
        operand = call(alt.get(), "createIntoOperands");
        (void)kobs::invokeOn(operand.get(), "initialize", {}, 0);
        // Read only after `initialize`, which supplies the two fragments that bracket the operand.
        head.reset(kobs::getProperty(operand.get(), "headFragment"));
        tail.reset(kobs::getProperty(operand.get(), "tailFragment"));
    }
    // The arrays are released before the base tears the host down; left to the member destructors,
    // they would be destroyed after that.
    void TearDown() override {
        head.reset();
        tail.reset();
        operand.reset();
        alt.reset();
        ModelFixture::TearDown();
    }

    // Reads the link from the native element, so the check does not depend on the host's own
    // `next` getter.
    static sd::Fragment nextOf(kvaArray_tag const* fragment) {
        return element<sd::Fragment>(fragment)->getNext();
    }
    // Passes only if `f` throws a std::runtime_error whose whole text equals `text`. An exception
    // of another type is not caught here and fails the test as an escaped exception.
    template <class F>
    static void expectListError(F&& f, std::string const& text) {
        try {
            f();
            ADD_FAILURE() << "no error " << text;
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(e.what(), text);
        }
    }
    // Binds a host object to a proxy element created directly in the model. `isNew` is left
    // unread, since the element was made just above.
    Array proxyOf(velm::meta::Class const& cls, std::string const& shortName) {
        velm::ModelElement const proxy = model->createProxy(cls, velm::ProxyId{u"p", u"q", boost::none});
        bool isNew = false;
        Array object(
            kobs::factory::basic::BindingRegistry::announce(proxy.impl(), className(shortName), isNew));
        // `announce` receives the bare implementation pointer, so a count is taken by hand;
        // `proxy` gives up its own when the function returns.
        proxy->addRef(); // the binding's
        return object;
    }

    Array alt, operand, head, tail;
};

TEST_F(FragmentClassesTest, InitializeBracketsTheOperandOnce) {
    EXPECT_EQ(kvaGetClassName(head.get()), prefix + "OperandHeadFragment");
    EXPECT_EQ(kvaGetClassName(tail.get()), prefix + "OperandTailFragment");
    // Comparing native elements makes it irrelevant through which host array each one was reached.
    Array const parent(kobs::getProperty(head.get(), "parent"));
    EXPECT_EQ(element<sd::Operand>(parent.get()), element<sd::Operand>(operand.get()));
    EXPECT_EQ(nextOf(head.get()), element<sd::Fragment>(tail.get()));

    // Counted before the second call, so that a refusal that had already created another head or
    // tail would show.
    std::size_t const before = model->elementCount();
    expectListError([&] { (void)kobs::invokeOn(operand.get(), "initialize", {}, 0); },
                    "Initialize must only be called once");
    EXPECT_EQ(model->elementCount(), before);
    // Even the value the property already holds is refused: the setter is closed whatever it is
    // given.
    expectHostError([&] { kobs::setProperty(operand.get(), "headFragment", head.get()); },
                    "ReadOnlyProperty");

    // The head's own initialize reads its operand only once it is given.
    kobs::KOBMethodInfo* method =
        kobs::KOBClass::getClass(className("OperandHeadFragment"))->findMethod("initialize");
    // The object itself is the only input, so with a count of 1 no operand follows it and the call
    // must end in InvalidValue.
    kvaArray_tag* inputs[1] = {head.get()};
    int count = 0;
    expectFrameworkError([&] { method->invoke(nullptr, &count, nullptr, 1, inputs); }, "InvalidValue");
}

// Each call but the last breaks two rules at once, so the text received shows which rule is tested
// first.
TEST_F(FragmentClassesTest, ListErrorsComeInTheirOrder) {
    Array const free = make("MessageEvent");
    Array const other = make("MessageEvent");
    // An empty value is refused first, whatever the fragment is.
    expectListError([&] { kobs::setProperty(free.get(), "next", empty().get()); },
                    "New fragment in list must be valid");
    // Puts `other` between head and tail. In the next call `other` is taken and `free` is in no
    // list, and the complaint about the new fragment wins.
    kobs::setProperty(head.get(), "next", other.get());
    expectListError([&] { kobs::setProperty(free.get(), "next", other.get()); },
                    "New fragment must not already be in a linked list");
    // Both fragments are unlinked here, which leaves only the rule about the receiving fragment to
    // break.
    expectListError([&] { kobs::setProperty(free.get(), "next", make("MessageEvent").get()); },
                    "this fragment must be in a linked list already");
}

TEST_F(FragmentClassesTest, TheListKeepsItsShape) {
    Array const event = make("MessageEvent");
    // Nothing may come after the tail or before the head, even a fragment that is otherwise free
    // to join.
    expectListError([&] { kobs::setProperty(tail.get(), "next", event.get()); },
                    "New fragment must not follow the tail fragment");
    expectListError([&] { kobs::setProperty(head.get(), "previous", event.get()); },
                    "New fragment must not precede the head fragment");
    kobs::setProperty(head.get(), "next", event.get());
    // Linking a fragment to itself needs no rule of its own: `event` is already a member by now,
    // so it is refused like any other member.
    expectListError([&] { kobs::setProperty(event.get(), "next", event.get()); },
                    "New fragment must not already be in a linked list");
    // A fragment that has a parent already is no new member, even without neighbours.
    Array const parented = make("MessageEvent");
    // Set natively to get a fragment with a parent but no neighbours, which proves that the
    // membership test looks at the parent as well.
    element<sd::Fragment>(parented.get())->setParent(element<sd::Operand>(operand.get()));
    expectListError([&] { kobs::setProperty(event.get(), "next", parented.get()); },
                    "New fragment must not already be in a linked list");
    // After both refusals the order is still head, event, tail.
    EXPECT_EQ(nextOf(event.get()), element<sd::Fragment>(tail.get()));
}

TEST_F(FragmentClassesTest, ALinkThatFailsMidwayChangesNothing) {
    Array const proxy = proxyOf(sd::MessageEvent::metaClass(), "MessageEvent");
    // Any exception will do, as the point is the state left behind and not the kind of error.
    EXPECT_ANY_THROW(kobs::setProperty(head.get(), "next", proxy.get()));
    // Both directions are checked, because an insertion given up halfway could leave one of them
    // changed.
    EXPECT_EQ(nextOf(head.get()), element<sd::Fragment>(tail.get()));
    EXPECT_EQ(element<sd::Fragment>(tail.get())->getPrevious(), element<sd::Fragment>(head.get()));
}

TEST_F(FragmentClassesTest, RemoveRelinksInnerFragmentsOnly) {
    Array const event = make("MessageEvent");
    kobs::setProperty(head.get(), "next", event.get());
    Array const after = make("MessageEvent");
    // Setting `previous` inserts before the receiver: head, event, tail becomes head, after,
    // event, tail.
    kobs::setProperty(event.get(), "previous", after.get());
    ASSERT_EQ(nextOf(after.get()), element<sd::Fragment>(event.get()));

    (void)kobs::invokeOn(after.get(), "remove", {}, 0);
    EXPECT_EQ(nextOf(head.get()), element<sd::Fragment>(event.get()));
    // With its parent cleared the fragment counts as free, so the repeated `remove` returns
    // without an error.
    EXPECT_FALSE(element<sd::Fragment>(after.get())->getParent());
    (void)kobs::invokeOn(after.get(), "remove", {}, 0); // free: nothing to do
    // Head and tail each lack a neighbour on one side, and removing them raises an error where a
    // free fragment is quietly accepted.
    for (kvaArray_tag* end : {head.get(), tail.get()})
        expectListError([&] { (void)kobs::invokeOn(end, "remove", {}, 0); }, "Linked list should be correct");
}

TEST_F(FragmentClassesTest, CompositeAndOperandInfoMembers) {
    Array const second = call(alt.get(), "createIntoOperands");
    sd::AltCompositeFragment const native = element<sd::AltCompositeFragment>(alt.get());
    ASSERT_EQ(native->getOperands().size(), 2u);
    // The fixture's operand was created first, so the new one is expected at index 1.
    EXPECT_EQ(sd::Operand(native->getOperandsMutable().at(1)), element<sd::Operand>(second.get()));
    EXPECT_EQ(kvaGetClassName(Array(kobs::getProperty(alt.get(), "operands")).get()), "velm.Sequence");
    EXPECT_EQ(kvaGetClassName(Array(kobs::getProperty(alt.get(), "explicitLifelines")).get()),
              "velm.Sequence");

    Array const info = make("AltOperandInfo");
    kobs::setProperty(operand.get(), "operandInfo", info.get());
    EXPECT_EQ(element<sd::Operand>(operand.get())->getOperandInfo(), element<sd::OperandInfo>(info.get()));
    Array const loop = make("LoopCompositeFragment");
    // A minimum of 5 with a maximum of 2 is accepted: the setters do not compare the two, and
    // `min` still reads 5 afterwards.
    kobs::setProperty(loop.get(), "min", Array(kvaCreateDoubleScalar(5)).get());
    kobs::setProperty(loop.get(), "max", Array(kvaCreateDoubleScalar(2)).get());
    EXPECT_EQ(element<sd::LoopCompositeFragment>(loop.get())->getMin(), 5u);

    Array const consider = make("ConsiderCompositeFragment");
    Array const messages(kobs::getProperty(consider.get(), "messages"));
    EXPECT_EQ(kvaGetClassName(messages.get()), "velm.PrimitiveSequence");
    // After a native insertion, the host object obtained earlier must still be bound to the very
    // collection that `getMessages` returns, so the check compares addresses and not contents.
    element<sd::ConsiderCompositeFragment>(consider.get())->getMessagesMutable().push_back(u"m");
    EXPECT_EQ(k::boundObject(messages.get(), kobs::KOBInterned()),
              static_cast<velm::AbstractOwnedCollection const*>(
                  &element<sd::ConsiderCompositeFragment>(consider.get())->getMessages()));

    Array const interaction = make("Interaction");
    Array const root = call(interaction.get(), "createIntoRootFragment");
    Array const back(kobs::getProperty(root.get(), "interaction"));
    EXPECT_EQ(element<sd::Interaction>(back.get()), element<sd::Interaction>(interaction.get()));
}

// The three operand infos with a condition behave alike: the condition round-trips, and a second
// constraint replaces the first.
TEST_F(FragmentClassesTest, OperandInfosWithAConditionBehaveAlike) {
    for (char const* kind : {"AltOperandInfo", "LoopOperandInfo", "OptOperandInfo"}) {
        SCOPED_TRACE(kind);
        Array const info = make(kind);
        kobs::setProperty(info.get(), "condition", Array(kvaCreateCharArray(u"x > 1")).get());
        EXPECT_EQ(kvaGetChars(Array(kobs::getProperty(info.get(), "condition")).get()), u"x > 1");
        Array const first = call(info.get(), "createIntoConstraint");
        Array const second = call(info.get(), "createIntoConstraint");
        Array const read(kobs::getProperty(info.get(), "constraint"));
        EXPECT_EQ(element<sd::ConditionConstraint>(read.get()),
                  element<sd::ConditionConstraint>(second.get()));
        // `first` is kept to show that the second call made a new constraint and did not hand back
        // the existing one.
        EXPECT_NE(element<sd::ConditionConstraint>(first.get()),
                  element<sd::ConditionConstraint>(second.get()));
    }
}

// A proxy holds no values: reading one is refused as the collection getters refuse it.
TEST_F(FragmentClassesTest, ReadingAProxyIsRefused) {
    Array const loop = proxyOf(sd::LoopCompositeFragment::metaClass(), "LoopCompositeFragment");
    Array const consider = proxyOf(sd::ConsiderCompositeFragment::metaClass(), "ConsiderCompositeFragment");
    Array const root = proxyOf(sd::RootCompositeFragment::metaClass(), "RootCompositeFragment");
    // The table borrows raw pointers from the three arrays above, which outlive the loop. The
    // refusal is named CannotModifyProxy although these are reads.
    for (auto const& [object, property] :
         std::vector<std::pair<kvaArray_tag*, char const*>>{{loop.get(), "min"},
                                                            {loop.get(), "max"},
                                                            {consider.get(), "messages"},
                                                            {root.get(), "interaction"}})
        expectFrameworkError([&] { (void)Array(kobs::getProperty(object, property)); }, "CannotModifyProxy");
}

} // namespace
