// The metamodel registry: handles, element creation, lookups, factories and serializers,
// conformance along superclass chains, enumeration literals, and registrations rolled back with the
// registry model's transactions.

#include "velm/velm.hpp"

#include "tests/support/TestPackage.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velm::meta;
using velm::ModelElement;

// Names the exception raised for message K, so that a test can tell one refusal from another. The
// alias also keeps the commas of the template arguments out of EXPECT_THROW, where the
// preprocessor would split on them.
template <class K>
using Raised = foundation::core::except::Exception<K, std::exception, void>;

// The creation operations themselves, for the tests of what they make and refuse.
struct Creator : AbstractMetaPackage {};

// A tiny metamodel, built once per process:
//   package "" (root, urn:velm-test/metatest) > package "metatest"
//   Shape (abstract root class)  name: String
//   Polygon : Shape              corners: Polygon, ordered many-valued
//   Square : Polygon             side: Real; operation scale(factor: Real)
//   Colour (enumeration)         Red = 1, Green = 2, blue = 3 (public id "B")
struct Fixture {
    // A const Fixture does not freeze the elements behind its handles: setOwningType(f.square) on
    // some property still changes square's property list. Tests that alter this structure
    // therefore do so in a transaction that is rolled back.
    Package root, package;
    Class shape, polygon, square;
    Property name, corners, side;
    Operation scale;
    Argument factor;
    Enum colour;
    EnumLiteral red, green, blue;
};

// A builder that makes nothing: doCreate returns an empty handle. It exists so that a factory has
// something to return whose model and metaclass can be checked.
class ProbeBuilder : public ModelElement::Builder {
public:
    explicit ProbeBuilder(velm::Model const& model)
        : Builder(model, 4) {}
    // Defined further down, after fx(), because the answer is the fixture's Square. It gives that
    // answer whichever class the builder was registered for.
    Class const& getMetaClass() const override;

protected:
    ModelElement doCreate(bool, boost::uuids::uuid const&) override { return ModelElement(); }
};

std::unique_ptr<ModelElement::Builder> makeProbeBuilder(velm::Model const& model) {
    return std::make_unique<ProbeBuilder>(model);
}
// Has the same body as makeProbeBuilder. Tests tell by the function's address which of the two the
// registry holds.
std::unique_ptr<ModelElement::Builder> makeOtherBuilder(velm::Model const& model) {
    return std::make_unique<ProbeBuilder>(model);
}
// Serves as an address to register and compare; it yields no collection.
velm::AbstractOwnedCollection* makeNoCollection(ModelElement const&, Property const&) {
    return nullptr;
}

Fixture build() {
    Fixture f;
    {
        // The package object lives for this block, and everything that needs the registry's lock
        // and thaw happens inside it. The handles in f outlive it.
        testsupport::TestPackage p(u"metatest", u"urn:velm-test/metatest/metatest");
        f.package = p.package;
        f.root = p.createPackage(u"", u"urn:velm-test/metatest");
        // Gives the chain "" > "metatest". The root's empty name adds nothing to qualified names,
        // so Square's is "metatest.Square".
        f.package->setParentPackage(f.root);

        // Superclasses come before their subclasses because a class needs its superclass's handle.
        // Shape hangs below ModelElement's metaclass, which is why the fixture's classes conform
        // to it.
        f.shape = p.addClass(u"Shape", "metatest.Shape", "3f1a0000-0000-3000-8000-000000000001",
                             ModelElement::metaClass(), /*isAbstract=*/true);
        f.polygon =
            p.addClass(u"Polygon", "metatest.Polygon", "3f1a0000-0000-3000-8000-000000000002", f.shape);
        f.square =
            p.addClass(u"Square", "metatest.Square", "3f1a0000-0000-3000-8000-000000000003", f.polygon);

        auto& reg = p.registry();
        // The indices 1, 2 and 3 run on down the class chain without repeating. The layout test
        // counts on them: the highest index of Square is 3, and corners, at 2, is the one element
        // collection.
        f.name = p.addProperty(f.shape, u"name", 1, false, false, false,
                               "3f1a0000-0000-3000-8000-000000000011", 1, reg.getType(u"String"));
        f.corners = p.addProperty(f.polygon, u"corners", 2, false, true, false,
                                  "3f1a0000-0000-3000-8000-000000000012", 2, f.polygon);
        f.side = p.addProperty(f.square, u"side", 1, false, false, false,
                               "3f1a0000-0000-3000-8000-000000000013", 3, reg.getType(u"Real"));

        f.scale = p.addOperation(f.square, u"scale", "3f1a0000-0000-3000-8000-000000000021");
        f.factor = p.addArgument(f.scale, u"factor", "3f1a0000-0000-3000-8000-000000000022");

        f.colour = p.addEnum(u"Colour", "3f1a0000-0000-3000-8000-000000000031");
        // The order of adding, Red, Green, blue, differs from the order by code unit, Green, Red,
        // blue, so the enumeration test can tell the two apart.
        f.red = p.addLiteral(f.colour, u"Red", 1, "3f1a0000-0000-3000-8000-000000000032");
        f.green = p.addLiteral(f.colour, u"Green", 2, "3f1a0000-0000-3000-8000-000000000033");
        f.blue = p.addLiteral(f.colour, u"blue", 3, "3f1a0000-0000-3000-8000-000000000034");
        // Blue alone gets a public id, and one unlike its name. A lookup that confused names with
        // public ids would then be noticed.
        f.blue->setPublicId(std::u16string(u"B"));

        // The loop registers root first, and Colour follows; the registration test expects exactly
        // this order. The abstract Shape gets no builder factory, so it cannot be instantiated
        // through a builder.
        for (Class const* cls : {&f.shape, &f.polygon, &f.square})
            p.registerClass(*cls, (*cls)->isAbstract() ? nullptr : &makeProbeBuilder, &makeNoCollection);
        p.registerType(f.colour, "metatest.Colour", nullptr, &makeNoCollection);
        p.commit();
        // Registered after the commit, still under the registry's lock and thaw.
        p.registerRootPackage(f.root);
    }
    return f;
}

// The static is built on the first call, so a test that just needs the metamodel to exist calls
// fx() and drops the result. build() must not come back here, directly or through
// ProbeBuilder::getMetaClass: entering a static's initialisation again from within it is undefined
// behaviour.
Fixture const& fx() {
    static Fixture const f = build();
    return f;
}

Class const& ProbeBuilder::getMetaClass() const {
    return fx().square;
}

// Runs `body` in one change of the registry, committed when `commit` is true and rolled back
// otherwise.
void inRegistryTransaction(bool commit, std::function<void()> const& body) {
    // The change is undone when this object goes out of scope uncommitted, which also covers a
    // body that throws. An ASSERT_ macro inside the body leaves just the lambda, so with commit
    // set to true the change is still committed after such a failure.
    testsupport::RegistryChange change;
    body();
    if (commit)
        change.commit();
}

// Its conversions are placeholders. Tests compare the address of an instance to see which one the
// registry returns.
class NamedSerializer : public PropertySerializer {
public:
    std::u16string serialize(velm::Value const&) const override { return u"x"; }
    velm::Value deserialize(std::u16string const&) const override { return velm::Value(); }
};

// --- handles --------------------------------------------------------------------------------------

TEST(MetaHandles, CountIdentityAndConversion) {
    // Bound by reference, so the test itself adds nothing to the count it measures.
    Class const& square = fx().square;
    // The registry, subclasses and the fixture may hold handles too, so the tests compare against
    // this starting value instead of a fixed number.
    std::uint32_t const before = square->referenceCount();
    {
        Class copy = square;
        EXPECT_EQ(square->referenceCount(), before + 1);
        // A more general kind is another counted handle on the same element.
        Type general = copy;
        StructuredType structured = copy;
        Element element = copy;
        // Four handles now count: copy, general, structured and element. Converting to a more
        // general kind adds one just as copying does.
        EXPECT_EQ(square->referenceCount(), before + 4);
        EXPECT_TRUE(general == square);
        // The pointer is converted to the base type first, because a base part need not have the
        // same address as the whole object.
        EXPECT_EQ(general.get(), static_cast<TypeImpl*>(square.get()));
        EXPECT_TRUE(structured == square && element == square);
        // A move passes the count on: copy becomes empty and the total stays at four above the
        // start.
        Class moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(square->referenceCount(), before + 4);
    }
    // The four live handles ended with the block, and the emptied one had nothing to give back.
    EXPECT_EQ(square->referenceCount(), before);

    // Empty handles equal each other and differ from any handle that has an element; comparing
    // them needs no check beforehand.
    Class const empty;
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty == Class());
    EXPECT_FALSE(empty == square);
    EXPECT_FALSE(fx().polygon == square);
    // Elements with the same name are still different elements.
    EXPECT_TRUE(Class(square.get()) == square);
}

// --- created elements -------------------------------------------------------------------------------

TEST(MetaElements, CreatedElementsCarryTheirInitialState) {
    Fixture const& f = fx();
    // Declared outside the lambda so that the handles outlive the rollback and can be asked
    // afterwards whether their elements still exist.
    Property property;
    Operation operation;
    Argument argument;
    EnumLiteral literal;
    Package package;
    Class cls;
    inRegistryTransaction(false, [&] {
        Creator p;
        property = p.createProperty(u"fresh", 4, true, "3f1a0000-0000-3000-8000-0000000000a1");
        operation = p.createOperation(u"op", {});
        argument = p.createArgument(u"arg", {});
        literal = p.createEnumLiteral(u"Lit", -7, "3f1a0000-0000-3000-8000-0000000000a2");
        package = p.createPackage(u"pkg", u"urn:velm-test/pkg");
        cls = p.createClass(u"Fresh", "metatest.Fresh", true, "3f1a0000-0000-3000-8000-0000000000a3");

        EXPECT_TRUE(property && operation && argument && literal && package && cls);
        EXPECT_EQ(property->getName(), u"fresh");
        // Kind 4 is many-valued and unordered, hence the two false answers below. Containment
        // comes from the third argument of createProperty; the remaining flags are what a new
        // property starts with.
        EXPECT_EQ(property->getValueKind(), 4);
        EXPECT_TRUE(property->isContainment());
        EXPECT_FALSE(property->isSingleValued());
        EXPECT_FALSE(property->isOrdered());
        EXPECT_FALSE(property->isUnique());
        EXPECT_FALSE(property->isTransient());
        EXPECT_FALSE(property->isDerived());
        EXPECT_TRUE(property->isPublicAccessor());
        EXPECT_TRUE(property->isPublicMutator());
        EXPECT_FALSE(property->hasDefaultValue());
        EXPECT_FALSE(property->getDefaultValue());
        // Creating a property neither places it in a class nor numbers it: the index stays 0 and
        // the owner empty until they are set.
        EXPECT_EQ(property->getIndex(), 0u);
        EXPECT_FALSE(property->getOwningType());
        // A default given as "none" is still a default that was set.
        property->setDefaultValue(boost::none);
        EXPECT_TRUE(property->hasDefaultValue());
        EXPECT_FALSE(property->getDefaultValue());
        property->setDefaultValue(std::u16string(u"0"));
        EXPECT_EQ(*property->getDefaultValue(), u"0");

        EXPECT_FALSE(operation->isAbstract() || operation->isStatic() || operation->isEvent());
        EXPECT_TRUE(operation->isPublic());
        EXPECT_EQ(operation->getInvoker(), nullptr);
        EXPECT_FALSE(argument->isInput());
        EXPECT_EQ(literal->getValue(), -7);
        EXPECT_FALSE(literal->getPublicId());
        EXPECT_EQ(package->getUri(), u"urn:velm-test/pkg");
        EXPECT_TRUE(cls->isAbstract());
        EXPECT_EQ(cls->getDottedName(), "metatest.Fresh");
        EXPECT_FALSE(cls->getSuperclass());

        // Every new element lives in the registry model under its UUID (a new one when none is given).
        auto const& model = MetaRegistry::getInstance().getModel();
        // The six handles have different types; going through pointers to their common base lets
        // one loop check them without copying a handle.
        for (HandleBase const* h : std::initializer_list<HandleBase const*>{&property, &operation, &argument,
                                                                            &literal, &package, &cls}) {
            ASSERT_TRUE(h->element());
            EXPECT_FALSE(h->elementImpl()->uuid().is_nil());
            // Compares elements, so the UUID must lead back to this very object and not merely to
            // one with equal contents.
            EXPECT_TRUE(model->findElement(h->elementImpl()->uuid()) == h->element());
        }
        EXPECT_EQ(property->uuid(), boost::uuids::string_generator()("3f1a0000-0000-3000-8000-0000000000a1"));
    });
    // Rolled back: none of them is alive any more, and nothing links to the committed metamodel.
    EXPECT_FALSE(property.element() || cls.element() || package.element());
    EXPECT_EQ(f.square->getOwnedProperties().size(), 1u);
}

TEST(MetaElements, EachKindAnswersItsOwnMetaclass) {
    Fixture const& f = fx();
    struct Row {
        ModelElement::Impl const* element;
        // A reference suffices because metaClass() hands out the same lasting handle on each call,
        // as the end of this test checks.
        Class const& expected;
        char const* dottedName;
    };
    // The rows hold raw pointers. For the primitive type, the handle returned by the lookup is
    // gone once the array is initialised, and the pointer stays usable because the registry keeps
    // its own handle.
    Row const rows[] = {
        {f.root.get(), Package::metaClass(), "velm.meta.Package"},
        {f.square.get(), Class::metaClass(), "velm.meta.Class"},
        {f.name.get(), Property::metaClass(), "velm.meta.Property"},
        {f.scale.get(), Operation::metaClass(), "velm.meta.Operation"},
        {f.factor.get(), Argument::metaClass(), "velm.meta.Argument"},
        {f.colour.get(), Enum::metaClass(), "velm.meta.Enum"},
        {f.red.get(), EnumLiteral::metaClass(), "velm.meta.EnumLiteral"},
        {MetaRegistry::getInstance().getPrimitiveType(u"String").get(), PrimitiveType::metaClass(),
         "velm.meta.PrimitiveType"},
    };
    for (Row const& row : rows) {
        // The checks in the loop share their lines for all rows; the trace tells which metaclass
        // failed.
        SCOPED_TRACE(row.dottedName);
        ASSERT_TRUE(row.expected);
        EXPECT_TRUE(row.element->getMetaClass() == row.expected);
        EXPECT_EQ(row.expected->getDottedName(), row.dottedName);
        // Every metaclass is an element of the registry and descends from velm.meta.Element.
        EXPECT_TRUE(row.expected->conformsTo(Element::metaClass()));
        EXPECT_TRUE(row.expected->conformsTo(ModelElement::metaClass()));
    }
    // The metaclasses mirror the kinds of handle: a Class is a StructuredType, and a Property is a
    // TypedElement but not a Type.
    EXPECT_TRUE(Class::metaClass()->conformsTo(StructuredType::metaClass()));
    EXPECT_TRUE(Property::metaClass()->conformsTo(TypedElement::metaClass()));
    EXPECT_FALSE(Property::metaClass()->conformsTo(Type::metaClass()));

    Class const& root = ModelElement::metaClass();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getName(), u"ModelElement");
    EXPECT_EQ(root->getDottedName(), "velm.ModelElement");
    // The superclass chain ends here, which makes ModelElement the top that the rows above conform
    // to.
    EXPECT_FALSE(root->getSuperclass());
    EXPECT_EQ(root->getQualifiedName(), u"velm.ModelElement");
    EXPECT_EQ(Class::metaClass()->getQualifiedName(), u"velm.meta.Class");
    // The same handle on every call.
    EXPECT_EQ(&Class::metaClass(), &Class::metaClass());
}

TEST(MetaElements, CreationRefusesBadInputAndAFrozenRegistry) {
    // The duplicate check below uses Square's UUID, which belongs to a live element just when the
    // fixture has been built. Without this call the test would depend on others running first.
    fx();
    Creator p;
    auto& reg = MetaRegistry::getInstance();
    std::size_t const count = reg.getModel()->elementCount();
    // In order: empty, no UUID at all, a last group one digit short, and letters outside the
    // hexadecimal range. Empty text counts as malformed here, not as a request for a new UUID.
    std::string const badTexts[] = {"", "not-a-uuid", "3f1a0000-0000-3000-8000-00000000001",
                                    "3f1a0000-0000-3000-8000-0000000000zz"};
    // Committed on purpose. If a refused creation had left an element behind, a rollback would
    // remove it and the count after this block would not show it.
    inRegistryTransaction(true, [&] {
        for (std::string const& text : badTexts) {
            SCOPED_TRACE(text);
            EXPECT_THROW(p.createClass(u"Bad", "metatest.Bad", false, text),
                         Raised<velm::messages::InvalidValue>);
            EXPECT_THROW(p.createProperty(u"bad", 1, false, text), Raised<velm::messages::InvalidValue>);
            EXPECT_THROW(p.createEnum(u"Bad", text), Raised<velm::messages::InvalidValue>);
            EXPECT_THROW(p.createEnumLiteral(u"Bad", 1, text), Raised<velm::messages::InvalidValue>);
        }
        // A value kind other than single, ordered many or unordered many.
        for (velm::ValueFlags const kind : {0, 3, 5, -1})
            EXPECT_THROW(p.createProperty(u"bad", kind, false, "3f1a0000-0000-3000-8000-0000000000b1"),
                         Raised<velm::messages::InvalidValue>);
        // The UUID of a live element.
        EXPECT_THROW(p.createClass(u"Twin", "metatest.Twin", false, "3f1a0000-0000-3000-8000-000000000003"),
                     Raised<velm::messages::DuplicateElementId>);
        // Here and in the next two checks the handle is empty. It must be refused as a value,
        // before anything is stored under it.
        EXPECT_THROW(p.setPropertyIndex(Property(), 1), Raised<velm::messages::InvalidValue>);
        EXPECT_THROW(reg.registerType(Type(), nullptr, nullptr), Raised<velm::messages::InvalidValue>);
        EXPECT_THROW(reg.registerRootPackage(Package()), Raised<velm::messages::InvalidValue>);
    });
    EXPECT_EQ(reg.getModel()->elementCount(), count);

    // Without a thaw the registry model is frozen.
    std::lock_guard lock(reg.mutex());
    // The lock taken above does not thaw the model by itself, so holding the mutex is not enough
    // to create elements.
    EXPECT_TRUE(reg.getModel()->freezer().isFrozen());
    EXPECT_THROW(p.createPackage(u"cold", u"urn:velm-test/cold"), Raised<velm::messages::ModelIsFrozen>);
    // An empty model is a case of its own and has its own message, distinct from the frozen one.
    EXPECT_THROW(Package::create(velm::Model(), {}), Raised<velm::messages::CannotCreateWithoutModel>);
    EXPECT_EQ(reg.getModel()->elementCount(), count);
}

// --- lookups ----------------------------------------------------------------------------------------

TEST(MetaLookups, PrimitiveTypesAndTypesByName) {
    Fixture const& f = fx();
    auto& reg = MetaRegistry::getInstance();
    char16_t const* const names[] = {u"String", u"UInteger64", u"UnlimitedNatural", u"Real", u"Integer"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        char16_t const* const name = names[i];
        PrimitiveType const type = reg.getPrimitiveType(name);
        // Failures give the row's index, since a char16_t pointer would not print as text in a
        // narrow stream.
        ASSERT_TRUE(type) << "primitive type " << i;
        EXPECT_EQ(type->getName(), name);
        // Primitive types carry no package prefix, so their qualified name equals their name.
        EXPECT_EQ(type->getQualifiedName(), name);
        // The very handle registered, whichever way it is asked for.
        EXPECT_TRUE(reg.getType(name) == type);
        EXPECT_TRUE(internal::getPrimitiveTypeFromMetaRegistry(name) == type);
        EXPECT_FALSE(velm::internal::isEnumType(type));
    }
    // A class has a name with dots and one with double colons. getType takes the dotted form in
    // UTF-16, while the two functions below take narrow text in one fixed form each.
    EXPECT_TRUE(reg.getType(u"metatest.Square") == f.square);
    EXPECT_TRUE(reg.getType(u"metatest.Colour") == f.colour);
    EXPECT_TRUE(reg.getTypeByScopedName("metatest::Square") == f.square);
    EXPECT_TRUE(reg.getTypeByDottedName("metatest.Polygon") == f.polygon);
    EXPECT_TRUE(velm::internal::isEnumType(f.colour));
    EXPECT_FALSE(velm::internal::isEnumType(f.square));
    EXPECT_FALSE(velm::internal::isEnumType(Type()));
    EXPECT_EQ(f.square->getQualifiedName(), u"metatest.Square");
    // The names come back in the order scoped, dotted, third; the third is empty for fixture
    // classes.
    EXPECT_EQ(reg.getTypeNames(f.square),
              (std::vector<std::string>{"metatest::Square", "metatest.Square", ""}));
    EXPECT_TRUE(reg.getRootPackage(u"urn:velm-test/metatest") == f.root);

    // Read after the loop, whose calls may count as well. Failed lookups count too, even the one
    // with a null name, so two calls raise it by exactly 2.
    std::uint64_t const lookups = hooks::primitiveTypeLookups();
    EXPECT_FALSE(internal::getPrimitiveTypeFromMetaRegistry(u"NoSuchType"));
    EXPECT_FALSE(internal::getPrimitiveTypeFromMetaRegistry(nullptr));
    EXPECT_EQ(hooks::primitiveTypeLookups(), lookups + 2);
}

TEST(MetaLookups, MissingNamesGiveEmptyHandles) {
    Fixture const& f = fx();
    auto& reg = MetaRegistry::getInstance();
    EXPECT_FALSE(reg.getPrimitiveType(u"NoSuchType"));
    EXPECT_FALSE(reg.getPrimitiveType(u"string")); // names are exact
    EXPECT_FALSE(reg.getPrimitiveType(u""));
    EXPECT_FALSE(reg.getType(u"metatest.Nothing"));
    EXPECT_FALSE(reg.getType(u"Square")); // a class is found by its dotted name only
    EXPECT_FALSE(reg.getType(u""));
    // The literal is split because a \x escape takes in as many hexadecimal digits as follow.
    // Written in one piece, the "a" of "are" would join it and make \xD800a.
    EXPECT_FALSE(reg.getType(u"metatest.Squ\xD800"
                             u"are")); // an unpaired surrogate matches nothing
    EXPECT_FALSE(reg.getTypeByScopedName("metatest.Square"));
    EXPECT_FALSE(reg.getTypeByDottedName(""));
    // A type without registered names still gives three entries, each of them empty, so a caller
    // can index the result either way.
    EXPECT_EQ(reg.getTypeNames(ModelElement::metaClass()), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(reg.getBuilderFactory(ModelElement::metaClass()), nullptr);
    EXPECT_FALSE(reg.getRootPackage(u"urn:velm-test/none"));
    EXPECT_FALSE(f.square->getPropertyByName(u"missing"));
    EXPECT_FALSE(f.square->getOperationByName(u"missing"));
    EXPECT_FALSE(f.shape->getOperationByName(u"scale")); // declared below, not above
    EXPECT_FALSE(f.colour->getLiteralByName(u"red"));
    // The literals' values are 1, 2 and 3, so 0 must find nothing and not fall back to a first
    // literal.
    EXPECT_FALSE(f.colour->getLiteralByValue(0));
    EXPECT_FALSE(f.colour->getLiteralByPublicId(u"Red")); // a literal without public id has none
    // Red and Green have no public id at all. Asking for an empty one must not match them.
    EXPECT_FALSE(f.colour->getLiteralByPublicId(u""));
}

TEST(MetaLookups, StandardTypesStartUnset) {
    // The registry lookups made by the tests before this one do not fill these static handles.
    EXPECT_FALSE(StandardTypes::stringMeta);
    EXPECT_FALSE(StandardTypes::uinteger64Meta);
    EXPECT_FALSE(StandardTypes::unlimitedNaturalMeta);
    EXPECT_FALSE(StandardTypes::realMeta);
    EXPECT_FALSE(StandardTypes::integerMeta);
}

TEST(MetaRegistryMutex, ItsHolderMayTakeItAgain) {
    auto& mutex = MetaRegistry::getInstance().mutex();
    std::lock_guard outer(mutex);
    {
        std::lock_guard inner(mutex);
        // The registry's own operations take it too.
        EXPECT_TRUE(MetaRegistry::getInstance().getPrimitiveType(u"String"));
    }
    // Starts as true, so the test fails if the thread never stores its result.
    std::atomic<bool> otherGotIt{true};
    std::thread other([&] {
        // Tried from another thread because the holder may take this mutex again: on the test's
        // own thread try_lock would succeed and prove nothing.
        otherGotIt = mutex.try_lock();
        if (otherGotIt)
            mutex.unlock();
    });
    // The join comes before the result is read and while outer still holds the mutex, so the other
    // thread cannot find it free by timing.
    other.join();
    EXPECT_FALSE(otherGotIt);
}

// --- factories and serializers ----------------------------------------------------------------------

TEST(MetaRegistrations, FactoriesAndSerializersAreFoundAgain) {
    Fixture const& f = fx();
    auto& reg = MetaRegistry::getInstance();
    EXPECT_EQ(reg.getCollectionFactory(f.square), &makeNoCollection);
    EXPECT_EQ(reg.getBuilderFactory(f.square), &makeProbeBuilder);
    EXPECT_EQ(reg.getBuilderFactory(f.shape), nullptr);
    EXPECT_EQ(reg.getCollectionFactory(f.colour), &makeNoCollection);

    // The builder comes from the class's factory; an abstract class has none.
    velm::Model const model = velm::Model::create();
    // The call runs the registered makeProbeBuilder. The builder must be tied to the model passed
    // in, not to the registry's model in which the class itself lives.
    auto builder = f.square->instantiateBuilder(model);
    ASSERT_TRUE(builder);
    EXPECT_TRUE(builder->model() == model);
    EXPECT_TRUE(builder->getMetaClass() == f.square);
    EXPECT_FALSE(f.shape->instantiateBuilder(model));

    // Registration order: the fixture's types one after another.
    std::vector<Type> const types = reg.getRegisteredTypes();
    // The registry may list other types too, so the test picks out the fixture's four in the order
    // in which they appear. The inner loop compares handles, not names.
    std::vector<ModelElement::Impl const*> ours;
    for (Type const& type : types)
        for (HandleBase const* h :
             std::initializer_list<HandleBase const*>{&f.shape, &f.polygon, &f.square, &f.colour})
            if (type == *h)
                ours.push_back(type.elementImpl());
    EXPECT_EQ(ours, (std::vector<ModelElement::Impl const*>{f.shape.get(), f.polygon.get(), f.square.get(),
                                                            f.colour.get()}));

    // A second registration replaces the factory and keeps the place (committed here, so undo it).
    inRegistryTransaction(true, [&] { reg.registerType(f.square, &makeNoCollection, &makeOtherBuilder); });
    EXPECT_EQ(reg.getBuilderFactory(f.square), &makeOtherBuilder);
    // Replacing must not append: the size equals the one taken before the second registration.
    EXPECT_EQ(reg.getRegisteredTypes().size(), types.size());
    // Puts the fixture's factory back; the rollback test later expects makeProbeBuilder for
    // Square.
    inRegistryTransaction(true, [&] { reg.registerType(f.square, &makeNoCollection, &makeProbeBuilder); });

    auto& serializers = PropertySerializerRegistry::getInstance();
    auto first = std::make_unique<NamedSerializer>();
    auto second = std::make_unique<NamedSerializer>();
    // The raw addresses are taken while the test still owns the serializers, because the
    // unique_ptrs are moved into the registry next and are empty afterwards.
    PropertySerializer* const firstPtr = first.get();
    PropertySerializer* const secondPtr = second.get();
    // Registered outside any transaction, so these two stay after the test. That is why the
    // rollback test compares Colour's keys with those it found at its start and not with a fixed
    // list.
    serializers.registerPropertySerializer(f.colour, std::move(first), "");
    serializers.registerPropertySerializer(f.colour, std::move(second), "ID");
    EXPECT_EQ(serializers.getPropertySerializer(f.colour, ""), firstPtr);
    EXPECT_EQ(serializers.getPropertySerializer(f.colour, "ID"), secondPtr);
    EXPECT_EQ(serializers.getPropertySerializer(f.colour, "PublicID"), nullptr);
    EXPECT_EQ(serializers.getPropertySerializer(f.square, ""), nullptr);
    EXPECT_EQ(serializers.getKeys(f.colour), (std::vector<std::string>{"", "ID"}));
    // Serializers are looked up for the exact type: those of Colour do not show up for Square, and
    // a type without any gives an empty list.
    EXPECT_TRUE(serializers.getKeys(f.square).empty());
    EXPECT_THROW(serializers.registerPropertySerializer(f.colour, nullptr, "x"),
                 Raised<velm::messages::InvalidValue>);
}

// --- classes and conformance ------------------------------------------------------------------------

TEST(MetaClasses, ConformanceAlongTheSuperclassChain) {
    Fixture const& f = fx();
    Type const real = MetaRegistry::getInstance().getType(u"Real");
    struct Row {
        Type type;
        Type other;
        bool expected;
    };
    // Each row reads "type conforms to other". A type conforms to itself and to what lies above
    // it, never downwards. The enumeration and the primitive type have no superclass chain, so
    // Colour does not conform to ModelElement although Square does. An empty handle as the other
    // side gives false instead of failing.
    Row const rows[] = {
        {f.square, f.square, true},
        {f.square, f.polygon, true},
        {f.square, f.shape, true},
        {f.square, ModelElement::metaClass(), true},
        {f.shape, f.square, false},
        {f.polygon, f.square, false},
        {f.square, real, false},
        {real, real, true},
        {real, f.square, false},
        {f.colour, f.colour, true},
        {f.square, Type(), false},
        {f.colour, ModelElement::metaClass(), false},
        {f.square, Class::metaClass(), false}, // a class is not a metaclass instance of itself
    };
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(rows[i].type->conformsTo(rows[i].other), rows[i].expected) << "row " << i;

    // Properties root first; lookups by name climb the chain.
    std::vector<Property> const all = f.square->getAllProperties();
    // One property comes from each level: name from Shape, corners from Polygon, side from Square.
    // The size is asserted because the entries are indexed next.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[0] == f.name && all[1] == f.corners && all[2] == f.side);
    EXPECT_TRUE(f.square->getPropertyByName(u"name") == f.name);
    EXPECT_TRUE(f.polygon->getPropertyByName(u"corners") == f.corners);
    // Climbing goes one way: Polygon does not see what its subclass Square adds.
    EXPECT_FALSE(f.polygon->getPropertyByName(u"side"));
    EXPECT_TRUE(f.square->getOperationByName(u"scale") == f.scale);
    ASSERT_EQ(f.scale->getArguments().size(), 1u);
    EXPECT_TRUE(f.scale->getArguments()[0] == f.factor);
    // The link is kept on both sides: the operation lists the argument, and the argument names its
    // operation.
    EXPECT_TRUE(f.factor->getOperation() == f.scale);
    EXPECT_TRUE(f.side->getOwningType() == f.square);
}

TEST(MetaClasses, ChainsThatLoopAndMovedOwnersStayConsistent) {
    Fixture const& f = fx();
    inRegistryTransaction(false, [&] {
        Creator p;
        Class a = p.createClass(u"A", "metatest.A", false, "3f1a0000-0000-3000-8000-0000000000c1");
        Class b = p.createClass(u"B", "metatest.B", false, "3f1a0000-0000-3000-8000-0000000000c2");
        // With the next line this makes a -> b -> a, a loop without a root at which a walk upwards
        // could stop.
        a->setSuperclass(b);
        b->setSuperclass(a);
        Property x = p.createProperty(u"x", 1, false, "3f1a0000-0000-3000-8000-0000000000c3");
        x->setOwningType(a);
        x->setOwningType(a); // set again: listed once
        EXPECT_EQ(a->getOwnedProperties().size(), 1u);
        // A loop ends instead of running forever.
        EXPECT_TRUE(a->conformsTo(b));
        // The harder case for a loop: the class sought is not in it, so the walk must notice by
        // itself that it is back at its start.
        EXPECT_FALSE(a->conformsTo(f.shape));
        // b owns nothing and inherits x from a, whose superclass is b again. Each class is counted
        // once, so the result is 1 and not one per round.
        EXPECT_EQ(b->getAllProperties().size(), 1u);
        EXPECT_FALSE(a->getPropertyByName(u"nothing"));
        // Moving a property to another class takes it off the first.
        x->setOwningType(b);
        EXPECT_TRUE(a->getOwnedProperties().empty());
        ASSERT_EQ(b->getOwnedProperties().size(), 1u);
        // A property created in the rolled-back transaction but owned by a committed class.
        Property y = p.createProperty(u"y", 1, false, "3f1a0000-0000-3000-8000-0000000000c4");
        // The committed class now refers to an element that the rollback will remove. The list
        // must shrink from 2 back to 1, or square would keep a dead property.
        y->setOwningType(f.square);
        EXPECT_EQ(f.square->getOwnedProperties().size(), 2u);
    });
    // The committed class no longer lists the property that never came to be.
    ASSERT_EQ(f.square->getOwnedProperties().size(), 1u);
    EXPECT_TRUE(f.square->getOwnedProperties()[0] == f.side);
}

// A class's layout is kept once asked: each change of the structure below it is seen all the same.
TEST(MetaClasses, KeptIndexLayoutFollowsStructureChanges) {
    Fixture const& f = fx();
    inRegistryTransaction(false, [&] {
        Creator p;
        Class c = p.createClass(u"C", "metatest.C", false, "3f1a0000-0000-3000-8000-0000000000d1");
        // With neither properties nor a superclass the highest index is 0. Asking now also makes
        // the class keep a layout, which the changes below must then replace.
        EXPECT_EQ(c->getIndexLayout().highestIndex, 0u);
        c->setSuperclass(f.square);
        // A copy, so later changes to the class do not alter the values checked here.
        ClassImpl::IndexLayout layout = c->getIndexLayout();
        EXPECT_EQ(layout.highestIndex, 3u);
        // The mask has one bit per property index. Of the inherited properties just corners, at
        // index 2, is an element collection, so the mask is 1 << 2 = 4.
        EXPECT_EQ(layout.elementCollections, std::uint64_t{1} << 2);
        Property z = p.createProperty(u"z", 1, false, "3f1a0000-0000-3000-8000-0000000000d2");
        z->setIndex(9);
        z->setOwningType(c);
        // The own property z at 9 lies above the inherited maximum of 3.
        EXPECT_EQ(c->getIndexLayout().highestIndex, 9u);
        // A superclass's layout stays its own.
        EXPECT_EQ(f.square->getIndexLayout().highestIndex, 3u);
        // Lowers the index of a property that is already owned. The expected result is 4, so the
        // maximum has to be worked out anew; raising a kept value would leave it at 9.
        z->setIndex(4);
        EXPECT_EQ(c->getIndexLayout().highestIndex, 4u);
        // Replaces the superclass by one higher up. Of Square's chain just name, at 1, remains, so
        // z at 4 is the highest, and without corners the collection mask falls to 0.
        c->setSuperclass(f.shape);
        layout = c->getIndexLayout();
        EXPECT_EQ(layout.highestIndex, 4u);
        EXPECT_EQ(layout.elementCollections, 0u);
    });
}

// --- enumerations -----------------------------------------------------------------------------------

TEST(MetaEnums, LiteralsByNameInCodeUnitOrder) {
    Fixture const& f = fx();
    std::vector<std::u16string> names;
    // The literals come as pairs of name and handle, keyed by name. The loop also checks that key
    // and literal agree and that each literal points back to its enumeration.
    for (auto const& [name, literal] : f.colour->getLiterals()) {
        names.push_back(name);
        EXPECT_EQ(literal->getName(), name);
        EXPECT_TRUE(literal->getParentEnum() == f.colour);
    }
    // Upper case before lower case: the order of UTF-16 code units, not of a locale.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Green", u"Red", u"blue"}));
    EXPECT_TRUE(f.colour->getLiteralByName(u"Red") == f.red);
    EXPECT_TRUE(f.colour->getLiteralByValue(2) == f.green);
    EXPECT_TRUE(f.colour->getLiteralByPublicId(u"B") == f.blue);

    inRegistryTransaction(false, [&] {
        Creator p;
        // The layout test used the same UUID for a class. That is no duplicate, because its
        // transaction was rolled back and the UUID is free again.
        Enum other = p.createEnum(u"Other", "3f1a0000-0000-3000-8000-0000000000d1");
        // Non-ASCII names sort by code unit after every ASCII letter.
        EnumLiteral umlaut = p.createEnumLiteral(u"\u00C4rger", 9, "3f1a0000-0000-3000-8000-0000000000d2");
        EnumLiteral apple = p.createEnumLiteral(u"apple", 8, "3f1a0000-0000-3000-8000-0000000000d3");
        umlaut->setParentEnum(other);
        apple->setParentEnum(other);
        ASSERT_EQ(other->getLiterals().size(), 2u);
        // The names start with the code units 0x61 and 0xC4, so apple comes first although it was
        // attached second.
        EXPECT_EQ(other->getLiterals().begin()->first, u"apple");
        // A literal moved to another enumeration leaves the first one.
        apple->setParentEnum(f.colour);
        EXPECT_EQ(other->getLiterals().size(), 1u);
        // The three committed literals plus apple, which now has Colour as its parent and is no
        // longer listed under Other.
        EXPECT_EQ(f.colour->getLiterals().size(), 4u);
    });
    // Its creation rolled back, the moved literal is gone from the committed enumeration too.
    EXPECT_EQ(f.colour->getLiterals().size(), 3u);
    EXPECT_FALSE(f.colour->getLiteralByName(u"apple"));
}

// --- packages -----------------------------------------------------------------------------------------

// A root package "" holding the package "gone" with a class (a property, an operation with an
// argument) and an enumeration (one literal), each under a fixed UUID.
struct Gone {
    Package root, nested;
    Class thing;
    Property property;
    Operation operation;
    Argument argument;
    Enum kind;
    EnumLiteral literal;
};

Gone buildGone() {
    Gone g;
    {
        testsupport::TestPackage p(u"gone", u"urn:velm-test/gone/gone");
        g.nested = p.package;
        // Created directly in the model because the root needs a fixed UUID, which the
        // createPackage call used in build() does not take. Building the package a second time
        // relies on it.
        g.root = Package::create(p.registry().getModel(),
                                 boost::uuids::string_generator()("3f1a0000-0000-3000-8000-0000000000f0"));
        g.root->setUri(u"urn:velm-test/gone");
        g.nested->setParentPackage(g.root);
        g.thing = p.addClass(u"Thing", "gone.Thing", "3f1a0000-0000-3000-8000-0000000000f1");
        g.property =
            p.addProperty(g.thing, u"p", 1, false, false, false, "3f1a0000-0000-3000-8000-0000000000f2", 1,
                          p.registry().getType(u"String"));
        g.operation = p.addOperation(g.thing, u"op", "3f1a0000-0000-3000-8000-0000000000f3");
        g.argument = p.addArgument(g.operation, u"arg", "3f1a0000-0000-3000-8000-0000000000f4");
        g.kind = p.addEnum(u"Kind", "3f1a0000-0000-3000-8000-0000000000f5");
        g.literal = p.addLiteral(g.kind, u"One", 1, "3f1a0000-0000-3000-8000-0000000000f6");
        // Thing is registered as a type and Kind is not, so one buildGone() adds exactly one entry
        // to the registered types.
        p.registerClass(g.thing);
        p.commit();
    }
    // Outside any change of the registry: the registration takes the lock on its own.
    MetaRegistry::getInstance().registerRootPackage(g.root);
    return g;
}

TEST(MetaPackages, DestroyingAPackageDestroysWhatItHolds) {
    // The fixture must exist before the types are counted. If it were first built by the fx()
    // calls further down, its own types would spoil the comparison at the end.
    fx();
    auto& reg = MetaRegistry::getInstance();
    std::size_t const typeCount = reg.getRegisteredTypes().size();
    Gone const first = buildGone();
    EXPECT_EQ(reg.getRegisteredTypes().size(), typeCount + 1);
    EXPECT_EQ(first.thing->getQualifiedName(), u"gone.Thing");

    inRegistryTransaction(true, [&] {
        // Goes first because the key is read from the root's URI, which needs the root to be
        // alive.
        reg.unregisterRootPackage(first.root->getUri());
        first.root->destroy();
    });
    for (HandleBase const* h : std::initializer_list<HandleBase const*>{
             &first.root, &first.nested, &first.thing, &first.property, &first.operation, &first.argument,
             &first.kind, &first.literal})
        EXPECT_FALSE(h->element());
    EXPECT_FALSE(reg.getRootPackage(u"urn:velm-test/gone"));
    // Nobody unregistered the type: the entry and its name disappear because the class was
    // destroyed together with its package.
    EXPECT_FALSE(reg.getType(u"gone.Thing"));
    EXPECT_EQ(reg.getRegisteredTypes().size(), typeCount);
    // Everything else stays.
    EXPECT_TRUE(fx().square.element() && fx().root.element());

    // Built again under the same UUIDs, the new elements take the old ones' places.
    Gone const second = buildGone();
    EXPECT_TRUE(second.thing.element());
    // Handles compare by element, not by UUID. first.thing still refers to the destroyed class, so
    // it differs from the new one under the same UUID.
    EXPECT_FALSE(second.thing == first.thing);
    EXPECT_TRUE(reg.getType(u"gone.Thing") == second.thing);
    EXPECT_TRUE(reg.getModel()->findElement(second.thing->uuid()) == second.thing.element());
    // The second package is left in place, so the registry keeps one more type from here on. Tests
    // that compare counts take their own starting value.
    EXPECT_EQ(reg.getRegisteredTypes().size(), typeCount + 1);
}

// --- rollback -----------------------------------------------------------------------------------------

TEST(MetaRollback, RegistrationsInARolledBackTransactionAreGone) {
    Fixture const& f = fx();
    auto& reg = MetaRegistry::getInstance();
    auto& serializers = PropertySerializerRegistry::getInstance();
    // Earlier tests may have left types, root packages and serializers behind, so the state found
    // here is recorded and must return exactly.
    std::size_t const typeCount = reg.getRegisteredTypes().size();
    std::size_t const rootCount = reg.getRootPackages().size();
    std::vector<std::string> const colourKeys = serializers.getKeys(f.colour);
    PrimitiveType const real = reg.getPrimitiveType(u"Real");
    Class temporary;
    Package temporaryRoot;

    inRegistryTransaction(false, [&] {
        Creator p;
        // The handle is kept outside the lambda; after the rollback it serves as a key whose
        // element no longer exists.
        temporary = p.createClass(u"Temp", "metatest.Temp", false, "3f1a0000-0000-3000-8000-0000000000e1");
        reg.registerType(temporary, &makeNoCollection, &makeProbeBuilder);
        reg.registerTypeNames(temporary, "metatest::Temp", "metatest.Temp", "");
        // Names given again, and the existing class's factory replaced.
        reg.registerTypeNames(temporary, "metatest::Temp2", "metatest.Temp2", "third");
        // Overwrites a committed registration with no collection factory and another builder
        // factory. Undoing this means restoring the earlier entry, not just deleting the new one.
        reg.registerType(f.square, nullptr, &makeOtherBuilder);
        serializers.registerPropertySerializer(temporary, std::make_unique<NamedSerializer>(), "");
        // This registry is a separate object, yet its changes are expected to follow the same
        // transaction.
        serializers.registerPropertySerializer(f.colour, std::make_unique<NamedSerializer>(), "PublicID");
        temporaryRoot = p.createPackage(u"", u"urn:velm-test/temporary");
        p.registerRootPackage(temporaryRoot);
        p.unregisterRootPackage(u"urn:velm-test/metatest");
        // Hands back the type it removed, which allows a comparison with the handle taken at the
        // start.
        EXPECT_TRUE(reg.unregisterPrimitiveType(u"Real") == real);
        EXPECT_FALSE(reg.getPrimitiveType(u"Real"));
        {
            // An inner commit keeps its changes pending in the enclosing transaction.
            auto inner = reg.getModel()->beginTransaction(true);
            reg.registerTypeNames(f.polygon, "metatest::Renamed", "metatest.Renamed", "");
            inner.commit();
        }

        EXPECT_TRUE(reg.getType(u"metatest.Temp2") == temporary);
        // Just temporary counts as new. Square was registered again in its existing place, and
        // giving temporary a second set of names added no type.
        EXPECT_EQ(reg.getRegisteredTypes().size(), typeCount + 1);
        EXPECT_TRUE(reg.getRootPackage(u"urn:velm-test/temporary") == temporaryRoot);
        EXPECT_FALSE(reg.getRootPackage(u"urn:velm-test/metatest"));
        EXPECT_NE(serializers.getPropertySerializer(f.colour, "PublicID"), nullptr);
    });

    EXPECT_FALSE(temporary.element());
    EXPECT_EQ(reg.getRegisteredTypes().size(), typeCount);
    EXPECT_FALSE(reg.getType(u"metatest.Temp"));
    EXPECT_FALSE(reg.getType(u"metatest.Temp2"));
    // This name was committed in the inner transaction. The outer rollback takes it back all the
    // same, and Polygon answers to its old name again.
    EXPECT_FALSE(reg.getType(u"metatest.Renamed"));
    EXPECT_TRUE(reg.getType(u"metatest.Polygon") == f.polygon);
    // temporary still refers to its destroyed element. Using it as a key must give null, here and
    // for the serializer below.
    EXPECT_EQ(reg.getBuilderFactory(temporary), nullptr);
    EXPECT_EQ(reg.getBuilderFactory(f.square), &makeProbeBuilder);
    EXPECT_EQ(serializers.getPropertySerializer(temporary, ""), nullptr);
    EXPECT_EQ(serializers.getPropertySerializer(f.colour, "PublicID"), nullptr);
    EXPECT_EQ(serializers.getKeys(f.colour), colourKeys);
    EXPECT_FALSE(reg.getRootPackage(u"urn:velm-test/temporary"));
    // An entry removed in the transaction has to come back too, as the very package that was
    // registered before.
    EXPECT_TRUE(reg.getRootPackage(u"urn:velm-test/metatest") == f.root);
    EXPECT_EQ(reg.getRootPackages().size(), rootCount);
    EXPECT_TRUE(reg.getPrimitiveType(u"Real") == real);
}

TEST(MetaRollback, PrimitiveTypeHookAndRootPackagesOutsideTransactions) {
    fx();
    auto& reg = MetaRegistry::getInstance();
    // Held for the whole test, so that another thread using the registry does not find UInteger64
    // missing in between.
    std::lock_guard lock(reg.mutex());
    // Outside any transaction a change stands: the test hook takes a type out and puts it back.
    PrimitiveType const removed = reg.unregisterPrimitiveType(u"UInteger64");
    // Stops here if nothing was removed, since registering an empty handle below would make no
    // sense.
    ASSERT_TRUE(removed);
    EXPECT_FALSE(reg.getType(u"UInteger64"));
    // Removing it a second time finds nothing and gives an empty handle, not an error.
    EXPECT_FALSE(reg.unregisterPrimitiveType(u"UInteger64"));
    // Other tests look this type up, so it must return. The same handle is registered again, and
    // the lookup below must give that one and not a new type.
    reg.registerPrimitiveType(removed);
    EXPECT_TRUE(reg.getPrimitiveType(u"UInteger64") == removed);

    // Root packages are keyed by URI; unregistering an unknown key changes nothing.
    std::size_t const count = reg.getRootPackages().size();
    reg.unregisterRootPackage(u"urn:velm-test/never-registered");
    EXPECT_EQ(reg.getRootPackages().size(), count);
    std::vector<Package> const roots = reg.getRootPackages();
    // The list may hold other root packages in any order, so the test searches it for the
    // fixture's root.
    EXPECT_NE(std::find(roots.begin(), roots.end(), fx().root), roots.end());
}

} // namespace
