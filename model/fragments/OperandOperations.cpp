// Operand set-up: the head and tail fragments that bracket an operand's fragment list.

#include "sequencediagram/lang/syntax/Operand.hpp"

#include "model/fragments/FragmentList.hpp"
#include "sequencediagram/lang/syntax/OperandHeadFragment.hpp"
#include "sequencediagram/lang/syntax/OperandTailFragment.hpp"

#include <velm/Errors.hpp>

#include <stdexcept>

namespace sequencediagram::lang::syntax {

// One change of the model: a step that fails (this operand a proxy, say) takes the new head and tail
// out of the model again, so that no orphan fragment stays behind.
void Operand::Impl::initialize() {
    if (hasHeadFragment() || hasTailFragment())
        throw std::runtime_error("Initialize must only be called once");
    velm::Model const model = getModel();
    if (!model)
        velm::reportException(velm::messages::CannotCreateWithoutModel());
    fragments::atomically(*this, [&] {
        OperandHeadFragment const head = OperandHeadFragment::create(model, {});
        OperandTailFragment const tail = OperandTailFragment::create(model, {});
        head->initialize(This());
        head->setNext(tail);
        setHeadFragment(head);
        setTailFragment(tail);
    });
}

} // namespace sequencediagram::lang::syntax
