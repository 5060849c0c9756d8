#pragma once

// The small metamodels of the tests are built the same way: in the registry, locked and thawed, in
// one change that `commit` ends (an uncommitted one rolls back with the object).

#include <velm/velm.hpp>

#include <mutex>
#include <string>

namespace testsupport {

class TestPackage : public velm::meta::AbstractMetaPackage {
public:
    TestPackage(std::u16string const& name, std::u16string const& uri)
        : m_registry(velm::meta::MetaRegistry::getInstance())
        , m_lock(m_registry.mutex())
        , m_thaw(m_registry.getModel()->freezer().thaw())
        , m_transaction(m_registry.getModel()->beginTransaction(true))
        , package(createPackage(name, uri)) {}

    // A root class of the package.
    velm::meta::Class addClass(std::u16string const& name, std::string const& dotted, std::string const& uuid) {
        velm::meta::Class c = createClass(name, dotted, false, uuid);
        c->setOwningPackage(package);
        c->setSuperclass(velm::ModelElement::metaClass());
        return c;
    }

    // A property of `owner` with its flags, index and type; many-valued ones are unbounded.
    velm::meta::Property addProperty(velm::meta::Class const& owner, std::u16string const& name, velm::ValueFlags kind,
                                     bool containment, bool ordered, bool unique, std::string const& uuid,
                                     std::size_t index, velm::meta::Type const& type) {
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

    void registerClass(velm::meta::Class const& c, velm::meta::BuilderFactory builder = nullptr) {
        m_registry.registerType(c, nullptr, builder);
        std::string const dotted = c->getDottedName();
        std::string scoped = dotted;
        for (std::size_t at = scoped.find('.'); at != std::string::npos; at = scoped.find('.', at + 2))
            scoped.replace(at, 1, "::");
        m_registry.registerTypeNames(c, scoped, dotted, "");
    }

    velm::meta::MetaRegistry& registry() noexcept { return m_registry; }
    void commit() { m_transaction.commit(); }

private:
    velm::meta::MetaRegistry& m_registry;
    std::lock_guard<std::recursive_mutex> m_lock;
    velm::Model::Thawer m_thaw;
    velm::Transaction m_transaction;

public:
    velm::meta::Package const package;
};

} // namespace testsupport
