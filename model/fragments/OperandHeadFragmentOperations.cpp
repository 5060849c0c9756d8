// Operand set-up: the head fragment joins the operand it opens.

#include "sequencediagram/lang/syntax/OperandHeadFragment.hpp"

#include "model/anatomy/Anatomy.hpp"
#include "sequencediagram/lang/syntax/Operand.hpp"

namespace sequencediagram::lang::syntax {

void OperandHeadFragment::Impl::initialize(Operand const&) {
    anatomy::notYetAvailable("OperandHeadFragment::Impl::initialize");
}

} // namespace sequencediagram::lang::syntax
