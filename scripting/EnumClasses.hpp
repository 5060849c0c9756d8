#pragma once

// The enumerations as scripting classes: value classes built on the builtin "int32", one member per
// literal, a constructor that takes any value, the hidden methods getValue, getLiteral and
// getPublicIdentifier, and conversions from "any" (text) to the class. One template serves the four
// enumerations.
//
// What the class accepts, beyond what the host checks:
// - The constructor and the methods refuse a call without input, without outputs or (the
//   constructor) without the object under construction, and a builtin "int32" without constructor,
//   with "InvalidValue", before reading any of them.
// - The constructor reads text, strings and cells through the class's conversion from "any";
//   anything else is the builtin "int32" constructor's work. A value that no literal carries is
//   refused ("InvalidValue").
// - The methods read a self that is no object of the class as the value 0 (no literal).

#include "scripting/EnumMarshalers.hpp"
#include "scripting/Enumerations.hpp"
#include "scripting/Interned.hpp"

#include <kobs/Factory.hpp>

#include <string>

namespace velm::kbi {

// The class info of enumeration E.
template <class E>
class VELMEnumInfo : public kobs::factory::NonHandleClassInfo<E, E> {
public:
    VELMEnumInfo(std::string shortName, std::string dottedName)
        : kobs::factory::NonHandleClassInfo<E, E>(std::move(shortName), std::move(dottedName)) {}

    bool releaseInstance(kobs::KOBInterface*, void*) override { return false; }
    bool isHandleClass() const override { return false; }
    bool isEnumeration() const override { return true; }
    bool isConstructedOnLoad() const override { return false; }
    // The superclass and the constructor, the start of every enumeration class's definition.
    void defineClass(kobs::KOBClass* cls, kobs::KOBClient const* client) override;

    std::string const& getUnderlyingTypeName() const noexcept { return m_underlying; }

protected:
    std::string m_underlying;
};

// The constructor of enumeration E's class.
template <class E>
class Ctor : public kobs::KOBMethodInfo {
public:
    Ctor(kobs::KOBClass* cls, char const* underlying)
        : m_class(cls)
        , m_underlying(underlying) {}

    char const* getName() const override { return m_class->getName(); }
    kobs::KOBMethodSignature const* getMethodSignature() const override { return m_signature.get(); }
    bool isFirstArgDispatch() const override { return false; }
    void setSignature(kobs::KOBMethodSignaturePtr signature) noexcept { m_signature = std::move(signature); }
    void invoke(void* host, int* outputCount, kvaArray_tag** outputs, int inputCount,
                kvaArray_tag** inputs) override;

private:
    kobs::KOBMethodSignaturePtr m_signature;
    kobs::KOBClass* m_class;
    char const* m_underlying;
};

// One member of enumeration E's class.
template <class E>
class VELMEnumValueInfo : public kobs::KOBEnumInfo {
public:
    VELMEnumValueInfo(std::string name, kobs::KOBClass* cls, kobs::KOBClient const* client,
                      std::int32_t value)
        : m_name(std::move(name))
        , m_class(cls)
        , m_client(client)
        , m_value(value) {}
    ~VELMEnumValueInfo() override { kvaDestroyArray(m_object); }
    VELMEnumValueInfo(VELMEnumValueInfo const&) = delete;
    VELMEnumValueInfo& operator=(VELMEnumValueInfo const&) = delete;

    char const* getName() const override { return m_name.c_str(); }
    kvaArray_tag* getValueObject() override;
    std::int32_t getValue() const noexcept { return m_value; }

private:
    std::string m_name;
    kobs::KOBClass* m_class;
    kobs::KOBClient const* m_client;
    kvaArray_tag* m_object = nullptr;
    std::int32_t m_value;
};

} // namespace velm::kbi

namespace sequencediagram::lang::syntax::kbi {

// The class info of enumeration E's scripting class.
template <class E>
class EnumWrapper : public velm::kbi::VELMEnumInfo<E> {
public:
    EnumWrapper()
        : velm::kbi::VELMEnumInfo<E>(EnumScripting<E>::shortName, EnumScripting<E>::dottedName) {}
    void defineClass(kobs::KOBClass* cls, kobs::KOBClient const* client) override;

    static void invokeGetValue(kobs::factory::impl::Invoker const& invoker, void* host, int* outputCount,
                               kvaArray_tag** outputs, int inputCount, kvaArray_tag** inputs);
    static void invokeStringMethod(kobs::factory::impl::Invoker const& invoker, void* host, int* outputCount,
                                   kvaArray_tag** outputs, int inputCount, kvaArray_tag** inputs);
    static std::int32_t getValue(std::int32_t value) { return value; }
    static std::u16string getLiteral(std::int32_t value);
    static std::u16string getPublicIdentifier(std::int32_t value);
};

// Registers enumeration E's class in the package with its three conversions from "any".
template <class E>
void registerEnumWrapper(kobs::KOBPackage* package);

#define SDL_ENUM(Name, position)                                                                             \
    using Name##Wrapper = EnumWrapper<Name>;                                                                 \
    void register##Name##Wrapper(kobs::KOBPackage* package);
#include "metamodel/PackageTypes.def"

} // namespace sequencediagram::lang::syntax::kbi
