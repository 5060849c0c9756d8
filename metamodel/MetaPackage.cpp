// The build of the metamodel package in the framework's registry: a loop over the generated tables,
// in the order in which the package creates, then links and registers its elements.

#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include "metamodel/Factories.hpp"
#include "metamodel/Invokers.hpp"
#include "metamodel/PackageTables.hpp"
#include "metamodel/Serializers.hpp"

#include <velm/Errors.hpp>
#include <velm/Model.hpp>
#include <velm/ModelElement.hpp>
#include <velm/meta/Meta.hpp>
#include <velm/meta/Registry.hpp>

#include <mutex>
#include <string>

namespace sequencediagram::lang::syntax {

namespace {

namespace tables = metamodel;
using namespace velm::meta;

// Narrows a handle by the dynamic type of its implementation. An empty handle or an element of
// another kind gives an empty H instead of an error, and the weaving code uses the result
// untested, so a table position must name an element of the kind asked for.
template <class H>
H as(Element const& handle) {
    return H(dynamic_cast<typename H::Impl*>(handle.elementImpl()));
}

boost::uuids::uuid uuidOf(tables::UuidBytes const& bytes) {
    boost::uuids::uuid uuid{};
    // The length comes from the table's type and is not checked here: it must not exceed the 16
    // bytes of a uuid. A shorter one would leave the remaining bytes zero.
    std::copy(bytes.begin(), bytes.end(), uuid.begin());
    return uuid;
}

// Plain concatenation: no separator is put in, so a row's suffix has to bring its own.
std::u16string uriOf(tables::PackageRow const& row) {
    return std::u16string(tables::rootUri) + std::u16string(row.uriSuffix);
}

// The registry's primitive type of `name`; a missing one stops the build.
Type primitiveType(MetaRegistry* registry, std::u16string_view name) {
    Type type = registry->getType(std::u16string(name));
    if (!type)
        velm::reportException(velm::messages::NoSuchType(std::u16string(name)));
    return type;
}

// The registry, locked, its model held and thawed, for one step of the build.
struct OpenRegistry {
    explicit OpenRegistry(MetaRegistry* registry)
        : lock(registry->mutex())
        , model(registry->getModel())
        , thaw(model->freezer().thaw()) {}
    // The order of these members matters. They are initialised from top to bottom, so the model is
    // fetched and thawed under the lock, and destroyed in reverse, so the thaw ends before the
    // lock is released. The mutex has to be recursive: initialize() keeps one OpenRegistry alive
    // while the instantiate steps open further ones on the same thread.
    std::unique_lock<std::recursive_mutex> lock;
    velm::Model model;
    velm::Model::Thawer thaw;
};

} // namespace

// Stays null during the build; buildInstance() sets it only after the package is complete and its
// elements are pinned.
std::atomic<MetaPackageSequencediagram_lang_syntax*> MetaPackageSequencediagram_lang_syntax::s_instance{
    nullptr};

MetaPackageSequencediagram_lang_syntax* MetaPackageSequencediagram_lang_syntax::buildInstance() {
    // A constructor that throws abandons the initialisation: the next call builds from the start.
    // The singleton holds its metamodel elements until the process ends: they are pinned, so that
    // copying their handles, as every value and every reflective call does, writes no shared count.
    static MetaPackageSequencediagram_lang_syntax* const instance = [] {
        // The constructor runs the whole build. Concurrent first callers wait at the static's
        // guard for a single result. Nothing the constructor reaches may call buildInstance()
        // again on the same thread, because re-entering the initialisation of a static is
        // undefined.
        auto* const built = new MetaPackageSequencediagram_lang_syntax();
        // Pinning comes after the constructor has succeeded, so a failed build pins nothing.
        // Positions without an element are skipped.
        for (std::size_t at = 0; at < position::count; ++at)
            if (velm::meta::Element const held = built->element(at))
                held.elementImpl()->pin();
        return built;
    }();
    // The release order makes the finished package visible to a thread that reads the pointer with
    // acquire. Later calls store the same pointer again, which changes nothing.
    s_instance.store(instance, std::memory_order_release);
    return instance;
}

MetaPackageSequencediagram_lang_syntax::MetaPackageSequencediagram_lang_syntax() {
    try {
        initialize();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the release has
        // to happen here. By this point unwinding has destroyed the locals of initialize(): an
        // uncommitted transaction is gone and its registry lock is no longer held.
        releaseAll();
        throw;
    }
}

// Works in two passes inside one transaction: the instantiate steps create and store every
// element, then the weave steps link them. Because of this split a row may refer to a later row,
// as when a property's type is a class further down the table.
void MetaPackageSequencediagram_lang_syntax::initialize() {
    MetaRegistry* const registry = &MetaRegistry::getInstance();
    OpenRegistry const open(registry);
    PropertySerializerRegistry* const serializers = &PropertySerializerRegistry::getInstance();
    boost::uuids::uuid const packageUuid = uuidOf(tables::packageUuid);

    // A root package of an earlier build that is still alive is taken away in a change of its own.
    velm::ModelElement const old = open.model->findElement(packageUuid, 1);
    // The new root is created under the same UUID, so the old one has to be gone, and its removal
    // committed, before the build transaction begins.
    if (old) {
        velm::Transaction removal = open.model->beginTransaction(true);
        // The URI is read from the old package, so this must come before destroy(). An element
        // under this UUID that is not a package is destroyed without being unregistered.
        if (auto const* package = dynamic_cast<PackageImpl const*>(old.impl()))
            unregisterRootPackage(package->getUri());
        old->destroy();
        removal.commit();
    }

    velm::Transaction build = open.model->beginTransaction(true);
    // The next lines already use m_RootPackage, so the root must be stored first. Row 0 of the
    // package table has to be the root; rows 1 to 3 are the nested packages, from the outermost to
    // the innermost.
    store(tables::packages[0].position, Package::create(open.model, packageUuid));
    m_RootPackage->setName(std::u16string(tables::packages[0].name));
    m_RootPackage->setUri(uriOf(tables::packages[0]));
    instantiate_sequencediagram(registry);
    instantiate_sequencediagram_lang(registry);
    instantiate_sequencediagram_lang_syntax(registry);
    weave_sequencediagram(registry, serializers);
    weave_sequencediagram_lang(registry, serializers);
    weave_sequencediagram_lang_syntax(registry, serializers);
    build.commit();
    // Registered only after the commit: a build that throws earlier never announces its root
    // package.
    registerRootPackage(m_RootPackage);
}

void MetaPackageSequencediagram_lang_syntax::instantiate_sequencediagram(MetaRegistry* registry) {
    OpenRegistry const open(registry);
    auto const& row = tables::packages[1];
    store(row.position, createPackage(std::u16string(row.name), uriOf(row)));
}

void MetaPackageSequencediagram_lang_syntax::instantiate_sequencediagram_lang(MetaRegistry* registry) {
    OpenRegistry const open(registry);
    auto const& row = tables::packages[2];
    store(row.position, createPackage(std::u16string(row.name), uriOf(row)));
}

void MetaPackageSequencediagram_lang_syntax::instantiate_sequencediagram_lang_syntax(MetaRegistry* registry) {
    OpenRegistry const open(registry);
    auto const& row = tables::packages[3];
    store(row.position, createPackage(std::u16string(row.name), uriOf(row)));

    for (auto const& c : tables::classes) {
        store(c.position, createClass(std::u16string(c.name), std::string(c.dottedName), c.isAbstract,
                                      std::string(c.uuid)));
        // A class owns a contiguous slice of the property table: with firstProperty 5 and
        // propertyCount 3 it takes rows 5, 6 and 7. The weave step walks the same slices, and
        // operations, arguments and literals are cut in the same way.
        for (std::size_t i = 0; i < c.propertyCount; ++i) {
            auto const& p = tables::properties[c.firstProperty + i];
            Property const property =
                createProperty(std::u16string(p.name), static_cast<velm::ValueFlags>(p.valueKind),
                               p.isContainment, std::string(p.uuid));
            store(p.position, property);
            // Only what differs from a new property's initial flags is set.
            if (p.isDerived)
                property->setIsDerived(true);
            if (p.isOrdered)
                property->setIsOrdered(true);
            if (p.isUnique)
                property->setIsUnique(true);
            if (p.isTransient)
                property->setIsTransient(true);
            if (!p.isPublicAccessor)
                property->setIsPublicAccessor(false);
            if (!p.isPublicMutator)
                property->setIsPublicMutator(false);
            // An empty optional is set explicitly as the default; for any other kind no default is
            // set at all.
            if (p.defaultKind == tables::DefaultKind::Text)
                property->setDefaultValue(std::u16string(p.defaultText));
            else if (p.defaultKind == tables::DefaultKind::EmptyOptional)
                property->setDefaultValue(boost::none);
            // A derived property gets no index, so the index in its row is not used.
            if (!p.isDerived)
                setPropertyIndex(property, p.index);
        }
        for (std::size_t i = 0; i < c.operationCount; ++i) {
            auto const& o = tables::operations[c.firstOperation + i];
            Operation const operation = createOperation(std::u16string(o.name), uuidOf(o.uuid));
            store(o.position, operation);
            // Unlike the property flags, these are set for each operation whatever its initial
            // state, and do not come from the table.
            operation->setIsAbstract(false);
            operation->setIsStatic(false);
            operation->setIsPublic(true);
            operation->setIsEvent(false);
            for (std::size_t k = 0; k < o.argumentCount; ++k) {
                auto const& a = tables::arguments[o.firstArgument + k];
                Argument const argument = createArgument(std::u16string(a.name), uuidOf(a.uuid));
                store(a.position, argument);
                argument->setIsInput(true);
            }
        }
    }

    PrimitiveType const primitive = registry->getPrimitiveType(std::u16string(tables::primitiveType.name));
    if (!primitive)
        velm::reportException(velm::messages::NoSuchType(std::u16string(tables::primitiveType.name)));
    // This type is looked up in the registry, not created, yet it takes a position like the
    // package's own elements so that element() can find it.
    store(tables::primitiveType.position, primitive);

    for (auto const& e : tables::enumerations) {
        store(e.position, createEnum(std::u16string(e.name), std::string(e.uuid)));
        for (std::size_t i = 0; i < e.literalCount; ++i) {
            auto const& l = tables::literals[e.firstLiteral + i];
            store(l.position, createEnumLiteral(std::u16string(l.name), l.value, std::string(l.uuid)));
        }
    }
}

void MetaPackageSequencediagram_lang_syntax::weave_sequencediagram(MetaRegistry*,
                                                                   PropertySerializerRegistry*) {
    m_Package_sequencediagram->setParentPackage(m_RootPackage);
}

void MetaPackageSequencediagram_lang_syntax::weave_sequencediagram_lang(MetaRegistry*,
                                                                        PropertySerializerRegistry*) {
    m_Package_lang->setParentPackage(m_Package_sequencediagram);
}

void MetaPackageSequencediagram_lang_syntax::weave_sequencediagram_lang_syntax(
    MetaRegistry* registry, PropertySerializerRegistry* serializers) {
    m_Package_syntax->setParentPackage(m_Package_lang);

    // Resolves a type reference of a table row. A primitive is looked up by name and stops the
    // build when it is missing; any other is taken by position from the elements stored earlier,
    // so it may be a class or enumeration not woven yet.
    auto const typeOf = [&](tables::TypeRef const& ref) -> Type {
        if (ref.kind == tables::TypeKind::Primitive)
            return primitiveType(registry, ref.primitiveName);
        return as<Type>(element(ref.position));
    };

    for (std::size_t index = 0; index < tables::classes.size(); ++index) {
        auto const& c = tables::classes[index];
        Class const metaClass = as<Class>(element(c.position));
        metaClass->setOwningPackage(m_Package_syntax);
        // A class without a superclass in the table is attached to the framework's root class, so
        // conformance to ModelElement holds for it too.
        metaClass->setSuperclass(c.superclass == tables::none ? velm::ModelElement::metaClass()
                                                              : as<Class>(element(c.superclass)));
        for (std::size_t i = 0; i < c.propertyCount; ++i) {
            auto const& p = tables::properties[c.firstProperty + i];
            Property const property = as<Property>(element(p.position));
            property->setOwningType(metaClass);
            property->setType(typeOf(p.type));
            // The opposite may belong to a class that this loop has not reached; it exists
            // already, and only its links are still to come.
            if (p.opposite != tables::none)
                property->setOpposite(as<Property>(element(p.opposite)));
            property->setIsQualificationUnique(true);
        }
        for (std::size_t i = 0; i < c.operationCount; ++i) {
            auto const& o = tables::operations[c.firstOperation + i];
            Operation const operation = as<Operation>(element(o.position));
            operation->setOwningType(metaClass);
            // An operation without a result keeps its type and bounds untouched. For the others
            // the type matters at run time: the invoker boxes the result with the operation's
            // declared type.
            if (o.hasResult) {
                operation->setType(typeOf(o.result));
                operation->setLower(o.lower);
                operation->setUpper(o.upper);
            }
            for (std::size_t k = 0; k < o.argumentCount; ++k) {
                auto const& a = tables::arguments[o.firstArgument + k];
                Argument const argument = as<Argument>(element(a.position));
                argument->setType(typeOf(a.type));
                argument->setOperation(operation);
                argument->setLower(a.lower);
                argument->setUpper(a.upper);
            }
            // The invoker is chosen by the operation's table position and keeps a handle on the
            // operation. It refuses an empty one with "InvalidValue", which would end the build.
            setInvoker(operation, makeInvoker(o.position, operation));
        }
        // The factories are matched by loop index, not by position: classFactories must keep the
        // order of tables::classes, or a class would be registered with another's builder. The
        // builder is null for an abstract class.
        registry->registerType(metaClass, classFactories[index].collection, classFactories[index].builder);
        registry->registerTypeNames(metaClass, std::string(c.scopedName), std::string(c.dottedName),
                                    std::string());
    }

    for (std::size_t index = 0; index < tables::enumerations.size(); ++index) {
        auto const& e = tables::enumerations[index];
        Enum const enumeration = as<Enum>(element(e.position));
        enumeration->setOwningPackage(m_Package_syntax);
        // The integer type is kept in a static of the framework, so the lookup is skipped once it
        // is filled, here or elsewhere.
        if (!StandardTypes::integerMeta)
            StandardTypes::integerMeta =
                internal::getPrimitiveTypeFromMetaRegistry(tables::enumerationUnderlyingType.data());
        // A registry without the integer type cannot give enumerations their underlying type.
        if (!StandardTypes::integerMeta)
            velm::reportException(
                velm::messages::NoSuchType(std::u16string(tables::enumerationUnderlyingType)));
        enumeration->setUnderlyingType(StandardTypes::integerMeta);
        for (std::size_t i = 0; i < e.literalCount; ++i)
            as<EnumLiteral>(element(tables::literals[e.firstLiteral + i].position))
                ->setParentEnum(enumeration);
        // An enumeration has no builder, hence the null. As with the classes, enumerationFactories
        // must follow the order of its table.
        registry->registerType(enumeration, enumerationFactories[index].collection, nullptr);
        registry->registerTypeNames(enumeration, std::string(e.scopedName), std::string(e.dottedName),
                                    std::string());
        // Comes last, when the enumeration has its underlying type and its literals, since the
        // three serializers are constructed from it.
        enumerationFactories[index].registerSerializers(*serializers, enumeration);
    }
}

} // namespace sequencediagram::lang::syntax
