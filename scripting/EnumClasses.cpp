// The enumeration scripting classes, one template for the four enumerations.

#include "scripting/EnumClasses.hpp"

#include <fl/i18n/convert.hpp>

#include <bit>
#include <cstdint>
#include <stdexcept>

namespace sequencediagram::lang::syntax::kbi {
namespace {

using kobs::factory::MethodAttributes;
using kobs::factory::impl::Invoker;
using kobs::factory::impl::MethodImpl;

// The shared rejection path. Being noreturn, it lets callers go on after a failed check without a
// return of their own.
[[noreturn]] void invalid() {
    velm::reportException(velm::messages::InvalidValue());
    throw; // unreachable: reportException always throws
}

// The call's own checks, before anything of it is read.
void checkCall(int* outputCount, kvaArray_tag** outputs, int inputCount, kvaArray_tag** inputs) {
    // Only inputs[0] has to exist, since it carries the self or the constructor's argument.
    // outputs[0] is not checked here because the method invokers overwrite it; the constructor,
    // which fills an existing object, adds its own test.
    if (outputCount == nullptr || outputs == nullptr || inputCount < 1 || inputs == nullptr ||
        inputs[0] == nullptr)
        invalid();
}

// The value of the call's self: its first int32 when it is an object of the class, else 0.
std::int32_t selfValue(kvaArray_tag const* self, char const* dottedName) {
    // A self that is empty, not an object or of another class is not an error here: it reads as 0.
    // For an object array holding 2, 5, 7 the result is 2, as later elements are ignored.
    if (kvaIsEmpty(self) || !omIsKOBS(self) || !kvaIsClass(self, dottedName))
        return 0;
    kvaArray_tag const* underlying = omGetUnderlyingArray(self);
    std::int32_t const* data = underlying != nullptr ? kvaGetInt32Data(underlying) : nullptr;
    // The element count is read only once data is known to be non-null, which also means
    // underlying is non-null.
    return data != nullptr && kvaGetNumberOfElements(underlying) > 0 ? data[0] : 0;
}

// The result tests false when no literal has this value, so callers check it before dereferencing.
template <class E>
velm::meta::EnumLiteral literalOf(std::int32_t value) {
    return EnumScripting<E>::metaEnum()->getLiteralByValue(value);
}

using Target = std::int32_t (*)(std::int32_t);
using StringTarget = std::u16string (*)(std::int32_t);

// Builds one method object and hands the caller a raw owning pointer. Until release, the
// unique_ptr frees the object if setting the signature or the invoker throws.
MethodImpl* makeMethod(char const* name, char const* resultType, char const* self,
                       kobs::factory::impl::InvokerFunction invoker,
                       kobs::factory::impl::TargetFunction target) {
    auto method = std::make_unique<HostAllocated<MethodImpl>>(name, MethodAttributes{0x1002}, "");
    method->setSignature(Invoker::createSignature("", resultType, nullptr, self));
    method->invoker().invoker = invoker;
    // The target's real type is erased here, and the invoker casts it back. The two must therefore
    // be passed as a matching pair: invokeGetValue expects a function returning int32,
    // invokeStringMethod one returning u16string. A mixed pair compiles but calls through the
    // wrong function type.
    method->invoker().target = target;
    // The attribute word names an instance method of a generic method object.
    method->invoker().instance = true;
    return method.release();
}

} // namespace
} // namespace sequencediagram::lang::syntax::kbi

namespace velm::kbi {

template <class E>
void VELMEnumInfo<E>::defineClass(kobs::KOBClass* cls, kobs::KOBClient const*) {
    namespace k = sequencediagram::lang::syntax::kbi;
    // Worked out only while the name is still empty. "int32 scalar" has 12 characters and the
    // suffix 7, so the first 5 remain: "int32". That bare name serves both as the superclass and
    // as the name of the builtin constructor that Ctor looks up.
    if (m_underlying.empty()) {
        std::string const type = "int32 scalar";
        std::string const suffix = " scalar";
        m_underlying = type.size() > suffix.size() && type.ends_with(suffix)
                           ? type.substr(0, type.size() - suffix.size())
                           : type;
    }
    cls->addSuperclass(k::internedName(m_underlying), 0, 0, 1);
    auto constructor = std::make_unique<k::HostAllocated<Ctor<E>>>(cls, m_underlying.c_str());
    kobs::KOBMethodSignaturePtr signature = kobs::KOBMethodSignature::createMethodSignature();
    signature->addInputType(k::internedName("any"));
    signature->setOutputType(cls->getInternedName());
    constructor->setSignature(std::move(signature));
    // The pointer is released only after addMethod returns, so a throw in between still frees the
    // constructor.
    cls->addMethod(constructor.get());
    constructor.release();
}

template <class E>
void Ctor<E>::invoke(void*, int* outputCount, kvaArray_tag** outputs, int inputCount, kvaArray_tag** inputs) {
    namespace k = sequencediagram::lang::syntax::kbi;
    using Scripting = k::EnumScripting<E>;
    k::checkCall(outputCount, outputs, inputCount, inputs);
    // The object under construction arrives already made in outputs[0] and is filled in place, so
    // it must exist and be an object.
    if (outputs[0] == nullptr || !omIsKOBS(outputs[0]))
        k::invalid();
    kobs::KOBInterned const underlying = k::internedName(m_underlying);
    kobs::KOBClass* builtin = kobs::KOBClass::getClass(underlying);
    if (builtin == nullptr)
        k::invalid();
    // A constructor bears its class's name, so looking up "int32" among the methods of int32 finds
    // it. The first match is taken.
    std::unique_ptr<kobs::KOBIterator> methods = builtin->getMethodsByName(underlying);
    kobs::KOBMethodInfo* constructor = kobs::kobiToMethod(methods->nextElement());
    if (constructor == nullptr)
        k::invalid();
    // Text is read through the class's conversion from "any"; the builtin constructor then copies the
    // converted object's values.
    k::OwnedArray converted;
    // Input that is not text skips the conversion and goes to the builtin constructor as it came.
    kvaArray_tag* input = inputs[0];
    if (k::isTextLike(input)) {
        // This is the conversion that registerEnumWrapper adds under the plain class name, so text
        // construction depends on that registration having run.
        kobs::KOBTypeConversion const* conversion =
            kobs::KOBTypeRepository::getConversion(k::internedName("any"), m_class->getInternedName());
        if (conversion == nullptr)
            velm::reportException(
                velm::messages::CannotCastIncompatibleTypes(std::string(Scripting::dottedName)));
        // converted owns the new array, while input merely points at it; it has to outlive the
        // invokeMethod call below.
        converted.reset(conversion->convert(input));
        input = converted.get();
    }
    kvaArray_tag* callInputs[1] = {input};
    // Runs the builtin constructor on the same outputs array, which is why the result can be read
    // back from outputs[0] afterwards.
    m_class->invokeMethod(omGetArrayElement(outputs[0], 0), 1,
                          kobs::KOBCallRecord{underlying, constructor, 1, outputs, 1, callInputs}, 0);
    kvaArray_tag const* made = omGetUnderlyingArray(outputs[0]);
    std::int32_t const* data = made != nullptr ? kvaGetInt32Data(made) : nullptr;
    if (data == nullptr)
        k::invalid();
    // Every element is checked, so one number without a literal rejects the whole array. The check
    // follows construction because only then are the values plain int32, whatever the input's type
    // was.
    for (std::size_t i = 0; i < kvaGetNumberOfElements(made); ++i)
        if (!k::hasLiteral<E>(data[i]))
            k::invalid();
}

template <class E>
kvaArray_tag* VELMEnumValueInfo<E>::getValueObject() {
    namespace k = sequencediagram::lang::syntax::kbi;
    // The object is built on first request and kept, so later calls return the same pointer.
    if (m_object != nullptr)
        return m_object;
    // The temporary argument is freed on return, after the construction that reads it has
    // finished.
    k::OwnedArray const scalar(kvaCreateNumericScalar(kvaINT32_CLASS, 0));
    kvaGetInt32Data(scalar.get())[0] = m_value;
    kvaArray_tag* arguments[1] = {scalar.get()};
    m_object =
        omConstructObjectWithClient(k::internedName(k::EnumScripting<E>::dottedName), 1, arguments, m_client);
    return m_object;
}

} // namespace velm::kbi

namespace sequencediagram::lang::syntax::kbi {

template <class E>
void EnumWrapper<E>::defineClass(kobs::KOBClass* cls, kobs::KOBClient const* client) {
    // The superclass and constructor go in before the members and methods.
    velm::kbi::VELMEnumInfo<E>::defineClass(cls, client);
    for (velm::meta::EnumLiteral const& literal : literalsInOrder<E>()) {
        auto member = std::make_unique<velm::kbi::VELMEnumValueInfo<E>>(
            fl::i18n::ustring_to_utf8(literal->getName()), cls, client, literal->getValue());
        // As with the constructor, ownership is given up only after the class has accepted the
        // member.
        cls->addEnumMember(member.get());
        member.release();
    }
    kobs::factory::detail::initStringDataTypes();
    char const* const self = EnumScripting<E>::dottedName;
    // Each method goes to the class as soon as it is made, so that a failure leaves none behind.
    cls->addMethod(makeMethod("getValue", "int32 scalar", self, &invokeGetValue,
                              reinterpret_cast<kobs::factory::impl::TargetFunction>(&getValue)));
    cls->addMethod(makeMethod("getLiteral", "KobsFactoryString scalar", self, &invokeStringMethod,
                              reinterpret_cast<kobs::factory::impl::TargetFunction>(&getLiteral)));
    cls->addMethod(makeMethod("getPublicIdentifier", "KobsFactoryString scalar", self, &invokeStringMethod,
                              reinterpret_cast<kobs::factory::impl::TargetFunction>(&getPublicIdentifier)));
}

template <class E>
void EnumWrapper<E>::invokeGetValue(Invoker const& invoker, void*, int* outputCount, kvaArray_tag** outputs,
                                    int inputCount, kvaArray_tag** inputs) {
    checkCall(outputCount, outputs, inputCount, inputs);
    std::int32_t value = selfValue(inputs[0], EnumScripting<E>::dottedName);
    kobs::factory::impl::validateSelfPointer(&value, invoker);
    auto const target = reinterpret_cast<Target>(invoker.target);
    // The result type "int32 scalar" travels as the raw number in the output slot, widened with sign.
    auto const raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(target(value)));
    // The slot holds a number here, not an address, so it must not be dereferenced or freed as an
    // array. On a 64-bit platform -1 is stored with all 64 bits set, and 3 as plain 3.
    outputs[0] = std::bit_cast<kvaArray_tag*>(static_cast<std::uintptr_t>(raw));
    // Slot 0 is filled even when the caller asked for no outputs, so a count of 0 becomes 1; other
    // counts stay as they are.
    if (*outputCount == 0)
        *outputCount = 1;
}

template <class E>
void EnumWrapper<E>::invokeStringMethod(Invoker const& invoker, void*, int* outputCount,
                                        kvaArray_tag** outputs, int inputCount, kvaArray_tag** inputs) {
    checkCall(outputCount, outputs, inputCount, inputs);
    std::int32_t value = selfValue(inputs[0], EnumScripting<E>::dottedName);
    kobs::factory::impl::validateSelfPointer(&value, invoker);
    auto const target = reinterpret_cast<StringTarget>(invoker.target);
    std::u16string const text = target(value);
    // Unlike invokeGetValue, this returns a real host array. A value without a literal gives an
    // empty string, not an error.
    outputs[0] = kvaCreateString_UTF16(text.c_str());
    if (*outputCount == 0)
        *outputCount = 1;
}

template <class E>
std::u16string EnumWrapper<E>::getLiteral(std::int32_t value) {
    velm::meta::EnumLiteral const literal = literalOf<E>(value);
    return literal ? literal->getName() : std::u16string();
}

template <class E>
std::u16string EnumWrapper<E>::getPublicIdentifier(std::int32_t value) {
    velm::meta::EnumLiteral const literal = literalOf<E>(value);
    if (!literal)
        return std::u16string();
    // The public identifier is optional; a literal without one answers with its name, the same
    // text getLiteral returns.
    return literal->getPublicId() ? *literal->getPublicId() : literal->getName();
}

// Adds the class to the package, looks it up by name, then installs the conversions from "any".
// The lookup needs the class info to be added first.
template <class E>
void registerEnumWrapper(kobs::KOBPackage* package) {
    char const* const dotted = EnumScripting<E>::dottedName;
    auto info = std::make_unique<HostAllocated<EnumWrapper<E>>>();
    package->addClassInfo(info.get(), 2);
    info.release(); // the package's from here on
    kobs::KOBClass* cls = kobs::KOBClass::getClass(internedName(dotted));
    if (cls == nullptr)
        throw std::runtime_error(std::string("the host does not know the scripting class ") + dotted);
    (void)cls->getMemberIterator();
    std::string const targets[] = {dotted, std::string(dotted) + " property",
                                   std::string(dotted) + " scalar"};
    // Each target name gets a converter of its own, because a replaced conversion is deleted
    // individually; a shared object would be deleted more than once.
    for (std::string const& target : targets) {
        auto converter =
            std::make_unique<velm::kbi::FromAnyAsStringTypeConverter>(cls, EnumScripting<E>::metaEnum());
        kobs::KOBInterned const from = internedName("any");
        kobs::KOBInterned const to = internedName(target);
        // An existing conversion for the same pair is taken out and deleted first, so the new one
        // takes its place.
        if (kobs::KOBTypeRepository::getConversion(from, to) != nullptr)
            delete kobs::KOBTypeRepository::removeConversion(from, to);
        kobs::KOBTypeRepository::addConversion(from, to, converter.get());
        converter.release();
    }
}

// The template bodies live in this file, so they are instantiated here for each enumeration
// listed. An entry named Foo yields registerFooWrapper, the plain function that initializePackage
// calls through the same list.
#define SDL_ENUM(Name, position)                                                                             \
    template class EnumWrapper<Name>;                                                                        \
    void register##Name##Wrapper(kobs::KOBPackage* package) {                                                \
        registerEnumWrapper<Name>(package);                                                                  \
    }
#include "metamodel/PackageTypes.def"

} // namespace sequencediagram::lang::syntax::kbi
