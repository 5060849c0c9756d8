// Operand set-up: the head fragment joins the operand it opens.

#include "sequencediagram/lang/syntax/OperandHeadFragment.hpp"

#include "sequencediagram/lang/syntax/Operand.hpp"

namespace sequencediagram::lang::syntax {

// Only the head's parent changes: the operand does not take the head, and the list is not touched.
void OperandHeadFragment::Impl::initialize(Operand const& operand) {
    setParent(operand);
}

} // namespace sequencediagram::lang::syntax
