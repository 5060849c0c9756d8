// The class factory's method and property objects and its helpers.

#include "kobs/Factory.hpp"

#include <atomic>

namespace kobs::factory {

// The bits are tested in the order 0x80, 0x100, 0x40 and the first one set decides: 0xC0 answers
// 1, although 0x40 is set too. A word with none of them answers 0.
int MethodAttributes::memberAccess() const noexcept {
    if ((word & 0x80u) != 0)
        return 1;
    if ((word & 0x100u) != 0)
        return 2;
    if ((word & 0x40u) != 0)
        return 5;
    return 0;
}

KobsMethod::KobsMethod(std::string name, MethodAttributes attributes, std::string description)
    : m_name(std::move(name))
    , m_description(std::move(description))
    , m_flags(attributes.word) {}

namespace impl {

namespace {
// Null and empty text both give the empty name, which tests false; signatureOf relies on that to
// leave a type out.
KOBInterned intern(char const* text) {
    return text == nullptr || *text == '\0' ? KOBInterned() : internal::makeInterned(std::string(text));
}
KOBMethodSignaturePtr signatureOf(char const* argumentNames, char const* resultType,
                                  std::initializer_list<char const*> inputs) {
    KOBMethodSignaturePtr signature = KOBMethodSignature::createMethodSignature();
    signature->setArgumentNames(argumentNames == nullptr ? "" : argumentNames);
    if (KOBInterned const result = intern(resultType))
        signature->addOutputType(result);
    // Empty inputs are skipped, not kept as gaps: with {"a", nullptr, "b"} the signature gets two
    // inputs and "b" is the second.
    for (char const* input : inputs)
        if (KOBInterned const type = intern(input))
            signature->addInputType(type);
    return signature;
}
} // namespace

KOBMethodSignaturePtr Invoker::createSignature(char const* argumentNames, char const* resultType) {
    return signatureOf(argumentNames, resultType, {});
}
KOBMethodSignaturePtr Invoker::createSignature(char const* argumentNames, char const* resultType,
                                               char const* input1) {
    return signatureOf(argumentNames, resultType, {input1});
}
KOBMethodSignaturePtr Invoker::createSignature(char const* argumentNames, char const* resultType,
                                               char const* input1, char const* input2) {
    return signatureOf(argumentNames, resultType, {input1, input2});
}
KOBMethodSignaturePtr Invoker::createSignature(char const* argumentNames, char const* resultType,
                                               char const* input1, char const* input2, char const* input3) {
    return signatureOf(argumentNames, resultType, {input1, input2, input3});
}

MethodImpl::MethodImpl(std::string name, MethodAttributes attributes, std::string description)
    : KobsMethod(std::move(name), attributes, std::move(description)) {
    m_invoker.instance = (attributes.word & 0x1000u) != 0;
}

void MethodImpl::invoke(void* host, int* outputCount, kvaArray_tag** outputs, int inputCount,
                        kvaArray_tag** inputs) {
    // The constructor fills in only the instance flag; a method whose function is still null
    // raises here instead of calling through it.
    if (m_invoker.invoker == nullptr)
        raise("UndefinedMethod", getName());
    m_invoker.invoker(m_invoker, host, outputCount, outputs, inputCount, inputs);
}

PropertyImplBase::PropertyImplBase(std::string name, std::string description, std::uint32_t attributes)
    : m_name(std::move(name))
    , m_description(std::move(description))
    , m_attributes(attributes) {}

// Bits from 16 up answer false, and that bound also keeps the shift within the word. Bit 11 counts
// inverted: a word of 0 answers true for it, 0x800 answers false.
bool PropertyImplBase::flag(unsigned bit) const noexcept {
    bool const set = bit < 16 && (m_attributes & (1u << bit)) != 0;
    return bit == 11 ? !set : set;
}

namespace {
// Reads three neighbouring bits from `first` up, testing the middle one first, then the upper,
// then the lower. From bit 20, 0x300000 has bits 20 and 21 set and answers 1; 0x100000 alone
// answers 5.
int accessFrom(std::uint32_t word, unsigned first) noexcept {
    if ((word & (1u << (first + 1))) != 0)
        return 1;
    if ((word & (1u << (first + 2))) != 0)
        return 2;
    if ((word & (1u << first)) != 0)
        return 5;
    return 0;
}
} // namespace

int PropertyImplBase::getGetAccess() const noexcept {
    return accessFrom(m_attributes, 20);
}
int PropertyImplBase::getSetAccess() const noexcept {
    return accessFrom(m_attributes, 23);
}

PropertyImpl::PropertyImpl(std::string name, std::string description, std::uint32_t attributes,
                           Getter* getter, Setter* setter)
    : PropertyImplBase(std::move(name), std::move(description), attributes)
    , m_getter(getter)
    , m_setter(setter) {
    // get and getTypeName use the getter unchecked, so a property without one must not come into
    // being. A null setter is accepted and makes the property read-only, which shows when set is
    // called.
    if (!m_getter)
        raise("InvalidProperty", getName());
}

char const* PropertyImpl::getTypeName() const {
    return m_getter->getTypeName();
}

kvaArray_tag* PropertyImpl::get(KOBInterface* self) const {
    return m_getter->get(self);
}

void PropertyImpl::set(KOBInterface* self, kvaArray_tag const* value) const {
    if (!m_setter)
        raise("ReadOnlyProperty", getName());
    m_setter->set(self, value);
}

void validateSelfPointer(void const* self, Invoker const& invoker) {
    (void)invoker;
    if (self == nullptr)
        kvaErrMsgId(component_KORVA::catalog_class::key_InvalidHandle());
}

} // namespace impl

std::u16string extractString(kvaArray_tag const* array) {
    // A character array is taken whatever its size, a string array only with exactly one element;
    // null is ruled out before each query of the array.
    if (array != nullptr && kvaGetClassID(array) == kvaCHAR_CLASS)
        return kvaGetChars(array);
    if (array != nullptr && kvaIsA(array, "string") && kvaGetNumberOfElements(array) == 1)
        return kvaGetString(array, 0);
    raise("InvalidStringInput", array == nullptr ? "" : kvaGetClassName(array));
}

namespace detail {
namespace {
// Only ever stored as true after its start, so initialising twice changes nothing; being atomic,
// it can be read while another thread sets it.
std::atomic<bool> g_stringTypes{false};
}
void initStringDataTypes() {
    g_stringTypes.store(true);
}
bool stringDataTypesReady() noexcept {
    return g_stringTypes.load();
}
} // namespace detail

} // namespace kobs::factory
