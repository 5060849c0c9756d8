#pragma once

// The property serializers of the package's enumerations. Each of the three forms writes and reads
// one enumeration value as text: the literal's name, its decimal value, or its public identifier.
// A text that names no literal, and a value that no literal carries where a literal is needed,
// raise boost::bad_lexical_cast, so that whatever a serializer writes it also reads back.

#include "sequencediagram/lang/syntax/Enumerations.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"

#include <velm/Errors.hpp>
#include <velm/Value.hpp>
#include <velm/meta/Meta.hpp>
#include <velm/meta/Registry.hpp>

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velm::meta {

namespace enumtext {

// The enumeration that `type` refers to; "InvalidValue" when it is empty or no enumeration.
EnumImpl const& enumerationOf(Type const& type);

// The text forms; the first four raise boost::bad_lexical_cast without source and target types when
// no literal has the name, public identifier or value.
std::u16string nameOf(EnumImpl const& enumeration, std::int32_t value);
std::int32_t valueOfName(EnumImpl const& enumeration, std::u16string const& name);
// A literal's public identifier, or its name when it has none.
std::u16string publicIdOf(EnumImpl const& enumeration, std::int32_t value);
// The literal with that public identifier, else the literal of that name that has no public
// identifier (the text publicIdOf writes for it).
std::int32_t valueOfPublicId(EnumImpl const& enumeration, std::u16string const& text);
// `value` itself when a literal carries it.
std::int32_t literalValue(EnumImpl const& enumeration, std::int32_t value);
// The lowest value a literal carries; "InvalidValue" for an enumeration without literals.
std::int32_t firstLiteralValue(EnumImpl const& enumeration);

// Decimal text of a 32-bit signed number, always in the classic locale: digits, a leading "-" for
// a negative number, no grouping.
std::u16string formatDecimal(std::int32_t value);
// The number of a decimal text, always in the classic locale: at most one sign, then one or more
// ASCII digits to the end, within the range of a 32-bit signed number. Any other text raises
// boost::bad_lexical_cast with the source type std::string and the target type int.
std::int32_t parseDecimal(std::u16string const& text);

// The enumeration number boxed in a single value, 0 without payload; the value must already have
// passed its check.
std::int32_t boxedNumber(Value const& value);
// A single enumeration value of `type` holding `number`, not yet checked.
Value singleValue(Type const& type, std::int32_t number);

} // namespace enumtext

// What the three forms share: the enumeration, and the boxing of values around the text forms.
template <class E>
class DefaultPropertySerializer : public PropertySerializer {
public:
    // Keeps a counted copy of `type`, which must be an enumeration ("InvalidValue" otherwise).
    explicit DefaultPropertySerializer(Type const& type)
        : m_type(type) {
        enumtext::enumerationOf(m_type);
    }

    std::u16string serializeValue(Value const& value) const override {
        value.checkCompatible<E>();
        return serializeEnumValue(static_cast<E>(enumtext::boxedNumber(value)));
    }

    Value parseValue(std::u16string const& text, Type const& type) const override {
        E const parsed = parseEnumValue(text);
        Value value = enumtext::singleValue(type, static_cast<std::int32_t>(parsed));
        value.checkCompatible<E>();
        return value;
    }

    // An empty text is a text like any other; it never stands for an absent value.
    Value parseOptionalValue(std::u16string const& text, Type const& type) const override {
        E const parsed = parseEnumValue(text);
        Value value = enumtext::singleValue(type, static_cast<std::int32_t>(parsed));
        value.checkCompatible<boost::optional<E>>();
        return value;
    }

    Value createEmptyOptionalValue(Type const& type) const override {
        return sequencediagram::lang::syntax::boxes::makeEmptyOptionalValue(type);
    }

    // The enumeration's first literal, so that the default reads back in every form.
    Value createDefaultValue(Type const& type) const override {
        Value value = enumtext::singleValue(type, enumtext::firstLiteralValue(enumeration()));
        value.checkCompatible<E>();
        return value;
    }

    Value combineAsUnmanagedSequenceValue(Type const& type, std::vector<Value> const& values) const override {
        std::vector<E> numbers;
        numbers.reserve(values.size());
        for (Value const& single : values) {
            single.checkCompatible<E>();
            numbers.push_back(static_cast<E>(enumtext::boxedNumber(single)));
        }
        return sequencediagram::lang::syntax::boxes::makeContainerValue(type, std::move(numbers));
    }

    Value combineAsUnmanagedSetValue(Type const& type, std::vector<Value> const& values) const override {
        std::set<E> numbers;
        for (Value const& single : values) {
            single.checkCompatible<E>();
            numbers.insert(static_cast<E>(enumtext::boxedNumber(single)));
        }
        return sequencediagram::lang::syntax::boxes::makeContainerValue(type, std::move(numbers));
    }

    std::u16string serialize(Value const& value) const override { return serializeValue(value); }
    Value deserialize(std::u16string const& text) const override { return parseValue(text, m_type); }

    virtual std::u16string serializeEnumValue(E const& value) const = 0;
    virtual E parseEnumValue(std::u16string const& text) const = 0;

    Type const& getType() const noexcept { return m_type; }

protected:
    EnumImpl const& enumeration() const { return enumtext::enumerationOf(m_type); }

private:
    Type m_type;
};

// The literal's name.
template <class E>
class EnumPropertySerializerAsName : public DefaultPropertySerializer<E> {
public:
    using DefaultPropertySerializer<E>::DefaultPropertySerializer;

    std::u16string serializeEnumValue(E const& value) const override {
        return enumtext::nameOf(this->enumeration(), static_cast<std::int32_t>(value));
    }
    // The whole text, compared code unit by code unit: case matters and nothing is trimmed.
    E parseEnumValue(std::u16string const& text) const override {
        return static_cast<E>(enumtext::valueOfName(this->enumeration(), text));
    }
};

// The literal's value in decimal. Every number is written; only a literal's value is read.
template <class E>
class EnumPropertySerializerAsValue : public DefaultPropertySerializer<E> {
public:
    using DefaultPropertySerializer<E>::DefaultPropertySerializer;

    std::u16string serializeEnumValue(E const& value) const override {
        return enumtext::formatDecimal(static_cast<std::int32_t>(value));
    }
    E parseEnumValue(std::u16string const& text) const override {
        return static_cast<E>(enumtext::literalValue(this->enumeration(), enumtext::parseDecimal(text)));
    }
};

// The literal's public identifier, or its name when it has none.
template <class E>
class EnumPropertySerializerAsPublicId : public DefaultPropertySerializer<E> {
public:
    using DefaultPropertySerializer<E>::DefaultPropertySerializer;

    std::u16string serializeEnumValue(E const& value) const override {
        return enumtext::publicIdOf(this->enumeration(), static_cast<std::int32_t>(value));
    }
    E parseEnumValue(std::u16string const& text) const override {
        return static_cast<E>(enumtext::valueOfPublicId(this->enumeration(), text));
    }
};

// The serializers of the package's enumerations are instantiated once, in the library.
#define SDL_ENUM_SERIALIZERS(Extern, E)                                                                      \
    Extern template class DefaultPropertySerializer<E>;                                                      \
    Extern template class EnumPropertySerializerAsName<E>;                                                   \
    Extern template class EnumPropertySerializerAsValue<E>;                                                  \
    Extern template class EnumPropertySerializerAsPublicId<E>;

#define SDL_ENUM(Name, position) SDL_ENUM_SERIALIZERS(extern, ::sequencediagram::lang::syntax::Name)
#include "metamodel/PackageTypes.def"

} // namespace velm::meta
