#pragma once

#include "velm/Errors.hpp"
#include "velm/Value.hpp"
#include "velm/meta/Meta.hpp"

#include <boost/optional.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace velm::meta {

// The process-wide metamodel registry: its own model holds every metamodel element; it knows the
// types by name with their factories, and the registered root packages. Frozen except under a thaw.
class MetaRegistry {
public:
    static MetaRegistry& getInstance();

    std::recursive_mutex& mutex() noexcept { return m_mutex; }
    Model const& getModel() const noexcept { return m_model; }

    // The primitive type registered under `name`; empty when missing.
    PrimitiveType getPrimitiveType(std::u16string const& name) const;
    // A primitive type by name or another type by its dotted name, the very handle registered;
    // empty when missing.
    Type getType(std::u16string const& name) const;

    // What a lookup by name may depend on: the registered types, and the registry model, whose
    // destroyed types lookups pass over. Two equal stable stamps promise that every lookup gave and
    // gives the same answer between them. A stamp taken while the registry model is open to changes
    // (thawed, unfrozen or inside a transaction) is not stable and promises nothing.
    struct LookupStamp {
        std::uint64_t types = 0;
        std::uint64_t openings = 0;
        bool stable = false;
        friend bool operator==(LookupStamp const&, LookupStamp const&) = default;
    };
    LookupStamp lookupStamp() const;

    void registerType(Type const& type, CollectionFactory collectionFactory, BuilderFactory builderFactory);
    void registerTypeNames(Type const& type, std::string const& scopedName, std::string const& dottedName,
                           std::string const& thirdName);
    // The factories registered with `type`; null when none.
    CollectionFactory getCollectionFactory(Type const& type) const;
    BuilderFactory getBuilderFactory(Type const& type) const;
    // The types in the order of their registration.
    std::vector<Type> getRegisteredTypes() const;
    // The names registered for `type` (scoped, dotted, third), empty strings when none.
    std::vector<std::string> getTypeNames(Type const& type) const;
    Type getTypeByScopedName(std::string const& name) const;
    Type getTypeByDottedName(std::string const& name) const;

    // The framework's primitive types; a test may take one out and put it back.
    void registerPrimitiveType(PrimitiveType const& type);
    PrimitiveType unregisterPrimitiveType(std::u16string const& name);

    // Root packages, keyed by their URI.
    void registerRootPackage(Package const& package);
    void unregisterRootPackage(std::u16string const& key);
    Package getRootPackage(std::u16string const& key) const;
    std::vector<Package> getRootPackages() const;

private:
    MetaRegistry();
    struct State;

    // Taken by the lookups too, which do not change the registry.
    mutable std::recursive_mutex m_mutex;
    Model m_model;
    std::unique_ptr<State> m_state;
};

// Writes and reads property values of one type as text. `serialize` and `deserialize` are the plain
// single-value forms every serializer offers; the other operations default to them where they can,
// and a serializer that knows its payload type (the enumeration serializers) overrides them all.
class PropertySerializer {
public:
    virtual ~PropertySerializer();

    // No optional form by default.
    virtual boost::optional<std::u16string> serializeOptionalValue(Value const& value) const;
    // A copy of the value by default.
    virtual Value toOptionalValue(Value const& value) const;
    // `serialize` by default.
    virtual std::u16string serializeValue(Value const& value) const;
    // `deserialize` by default; the type is the one the caller expects.
    virtual Value parseValue(std::u16string const& text, Type const& type) const;
    // `parseValue` by default.
    virtual Value parseOptionalValue(std::u16string const& text, Type const& type) const;
    // A value of kind none, of the given type, by default.
    virtual Value createEmptyOptionalValue(Type const& type) const;
    // Raises "InvalidValue" by default: only a serializer of a known payload type has a default.
    virtual Value createDefaultValue(Type const& type) const;
    // Nothing by default.
    virtual void releaseValue(Value&& value, Type const& type) const;
    // Single values combined into one standalone container value. Raise "InvalidValue" by
    // default: only a serializer of a known payload type can build the container.
    virtual Value combineAsUnmanagedSequenceValue(Type const& type, std::vector<Value> const& values) const;
    virtual Value combineAsUnmanagedSetValue(Type const& type, std::vector<Value> const& values) const;

    virtual std::u16string serialize(Value const& value) const = 0;
    virtual Value deserialize(std::u16string const& text) const = 0;
};

// Serializers by type and key; it owns what is registered.
class PropertySerializerRegistry {
public:
    static PropertySerializerRegistry& getInstance();

    void registerPropertySerializer(Type const& type, std::unique_ptr<PropertySerializer> serializer,
                                    std::string const& key);
    // The serializer registered for `type` under `key`, or null.
    PropertySerializer* getPropertySerializer(Type const& type, std::string const& key) const;
    // The keys registered for `type`, in registration order.
    std::vector<std::string> getKeys(Type const& type) const;

private:
    PropertySerializerRegistry();
    struct State;
    std::unique_ptr<State> m_state;
};

// The creation operations of a metamodel package; the package's own code decides what to create.
class AbstractMetaPackage {
public:
    AbstractMetaPackage() = default;
    AbstractMetaPackage(AbstractMetaPackage const&) = delete;
    AbstractMetaPackage& operator=(AbstractMetaPackage const&) = delete;

    Package createPackage(std::u16string const& name, std::u16string const& uri);
    Class createClass(std::u16string const& name, std::string const& dottedName, bool isAbstract,
                      std::string const& uuid);
    Property createProperty(std::u16string const& name, ValueFlags kind, bool containment,
                            std::string const& uuid);
    Operation createOperation(std::u16string const& name, boost::uuids::uuid const& uuid);
    Argument createArgument(std::u16string const& name, boost::uuids::uuid const& uuid);
    Enum createEnum(std::u16string const& name, std::string const& uuid);
    EnumLiteral createEnumLiteral(std::u16string const& name, std::int32_t value, std::string const& uuid);

    void setPropertyIndex(Property const& property, std::size_t index);
    void setInvoker(Operation const& operation, std::unique_ptr<AbstractMethodInvoker> invoker);
    void registerRootPackage(Package const& package);
    void unregisterRootPackage(std::u16string const& key);

protected:
    ~AbstractMetaPackage() = default;
};

// The framework's standard primitive types, filled by their users on first need.
struct StandardTypes {
    static PrimitiveType stringMeta;
    static PrimitiveType uinteger64Meta;
    static PrimitiveType unlimitedNaturalMeta;
    static PrimitiveType realMeta;
    static PrimitiveType integerMeta;
};

namespace hooks {
// How many times getPrimitiveTypeFromMetaRegistry has been called in this process.
std::uint64_t primitiveTypeLookups() noexcept;
} // namespace hooks

inline boost::optional<std::u16string> PropertySerializer::serializeOptionalValue(Value const&) const {
    return boost::none;
}
inline Value PropertySerializer::toOptionalValue(Value const& value) const {
    return value;
}
inline std::u16string PropertySerializer::serializeValue(Value const& value) const {
    return serialize(value);
}
inline Value PropertySerializer::parseValue(std::u16string const& text, Type const&) const {
    return deserialize(text);
}
inline Value PropertySerializer::parseOptionalValue(std::u16string const& text, Type const& type) const {
    return parseValue(text, type);
}
inline Value PropertySerializer::createEmptyOptionalValue(Type const& type) const {
    Value value;
    value.m_type = type;
    return value;
}
inline Value PropertySerializer::createDefaultValue(Type const&) const {
    reportException(messages::InvalidValue());
}
inline void PropertySerializer::releaseValue(Value&&, Type const&) const {}
inline Value PropertySerializer::combineAsUnmanagedSequenceValue(Type const&,
                                                                 std::vector<Value> const&) const {
    reportException(messages::InvalidValue());
}
inline Value PropertySerializer::combineAsUnmanagedSetValue(Type const&, std::vector<Value> const&) const {
    reportException(messages::InvalidValue());
}

} // namespace velm::meta
