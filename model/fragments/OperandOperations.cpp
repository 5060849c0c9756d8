// Operand set-up: the head and tail fragments that bracket an operand's fragment list.

#include "sequencediagram/lang/syntax/Operand.hpp"

#include "model/anatomy/Anatomy.hpp"

namespace sequencediagram::lang::syntax {

void Operand::Impl::initialize() {
    anatomy::notYetAvailable("Operand::Impl::initialize");
}

} // namespace sequencediagram::lang::syntax
