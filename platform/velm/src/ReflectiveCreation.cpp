/*
 * Creates an element of a metaclass known only at run time: the metaclass supplies a builder for
 * the given model, and that builder makes the element with the given UUID.
 */
#include "velm/ModelElement.hpp"

#include "velm/Errors.hpp"
#include "velm/Model.hpp"
#include "velm/meta/Meta.hpp"

namespace velm {

ModelElement ModelElement::createReflective(Model const& model, meta::Class const& metaClass,
                                            boost::uuids::uuid const& uuid) {
    if (!model)
        reportException(messages::CannotCreateWithoutModel());
    if (!metaClass)
        reportException(messages::InvalidValue());
    std::unique_ptr<Builder> const builder = metaClass->instantiateBuilder(model);
    if (!builder)
        reportException(messages::InvalidValue());
    return builder->create(uuid);
}

} // namespace velm
