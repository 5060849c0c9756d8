// The metamodel element implementations: names, packages, types and their conformance, classes with
// their superclass chains, enumerations with their literals, properties, operations and arguments.

#include "velm/meta/Meta.hpp"

#include "velm/Errors.hpp"
#include "velm/Model.hpp"
#include "velm/meta/Registry.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace velm::meta {

// Defined with the registry: the metaclass of each metamodel kind, and the root metaclass.
namespace detail {
Class const& bootstrapMetaClass(int kind);
// Defined at the end of this file; declared this early because Package::create calls it.
void announceCreated(ModelElement::Impl* element);
} // namespace detail

namespace {

// The positions of the metaclasses in the registry's bootstrap table (see Registry.cpp).
enum : int {
    // The enumerators count up from 0 (KIND_ELEMENT is 0, KIND_ROOT is 12) and are passed as plain
    // ints, so their order is a contract with the table: one inserted in the middle shifts every
    // later kind onto another metaclass.
    KIND_ELEMENT,
    KIND_PACKAGE,
    KIND_TYPE,
    KIND_STRUCTURED_TYPE,
    KIND_CLASS,
    KIND_PRIMITIVE_TYPE,
    KIND_ENUM,
    KIND_ENUM_LITERAL,
    KIND_TYPED_ELEMENT,
    KIND_PROPERTY,
    KIND_OPERATION,
    KIND_ARGUMENT,
    KIND_ROOT,
};

// Visits `start` and its superclasses, most derived first, until `visit` returns true. A chain that
// loops back on itself (a misconfigured metamodel) ends at the first repetition.
//
// The walk takes no counted handles and, for chains of usual depth, allocates nothing: the classes
// seen so far sit in a small array on the stack, and only a deeper chain spills into a vector.
template <class F>
bool walkChain(ClassImpl const* start, F&& visit) {
    constexpr std::size_t inlineDepth = 16;
    ClassImpl const* seen[inlineDepth];
    std::size_t depth = 0;
    std::vector<ClassImpl const*> deeper;
    for (ClassImpl const* current = start; current != nullptr; current = current->superclassImpl()) {
        // Only filled slots may be searched: at depth 3 the end is seen + 3, at depth 20 it stays
        // at seen + 16 and the other four classes are in `deeper`.
        ClassImpl const** const seenEnd = seen + std::min(depth, inlineDepth);
        // Both stores are searched before the visit, so no class is visited twice. For A -> B -> A
        // the visitor sees A and B, and the answer is false, just as for a chain that ends without
        // a match.
        if (std::find(seen, seenEnd, current) != seenEnd ||
            std::find(deeper.begin(), deeper.end(), current) != deeper.end())
            return false;
        if (depth < inlineDepth)
            seen[depth] = current;
        else
            deeper.push_back(current);
        ++depth;
        if (visit(current))
            return true;
    }
    return false;
}

// Removes every entry for `impl`, compared by address and not by name; a list without it stays as
// it is. The entry may be the last handle on the element, so the setters below hold a handle of
// their own before they call this.
template <class Handle>
void eraseHandle(std::vector<Handle>& list, ModelElement::Impl const* impl) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [impl](Handle const& entry) { return entry.elementImpl() == impl; }),
               list.end());
}

// Lets the setters be called again with the same owner without listing the element twice.
template <class Handle>
bool containsHandle(std::vector<Handle> const& list, ModelElement::Impl const* impl) {
    return std::any_of(list.begin(), list.end(),
                       [impl](Handle const& entry) { return entry.elementImpl() == impl; });
}

} // namespace

// --- metaclasses of the handles -----------------------------------------------------------------

Class const& Element::metaClass() {
    // The getMetaClass of the matching Impl class forwards to this function, as the ones below
    // serve theirs, so each type names its table position in one place.
    return detail::bootstrapMetaClass(KIND_ELEMENT);
}
Class const& Package::metaClass() {
    return detail::bootstrapMetaClass(KIND_PACKAGE);
}
Class const& Type::metaClass() {
    return detail::bootstrapMetaClass(KIND_TYPE);
}
Class const& StructuredType::metaClass() {
    return detail::bootstrapMetaClass(KIND_STRUCTURED_TYPE);
}
Class const& Class::metaClass() {
    return detail::bootstrapMetaClass(KIND_CLASS);
}
Class const& PrimitiveType::metaClass() {
    return detail::bootstrapMetaClass(KIND_PRIMITIVE_TYPE);
}
Class const& Enum::metaClass() {
    return detail::bootstrapMetaClass(KIND_ENUM);
}
Class const& EnumLiteral::metaClass() {
    return detail::bootstrapMetaClass(KIND_ENUM_LITERAL);
}
Class const& TypedElement::metaClass() {
    return detail::bootstrapMetaClass(KIND_TYPED_ELEMENT);
}
Class const& Property::metaClass() {
    return detail::bootstrapMetaClass(KIND_PROPERTY);
}
Class const& Operation::metaClass() {
    return detail::bootstrapMetaClass(KIND_OPERATION);
}
Class const& Argument::metaClass() {
    return detail::bootstrapMetaClass(KIND_ARGUMENT);
}

// Creates a package with an empty name and an empty URI. A null model is refused before anything
// is built.
Package Package::create(Model const& model, boost::uuids::uuid const& uuid) {
    if (!model)
        reportException(messages::CannotCreateWithoutModel());
    // The handle must exist before the announcement: announceCreated makes and drops a handle of
    // its own, which would otherwise be the only one and take the new package with it.
    Package package(new PackageImpl(model, uuid, std::u16string(), std::u16string()));
    detail::announceCreated(package.get());
    return package;
}

// --- elements and packages ----------------------------------------------------------------------

ElementImpl_::ElementImpl_(Model const& model, boost::uuids::uuid const& uuid, std::u16string name)
    : ModelElement::Impl(model, uuid)
    , m_name(std::move(name)) {
    // Metamodel elements are meant to be shared between threads wherever they are built.
    m_sharedCount = true;
}

ElementImpl_::~ElementImpl_() = default;

Class const& ElementImpl_::getMetaClass() const {
    return Element::metaClass();
}

PackageImpl::PackageImpl(Model const& model, boost::uuids::uuid const& uuid, std::u16string name,
                         std::u16string uri)
    : ElementImpl_(model, uuid, std::move(name))
    , m_uri(std::move(uri)) {}

Class const& PackageImpl::getMetaClass() const {
    return Package::metaClass();
}

// Destroys what the package contains along with it: its direct subpackages, its types, and the
// properties, operations, arguments and literals of those types. Contents are found by their link
// to the package, so each call goes through all elements of the model.
void PackageImpl::doDestroy(bool first, bool second) {
    ElementImpl_::doDestroy(first, second);
    if (m_model == nullptr)
        return;
    // Packages whose destruction is under way on this thread: a parent chain that loops back
    // must not destroy them again while they are still alive.
    thread_local std::vector<PackageImpl const*> underWay;
    if (std::find(underWay.begin(), underWay.end(), this) != underWay.end())
        return;
    // The contents are gathered first and destroyed afterwards, because destroying them may change
    // the very lists that are read here. The handles keep the gathered elements in memory until
    // the loop is over.
    std::vector<ModelElement> owned;
    for (ModelElement const& element : m_model->doFetchAllElements()) {
        ModelElement::Impl* const impl = element.impl();
        if (auto* package = dynamic_cast<PackageImpl*>(impl)) {
            // Only direct children are taken; a subpackage gathers its own contents when its turn
            // comes. The first test keeps a package that is its own parent out of its own list.
            if (package != this && package->getParentPackage().get() == this)
                owned.push_back(element);
            continue;
        }
        // Anything that is neither a package nor a type, such as a property, is passed over here
        // and reached through the type that lists it.
        auto* type = dynamic_cast<TypeImpl*>(impl);
        if (type == nullptr || type->getOwningPackage().get() != this)
            continue;
        owned.push_back(element);
        if (auto* cls = dynamic_cast<ClassImpl*>(type)) {
            for (Property const& property : cls->getOwnedProperties())
                owned.push_back(property.element());
            for (Operation const& operation : cls->getOwnedOperations()) {
                owned.push_back(operation.element());
                for (Argument const& argument : operation->getArguments())
                    owned.push_back(argument.element());
            }
        } else if (auto* enumeration = dynamic_cast<EnumImpl*>(type)) {
            for (auto const& [name, literal] : enumeration->getLiterals())
                owned.push_back(literal.element());
        }
    }
    // Marked only after the gathering, so an exception up there leaves no mark behind.
    underWay.push_back(this);
    try {
        for (ModelElement const& element : owned)
            if (element.impl() != nullptr)
                element->destroyRecursively(false, false, false);
    } catch (...) {
        // Without this, a failed destruction would leave the package marked, and a later attempt
        // on this thread would return early. Nested packages remove their own marks, so the last
        // entry is this one again.
        underWay.pop_back();
        throw;
    }
    underWay.pop_back();
}

// --- types --------------------------------------------------------------------------------------

bool TypeImpl::conformsTo(Type const& other) const {
    // A type that is not a class conforms to itself alone, by identity. An empty handle gives
    // null, which never equals `this`, so the answer is false.
    return other.get() == this;
}

// Joins the names of the enclosing packages and the type with dots. The parts are gathered from
// the inside out and written in reverse: type C in package b in package a gives the parts C, b, a
// and the result "a.b.C".
std::u16string TypeImpl::getQualifiedName() const {
    std::vector<std::u16string const*> parts{&getName()};
    std::vector<PackageImpl const*> seen;
    for (PackageImpl const* package = m_owningPackage.get(); package != nullptr;
         package = package->getParentPackage().get()) {
        // A parent chain that loops back ends here, with each package named once.
        if (std::find(seen.begin(), seen.end(), package) != seen.end())
            break;
        seen.push_back(package);
        // A root package commonly has an empty name; it adds no segment.
        if (!package->getName().empty())
            parts.push_back(&package->getName());
    }
    std::u16string result;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (!result.empty())
            result += u'.';
        result += **part;
    }
    return result;
}

ClassImpl::ClassImpl(Model const& model, boost::uuids::uuid const& uuid, std::u16string name,
                     std::string dottedName, bool isAbstract)
    : StructuredTypeImpl(model, uuid, std::move(name))
    , m_dottedName(std::move(dottedName))
    , m_isAbstract(isAbstract) {}

Class const& ClassImpl::getMetaClass() const {
    return Class::metaClass();
}

// The walk starts at the class itself, so a class conforms to itself and to each of its
// superclasses. An empty handle matches nothing.
bool ClassImpl::conformsTo(Type const& other) const {
    ModelElement::Impl const* target = other.elementImpl();
    if (target == nullptr)
        return false;
    return walkChain(this, [target](ClassImpl const* current) { return current == target; });
}

// Lists inherited properties first: with C below B below A, the result holds A's, then B's, then
// C's, each in the order of its class's list. A name declared at two levels appears twice, whereas
// getPropertyByName answers only the most derived one.
std::vector<Property> ClassImpl::getAllProperties() const {
    std::vector<ClassImpl const*> chain;
    walkChain(this, [&chain](ClassImpl const* current) {
        chain.push_back(current);
        return false;
    });
    std::vector<Property> result;
    for (auto level = chain.rbegin(); level != chain.rend(); ++level)
        result.insert(result.end(), (*level)->m_properties.begin(), (*level)->m_properties.end());
    return result;
}

// Starts above a class's count of 0, so that no layout is taken as kept before it is computed.
std::atomic<std::uint64_t> detail::g_layoutGeneration{1};

// One counter serves all classes, so a change to one class also outdates the layouts kept by its
// subclasses, without having to find them.
void structureChanged() noexcept {
    detail::g_layoutGeneration.fetch_add(1, std::memory_order_acq_rel);
}

ClassImpl::IndexLayout ClassImpl::computeIndexLayout() const {
    // Read before the walk: if the structure changes meanwhile, the result is kept under the older
    // number and does not pass for current.
    std::uint64_t const generation = detail::g_layoutGeneration.load(std::memory_order_acquire);
    IndexLayout layout;
    walkChain(this, [&layout](ClassImpl const* current) {
        for (Property const& property : current->m_properties) {
            std::size_t const index = property->getIndex();
            layout.highestIndex = std::max(layout.highestIndex, index);
            Type const type = property->getType();
            // Marks many-valued properties whose type is a class, one bit per index: index 5 sets
            // the value 32. Indexes from 64 on have no bit. The model's undo log relies on this:
            // for a marked property it notes the announcement only, since such a collection logs
            // its own changes, while other values are saved.
            if (index < 64 && !property->isSingleValued() &&
                dynamic_cast<ClassImpl const*>(type.elementImpl()))
                layout.elementCollections |= std::uint64_t{1} << index;
        }
        return false;
    });
    m_layoutHighest.store(layout.highestIndex, std::memory_order_relaxed);
    m_layoutCollections.store(layout.elementCollections, std::memory_order_relaxed);
    // Stored last and with release order: a thread that reads this number with acquire order also
    // sees the two values stored before it.
    m_layoutGeneration.store(generation, std::memory_order_release);
    return layout;
}

// The walk goes from the most derived class upwards, so a property hides one of the same name in a
// superclass. The handle is empty when no level has the name.
Property ClassImpl::getPropertyByName(std::u16string const& name) const {
    Property found;
    walkChain(this, [&](ClassImpl const* current) {
        for (Property const& property : current->m_properties) {
            if (property->getName() == name) {
                found = property;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Matches by name alone: among operations of one name, the first in the most derived class that
// has one wins, whatever their arguments.
Operation ClassImpl::getOperationByName(std::u16string const& name) const {
    Operation found;
    walkChain(this, [&](ClassImpl const* current) {
        for (Operation const& operation : current->m_operations) {
            if (operation->getName() == name) {
                found = operation;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Answers null when no factory is registered for this class; Model::Impl::createProxy turns that
// into an InvalidValue error.
std::unique_ptr<ModelElement::Builder> ClassImpl::instantiateBuilder(Model const& model) const {
    BuilderFactory const factory =
        MetaRegistry::getInstance().getBuilderFactory(Type(const_cast<ClassImpl*>(this)));
    if (factory == nullptr)
        return nullptr;
    return factory(model);
}

Class const& PrimitiveTypeImpl::getMetaClass() const {
    return PrimitiveType::metaClass();
}

// --- enumerations -------------------------------------------------------------------------------

Class const& EnumImpl::getMetaClass() const {
    return Enum::metaClass();
}

// Values need not be unique: of several literals with the same value, the first in the map's order
// is returned.
EnumLiteral EnumImpl::getLiteralByValue(std::int32_t value) const {
    for (auto const& [name, literal] : m_literals) {
        if (literal->getValue() == value)
            return literal;
    }
    return EnumLiteral();
}

// Searches by the map's key, which is the name the literal had when setParentEnum entered it.
EnumLiteral EnumImpl::getLiteralByName(std::u16string const& name) const {
    auto const found = m_literals.find(name);
    return found == m_literals.end() ? EnumLiteral() : found->second;
}

EnumLiteral EnumImpl::getLiteralByPublicId(std::u16string const& publicId) const {
    for (auto const& [name, literal] : m_literals) {
        // A literal without a public id never matches, not even an empty search text.
        if (literal->getPublicId() && *literal->getPublicId() == publicId)
            return literal;
    }
    return EnumLiteral();
}

EnumLiteralImpl::EnumLiteralImpl(Model const& model, boost::uuids::uuid const& uuid, std::u16string name,
                                 std::int32_t value)
    : ElementImpl_(model, uuid, std::move(name))
    , m_value(value) {}

Class const& EnumLiteralImpl::getMetaClass() const {
    return EnumLiteral::metaClass();
}

// Moves the literal from its old enumeration to `parent`; an empty parent only detaches it. In the
// new map it takes the place of any literal with the same name.
void EnumLiteralImpl::setParentEnum(Enum const& parent) {
    // Keep this literal alive while it leaves its old enumeration's map.
    EnumLiteral const self(this);
    if (m_parent && m_parent != parent) {
        // Looked up by identity rather than by name, since the entry under this name may belong to
        // another literal by now.
        auto& literals = m_parent->m_literals;
        for (auto entry = literals.begin(); entry != literals.end(); ++entry) {
            if (entry->second.get() == this) {
                literals.erase(entry);
                break;
            }
        }
    }
    m_parent = parent;
    if (parent)
        parent->m_literals.insert_or_assign(getName(), self);
}

// --- properties, operations, arguments ----------------------------------------------------------

PropertyImpl::PropertyImpl(Model const& model, boost::uuids::uuid const& uuid, std::u16string name,
                           ValueFlags kind, bool containment)
    : TypedElementImpl(model, uuid, std::move(name))
    , m_kind(kind)
    , m_containment(containment) {}

Class const& PropertyImpl::getMetaClass() const {
    return Property::metaClass();
}

void PropertyImpl::setDefaultValue(boost::optional<std::u16string> text) {
    // Set even when `text` is none, so that a default of "no value" differs from having no
    // default.
    m_hasDefault = true;
    m_default = std::move(text);
}

// Keeps both sides of the link in step: the property's owner and the class's list. An empty owner
// detaches the property, as the rollback below does.
void PropertyImpl::setOwningType(StructuredType const& owner) {
    structureChanged();
    Property const self(this);
    if (m_owningType == owner) {
        // Set again: only make sure the class lists it once.
        if (auto* cls = dynamic_cast<ClassImpl*>(owner.get());
            cls && !containsHandle(cls->m_properties, this))
            cls->m_properties.push_back(self);
        return;
    }
    // An owner need not be a class, and only classes list properties here; for an empty handle or
    // another structured type the cast gives null and no list is touched.
    if (auto* old = dynamic_cast<ClassImpl*>(m_owningType.get()))
        eraseHandle(old->m_properties, this);
    m_owningType = owner;
    if (auto* cls = dynamic_cast<ClassImpl*>(owner.get()))
        cls->m_properties.push_back(self);
}

OperationImpl::OperationImpl(Model const& model, boost::uuids::uuid const& uuid, std::u16string name)
    : TypedElementImpl(model, uuid, std::move(name)) {}

OperationImpl::~OperationImpl() = default;

Class const& OperationImpl::getMetaClass() const {
    return Operation::metaClass();
}

// Works as the property's setter does, but does not outdate the index layouts, which are computed
// from properties alone.
void OperationImpl::setOwningType(StructuredType const& owner) {
    Operation const self(this);
    if (m_owningType == owner) {
        if (auto* cls = dynamic_cast<ClassImpl*>(owner.get());
            cls && !containsHandle(cls->m_operations, this))
            cls->m_operations.push_back(self);
        return;
    }
    if (auto* old = dynamic_cast<ClassImpl*>(m_owningType.get()))
        eraseHandle(old->m_operations, this);
    m_owningType = owner;
    if (auto* cls = dynamic_cast<ClassImpl*>(owner.get()))
        cls->m_operations.push_back(self);
}

// Takes ownership and ends the previous invoker; null leaves the operation without one.
void OperationImpl::setInvoker(std::unique_ptr<AbstractMethodInvoker> invoker) {
    m_invoker = std::move(invoker);
}

Class const& ArgumentImpl::getMetaClass() const {
    return Argument::metaClass();
}

// Arguments are listed in the order in which they are attached. One that moves to another
// operation goes to the end of that list, while setting the same operation again keeps its place.
void ArgumentImpl::setOperation(Operation const& operation) {
    Argument const self(this);
    if (m_operation == operation) {
        if (operation && !containsHandle(operation->m_arguments, this))
            operation->m_arguments.push_back(self);
        return;
    }
    if (m_operation)
        eraseHandle(m_operation->m_arguments, this);
    m_operation = operation;
    if (operation)
        operation->m_arguments.push_back(self);
}

AbstractMethodInvoker::~AbstractMethodInvoker() = default;

// --- creation bookkeeping -------------------------------------------------------------------------

namespace detail {

// Cuts the links of a metamodel element whose creation was rolled back: it leaves the lists of the
// elements that survive (a committed class no longer lists a property that never came to be), and the
// counted links between elements created together no longer keep each other in memory.
void unlinkMetaElement(ModelElement::Impl* element) {
    // The order of the casts matters: classes and enumerations are types too, so the general type
    // branch must come after theirs, or only their package link would be cut. A null element
    // matches no branch.
    if (auto* property = dynamic_cast<PropertyImpl*>(element)) {
        property->setOwningType(StructuredType());
        // The opposite is cleared only while it still points back here; one that has since been
        // paired with another property keeps that link.
        if (Property const opposite = property->getOpposite();
            opposite && opposite->getOpposite().get() == property)
            opposite->setOpposite(Property());
        property->setOpposite(Property());
        property->setType(Type());
    } else if (auto* operation = dynamic_cast<OperationImpl*>(element)) {
        operation->setOwningType(StructuredType());
        // A copy, because each setOperation call below removes the argument from the operation's
        // own list, which must not change under the loop.
        std::vector<Argument> const arguments = operation->getArguments();
        for (Argument const& argument : arguments)
            argument->setOperation(Operation());
        operation->setType(Type());
        operation->setInvoker(nullptr);
    } else if (auto* argument = dynamic_cast<ArgumentImpl*>(element)) {
        argument->setOperation(Operation());
        argument->setType(Type());
    } else if (auto* cls = dynamic_cast<ClassImpl*>(element)) {
        // Copied for the same reason: every owned property takes itself out of the class's list.
        std::vector<Property> const properties = cls->getOwnedProperties();
        for (Property const& owned : properties)
            owned->setOwningType(StructuredType());
        std::vector<Operation> const operations = cls->getOwnedOperations();
        for (Operation const& owned : operations)
            owned->setOwningType(StructuredType());
        cls->setSuperclass(Class());
        cls->setOwningPackage(Package());
    } else if (auto* enumeration = dynamic_cast<EnumImpl*>(element)) {
        // The literals are gathered first, since setParentEnum erases from the map that this loop
        // walks.
        std::vector<EnumLiteral> literals;
        for (auto const& [name, literal] : enumeration->getLiterals())
            literals.push_back(literal);
        for (EnumLiteral const& literal : literals)
            literal->setParentEnum(Enum());
        enumeration->setUnderlyingType(PrimitiveType());
        enumeration->setOwningPackage(Package());
    } else if (auto* literal = dynamic_cast<EnumLiteralImpl*>(element)) {
        literal->setParentEnum(Enum());
    } else if (auto* type = dynamic_cast<TypeImpl*>(element)) {
        type->setOwningPackage(Package());
    } else if (auto* package = dynamic_cast<PackageImpl*>(element)) {
        package->setParentPackage(Package());
    }
}

// Tells the element that it was created and registers its unlinking with the model. Outside a
// recorded transaction onRollback drops the closure at once, so the links then stay.
void announceCreated(ModelElement::Impl* element) {
    element->notifyCreated();
    if (element->m_model != nullptr) {
        // The closure's copy of this handle keeps the element in memory until the rollback has run
        // it or the outermost transaction ends, so unlinkMetaElement never meets a freed element.
        HandleBase const handle(element);
        element->m_model->onRollback([handle]() { unlinkMetaElement(handle.elementImpl()); });
    }
}

} // namespace detail

} // namespace velm::meta

namespace velm {

meta::Class const& ModelElement::metaClass() {
    return meta::detail::bootstrapMetaClass(meta::KIND_ROOT);
}

namespace internal {
// An empty handle is no enumeration: the cast of null gives null.
bool isEnumType(meta::Type const& type) {
    return dynamic_cast<meta::EnumImpl const*>(type.get()) != nullptr;
}
} // namespace internal

} // namespace velm
