#pragma once

// The package's native model-evolution operations. The framework's evolution engine runs them by
// name after it has built the evolved model; the library registers neither, a host registers them
// with the framework's registry of native operations.

#include "sequencediagram/lang/syntax/Export.hpp"

#include <velm/evolution/Evolution.hpp>

#include <string>

namespace sequencediagram::lang::syntax::evolution {

// Creates in the target model one new element for each element of the source model that is an
// instance of one of three classes, copying a string property of the source element and referring to
// its counterpart (the target element with the source element's UUID). Arguments, JSON strings by
// position: three source classes, the class that declares the source property, the class of the new
// elements (of the target metamodel), the source property, and the new elements' string property and
// counterpart property. Further arguments are ignored.
class SDL_API AddBackendElementOperation : public velm::evolution::OperationNativeImplementation {
public:
    std::u16string getName() const override;
    void postProcess(velm::evolution::ActionParameters const& parameters, velm::Model const& source,
                     velm::Model const& target) const override;
};

// Reports one warning "sequencediagram:SequenceDiagramMain" /
// "SeqAndStrictCompositeFragmentsMultipleOperands" for each element of the source model that is an instance
// of one of two classes and whose collection property holds more than one member. It only reads the source
// model. Arguments, JSON strings by position: the class that declares the collection property, the two tested
// classes, the collection property. Further arguments are ignored.
class SDL_API WarnWhenSeqAndStrictHaveMultipleOperandsOperation
    : public velm::evolution::OperationNativeImplementation {
public:
    std::u16string getName() const override;
    void postProcess(velm::evolution::ActionParameters const& parameters, velm::Model const& source,
                     velm::Model const& target) const override;
};

} // namespace sequencediagram::lang::syntax::evolution
