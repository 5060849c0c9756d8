#pragma once

// The scripting classes of the model classes: one scheme for all 51. A class's definition is a list
// of members, each one a rule of this file chosen by the member's kind (written by the generator
// from the description); the rules hold the behaviour once:
// - properties: element, string, unsigned 64-bit, unsigned 32-bit, double, enumeration, element
//   collection and primitive collection;
// - the constructor, the createInto<Prop> methods, "StaticMetaClass" and the methods of the
//   metamodel operations;
// - the class info and its release of bound objects.
//
// What the scheme guarantees beyond the host's own checks:
// - Every method checks its input count before it reads an input: no model gives
//   "CannotCreateWithoutModel", no self "KORVA:class" / "InvalidHandle".
// - A setter refuses an object that is bound to no element of the property's class (a subclass is
//   accepted) with "CannotCastIncompatibleTypes"; an empty array clears the property.
// - An enumeration setter refuses an empty array and an object of another class with
//   "CannotCastIncompatibleTypes" and a value that no literal carries with "InvalidValue".
// - Strings keep every code unit, embedded NULs included.
// - createInto<Prop> creates and attaches in one transaction: a child of the wrong class or a failed
//   attach leaves the property and the model as they were.

#include "scripting/Enumerations.hpp"
#include "scripting/Interned.hpp"

#include <kobs/Factory.hpp>
#include <velm/Collections.hpp>
#include <velm/Errors.hpp>
#include <velm/Model.hpp>
#include <velm/ModelElement.hpp>
#include <velm/kbi/HostClasses.hpp>
#include <velm/meta/Meta.hpp>

#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace velm::kbi::detail {

// The number of elements of a host array: the product of its dimensions (0 for a null array).
std::size_t getElementCount(kvaArray_tag const* array);
// Whether the host array is a struct array.
bool isStruct(kvaArray_tag const* array);
// The UUID that a host text (characters or a "string" scalar) spells; none for anything else.
boost::optional<boost::uuids::uuid> extractUuid(kvaArray_tag const* array);
// A builder of `cls` in `model` holding the fields of element `index` of a struct array, each a
// property of the class by name. "InvalidValue" for an index beyond the struct, an unknown field, a
// value of the wrong kind or a class without builder.
std::unique_ptr<ModelElement::Builder> createBuilderFromStruct(kvaArray_tag const* structs, std::size_t index,
                                                               Model const& model, meta::Class const& cls);
// The same, for the first of the struct's elements whatever their number.
std::unique_ptr<ModelElement::Builder> createBuilderFromStructFirst(kvaArray_tag const* structs,
                                                                    std::size_t index, Model const& model,
                                                                    meta::Class const& cls);

} // namespace velm::kbi::detail

namespace sequencediagram::lang::syntax::kbi {

using kobs::factory::impl::Invoker;

// --- shared steps (ElementClasses.cpp) -----------------------------------------------------------

[[noreturn]] void raiseInvalidValue();
[[noreturn]] void raiseInvalidHandle();
[[noreturn]] void raiseCannotCreateWithoutModel();
[[noreturn]] void raiseCannotCast(std::string const& dottedName);

// The interned dotted name of a metaclass (the null name when it has none).
kobs::KOBInterned dottedNameOf(velm::meta::Class const& cls);
// The native object bound to the first object of the array under `className`; null for an empty
// array, an array of no objects, or nothing bound.
void* boundObject(kvaArray_tag const* array, kobs::KOBInterned className);
// The host object of an element, announced under its own class (`declared` for an empty one); a new
// binding holds one reference.
kvaArray_tag* announceElement(velm::ModelElement const& element, velm::meta::Class const& declared);
// The host object of a collection under the class name its kind gives; a new binding holds one
// reference on the collection's owner.
kvaArray_tag* announceCollection(velm::ReferenceCollection const* collection);
kvaArray_tag* announceCollection(velm::AbstractPrimitiveCollection const* collection);
// The host string of a text, every code unit kept.
kvaArray_tag* hostString(std::u16string const& text);
// A builder and a UUID for a child made by createInto<Prop> from its optional inputs.
struct ChildRecipe {
    std::unique_ptr<velm::ModelElement::Builder> builder;
    boost::uuids::uuid uuid;
};
ChildRecipe childRecipe(int inputCount, kvaArray_tag** inputs, velm::Model const& model,
                        velm::meta::Class const& cls);
// The element that a constructor makes from its inputs (the model first); the caller binds it.
velm::ModelElement constructElement(int inputCount, kvaArray_tag** inputs, velm::meta::Class const& cls);
// Binds a constructed element to the object under construction.
void bindConstructed(velm::ModelElement const& element, velm::meta::Class const& cls, kvaArray_tag** outputs);
// A method's single result: the output count becomes 1, and the result is made and stored only when
// the host gave an output array.
template <class Make>
void deliver(int* outputCount, kvaArray_tag** outputs, Make const& make) {
    if (outputCount != nullptr)
        *outputCount = 1;
    if (outputs != nullptr)
        outputs[0] = make();
}

// --- finding bound elements ----------------------------------------------------------------------

// The element of class C bound to a host object, with one reference; empty when none is bound.
template <class C>
C getSelf(kobs::KOBInterface const* self) {
    void* const native = self != nullptr ? self->getBoundObject(dottedNameOf(C::metaClass())) : nullptr;
    return C(dynamic_cast<typename C::Impl*>(static_cast<velm::ModelElement::Impl*>(native)));
}

// The element of class V bound to the first object of a host array, with one reference; empty for an
// empty array or when nothing of class V is bound.
template <class V>
V getFromArray(kvaArray_tag const* const* array) {
    if (array == nullptr)
        return V();
    void* const native = boundObject(*array, dottedNameOf(V::metaClass()));
    return V(dynamic_cast<typename V::Impl*>(static_cast<velm::ModelElement::Impl*>(native)));
}

// The self of a method: input 0 bound to a live element of class C, else "InvalidHandle".
template <class C>
C methodSelf(int inputCount, kvaArray_tag** inputs) {
    if (inputCount < 1 || inputs == nullptr)
        raiseInvalidHandle();
    C self = getFromArray<C>(&inputs[0]);
    if (!self)
        raiseInvalidHandle();
    return self;
}

// --- property kinds ------------------------------------------------------------------------------
// Each kind reads the model's value through Get and writes it through Set (member functions of
// C::Impl) and converts it from and to the host's form.

// A single element of class V.
template <class C, class V, auto Get, auto Set = nullptr>
struct ElementProperty {
    static char const* typeName() { return V::metaClass()->getDottedName().c_str(); }
    static kvaArray_tag* get(typename C::Impl& self) {
        return announceElement((self.*Get)(), V::metaClass());
    }
    static void set(typename C::Impl& self, kvaArray_tag const* value) {
        V const element = getFromArray<V>(&value);
        if (!element && velm::kbi::detail::getElementCount(value) != 0)
            raiseCannotCast(V::metaClass()->getDottedName());
        (self.*Set)(element);
    }
};

template <class C, auto Get, auto Set = nullptr>
struct StringProperty {
    static char const* typeName() { return "KobsFactoryString scalar"; }
    static kvaArray_tag* get(typename C::Impl& self) { return hostString((self.*Get)()); }
    static void set(typename C::Impl& self, kvaArray_tag const* value) {
        (self.*Set)(kobs::factory::extractString(value));
    }
};

// A transaction on the model of `self`; "InvalidHandle" for an element in no model.
velm::Transaction beginChange(velm::ModelElement::Impl const& self, bool flag);

// A neighbour in a fragment list (next, previous): the element kind, where one write is one
// transaction of its own, and a fragment that already has a parent is no new member.
void checkNewListMember(velm::ModelElement const& fragment, bool hasParent);

template <class C, class V, auto Get, auto Set>
struct LinkProperty {
    static char const* typeName() { return ElementProperty<C, V, Get, Set>::typeName(); }
    static kvaArray_tag* get(typename C::Impl& self) { return ElementProperty<C, V, Get, Set>::get(self); }
    static void set(typename C::Impl& self, kvaArray_tag const* value) {
        velm::Transaction transaction = beginChange(self, true);
        V const element = getFromArray<V>(&value);
        checkNewListMember(element, element && element->hasParent());
        ElementProperty<C, V, Get, Set>::set(self, value);
        transaction.commit();
    }
};

// The host's number classes of the numeric kinds.
template <class T>
struct NumberKind;
template <>
struct NumberKind<unsigned long> {
    static constexpr int classId = kvaUINT64_CLASS;
    static constexpr char const typeName[] = "uint64 scalar";
};
template <>
struct NumberKind<unsigned int> {
    static constexpr int classId = kvaUINT32_CLASS;
    static constexpr char const typeName[] = "uint32 scalar";
};
template <>
struct NumberKind<double> {
    static constexpr int classId = kvaDOUBLE_CLASS;
    static constexpr char const typeName[] = "double scalar";
};

// Reads one number of type T from a host array: a scalar of a numeric class whose value T holds
// exactly, else "InvalidValue".
template <class T>
T numberOf(kvaArray_tag const* value);
template <>
unsigned long numberOf<unsigned long>(kvaArray_tag const* value);
template <>
unsigned int numberOf<unsigned int>(kvaArray_tag const* value);
template <>
double numberOf<double>(kvaArray_tag const* value);

template <class C, class T, auto Get, auto Set = nullptr>
struct NumberProperty {
    static char const* typeName() { return NumberKind<T>::typeName; }
    static kvaArray_tag* get(typename C::Impl& self);
    static void set(typename C::Impl& self, kvaArray_tag const* value) { (self.*Set)(numberOf<T>(value)); }
};

// The host form of an enumeration value: an object of the enumeration's class holding it.
kvaArray_tag* enumerationObject(char const* dottedName, std::int32_t value);
// The value of an enumeration object of exactly that class, checked against the literals.
std::int32_t enumerationValueOf(kvaArray_tag const* value, char const* dottedName,
                                velm::meta::Enum const& enumeration);

template <class C, class E, auto Get, auto Set = nullptr>
struct EnumProperty {
    static char const* typeName();
    static kvaArray_tag* get(typename C::Impl& self);
    static void set(typename C::Impl& self, kvaArray_tag const* value);
};

template <class C, auto Get>
struct CollectionProperty {
    static char const* typeName() {
        using Collection = std::remove_cvref_t<decltype((std::declval<typename C::Impl&>().*Get)())>;
        return std::is_base_of_v<velm::ReferenceCollection, Collection> ? "velm.Set" : "velm.PrimitiveSet";
    }
    static kvaArray_tag* get(typename C::Impl& self) { return announceCollection(&(self.*Get)()); }
};

// The host's adaptors over a kind.
template <class C, class Kind>
class KindGetter : public kobs::factory::impl::Getter {
public:
    kvaArray_tag* get(kobs::KOBInterface* object) const override {
        C const self = getSelf<C>(object);
        kobs::factory::impl::validateSelfPointer(self.get(), Invoker{});
        // A proxy holds no values of its own: what it would answer is no real value.
        if (self->isProxy())
            velm::reportException(velm::messages::CannotModifyProxy());
        return Kind::get(*self.get());
    }
    char const* getTypeName() const override { return Kind::typeName(); }
};

template <class C, class Kind>
class KindSetter : public kobs::factory::impl::Setter {
public:
    void set(kobs::KOBInterface* object, kvaArray_tag const* value) const override {
        C const self = getSelf<C>(object);
        kobs::factory::impl::validateSelfPointer(self.get(), Invoker{});
        Kind::set(*self.get(), value);
    }
    char const* getTypeName() const override { return Kind::typeName(); }
};

// --- methods -------------------------------------------------------------------------------------

// The constructor of concrete class C.
template <class C>
class Construct : public kobs::factory::KobsMethod {
public:
    using KobsMethod::KobsMethod;
    void invoke(void*, int*, kvaArray_tag** outputs, int inputCount, kvaArray_tag** inputs) override {
        velm::ModelElement const element = constructElement(inputCount, inputs, C::metaClass());
        bindConstructed(element, C::metaClass(), outputs);
    }
};

// How a createInto<Prop> method puts its child into the property: Attach is a setter or the
// accessor of the mutable collection.
template <class C, class Child, auto Attach>
void attachChild(typename C::Impl& self, Child const& child) {
    if constexpr (std::is_invocable_v<decltype(Attach), typename C::Impl&, Child const&>)
        (self.*Attach)(child);
    else
        (self.*Attach)().add(child);
}

template <class C, class Child, auto Attach>
class CreateInto : public kobs::factory::KobsMethod {
public:
    using KobsMethod::KobsMethod;
    void invoke(void*, int* outputCount, kvaArray_tag** outputs, int inputCount,
                kvaArray_tag** inputs) override {
        C const self = methodSelf<C>(inputCount, inputs);
        velm::Model const model = self->getModel();
        ChildRecipe const recipe = childRecipe(inputCount, inputs, model, Child::metaClass());
        Child child;
        {
            // Creation and attachment are one change: a refusal rolls the new child back.
            velm::Transaction transaction = beginChange(*self.get(), false);
            velm::ModelElement const created = recipe.builder->create(recipe.uuid);
            child = Child(dynamic_cast<typename Child::Impl*>(created.impl()));
            if (!child)
                raiseCannotCast(Child::metaClass()->getDottedName());
            attachChild<C, Child, Attach>(*self.get(), child);
            transaction.commit();
        }
        deliver(outputCount, outputs, [&] { return announceElement(child, Child::metaClass()); });
    }
};

// The method of a metamodel operation of C without arguments or with one element argument; a text
// result is delivered as a host string.
template <class C, auto Operation>
class OperationMethod : public kobs::factory::KobsMethod {
public:
    using KobsMethod::KobsMethod;
    void invoke(void*, int* outputCount, kvaArray_tag** outputs, int inputCount,
                kvaArray_tag** inputs) override;
};

template <class M>
struct OperationTraits;
template <class I>
struct OperationTraits<void (I::*)()> {
    static constexpr char const* result = "void";
    static constexpr char const* argument = nullptr;
};
template <class I>
struct OperationTraits<std::u16string (I::*)() const> {
    static constexpr char const* result = "KobsFactoryString scalar";
    static constexpr char const* argument = nullptr;
};
template <class I, class A>
struct OperationTraits<void (I::*)(A const&)> {
    using Argument = A;
    static constexpr char const* result = "void";
    static char const* argumentType() { return A::metaClass()->getDottedName().c_str(); }
};

template <class C, auto Operation>
void OperationMethod<C, Operation>::invoke(void*, int* outputCount, kvaArray_tag** outputs, int inputCount,
                                           kvaArray_tag** inputs) {
    C const self = methodSelf<C>(inputCount, inputs);
    using Traits = OperationTraits<decltype(Operation)>;
    if constexpr (requires { typename Traits::Argument; }) {
        if (inputCount < 2)
            raiseInvalidValue();
        using A = typename Traits::Argument;
        A const argument = getFromArray<A>(&inputs[1]);
        if (!argument && velm::kbi::detail::getElementCount(inputs[1]) != 0)
            raiseCannotCast(A::metaClass()->getDottedName());
        velm::Transaction transaction = beginChange(*self.get(), false);
        (self.get()->*Operation)(argument);
        transaction.commit();
    } else if constexpr (std::is_same_v<decltype(Operation), std::u16string (C::Impl::*)() const>) {
        std::u16string const result = (self.get()->*Operation)();
        deliver(outputCount, outputs, [&] { return hostString(result); });
    } else {
        // A change of the model made of several steps: one transaction, discarded when a step fails.
        velm::Transaction transaction = beginChange(*self.get(), false);
        (self.get()->*Operation)();
        transaction.commit();
    }
}

// "StaticMetaClass": the invoker shared by every class; the target is the class's metaClass().
void invokeStaticMetaClass(Invoker const& invoker, void* host, int* outputCount, kvaArray_tag** outputs,
                           int inputCount, kvaArray_tag** inputs);

// --- class definition ----------------------------------------------------------------------------

// Adds the members of class C to the class under definition, in the order they are asked for.
template <class C>
class Definition {
public:
    explicit Definition(kobs::KOBClass* cls)
        : m_class(cls) {}

    // The superclass S, or "velm.ModelElement" for a root class (S = velm::ModelElement).
    template <class S>
    void superclass() {
        if constexpr (std::is_same_v<S, velm::ModelElement>)
            m_class->addSuperclass(internedName(velm::kbi::modelElementClassName), 1, 0, 1);
        else
            m_class->addSuperclass(dottedNameOf(S::metaClass()), 1, 0, 1);
        kobs::factory::detail::initStringDataTypes();
    }

    void constructor() {
        auto method = makeMethod<Construct<C>>(C::metaClass()->getName(), 0);
        auto signature = Invoker::createSignature("model opt_init opt_uuid", classNameOf(C::metaClass()),
                                                  velm::kbi::modelClassName, "any", "any");
        signature->setOptionalInputCount(2);
        add(std::move(method), std::move(signature));
    }

    template <class Kind>
    void property(char const* name) {
        auto getter = std::make_unique<KindGetter<C, Kind>>();
        auto setter = std::make_unique<KindSetter<C, Kind>>();
        auto property =
            std::make_unique<kobs::factory::impl::PropertyImpl>(name, "", 0, getter.get(), setter.get());
        getter.release();
        setter.release();
        m_class->addProperty(property.get());
        property.release();
    }

    template <class Kind>
    void readOnlyProperty(char const* name) {
        auto getter = std::make_unique<KindGetter<C, Kind>>();
        auto property =
            std::make_unique<kobs::factory::impl::PropertyImpl>(name, "", 0, getter.get(), nullptr);
        getter.release();
        m_class->addReadOnlyProperty(property.get());
        property.release();
    }

    template <class Child, auto Attach>
    void createInto(char const* name) {
        auto method = makeMethod<CreateInto<C, Child, Attach>>(std::u16string(), 0, name);
        auto signature = Invoker::createSignature("", classNameOf(Child::metaClass()),
                                                  classNameOf(C::metaClass()), "any", "char");
        signature->setOptionalInputCount(2);
        add(std::move(method), std::move(signature));
    }

    void staticMetaClass() {
        auto method = std::make_unique<HostAllocated<kobs::factory::impl::MethodImpl>>(
            "StaticMetaClass", kobs::factory::MethodAttributes{0x208}, "");
        method->setSignature(Invoker::createSignature("", classNameOf(velm::meta::Class::metaClass())));
        method->invoker().invoker = &invokeStaticMetaClass;
        method->invoker().target = reinterpret_cast<kobs::factory::impl::TargetFunction>(&C::metaClass);
        m_class->addMethod(method.get());
        method.release();
    }

    template <auto Operation>
    void operation(char const* name) {
        using Traits = OperationTraits<decltype(Operation)>;
        auto method = makeMethod<OperationMethod<C, Operation>>(std::u16string(), 0, name);
        kobs::KOBMethodSignaturePtr signature;
        if constexpr (requires { typename Traits::Argument; })
            signature = Invoker::createSignature("", Traits::result, classNameOf(C::metaClass()),
                                                 Traits::argumentType());
        else
            signature = Invoker::createSignature("", Traits::result, classNameOf(C::metaClass()));
        add(std::move(method), std::move(signature));
    }

private:
    static char const* classNameOf(velm::meta::Class const& cls) { return cls->getDottedName().c_str(); }

    template <class M>
    static std::unique_ptr<HostAllocated<M>> makeMethod(std::u16string const& className, std::uint32_t word,
                                                        char const* name = nullptr) {
        std::string method =
            name != nullptr ? std::string(name) : std::string(className.begin(), className.end());
        return std::make_unique<HostAllocated<M>>(std::move(method), kobs::factory::MethodAttributes{word},
                                                  "");
    }

    template <class M>
    void add(std::unique_ptr<M> method, kobs::KOBMethodSignaturePtr signature) {
        method->setSignature(std::move(signature));
        m_class->addMethod(method.get());
        method.release();
    }

    kobs::KOBClass* m_class;
};

} // namespace sequencediagram::lang::syntax::kbi

namespace velm::kbi {

// The class info of model class C: its bindings hold one reference on the element.
template <class C>
class VELMWrapperInfo : public kobs::factory::HandleClassInfo<C, false> {
public:
    using kobs::factory::HandleClassInfo<C, false>::HandleClassInfo;
    bool isHandleClass() const override { return true; }
    // The host has unbound the object already; the binding's reference is given back here.
    bool releaseInstance(kobs::KOBInterface*, void* native) override {
        if (native == nullptr)
            return false;
        static_cast<ModelElement::Impl*>(native)->removeRef();
        return true;
    }
};

} // namespace velm::kbi

namespace sequencediagram::lang::syntax::kbi {

// The class info of C's scripting class; its definition is generated from the description.
template <class C>
class ElementWrapper : public velm::kbi::VELMWrapperInfo<C> {
public:
    ElementWrapper(std::string shortName, std::string dottedName)
        : velm::kbi::VELMWrapperInfo<C>(std::move(shortName), std::move(dottedName)) {}
    void defineClass(kobs::KOBClass* cls, kobs::KOBClient const* client) override;
    bool isAbstract() const override { return C::metaClass()->isAbstract(); }
};

// Registers C's class info with the package.
template <class C>
void registerElementWrapper(kobs::KOBPackage* package) {
    velm::meta::Class const& cls = C::metaClass();
    std::u16string const& name = cls->getName();
    auto info = std::make_unique<HostAllocated<ElementWrapper<C>>>(std::string(name.begin(), name.end()),
                                                                   cls->getDottedName());
    package->addClassInfo(info.get(), 2);
    info.release(); // the package's from here on
}

} // namespace sequencediagram::lang::syntax::kbi

namespace sequencediagram::lang::syntax::kbi {

template <class C, class T, auto Get, auto Set>
kvaArray_tag* NumberProperty<C, T, Get, Set>::get(typename C::Impl& self) {
    kvaArray_tag* const array = kvaCreateNumericScalar(NumberKind<T>::classId, 0);
    T const value = (self.*Get)();
    if constexpr (std::is_same_v<T, double>)
        kvaGetDoubleData(array)[0] = value;
    else if constexpr (std::is_same_v<T, unsigned int>)
        kvaGetUInt32Data(array)[0] = value;
    else
        kvaGetUInt64Data(array)[0] = value;
    return array;
}

template <class C, class E, auto Get, auto Set>
char const* EnumProperty<C, E, Get, Set>::typeName() {
    return EnumScripting<E>::dottedName;
}

template <class C, class E, auto Get, auto Set>
kvaArray_tag* EnumProperty<C, E, Get, Set>::get(typename C::Impl& self) {
    return enumerationObject(EnumScripting<E>::dottedName, static_cast<std::int32_t>((self.*Get)()));
}

template <class C, class E, auto Get, auto Set>
void EnumProperty<C, E, Get, Set>::set(typename C::Impl& self, kvaArray_tag const* value) {
    (self.*Set)(static_cast<E>(
        enumerationValueOf(value, EnumScripting<E>::dottedName, EnumScripting<E>::metaEnum())));
}

} // namespace sequencediagram::lang::syntax::kbi

namespace sequencediagram::lang::syntax::kbi {

// The registration of each model class's scripting class, in the package's order.
#define SDL_CLASS(Name, position, isAbstract, Superclass)                                                    \
    void register##Name##Wrapper(kobs::KOBPackage* package);
#include "metamodel/PackageTypes.def"

} // namespace sequencediagram::lang::syntax::kbi
