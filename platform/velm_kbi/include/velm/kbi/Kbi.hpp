#pragma once

// The framework's scripting layer: the package objects that a library hands to the class-object
// system, the registrar of the value marshalers that turn framework values into host arrays and
// back, and the conversion that makes enumeration objects from text.
//
// The framework's decisions:
// - A package object is allocated with calloc and released by its deleting destructor with utFree;
//   a package object that the host refuses is released before the refusal passes on, also when it
//   is a parent made on the way.
// - The registrar holds one marshaler per Type. A second registration for a Type already held
//   leaves the new marshaler with the caller (the first one stays); an unset Type is refused
//   ("InvalidValue"). Unregistering a Type that holds no marshaler is refused ("InvalidValue").
// - FromAnyAsStringTypeConverter reads a character array, a "string" array or a cell of character
//   arrays as literal names (a name that no literal has is tried as a public identifier), and makes
//   an object array of the enumeration class holding the literals' values; anything else, and a
//   text that no literal carries, is refused ("InvalidValue").

#include <foundation/utFree.hpp>
#include <kobs/Kobs.hpp>
#include <velm/Collections.hpp>
#include <velm/Value.hpp>
#include <velm/meta/Meta.hpp>

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace velm::kbi {

// Converts framework values of one Type to host arrays and back.
class ValueMarshaler {
public:
    ValueMarshaler() = default;
    ValueMarshaler(ValueMarshaler const&) = delete;
    ValueMarshaler& operator=(ValueMarshaler const&) = delete;
    virtual ~ValueMarshaler() = default;

    virtual void initializeDependencies() {}
    virtual kvaArray_tag* fromCollection(AbstractPrimitiveCollection const& collection) const = 0;
    virtual kvaArray_tag* fromValueVector(std::vector<Value> const& values) const = 0;
    virtual kvaArray_tag* valueToKvaArray(Value const& value) const = 0;
    // The framework's entry for a Value: valueToKvaArray.
    virtual kvaArray_tag* toKvaArray(Value const& value) const { return valueToKvaArray(value); }
    virtual void destroyKvaArray(kvaArray_tag* array) const { kvaDestroyArray(array); }
    virtual Value kvaArrayToValue(kvaArray_tag const* array) const = 0;
    // The framework's entry for an array: kvaArrayToValue.
    virtual Value fromKvaArray(kvaArray_tag const* array) const { return kvaArrayToValue(array); }
    virtual std::vector<Value> toValueVector(kvaArray_tag const* array) const = 0;
    virtual Value toUnmanagedSequenceValue(kvaArray_tag const* array) const = 0;
    virtual Value toUnmanagedSetValue(kvaArray_tag const* array) const = 0;
    virtual char const* getClassName() const = 0;
    // The framework's test: an object array of the marshaler's class or one of its subclasses.
    virtual bool isCorrectType(kvaArray_tag const* array) const;
    virtual meta::Type getType() const = 0;
};

// A package object of a library: its own name and its parent's dotted name.
class EmptyParentPackage : public kobs::KOBPackageInfo {
public:
    // Splits the dotted name at its last '.': "a.b.c" gives own "c" and parent "a.b"; a name
    // without '.' (and the empty name) is its own name with no parent.
    explicit EmptyParentPackage(std::string const& dottedName);
    ~EmptyParentPackage() override = default;

    // Package objects live in calloc'd memory: the deleting destructor frees with utFree.
    static void operator delete(void* memory) noexcept;
    // Allocates a zero-filled block for a package object (foundation::core::except::bad_alloc when
    // none is had).
    static void* allocate(std::size_t size);

    char const* getName() const override { return m_ownName.c_str(); }
    std::string const& getOwnName() const noexcept { return m_ownName; }
    std::string const& getParentName() const noexcept { return m_parentName; }
    void initializePackage(kobs::KOBPackage* package) override { (void)package; }

    // Adds this package to the host under its parent, creating and registering missing parents
    // first. The host owns this object once this returns; if it throws, the caller still does.
    void registerPackage();

    // Creates a package object of type P from its arguments in calloc'd memory and registers it;
    // a refusal releases it before passing on.
    template <class P, class... Args>
    static void createAndRegister(Args&&... args);

    // The registrar of value marshalers, one per Type.
    class Registrar {
    public:
        static void registerTypeMarshaler(meta::Type const& type, std::unique_ptr<ValueMarshaler>& marshaler);
        static void unregisterTypeMarshaler(meta::Type const& type);
        // The marshaler of `type`, or null.
        static ValueMarshaler* getTypeMarshaler(meta::Type const& type);
        static std::size_t size();
    };

private:
    std::string m_ownName;
    std::string m_parentName;
};

// Makes an object of an enumeration class from literal names.
class FromAnyAsStringTypeConverter : public kobs::KOBTypeConversion {
public:
    FromAnyAsStringTypeConverter(kobs::KOBClass* cls, meta::Enum enumeration);
    kvaArray_tag* convert(kvaArray_tag const* input) const override;

private:
    kobs::KOBInterned m_className;
    meta::Enum m_enum;
};

template <class P, class... Args>
void EmptyParentPackage::createAndRegister(Args&&... args) {
    void* const memory = allocate(sizeof(P));
    P* package = nullptr;
    try {
        package = new (memory) P(std::forward<Args>(args)...);
    } catch (...) {
        utFree(memory);
        throw;
    }
    try {
        package->registerPackage();
    } catch (...) {
        delete package; // refused: still ours
        throw;
    }
}

} // namespace velm::kbi
