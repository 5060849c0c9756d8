#pragma once

// The metamodel: packages, classes, properties, operations, arguments, primitive types,
// enumerations and literals. Each is an element of the registry's model; a handle is one counted
// pointer to it, false when empty, compared by identity, and converts to a more general kind.

#include "velm/ModelElement.hpp"

#include <boost/optional.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velm::meta {

class ElementImpl_;
class PackageImpl;
class TypeImpl;
class StructuredTypeImpl;
class ClassImpl;
class PrimitiveTypeImpl;
class EnumImpl;
class EnumLiteralImpl;
class TypedElementImpl;
class PropertyImpl;
class OperationImpl;
class ArgumentImpl;

// The counted pointer that every metamodel handle is made of.
class HandleBase {
public:
    HandleBase() noexcept = default;
    explicit HandleBase(ModelElement::Impl* impl) noexcept
        : m_impl(impl) {
        addRef();
    }
    HandleBase(HandleBase const& other) noexcept
        : m_impl(other.m_impl) {
        addRef();
    }
    HandleBase(HandleBase&& other) noexcept
        : m_impl(other.m_impl) {
        other.m_impl = nullptr;
    }
    HandleBase& operator=(HandleBase const& other) noexcept {
        other.addRef();
        removeRef();
        m_impl = other.m_impl;
        return *this;
    }
    HandleBase& operator=(HandleBase&& other) noexcept {
        if (this != &other) {
            removeRef();
            m_impl = other.m_impl;
            other.m_impl = nullptr;
        }
        return *this;
    }
    ~HandleBase() { removeRef(); }

    void addRef() const noexcept {
        if (m_impl)
            m_impl->addRef();
    }
    void removeRef() const noexcept {
        if (m_impl)
            m_impl->removeRef();
    }
    explicit operator bool() const noexcept { return m_impl != nullptr; }
    ModelElement::Impl* elementImpl() const noexcept { return m_impl; }
    ModelElement element() const { return ModelElement(m_impl); }

    friend bool operator==(HandleBase const& a, HandleBase const& b) noexcept { return a.m_impl == b.m_impl; }

protected:
    ModelElement::Impl* m_impl = nullptr;
};

#define VELM_META_HANDLE(Name, Base, ImplType)                                                               \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Impl = ImplType;                                                                               \
        Name() noexcept = default;                                                                           \
        explicit Name(Impl* impl) noexcept;                                                                  \
        Impl* get() const noexcept;                                                                          \
        Impl* operator->() const noexcept { return get(); }                                                  \
        static Class const& metaClass();                                                                     \
    };

class Class;
VELM_META_HANDLE(Element, HandleBase, ElementImpl_)
class Package : public Element {
public:
    using Impl = PackageImpl;
    Package() noexcept = default;
    explicit Package(Impl* impl) noexcept;
    Impl* get() const noexcept;
    Impl* operator->() const noexcept { return get(); }
    static Class const& metaClass();
    // A new package element in `model` under `uuid`, with an empty name and URI.
    static Package create(Model const& model, boost::uuids::uuid const& uuid);
};
VELM_META_HANDLE(Type, Element, TypeImpl)
VELM_META_HANDLE(StructuredType, Type, StructuredTypeImpl)
VELM_META_HANDLE(Class, StructuredType, ClassImpl)
VELM_META_HANDLE(PrimitiveType, Type, PrimitiveTypeImpl)
VELM_META_HANDLE(Enum, Type, EnumImpl)
VELM_META_HANDLE(EnumLiteral, Element, EnumLiteralImpl)
VELM_META_HANDLE(TypedElement, Element, TypedElementImpl)
VELM_META_HANDLE(Property, TypedElement, PropertyImpl)
VELM_META_HANDLE(Operation, TypedElement, OperationImpl)
VELM_META_HANDLE(Argument, TypedElement, ArgumentImpl)
#undef VELM_META_HANDLE

// Marks every cached class layout as outdated: called whenever a superclass, a property's owner,
// type or index changes.
void structureChanged() noexcept;

namespace detail {
// Counts the changes of the metamodel's structure (see structureChanged); a class's layout kept at
// one count serves until the next.
extern std::atomic<std::uint64_t> g_layoutGeneration;
} // namespace detail

// A named metamodel element.
class ElementImpl_ : public ModelElement::Impl {
public:
    ElementImpl_(Model const& model, boost::uuids::uuid const& uuid, std::u16string name);
    ~ElementImpl_() override;

    meta::Class const& getMetaClass() const override;

    std::u16string const& getName() const noexcept { return m_name; }
    void setName(std::u16string name) { m_name = std::move(name); }

private:
    std::u16string m_name;
};

class PackageImpl : public ElementImpl_ {
public:
    PackageImpl(Model const& model, boost::uuids::uuid const& uuid, std::u16string name, std::u16string uri);
    meta::Class const& getMetaClass() const override;
    // Destroying a package destroys what it holds: nested packages, its types, their features.
    void doDestroy(bool first, bool second) override;

    std::u16string const& getUri() const noexcept { return m_uri; }
    void setUri(std::u16string uri) { m_uri = std::move(uri); }
    Package getParentPackage() const { return m_parent; }
    void setParentPackage(Package const& parent) { m_parent = parent; }

private:
    std::u16string m_uri;
    Package m_parent;
};

class TypeImpl : public ElementImpl_ {
public:
    using ElementImpl_::ElementImpl_;

    Package getOwningPackage() const { return m_owningPackage; }
    void setOwningPackage(Package const& package) { m_owningPackage = package; }
    // Whether this type is `other` or one of its subtypes.
    virtual bool conformsTo(Type const& other) const;
    // The dotted name: the owning packages' names and the type's own, joined by ".".
    std::u16string getQualifiedName() const;

private:
    Package m_owningPackage;
};

class StructuredTypeImpl : public TypeImpl {
public:
    using TypeImpl::TypeImpl;
};

// The builder factory of a class: a new builder of the class for a model.
using BuilderFactory = std::unique_ptr<ModelElement::Builder> (*)(Model const&);
// The collection factory of a type: a new empty collection for an owner's many-valued property.
using CollectionFactory = AbstractOwnedCollection* (*)(ModelElement const&, Property const&);

class ClassImpl : public StructuredTypeImpl {
public:
    ClassImpl(Model const& model, boost::uuids::uuid const& uuid, std::u16string name, std::string dottedName,
              bool isAbstract);
    meta::Class const& getMetaClass() const override;
    bool conformsTo(Type const& other) const override;

    std::string const& getDottedName() const noexcept { return m_dottedName; }
    bool isAbstract() const noexcept { return m_isAbstract; }
    void setIsAbstract(bool value) { m_isAbstract = value; }
    Class getSuperclass() const { return m_superclass; }
    // The superclass without a counted handle; null for a root class.
    ClassImpl const* superclassImpl() const noexcept { return m_superclass.get(); }
    void setSuperclass(Class const& superclass) {
        m_superclass = superclass;
        structureChanged();
    }

    // Own properties and operations, in the order they were given this class as owning type.
    std::vector<Property> const& getOwnedProperties() const noexcept { return m_properties; }
    std::vector<Operation> const& getOwnedOperations() const noexcept { return m_operations; }
    // Every property along the superclass chain, root first.
    std::vector<Property> getAllProperties() const;
    // What transactions need of the properties along the chain, without building a list: the highest
    // property index, and one bit per index below 64 of the many-valued properties whose values are
    // elements (collections that log their own changes).
    struct IndexLayout {
        std::size_t highestIndex = 0;
        std::uint64_t elementCollections = 0;
    };
    // Computed once and kept until the metamodel's structure changes: every recorded change asks
    // it, so the kept layout is read inline.
    IndexLayout getIndexLayout() const {
        if (m_layoutGeneration.load(std::memory_order_acquire) !=
            detail::g_layoutGeneration.load(std::memory_order_acquire))
            return computeIndexLayout();
        IndexLayout cached;
        cached.highestIndex = m_layoutHighest.load(std::memory_order_relaxed);
        cached.elementCollections = m_layoutCollections.load(std::memory_order_relaxed);
        return cached;
    }
    // A property of this class or a superclass by name; empty when there is none.
    Property getPropertyByName(std::u16string const& name) const;
    Operation getOperationByName(std::u16string const& name) const;
    // A builder of this class from its registered builder factory; null when it has none.
    std::unique_ptr<ModelElement::Builder> instantiateBuilder(Model const& model) const;

private:
    friend class PropertyImpl;
    friend class OperationImpl;

    // Walks the chain for the layout and keeps it at the current count.
    IndexLayout computeIndexLayout() const;

    std::string m_dottedName;
    bool m_isAbstract;
    Class m_superclass;
    mutable std::atomic<std::uint64_t> m_layoutGeneration{0};
    mutable std::atomic<std::size_t> m_layoutHighest{0};
    mutable std::atomic<std::uint64_t> m_layoutCollections{0};
    std::vector<Property> m_properties;
    std::vector<Operation> m_operations;
};

class PrimitiveTypeImpl : public TypeImpl {
public:
    using TypeImpl::TypeImpl;
    meta::Class const& getMetaClass() const override;
};

class EnumImpl : public TypeImpl {
public:
    using TypeImpl::TypeImpl;
    meta::Class const& getMetaClass() const override;

    PrimitiveType getUnderlyingType() const { return m_underlying; }
    void setUnderlyingType(PrimitiveType const& type) { m_underlying = type; }
    // The literals keyed by name (ordered by code unit).
    std::map<std::u16string, EnumLiteral> const& getLiterals() const noexcept { return m_literals; }
    EnumLiteral getLiteralByValue(std::int32_t value) const;
    EnumLiteral getLiteralByName(std::u16string const& name) const;
    EnumLiteral getLiteralByPublicId(std::u16string const& publicId) const;

private:
    friend class EnumLiteralImpl;
    std::map<std::u16string, EnumLiteral> m_literals;
    PrimitiveType m_underlying;
};

class EnumLiteralImpl : public ElementImpl_ {
public:
    EnumLiteralImpl(Model const& model, boost::uuids::uuid const& uuid, std::u16string name,
                    std::int32_t value);
    meta::Class const& getMetaClass() const override;

    std::int32_t getValue() const noexcept { return m_value; }
    boost::optional<std::u16string> const& getPublicId() const noexcept { return m_publicId; }
    void setPublicId(boost::optional<std::u16string> id) { m_publicId = std::move(id); }
    Enum getParentEnum() const { return m_parent; }
    // Files the literal under its name in the enumeration.
    void setParentEnum(Enum const& parent);

private:
    std::int32_t m_value;
    boost::optional<std::u16string> m_publicId;
    Enum m_parent;
};

class TypedElementImpl : public ElementImpl_ {
public:
    using ElementImpl_::ElementImpl_;

    Type getType() const { return m_type; }
    void setType(Type const& type) {
        m_type = type;
        structureChanged();
    }
    unsigned getLower() const noexcept { return m_lower; }
    void setLower(unsigned lower) { m_lower = lower; }
    unsigned getUpper() const noexcept { return m_upper; }
    void setUpper(unsigned upper) { m_upper = upper; }
    bool isOrdered() const noexcept { return m_ordered; }
    void setIsOrdered(bool value) { m_ordered = value; }

private:
    Type m_type;
    unsigned m_lower = 0;
    unsigned m_upper = 1;
    bool m_ordered = false;
};

class PropertyImpl : public TypedElementImpl {
public:
    PropertyImpl(Model const& model, boost::uuids::uuid const& uuid, std::u16string name, ValueFlags kind,
                 bool containment);
    meta::Class const& getMetaClass() const override;

    ValueFlags getValueKind() const noexcept { return m_kind; }
    bool isSingleValued() const noexcept { return m_kind == 1; }
    bool isContainment() const noexcept { return m_containment; }
    bool isUnique() const noexcept { return m_unique; }
    void setIsUnique(bool value) { m_unique = value; }
    bool isTransient() const noexcept { return m_transient; }
    void setIsTransient(bool value) { m_transient = value; }
    bool isDerived() const noexcept { return m_derived; }
    void setIsDerived(bool value) { m_derived = value; }
    bool isPublicAccessor() const noexcept { return m_publicAccessor; }
    void setIsPublicAccessor(bool value) { m_publicAccessor = value; }
    bool isPublicMutator() const noexcept { return m_publicMutator; }
    void setIsPublicMutator(bool value) { m_publicMutator = value; }
    bool isQualificationUnique() const noexcept { return m_qualificationUnique; }
    void setIsQualificationUnique(bool value) { m_qualificationUnique = value; }
    // Whether setDefaultValue was called, and the optional text it was given.
    bool hasDefaultValue() const noexcept { return m_hasDefault; }
    boost::optional<std::u16string> const& getDefaultValue() const noexcept { return m_default; }
    void setDefaultValue(boost::optional<std::u16string> text);
    // The 1-based index along the owning class's chain; 0 for none (derived properties).
    std::size_t getIndex() const noexcept { return m_index; }
    void setIndex(std::size_t index) {
        m_index = index;
        structureChanged();
    }
    StructuredType getOwningType() const { return m_owningType; }
    // Adds the property to the owning class's own properties.
    void setOwningType(StructuredType const& owner);
    Property getOpposite() const { return m_opposite; }
    void setOpposite(Property const& opposite) { m_opposite = opposite; }

private:
    ValueFlags m_kind;
    bool m_containment;
    bool m_unique = false;
    bool m_transient = false;
    bool m_derived = false;
    bool m_publicAccessor = true;
    bool m_publicMutator = true;
    bool m_qualificationUnique = false;
    bool m_hasDefault = false;
    boost::optional<std::u16string> m_default;
    std::size_t m_index = 0;
    StructuredType m_owningType;
    Property m_opposite;
};

class OperationImpl : public TypedElementImpl {
public:
    OperationImpl(Model const& model, boost::uuids::uuid const& uuid, std::u16string name);
    ~OperationImpl() override;
    meta::Class const& getMetaClass() const override;

    StructuredType getOwningType() const { return m_owningType; }
    void setOwningType(StructuredType const& owner);
    bool isAbstract() const noexcept { return m_abstract; }
    void setIsAbstract(bool value) { m_abstract = value; }
    bool isStatic() const noexcept { return m_static; }
    void setIsStatic(bool value) { m_static = value; }
    bool isPublic() const noexcept { return m_public; }
    void setIsPublic(bool value) { m_public = value; }
    bool isEvent() const noexcept { return m_event; }
    void setIsEvent(bool value) { m_event = value; }
    std::vector<Argument> const& getArguments() const noexcept { return m_arguments; }
    AbstractMethodInvoker* getInvoker() const noexcept { return m_invoker.get(); }
    void setInvoker(std::unique_ptr<AbstractMethodInvoker> invoker);

private:
    friend class ArgumentImpl;
    StructuredType m_owningType;
    bool m_abstract = false;
    bool m_static = false;
    bool m_public = true;
    bool m_event = false;
    std::vector<Argument> m_arguments;
    std::unique_ptr<AbstractMethodInvoker> m_invoker;
};

class ArgumentImpl : public TypedElementImpl {
public:
    using TypedElementImpl::TypedElementImpl;
    meta::Class const& getMetaClass() const override;

    bool isInput() const noexcept { return m_input; }
    void setIsInput(bool value) { m_input = value; }
    Operation getOperation() const { return m_operation; }
    // Appends the argument to the operation's arguments.
    void setOperation(Operation const& operation);

private:
    bool m_input = false;
    Operation m_operation;
};

// Carries out an operation on a target element with boxed arguments.
class AbstractMethodInvoker {
public:
    virtual ~AbstractMethodInvoker();
    virtual boost::optional<Value> invoke(ModelElement::Impl* target,
                                          std::vector<Value> const& arguments) const = 0;
};

namespace internal {
// The primitive type registered under `name`, or an empty handle.
PrimitiveType getPrimitiveTypeFromMetaRegistry(char16_t const* name);
} // namespace internal

// --- handle operations, now that every implementation class is complete --------------------------

#define VELM_META_HANDLE_BODY(Name, Base)                                                                    \
    inline Name::Name(Impl* impl) noexcept                                                                   \
        : Base(impl) {}                                                                                      \
    inline Name::Impl* Name::get() const noexcept {                                                          \
        return static_cast<Impl*>(m_impl);                                                                   \
    }

inline Element::Element(Impl* impl) noexcept
    : HandleBase(impl) {}
inline Element::Impl* Element::get() const noexcept {
    return static_cast<Impl*>(m_impl);
}
VELM_META_HANDLE_BODY(Package, Element)
VELM_META_HANDLE_BODY(Type, Element)
VELM_META_HANDLE_BODY(StructuredType, Type)
VELM_META_HANDLE_BODY(Class, StructuredType)
VELM_META_HANDLE_BODY(PrimitiveType, Type)
VELM_META_HANDLE_BODY(Enum, Type)
VELM_META_HANDLE_BODY(EnumLiteral, Element)
VELM_META_HANDLE_BODY(TypedElement, Element)
VELM_META_HANDLE_BODY(Property, TypedElement)
VELM_META_HANDLE_BODY(Operation, TypedElement)
VELM_META_HANDLE_BODY(Argument, TypedElement)
#undef VELM_META_HANDLE_BODY

} // namespace velm::meta

namespace velm::internal {
bool isEnumType(meta::Type const& type);
}
