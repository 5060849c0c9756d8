/*
 * Exercises the host's array functions: creating, reading, changing, copying and reshaping arrays,
 * refusing bad requests, and converting numbers to int32. Handles from the create functions are
 * wrapped in Array and passed on through get(). Refusals are checked by the identifier of the host
 * error they raise. The conversion tests use a fixture and call the class by its interned name.
 */
#include "HostTest.hpp"

#include <cmath>
#include <limits>

using namespace kobs_test;

TEST(Interned, EqualTextsShareOneHandleAndEmptyIsNull) {
    EXPECT_EQ(name("int32"), name("int32"));
    EXPECT_FALSE(name("int32") == name("int64"));
    // The empty text has no entry of its own: it gives the null handle, and a null handle reads
    // back as the empty text.
    EXPECT_TRUE(kobs::internal::makeInterned(std::string()).isNull());
    EXPECT_EQ(kobs::KOBInterned().str(), "");
}

TEST(Arrays, NumericArraysAreTypedAndZeroFilled) {
    Array const m(kvaCreateNumericMatrix(2, 3, kvaINT32_CLASS, 0));
    EXPECT_EQ(kvaGetM(m.get()), 2u);
    EXPECT_EQ(kvaGetN(m.get()), 3u);
    EXPECT_EQ(kvaGetNumberOfElements(m.get()), 6u);
    ASSERT_NE(kvaGetInt32Data(m.get()), nullptr);
    // Elements count from zero, so 5 is the last of the 2 * 3 = 6.
    EXPECT_EQ(kvaGetInt32Data(m.get())[5], 0);
    // A data pointer of another class is refused by answering null, never by reinterpreting.
    EXPECT_EQ(kvaGetDoubleData(m.get()), nullptr);
    EXPECT_EQ(kvaGetClassName(m.get()), "int32");
    EXPECT_TRUE(kvaIsA(m.get(), "int32"));
    EXPECT_FALSE(omIsKOBS(m.get()));
    // A plain array is its own underlying array.
    EXPECT_EQ(omGetUnderlyingArray(m.get()), m.get());
}

TEST(Arrays, RefusalsAreHostErrors) {
    expectHostError([] { kvaCreateNumericMatrix(1, 1, kvaCHAR_CLASS, 0); }, "UnsupportedClass");
    // The last argument asks for complex numbers, which are refused even for a class that is
    // otherwise supported.
    expectHostError([] { kvaCreateNumericMatrix(1, 1, kvaDOUBLE_CLASS, 1); }, "UnsupportedComplexity");
    Array const d(kvaCreateDoubleScalar(2.5));
    // A scalar has one element, at index 0, so 1 is the first index out of range.
    expectHostError([&] { kvaGetNumber(d.get(), 1); }, "IndexOutOfRange");
    expectHostError([&] { kvaGetChars(d.get()); }, "NotText");
    Array const s(kvaCreateStructMatrix(1, 1, {"a"}));
    expectHostError([&] { kvaGetField(s.get(), 0, "b"); }, "NoSuchField");
    expectHostError([&] { kvaGetField(s.get(), 1, "a"); }, "IndexOutOfRange");
    Array const c(kvaCreateCellMatrix(1, 1));
    expectHostError([&] { kvaSetCell(c.get(), 1, kvaCreateDoubleScalar(1)); }, "IndexOutOfRange");
}

TEST(Arrays, TextCellsStructsAndStrings) {
    Array const text(kvaCreateString_UTF16(u"RISING"));
    EXPECT_EQ(kvaGetClassID(text.get()), kvaCHAR_CLASS);
    EXPECT_EQ(kvaGetChars(text.get()), u"RISING");
    EXPECT_EQ(kobs::factory::extractString(text.get()), u"RISING");

    Array const strings(kvaCreateStringArray({u"a", u"b"}));
    EXPECT_TRUE(kvaIsA(strings.get(), "string"));
    EXPECT_FALSE(omIsKOBS(strings.get()));
    EXPECT_EQ(kvaGetString(strings.get(), 1), u"b");
    // Only a single string is a text.
    expectHostError([&] { kobs::factory::extractString(strings.get()); }, "InvalidStringInput");

    Array const cells(kvaCreateCellMatrix(1, 2));
    kvaSetCell(cells.get(), 1, kvaCreateCharArray(u"x"));
    // The copy is taken before cell 1 is replaced, so it must keep the text while the original now
    // holds the number.
    Array const copy(kvaDuplicateArray(cells.get()));
    kvaSetCell(cells.get(), 1, kvaCreateDoubleScalar(3));
    EXPECT_EQ(kvaGetChars(kvaGetCell(copy.get(), 1)), u"x"); // the copy is deep
    EXPECT_EQ(kvaGetNumber(kvaGetCell(cells.get(), 1), 0), 3.0);

    Array const s(kvaCreateStructMatrix(1, 2, {"name", "uuid"}));
    kvaSetField(s.get(), 1, "uuid", kvaCreateCharArray(u"u"));
    EXPECT_EQ(kvaGetChars(kvaGetField(s.get(), 1, "uuid")), u"u");
    // Only element 1 was given a uuid. A field that was never set reads as an empty array and is
    // not an error.
    EXPECT_TRUE(kvaIsEmpty(kvaGetField(s.get(), 0, "uuid")));
    EXPECT_EQ(kvaGetFieldNames(s.get()), (std::vector<std::string>{"name", "uuid"}));
}

TEST(Arrays, DimensionsReshapeKeepingTheElementCount) {
    Array const m(kvaCreateNumericMatrix(2, 6, kvaDOUBLE_CLASS, 0));
    EXPECT_EQ(kvaGetDimensions(m.get()), (std::vector<std::size_t>{2, 6}));
    // The new shape must hold the same number of elements: 2 * 6 = 12 and 2 * 3 * 2 = 12.
    kvaSetDimensions(m.get(), {2, 3, 2});
    EXPECT_EQ(kvaGetDimensions(m.get()), (std::vector<std::size_t>{2, 3, 2}));
    EXPECT_EQ(kvaGetNumberOfElements(m.get()), 12u);
    Array const copy(kvaDuplicateArray(m.get()));
    EXPECT_EQ(kvaGetDimensions(copy.get()), (std::vector<std::size_t>{2, 3, 2}));
    // The single dimension 12 has the right product and is still refused, so a shape needs at
    // least two dimensions. The others give 10 and 18 elements in place of 12.
    for (std::vector<std::size_t> const& bad : {std::vector<std::size_t>{12}, {5, 2}, {2, 3, 3}})
        expectHostError([&] { kvaSetDimensions(m.get(), bad); }, "InvalidDimensions");
}

TEST(Arrays, AnnouncedObjectsHaveOpaqueDimensionsUntilCompleted) {
    kobs::hooks::resetHost();
    int native = 0;
    bool isNew = false;
    // The announced object is identified by the address of native. Until its dimensions are
    // completed it has no shape to report, yet it already counts as one element; completing it
    // makes it 1 by 1.
    Array const object(kobs::factory::basic::BindingRegistry::announce(&native, name("any.Class"), isNew));
    EXPECT_TRUE(kvaHasOpaqueDimensions(object.get()));
    EXPECT_TRUE(kvaGetDimensions(object.get()).empty());
    EXPECT_EQ(kvaGetNumberOfElements(object.get()), 1u);
    kvaCompleteOpaqueDimensions(object.get());
    EXPECT_EQ(kvaGetDimensions(object.get()), (std::vector<std::size_t>{1, 1}));
    kobs::hooks::resetHost();
}

class BuiltinInt32 : public HostFixture {};

TEST_F(BuiltinInt32, ConvertsNumbersRoundingAndSaturating) {
    struct Case {
        double in;
        std::int32_t out;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond the range stop
    // at the nearest limit, and NaN becomes 0.
    Case const cases[] = {{2.0, 2},
                          {2.5, 3},
                          {-2.5, -3},
                          {2.4, 2},
                          {1e12, std::numeric_limits<std::int32_t>::max()},
                          {-1e12, std::numeric_limits<std::int32_t>::min()},
                          {std::nan(""), 0}};
    for (Case const& c : cases) {
        Array in(kvaCreateDoubleScalar(c.in));
        kvaArray_tag* args[] = {in.get()};
        std::vector<kvaArray_tag*> out = kobs::invokeByClass(name("int32"), "int32", {args[0]});
        // The check stops the test before out[0] is read, as an empty result would have no first
        // element.
        ASSERT_EQ(out.size(), 1u);
        Array const result(out[0]);
        EXPECT_EQ(kvaGetInt32Data(static_cast<kvaArray_tag const*>(result.get()))[0], c.out) << c.in;
    }
}

TEST_F(BuiltinInt32, RefusesTextAndTooManyInputs) {
    Array const text(kvaCreateCharArray(u"1"));
    // The text reads as a number, but it is refused for its class and not parsed.
    expectHostError([&] { kobs::invokeByClass(name("int32"), "int32", {text.get()}); }, "InvalidConversion");
    Array const one(kvaCreateDoubleScalar(1));
    expectHostError(
        [&] {
            // Either input alone could be converted, so it is their number that causes the
            // refusal.
            kobs::invokeByClass(name("int32"), "int32", {one.get(), one.get()});
        },
        "TooManyInputs");
}
