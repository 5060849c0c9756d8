/*
 * Tests the scripting classes of the metamodel's elements from the host's side. One test compares
 * the registered classes with the metamodel's own description; the others construct elements, call
 * createInto methods and read or write properties through the host, then look at the native
 * element behind the host object. Refusals are checked together with the state they must leave
 * alone, such as the element count or the previous value. Some tests call a method's invoke
 * directly, to pass input and output counts that the usual helpers do not produce. The last test
 * builds a whole diagram through the host and walks it natively.
 */
#include "ScriptingTest.hpp"

#include "examples/scripted/ScriptedDiagram.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <boost/uuid/uuid_io.hpp>

#include <fl/i18n/convert.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace scripting_test;

namespace {

class ElementClassesTest : public ModelFixture {
protected:
    static Array text(std::u16string const& value) { return Array(kvaCreateCharArray(value)); }
    static Array uuidText(boost::uuids::uuid const& uuid) {
        // The uuid library yields narrow text while host character arrays take UTF-16, hence the
        // conversion.
        return text(fl::i18n::to_ustring(boost::uuids::to_string(uuid)));
    }
    // With more than one column this makes a struct array in which each element has its own text.
    // The constructor refuses such an array, whereas createIntoGates accepts it and still makes a
    // single child.
    static Array nameStruct(std::u16string const& value, std::size_t columns = 1) {
        Array s(kvaCreateStructMatrix(1, columns, {"name"}));
        for (std::size_t i = 0; i < columns; ++i)
            kvaSetField(s.get(), i, "name", kvaCreateCharArray(value));
        return s;
    }
};

// What a property of the metamodel declares to the host: its type string.
std::string expectedTypeString(velm::meta::Property const& p) {
    // Works the string out from the metamodel alone, so that it can be compared with what the host
    // class registered. A many-valued property gives a set type even when the object read from it
    // is a sequence: gates is declared as velm.Set but reads as velm.Sequence.
    velm::meta::Type const type = p->getType();
    bool const isClass = dynamic_cast<velm::meta::ClassImpl const*>(type.get()) != nullptr;
    if (!p->isSingleValued())
        return isClass ? "velm.Set" : "velm.PrimitiveSet";
    // The static cast is valid because isClass came from a successful dynamic cast to the same
    // type.
    if (isClass)
        return static_cast<velm::meta::ClassImpl const*>(type.get())->getDottedName();
    // Enumerations must be handled before the names below, or they would fall through to the
    // double case.
    if (dynamic_cast<velm::meta::EnumImpl const*>(type.get()) != nullptr)
        return prefix + fl::i18n::ustring_to_utf8(type->getName());
    std::u16string const& n = type->getName();
    // The last branch catches whatever primitive type is not named above, so a new type with
    // another host representation needs its own branch here.
    return n == u"String"             ? "KobsFactoryString scalar"
           : n == u"UInteger64"       ? "uint64 scalar"
           : n == u"UnlimitedNatural" ? "uint32 scalar"
                                      : "double scalar";
}

std::vector<std::string> outputTypes(kobs::KOBMethodInfo const* method) {
    std::vector<std::string> types;
    for (kobs::KOBInterned const t : method->getMethodSignature()->getOutputTypes())
        types.push_back(t.str());
    return types;
}

struct ClassRow {
    std::string name;
    // A function pointer rather than the metaclass itself, so that filling the table during static
    // initialisation does not yet ask for a metaclass.
    velm::meta::Class const& (*metaClass)();
};
// The macro turns an entry of the definition list into a row of its name and metaclass function
// and ignores the other arguments. A class added to that list is thus tested without a change
// here.
std::vector<ClassRow> const classRows = {
#define SDL_CLASS(Name, position, isAbstract, Superclass) {#Name, &sd::Name::metaClass},
#include "metamodel/PackageTypes.def"
};

// Every class walks the description as registered: its scripting class answers for it, and every
// member the description implies is there with its type string.
TEST_F(ElementClassesTest, EveryClassFollowsItsDescription) {
    for (ClassRow const& row : classRows) {
        SCOPED_TRACE(row.name);
        velm::meta::Class const& meta = row.metaClass();
        kobs::KOBClass const* cls = kobs::KOBClass::getClass(className(row.name));
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->getClassInfo()->isAbstract(), meta->isAbstract());
        EXPECT_TRUE(cls->getClassInfo()->isHandleClass());
        velm::meta::Class const super = meta->getSuperclass();
        // A position of 0 from rfind means that the name starts with the package prefix. A class
        // with no superclass, or with one from outside the package, is expected to derive from
        // velm.ModelElement in the host.
        std::string const superName = super && super->getDottedName().rfind(prefix, 0) == 0
                                          ? super->getDottedName()
                                          : std::string("velm.ModelElement");
        EXPECT_EQ(cls->getSuperclassName().str(), superName);
        EXPECT_EQ(cls->findMethod("destroy"), nullptr);

        Array const metaObject = single(kobs::invokeByClass(cls->getInternedName(), "StaticMetaClass", {}));
        // Compares addresses: the host object must be bound to the very metaclass the native side
        // uses, not to an equal one.
        EXPECT_EQ(k::boundObject(metaObject.get(), kobs::KOBInterned()), meta.elementImpl());

        if (!meta->isAbstract()) {
            Array const object = make(row.name);
            EXPECT_EQ(kvaGetClassName(object.get()), prefix + row.name);
            velm::ModelElement const e = element<velm::ModelElement>(object.get());
            ASSERT_TRUE(e);
            EXPECT_EQ(e->getMetaClass(), meta);
            EXPECT_FALSE(e->uuid().is_nil());
            EXPECT_EQ(cls->findMethod(row.name)->getMethodSignature()->getArgumentNames(),
                      "model opt_init opt_uuid");
        } else {
            // The constructor is a method named after its class, so its absence is what stops a
            // script from constructing an abstract class.
            EXPECT_EQ(cls->findMethod(row.name), nullptr);
        }

        // Inherited properties are left out here, as they are in the metamodel's owned properties
        // below; both sides must use the same scope for the final count to match.
        std::vector<kobs::KOBPropInfo*> const own = cls->getOwnProperties();
        std::size_t shown = 0;
        for (velm::meta::Property const& p : meta->getOwnedProperties()) {
            std::string const pname = fl::i18n::ustring_to_utf8(p->getName());
            SCOPED_TRACE(pname);
            auto const found = std::find_if(own.begin(), own.end(),
                                            [&](kobs::KOBPropInfo* i) { return pname == i->getName(); });
            // A property without a public accessor must be missing from the host class. It is
            // skipped before the counter, so it does not enter the comparison of sizes.
            if (!p->isPublicAccessor()) {
                EXPECT_EQ(found, own.end());
                continue;
            }
            ++shown;
            ASSERT_NE(found, own.end());
            EXPECT_EQ((*found)->getTypeName(), expectedTypeString(p));
            // A many-valued property is read-only even if its content may change, because a script
            // changes the collection object and does not assign a new one.
            EXPECT_EQ((*found)->isReadOnly(), !p->isSingleValued() || !p->isPublicMutator());
            // The first letter is raised and the rest kept, so gates gives createIntoGates and
            // rootFragment gives createIntoRootFragment.
            std::string const creator =
                "createInto" + std::string(1, static_cast<char>(std::toupper(pname[0]))) + pname.substr(1);
            kobs::KOBMethodInfo const* method = cls->findMethod(creator);
            // Just a containment can take in a new child, and creating one changes the property,
            // so a public mutator is needed as well.
            if (p->isContainment() && p->isPublicMutator()) {
                ASSERT_NE(method, nullptr);
                EXPECT_EQ(
                    outputTypes(method),
                    std::vector<std::string>{
                        static_cast<velm::meta::ClassImpl const*>(p->getType().get())->getDottedName()});
            } else {
                EXPECT_EQ(method, nullptr);
            }
        }
        // The loop finds what is missing; this count finds what is too much, namely a host
        // property that the description does not have.
        EXPECT_EQ(own.size(), shown);
        for (velm::meta::Operation const& o : meta->getOwnedOperations())
            EXPECT_NE(cls->findMethod(fl::i18n::ustring_to_utf8(o->getName())), nullptr);
    }
}

// --- the constructor -----------------------------------------------------------------------------

TEST_F(ElementClassesTest, ConstructorReadsItsOptionsInEitherOrder) {
    boost::uuids::uuid const uuid = velm::ModelElement::Impl::generateNewUuid();
    Array const s = nameStruct(u"alpha");
    Array const u = uuidText(uuid);
    // Both rounds pass the same two arrays in opposite order and must give the same element.
    for (auto const& options : {std::vector<kvaArray_tag*>{s.get(), u.get()}, {u.get(), s.get()}}) {
        Array const object = make("Lifeline", options);
        sd::Lifeline const lifeline = element<sd::Lifeline>(object.get());
        EXPECT_EQ(lifeline->uuid(), uuid);
        EXPECT_EQ(lifeline->getName(), u"alpha");
        // The next round uses the same uuid again, so this element has to leave the model first.
        lifeline->destroy();
    }
    Array const byStruct = make("Lifeline", {s.get()});
    EXPECT_EQ(element<sd::Lifeline>(byStruct.get())->getName(), u"alpha");
    Array const byUuid = make("Lifeline", {uuidText(velm::ModelElement::Impl::generateNewUuid()).get()});
    EXPECT_TRUE(element<sd::Lifeline>(byUuid.get()));
}

TEST_F(ElementClassesTest, ConstructorRefusesBadOptions) {
    Array const s = nameStruct(u"alpha");
    Array const u = uuidText(velm::ModelElement::Impl::generateNewUuid());
    Array const u2 = uuidText(velm::ModelElement::Impl::generateNewUuid());
    Array const wide = nameStruct(u"alpha", 2);
    Array const noText = text(u"not a uuid");
    // In order: two structs, two uuids, a struct array of two elements alone and after a good
    // uuid, and text that is no uuid alone and after a good struct. The mixed pairs show that one
    // good option does not excuse a bad one.
    std::vector<std::vector<kvaArray_tag*>> const refused = {{s.get(), s.get()}, {u.get(), u2.get()},
                                                             {wide.get()},       {u.get(), wide.get()},
                                                             {noText.get()},     {s.get(), noText.get()}};
    std::size_t const before = model->elementCount();
    for (auto const& options : refused)
        expectFrameworkError([&] { (void)make("Lifeline", options); }, "InvalidValue");
    // The count was taken before the calls, so an element created before its options were checked
    // would show up here.
    EXPECT_EQ(model->elementCount(), before);
}

// A struct's fields are read by the property's type: text, numbers, enumeration literals.
TEST_F(ElementClassesTest, StructFieldsAreReadByTheirPropertyType) {
    Array const loopValues(kvaCreateStructMatrix(1, 1, {"min", "name"}));
    // The host passes a double, while the native property is an unsigned integer: 3.0 must arrive
    // as 3.
    kvaSetField(loopValues.get(), 0, "min", kvaCreateDoubleScalar(3));
    kvaSetField(loopValues.get(), 0, "name", kvaCreateCharArray(u"loop"));
    Array const loop = make("LoopCompositeFragment", {loopValues.get()});
    EXPECT_EQ(element<sd::LoopCompositeFragment>(loop.get())->getMin(), 3u);
    EXPECT_EQ(element<sd::LoopCompositeFragment>(loop.get())->getName(), u"loop");

    Array const definitionValues(kvaCreateStructMatrix(1, 1, {"definitionType"}));
    // In a struct the literal is given by its name as text. The property setter is stricter and
    // wants an enumeration object.
    kvaSetField(definitionValues.get(), 0, "definitionType", kvaCreateCharArray(u"MESSAGE"));
    Array const definition = make("MessageDefinition", {definitionValues.get()});
    EXPECT_EQ(element<sd::MessageDefinition>(definition.get())->getDefinitionType(),
              sd::MessageType::MESSAGE);

    Array const unknown(kvaCreateStructMatrix(1, 1, {"colour"}));
    // The field name is a real property this time, so the refusal is about text given for a number
    // and not about an unknown name.
    Array const wrongKind(kvaCreateStructMatrix(1, 1, {"min"}));
    kvaSetField(wrongKind.get(), 0, "min", kvaCreateCharArray(u"three"));
    for (kvaArray_tag* values : {unknown.get(), wrongKind.get()})
        expectFrameworkError([&] { (void)make("LoopCompositeFragment", {values}); }, "InvalidValue");
}

// The second input is bad on purpose. Read first, it would raise InvalidValue, so the error
// expected here proves that the model is checked before the options.
TEST_F(ElementClassesTest, ConstructorNeedsAModelBeforeItReadsOptions) {
    Array const noText = text(u"not a uuid");
    Array const lifeline = make("Lifeline");
    kobs::KOBInterned const cls = className("Lifeline");
    // The list holds raw pointers, an empty array and a copy of a lifeline object, neither of
    // which is a model. Each is owned by nobody until the wrapper at the top of the loop body
    // takes it.
    for (kvaArray_tag* first : {empty().release(), kvaDuplicateArray(lifeline.get())}) {
        Array const owned(first);
        expectFrameworkError(
            [&] {
                (void)Array(kobs::construct(cls, {first, noText.get()}));
            },
            "CannotCreateWithoutModel");
    }
    // A call without any input has no model to read.
    kobs::KOBMethodInfo* constructor = kobs::KOBClass::getClass(cls)->findMethod("Lifeline");
    int count = 0;
    expectFrameworkError([&] { constructor->invoke(nullptr, &count, nullptr, 0, nullptr); },
                         "CannotCreateWithoutModel");
}

// --- createInto ----------------------------------------------------------------------------------

TEST_F(ElementClassesTest, CreateIntoMakesFreshChildrenInOrder) {
    Array const interaction = make("Interaction");
    Array const first = call(interaction.get(), "createIntoGates");
    Array const second = call(interaction.get(), "createIntoGates", {nameStruct(u"g", 2).get()});
    sd::Interaction const native = element<sd::Interaction>(interaction.get());
    // The two element struct passed above made one gate and not two: one from each call gives 2.
    ASSERT_EQ(native->getGates().size(), 2u);
    EXPECT_EQ(kvaGetClassName(first.get()), prefix + "FormalGate");
    EXPECT_FALSE(element<sd::FormalGate>(first.get())->uuid().is_nil());
    EXPECT_NE(element<sd::FormalGate>(first.get())->uuid(), element<sd::FormalGate>(second.get())->uuid());
    EXPECT_EQ(element<sd::FormalGate>(second.get())->getName(), u"g");

    // Without outputs the child is still made, the count says 1, and nothing is announced.
    kobs::KOBMethodInfo* method =
        kobs::KOBClass::getClass(className("Interaction"))->findMethod("createIntoGates");
    kvaArray_tag* inputs[1] = {interaction.get()};
    int count = 0;
    // Taken after both earlier gates received their host objects, so the comparison below sees
    // just what the direct call adds.
    std::size_t const bindings = kobs::factory::basic::BindingRegistry::size();
    method->invoke(nullptr, &count, nullptr, 1, inputs);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(native->getGates().size(), 3u);
    EXPECT_EQ(kobs::factory::basic::BindingRegistry::size(), bindings);
}

TEST_F(ElementClassesTest, CreateIntoRefusesBadInputs) {
    Array const interaction = make("Interaction");
    Array const u = uuidText(velm::ModelElement::Impl::generateNewUuid());
    Array const s = nameStruct(u"x");
    Array const noElements(kvaCreateStructMatrix(0, 0, {"name"}));
    Array const noUuid = text(u"x");
    std::size_t const before = model->elementCount();
    // The first pair shows that the order is fixed here: a uuid before a struct is refused,
    // although the constructor takes both orders. The last entry is a struct with the right field
    // but no element to read it from.
    for (auto const& options : std::vector<std::vector<kvaArray_tag*>>{
             {u.get(), s.get()}, {u.get(), u.get()}, {s.get(), s.get()}, {noUuid.get()}, {noElements.get()}})
        expectFrameworkError([&] { (void)call(interaction.get(), "createIntoGates", options); },
                             "InvalidValue");
    // An abstract child class has no builder.
    expectFrameworkError([&] { (void)call(interaction.get(), "createIntoTimingConstraints"); },
                         "InvalidValue");
    EXPECT_EQ(model->elementCount(), before);

    kobs::KOBMethodInfo* method =
        kobs::KOBClass::getClass(className("Interaction"))->findMethod("createIntoGates");
    int count = 0;
    kvaArray_tag* out[1] = {nullptr};
    // With no inputs there is no owner to create into. An empty array in its place and an owner
    // already destroyed end in the same host error, as the next calls check.
    expectHostError([&] { method->invoke(nullptr, &count, out, 0, nullptr); }, "InvalidHandle");
    Array const unbound = empty();
    kvaArray_tag* inputs[1] = {unbound.get()};
    expectHostError([&] { method->invoke(nullptr, &count, out, 1, inputs); }, "InvalidHandle");
    // Destroys just the native element; the host object stays and must be recognised as no longer
    // usable.
    element<sd::Interaction>(interaction.get())->destroy();
    expectHostError([&] { (void)call(interaction.get(), "createIntoGates"); }, "InvalidHandle");
}

// A failed attach leaves the property and the model as they were: the new child is rolled back.
TEST_F(ElementClassesTest, CreateIntoThatCannotAttachLeavesNoOrphan) {
    velm::ModelElement const proxy =
        model->createProxy(sd::Interaction::metaClass(), velm::ProxyId{u"a", u"b", boost::none});
    bool isNew = false;
    // The proxy was not made through the host, so it has no host object yet and is announced to
    // the registry by hand.
    Array const object(
        kobs::factory::basic::BindingRegistry::announce(proxy.impl(), className("Interaction"), isNew));
    // A binding gives one reference back when its host object goes. As this one was announced
    // directly, that reference has to be added here, or the count would drop one too low.
    proxy->addRef();
    std::size_t const before = model->elementCount();
    expectFrameworkError([&] { (void)call(object.get(), "createIntoRootFragment"); }, "CannotModifyProxy");
    EXPECT_EQ(model->elementCount(), before);
}

// --- properties ----------------------------------------------------------------------------------

TEST_F(ElementClassesTest, ElementPropertyReadsWritesAndRefusesOtherClasses) {
    Array const message = make("Message");
    Array const unset(kobs::getProperty(message.get(), "start"));
    // An unset element reads as an empty object of the declared class, not as an empty numeric
    // array, so a script can still tell what kind of element belongs there.
    EXPECT_EQ(kvaGetClassName(unset.get()), prefix + "MessageEnd");
    EXPECT_EQ(kvaGetNumberOfElements(unset.get()), 0u);

    // A subclass of the declared class is accepted.
    Array const event = make("MessageEvent");
    kobs::setProperty(message.get(), "start", event.get());
    Array const read(kobs::getProperty(message.get(), "start"));
    // The object read back carries the element's actual class and not the declared MessageEnd.
    EXPECT_EQ(kvaGetClassName(read.get()), prefix + "MessageEvent");
    EXPECT_EQ(element<sd::MessageEvent>(read.get()), element<sd::MessageEvent>(event.get()));

    Array const lifeline = make("Lifeline");
    expectFrameworkError([&] { kobs::setProperty(message.get(), "start", lifeline.get()); },
                         "CannotCastIncompatibleTypes");
    // The refused assignment must leave the earlier event in place.
    EXPECT_EQ(element<sd::Message>(message.get())->getStart(), element<sd::MessageEnd>(event.get()));
    // An empty array clears the link, the counterpart of reading an unset one.
    kobs::setProperty(message.get(), "start", empty().get());
    EXPECT_FALSE(element<sd::Message>(message.get())->getStart());
}

TEST_F(ElementClassesTest, BindingsHoldOneReferenceEach) {
    Array object = make("Lifeline");
    sd::Lifeline const lifeline = element<sd::Lifeline>(object.get());
    // Includes the native handle above and the reference of the host object, so the checks below
    // work with differences from this value.
    std::uint32_t const held = lifeline->referenceCount();
    // A second read finds the existing binding and adds nothing.
    Array const again(kobs::getProperty(make("Interaction").get(), "rootFragment"));
    {
        Array const children(kobs::getProperty(object.get(), "children"));
        EXPECT_EQ(kvaGetClassName(children.get()), "velm.Set");
        // The collection object keeps its owner alive with one reference of its own; the second
        // read must share that binding and leave the count at held + 1.
        EXPECT_EQ(lifeline->referenceCount(), held + 1);
        Array const second(kobs::getProperty(object.get(), "children"));
        EXPECT_EQ(lifeline->referenceCount(), held + 1);
    }
    // Two wrappers went out of scope but one reference came back, because both stood for the same
    // binding.
    EXPECT_EQ(lifeline->referenceCount(), held);
    object.reset();
    EXPECT_EQ(lifeline->referenceCount(), held - 1);
    // The binding went with its host object, so removing it again must report false and must not
    // release a second time, which the count after it confirms.
    EXPECT_FALSE(kobs::factory::basic::BindingRegistry::remove(lifeline.impl()));
    EXPECT_EQ(lifeline->referenceCount(), held - 1);
}

TEST_F(ElementClassesTest, CollectionsAnnounceByTheirKindAndKeepTheirOwner) {
    Array interaction = make("Interaction");
    Array const gates(kobs::getProperty(interaction.get(), "gates"));
    Array const lifelines(kobs::getProperty(interaction.get(), "ownedLifelines"));
    EXPECT_EQ(kvaGetClassName(gates.get()), "velm.Sequence");
    EXPECT_EQ(kvaGetClassName(lifelines.get()), "velm.Set");
    // This local hides the fixture's element helper, which is why the call further down names the
    // class explicitly.
    Array const element(make("ConditionElement"));
    Array const names(kobs::getProperty(element.get(), "elementFQN"));
    EXPECT_EQ(kvaGetClassName(names.get()), "velm.PrimitiveSequence");

    sd::Interaction const native = ElementClassesTest::element<sd::Interaction>(interaction.get());
    std::uint32_t const held = native->referenceCount();
    interaction.reset();
    // The collection objects still hold the owner.
    EXPECT_EQ(native->referenceCount(), held - 1);
    // Three holders remain after the reset: the native handle, the gates object and the lifelines
    // object.
    EXPECT_GE(native->referenceCount(), 3u);
}

TEST_F(ElementClassesTest, StringsKeepEveryCodeUnit) {
    Array const lifeline = make("Lifeline");
    // The explicit length is needed because the literal contains a zero code unit; without it the
    // string would end after the first letter.
    std::u16string const value(u"a\0b", 3);
    kobs::setProperty(lifeline.get(), "name", text(value).get());
    EXPECT_EQ(element<sd::Lifeline>(lifeline.get())->getName(), value);
    Array const read(kobs::getProperty(lifeline.get(), "name"));
    EXPECT_EQ(kvaGetChars(read.get()), value);
}

TEST_F(ElementClassesTest, NumbersRoundTripExactly) {
    Array const trigger = make("SignalTrigger");
    // Exact comparison is intended: the property is a double on both sides, so no rounding may
    // occur, for a negative fraction and a very large value alike.
    for (double const value : {-1.5, 0.0, 1e300}) {
        kobs::setProperty(trigger.get(), "positiveReal", Array(kvaCreateDoubleScalar(value)).get());
        Array const read(kobs::getProperty(trigger.get(), "positiveReal"));
        EXPECT_EQ(kvaGetClassID(read.get()), kvaDOUBLE_CLASS);
        EXPECT_EQ(kvaGetDoubleData(read.get())[0], value);
    }
    Array const loop = make("LoopCompositeFragment");
    // The largest value of an unsigned 32 bit integer, which a double holds exactly.
    kobs::setProperty(loop.get(), "max", Array(kvaCreateDoubleScalar(4294967295.0)).get());
    EXPECT_EQ(element<sd::LoopCompositeFragment>(loop.get())->getMax(), 4294967295u);
    // One value below the range, one just above it and one that is no whole number; converting
    // them silently would wrap or cut them.
    for (double const bad : {-1.0, 4294967296.0, 0.5})
        expectFrameworkError(
            [&] { kobs::setProperty(loop.get(), "max", Array(kvaCreateDoubleScalar(bad)).get()); },
            "InvalidValue");
    Array const interaction = make("Interaction");
    // This property needs a uint64 array: a double has 53 bits of precision and would round
    // 18446744073709551615 up to 18446744073709551616.
    Array big(kvaCreateNumericScalar(kvaUINT64_CLASS, 0));
    kvaGetUInt64Data(big.get())[0] = 18446744073709551615ul;
    kobs::setProperty(interaction.get(), "changeLevel", big.get());
    Array const level(kobs::getProperty(interaction.get(), "changeLevel"));
    EXPECT_EQ(kvaGetUInt64Data(level.get())[0], 18446744073709551615ul);
}

TEST_F(ElementClassesTest, EnumerationPropertyReadsObjectsAndRefusesOthers) {
    Array const definition = make("MessageDefinition");
    Array const initial(kobs::getProperty(definition.get(), "definitionType"));
    EXPECT_EQ(kvaGetClassName(initial.get()), prefix + "MessageType");
    // Compares the number underlying the literal: a new definition starts at 1, and MESSAGE, set
    // below, reads back as 2.
    EXPECT_EQ(valuesOf(initial.get()), std::vector<std::int32_t>{1});
    Array const message(kobs::convertFromAny(className("MessageType"), text(u"MESSAGE").get()));
    kobs::setProperty(definition.get(), "definitionType", message.get());
    EXPECT_EQ(valuesOf(Array(kobs::getProperty(definition.get(), "definitionType")).get()),
              std::vector<std::int32_t>{2});

    Array const lifeline = make("Lifeline");
    // An object of another enumeration class. It must be refused for its class, even though it too
    // is a valid enumeration value.
    Array const sign(kobs::convertFromAny(className("TriggerSign"), text(u"POSITIVE").get()));
    Array const nothing = empty();
    for (kvaArray_tag const* refused : {nothing.get(), lifeline.get(), sign.get()})
        expectFrameworkError([&] { kobs::setProperty(definition.get(), "definitionType", refused); },
                             "CannotCastIncompatibleTypes");
    // Wraps the number 7 in an object of the right class. It passes the class check that stopped
    // the three inputs above and fails on its value, hence the different error.
    Array seven(kvaCreateNumericMatrix(1, 1, kvaINT32_CLASS, 0));
    kvaGetInt32Data(seven.get())[0] = 7;
    Array const noLiteral(
        omCreateBuiltinBasedArrayFromUnderlyingArray(className("MessageType"), seven.get()));
    expectFrameworkError([&] { kobs::setProperty(definition.get(), "definitionType", noLiteral.get()); },
                         "InvalidValue");
    // After four refusals the property still holds the literal set earlier.
    EXPECT_EQ(element<sd::MessageDefinition>(definition.get())->getDefinitionType(),
              sd::MessageType::MESSAGE);
}

// An enumeration getter whose class the host does not know raises instead of reaching nothing.
TEST_F(ElementClassesTest, EnumerationGetterWithoutItsClassRaises) {
    // The host forgets its bindings when it is reset: the element lives in a model no host object holds.
    velm::Model const local = velm::Model::create();
    // Made natively, so no host object is bound to it when the host is reset; the getter is then
    // called directly, without going through a host property.
    sd::MessageDefinition const definition = sd::MessageDefinition::create(local, {});
    kobs::hooks::resetHost();
    using Kind = k::EnumProperty<sd::MessageDefinition, sd::MessageType,
                                 &sd::MessageDefinition::Impl::getDefinitionType>;
    expectHostError([&] { (void)Kind::get(*definition.get()); }, "UndefinedClass");
}

TEST_F(ElementClassesTest, AbsolutePathAndStaticMetaClassDeliverOneResult) {
    // Nests two named lifelines so that the path has more than one part; the host's result is
    // compared with the native method's and not with a fixed text.
    Array const parent = make("Lifeline", {nameStruct(u"outer").get()});
    Array const child = call(parent.get(), "createIntoChildren", {nameStruct(u"inner").get()});
    Array const path = call(child.get(), "getAbsolutePath");
    EXPECT_EQ(kvaGetChars(path.get()), element<sd::Lifeline>(child.get())->getAbsolutePath());

    kobs::KOBMethodInfo* method =
        kobs::KOBClass::getClass(className("Lifeline"))->findMethod("StaticMetaClass");
    int count = 0;
    kvaArray_tag* out[1] = {nullptr};
    // A static method takes no object, so it is invoked with zero inputs. The raw output is
    // wrapped right after, which gives it an owner.
    method->invoke(nullptr, &count, out, 0, nullptr);
    Array const meta(out[0]);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(kvaGetClassName(meta.get()), "velm.meta.Class");
}

TEST_F(ElementClassesTest, ScriptedDiagramBuildsThroughTheHost) {
    scripted::Array const interaction = scripted::buildScriptedDiagram(model);
    sd::Interaction const native = element<sd::Interaction>(interaction.get());
    ASSERT_TRUE(native);
    EXPECT_EQ(native->getName(), u"Ordering");
    EXPECT_EQ(native->getOwnedLifelines().size(), 2u);
    sd::RootCompositeFragment const root = native->getRootFragment();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->getOperands().size(), 1u);
    sd::Operand const operand = root->getOperandsMutable().at(0);
    EXPECT_EQ(operand->getMessages().size(), 1u);
    // head, the message's two events, the alt fragment, tail
    std::vector<sd::Fragment> list;
    // Follows the next links from the head until a null handle ends the list.
    for (sd::Fragment f = operand->getHeadFragment(); f; f = f->getNext())
        list.push_back(f);
    ASSERT_EQ(list.size(), 5u);
    // Index 3 follows from the order above: head 0, the two events 1 and 2, alt 3, tail 4. If
    // another kind of fragment stood there, the cast would give null and the assertion after it
    // would stop the test.
    sd::AltCompositeFragment const alt(dynamic_cast<sd::AltCompositeFragment::Impl*>(list[3].impl()));
    ASSERT_TRUE(alt);
    // The listed alt fragment is also one of the operand's own composite fragments.
    EXPECT_EQ(operand->getCompositeFragments().size(), 1u);
    EXPECT_EQ(alt->container(), velm::ModelElement(operand));
    ASSERT_EQ(alt->getOperands().size(), 2u);
    // The second operand is the else branch, as its condition and constraint confirm.
    sd::Operand const branch = alt->getOperandsMutable().at(1);
    sd::AltOperandInfo const info(dynamic_cast<sd::AltOperandInfo::Impl*>(branch->getOperandInfo().impl()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->getCondition(), u"else");
    EXPECT_EQ(info->getConstraint()->getExpression(), u"else");
    // Three steps from head to tail mean that the branch holds exactly two fragments in between.
    EXPECT_EQ(branch->getHeadFragment()->getNext()->getNext()->getNext(),
              sd::Fragment(branch->getTailFragment()));
}

} // namespace
