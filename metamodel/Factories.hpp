#pragma once

// What the package registers with the framework per type: the collection factory, the builder
// factory of a concrete class, the serializers of an enumeration, and the invoker of an operation.

#include "collections/Collections.hpp"
#include "metamodel/Serializers.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"

#include <velm/Collections.hpp>
#include <velm/Model.hpp>
#include <velm/ModelElement.hpp>
#include <velm/meta/Meta.hpp>
#include <velm/meta/Registry.hpp>

#include <memory>

// The collections of every class are compiled once, in their own sources.
#define SDL_CLASS(Name, position, isAbstract, Superclass)                                                    \
    extern template class velm::ElementSequence<sequencediagram::lang::syntax::Name>;                        \
    extern template class velm::UnorderedElementSet<sequencediagram::lang::syntax::Name>;                    \
    extern template class velm::WrapperInterface<                                                            \
        velm::UnorderedElementSet<sequencediagram::lang::syntax::Name>>;
#include "metamodel/PackageTypes.def"

namespace sequencediagram::lang::syntax {

// A new builder of the concrete class X for `model`.
template <class X>
std::unique_ptr<velm::ModelElement::Builder> createBuilder(velm::Model const& model) {
    return std::make_unique<typename X::Builder>(model);
}

template <class X, bool Abstract>
constexpr velm::meta::BuilderFactory builderFactoryOf() {
    if constexpr (Abstract)
        return nullptr;
    else
        return &createBuilder<X>;
}

struct ClassFactories {
    velm::meta::CollectionFactory collection;
    velm::meta::BuilderFactory builder;
};

// In the order of the package's classes.
inline constexpr ClassFactories classFactories[] = {
#define SDL_CLASS(Name, position, isAbstract, Superclass)                                                    \
    {&velm::createReferenceCollection<Name>, builderFactoryOf<Name, isAbstract>()},
#include "metamodel/PackageTypes.def"
};

// The three serializers of the enumeration E, under "", "ID" and "PublicID".
template <class E>
void registerEnumerationSerializers(velm::meta::PropertySerializerRegistry& registry,
                                    velm::meta::Enum const& type) {
    registry.registerPropertySerializer(
        type, std::make_unique<velm::meta::EnumPropertySerializerAsName<E>>(type), "");
    registry.registerPropertySerializer(
        type, std::make_unique<velm::meta::EnumPropertySerializerAsValue<E>>(type), "ID");
    registry.registerPropertySerializer(
        type, std::make_unique<velm::meta::EnumPropertySerializerAsPublicId<E>>(type), "PublicID");
}

struct EnumerationFactories {
    velm::meta::CollectionFactory collection;
    void (*registerSerializers)(velm::meta::PropertySerializerRegistry&, velm::meta::Enum const&);
};

// In the order of the package's enumerations.
inline constexpr EnumerationFactories enumerationFactories[] = {
#define SDL_ENUM(Name, position)                                                                             \
    {&velm::createPrimitiveCollection<Name>, &registerEnumerationSerializers<Name>},
#include "metamodel/PackageTypes.def"
};

// The invoker of the operation at `position` of the package table.
std::unique_ptr<velm::meta::AbstractMethodInvoker> makeInvoker(std::size_t position,
                                                               velm::meta::Operation const& operation);

} // namespace sequencediagram::lang::syntax
