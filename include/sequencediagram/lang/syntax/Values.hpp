#pragma once

// The library's payloads in velm::Value: how each type is boxed, copied, compared and hashed, which
// values may be read as it, and how element values are made.
//
// Payload types: the model handles and velm::ModelElement (the box is always a heap
// velm::ModelElement, whatever the handle's class), std::u16string, unsigned long (UInteger64 and
// every enumeration value, widened with sign), unsigned int (UnlimitedNatural), double (Real), and
// std::vector / std::set of an enumeration (standalone, unmanaged container values).

#include "sequencediagram/lang/syntax/Enumerations.hpp"
#include "sequencediagram/lang/syntax/Export.hpp"
#include "sequencediagram/lang/syntax/HashCombine.hpp"
#include "sequencediagram/lang/syntax/TypeNames.hpp"

#include <velm/Collections.hpp>
#include <velm/Errors.hpp>
#include <velm/ModelElement.hpp>
#include <velm/ProxyId.hpp>
#include <velm/Value.hpp>
#include <velm/meta/Meta.hpp>
#include <velm/meta/Registry.hpp>

#include <boost/optional.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace sequencediagram::lang::syntax::boxes {

// --- what a payload type is ----------------------------------------------------------------------

template <class E>
struct EnumTraits {
    static constexpr bool isEnumeration = false;
};

#define SDL_PUBLIC_ENUM(Name, dotted)                                                                        \
    template <>                                                                                              \
    struct EnumTraits<Name> {                                                                                \
        static constexpr bool isEnumeration = true;                                                          \
        static constexpr char16_t const dottedName[] = dotted;                                               \
    };
#include "sequencediagram/lang/syntax/Enumerations.def"

template <class T>
inline constexpr bool isEnumeration = EnumTraits<T>::isEnumeration;

template <class T>
inline constexpr bool isElementHandle = std::is_base_of_v<velm::ModelElement, T>;

template <class T>
struct ContainerTraits {
    static constexpr velm::ValueFlags kind = 0;
};
template <class E>
struct ContainerTraits<std::vector<E>> {
    static constexpr velm::ValueFlags kind = isEnumeration<E> ? 2 : 0;
    using Element = E;
};
template <class E>
struct ContainerTraits<std::set<E>> {
    static constexpr velm::ValueFlags kind = isEnumeration<E> ? 3 : 0;
    using Element = E;
};

template <class T>
inline constexpr bool isEnumContainer = ContainerTraits<T>::kind != 0;

template <class T>
struct OptionalTraits {
    static constexpr bool isOptionalEnumeration = false;
};
template <class E>
struct OptionalTraits<boost::optional<E>> {
    static constexpr bool isOptionalEnumeration = isEnumeration<E>;
    using Element = E;
};

// What a Value's box holds for payload type T.
template <class T>
using Box = std::conditional_t<isElementHandle<T>, velm::ModelElement, T>;

template <class T>
inline constexpr bool isBoxedPayload =
    isElementHandle<T> || std::is_same_v<T, std::u16string> || std::is_same_v<T, unsigned long> ||
    std::is_same_v<T, unsigned int> || std::is_same_v<T, double> || isEnumContainer<T>;

template <class>
inline constexpr bool alwaysFalse = false;

// --- the memory of boxes --------------------------------------------------------------------------

// Boxes are made and dropped by the million in reflective reads: each thread keeps a few freed
// blocks of the common box sizes for the next box of the same size. Every block is one of
// `::operator new(size)`, so that a block from here may be freed with `delete` and a box made with
// `new` may be given back here.
SDL_API void* takeBlock(std::size_t size);
SDL_API void giveBlock(void* block, std::size_t size) noexcept;

template <class T, class... A>
T* newBox(A&&... arguments) {
    void* const block = takeBlock(sizeof(T));
    try {
        return ::new (block) T(std::forward<A>(arguments)...);
    } catch (...) {
        giveBlock(block, sizeof(T));
        throw;
    }
}

template <class T>
void deleteBox(T* box) noexcept {
    if (box == nullptr)
        return;
    box->~T();
    giveBlock(box, sizeof(T));
}

// A text box holding a copy of `value`, and its release: a box made by newBox or `new` may be given
// back here, and one made here may be freed by deleteBox or `delete`. Each thread keeps a few freed
// text boxes whole, so that a copy into one of them reuses its buffer instead of allocating one.
SDL_API std::u16string* newTextBox(std::u16string const& value);
SDL_API void deleteTextBox(std::u16string* box) noexcept;

// A box of a payload type holding a copy of `value`.
template <class T>
T* newCopyBox(T const& value) {
    if constexpr (std::is_same_v<T, std::u16string>)
        return newTextBox(value);
    else
        return newBox<T>(value);
}

// --- enumeration values ---------------------------------------------------------------------------

// The enumerator's 32-bit value widened with its sign, as enumeration values travel in a Value.
template <class E>
constexpr unsigned long widen(E value) noexcept {
    return static_cast<unsigned long>(static_cast<long>(static_cast<std::int32_t>(value)));
}

// The low 32 bits of a box, read as a signed enumerator value.
template <class E>
constexpr E narrow(unsigned long box) noexcept {
    return static_cast<E>(static_cast<std::int32_t>(static_cast<std::uint32_t>(box & 0xffffffffUL)));
}

// The enumeration's type as the registry knows it under its dotted name; unset when not registered.
// Each thread keeps the last answer with the registry's stamp, and asks again only when the stamp
// says that the answer may have changed (or cannot say that it has not).
template <class E>
velm::meta::Type const& registeredType() {
    struct Known {
        velm::meta::MetaRegistry::LookupStamp stamp;
        velm::meta::Type type;
    };
    thread_local Known known;
    velm::meta::MetaRegistry const& registry = velm::meta::MetaRegistry::getInstance();
    velm::meta::MetaRegistry::LookupStamp const stamp = registry.lookupStamp();
    if (!stamp.stable || !(stamp == known.stamp)) {
        known.type = registry.getType(std::u16string(EnumTraits<E>::dottedName));
        known.stamp = stamp;
    }
    return known.type;
}

// Whether `type` is the registered type of E (an unset type never is).
template <class E>
bool isRegisteredType(velm::meta::Type const& type) {
    if (!type)
        return false;
    velm::meta::Type const& registered = registeredType<E>();
    return registered && registered == type;
}

// --- hashes ---------------------------------------------------------------------------------------

// The hash of a container of enumeration values, combined in the container's order; 0 when empty.
template <class C>
unsigned long containerHash(C const& values) noexcept {
    std::uint64_t h = 0;
    for (auto const value : values)
        h = combineHash(h, widen(value));
    return static_cast<unsigned long>(h);
}

// --- standard types and checks --------------------------------------------------------------------

enum class Standard { String, UInteger64, UnlimitedNatural, Real };

// The framework's standard type (velm::meta::StandardTypes), fetched from the registry by name on
// first need and kept from then on. The fill runs under the registry's lock, so concurrent first
// users make one lookup; while the registry has no such type the handle stays unset and the next call
// looks again.
SDL_API velm::meta::PrimitiveType standardType(Standard which);

namespace detail {
// Where standardType keeps the type `which` once it has found it: `filled` is set once `handle` holds
// it and cleared only by hooks::forgetStandardTypes.
struct StandardSlot {
    velm::meta::PrimitiveType* handle;
    char16_t const* name;
    std::atomic<bool> filled;
};
SDL_API extern StandardSlot g_standard[4];
// isStandardType for a slot not yet filled: looks the type up first.
SDL_API bool isStandardTypeLookingUp(velm::meta::Type const& type, Standard which);
} // namespace detail

// Whether `type` is the standard type `which` (an unset type never is). Every check of a primitive
// value asks it, so a filled slot is compared inline, without a handle of its own.
inline bool isStandardType(velm::meta::Type const& type, Standard which) {
    if (!type)
        return false;
    if (detail::StandardSlot const& slot = detail::g_standard[static_cast<std::size_t>(which)];
        slot.filled.load(std::memory_order_acquire))
        return *slot.handle == type;
    return detail::isStandardTypeLookingUp(type, which);
}

// Refuses with "CannotCastIncompatibleTypes" a value that is no single text: the check of
// Value::checkCompatible<std::u16string>, inline for a setter that reads the text in place.
inline void checkText(velm::Value const& value) {
    if (value.m_kind != 1 || !isStandardType(value.m_type, Standard::String))
        refuseCast(value.m_type);
}

// Whether `type` is a class that is `base` or one of its subclasses.
SDL_API bool conformsToClass(velm::meta::Type const& type, velm::meta::Class const& base);

// Whether `type` is a class (its metaclass conforms to the metaclass of classes).
SDL_API bool isClassType(velm::meta::Type const& type);

namespace hooks {
// Makes the next use of each standard type consult StandardTypes again, as at process start (for
// tests that take a standard type away and put it back).
void forgetStandardTypes();
} // namespace hooks

// The class against which an element payload of handle type T is checked.
template <class T>
velm::meta::Class const& classOf() {
    if constexpr (std::is_same_v<T, velm::ModelElement>)
        return velm::ModelElement::metaClass();
    else
        return T::metaClass();
}

} // namespace sequencediagram::lang::syntax::boxes

namespace velm {

// --- callbacks ------------------------------------------------------------------------------------

template <class T>
void Value::genericDeleter(void* box) {
    namespace b = sequencediagram::lang::syntax::boxes;
    static_assert(b::isBoxedPayload<T>, "not a payload type of the library");
    if constexpr (std::is_same_v<b::Box<T>, std::u16string>)
        b::deleteTextBox(static_cast<std::u16string*>(box));
    else
        b::deleteBox(static_cast<b::Box<T>*>(box));
}

template <class T>
void* Value::genericCloner(void* box) {
    namespace b = sequencediagram::lang::syntax::boxes;
    static_assert(b::isBoxedPayload<T>, "not a payload type of the library");
    if (box == nullptr)
        return nullptr;
    return b::newCopyBox<b::Box<T>>(*static_cast<b::Box<T> const*>(box));
}

template <class T>
bool Value::genericComparator(void* a, void* b) {
    namespace bx = sequencediagram::lang::syntax::boxes;
    static_assert(bx::isBoxedPayload<T>, "not a payload type of the library");
    if (a == nullptr || b == nullptr)
        return a == nullptr && b == nullptr;
    auto const& left = *static_cast<bx::Box<T> const*>(a);
    auto const& right = *static_cast<bx::Box<T> const*>(b);
    if constexpr (bx::isElementHandle<T>)
        return left.impl() == right.impl();
    else
        return left == right;
}

template <class T>
unsigned long Value::genericHasher(void* box) {
    namespace b = sequencediagram::lang::syntax::boxes;
    static_assert(b::isBoxedPayload<T>, "not a payload type of the library");
    // A value without payload has nothing to hash.
    if (box == nullptr)
        return 0;
    auto const& held = *static_cast<b::Box<T> const*>(box);
    if constexpr (b::isElementHandle<T>) {
        if (held.impl() == nullptr)
            return 0;
        return services::hashers::VELMHasher<boost::uuids::uuid>()(held.impl()->uuid());
    } else if constexpr (std::is_same_v<T, std::u16string> || std::is_same_v<T, double>) {
        return std::hash<T>()(held);
    } else if constexpr (std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned int>) {
        return held;
    } else {
        return b::containerHash(held);
    }
}

} // namespace velm

namespace sequencediagram::lang::syntax::boxes {

// Gives `value` the deleter, cloner, comparator and hasher of payload type T; the extractor is left
// as it is. Every Value the library boxes a T in gets its callbacks here.
template <class T>
inline void attachCallbacks(velm::Value& value) noexcept {
    static_assert(isBoxedPayload<T>, "not a payload type of the library");
    value.m_deleter = &velm::Value::genericDeleter<T>;
    value.m_cloner = &velm::Value::genericCloner<T>;
    value.m_comparator = &velm::Value::genericComparator<T>;
    value.m_hasher = &velm::Value::genericHasher<T>;
}

} // namespace sequencediagram::lang::syntax::boxes

namespace velm {

// --- construction ---------------------------------------------------------------------------------

// Each member is made once, with T's callbacks as attachCallbacks sets them: a reflective read of an
// attribute makes a value on every call. A box that cannot be made leaves nothing behind.
template <class T>
Value::Value(meta::Type const& type, T const& value, ValueFlags kind)
    : ValueMeta(type, kind)
    , m_payload(
          sequencediagram::lang::syntax::boxes::newCopyBox<sequencediagram::lang::syntax::boxes::Box<T>>(
              value))
    , m_deleter(&Value::genericDeleter<T>)
    , m_cloner(&Value::genericCloner<T>)
    , m_comparator(&Value::genericComparator<T>)
    , m_hasher(&Value::genericHasher<T>) {
    static_assert(sequencediagram::lang::syntax::boxes::isBoxedPayload<T>,
                  "not a payload type of the library");
}

// --- compatibility --------------------------------------------------------------------------------

template <class T>
void Value::checkCompatible() const {
    namespace b = sequencediagram::lang::syntax::boxes;
    using Plain = std::remove_cvref_t<T>;
    bool fits = false;
    if constexpr (b::isElementHandle<T>) {
        // A value typed with the class itself conforms; only a subclass needs the walk.
        velm::meta::Class const& base = b::classOf<T>();
        fits = (m_kind == 0 || m_kind == 1) &&
               ((base && m_type.elementImpl() == base.elementImpl()) || b::conformsToClass(m_type, base));
    } else if constexpr (std::is_same_v<T, std::u16string>) {
        b::checkText(*this);
        return;
    } else if constexpr (std::is_same_v<T, unsigned long>) {
        fits = m_kind == 1 &&
               (b::isStandardType(m_type, b::Standard::UInteger64) || internal::isEnumType(m_type));
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        fits = m_kind == 1 &&
               (b::isStandardType(m_type, b::Standard::UnlimitedNatural) || internal::isEnumType(m_type));
    } else if constexpr (std::is_same_v<T, double>) {
        fits = m_kind == 1 && b::isStandardType(m_type, b::Standard::Real);
    } else if constexpr (b::isEnumeration<T>) {
        fits = m_kind == 1 && b::isRegisteredType<T>(m_type);
    } else if constexpr (b::OptionalTraits<T>::isOptionalEnumeration) {
        fits = (m_kind == 0 || m_kind == 1) &&
               b::isRegisteredType<typename b::OptionalTraits<T>::Element>(m_type);
    } else if constexpr (b::ContainerTraits<T>::kind == 2) {
        fits = m_kind == 2 && m_managed == 0 &&
               b::isRegisteredType<typename b::ContainerTraits<T>::Element>(m_type);
    } else if constexpr (b::ContainerTraits<T>::kind == 3) {
        fits = m_kind == 3 && m_managed == 0 && !b::isClassType(m_type) &&
               b::isRegisteredType<typename b::ContainerTraits<T>::Element>(m_type);
    } else if constexpr (std::is_same_v<Plain, ReferenceCollection>) {
        fits = m_managed != 0 && m_kind > 1 && b::isClassType(m_type);
    } else {
        static_assert(b::alwaysFalse<T>, "no compatibility rule for this type");
    }
    if (!fits)
        b::refuseCast(m_type);
}

// --- unboxing -------------------------------------------------------------------------------------

template <class T>
T Value::getValue() const {
    namespace b = sequencediagram::lang::syntax::boxes;
    checkCompatible<T>();
    if constexpr (b::isElementHandle<T>) {
        if (m_payload == nullptr)
            return T();
        auto const& box = *static_cast<ModelElement const*>(m_payload);
        if constexpr (std::is_same_v<T, ModelElement>) {
            return box;
        } else {
            if (box.impl() == nullptr)
                return T();
            // The type said the element is a T; the implementation must agree before it is read as one.
            auto* const typed = dynamic_cast<typename T::Impl*>(box.impl());
            if (typed == nullptr)
                b::refuseCast(m_type);
            return T(typed);
        }
    } else if constexpr (std::is_same_v<T, std::u16string> || std::is_same_v<T, double> ||
                         std::is_same_v<T, unsigned long> || b::isEnumContainer<T>) {
        if (m_payload == nullptr)
            return T();
        return *static_cast<T const*>(m_payload);
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        if (m_payload == nullptr)
            return 0;
        // An enumeration value is boxed as unsigned long, an UnlimitedNatural as unsigned int.
        if (internal::isEnumType(m_type))
            return static_cast<unsigned int>(*static_cast<unsigned long const*>(m_payload));
        return *static_cast<unsigned int const*>(m_payload);
    } else if constexpr (b::isEnumeration<T>) {
        if (m_payload == nullptr)
            return static_cast<T>(0);
        return b::narrow<T>(*static_cast<unsigned long const*>(m_payload));
    } else if constexpr (b::OptionalTraits<T>::isOptionalEnumeration) {
        using E = typename b::OptionalTraits<T>::Element;
        // Built holding a number and then emptied, so that an empty result has no unset storage to copy.
        T result(E{});
        if (m_kind == 0 || m_payload == nullptr)
            result = boost::none;
        else
            result = b::narrow<E>(*static_cast<unsigned long const*>(m_payload));
        return result;
    } else {
        static_assert(b::alwaysFalse<T>, "no unboxing rule for this type");
    }
}

// --- element values -------------------------------------------------------------------------------

template <class T>
Value Value::createElementValue(meta::Property const& property, T const& element) {
    return createElementValue<T>(property, T(element));
}

template <class T>
requires(!std::is_reference_v<T>) Value Value::createElementValue(meta::Property const& property,
                                                                  T&& element) {
    namespace b = sequencediagram::lang::syntax::boxes;
    static_assert(b::isElementHandle<T>, "element values carry model handles");
    bool const live = static_cast<bool>(element);
    // A live element is typed with its own class; otherwise the property's declared type says what
    // the value is.
    meta::Type type;
    if (live)
        type = element.impl()->getMetaClass();
    else if (property)
        type = property->getType();
    // The handle is held in the value itself: a reference read costs no heap box. The callbacks are
    // those of T's boxes (attachCallbacks) but the deleter, which a handle held in place needs not.
    Value value(std::move(type), std::move(element), &Value::genericCloner<T>, &Value::genericComparator<T>,
                &Value::genericHasher<T>);
    // A live element held by a handle of one of the library's classes is an instance of that class's
    // implementation, whose metaclass is the class or one of its subclasses: the value conforms
    // without a walk up the metaclass chain. Any other value is checked.
    if (std::is_same_v<T, ModelElement> || !live)
        value.checkCompatible<T>();
    return value;
}

// --- container values -----------------------------------------------------------------------------

template <class C>
std::vector<Value> Value::typeMapperBasedExtractor(Value const& value) {
    namespace b = sequencediagram::lang::syntax::boxes;
    static_assert(b::isEnumContainer<C>, "only containers of enumeration values are extracted");
    using E = typename b::ContainerTraits<C>::Element;
    value.checkCompatible<C>();
    std::vector<Value> result;
    if (value.m_payload == nullptr)
        return result;
    C const copy = *static_cast<C const*>(value.m_payload);
    result.reserve(copy.size());
    for (E const element : copy) {
        Value single(value.m_type, b::widen(element), 1);
        single.checkCompatible<E>();
        result.push_back(std::move(single));
    }
    return result;
}

} // namespace velm

namespace sequencediagram::lang::syntax::boxes {

// --- builders of the library's value forms --------------------------------------------------------

// A single value of `type` holding `value` with T's callbacks, checked for T.
template <class T>
inline velm::Value makeSingleValue(velm::meta::Type const& type, T const& value) {
    velm::Value result(type, value, 1);
    result.checkCompatible<T>();
    return result;
}

// A single enumeration value of `type`: an unsigned long box holding the enumerator widened with its
// sign, checked for E.
template <class E>
inline velm::Value makeEnumerationValue(velm::meta::Type const& type, E value) {
    static_assert(isEnumeration<E>);
    velm::Value result(type, widen(value), 1);
    result.checkCompatible<E>();
    return result;
}

// The empty optional of `type`: kind 0, no payload, no callbacks, no check.
inline velm::Value makeEmptyOptionalValue(velm::meta::Type const& type) {
    velm::Value result;
    result.m_type = type;
    result.m_kind = 0;
    return result;
}

// A standalone sequence (vector) or set of enumeration values of `type`: unmanaged, with the
// container's callbacks and extractor, checked for C.
template <class C>
inline velm::Value makeContainerValue(velm::meta::Type const& type, C values) {
    static_assert(isEnumContainer<C>);
    velm::Value result(type, values, ContainerTraits<C>::kind);
    result.setUnmanaged();
    result.m_extractor = &velm::Value::typeMapperBasedExtractor<C>;
    result.checkCompatible<C>();
    return result;
}

} // namespace sequencediagram::lang::syntax::boxes

// --- the instances the library compiles ------------------------------------------------------------
// Declared here so that code using these boxes links the library's copies instead of compiling its
// own; the model classes' handles are declared with their classes.

namespace velm {

#define SDL_EXTERN_CALLBACKS(T)                                                                              \
    extern template SDL_API void Value::genericDeleter<T>(void*);                                            \
    extern template SDL_API void* Value::genericCloner<T>(void*);                                            \
    extern template SDL_API bool Value::genericComparator<T>(void*, void*);                                  \
    extern template SDL_API unsigned long Value::genericHasher<T>(void*);
#define SDL_EXTERN_CHECK(T) extern template SDL_API void Value::checkCompatible<T>() const;
#define SDL_EXTERN_SCALAR(T)                                                                                 \
    SDL_EXTERN_CALLBACKS(T)                                                                                  \
    SDL_EXTERN_CHECK(T)                                                                                      \
    extern template SDL_API T Value::getValue<T>() const;                                                    \
    extern template SDL_API Value::Value(meta::Type const&, T const&, ValueFlags);

SDL_EXTERN_CALLBACKS(ModelElement)
SDL_EXTERN_CHECK(ModelElement)
extern template SDL_API ModelElement Value::getValue<ModelElement>() const;
SDL_EXTERN_SCALAR(std::u16string)
SDL_EXTERN_SCALAR(unsigned long)
SDL_EXTERN_SCALAR(unsigned int)
SDL_EXTERN_SCALAR(double)
SDL_EXTERN_CHECK(ReferenceCollection&)

#define SDL_PUBLIC_ENUM(Name, dotted)                                                                        \
    SDL_EXTERN_CALLBACKS(std::vector<sequencediagram::lang::syntax::Name>)                                   \
    SDL_EXTERN_CALLBACKS(std::set<sequencediagram::lang::syntax::Name>)                                      \
    extern template SDL_API Value::Value(                                                                    \
        meta::Type const&, std::vector<sequencediagram::lang::syntax::Name> const&, ValueFlags);             \
    extern template SDL_API Value::Value(meta::Type const&,                                                  \
                                         std::set<sequencediagram::lang::syntax::Name> const&, ValueFlags);  \
    SDL_EXTERN_CHECK(sequencediagram::lang::syntax::Name)                                                    \
    SDL_EXTERN_CHECK(boost::optional<sequencediagram::lang::syntax::Name>)                                   \
    SDL_EXTERN_CHECK(std::vector<sequencediagram::lang::syntax::Name>)                                       \
    SDL_EXTERN_CHECK(std::set<sequencediagram::lang::syntax::Name>)                                          \
    extern template SDL_API std::vector<Value>                                                               \
    Value::typeMapperBasedExtractor<std::vector<sequencediagram::lang::syntax::Name>>(Value const&);         \
    extern template SDL_API std::vector<Value>                                                               \
    Value::typeMapperBasedExtractor<std::set<sequencediagram::lang::syntax::Name>>(Value const&);
#include "sequencediagram/lang/syntax/Enumerations.def"

#undef SDL_EXTERN_SCALAR
#undef SDL_EXTERN_CHECK
#undef SDL_EXTERN_CALLBACKS

} // namespace velm
