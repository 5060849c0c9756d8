#pragma once

// The state that the model fuzz targets drive: a model and a second one, a small pool of elements
// of the package's concrete classes, a stack of open transactions, and values built from the input
// for any type of the package. Every value built here is well formed (its payload is of the kind
// its type names); whether it fits the property or argument it is offered to is left to chance.

#include "metamodel/PackageTables.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"

#include <velm/velm.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

namespace sdl = sequencediagram::lang::syntax;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;

// What the package offers, collected once: its concrete classes, every property and operation, and
// every type a property or argument has.
struct Catalog {
    std::vector<velm::meta::Class> classes;
    std::vector<velm::meta::Property> properties;
    std::vector<velm::meta::Operation> operations;
    std::vector<velm::meta::Type> types;

    static Catalog const& get();
};

class World {
public:
    explicit World(FuzzedDataProvider& input);
    ~World();
    World(World const&) = delete;
    World& operator=(World const&) = delete;

    FuzzedDataProvider& input() noexcept { return m_input; }
    // The first model (0), where most elements go, or the second (1), named "second".
    velm::Model const& model(int which) const noexcept { return m_models[which]; }

    template <class T>
    T const& pick(std::vector<T> const& from) {
        return from[m_input.ConsumeIntegralInRange<std::size_t>(0, from.size() - 1)];
    }

    // An element of the pool (made when the pool is empty), or now and then an empty handle.
    velm::ModelElement element();
    // A new element of a concrete class, in one of the two models, added to the pool.
    velm::ModelElement create();
    // A property of the element's class, or now and then any property of the package.
    velm::meta::Property propertyOf(velm::ModelElement const& element);
    // An operation of the element's class, or now and then any operation of the package.
    velm::meta::Operation operationOf(velm::ModelElement const& element);
    // A value for `type`, or now and then for another type of the package.
    velm::Value value(velm::meta::Type const& type);
    Tag const& tag();
    // Opens, commits or rolls back a transaction level of the first model.
    void transaction();
    // Makes an element of the pool a proxy with ids from the input or of another element.
    void makeProxy();
    // One change of the models' shape: a new element, a destruction, a proxy or a transaction step.
    void change();

private:
    velm::Value valueOfType(velm::meta::Type const& type);

    FuzzedDataProvider& m_input;
    velm::Model m_models[2];
    std::vector<velm::ModelElement> m_pool;
    std::vector<velm::Transaction> m_open;
};

} // namespace fuzzing
