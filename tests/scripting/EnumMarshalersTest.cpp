/*
 * Exercises the marshaler for CompositeFragmentOpType in both directions: framework values become
 * host enumeration objects, and host arrays become single values, sequences or sets. Small helpers
 * look up the marshaler and build host inputs. The fixture loads the scripting classes first,
 * because reading text depends on their conversions. Two tests run without it: one on a reset
 * host, to see what fails when the classes are absent, and one that empties the shared registrar
 * and has to fill it again.
 */
#include "ScriptingTest.hpp"

#include "scripting/EnumMarshalers.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"

#include <stdexcept>

using namespace scripting_test;
namespace sdl = sequencediagram::lang::syntax;
using sdl::CompositeFragmentOpType;
using velm::kbi::EmptyParentPackage;

namespace {

velm::meta::Enum const& opType() {
    return sdl::MetaPackageSequencediagram_lang_syntax::getInstance()->CompositeFragmentOpType();
}
// Looks the marshaler up on each call instead of caching it, so the reference is also good after
// the marshalers have been unregistered and registered again. A missing one throws rather than
// being dereferenced as null.
velm::kbi::ValueMarshaler& marshaler() {
    velm::kbi::ValueMarshaler* m = EmptyParentPackage::Registrar::getTypeMarshaler(opType());
    if (m == nullptr)
        throw std::logic_error("no marshaler for CompositeFragmentOpType");
    return *m;
}
constexpr char const opTypeClass[] = "sequencediagram.lang.syntax.CompositeFragmentOpType";

// Builds the object straight from numbers, without going through the class constructor. An empty
// list gives an empty object of the class.
Array enumObject(std::vector<std::int32_t> const& values) {
    return Array(sdl::kbi::enumerationArray(name(opTypeClass), values));
}
// Makes a 1-by-n row sized from the input, so the copy fills it exactly. For an empty list it is
// 1-by-0 and nothing is copied.
Array int32s(std::vector<std::int32_t> const& values) {
    Array a(kvaCreateNumericMatrix(1, values.size(), kvaINT32_CLASS, 0));
    std::copy(values.begin(), values.end(), kvaGetInt32Data(a.get()));
    return a;
}

} // namespace

class Marshalers : public PackageFixture {
protected:
    // The base set-up has to come first, since the lookup needs the package. A fatal failure here
    // makes GoogleTest skip the test body.
    void SetUp() override {
        PackageFixture::SetUp();
        // The classes and their conversions exist once the package is initialised.
        ASSERT_NE(kobs::KOBClass::getClass(name(opTypeClass)), nullptr);
    }
};

TEST_F(Marshalers, FrameworkValuesBecomeEnumerationObjects) {
    EXPECT_STREQ(marshaler().getClassName(), opTypeClass);
    EXPECT_EQ(marshaler().getType(), opType());
    // An optional without a value becomes an empty array that still has the enumeration's class,
    // not a null pointer.
    Array const none(marshaler().toKvaArray(sdl::boxes::makeEmptyOptionalValue(opType())));
    EXPECT_TRUE(kvaIsClass(none.get(), opTypeClass));
    EXPECT_TRUE(kvaIsEmpty(none.get()));
    Array const seven(
        marshaler().toKvaArray(sdl::boxes::makeEnumerationValue(opType(), CompositeFragmentOpType::Strict)));
    EXPECT_EQ(valuesOf(seven.get()), (std::vector<std::int32_t>{7}));

    // Alt is 3 and Root is 1, so the expected 3, 1 shows that the order of the vector is kept and
    // not sorted by number.
    std::vector<velm::Value> const values = {
        sdl::boxes::makeEnumerationValue(opType(), CompositeFragmentOpType::Alt),
        sdl::boxes::makeEnumerationValue(opType(), CompositeFragmentOpType::Root)};
    Array const both(marshaler().fromValueVector(values));
    EXPECT_EQ(valuesOf(both.get()), (std::vector<std::int32_t>{3, 1}));
    Array const empty(marshaler().fromValueVector({}));
    EXPECT_TRUE(kvaIsEmpty(empty.get()));
    // A value of another enumeration, or of no type at all, is refused before any array exists.
    velm::meta::Enum const& sign = sdl::MetaPackageSequencediagram_lang_syntax::getInstance()->TriggerSign();
    // POSITIVE carries 1, just as Root does, so the number alone would pass. The refusal has to
    // come from comparing the types.
    expectFrameworkError(
        [&] {
            marshaler().fromValueVector({sdl::boxes::makeEnumerationValue(sign, sdl::TriggerSign::POSITIVE)});
        },
        "CannotCastIncompatibleTypes");
    expectFrameworkError([&] { marshaler().fromValueVector({velm::Value()}); },
                         "CannotCastIncompatibleTypes");
}

TEST_F(Marshalers, HostArraysBecomeValuesOnlyWhenALiteralCarriesThem) {
    struct Case {
        char const* what;
        Array input;
        int value; // the single value read; 0: none; -1: refused with `error`
        char const* error;
    };
    // The text is not wrapped in an Array of its own, because the cell holds it from here on.
    Array cells(kvaCreateCellMatrix(1, 1));
    kvaSetCell(cells.get(), 0, kvaCreateCharArray(u"Loop"));
    // The two errors split by cause. InvalidValue means one readable element that no literal
    // carries, such as 14 when the highest is 13. CannotCastIncompatibleTypes means the wrong
    // shape or kind, such as two elements where a single value is read, even if both are valid.
    Case cases[] = {
        {"an enumeration object", enumObject({2}), 2, nullptr},
        {"an int32 array", int32s({13}), 13, nullptr},
        {"an empty enumeration object", enumObject({}), 0, nullptr},
        {"an empty int32 array", int32s({}), 0, nullptr},
        {"a literal's name", Array(kvaCreateCharArray(u"Alt")), 3, nullptr},
        {"a string", Array(kvaCreateStringArray({u"Consider"})), 13, nullptr},
        {"a cell of text", std::move(cells), 8, nullptr},
        {"a whole double", Array(kvaCreateDoubleScalar(5.0)), 5, nullptr},
        {"a double no literal carries", Array(kvaCreateDoubleScalar(0.0)), -1, "InvalidValue"},
        {"a fraction of no literal", Array(kvaCreateDoubleScalar(0.4)), -1, "InvalidValue"},
        {"an int32 of no literal", int32s({14}), -1, "InvalidValue"},
        {"an unknown name", Array(kvaCreateCharArray(u"Sometimes")), -1, "InvalidValue"},
        {"two members", enumObject({1, 2}), -1, "CannotCastIncompatibleTypes"},
        {"two names", Array(kvaCreateStringArray({u"Alt", u"Opt"})), -1, "CannotCastIncompatibleTypes"},
        {"a struct", Array(kvaCreateStructMatrix(1, 1, {"a"})), -1, "CannotCastIncompatibleTypes"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.value < 0) {
            expectFrameworkError([&] { marshaler().fromKvaArray(c.input.get()); }, c.error);
            continue;
        }
        // Read as an optional so that empty input and a real literal take the same path. No
        // literal is numbered 0, so mapping an absent value to 0 cannot hide one.
        velm::Value const v = marshaler().fromKvaArray(c.input.get());
        boost::optional<CompositeFragmentOpType> const read =
            v.getValue<boost::optional<CompositeFragmentOpType>>();
        EXPECT_EQ(read ? static_cast<int>(*read) : 0, c.value);
    }
    // A null pointer is refused with an error too, unlike an empty array, which reads as no value.
    expectFrameworkError([&] { marshaler().fromKvaArray(nullptr); }, "CannotCastIncompatibleTypes");
}

// The number carries over, not the name: POSITIVE holds 1, which is Root here, although this
// enumeration has no literal called POSITIVE.
TEST_F(Marshalers, AnObjectOfAnotherEnumerationGoesThroughInt32) {
    kvaArray_tag* positive = kobs::KOBClass::getClass(name("sequencediagram.lang.syntax.TriggerSign"))
                                 ->getEnumMembers()[0]
                                 ->getValueObject();
    EXPECT_EQ(marshaler().fromKvaArray(positive).getValue<CompositeFragmentOpType>(),
              CompositeFragmentOpType::Root);
}

TEST_F(Marshalers, SequencesAndSetsKeepTheirShape) {
    // The repeated 2 tells the shapes apart: the sequence keeps Seq, Root, Seq, while the set
    // folds them into Root and Seq.
    Array const values = enumObject({2, 1, 2});
    EXPECT_EQ(
        marshaler().toUnmanagedSequenceValue(values.get()).getValue<std::vector<CompositeFragmentOpType>>(),
        (std::vector<CompositeFragmentOpType>{CompositeFragmentOpType::Seq, CompositeFragmentOpType::Root,
                                              CompositeFragmentOpType::Seq}));
    EXPECT_EQ(
        marshaler().toUnmanagedSetValue(values.get()).getValue<std::set<CompositeFragmentOpType>>(),
        (std::set<CompositeFragmentOpType>{CompositeFragmentOpType::Root, CompositeFragmentOpType::Seq}));
    Array const names(kvaCreateStringArray({u"Par", u"Neg"}));
    // Names are accepted for a vector as well, one value for each string.
    EXPECT_EQ(marshaler().toValueVector(names.get()).size(), 2u);
    // A double array is no enumeration array, and an int32 array is no object.
    Array const number(kvaCreateDoubleScalar(1));
    // Stricter than reading a single value, where a whole double such as 5.0 is accepted.
    expectFrameworkError([&] { marshaler().toValueVector(number.get()); }, "CannotCastIncompatibleTypes");
    EXPECT_TRUE(marshaler().isCorrectType(values.get()));
    EXPECT_FALSE(marshaler().isCorrectType(number.get()));
    EXPECT_FALSE(marshaler().isCorrectType(nullptr));
}

// Uses no fixture, so after the reset nothing loads the classes again. The marshaler itself is
// still found: marshaler() would otherwise throw std::logic_error, which the expected
// std::runtime_error does not match.
TEST(MarshalersWithoutClasses, AnUnknownClassOrConversionIsADefinedError) {
    kobs::hooks::resetHost();
    // Without the scripting class the framework value has no host class to go to.
    EXPECT_THROW(
        marshaler().toKvaArray(sdl::boxes::makeEnumerationValue(opType(), CompositeFragmentOpType::Alt)),
        std::runtime_error);
    // Without the conversion, text cannot be read.
    Array const text(kvaCreateCharArray(u"Alt"));
    // The same text reads as 3 when the conversions are present.
    expectFrameworkError([&] { marshaler().fromKvaArray(text.get()); }, "CannotCastIncompatibleTypes");
}

TEST(MarshalerRegistration, UnregisteringTwiceNeverEndsTheProcess) {
    // Sizes are compared with this starting count, so marshalers of other packages do not matter.
    // The count is unsigned, and subtracting 4 relies on the four enumerations being registered
    // when the test starts.
    std::size_t const before = EmptyParentPackage::Registrar::size();
    sdl::kbi::unregisterEnumMarshalers();
    EXPECT_EQ(EmptyParentPackage::Registrar::size(), before - 4);
    // Each unregistration fails now; every one is tried and none escapes.
    sdl::kbi::unregisterEnumMarshalers();
    EXPECT_EQ(EmptyParentPackage::Registrar::size(), before - 4);
    // Needed for more than the checks below: the registrar is shared by the whole process, and a
    // test that ran later would find no marshaler if this were left out.
    sdl::kbi::registerEnumMarshalers();
    EXPECT_EQ(EmptyParentPackage::Registrar::size(), before);
    EXPECT_NE(EmptyParentPackage::Registrar::getTypeMarshaler(opType()), nullptr);
}
