#pragma once

// The value marshalers of the enumerations: a framework value of enumeration E travels to the host
// as an object of E's scripting class built on int32, and back.
//
// What the marshalers accept from the host, one rule for every operation:
// - an object of E's class, or a plain int32 array: its int32 values;
// - text, a "string" array or a cell: through the conversion from "any" to E's class, which makes an
//   object of the class (refused with "CannotCastIncompatibleTypes" when there is none);
// - another numeric array or an object of another class built on int32: through the builtin int32
//   conversion;
// - anything else: "CannotCastIncompatibleTypes" with the class name.
// Every value read must be one that a literal of E carries ("InvalidValue" otherwise), so no value
// without literal, 0 among them, ever enters the framework from the host.

#include "scripting/Enumerations.hpp"
#include "scripting/Interned.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"

#include <kobs/Kobs.hpp>
#include <velm/Errors.hpp>
#include <velm/kbi/Kbi.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sequencediagram::lang::syntax::kbi {

struct ArrayDeleter {
    void operator()(kvaArray_tag* array) const noexcept { kvaDestroyArray(array); }
};
using OwnedArray = std::unique_ptr<kvaArray_tag, ArrayDeleter>;

// Whether the host reads the array as text: characters, strings or a cell.
bool isTextLike(kvaArray_tag const* array);

// The int32 values that an array stands for as values of the class `dottedName`, by the rule above;
std::vector<std::int32_t> int32ValuesOf(kvaArray_tag const* array, char const* dottedName);

// A 1-by-N object array of the class holding the values (an empty one for none).
kvaArray_tag* enumerationArray(kobs::KOBInterned className, std::vector<std::int32_t> const& values);

// The enumeration's values read from the host, each checked against the literals.
template <class E>
std::vector<std::int32_t> literalValuesOf(kvaArray_tag const* array) {
    std::vector<std::int32_t> values = int32ValuesOf(array, EnumScripting<E>::dottedName);
    for (std::int32_t const value : values)
        if (!hasLiteral<E>(value))
            velm::reportException(velm::messages::InvalidValue());
    return values;
}

} // namespace sequencediagram::lang::syntax::kbi

namespace velm::kbi {

// The marshaler of enumeration E: its Type and the host class name of its values (empty: E's
// dotted name).
template <class E>
class PolicyBasedValueMarshaler : public ValueMarshaler {
public:
    using Scripting = sequencediagram::lang::syntax::kbi::EnumScripting<E>;

    PolicyBasedValueMarshaler(meta::Type type, std::string className)
        : m_type(std::move(type))
        , m_className(std::move(className)) {}

    char const* getClassName() const override {
        return m_className.empty() ? Scripting::dottedName : m_className.c_str();
    }
    meta::Type getType() const override { return m_type; }

    kvaArray_tag* valueToKvaArray(Value const& value) const override {
        namespace k = sequencediagram::lang::syntax::kbi;
        if (value.m_kind == 0) {
            value.checkCompatible<boost::optional<E>>();
            return omCreateKOBSEmpty(k::internedName(getClassName()));
        }
        value.checkCompatible<E>();
        auto const v = static_cast<std::int32_t>(value.getValue<E>());
        kobs::KOBClass const* cls = kobs::KOBClass::getClass(k::internedName(Scripting::dottedName));
        if (cls == nullptr)
            throw std::runtime_error(std::string("the scripting class ") + Scripting::dottedName +
                                     " is not registered");
        return k::enumerationArray(cls->getInternedName(), {v});
    }

    // The base conversion of a single value: an empty array gives no value.
    Value kvaArrayToValue(kvaArray_tag const* array) const override {
        namespace k = sequencediagram::lang::syntax::kbi;
        if (array != nullptr && !k::isTextLike(array) && kvaIsEmpty(array))
            return sequencediagram::lang::syntax::boxes::makeEmptyOptionalValue(m_type);
        std::vector<std::int32_t> const values = k::int32ValuesOf(array, Scripting::dottedName);
        if (values.size() != 1)
            reportException(messages::CannotCastIncompatibleTypes(std::string(getClassName())));
        if (!k::hasLiteral<E>(values.front()))
            reportException(messages::InvalidValue());
        return sequencediagram::lang::syntax::boxes::makeEnumerationValue(m_type,
                                                                          static_cast<E>(values.front()));
    }

    Value toUnmanagedSetValue(kvaArray_tag const* array) const override {
        std::set<E> values;
        for (Value const& v : toValueVector(array))
            values.insert(v.getValue<E>());
        return sequencediagram::lang::syntax::boxes::makeContainerValue(getType(), std::move(values));
    }

protected:
    meta::Type m_type;
    std::string m_className;
};

template <class E>
class PolicyBasedEnumValueMarshaler : public PolicyBasedValueMarshaler<E> {
public:
    using PolicyBasedValueMarshaler<E>::PolicyBasedValueMarshaler;
    using Base = PolicyBasedValueMarshaler<E>;

    kvaArray_tag* fromCollection(AbstractPrimitiveCollection const& collection) const override {
        return fromValueVector(collection.getAllValues());
    }

    kvaArray_tag* fromValueVector(std::vector<Value> const& values) const override {
        namespace k = sequencediagram::lang::syntax::kbi;
        std::vector<std::int32_t> numbers;
        numbers.reserve(values.size());
        for (Value const& v : values)
            numbers.push_back(
                static_cast<std::int32_t>(v.getValue<E>())); // checks each before any array exists
        return k::enumerationArray(k::internedName(this->getClassName()), numbers);
    }

    bool isCorrectType(kvaArray_tag const* array) const override {
        if (array == nullptr)
            return false;
        return ValueMarshaler::isCorrectType(array) || kvaGetClassID(array) == kvaCHAR_CLASS ||
               kvaIsA(array, "string") || kvaGetClassID(array) == kvaCELL_CLASS;
    }

    Value kvaArrayToValue(kvaArray_tag const* array) const override {
        if (array == nullptr)
            reportException(messages::CannotCastIncompatibleTypes(std::string(this->getClassName())));
        return Base::kvaArrayToValue(array);
    }

    std::vector<Value> toValueVector(kvaArray_tag const* array) const override {
        if (!this->isCorrectType(array))
            reportException(messages::CannotCastIncompatibleTypes(std::string(this->getClassName())));
        std::vector<std::int32_t> const numbers =
            sequencediagram::lang::syntax::kbi::literalValuesOf<E>(array);
        std::vector<Value> values;
        values.reserve(numbers.size());
        for (std::int32_t const n : numbers)
            values.push_back(
                sequencediagram::lang::syntax::boxes::makeEnumerationValue(this->m_type, static_cast<E>(n)));
        return values;
    }

    Value toUnmanagedSequenceValue(kvaArray_tag const* array) const override {
        std::vector<E> values;
        for (Value const& v : toValueVector(array))
            values.push_back(v.getValue<E>());
        return sequencediagram::lang::syntax::boxes::makeContainerValue(this->getType(), std::move(values));
    }
};

} // namespace velm::kbi

namespace sequencediagram::lang::syntax::kbi {

// Registers the four marshalers (at load) and unregisters them (at unload); an error while
// unregistering one still lets the others go, and never ends the process.
void registerEnumMarshalers();
void unregisterEnumMarshalers() noexcept;

} // namespace sequencediagram::lang::syntax::kbi
