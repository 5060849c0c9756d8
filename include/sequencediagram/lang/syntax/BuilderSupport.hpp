#pragma once

// What the generated builders share in the public headers: the argument of every createInto<Prop>,
// and the last step of a builder's setOrAdd.
//
// BuilderWrapper<Y>: the builder of the child to create, which must make an
// element of class Y or of one of its subclasses. A builder whose class is known at compile time is
// checked there; one reached as a velm::ModelElement::Builder is checked when it is wrapped, and
// refused with "CannotCastIncompatibleTypes". The wrapper either refers to a builder that its caller
// keeps, or owns one handed over by std::unique_ptr.

#include "sequencediagram/lang/syntax/Export.hpp"

#include <velm/ModelElement.hpp>
#include <velm/meta/Meta.hpp>

#include <concepts>
#include <cstddef>
#include <memory>

namespace sequencediagram::lang::syntax {

namespace anatomy {
// Raises "CannotCastIncompatibleTypes" unless `builder`'s class is `base` or one of its subclasses.
SDL_API void requireBuilderOf(velm::ModelElement::Builder const& builder, velm::meta::Class const& base);

// The end of a builder's setOrAdd: `index` is what its levels answered, most derived first. A level
// that took the value or child has its property's bit set; what none took goes to the framework's own
// setOrAdd, and no bit is set.
template <class V>
void takeOrPass(velm::ModelElement::Builder& builder, std::size_t index, velm::meta::Property const& property,
                V& value) {
    if (index == static_cast<std::size_t>(-1))
        builder.velm::ModelElement::Builder::setOrAdd(property, value);
    else
        builder.bits().set(index);
}
} // namespace anatomy

// The class a generated builder makes.
template <class B>
concept TypedBuilder = std::derived_from<B, velm::ModelElement::Builder> && requires {
    typename B::Element;
};

template <class Y>
class BuilderWrapper {
public:
    // A builder of a class that conforms to Y, kept by the caller.
    template <TypedBuilder B>
    requires std::derived_from<typename B::Element, Y> BuilderWrapper(B& builder)
    noexcept // NOLINT(google-explicit-constructor): the usual way to pass one
        : m_builder(&builder) {}
    // A builder of a class that conforms to Y, handed over.
    template <TypedBuilder B>
    requires std::derived_from<typename B::Element, Y> BuilderWrapper(std::unique_ptr<B> builder)
    noexcept // NOLINT(google-explicit-constructor)
        : m_owned(std::move(builder))
        , m_builder(m_owned.get()) {}
    // A builder of any other class does not make a Y.
    template <TypedBuilder B>
    requires(!std::derived_from<typename B::Element, Y>) BuilderWrapper(B&)
    = delete;
    template <TypedBuilder B>
    requires(!std::derived_from<typename B::Element, Y>) BuilderWrapper(std::unique_ptr<B>)
    = delete;

    // A builder whose class is only known at run time, kept by the caller or handed over; the class
    // is tested here, and a refused builder stays with the caller.
    explicit BuilderWrapper(velm::ModelElement::Builder& builder)
        : m_builder(&builder) {
        anatomy::requireBuilderOf(builder, Y::metaClass());
    }
    explicit BuilderWrapper(std::unique_ptr<velm::ModelElement::Builder>&& builder) {
        if (builder)
            anatomy::requireBuilderOf(*builder, Y::metaClass());
        m_owned = std::move(builder);
        m_builder = m_owned.get();
    }

    BuilderWrapper(BuilderWrapper&&) noexcept = default;
    BuilderWrapper& operator=(BuilderWrapper&&) noexcept = default;

    // The wrapped builder; null only for a wrapper made from an empty pointer.
    velm::ModelElement::Builder* get() const noexcept { return m_builder; }

private:
    std::unique_ptr<velm::ModelElement::Builder> m_owned;
    velm::ModelElement::Builder* m_builder = nullptr;
};

} // namespace sequencediagram::lang::syntax
