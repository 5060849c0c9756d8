#pragma once

// The rules of an operand's fragment list that more than one operation follows: a change of several
// links made as one change of the model, and the joining of a fragment's two neighbours, which takes
// the fragment out of its list (`remove`, and the destruction of a listed fragment).

#include "sequencediagram/lang/syntax/Fragment.hpp"

#include <velm/Errors.hpp>
#include <velm/Model.hpp>

namespace sequencediagram::lang::syntax::fragments {

// Runs `change` inside one unit of `element`'s model (nothing inside catches what a step raises):
// what it raises part-way rolls back every step it made before. An element without a model cannot
// change and is refused with "InvalidValue".
template <class F>
void atomically(velm::ModelElement::Impl const& element, F&& change) {
    if (!element.m_model)
        velm::reportException(velm::messages::InvalidValue());
    velm::Transaction transaction = element.m_model->beginUnit();
    change();
    transaction.commit();
}

// Links the two neighbours of `fragment` to each other, which clears both of its own links; its
// parent is left as it is. Nothing happens, and false is answered, when it does not have both
// neighbours. One change of the model: when both neighbours are proxies, which refuse their setters,
// the list is left as it was.
bool joinNeighbours(Fragment::Impl& fragment);

} // namespace sequencediagram::lang::syntax::fragments
