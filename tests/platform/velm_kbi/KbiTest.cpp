/*
 * Checks how dotted package names are split and registered with the host, how marshalers are kept
 * per type, and how host text arrays become enumeration arrays. The registration and converter
 * tests run on the host fixture and read their results back through host calls. One small
 * enumeration, built on first use, is both the key for the marshalers and the target type of the
 * converter. Refused packages are expected as host errors, bad types and bad input as framework
 * errors.
 */
#include "kobs/HostTest.hpp"

#include <velm/Errors.hpp>
#include <velm/Model.hpp>
#include <velm/kbi/Kbi.hpp>
#include <velm/meta/Registry.hpp>

#include <mutex>

using namespace kobs_test;
using velm::kbi::EmptyParentPackage;

namespace {

// A small enumeration Color {Red = 1, Green = 2 (public identifier "G")} of its own package.
struct ColorPackage : velm::meta::AbstractMetaPackage {
    velm::meta::Enum color;
    ColorPackage() {
        velm::meta::MetaRegistry& registry = velm::meta::MetaRegistry::getInstance();
        // Held for the whole build, since the registry's model is shared. Locals end in reverse
        // order, so the thaw below ends before the lock is released.
        std::lock_guard const lock(registry.mutex());
        velm::Model model = registry.getModel();
        // The enumeration is created inside the registry's model, which has to be thawed while the
        // objects are added.
        velm::Model::Thawer const thaw = model->freezer().thaw();
        color = createEnum(u"Color", "8d1c1a5e-0d1f-4a55-9d7c-3d6f1b1e0001");
        auto red = createEnumLiteral(u"Red", 1, "8d1c1a5e-0d1f-4a55-9d7c-3d6f1b1e0002");
        auto green = createEnumLiteral(u"Green", 2, "8d1c1a5e-0d1f-4a55-9d7c-3d6f1b1e0003");
        red->setParentEnum(color);
        green->setParentEnum(color);
        // Green can now be named in two ways, while Red has no public identifier set. The
        // converter test relies on both spellings of Green.
        green->setPublicId(std::u16string(u"G"));
    }
};
velm::meta::Enum const& color() {
    // A local static puts off the build until a test first asks for the type, and later calls get
    // the same one.
    static ColorPackage const package;
    return package.color;
}

// The conversions are stubs that return null or empty values, because the registrar test follows
// just the identity and ownership of the object.
struct Marshaler : velm::kbi::ValueMarshaler {
    kvaArray_tag* fromCollection(velm::AbstractPrimitiveCollection const&) const override { return nullptr; }
    kvaArray_tag* fromValueVector(std::vector<velm::Value> const&) const override { return nullptr; }
    kvaArray_tag* valueToKvaArray(velm::Value const&) const override { return nullptr; }
    velm::Value kvaArrayToValue(kvaArray_tag const*) const override { return {}; }
    std::vector<velm::Value> toValueVector(kvaArray_tag const*) const override { return {}; }
    velm::Value toUnmanagedSequenceValue(kvaArray_tag const*) const override { return {}; }
    velm::Value toUnmanagedSetValue(kvaArray_tag const*) const override { return {}; }
    char const* getClassName() const override { return "e.Color"; }
    velm::meta::Type getType() const override { return color(); }
};

} // namespace

TEST(EmptyParentPackage, SplitsTheDottedNameAtItsLastDot) {
    struct Case {
        char const* dotted;
        char const* own;
        char const* parent;
    };
    // Without a dot the whole text is the own name and the parent is empty. A trailing dot does
    // the reverse: "a." has the parent "a" and an empty own name.
    Case const cases[] = {{"sequencediagram.lang.syntax", "syntax", "sequencediagram.lang"},
                          {"sequencediagram", "sequencediagram", ""},
                          {"", "", ""},
                          {"a.", "", "a"}};
    for (Case const& c : cases) {
        EmptyParentPackage const p(c.dotted);
        EXPECT_EQ(p.getOwnName(), c.own) << c.dotted;
        // getName() hands out a C string, so the text is compared and not the pointer.
        EXPECT_STREQ(p.getName(), c.own) << c.dotted;
        EXPECT_EQ(p.getParentName(), c.parent) << c.dotted;
        EXPECT_EQ(p.getDescription(), nullptr);
        EXPECT_EQ(p.getH1Line(), nullptr);
        EXPECT_TRUE(p.isLocked());
    }
}

class Registration : public HostFixture {};

TEST_F(Registration, MissingParentsAreCreatedFromTheRootAndExistingOnesReused) {
    // A package can be added only below an existing parent, so the chain is registered from the
    // outside in: a, then a.b, then a.b.c.
    EmptyParentPackage::createAndRegister<EmptyParentPackage>("a.b.c");
    EXPECT_EQ(kobs::hooks::registrationLog(),
              (std::vector<std::string>{"package a", "package a.b", "package a.b.c"}));
    ASSERT_NE(kobs::KOBPackage::getPackage(name("a.b.c")), nullptr);
    // The host looks a package up by its full name, but the package info carries just the last
    // part.
    EXPECT_STREQ(kobs::KOBPackage::getPackage(name("a.b.c"))->getInfo()->getName(), "c");

    EmptyParentPackage::createAndRegister<EmptyParentPackage>("a.b.d");
    EXPECT_EQ(kobs::hooks::registrationLog().back(), "package a.b.d");
    // Three entries from the first call plus one: a and a.b were found and not registered again.
    EXPECT_EQ(kobs::hooks::registrationLog().size(), 4u);
    // Comparing pointers shows that the new package hangs below the very a.b that the first call
    // made.
    EXPECT_EQ(kobs::KOBPackage::getPackage(name("a.b.d"))->getParent(),
              kobs::KOBPackage::getPackage(name("a.b")));
}

TEST_F(Registration, ARefusedPackageIsReleasedAndTheRefusalPasses) {
    // Takes the name first, so that the same call below meets a duplicate.
    EmptyParentPackage::createAndRegister<EmptyParentPackage>("a");
    // The leak check of the sanitizer build sees a refused object that was not released.
    expectHostError([] { EmptyParentPackage::createAndRegister<EmptyParentPackage>("a"); },
                    "DuplicateDefinition");
    // "x." is a parent made on the way; its own empty name is refused after "x" was added.
    expectHostError([] { EmptyParentPackage::createAndRegister<EmptyParentPackage>("x..y"); }, "InvalidName");
    expectHostError([] { EmptyParentPackage::createAndRegister<EmptyParentPackage>(""); }, "InvalidName");
    // The log shows what the host accepted. The parent x stays registered although the package
    // below it was refused; there is no rollback of parents.
    EXPECT_EQ(kobs::hooks::registrationLog(), (std::vector<std::string>{"package a", "package x"}));
}

TEST(Registrar, HoldsOneMarshalerPerTypeAndRefusesUnknownTypes) {
    using Registrar = EmptyParentPackage::Registrar;
    // Declared with the base type because the registrar takes the pointer itself by reference and
    // empties it when it accepts the marshaler.
    std::unique_ptr<velm::kbi::ValueMarshaler> first = std::make_unique<Marshaler>();
    // Noted before ownership moves away, as first is null after the registration.
    velm::kbi::ValueMarshaler* const held = first.get();
    Registrar::registerTypeMarshaler(color(), first);
    EXPECT_EQ(first, nullptr);
    std::unique_ptr<velm::kbi::ValueMarshaler> second = std::make_unique<Marshaler>();
    Registrar::registerTypeMarshaler(color(), second);
    EXPECT_NE(second, nullptr); // left with the caller
    // The earlier marshaler stays in place; a second one for the same type does not replace it.
    EXPECT_EQ(Registrar::getTypeMarshaler(color()), held);
    // The registrar's table is static and outlives the test, so the entry has to be taken out
    // again.
    Registrar::unregisterTypeMarshaler(color());
    EXPECT_EQ(Registrar::getTypeMarshaler(color()), nullptr);
    // Removing a type that has no marshaler is an error, whereas looking one up just gives null.
    expectFrameworkError([] { Registrar::unregisterTypeMarshaler(color()); }, "InvalidValue");
    expectFrameworkError([&] { Registrar::registerTypeMarshaler(velm::meta::Type(), second); },
                         "InvalidValue");
}

class Converter : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // The package and its class have to exist before the converter is built, because the
        // converter is given the host class looked up by name.
        kobs::KOBPackage::addPackage(new TestPackageInfo("e", [](kobs::KOBPackage* package) {
            package->addClassInfo(
                new TestClassInfo("Color", "e.Color", false,
                                  [](kobs::KOBClass* cls) { cls->addSuperclass(name("int32"), 0, 0, 1); }),
                2);
        }));
        converter = std::make_unique<velm::kbi::FromAnyAsStringTypeConverter>(
            kobs::KOBClass::getClass(name("e.Color")), color());
    }
    // Converts the input, checks the class of the result and returns the numbers behind it.
    std::vector<std::int32_t> values(kvaArray_tag const* input) const {
        Array const out(converter->convert(input));
        EXPECT_TRUE(kvaIsClass(out.get(), "e.Color"));
        kvaArray_tag const* u = omGetUnderlyingArray(out.get());
        // A result without an underlying array is read as an empty list.
        if (u == nullptr)
            return {};
        // The numbers are copied into the vector, since out ends with this function.
        return std::vector<std::int32_t>(kvaGetInt32Data(u), kvaGetInt32Data(u) + kvaGetNumberOfElements(u));
    }
    std::unique_ptr<velm::kbi::FromAnyAsStringTypeConverter> converter;
};

TEST_F(Converter, ReadsLiteralNamesAndPublicIdentifiers) {
    Array const text(kvaCreateCharArray(u"Green"));
    EXPECT_EQ(values(text.get()), (std::vector<std::int32_t>{2}));
    // "G" is the public identifier of Green and gives 2, the same as its name. The result keeps
    // the order of the input.
    Array const strings(kvaCreateStringArray({u"Red", u"G"}));
    EXPECT_EQ(values(strings.get()), (std::vector<std::int32_t>{1, 2}));
    Array const cells(kvaCreateCellMatrix(1, 2));
    kvaSetCell(cells.get(), 0, kvaCreateCharArray(u"Green"));
    kvaSetCell(cells.get(), 1, kvaCreateCharArray(u"Red"));
    EXPECT_EQ(values(cells.get()), (std::vector<std::int32_t>{2, 1}));
    // No strings is valid input and gives no values, unlike an unknown name.
    Array const none(kvaCreateStringArray({}));
    EXPECT_EQ(values(none.get()), (std::vector<std::int32_t>{}));

    Array const unknown(kvaCreateCharArray(u"Blue"));
    expectFrameworkError([&] { converter->convert(unknown.get()); }, "InvalidValue");
    // The value 1 is that of Red, yet a number is refused: the converter reads text.
    Array const number(kvaCreateDoubleScalar(1));
    expectFrameworkError([&] { converter->convert(number.get()); }, "InvalidValue");
    // Replaces the second cell and leaves the valid "Green" in the first. One bad cell makes the
    // whole conversion fail.
    kvaSetCell(cells.get(), 1, kvaCreateDoubleScalar(1));
    expectFrameworkError([&] { converter->convert(cells.get()); }, "InvalidValue");
}
