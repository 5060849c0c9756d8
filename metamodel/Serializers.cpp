#include "metamodel/Serializers.hpp"

#include <fl/i18n/convert.hpp>

#include <boost/throw_exception.hpp>

#include <charconv>
#include <iterator>
#include <limits>
#include <string>
#include <typeinfo>

namespace velm::meta {

#define SDL_ENUM(Name, position) SDL_ENUM_SERIALIZERS(, ::sequencediagram::lang::syntax::Name)
#include "metamodel/PackageTypes.def"

namespace enumtext {

namespace {

// A name, public identifier or number that belongs to no literal.
[[noreturn]] void raiseNoLiteral() {
    throw boost::bad_lexical_cast();
}

// A text that is no 32-bit decimal number.
[[noreturn]] void raiseNotANumber() {
    boost::throw_exception(boost::bad_lexical_cast(typeid(std::string), typeid(int)));
}

// The first literal, in ascending order of name, that carries `value`; null when there is none.
EnumLiteralImpl const* literalWithValue(EnumImpl const& enumeration, std::int32_t value) {
    for (auto const& [name, literal] : enumeration.getLiterals()) {
        if (literal && literal->getValue() == value)
            return literal.get();
    }
    return nullptr;
}

} // namespace

EnumImpl const& enumerationOf(Type const& type) {
    auto const* const enumeration = dynamic_cast<EnumImpl const*>(type.get());
    if (enumeration == nullptr)
        reportException(messages::InvalidValue());
    return *enumeration;
}

std::u16string nameOf(EnumImpl const& enumeration, std::int32_t value) {
    EnumLiteralImpl const* const literal = literalWithValue(enumeration, value);
    if (literal == nullptr)
        raiseNoLiteral();
    return literal->getName();
}

std::int32_t valueOfName(EnumImpl const& enumeration, std::u16string const& name) {
    EnumLiteral const literal = enumeration.getLiteralByName(name);
    if (!literal)
        raiseNoLiteral();
    return literal->getValue();
}

std::u16string publicIdOf(EnumImpl const& enumeration, std::int32_t value) {
    EnumLiteralImpl const* const literal = literalWithValue(enumeration, value);
    if (literal == nullptr)
        raiseNoLiteral();
    return literal->getPublicId() ? *literal->getPublicId() : literal->getName();
}

std::int32_t valueOfPublicId(EnumImpl const& enumeration, std::u16string const& text) {
    if (EnumLiteral const literal = enumeration.getLiteralByPublicId(text))
        return literal->getValue();
    // A literal without a public identifier is written by its name.
    EnumLiteral const named = enumeration.getLiteralByName(text);
    if (!named || named->getPublicId())
        raiseNoLiteral();
    return named->getValue();
}

std::int32_t literalValue(EnumImpl const& enumeration, std::int32_t value) {
    if (literalWithValue(enumeration, value) == nullptr)
        raiseNoLiteral();
    return value;
}

std::int32_t firstLiteralValue(EnumImpl const& enumeration) {
    bool found = false;
    std::int32_t lowest = 0;
    for (auto const& [name, literal] : enumeration.getLiterals()) {
        if (literal && (!found || literal->getValue() < lowest)) {
            lowest = literal->getValue();
            found = true;
        }
    }
    if (!found)
        reportException(messages::InvalidValue());
    return lowest;
}

std::u16string formatDecimal(std::int32_t value) {
    // std::to_chars ignores every locale: the text is the same whatever the global locale is.
    char digits[16];
    auto const [end, error] = std::to_chars(std::begin(digits), std::end(digits), value);
    static_cast<void>(error); // eleven characters at most always fit
    std::u16string text;
    for (char const* c = digits; c != end; ++c)
        text.push_back(static_cast<char16_t>(*c));
    return text;
}

std::int32_t parseDecimal(std::u16string const& text) {
    std::string narrow;
    try {
        narrow = fl::i18n::ustring_to_utf8(text);
    } catch (fl::i18n::conversion_error const&) {
        // Not even well-formed text, so certainly no number.
        raiseNotANumber();
    }
    std::size_t position = 0;
    bool negative = false;
    if (position < narrow.size() && (narrow[position] == '+' || narrow[position] == '-')) {
        negative = narrow[position] == '-';
        ++position;
    }
    if (position == narrow.size())
        raiseNotANumber();
    // The magnitude is gathered in 64 bits and checked against the limit of its sign at every
    // digit, so no run of leading zeros or digits can overflow it.
    std::uint64_t const limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    std::uint64_t magnitude = 0;
    for (; position < narrow.size(); ++position) {
        char const c = narrow[position];
        if (c < '0' || c > '9')
            raiseNotANumber();
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > limit)
            raiseNotANumber();
    }
    auto const signedMagnitude = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -signedMagnitude : signedMagnitude);
}

std::int32_t boxedNumber(Value const& value) {
    if (value.m_payload == nullptr)
        return 0;
    return sequencediagram::lang::syntax::boxes::narrow<std::int32_t>(
        *static_cast<unsigned long const*>(value.m_payload));
}

Value singleValue(Type const& type, std::int32_t number) {
    return Value(type, sequencediagram::lang::syntax::boxes::widen(number), 1);
}

} // namespace enumtext

} // namespace velm::meta
