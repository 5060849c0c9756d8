// The enumeration property serializers: the three text forms written and read back, the texts each
// form refuses and how it refuses them, the values they build, and the values they refuse.

#include "metamodel/Serializers.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "tests/support/TestPackage.hpp"

#include <gtest/gtest.h>

#include <fl/i18n/convert.hpp>

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <locale>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace sequencediagram::lang::syntax;
using velm::Value;
using velm::meta::EnumPropertySerializerAsName;
using velm::meta::EnumPropertySerializerAsPublicId;
using velm::meta::EnumPropertySerializerAsValue;

// K, the message type, is the one part that varies between the failures these tests expect, so a
// handler or an EXPECT_THROW can select a failure by its message alone.
template <class K>
using Raised = foundation::core::except::Exception<K, std::exception, void>;
using Incompatible = Raised<velm::messages::CannotCastIncompatibleTypes>;

// The types and serializers used below come from one shared package instance. The pointer is
// dereferenced at once, so the instance has to exist whenever a test or fixture is built.
MetaPackageSequencediagram_lang_syntax& package() {
    return *MetaPackageSequencediagram_lang_syntax::getInstance();
}

// How a text that gives no literal's value is refused: a name, public identifier or number that no
// literal has, or (value form only) a text that is no 32-bit decimal number at all.
enum class Refusal { NoLiteral, NotANumber };

// Runs the call and tells the two refusals apart by the exact dynamic type and the recorded source
// and target types. Catching the base class alone would accept either refusal, because the wrapped
// form derives from it. An exception of another kind is not caught here and fails the calling
// test.
void expectRefused(std::function<void()> const& call, Refusal refusal, std::string const& label) {
    try {
        call();
        ADD_FAILURE() << label << ": no exception";
    } catch (boost::bad_lexical_cast const& e) {
        // The wording is fixed in boost's class and is the same for both refusals, so it cannot
        // serve to distinguish them.
        EXPECT_STREQ(e.what(), "bad lexical cast: source type value could not be interpreted as target")
            << label;
        if (refusal == Refusal::NoLiteral) {
            // A default-constructed bad_lexical_cast has void for both types. typeid on a
            // reference to a polymorphic object gives the thrown class, so a derived wrapper would
            // fail this line.
            EXPECT_TRUE(typeid(e) == typeid(boost::bad_lexical_cast)) << label;
            EXPECT_TRUE(e.source_type() == typeid(void)) << label;
            EXPECT_TRUE(e.target_type() == typeid(void)) << label;
        } else {
            // boost::throw_exception throws through the wrapexcept wrapper. Together with the
            // std::string source and int target, this is what a failed boost::lexical_cast from
            // std::string to int looks like to a caller.
            EXPECT_TRUE(typeid(e) == typeid(boost::wrapexcept<boost::bad_lexical_cast>)) << label;
            EXPECT_TRUE(e.source_type() == typeid(std::string)) << label;
            EXPECT_TRUE(e.target_type() == typeid(int)) << label;
        }
    }
}

// Used for failure labels, which gtest prints as narrow text. The lone surrogate case passes a
// fixed label instead, since it has no proper UTF-8 form.
std::string narrow(std::u16string const& text) {
    return fl::i18n::ustring_to_utf8(text);
}

// A single enumeration value of `type` holding `number` (no check).
Value single(velm::meta::Type const& type, std::int32_t number) {
    return velm::meta::enumtext::singleValue(type, number);
}

std::int32_t numberIn(Value const& value) {
    // Enumeration numbers are held as unsigned long, so the payload must be read with that width
    // before it is cut to 32 bits. A -5 widened to that type comes back as -5, because the low 32
    // bits are kept. A value without a payload must not be passed.
    return static_cast<std::int32_t>(*static_cast<unsigned long const*>(value.m_payload));
}

// Offers the three forms on MessageType (SIGNAL 1, MESSAGE 2) and two of them on an enumeration
// with a two-digit literal, Consider 13. gtest builds a new fixture for each test, and the
// serializers are const, so the tests do not depend on their order.
struct Serializers : ::testing::Test {
    // Has to stay the first member: members are initialised in declaration order, and the
    // serializers below read their types through it.
    MetaPackageSequencediagram_lang_syntax& p = package();
    EnumPropertySerializerAsName<MessageType> const name{p.m_MessageType};
    EnumPropertySerializerAsValue<MessageType> const value{p.m_MessageType};
    EnumPropertySerializerAsPublicId<MessageType> const publicId{p.m_MessageType};
    EnumPropertySerializerAsName<CompositeFragmentOpType> const opName{p.m_CompositeFragmentOpType};
    EnumPropertySerializerAsValue<CompositeFragmentOpType> const opValue{p.m_CompositeFragmentOpType};
};

// --- the name form ------------------------------------------------------------------------------

TEST_F(Serializers, NameFormWritesAndReadsLiteralNamesExactly) {
    EXPECT_EQ(name.serializeValue(single(p.m_MessageType, 1)), u"SIGNAL");
    EXPECT_EQ(name.serializeValue(single(p.m_MessageType, 2)), u"MESSAGE");
    EXPECT_EQ(name.parseEnumValue(u"MESSAGE"), MessageType::MESSAGE);
    EXPECT_EQ(opName.serializeValue(single(p.m_CompositeFragmentOpType, 13)), u"Consider");
    EXPECT_EQ(opName.parseEnumValue(u"Consider"), CompositeFragmentOpType::Consider);

    // Each text is one small step from a valid name: other case, a space before or after, nothing
    // at all, or a trailing NUL. The last needs the explicit length 7 (six letters and the NUL);
    // built from the bare literal it would end at the NUL and equal the valid name.
    std::u16string const refused[] = {u"message", u" SIGNAL", u"SIGNAL ", u"",
                                      std::u16string(u"SIGNAL\0", 7)};
    for (std::u16string const& text : refused)
        expectRefused([&] { name.parseEnumValue(text); }, Refusal::NoLiteral, narrow(text));
    expectRefused([&] { opName.parseEnumValue(u"consider"); }, Refusal::NoLiteral, "consider");
}

// A value that no literal carries has no name: writing a text that cannot be read back would lose
// the value, so the name and public-identifier forms refuse it.
TEST_F(Serializers, NameAndPublicIdFormsRefuseToWriteAValueNoLiteralCarries) {
    // Type and kind are those of a proper single value, so the absent payload is the sole reason
    // to refuse it. It must end in the same refusal as an unknown number and not in a read through
    // a null pointer.
    Value withoutPayload;
    withoutPayload.m_type = p.m_MessageType;
    withoutPayload.m_kind = 1;
    // The calls go through the common base to reach the virtual function. The casts give the
    // braced list one element type, which the two unrelated serializer classes would not do by
    // themselves.
    for (velm::meta::PropertySerializer const* serializer :
         {static_cast<velm::meta::PropertySerializer const*>(&name),
          static_cast<velm::meta::PropertySerializer const*>(&publicId)}) {
        // 0 and 3 lie directly beside the literals 1 and 2, 7 lies further off, and -1 checks that
        // a negative number is looked up like the others.
        for (std::int32_t const number : {0, 3, 7, -1})
            expectRefused([&] { serializer->serializeValue(single(p.m_MessageType, number)); },
                          Refusal::NoLiteral, std::to_string(number));
        expectRefused([&] { serializer->serializeValue(withoutPayload); }, Refusal::NoLiteral, "no payload");
    }
    // The typed entry point takes a C++ enumeration value, which a cast can fill with a number
    // outside the literals. 14 is the one after Consider.
    expectRefused([&] { opName.serializeEnumValue(static_cast<CompositeFragmentOpType>(14)); },
                  Refusal::NoLiteral, "14");
}

// --- the value form -----------------------------------------------------------------------------

TEST_F(Serializers, ValueFormWritesEveryNumberInDecimal) {
    struct Row {
        std::int32_t number;
        std::u16string text;
    };
    // Writing makes no literal lookup in this form: 0, 7, -5 and 13 belong to no MessageType
    // literal and are still written. The smallest number has no positive counterpart in 32 bits,
    // so an implementation that negates first and then prints the digits would go wrong on it.
    Row const rows[] = {{2, u"2"},
                        {0, u"0"},
                        {7, u"7"},
                        {-5, u"-5"},
                        {13, u"13"},
                        {std::numeric_limits<std::int32_t>::max(), u"2147483647"},
                        {std::numeric_limits<std::int32_t>::min(), u"-2147483648"}};
    for (Row const& row : rows)
        EXPECT_EQ(value.serializeValue(single(p.m_MessageType, row.number)), row.text) << row.number;
    EXPECT_EQ(opValue.serializeEnumValue(CompositeFragmentOpType::Consider), u"13");
}

// Reading is stricter than writing and works in two steps: the text must be a 32-bit decimal
// number, and then a literal must carry that number. Each step has its own refusal. The number 0
// shows the difference, as it is written as "0" but is not read back.
TEST_F(Serializers, ValueFormReadsOnlyDecimalNumbersThatALiteralCarries) {
    struct Accepted {
        std::u16string text;
        MessageType expected;
    };
    // A plus sign and leading zeros do not change the number. The last row has far more digits
    // than a 32-bit number needs, so the limit must apply to the value and not to the length of
    // the text.
    Accepted const accepted[] = {{u"2", MessageType::MESSAGE},
                                 {u"+2", MessageType::MESSAGE},
                                 {u"0002", MessageType::MESSAGE},
                                 {u"+0000000000000000000000000000001", MessageType::SIGNAL}};
    for (Accepted const& row : accepted)
        EXPECT_EQ(value.parseEnumValue(row.text), row.expected) << narrow(row.text);
    EXPECT_EQ(opValue.parseEnumValue(u"13"), CompositeFragmentOpType::Consider);

    // Well-formed numbers that belong to no literal.
    for (std::u16string const text :
         {u"0", u"-0", u"3", u"-1", u"-2147483648", u"2147483647", u"+00000000003"})
        expectRefused([&] { value.parseEnumValue(text); }, Refusal::NoLiteral, narrow(text));
    // The number is well formed and would have a literal one lower, so this fails in the lookup
    // and not in the number step.
    expectRefused([&] { opValue.parseEnumValue(u"14"); }, Refusal::NoLiteral, "14");

    // Texts that are no 32-bit decimal number.
    std::u16string const notNumbers[] = {u"",    u"+",          u"-",           u" 2",
                                         u"2 ",  u"\t2",        u"2.0",         u"2.",
                                         u"0x2", u"2e0",        u"+-2",         u"--2",
                                         u"++2", u"2147483648", u"-2147483649", u"99999999999999999999",
                                         u"2,0", u"\uFF12",     u"SIGNAL",      std::u16string(u"2\0", 2)};
    // The texts cover an empty or sign-only input, white space, fraction, hexadecimal and exponent
    // notation, doubled signs, grouping, a full-width digit and a trailing NUL. 2147483648 and
    // -2147483649 lie one past the upper and lower limit, so range errors are reported as
    // malformed numbers and are not wrapped round.
    for (std::u16string const& text : notNumbers)
        expectRefused([&] { value.parseEnumValue(text); }, Refusal::NotANumber, narrow(text));
    // Not even well-formed UTF-16.
    expectRefused([&] { value.parseEnumValue(std::u16string(1, char16_t{0xD800})); }, Refusal::NotANumber,
                  "lone surrogate");
}

// A global locale whose numbers group every digit with ",": boost::lexical_cast and the iostreams
// follow it; the serializers' texts must not.
class GroupEveryDigit : public std::numpunct<char> {
protected:
    char do_thousands_sep() const override { return ','; }
    // Grouping is given by character values, not digits: a char of value 1 means groups of one
    // digit, and the last size repeats. The number 13 therefore becomes "1,3".
    std::string do_grouping() const override { return "\1"; }
};

// Restores the former global locale in its destructor. This matters because a failed ASSERT leaves
// the test by an early return, and the grouping would otherwise carry over into later tests of the
// process.
class GlobalLocale {
public:
    // std::locale::global installs the new locale and returns the old one, so saving and switching
    // are a single step.
    explicit GlobalLocale(std::locale const& locale)
        : m_previous(std::locale::global(locale)) {}
    // A copy would restore the locale a second time, at a moment unrelated to the original scope.
    GlobalLocale(GlobalLocale const&) = delete;
    GlobalLocale& operator=(GlobalLocale const&) = delete;
    ~GlobalLocale() { std::locale::global(m_previous); }

private:
    std::locale m_previous;
};

TEST_F(Serializers, ValueFormIgnoresTheGlobalLocale) {
    // The new locale takes over the facet and deletes it with its last user, so there is no delete
    // here. The object must be named; a temporary would switch the locale back at the end of this
    // statement.
    GlobalLocale const grouped(std::locale(std::locale::classic(), new GroupEveryDigit));
    // The locale does bite where the classic locale is not forced.
    ASSERT_EQ(boost::lexical_cast<std::string>(13), "1,3");
    // These two are assertions because the rest of the test would prove nothing if the locale had
    // no effect on ordinary conversions.
    ASSERT_EQ(boost::lexical_cast<int>("1,3"), 13);

    EXPECT_EQ(opValue.serializeEnumValue(CompositeFragmentOpType::Consider), u"13");
    // With grouping applied this would come out as "-1,2,3,4".
    EXPECT_EQ(value.serializeValue(single(p.m_MessageType, -1234)), u"-1234");
    EXPECT_EQ(opValue.parseEnumValue(u"13"), CompositeFragmentOpType::Consider);
    // The text that lexical_cast has just read as 13 is no number for the serializer, so reading
    // is as independent of the locale as writing.
    expectRefused([&] { opValue.parseEnumValue(u"1,3"); }, Refusal::NotANumber, "1,3");
}

// --- the public-identifier form ------------------------------------------------------------------

TEST_F(Serializers, PublicIdFormReadsBackTheNamesItWritesForLiteralsWithoutPublicId) {
    // Neither literal has a public identifier, so this form falls back to the name in both
    // directions.
    for (MessageType const literal : {MessageType::SIGNAL, MessageType::MESSAGE}) {
        std::u16string const text = publicId.serializeEnumValue(literal);
        EXPECT_EQ(text, name.serializeEnumValue(literal));
        EXPECT_EQ(publicId.parseEnumValue(text), literal) << narrow(text);
    }
    // The fallback is as exact as the name form: other case is refused, and so is "1", although it
    // is the number of SIGNAL.
    for (std::u16string const text : {u"FOO", u"", u"signal", u"1"})
        expectRefused([&] { publicId.parseEnumValue(text); }, Refusal::NoLiteral, narrow(text));
}

// An enumeration of this test's own, built in the registry and rolled back at the end: Amber (1)
// carries the public identifier "amber-id", Blue (2) carries none.
TEST(SerializersPublicId, ALiteralWithAPublicIdIsReadByItOnly) {
    testsupport::TestPackage p(u"serializerstest", u"urn:velm-test/serializerstest");
    velm::meta::Enum const colour = p.addEnum(u"Colour", "6d1c0000-0000-3000-8000-0000000000a1");
    velm::meta::EnumLiteral const amber =
        p.addLiteral(colour, u"Amber", 1, "6d1c0000-0000-3000-8000-0000000000a2");
    p.addLiteral(colour, u"Blue", 2, "6d1c0000-0000-3000-8000-0000000000a3");
    // The identifier is in place before the serializer is made, so this test says nothing about
    // one that is set later.
    amber->setPublicId(std::u16string(u"amber-id"));

    // MessageType only lends its C++ type to carry the number. The texts come from the metamodel
    // type passed in, so 1 is written as "amber-id" and not as "SIGNAL".
    EnumPropertySerializerAsPublicId<MessageType> const serializer(colour);
    EXPECT_EQ(serializer.serializeEnumValue(static_cast<MessageType>(1)), u"amber-id");
    EXPECT_EQ(serializer.serializeEnumValue(static_cast<MessageType>(2)), u"Blue");
    EXPECT_EQ(serializer.parseEnumValue(u"amber-id"), static_cast<MessageType>(1));
    EXPECT_EQ(serializer.parseEnumValue(u"Blue"), static_cast<MessageType>(2));
    // Amber is written by its public identifier, so its name is no text of this form.
    expectRefused([&] { serializer.parseEnumValue(u"Amber"); }, Refusal::NoLiteral, "Amber");
}

// --- the values built and refused -----------------------------------------------------------------

TEST_F(Serializers, ParsedValuesAreSingleValuesOfTheGivenType) {
    // Four ways to reach the number 2, all with the same result. deserialize takes no type
    // argument and so has to use the enumeration the serializer was built with.
    for (Value const& parsed :
         {name.parseValue(u"MESSAGE", p.m_MessageType), name.parseOptionalValue(u"MESSAGE", p.m_MessageType),
          value.parseValue(u"2", p.m_MessageType), name.deserialize(u"MESSAGE")}) {
        EXPECT_TRUE(parsed.m_type == p.m_MessageType);
        EXPECT_EQ(parsed.m_kind, 1);
        EXPECT_EQ(parsed.m_managed, 1);
        EXPECT_EQ(parsed.m_extractor, nullptr);
        EXPECT_EQ(numberIn(parsed), 2);
        // The same payload is read once more through the checked accessor, which shows that
        // unsigned long is also the type the value reports for it.
        EXPECT_EQ(parsed.getValue<unsigned long>(), 2u);
    }

    // The text is parsed first: a bad text is refused as such even with a wrong type.
    EXPECT_THROW(name.parseValue(u"MESSAGE", p.m_TriggerType), Incompatible);
    EXPECT_THROW(name.parseOptionalValue(u"MESSAGE", p.m_TriggerType), Incompatible);
    expectRefused([&] { name.parseValue(u"NOPE", p.m_TriggerType); }, Refusal::NoLiteral, "wrong type");
    expectRefused([&] { value.parseValue(u"x", p.m_TriggerType); }, Refusal::NotANumber, "wrong type");
    // An empty text is no absent value.
    expectRefused([&] { name.parseOptionalValue(u"", p.m_MessageType); }, Refusal::NoLiteral, "optional");
    // What an empty text is refused as depends on the form: no such name in the name form, no
    // number in the value form.
    expectRefused([&] { value.parseOptionalValue(u"", p.m_MessageType); }, Refusal::NotANumber, "optional");
}

TEST_F(Serializers, EmptyAndDefaultValues) {
    Value const empty = name.createEmptyOptionalValue(p.m_MessageType);
    EXPECT_TRUE(empty.m_type == p.m_MessageType);
    // Kind 0 marks the absence of a value. The type is still set, so the value says what it is an
    // absence of, and with neither payload nor deleter there is nothing to release.
    EXPECT_EQ(empty.m_kind, 0);
    EXPECT_EQ(empty.m_payload, nullptr);
    EXPECT_EQ(empty.m_deleter, nullptr);

    // The default is the first literal, so that it reads back in every form.
    Value const fallback = value.createDefaultValue(p.m_MessageType);
    EXPECT_EQ(fallback.m_kind, 1);
    // A zero would not do as a default: the value form would write "0" and then refuse to read it.
    EXPECT_EQ(numberIn(fallback), 1);
    EXPECT_EQ(name.parseEnumValue(name.serializeValue(fallback)), MessageType::SIGNAL);
    EXPECT_EQ(value.parseEnumValue(value.serializeValue(fallback)), MessageType::SIGNAL);
    EXPECT_EQ(publicId.parseEnumValue(publicId.serializeValue(fallback)), MessageType::SIGNAL);
    EXPECT_THROW(value.createDefaultValue(p.m_TriggerType), Incompatible);
}

TEST_F(Serializers, WritingRefusesValuesThatAreNoSingleValueOfTheEnumeration) {
    Value const none = name.createEmptyOptionalValue(p.m_MessageType);
    // The container holds just one fit element and is refused all the same, so the kind decides
    // and not the number of elements.
    Value const sequence =
        name.combineAsUnmanagedSequenceValue(p.m_MessageType, {single(p.m_MessageType, 1)});
    Value const set = name.combineAsUnmanagedSetValue(p.m_MessageType, {single(p.m_MessageType, 1)});
    // The reverse case: a proper single value with number 1, where the type alone is wrong.
    Value const otherEnumeration = single(p.m_TriggerType, 1);
    for (Value const* refused : {&none, &sequence, &set, &otherEnumeration}) {
        // The value form is included although it writes numbers without a literal: its tolerance
        // covers the number, not the type or the kind.
        for (velm::meta::PropertySerializer const* serializer :
             {static_cast<velm::meta::PropertySerializer const*>(&name),
              static_cast<velm::meta::PropertySerializer const*>(&value),
              static_cast<velm::meta::PropertySerializer const*>(&publicId)}) {
            // Written out by hand because the check needs the caught exception, which EXPECT_THROW
            // does not hand over.
            try {
                serializer->serializeValue(*refused);
                ADD_FAILURE() << "no exception";
            } catch (Incompatible const& e) {
                // The message has to name the type of the refused value as its first argument. For
                // the last of the four values that is the other enumeration, not the one of the
                // serializer.
                EXPECT_EQ(std::get<std::u16string>(e.GetBaseMsgIDObj().arguments().at(0)),
                          refused->m_type->getQualifiedName());
            }
        }
    }
}

TEST_F(Serializers, SingleValuesCombineIntoStandaloneSequencesAndSets) {
    // The numbers 2, 1, 2 are out of order and contain a duplicate. The sequence must keep all
    // three in place, while the set reduces them to 1 and 2.
    std::vector<Value> const values{single(p.m_MessageType, 2), single(p.m_MessageType, 1),
                                    single(p.m_MessageType, 2)};

    Value const sequence = name.combineAsUnmanagedSequenceValue(p.m_MessageType, values);
    EXPECT_EQ(sequence.m_kind, 2);
    EXPECT_EQ(sequence.m_managed, 0);
    EXPECT_NE(sequence.m_extractor, nullptr);
    // The payload is a plain vector of the C++ enumeration and not of Value objects. The cast from
    // the untyped pointer is right just for kind 2 built by a MessageType serializer; for kind 3
    // the payload is a std::set.
    EXPECT_EQ(*static_cast<std::vector<MessageType> const*>(sequence.m_payload),
              (std::vector<MessageType>{MessageType::MESSAGE, MessageType::SIGNAL, MessageType::MESSAGE}));

    Value const set = name.combineAsUnmanagedSetValue(p.m_MessageType, values);
    EXPECT_EQ(set.m_kind, 3);
    EXPECT_EQ(set.m_managed, 0);
    EXPECT_NE(set.m_extractor, nullptr);
    EXPECT_EQ(*static_cast<std::set<MessageType> const*>(set.m_payload),
              (std::set<MessageType>{MessageType::SIGNAL, MessageType::MESSAGE}));

    // No elements give an empty container and not a null payload. The temporary Value lives until
    // the end of the full expression, so the payload may be read here.
    EXPECT_TRUE(static_cast<std::vector<MessageType> const*>(
                    name.combineAsUnmanagedSequenceValue(p.m_MessageType, {}).m_payload)
                    ->empty());
    EXPECT_TRUE(static_cast<std::set<MessageType> const*>(
                    name.combineAsUnmanagedSetValue(p.m_MessageType, {}).m_payload)
                    ->empty());

    // One unfit value ends the call.
    for (Value const& unfit : {single(p.m_TriggerType, 1), name.createEmptyOptionalValue(p.m_MessageType)}) {
        // The unfit value comes second, so a check of the first element alone would not be enough.
        std::vector<Value> const mixed{single(p.m_MessageType, 1), unfit};
        EXPECT_THROW(name.combineAsUnmanagedSequenceValue(p.m_MessageType, mixed), Incompatible);
        EXPECT_THROW(name.combineAsUnmanagedSetValue(p.m_MessageType, mixed), Incompatible);
    }
    // So does a container type other than the values' enumeration.
    EXPECT_THROW(name.combineAsUnmanagedSequenceValue(p.m_TriggerType, values), Incompatible);
}

TEST_F(Serializers, TheDefaultsOfTheFrameworkBaseAreKept) {
    Value const message = single(p.m_MessageType, 2);
    // The result is empty even for a value that serializeValue would write, so a caller cannot use
    // this call to obtain the text.
    EXPECT_FALSE(name.serializeOptionalValue(message));
    Value const copy = name.toOptionalValue(message);
    EXPECT_TRUE(copy.equals(message));
    // Equal content at another address: the optional form is a copy with its own payload.
    EXPECT_NE(copy.m_payload, message.m_payload);
    Value released = single(p.m_MessageType, 2);
    // std::move is no more than a cast, so whether the value is emptied is up to the callee. It is
    // left whole here, which is why reading it afterwards is meaningful.
    name.releaseValue(std::move(released), p.m_MessageType);
    EXPECT_EQ(numberIn(released), 2);
    // The plain forms are the single-value forms on the serializer's own enumeration.
    EXPECT_EQ(value.serialize(message), u"2");
    EXPECT_TRUE(value.deserialize(u"2").m_type == p.m_MessageType);
}

// Looks up the serializers by format key: an empty key for names, "ID" for numbers and "PublicID"
// for public identifiers. The dynamic_cast also checks the enumeration, since each template
// argument makes a class of its own; an absent entry and one of another class both give null and
// fail.
template <class E>
void expectRegistered(velm::meta::Enum const& type) {
    auto const& registry = velm::meta::PropertySerializerRegistry::getInstance();
    EXPECT_NE(dynamic_cast<EnumPropertySerializerAsName<E> const*>(registry.getPropertySerializer(type, "")),
              nullptr);
    EXPECT_NE(
        dynamic_cast<EnumPropertySerializerAsValue<E> const*>(registry.getPropertySerializer(type, "ID")),
        nullptr);
    EXPECT_NE(dynamic_cast<EnumPropertySerializerAsPublicId<E> const*>(
                  registry.getPropertySerializer(type, "PublicID")),
              nullptr);
}

TEST(SerializersConstruction, ThePackageRegistersTheThreeFormsOfEachEnumeration) {
    // Fetching the types first means that the package instance exists before the registry is asked
    // for its serializers.
    auto& p = package();
    expectRegistered<CompositeFragmentOpType>(p.m_CompositeFragmentOpType);
    expectRegistered<MessageType>(p.m_MessageType);
    expectRegistered<TriggerSign>(p.m_TriggerSign);
    expectRegistered<TriggerType>(p.m_TriggerType);
}

TEST(SerializersConstruction, TheTypeMustBeAnEnumeration) {
    auto& p = package();
    using NameSerializer = EnumPropertySerializerAsName<MessageType>;
    using ValueSerializer = EnumPropertySerializerAsValue<MessageType>;
    // A type handle that refers to nothing and a type that is no enumeration are refused alike, in
    // the constructor, so no serializer can come to exist on either.
    EXPECT_THROW(NameSerializer{velm::meta::Type()}, Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(ValueSerializer{p.m_Lifeline}, Raised<velm::messages::InvalidValue>);
}

} // namespace
