#pragma once

// The small metamodels of the tests are built the same way: in the registry, locked and thawed, in
// one change that `commit` ends (an uncommitted one rolls back with the object).

#include <velm/velm.hpp>

#include <boost/uuid/string_generator.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace testsupport {

// One change of the registry: its mutex held, its model thawed, a transaction open.
class RegistryChange {
public:
    RegistryChange()
        : m_registry(velm::meta::MetaRegistry::getInstance())
        , m_lock(m_registry.mutex())
        , m_thaw(m_registry.getModel()->freezer().thaw())
        , m_transaction(m_registry.getModel()->beginTransaction(true)) {}

    velm::meta::MetaRegistry& registry() noexcept { return m_registry; }
    void commit() { m_transaction.commit(); }

private:
    velm::meta::MetaRegistry& m_registry;
    std::lock_guard<std::recursive_mutex> m_lock;
    velm::Model::Thawer m_thaw;
    velm::Transaction m_transaction;
};

// A test metamodel's package, made in one change of the registry, and its classes, properties,
// operations and enumerations.
class TestPackage : public RegistryChange, public velm::meta::AbstractMetaPackage {
public:
    TestPackage(std::u16string const& name, std::u16string const& uri)
        : package(createPackage(name, uri)) {}

    // A class of the package; a root class unless `superclass` names another.
    velm::meta::Class addClass(std::u16string const& name, std::string const& dotted, std::string const& uuid,
                               velm::meta::Class const& superclass = velm::ModelElement::metaClass(),
                               bool isAbstract = false) {
        velm::meta::Class c = createClass(name, dotted, isAbstract, uuid);
        c->setOwningPackage(package);
        c->setSuperclass(superclass);
        return c;
    }

    // A property of `owner` with its flags, index and type; many-valued ones are unbounded.
    velm::meta::Property addProperty(velm::meta::Class const& owner, std::u16string const& name,
                                     velm::ValueFlags kind, bool containment, bool ordered, bool unique,
                                     std::string const& uuid, std::size_t index,
                                     velm::meta::Type const& type) {
        velm::meta::Property property = createProperty(name, kind, containment, uuid);
        property->setIsOrdered(ordered);
        property->setIsUnique(unique);
        if (kind != 1)
            property->setUpper(0xFFFFFFFFu);
        property->setOwningType(owner);
        property->setType(type);
        setPropertyIndex(property, index);
        return property;
    }

    static void pair(velm::meta::Property const& a, velm::meta::Property const& b) {
        a->setOpposite(b);
        b->setOpposite(a);
    }

    // An operation of `owner`, and an argument of an operation.
    velm::meta::Operation addOperation(velm::meta::Class const& owner, std::u16string const& name,
                                       std::string const& uuid) {
        velm::meta::Operation operation = createOperation(name, boost::uuids::string_generator()(uuid));
        operation->setOwningType(owner);
        return operation;
    }
    velm::meta::Argument addArgument(velm::meta::Operation const& operation, std::u16string const& name,
                                     std::string const& uuid) {
        velm::meta::Argument argument = createArgument(name, boost::uuids::string_generator()(uuid));
        argument->setOperation(operation);
        return argument;
    }

    // An enumeration of the package, and a literal of an enumeration.
    velm::meta::Enum addEnum(std::u16string const& name, std::string const& uuid) {
        velm::meta::Enum e = createEnum(name, uuid);
        e->setOwningPackage(package);
        return e;
    }
    velm::meta::EnumLiteral addLiteral(velm::meta::Enum const& e, std::u16string const& name,
                                       std::int32_t value, std::string const& uuid) {
        velm::meta::EnumLiteral literal = createEnumLiteral(name, value, uuid);
        literal->setParentEnum(e);
        return literal;
    }

    // Registers a type with its factories under its dotted name and the scoped name made from it.
    void registerType(velm::meta::Type const& type, std::string const& dotted,
                      velm::meta::BuilderFactory builder = nullptr,
                      velm::meta::CollectionFactory collection = nullptr) {
        registry().registerType(type, collection, builder);
        std::string scoped = dotted;
        for (std::size_t at = scoped.find('.'); at != std::string::npos; at = scoped.find('.', at + 2))
            scoped.replace(at, 1, "::");
        registry().registerTypeNames(type, scoped, dotted, "");
    }
    void registerClass(velm::meta::Class const& c, velm::meta::BuilderFactory builder = nullptr,
                       velm::meta::CollectionFactory collection = nullptr) {
        registerType(c, c->getDottedName(), builder, collection);
    }

    velm::meta::Package const package;
};

} // namespace testsupport
