#pragma once

#include "velm/meta/Meta.hpp"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace velm {

// The descriptor at the head of every value: its type, a second type, the property of a
// collection value, its kind (0 none, 1 single, 2 sequence, 3 set) and two flags.
class ValueMeta {
public:
    ValueMeta() = default;
    // A value that refers to the live collection of `property` (sequence or set by the property's
    // ordered flag), typed with the property's type; "InvalidValue" for no property. Made on every
    // read of a collection, it is made in place, from the property directly.
    explicit ValueMeta(meta::Property const& property)
        : m_type(present(property)->getType())
        , m_property(property)
        , m_kind(property->isOrdered() ? 2 : 3)
        , m_managed(1) {}
    // A value of `type` and `kind`, with no second type and no property.
    ValueMeta(meta::Type type, ValueFlags kind) noexcept
        : m_type(std::move(type))
        , m_kind(kind) {}
    ValueMeta(ValueMeta const&) = default;
    ValueMeta(ValueMeta&&) noexcept = default;
    ValueMeta& operator=(ValueMeta const&) = default;
    ValueMeta& operator=(ValueMeta&&) noexcept = default;
    // The members release the property, the second type and the type, in that order.
    ~ValueMeta() = default;

    void setUnmanaged() noexcept { m_managed = 0; }

    meta::Type m_type;
    meta::Type m_secondType;
    meta::Property m_property;
    ValueFlags m_kind = 0;
    std::uint8_t m_flag = 0;
    std::uint8_t m_managed = 1;

private:
    // `property`, refused with "InvalidValue" when it is none. The test is inline so that the
    // compiler knows the property is there after it.
    static meta::Property const& present(meta::Property const& property) {
        if (!property) [[unlikely]]
            refuseNoProperty();
        return property;
    }
    [[noreturn]] static void refuseNoProperty();
};

// A typed, boxed value. The payload is a heap box that the value owns through its deleter and copies
// through its cloner; a value that refers to a live collection holds the collection itself and no
// callbacks, and so neither frees nor copies it. The box of an element is a velm::ModelElement
// handle, whatever the element's class, so that the framework and the library read it alike. An
// element value may hold its handle in place (in m_held) instead of in a heap box: it reads the same,
// and each copy or move of it points at a handle of its own.
class Value : public ValueMeta {
public:
    using Deleter = void (*)(void*);
    using Cloner = void* (*)(void*);
    using Comparator = bool (*)(void*, void*);
    using Extractor = std::vector<Value> (*)(Value const&);
    using Hasher = unsigned long (*)(void*);

    Value() = default;
    explicit Value(ValueMeta meta)
        : ValueMeta(std::move(meta)) {}
    // A value of `type` and `kind` holding a copy of `value` with T's callbacks; defined by the
    // library for the payload types it boxes. It runs no compatibility check.
    template <class T>
    Value(meta::Type const& type, T const& value, ValueFlags kind);
    // A single value (kind 1) of `type` whose payload is `element` held in place (see
    // holdElementInPlace), with the payload's cloner, comparator and hasher and no deleter. Each
    // member is made once, as a reflective read of a reference makes one on every call.
    Value(meta::Type type, ModelElement element, Cloner cloner, Comparator comparator, Hasher hasher) noexcept
        : ValueMeta(std::move(type), 1)
        , m_payload(&m_held)
        , m_cloner(cloner)
        , m_comparator(comparator)
        , m_hasher(hasher)
        , m_held(std::move(element)) {}
    Value(Value const& other);
    Value(Value&& other) noexcept;
    Value& operator=(Value other) noexcept;
    // A value is dropped after every reflective read: the members' release is inline, where the
    // caller sees which of them are empty.
    ~Value() {
        if (m_payload && m_deleter)
            m_deleter(m_payload);
    }

    void swap(Value& other) noexcept;

    // Makes the payload a velm::ModelElement handle to `element`, held in place (m_held), which lets
    // the element go with the value: the value has no deleter, and `cloner`, the heap box's, stays
    // the cloner of the payload. The value must hold no payload.
    void holdElementInPlace(ModelElement const& element, Cloner cloner) noexcept {
        m_held = element;
        m_payload = &m_held;
        m_deleter = nullptr;
        m_cloner = cloner;
    }
    // Whether the payload is the handle held in place.
    bool holdsPayloadInPlace() const noexcept { return m_payload == static_cast<void const*>(&m_held); }

    // Payload equality through the comparator, for values of the same type and kind.
    bool equals(Value const& other) const;
    // The payload's hash through the hasher; 0 without payload or hasher.
    unsigned long hash() const;

    // Defined by the library for each payload type it boxes.
    template <class T>
    void checkCompatible() const;
    template <class T>
    T getValue() const;
    template <class T>
    static Value createElementValue(meta::Property const& property, T const& element);
    // The same for a handle that the caller gives up: the value takes it over instead of counting a
    // copy of its own.
    template <class T>
    requires(!std::is_reference_v<T>) static Value
        createElementValue(meta::Property const& property, T&& element);
    template <class T>
    static void genericDeleter(void* box);
    template <class T>
    static void* genericCloner(void* box);
    template <class T>
    static bool genericComparator(void* a, void* b);
    template <class T>
    static unsigned long genericHasher(void* box);
    template <class C>
    static std::vector<Value> typeMapperBasedExtractor(Value const& value);

    void* m_payload = nullptr;
    Deleter m_deleter = nullptr;
    Cloner m_cloner = nullptr;
    Comparator m_comparator = nullptr;
    Extractor m_extractor = nullptr;
    Hasher m_hasher = nullptr;
    // What the payload lives in, held for as long as the value (and every copy of it) lives: the
    // element that owns a referred collection, or a record's copy of a collection.
    std::shared_ptr<void const> m_keepAlive;
    // An element the value holds itself: the payload of an element value held in place (a read of a
    // reference then costs no heap box), or the owner of a referred collection, kept alive as
    // m_keepAlive would keep it without a counted block of its own. Every copy holds it as well.
    ModelElement m_held;
};

} // namespace velm
