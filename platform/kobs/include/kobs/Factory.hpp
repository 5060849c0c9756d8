#pragma once

// The host's class factory: ready-made bases for class infos, method objects and property objects,
// and the helpers that method bodies call.

#include "kobs/Kobs.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kobs::factory {

// The attribute word of a method. Bits: 0 unlocked, 1 hidden, 2 sealed, 3 static, 4 abstract,
// 5 destructible, 6/7/8 member access (bit 7 gives 1, else bit 8 gives 2, else bit 6 gives 5, else
// 0), 9 overrides all signatures, 12 instance method of a generic method object.
struct MethodAttributes {
    std::uint32_t word = 0;
    bool isLocked() const noexcept { return (word & 0x1u) == 0; }
    bool doesMethodOverrideAllSignatures() const noexcept { return (word & 0x200u) != 0; }
    int memberAccess() const noexcept;
};

// A method object with a name, a description, a signature and the attribute word.
class KobsMethod : public KOBMethodInfo {
public:
    KobsMethod(std::string name, MethodAttributes attributes, std::string description);

    char const* getName() const override { return m_name.c_str(); }
    char const* getDescription() const override { return m_description.c_str(); }
    int getMemberAccess() const override { return MethodAttributes{m_flags}.memberAccess(); }
    KOBMethodSignature const* getMethodSignature() const override { return m_signature.get(); }
    bool isStatic() const override { return (m_flags & 0x8u) != 0; }
    bool isAbstract() const override { return (m_flags & 0x10u) != 0; }
    bool isSealed() const override { return (m_flags & 0x4u) != 0; }
    bool isVisible() const override { return (m_flags & 0x2u) == 0; }
    bool isDestructible() const override { return (m_flags & 0x20u) != 0; }
    bool isLocked() const override { return (m_flags & 0x1u) == 0; }
    bool doesMethodOverrideAllSignatures() const override { return (m_flags & 0x200u) != 0; }

    std::uint32_t getFlags() const noexcept { return m_flags; }
    KOBMethodSignature* signature() const noexcept { return m_signature.get(); }
    void setSignature(KOBMethodSignaturePtr signature) noexcept { m_signature = std::move(signature); }

private:
    std::string m_name;
    std::string m_description;
    KOBMethodSignaturePtr m_signature;
    std::uint32_t m_flags;
};

namespace impl {

struct Invoker;
// The function that runs a generic method: the method's invoker in place of the method object, then
// the invoke convention's arguments.
using InvokerFunction = void (*)(Invoker const& invoker, void* host, int* outputCount, kvaArray_tag** outputs,
                                 int inputCount, kvaArray_tag** inputs);
// A target of any signature, stored as a plain function pointer and cast back by its invoker.
using TargetFunction = void (*)();

struct Invoker {
    InvokerFunction invoker = nullptr;
    TargetFunction target = nullptr;
    bool instance = false;

    // A signature from the argument names, the result type (empty or null: none) and up to three input
    // types (a null or empty one is no input).
    static KOBMethodSignaturePtr createSignature(char const* argumentNames, char const* resultType);
    static KOBMethodSignaturePtr createSignature(char const* argumentNames, char const* resultType,
                                                 char const* input1);
    static KOBMethodSignaturePtr createSignature(char const* argumentNames, char const* resultType,
                                                 char const* input1, char const* input2);
    static KOBMethodSignaturePtr createSignature(char const* argumentNames, char const* resultType,
                                                 char const* input1, char const* input2, char const* input3);
};

// The generic method object: calls its invoker function with its invoker.
class MethodImpl : public KobsMethod {
public:
    MethodImpl(std::string name, MethodAttributes attributes, std::string description);
    void invoke(void* host, int* outputCount, kvaArray_tag** outputs, int inputCount,
                kvaArray_tag** inputs) override;
    Invoker& invoker() noexcept { return m_invoker; }

private:
    Invoker m_invoker;
};

// Reads a property of a host object into a new array.
class Getter {
public:
    virtual ~Getter() = default;
    virtual kvaArray_tag* get(KOBInterface* self) const = 0;
    virtual char const* getTypeName() const = 0;
};

// Writes a property of a host object from an array.
class Setter {
public:
    virtual ~Setter() = default;
    virtual void set(KOBInterface* self, kvaArray_tag const* value) const = 0;
    virtual char const* getTypeName() const = 0;
};

// A property's name, description and attribute word. Bits 0 to 15 are flags (bit 11 answered
// negated); get access from bits 20 to 22 and set access from bits 23 to 25, as for methods.
class PropertyImplBase : public KOBPropInfo {
public:
    PropertyImplBase(std::string name, std::string description, std::uint32_t attributes);
    char const* getName() const override { return m_name.c_str(); }
    char const* getDescription() const override { return m_description.c_str(); }
    bool flag(unsigned bit) const noexcept;
    int getGetAccess() const noexcept;
    int getSetAccess() const noexcept;
    double getPartialMatchPriority() const noexcept { return 1.0; }

private:
    std::string m_name;
    std::string m_description;
    std::uint32_t m_attributes;
};

// A property over a getter and, unless read-only, a setter; owns both.
class PropertyImpl : public PropertyImplBase {
public:
    PropertyImpl(std::string name, std::string description, std::uint32_t attributes, Getter* getter,
                 Setter* setter);
    char const* getTypeName() const override;
    bool isReadOnly() const override { return m_setter == nullptr; }
    kvaArray_tag* get(KOBInterface* self) const override;
    // A read-only property refuses ("ReadOnlyProperty").
    void set(KOBInterface* self, kvaArray_tag const* value) const override;

private:
    std::unique_ptr<Getter> m_getter;
    std::unique_ptr<Setter> m_setter;
};

// Refuses a call whose self is missing ("KORVA:class" / "InvalidHandle").
void validateSelfPointer(void const* self, Invoker const& invoker);

} // namespace impl

// The text of a character array or a "string" scalar; anything else is refused ("InvalidStringInput").
std::u16string extractString(kvaArray_tag const* array);

namespace detail {
// Sets up the host's string data types ("KobsFactoryString scalar"); later calls do nothing.
void initStringDataTypes();
bool stringDataTypesReady() noexcept;
} // namespace detail

// A class info with its short and dotted names.
class KobsFactoryClassInfo : public KOBClassInfo {
public:
    KobsFactoryClassInfo(std::string shortName, std::string dottedName)
        : m_shortName(std::move(shortName))
        , m_dottedName(std::move(dottedName)) {}
    char const* getName() const override { return m_shortName.c_str(); }
    char const* getFullName() const override { return m_dottedName.c_str(); }
    char const* getClassName() const override { return getFullName(); }

private:
    std::string m_shortName;
    std::string m_dottedName;
};

// The class info of a handle class over native T.
template <class T, bool Sealed>
class HandleClassInfo : public KobsFactoryClassInfo {
public:
    using KobsFactoryClassInfo::KobsFactoryClassInfo;
    bool isHandleClass() const override { return true; }
    bool isSealed() const override { return Sealed; }
};

// The class info of a value class over native T stored as V.
template <class T, class V>
class NonHandleClassInfo : public KobsFactoryClassInfo {
public:
    using KobsFactoryClassInfo::KobsFactoryClassInfo;
    bool isHandleClass() const override { return false; }
};

} // namespace kobs::factory
