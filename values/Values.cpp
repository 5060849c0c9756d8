#include "values/Values.hpp"

#include "sequencediagram/lang/syntax/CompositeFragment.hpp"
#include "sequencediagram/lang/syntax/ConditionConstraint.hpp"
#include "sequencediagram/lang/syntax/ConditionElement.hpp"
#include "sequencediagram/lang/syntax/ConditionTrigger.hpp"
#include "sequencediagram/lang/syntax/FormalGate.hpp"
#include "sequencediagram/lang/syntax/Fragment.hpp"
#include "sequencediagram/lang/syntax/Interaction.hpp"
#include "sequencediagram/lang/syntax/Lifeline.hpp"
#include "sequencediagram/lang/syntax/Message.hpp"
#include "sequencediagram/lang/syntax/MessageDefinition.hpp"
#include "sequencediagram/lang/syntax/MessageEnd.hpp"
#include "sequencediagram/lang/syntax/NamedElement.hpp"
#include "sequencediagram/lang/syntax/Operand.hpp"
#include "sequencediagram/lang/syntax/OperandHeadFragment.hpp"
#include "sequencediagram/lang/syntax/OperandInfo.hpp"
#include "sequencediagram/lang/syntax/OperandTailFragment.hpp"
#include "sequencediagram/lang/syntax/RootCompositeFragment.hpp"

#include <atomic>
#include <mutex>

namespace sequencediagram::lang::syntax::boxes {

namespace {

struct StandardSlot {
    velm::meta::PrimitiveType* handle;
    char16_t const* name;
    // Set once the handle holds a type; from then on it is only read.
    std::atomic<bool> filled;
};

StandardSlot g_standard[] = {
    {&velm::meta::StandardTypes::stringMeta, u"String", false},
    {&velm::meta::StandardTypes::uinteger64Meta, u"UInteger64", false},
    {&velm::meta::StandardTypes::unlimitedNaturalMeta, u"UnlimitedNatural", false},
    {&velm::meta::StandardTypes::realMeta, u"Real", false},
};

StandardSlot& slotOf(Standard which) {
    return g_standard[static_cast<std::size_t>(which)];
}

} // namespace

velm::meta::PrimitiveType standardType(Standard which) {
    StandardSlot& slot = slotOf(which);
    if (slot.filled.load(std::memory_order_acquire))
        return *slot.handle;
    // The registry's own lock guards the fill: the lookup takes it anyway, so the order of locks is
    // the registry's, and a second first user waits and then finds the handle set.
    std::lock_guard const lock(velm::meta::MetaRegistry::getInstance().mutex());
    if (!slot.filled.load(std::memory_order_relaxed)) {
        if (!*slot.handle)
            *slot.handle = velm::meta::internal::getPrimitiveTypeFromMetaRegistry(slot.name);
        if (*slot.handle)
            slot.filled.store(true, std::memory_order_release);
    }
    return *slot.handle;
}

bool isStandardType(velm::meta::Type const& type, Standard which) {
    if (!type)
        return false;
    velm::meta::PrimitiveType const standard = standardType(which);
    return standard && standard == type;
}

bool conformsToClass(velm::meta::Type const& type, velm::meta::Class const& base) {
    auto const* const cls = dynamic_cast<velm::meta::ClassImpl const*>(type.get());
    return cls != nullptr && base && cls->conformsTo(base);
}

bool isClassType(velm::meta::Type const& type) {
    if (!type)
        return false;
    velm::meta::Class const& metaClass = type->getMetaClass();
    return metaClass && metaClass->conformsTo(velm::meta::Class::metaClass());
}

std::u16string qualifiedNameOf(velm::meta::Type const& type) {
    return type ? type->getQualifiedName() : std::u16string();
}

void refuseCast(velm::meta::Type const& type) {
    velm::reportException(velm::messages::CannotCastIncompatibleTypes(qualifiedNameOf(type)));
}

namespace hooks {
void forgetStandardTypes() {
    std::lock_guard const lock(velm::meta::MetaRegistry::getInstance().mutex());
    for (StandardSlot& slot : g_standard)
        slot.filled.store(false, std::memory_order_release);
}
} // namespace hooks

} // namespace sequencediagram::lang::syntax::boxes

// --- the instances the library offers to code that includes only the framework's Value ------------

namespace velm {

using namespace sequencediagram::lang::syntax;

#define SDL_CALLBACKS(T)                                                                                     \
    template void Value::genericDeleter<T>(void*);                                                           \
    template void* Value::genericCloner<T>(void*);                                                           \
    template bool Value::genericComparator<T>(void*, void*);                                                 \
    template unsigned long Value::genericHasher<T>(void*);
#define SDL_CHECK(T) template void Value::checkCompatible<T>() const;
#define SDL_GET(T) template T Value::getValue<T>() const;

#define SDL_ELEMENT(X)                                                                                       \
    SDL_CALLBACKS(X)                                                                                         \
    SDL_CHECK(X)
SDL_ELEMENT(velm::ModelElement)
SDL_ELEMENT(FormalGate)
SDL_ELEMENT(ConditionConstraint)
SDL_ELEMENT(NamedElement)
SDL_ELEMENT(Lifeline)
SDL_ELEMENT(ConditionElement)
SDL_ELEMENT(Operand)
SDL_ELEMENT(Fragment)
SDL_ELEMENT(RootCompositeFragment)
SDL_ELEMENT(MessageDefinition)
SDL_ELEMENT(MessageEnd)
SDL_ELEMENT(ConditionTrigger)
SDL_ELEMENT(Message)
SDL_ELEMENT(OperandInfo)
SDL_ELEMENT(CompositeFragment)
SDL_ELEMENT(OperandHeadFragment)
SDL_ELEMENT(OperandTailFragment)
SDL_ELEMENT(Interaction)
#undef SDL_ELEMENT

SDL_GET(velm::ModelElement)
SDL_GET(FormalGate)
SDL_GET(Operand)
SDL_GET(Fragment)
SDL_GET(MessageEnd)
SDL_GET(Message)
SDL_GET(Lifeline)

template Value Value::createElementValue<Lifeline>(meta::Property const&, Lifeline const&);
template Value Value::createElementValue<CompositeFragment>(meta::Property const&, CompositeFragment const&);
template Value Value::createElementValue<OperandHeadFragment>(meta::Property const&,
                                                              OperandHeadFragment const&);
template Value Value::createElementValue<OperandTailFragment>(meta::Property const&,
                                                              OperandTailFragment const&);

#define SDL_SCALAR(T)                                                                                        \
    SDL_CALLBACKS(T)                                                                                         \
    SDL_CHECK(T)                                                                                             \
    SDL_GET(T)
SDL_SCALAR(std::u16string)
SDL_SCALAR(unsigned long)
SDL_SCALAR(unsigned int)
SDL_SCALAR(double)
#undef SDL_SCALAR

template Value::Value(meta::Type const&, unsigned long const&, ValueFlags);

SDL_CHECK(velm::ReferenceCollection&)

#define SDL_ENUM(Name, position)                                                                             \
    SDL_CALLBACKS(std::vector<Name>)                                                                         \
    SDL_CALLBACKS(std::set<Name>)                                                                            \
    SDL_CHECK(Name)                                                                                          \
    SDL_CHECK(boost::optional<Name>)                                                                         \
    SDL_CHECK(std::vector<Name>)                                                                             \
    SDL_CHECK(std::set<Name>)                                                                                \
    template std::vector<Value> Value::typeMapperBasedExtractor<std::vector<Name>>(Value const&);            \
    template std::vector<Value> Value::typeMapperBasedExtractor<std::set<Name>>(Value const&);
#include "metamodel/PackageTypes.def"

#undef SDL_GET
#undef SDL_CHECK
#undef SDL_CALLBACKS

} // namespace velm
