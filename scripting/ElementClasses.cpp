// The shared steps of the element scripting classes: argument reading, announcing, conversions.

#include "scripting/ElementClasses.hpp"

#include "scripting/EnumMarshalers.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"

#include <fl/i18n/convert.hpp>
#include <kobs/om.hpp>
#include <velm/kbi/Kbi.hpp>

#include <boost/uuid/string_generator.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace velm::kbi::detail {

// Counting null as zero elements lets boundObject and enumerationValueOf refuse null and empty
// arrays with one test.
std::size_t getElementCount(kvaArray_tag const* array) {
    return array == nullptr ? 0 : kvaGetNumberOfElements(array);
}

// Bit 0x10 is cleared before the comparison, so a class ID that differs from kvaSTRUCT_CLASS in
// that bit alone counts as a struct too.
bool isStruct(kvaArray_tag const* array) {
    return array != nullptr && (kvaGetClassID(array) & ~0x10) == kvaSTRUCT_CLASS;
}

boost::optional<boost::uuids::uuid> extractUuid(kvaArray_tag const* array) {
    if (array == nullptr || isStruct(array))
        return boost::none;
    std::u16string text;
    if (kvaGetClassID(array) == kvaCHAR_CLASS)
        text = kvaGetChars(array);
    else if (kvaIsA(array, "string") && kvaGetNumberOfElements(array) == 1)
        text = kvaGetString(array, 0);
    else
        return boost::none;
    // 36 is the length of the hyphenated form and 38 that of the same form in braces. The test
    // comes before the parser because Boost would also take 32 digits without hyphens.
    if (text.size() != 36 && text.size() != 38)
        return boost::none;
    // Boost reports malformed text by throwing; it becomes none here so that the caller decides
    // which error to raise.
    try {
        return boost::uuids::string_generator()(fl::i18n::ustring_to_utf8(text));
    } catch (std::runtime_error const&) {
        return boost::none;
    }
}

namespace {

// The framework value of one struct field for `property`: a single attribute of a primitive type
// or an enumeration. References and collections are not given through a struct.
Value fieldValue(meta::Property const& property, kvaArray_tag const* field) {
    namespace k = sequencediagram::lang::syntax::kbi;
    meta::Type const type = property->getType();
    if (!property->isSingleValued() || !type)
        k::raiseInvalidValue();
    // A registered marshaler goes first, whatever the type. Only a type without one has to be a
    // primitive type, which is then told apart by its name below.
    if (ValueMarshaler const* marshaler = EmptyParentPackage::Registrar::getTypeMarshaler(type))
        return marshaler->fromKvaArray(field);
    if (dynamic_cast<meta::PrimitiveTypeImpl const*>(type.get()) == nullptr)
        k::raiseInvalidValue();
    std::u16string const& name = type->getName();
    if (name == u"String")
        return sequencediagram::lang::syntax::boxes::makeSingleValue<std::u16string>(
            type, kobs::factory::extractString(field));
    if (name == u"UInteger64")
        return sequencediagram::lang::syntax::boxes::makeSingleValue<unsigned long>(
            type, k::numberOf<unsigned long>(field));
    // The range check is that of unsigned int, so -1 and 4294967296 both raise "InvalidValue".
    if (name == u"UnlimitedNatural")
        return sequencediagram::lang::syntax::boxes::makeSingleValue<unsigned int>(
            type, k::numberOf<unsigned int>(field));
    if (name == u"Real")
        return sequencediagram::lang::syntax::boxes::makeSingleValue<double>(type,
                                                                             k::numberOf<double>(field));
    k::raiseInvalidValue();
}

} // namespace

std::unique_ptr<ModelElement::Builder> createBuilderFromStructFirst(kvaArray_tag const* structs,
                                                                    std::size_t index, Model const& model,
                                                                    meta::Class const& cls) {
    namespace k = sequencediagram::lang::syntax::kbi;
    if (!isStruct(structs) || index >= getElementCount(structs) || !cls)
        k::raiseInvalidValue();
    std::unique_ptr<ModelElement::Builder> builder = cls->instantiateBuilder(model);
    if (!builder)
        k::raiseInvalidValue();
    // The values go into the builder only; no element exists until the caller calls create. A
    // field that fails therefore leaves the model without a half-filled element, and the builder
    // is freed on the way out.
    for (std::string const& field : kvaGetFieldNames(structs)) {
        meta::Property const property = cls->getPropertyByName(fl::i18n::to_ustring(field));
        if (!property)
            k::raiseInvalidValue();
        builder->setOrAdd(property, fieldValue(property, kvaGetField(structs, index, field)));
    }
    return builder;
}

// Adds no check on the number of elements; constructElement tests for exactly one before it calls
// this.
std::unique_ptr<ModelElement::Builder> createBuilderFromStruct(kvaArray_tag const* structs, std::size_t index,
                                                               Model const& model, meta::Class const& cls) {
    return createBuilderFromStructFirst(structs, index, model, cls);
}

} // namespace velm::kbi::detail

namespace sequencediagram::lang::syntax::kbi {

namespace detail = velm::kbi::detail;

// The closing throw leaves this [[noreturn]] function no way back. Callers go straight on to use
// what they have just tested, such as a null builder, so returning would be undefined behaviour.
void raiseInvalidValue() {
    velm::reportException(velm::messages::InvalidValue());
    throw; // unreachable: reportException always throws
}

void raiseInvalidHandle() {
    kvaErrMsgId(component_KORVA::catalog_class::key_InvalidHandle());
    throw; // unreachable: kvaErrMsgId always throws
}

void raiseCannotCreateWithoutModel() {
    velm::reportException(velm::messages::CannotCreateWithoutModel());
    throw; // unreachable
}

void raiseCannotCast(std::string const& dottedName) {
    velm::reportException(velm::messages::CannotCastIncompatibleTypes(dottedName));
    throw; // unreachable
}

// The flag is handed on unchanged: link setters pass true, CreateInto and the operation methods
// false. The caller has to commit the returned transaction for its change to last.
velm::Transaction beginChange(velm::ModelElement::Impl const& self, bool flag) {
    velm::Model const model = self.getModel();
    if (!model)
        raiseInvalidHandle();
    return model->beginTransaction(flag);
}

// An empty fragment passes, so a link can still be cleared with an empty array. The caller works
// out hasParent, since that needs an element that is not empty.
void checkNewListMember(velm::ModelElement const& fragment, bool hasParent) {
    // The list's own checks refuse an empty or linked fragment with their texts first.
    if (fragment && hasParent)
        throw std::runtime_error("New fragment must not already be in a linked list");
}

kobs::KOBInterned dottedNameOf(velm::meta::Class const& cls) {
    return cls ? internedName(cls->getDottedName()) : kobs::KOBInterned();
}

// The result carries no reference of its own. It must first be cast to the base under which it was
// bound, ModelElement::Impl for elements, and only then to a derived class by dynamic_cast, as
// getFromArray does; a direct cast to the derived class could miss a pointer adjustment.
void* boundObject(kvaArray_tag const* array, kobs::KOBInterned className) {
    if (detail::getElementCount(array) == 0 || !omIsKOBS(array))
        return nullptr;
    kobs::KOBInterface const* object = omGetArrayElement(array, 0);
    return object != nullptr ? object->getBoundObject(className) : nullptr;
}

kvaArray_tag* announceElement(velm::ModelElement const& element, velm::meta::Class const& declared) {
    // The element's own class is used, not the declared one, so a property declared with a base
    // class still hands out an object of the subclass.
    velm::meta::Class const& cls = element ? element->getMetaClass() : declared;
    bool isNew = false;
    kvaArray_tag* const array = kobs::factory::basic::BindingRegistry::announce(
        element ? element.impl() : nullptr, dottedNameOf(cls), isNew);
    // One binding holds one reference, and releaseInstance gives back one. Announcing an element
    // that is already bound must therefore add none, or the count would never come down to zero.
    if (isNew && element)
        element->addRef(); // the binding's reference
    return array;
}

namespace {

kvaArray_tag* announceOwned(velm::AbstractOwnedCollection const* collection, char const* className) {
    bool isNew = false;
    // Collections are bound as the owned collection they are, so that the release finds the owner.
    kvaArray_tag* const array = kobs::factory::basic::BindingRegistry::announce(
        const_cast<velm::AbstractOwnedCollection*>(collection), internedName(className), isNew);
    // The condition on the owner mirrors FrameworkClassInfo::releaseInstance, which gives back a
    // reference only when getOwner() is not null. Both sides have to stay alike for the count to
    // balance.
    if (isNew && collection != nullptr && collection->getOwner() != nullptr)
        collection->getOwner()->addRef(); // the binding keeps the owner, and with it the collection
    return array;
}

} // namespace

kvaArray_tag* announceCollection(velm::ReferenceCollection const* collection) {
    // "velm.Set" also serves a null collection and one without a generic interface. The names
    // chosen here have to be among those FrameworkPackage registers, since the release of the
    // binding runs through that class info.
    char const* name = "velm.Set";
    if (velm::GenericCollectionInterface const* view =
            collection != nullptr ? collection->getGenericInterface() : nullptr) {
        if (view->isSequenceInterface())
            name = "velm.Sequence";
        else if (view->isMapInterface())
            name = "velm.Map";
        else if (view->isMultimapInterface())
            name = "velm.Multimap";
    }
    return announceOwned(collection, name);
}

kvaArray_tag* announceCollection(velm::AbstractPrimitiveCollection const* collection) {
    // Null is given kind 0 and so ends, like each kind other than 1 and 2, as "velm.PrimitiveSet".
    std::int32_t const kind = collection != nullptr ? collection->getKind() : 0;
    char const* const name = kind == 1   ? "velm.PrimitiveSequence"
                             : kind == 2 ? "velm.PrimitiveAssociativeCollection"
                                         : "velm.PrimitiveSet";
    return announceOwned(collection, name);
}

kvaArray_tag* hostString(std::u16string const& text) {
    return kvaCreateCharArray(text);
}

template <>
unsigned long numberOf<unsigned long>(kvaArray_tag const* value) {
    // A uint64 scalar is read directly because a double holds only 53 significant bits:
    // 9007199254740993 would come back as 9007199254740992.
    if (value != nullptr && kvaGetClassID(value) == kvaUINT64_CLASS && kvaGetNumberOfElements(value) == 1)
        return kvaGetUInt64Data(value)[0];
    // The test below also stops NaN: both range comparisons are false for it, but NaN differs from
    // its own floor.
    double const number = numberOf<double>(value);
    // 2^64 is the first double beyond the range.
    if (number < 0 || number >= 18446744073709551616.0 || number != std::floor(number))
        raiseInvalidValue();
    return static_cast<unsigned long>(number);
}

template <>
unsigned int numberOf<unsigned int>(kvaArray_tag const* value) {
    double const number = numberOf<double>(value);
    // The maximum, 4294967295, is exact as a double, so ">" is enough here, unlike in the 64-bit
    // case. 4294967295 passes, while 4294967296 and 2.5 are refused.
    if (number < 0 || number > std::numeric_limits<unsigned int>::max() || number != std::floor(number))
        raiseInvalidValue();
    return static_cast<unsigned int>(number);
}

template <>
double numberOf<double>(kvaArray_tag const* value) {
    // Null is mapped to the unknown class, so it fails the numeric test and the element count is
    // never asked of it. Only the four classes named below are read; a logical or a single is
    // refused rather than converted.
    int const id = value != nullptr ? kvaGetClassID(value) : kvaUNKNOWN_CLASS;
    bool const numeric =
        id == kvaDOUBLE_CLASS || id == kvaINT32_CLASS || id == kvaUINT32_CLASS || id == kvaUINT64_CLASS;
    if (!numeric || kvaGetNumberOfElements(value) != 1)
        raiseInvalidValue();
    return kvaGetNumber(value, 0);
}

kvaArray_tag* enumerationObject(char const* dottedName, std::int32_t value) {
    // The class must already be known to the host; an unknown name raises before an array is made.
    kobs::KOBClass const* cls = kobs::KOBClass::getClass(internedName(dottedName));
    if (cls == nullptr)
        kobs::raise("UndefinedClass", dottedName);
    OwnedArray const scalar(kvaCreateNumericMatrix(1, 1, kvaINT32_CLASS, 0));
    kvaGetInt32Data(scalar.get())[0] = value;
    return omCreateBuiltinBasedArrayFromUnderlyingArray(cls->getInternedName(), scalar.get());
}

std::int32_t enumerationValueOf(kvaArray_tag const* value, char const* dottedName,
                                velm::meta::Enum const& enumeration) {
    // Two errors are kept apart: an object of the wrong class, or one without int32 data, is a
    // failed cast, while a readable number that matches no literal is an invalid value. With
    // literals 0 and 1, an object holding 7 gets as far as the last check.
    if (detail::getElementCount(value) == 0 || !omIsKOBS(value) || !kvaIsClass(value, dottedName))
        raiseCannotCast(dottedName);
    kvaArray_tag const* underlying = omGetUnderlyingArray(value);
    std::int32_t const* data = underlying != nullptr ? kvaGetInt32Data(underlying) : nullptr;
    if (data == nullptr || kvaGetNumberOfElements(underlying) == 0)
        raiseCannotCast(dottedName);
    // EnumProperty::set casts the number to the C++ enumeration without a further test, so this is
    // where an undefined value has to stop.
    if (!enumeration->getLiteralByValue(data[0]))
        raiseInvalidValue();
    return data[0];
}

ChildRecipe childRecipe(int inputCount, kvaArray_tag** inputs, velm::Model const& model,
                        velm::meta::Class const& cls) {
    // Input 0 is the object the method was called on, so the optional ones start at 1. Accepted
    // are nothing more, a struct, a struct and a UUID, or a UUID alone; a UUID followed by
    // anything else is refused.
    ChildRecipe recipe;
    boost::optional<boost::uuids::uuid> uuid;
    if (inputCount >= 2) {
        kvaArray_tag const* const first = inputs[1];
        if (detail::isStruct(first)) {
            // A struct without elements gives no values to read.
            if (detail::getElementCount(first) == 0)
                raiseInvalidValue();
            recipe.builder = detail::createBuilderFromStructFirst(first, 0, model, cls);
            // The assignment inside the condition is intended: it stores the UUID and tests it at
            // once, and the count before it keeps inputs[2] from being read when absent.
            if (inputCount >= 3 && !(uuid = detail::extractUuid(inputs[2])))
                raiseInvalidValue();
        } else {
            if (inputCount >= 3 || !(uuid = detail::extractUuid(first)))
                raiseInvalidValue();
        }
    }
    // Reached without a builder when no struct was given; the child then starts from a builder
    // with no values set here.
    if (!recipe.builder && cls)
        recipe.builder = cls->instantiateBuilder(model);
    if (!recipe.builder)
        raiseInvalidValue();
    // A child without a given UUID gets a new one here, so the recipe carries one in either case.
    recipe.uuid = uuid ? *uuid : velm::ModelElement::Impl::generateNewUuid();
    return recipe;
}

velm::ModelElement constructElement(int inputCount, kvaArray_tag** inputs, velm::meta::Class const& cls) {
    if (inputCount < 1 || inputs == nullptr)
        raiseCannotCreateWithoutModel();
    // An input that is bound to no model ends in the same error as a missing one.
    velm::Model const model = velm::kbi::modelOf(inputs[0]);
    if (!model)
        raiseCannotCreateWithoutModel();
    std::unique_ptr<velm::ModelElement::Builder> builder;
    boost::optional<boost::uuids::uuid> uuid;
    // Unlike childRecipe, which takes the first element of a longer struct array, the constructor
    // wants exactly one. A 1-by-2 struct array falls into the UUID branch, where extractUuid gives
    // none and "InvalidValue" follows.
    auto const oneStruct = [](kvaArray_tag const* a) {
        return detail::isStruct(a) && detail::getElementCount(a) == 1;
    };
    if (inputCount >= 2) {
        if (oneStruct(inputs[1])) {
            builder = detail::createBuilderFromStruct(inputs[1], 0, model, cls);
            if (inputCount >= 3 && !(uuid = detail::extractUuid(inputs[2])))
                raiseInvalidValue();
        } else {
            // With the UUID first, a struct may still follow, so both orders work: (model, struct,
            // uuid) and (model, uuid, struct).
            if (!(uuid = detail::extractUuid(inputs[1])))
                raiseInvalidValue();
            if (inputCount >= 3) {
                if (!oneStruct(inputs[2]))
                    raiseInvalidValue();
                builder = detail::createBuilderFromStruct(inputs[2], 0, model, cls);
            }
        }
    }
    if (!builder)
        builder = cls->instantiateBuilder(model);
    if (!builder)
        raiseInvalidValue();
    return builder->create(uuid ? *uuid : boost::uuids::uuid{});
}

void bindConstructed(velm::ModelElement const& element, velm::meta::Class const& cls,
                     kvaArray_tag** outputs) {
    if (outputs == nullptr)
        kobs::raise("NotAnObject", cls->getDottedName());
    velm::meta::Class const& own = element ? element->getMetaClass() : cls;
    // The host has already made the object in outputs[0]; the element is bound to that one instead
    // of a new array, and the reference below is taken without an isNew test.
    kobs::factory::basic::BindingRegistry::announceForConstructor(element ? element.impl() : nullptr,
                                                                  dottedNameOf(own), outputs[0]);
    if (element)
        element->addRef(); // the binding's reference
}

void invokeStaticMetaClass(Invoker const& invoker, void*, int* outputCount, kvaArray_tag** outputs, int,
                           kvaArray_tag**) {
    // Definition::staticMetaClass stored the address of C::metaClass under the general function
    // type. It has to be cast back to its exact type before the call, so a change of that
    // signature must be made here as well.
    auto const target = reinterpret_cast<velm::meta::Class const& (*)()>(invoker.target);
    velm::meta::Class const& cls = target();
    velm::ModelElement::Impl* const impl = cls.elementImpl();
    // A metaclass is itself an element, so the host class of the result comes from the metaclass
    // of cls, not from cls.
    velm::meta::Class const& own = impl != nullptr ? impl->getMetaClass() : velm::meta::Class::metaClass();
    bool isNew = false;
    kvaArray_tag* const result =
        kobs::factory::basic::BindingRegistry::announce(impl, dottedNameOf(own), isNew);
    if (isNew && impl != nullptr)
        impl->addRef(); // the binding's reference
    // The binding's reference is counted before this check, so that destroying the array of a new
    // binding has one to give back.
    if (outputs == nullptr) {
        kvaDestroyArray(result);
        raiseInvalidValue();
    }
    outputs[0] = result;
    // Only a count of 0 is raised to 1; any other count stays as the host set it.
    if (outputCount != nullptr && *outputCount == 0)
        *outputCount = 1;
}

} // namespace sequencediagram::lang::syntax::kbi
