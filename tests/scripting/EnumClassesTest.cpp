/*
 * Checks the four sequencediagram enumerations as the scripting host sees them, reaching them by
 * class name through the class registry. One table of expected members drives the broad check of
 * flags, member objects, hidden methods and conversions. The remaining tests take narrower paths:
 * registering over existing conversions, handing methods an object of the wrong class,
 * constructing from good and bad input, and calling with broken argument arrays. Several of them
 * rely on the literal numbers starting at 1, which leaves 0 to mean that no literal was found.
 */
#include "ScriptingTest.hpp"

#include "scripting/EnumClasses.hpp"

using namespace scripting_test;
using kobs::KOBClass;

namespace {

struct EnumCase {
    // Expected shape of one enumeration. The order of members counts, because the test compares
    // them by index with what the class reports.
    char const* dotted;
    std::vector<std::pair<std::string, std::int32_t>> members;
};
// Numbers run from 1 without gaps in each enumeration. A literal added to an enumeration needs an
// entry at the same position here, since both the count and the order are compared.
std::vector<EnumCase> const enumCases = {
    {"sequencediagram.lang.syntax.CompositeFragmentOpType",
     {{"Root", 1},
      {"Seq", 2},
      {"Alt", 3},
      {"Opt", 4},
      {"Break", 5},
      {"Par", 6},
      {"Strict", 7},
      {"Loop", 8},
      {"Critical", 9},
      {"Neg", 10},
      {"Assert", 11},
      {"Ignore", 12},
      {"Consider", 13}}},
    {"sequencediagram.lang.syntax.MessageType", {{"SIGNAL", 1}, {"MESSAGE", 2}}},
    {"sequencediagram.lang.syntax.TriggerSign", {{"POSITIVE", 1}, {"NEGATIVE", 2}}},
    {"sequencediagram.lang.syntax.TriggerType", {{"RISING", 1}, {"FALLING", 2}, {"CROSSING", 3}}},
};

// Returns its own copy of the characters: the string is built before the local array that holds
// the result goes away, so callers may keep it.
std::u16string textOf(std::vector<kvaArray_tag*> results) {
    Array const text = single(std::move(results));
    return kvaGetChars(text.get());
}

} // namespace

class EnumClasses : public PackageFixture {};

TEST_F(EnumClasses, EveryEnumerationIsAValueClassOnInt32WithItsMembersInOrder) {
    for (EnumCase const& c : enumCases) {
        SCOPED_TRACE(c.dotted);
        KOBClass* cls = KOBClass::getClass(name(c.dotted));
        // Fatal on purpose, as the next line dereferences the pointer.
        ASSERT_NE(cls, nullptr);
        kobs::KOBClassInfo const* info = cls->getClassInfo();
        EXPECT_TRUE(info->isEnumeration());
        EXPECT_FALSE(info->isHandleClass());
        EXPECT_FALSE(info->isConstructedOnLoad());
        EXPECT_FALSE(info->isAbstract());
        EXPECT_EQ(cls->getSuperclassName().str(), "int32");
        std::vector<kobs::KOBEnumInfo*> const members = cls->getEnumMembers();
        // The loop is bounded by the reported members but also indexes the expected ones, so a
        // size mismatch has to stop the test here or it would read past the end of the table.
        ASSERT_EQ(members.size(), c.members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(members[i]->getName(), c.members[i].first);
            // The member keeps this object, so it stays a plain pointer and is not put into an
            // owning Array.
            kvaArray_tag* object = members[i]->getValueObject();
            EXPECT_EQ(members[i]->getValueObject(), object); // made once, kept
            EXPECT_TRUE(kvaIsClass(object, c.dotted));
            EXPECT_EQ(valuesOf(object), (std::vector<std::int32_t>{c.members[i].second}));
            // The hidden methods answer for the member's object.
            Array const value = single(kobs::invokeOn(object, "getValue", {}, 0));
            EXPECT_EQ(kvaGetInt32Data(static_cast<kvaArray_tag const*>(value.get()))[0], c.members[i].second);
            // Widens char by char, which is right only while the literal names are plain ASCII.
            std::u16string const literal(c.members[i].first.begin(), c.members[i].first.end());
            EXPECT_EQ(textOf(kobs::invokeOn(object, "getLiteral")), literal);
            EXPECT_EQ(textOf(kobs::invokeOn(object, "getPublicIdentifier")), literal);
        }
        for (char const* method : {"getValue", "getLiteral", "getPublicIdentifier"}) {
            kobs::KOBMethodInfo const* m = cls->findMethod(method);
            ASSERT_NE(m, nullptr);
            EXPECT_FALSE(m->isVisible());
            EXPECT_FALSE(m->isStatic());
        }
        // Exactly one conversion from "any" per target.
        for (std::string const suffix : {"", " property", " scalar"})
            EXPECT_EQ(
                kobs::KOBTypeRepository::conversionCount(name("any"), name((c.dotted + suffix).c_str())), 1u);
    }
}

// The order matters: the old conversions have to be in the repository before the package
// registers, and the counts are read only after the class has been looked up.
TEST_F(EnumClasses, ARegistrationReplacesTheConversionsItFinds) {
    // Conversions left from an earlier registration: the new one takes their place.
    kobs_test::HostFixture::SetUp();
    // Counts its own destruction through the caller's int. The conversion itself plays no part
    // here, so convert just returns null. The counter sits on the test's stack, so an instance
    // that outlived the test would write through a dangling pointer.
    struct Old : kobs::KOBTypeConversion {
        explicit Old(int* d)
            : deleted(d) {}
        ~Old() override { ++*deleted; }
        kvaArray_tag* convert(kvaArray_tag const*) const override { return nullptr; }
        int* deleted;
    };
    int deleted = 0;
    for (std::string const suffix : {"", " property", " scalar"})
        kobs::KOBTypeRepository::addConversion(
            name("any"), name(("sequencediagram.lang.syntax.TriggerType" + suffix).c_str()),
            new Old(&deleted));
    sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    ASSERT_NE(KOBClass::getClass(name("sequencediagram.lang.syntax.TriggerType")), nullptr);
    // One old conversion was added for each of the three suffixes, so 3 means that the repository
    // owned and destroyed every one of them.
    EXPECT_EQ(deleted, 3);
    // A count of 2 would mean that the new conversion was added beside the old one.
    EXPECT_EQ(kobs::KOBTypeRepository::conversionCount(name("any"),
                                                       name("sequencediagram.lang.syntax.TriggerType")),
              1u);
}

// POSITIVE carries 1, and so does RISING in TriggerType. A method that read the number without
// checking the class would answer 1 and "RISING", so 0 and empty text show that the class is
// checked.
TEST_F(EnumClasses, MethodsReadASelfOfAnotherClassAsZero) {
    KOBClass* sign = KOBClass::getClass(name("sequencediagram.lang.syntax.TriggerSign"));
    kvaArray_tag* positive = sign->getEnumMembers().front()->getValueObject();
    kobs::KOBInterned const type = name("sequencediagram.lang.syntax.TriggerType");
    EXPECT_EQ(textOf(kobs::invokeByClass(type, "getLiteral", {positive})), u"");
    Array const value = single(kobs::invokeByClass(type, "getValue", {positive}));
    EXPECT_EQ(kvaGetInt32Data(static_cast<kvaArray_tag const*>(value.get()))[0], 0);
    // The double 1 also equals RISING's number, yet it is no TriggerType object and gives empty
    // text.
    Array const number(kvaCreateDoubleScalar(1));
    EXPECT_EQ(textOf(kobs::invokeByClass(type, "getPublicIdentifier", {number.get()})), u"");
}

TEST_F(EnumClasses, TheConstructorMakesOnlyValuesThatALiteralCarries) {
    kobs::KOBInterned const type = name("sequencediagram.lang.syntax.TriggerType");
    struct Case {
        Array input;
        std::vector<std::int32_t> values; // empty: refused with `error`
        char const* error;
    };
    // Filled before the table is built because the elements are set one at a time. The order 3, 1
    // is descending, so a result that had been sorted would show.
    Array ints(kvaCreateNumericMatrix(1, 2, kvaINT32_CLASS, 0));
    kvaGetInt32Data(ints.get())[0] = 3;
    kvaGetInt32Data(ints.get())[1] = 1;
    // A plain array builds its cases in place, whereas a vector's initializer list would have to
    // copy each Array. The refused numbers 0 and 4 lie just outside the valid range 1 to 3.
    Case cases[] = {
        {Array(kvaCreateDoubleScalar(2.0)), {2}, nullptr},
        {std::move(ints), {3, 1}, nullptr},
        {Array(kvaCreateCharArray(u"FALLING")), {2}, nullptr},
        {Array(kvaCreateStringArray({u"CROSSING", u"RISING"})), {3, 1}, nullptr},
        {Array(kvaCreateDoubleScalar(0.0)), {}, "InvalidValue"},
        {Array(kvaCreateDoubleScalar(4.0)), {}, "InvalidValue"},
        {Array(kvaCreateCharArray(u"SIDEWAYS")), {}, "InvalidValue"},
    };
    for (Case& c : cases) {
        // A non-null error marks a refusal, and the values of that case are then not looked at.
        if (c.error != nullptr) {
            expectFrameworkError([&] { Array const made(kobs::construct(type, {c.input.get()})); }, c.error);
            continue;
        }
        Array const made(kobs::construct(type, {c.input.get()}));
        EXPECT_TRUE(kvaIsClass(made.get(), "sequencediagram.lang.syntax.TriggerType"));
        EXPECT_EQ(valuesOf(made.get()), c.values);
    }
    // Without input the builtin would make 0, which no literal carries.
    kobs_test::expectHostError([&] { Array const made(kobs::construct(type, {})); }, "NotEnoughInputs");
}

// Each call below spoils one argument: no inputs counted, no output array, no output count, no
// input array.
TEST_F(EnumClasses, TheConstructorAndMethodsCheckTheirCallBeforeReadingIt) {
    KOBClass* cls = KOBClass::getClass(name("sequencediagram.lang.syntax.TriggerType"));
    Array const one(kvaCreateDoubleScalar(1));
    Array const object(kobs::construct(cls->getInternedName(), {one.get()}));
    // Borrowed from the Array above, which must live until the last call.
    kvaArray_tag* inputs[1] = {object.get()};
    kvaArray_tag* outputs[1] = {nullptr};
    int count = 1;
    // The constructor is found like a method, under the class name without its package prefix.
    for (char const* method : {"TriggerType", "getValue", "getLiteral"}) {
        SCOPED_TRACE(method);
        kobs::KOBMethodInfo* m = cls->findMethod(method);
        ASSERT_NE(m, nullptr);
        expectFrameworkError([&] { m->invoke(nullptr, &count, outputs, 0, inputs); }, "InvalidValue");
        expectFrameworkError([&] { m->invoke(nullptr, &count, nullptr, 1, inputs); }, "InvalidValue");
        expectFrameworkError([&] { m->invoke(nullptr, nullptr, outputs, 1, inputs); }, "InvalidValue");
        expectFrameworkError([&] { m->invoke(nullptr, &count, outputs, 1, nullptr); }, "InvalidValue");
    }
    // The constructor needs an object under construction.
    expectFrameworkError([&] { cls->findMethod("TriggerType")->invoke(nullptr, &count, outputs, 1, inputs); },
                         "InvalidValue");
}
