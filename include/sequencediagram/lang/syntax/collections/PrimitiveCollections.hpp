#pragma once

// Collections of primitive values: sequences of strings, and sequences and sets of enumeration values.
// They hold the values themselves, announce every change of their content to the framework (one
// bracket per change: an Operation, modifying(), the change, commit()), and show the values to the
// framework as boxed velm::Values. Everything that may refuse a change (the type of a given Value,
// an index, uniqueness) is tested before the bracket, so a refused change announces nothing.

#include "sequencediagram/lang/syntax/Values.hpp"

#include <velm/Collections.hpp>
#include <velm/Errors.hpp>
#include <velm/Model.hpp>
#include <velm/Value.hpp>
#include <velm/meta/Meta.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace sequencediagram::lang::syntax::boxes {

// What a collection of T needs to know about T.
template <class T>
struct PrimitiveTraits {
    static_assert(isEnumeration<T>, "primitive collections hold strings or enumeration values");

    // The registered enumeration type, looked up on every call.
    static velm::meta::Type collectionType() { return registeredType<T>(); }
    // Raised by getAllValues while the enumeration is not registered.
    [[noreturn]] static void missingType() {
        velm::reportException(velm::messages::NoSuchType(std::u16string(EnumTraits<T>::dottedName)));
    }
    // A given Value read as T. A Value that carries no number names no literal: it cannot be added.
    static T read(velm::Value const& value, bool adding) {
        value.checkCompatible<T>();
        if (value.m_payload == nullptr) {
            if (adding)
                velm::reportException(velm::messages::InvalidValue());
            return static_cast<T>(0);
        }
        return narrow<T>(*static_cast<unsigned long const*>(value.m_payload));
    }
    static velm::Value make(velm::meta::Type const& type, T value) {
        return makeEnumerationValue(type, value);
    }
};

template <>
struct PrimitiveTraits<std::u16string> {
    // The standard String type, kept for the process once the registry has it.
    static velm::meta::Type collectionType() { return standardType(Standard::String); }
    [[noreturn]] static void missingType() { velm::reportException(velm::messages::NoSuchType(u"String")); }
    static std::u16string read(velm::Value const& value, bool) { return value.getValue<std::u16string>(); }
    static velm::Value make(velm::meta::Type const& type, std::u16string const& value) {
        return makeSingleValue(type, value);
    }
};

} // namespace sequencediagram::lang::syntax::boxes

namespace velm {

template <class T>
class PrimitiveSequence;

namespace internal {

// A position in a primitive sequence: the sequence and an index, from 0 to the size (the end).
// Reading through it never changes the sequence; changes go through the sequence's operations.
template <class T, bool Const>
class SequenceIteratorPrimitive {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T const*;
    using reference = T const&;

    SequenceIteratorPrimitive() noexcept = default;
    SequenceIteratorPrimitive(PrimitiveSequence<T> const* sequence, std::size_t index) noexcept
        : m_sequence(sequence)
        , m_index(index) {}

    PrimitiveSequence<T> const* sequence() const noexcept { return m_sequence; }
    std::size_t index() const noexcept { return m_index; }

    // The value at the position; "InvalidValue" at the end or for a position of no sequence.
    reference operator*() const;
    pointer operator->() const { return &**this; }
    reference operator[](difference_type offset) const { return *(*this + offset); }

    SequenceIteratorPrimitive& operator++() noexcept {
        ++m_index;
        return *this;
    }
    SequenceIteratorPrimitive operator++(int) noexcept {
        SequenceIteratorPrimitive const before = *this;
        ++m_index;
        return before;
    }
    SequenceIteratorPrimitive& operator--() noexcept {
        --m_index;
        return *this;
    }
    SequenceIteratorPrimitive operator--(int) noexcept {
        SequenceIteratorPrimitive const before = *this;
        --m_index;
        return before;
    }
    SequenceIteratorPrimitive& operator+=(difference_type offset) noexcept {
        m_index = static_cast<std::size_t>(static_cast<difference_type>(m_index) + offset);
        return *this;
    }
    SequenceIteratorPrimitive& operator-=(difference_type offset) noexcept { return *this += -offset; }
    friend SequenceIteratorPrimitive operator+(SequenceIteratorPrimitive position,
                                               difference_type offset) noexcept {
        return position += offset;
    }
    friend SequenceIteratorPrimitive operator+(difference_type offset,
                                               SequenceIteratorPrimitive position) noexcept {
        return position += offset;
    }
    friend SequenceIteratorPrimitive operator-(SequenceIteratorPrimitive position,
                                               difference_type offset) noexcept {
        return position -= offset;
    }
    friend difference_type operator-(SequenceIteratorPrimitive const& a,
                                     SequenceIteratorPrimitive const& b) noexcept {
        return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
    }
    friend bool operator==(SequenceIteratorPrimitive const& a, SequenceIteratorPrimitive const& b) noexcept {
        return a.m_sequence == b.m_sequence && a.m_index == b.m_index;
    }
    friend auto operator<=>(SequenceIteratorPrimitive const& a, SequenceIteratorPrimitive const& b) noexcept {
        return a.m_index <=> b.m_index;
    }

private:
    PrimitiveSequence<T> const* m_sequence = nullptr;
    std::size_t m_index = 0;
};

} // namespace internal

// The values of a primitive collection in a standard container C of T.
template <class T, class C>
class SDL_API PrimitiveCollection : public AbstractPrimitiveCollection {
    using Traits = sequencediagram::lang::syntax::boxes::PrimitiveTraits<T>;

public:
    using value_type = T;
    using container_type = C;

    meta::Type getCollectionType() const override { return Traits::collectionType(); }
    bool empty() const override { return m_values.empty(); }
    std::uint64_t size() const override { return m_values.size(); }

    // Replaces the content by a copy of the content of `other`, which must be a collection of the same
    // class ("CannotCastIncompatibleTypes" otherwise, with nothing changed).
    void copyContents(AbstractOwnedCollection const& other) override {
        auto const* const source = dynamic_cast<PrimitiveCollection const*>(&other);
        if (source == nullptr)
            sequencediagram::lang::syntax::boxes::refuseCast(other.getCollectionType());
        copyValues(*source);
    }

    // Replaces the content by a copy of `other`'s, in its order (a unique sequence keeps the first of
    // equal values).
    void copyValues(PrimitiveCollection const& other) {
        growing();
        C copy = admit(other.m_values);
        bracket([&] { m_values.swap(copy); });
    }

    void clear() override {
        bracket([&] { m_values.clear(); });
    }

    // One single value of the collection type per element, in container order. Raises "NoSuchType"
    // while the collection type is not registered.
    std::vector<Value> getAllValues() const override {
        std::vector<Value> result;
        meta::Type const type = Traits::collectionType();
        if (!type)
            Traits::missingType();
        result.reserve(m_values.size());
        for (T const& value : m_values)
            result.push_back(Traits::make(type, value));
        return result;
    }

    C const& values() const noexcept { return m_values; }

protected:
    PrimitiveCollection(ModelElement::Impl* owner, meta::Property::Impl* property)
        : AbstractPrimitiveCollection(owner, meta::Property(property)) {}

    // The container that copying `values` leaves; the sequence makes a unique one unique.
    virtual C admit(C const& values) const { return values; }

    // Runs `change` as one announced change of the collection.
    template <class F>
    void bracket(F&& change) {
        Operation operation(*this);
        modifying();
        std::forward<F>(change)();
        operation.commit();
    }

    static T read(Value const& value, bool adding) { return Traits::read(value, adding); }

    C m_values;
};

// An ordered collection of T; a unique one never holds two equal values.
template <class T>
class SDL_API PrimitiveSequence : public PrimitiveCollection<T, std::vector<T>> {
    using Base = PrimitiveCollection<T, std::vector<T>>;

public:
    using iterator = internal::SequenceIteratorPrimitive<T, false>;
    using const_iterator = internal::SequenceIteratorPrimitive<T, true>;

    // The ordered view of the sequence, for the framework and the scripting environment.
    class SequenceInterface : public GenericPrimitiveSequenceInterface {
    public:
        explicit SequenceInterface(PrimitiveSequence* sequence) noexcept
            : m_sequence(sequence) {}

        Value genericAt(std::uint64_t index) override { return m_sequence->genericAt(index); }
        void genericInsert(Value const& value, std::uint64_t index) override {
            m_sequence->genericInsert(value, index);
        }
        void genericReplace(Value const& value, std::uint64_t index) override {
            m_sequence->genericReplace(value, index);
        }
        void genericRemoveAt(std::uint64_t index) override { m_sequence->genericRemoveAt(index); }
        std::int32_t genericIndexOf(Value const& value) const override {
            return m_sequence->genericIndexOf(value);
        }

    private:
        PrimitiveSequence* m_sequence;
    };

    // A sequence of `owner` (not counted; null for a copy that no element owns) for `property` (counted;
    // may be null), unique when the property is.
    PrimitiveSequence(ModelElement::CollectionPrivateTag, ModelElement::Impl* owner,
                      meta::Property::Impl* property)
        : Base(owner, property)
        , m_interface(std::make_unique<SequenceInterface>(this))
        , m_unique(property != nullptr && property->isUnique()) {}

    bool isUnique() const noexcept { return m_unique; }

    iterator begin() const noexcept { return iterator(this, 0); }
    iterator end() const noexcept { return iterator(this, this->m_values.size()); }
    T const& at(std::size_t index) const {
        checkIndex(index, false);
        return this->m_values[index];
    }

    // Appends `value`, unless the sequence is unique and holds it already.
    void push_back(T const& value) {
        if (m_unique && find(value) != npos)
            return;
        this->bracket([&] {
            this->growing();
            this->m_values.push_back(value);
        });
    }

    // Inserts `value` before `position` and designates it; a unique sequence that holds it already
    // designates that value and changes nothing. "InvalidValue" for a position of another sequence or
    // past the end.
    iterator insert(iterator const& position, T const& value) {
        std::size_t const index = checkPosition(position, true);
        if (m_unique) {
            if (std::size_t const found = find(value); found != npos)
                return iterator(this, found);
        }
        this->bracket([&] {
            this->growing();
            this->m_values.insert(this->m_values.begin() + static_cast<std::ptrdiff_t>(index), value);
        });
        return iterator(this, index);
    }

    // Removes the value at `position` and designates the value now there (the end after the last).
    // "InvalidValue" for a position of another sequence or at the end.
    iterator erase(iterator const& position) {
        std::size_t const index = checkPosition(position, false);
        this->bracket(
            [&] { this->m_values.erase(this->m_values.begin() + static_cast<std::ptrdiff_t>(index)); });
        return iterator(this, index);
    }

    void genericAdd(Value const& value) override { push_back(Base::read(value, true)); }

    // Removes the first value equal to the given one; nothing (and no announcement) when there is none.
    void genericRemove(Value const& value) override {
        std::size_t const found = find(Base::read(value, false));
        if (found != npos)
            erase(iterator(this, found));
    }

    SequenceInterface* getGenericInterface() const override { return m_interface.get(); }
    std::int32_t getKind() const override { return 1; }

    // The value at `index`, typed with the property's declared type (the collection type without a
    // property). "InvalidValue" for an index not below the size.
    Value genericAt(std::uint64_t index) const {
        checkIndex(index, false);
        meta::Property const& property = this->getCollectionProperty();
        meta::Type const type = property ? property->getType() : this->getCollectionType();
        return sequencediagram::lang::syntax::boxes::PrimitiveTraits<T>::make(type, this->m_values[index]);
    }

    // Inserts before `index` (the size appends), unless the sequence is unique and holds the value.
    void genericInsert(Value const& value, std::uint64_t index) {
        checkIndex(index, true);
        T const item = Base::read(value, true);
        if (m_unique && find(item) != npos)
            return;
        insert(iterator(this, static_cast<std::size_t>(index)), item);
    }

    // Replaces the value at `index`. In a unique sequence the same value at the same index changes
    // nothing, and a value that stands at another index raises "CannotAddSecondObject".
    void genericReplace(Value const& value, std::uint64_t index) {
        checkIndex(index, false);
        T const item = Base::read(value, true);
        if (m_unique) {
            std::size_t const found = find(item);
            if (found == index)
                return;
            if (found != npos)
                reportException(messages::CannotAddSecondObject());
        }
        this->bracket([&] { this->m_values[static_cast<std::size_t>(index)] = item; });
    }

    void genericRemoveAt(std::uint64_t index) {
        checkIndex(index, false);
        erase(iterator(this, static_cast<std::size_t>(index)));
    }

    // The index of the first value equal to the given one, or -1.
    std::int32_t genericIndexOf(Value const& value) const {
        std::size_t const found = find(Base::read(value, false));
        if (found == npos)
            return -1;
        if (found > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            reportException(messages::InvalidValue());
        return static_cast<std::int32_t>(found);
    }

protected:
    std::vector<T> admit(std::vector<T> const& values) const override {
        if (!m_unique)
            return values;
        std::vector<T> kept;
        kept.reserve(values.size());
        for (T const& value : values)
            if (std::find(kept.begin(), kept.end(), value) == kept.end())
                kept.push_back(value);
        return kept;
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t find(T const& value) const {
        auto const found = std::find(this->m_values.begin(), this->m_values.end(), value);
        return found == this->m_values.end() ? npos
                                             : static_cast<std::size_t>(found - this->m_values.begin());
    }

    // "InvalidValue" unless `index` is below the size (or equal to it, where the end is allowed).
    void checkIndex(std::uint64_t index, bool endAllowed) const {
        std::uint64_t const size = this->m_values.size();
        if (index > size || (index == size && !endAllowed))
            reportException(messages::InvalidValue());
    }

    std::size_t checkPosition(iterator const& position, bool endAllowed) const {
        if (position.sequence() != this)
            reportException(messages::InvalidValue());
        checkIndex(position.index(), endAllowed);
        return position.index();
    }

    std::unique_ptr<SequenceInterface> m_interface;
    bool m_unique;
};

// The set operations of a sorted collection of distinct values.
template <class T, class C>
class SDL_API PrimitiveSetBase : public PrimitiveCollection<T, C> {
    using Base = PrimitiveCollection<T, C>;

public:
    // Adds the value unless present; the change is announced either way.
    void genericAdd(Value const& value) override {
        T const item = Base::read(value, true);
        this->bracket([&] {
            this->growing();
            this->m_values.insert(item);
        });
    }

    void genericRemove(Value const& value) override { erase(Base::read(value, false)); }

    // Removes the value when present; the change is announced either way.
    void erase(T const& value) {
        this->bracket([&] { this->m_values.erase(value); });
    }

    bool contains(T const& value) const { return this->m_values.count(value) != 0; }

    std::int32_t getKind() const override { return 0; }

protected:
    using Base::Base;
};

template <class T>
class SDL_API PrimitiveSet : public PrimitiveSetBase<T, std::set<T>> {
public:
    PrimitiveSet(ModelElement::CollectionPrivateTag, ModelElement::Impl* owner,
                 meta::Property::Impl* property)
        : PrimitiveSetBase<T, std::set<T>>(owner, property) {}
};

template <class T, bool Const>
typename internal::SequenceIteratorPrimitive<T, Const>::reference
internal::SequenceIteratorPrimitive<T, Const>::operator*() const {
    if (m_sequence == nullptr || m_index >= m_sequence->values().size())
        reportException(messages::InvalidValue());
    return m_sequence->values()[m_index];
}

// The collection factory of the enumeration E: for the owner's property a set when the property is
// unordered, else a sequence that is unique when the property is. The caller owns the collection.
template <class E>
AbstractOwnedCollection* createPrimitiveCollection(ModelElement const& owner,
                                                   meta::Property const& property) {
    static_assert(sequencediagram::lang::syntax::boxes::isEnumeration<E>);
    if (!property)
        reportException(messages::InvalidValue());
    if (property->isOrdered())
        return new PrimitiveSequence<E>(ModelElement::CollectionPrivateTag(), owner.impl(), property.get());
    return new PrimitiveSet<E>(ModelElement::CollectionPrivateTag(), owner.impl(), property.get());
}

} // namespace velm

// --- the instances the library compiles ------------------------------------------------------------
// Declared here so that code using these collections links the library's copies.

namespace velm {

extern template class PrimitiveCollection<std::u16string, std::vector<std::u16string>>;
extern template class PrimitiveSequence<std::u16string>;

#define SDL_PUBLIC_ENUM(Name, dotted)                                                                        \
    extern template class PrimitiveCollection<sequencediagram::lang::syntax::Name,                           \
                                              std::vector<sequencediagram::lang::syntax::Name>>;             \
    extern template class PrimitiveCollection<sequencediagram::lang::syntax::Name,                           \
                                              std::set<sequencediagram::lang::syntax::Name>>;                \
    extern template class PrimitiveSetBase<sequencediagram::lang::syntax::Name,                              \
                                           std::set<sequencediagram::lang::syntax::Name>>;                   \
    extern template class PrimitiveSequence<sequencediagram::lang::syntax::Name>;                            \
    extern template class PrimitiveSet<sequencediagram::lang::syntax::Name>;                                 \
    extern template SDL_API AbstractOwnedCollection*                                                         \
    createPrimitiveCollection<sequencediagram::lang::syntax::Name>(ModelElement const&,                      \
                                                                   meta::Property const&);
#include "sequencediagram/lang/syntax/Enumerations.def"

} // namespace velm
