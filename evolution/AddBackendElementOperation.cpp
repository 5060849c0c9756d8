#include "evolution/Frame.hpp"
#include "sequencediagram/lang/syntax/TypeNames.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"
#include "sequencediagram/lang/syntax/evolution/Operations.hpp"

#include <velm/Errors.hpp>
#include <velm/meta/Registry.hpp>

namespace sequencediagram::lang::syntax::evolution {

namespace {

using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
using velm::evolution::ActionParameters;

// A property of the new elements that the operation writes: one that public access may write.
void checkWritable(velm::meta::Property const& property) {
    if (!property->isPublicMutator())
        velm::reportException(velm::messages::InvalidValue());
}

// The property the new elements' text goes to: a single string.
void checkTextProperty(velm::meta::Property const& property) {
    velm::meta::Type const type = property->getType();
    if (!property->isSingleValued() || !boxes::isStandardType(type, boxes::Standard::String))
        boxes::refuseCast(type);
    checkWritable(property);
}

// The property that refers to the counterpart: a single element.
void checkReferenceProperty(velm::meta::Property const& property) {
    velm::meta::Type const type = property->getType();
    if (!property->isSingleValued() || !boxes::isClassType(type))
        boxes::refuseCast(type);
    checkWritable(property);
}

// The counterpart of `element` in `target`: the live element with its UUID, or an empty handle. One
// that the reference cannot hold is refused before anything is created for `element`.
velm::ModelElement counterpartOf(velm::ModelElement const& element, velm::Model const& target,
                                 velm::meta::Property const& reference) {
    velm::ModelElement found = target->findElement(element->uuid(), 1);
    if (!found)
        return velm::ModelElement();
    velm::meta::Class const& metaClass = found->getMetaClass();
    if (!metaClass || !metaClass->conformsTo(reference->getType()))
        boxes::refuseCast(metaClass);
    return found;
}

} // namespace

std::u16string AddBackendElementOperation::getName() const {
    return u"AddBackendElementOperation";
}

void AddBackendElementOperation::postProcess(ActionParameters const& parameters, velm::Model const& source,
                                             velm::Model const& target) const {
    std::vector<std::u16string> const names = frame::readNames(parameters, 8);
    velm::meta::Class const first =
        frame::lookupClass(parameters, names[0], ActionParameters::Impl::SOURCE_CLASS);
    velm::meta::Class const second =
        frame::lookupClass(parameters, names[1], ActionParameters::Impl::SOURCE_CLASS);
    velm::meta::Class const third =
        frame::lookupClass(parameters, names[2], ActionParameters::Impl::SOURCE_CLASS);
    velm::meta::Class const declaring =
        frame::lookupClass(parameters, names[3], ActionParameters::Impl::SOURCE_CLASS);
    velm::meta::Class const created =
        frame::lookupClass(parameters, names[4], ActionParameters::Impl::TARGET_CLASS);
    velm::meta::Property const sourceProperty = frame::lookupProperty(declaring, names[5]);
    velm::meta::Property const textProperty = frame::lookupProperty(created, names[6]);
    velm::meta::Property const referenceProperty = frame::lookupProperty(created, names[7]);

    // Everything that does not depend on one element is refused before the walk.
    if (!velm::meta::MetaRegistry::getInstance().getBuilderFactory(created))
        velm::reportException(velm::messages::InvalidValue());
    checkTextProperty(textProperty);
    checkReferenceProperty(referenceProperty);
    if (!source || !target)
        velm::reportException(velm::messages::InvalidValue());

    frame::forEachInstance(source, {&first, &second, &third}, [&](velm::ModelElement const& element) {
        // Every check of this element comes before its new element exists.
        velm::Value const value = element->getPropertyValue(sourceProperty, Tag::PUBLIC_ACCESS);
        value.checkCompatible<std::u16string>();
        std::u16string const text = value.getValue<std::u16string>();
        velm::ModelElement const counterpart = counterpartOf(element, target, referenceProperty);

        velm::ModelElement const added = frame::createElement(target, created);
        added->setPropertyValue(textProperty, boxes::makeSingleValue(textProperty->getType(), text),
                                Tag::PUBLIC_ACCESS);
        added->setPropertyValue(referenceProperty,
                                velm::Value::createElementValue(referenceProperty, counterpart),
                                Tag::PUBLIC_ACCESS);
    });
}

} // namespace sequencediagram::lang::syntax::evolution
