#pragma once

// The rules of creation and destruction that are the same for every generated model class; the
// generated class sources and the collections use them.

#include "sequencediagram/lang/syntax/Constrainables.hpp"
#include "sequencediagram/lang/syntax/Enumerations.hpp"
#include "sequencediagram/lang/syntax/Forward.hpp"

#include <velm/Errors.hpp>
#include <velm/Model.hpp>
#include <velm/ModelElement.hpp>
#include <velm/Query.hpp>

#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <string>
#include <utility>

namespace sequencediagram::lang::syntax::anatomy {

// The destructor of each level marks the count, so that a late release during destruction is seen.
inline void markDeleting(std::atomic<std::uint32_t>& count) noexcept {
    count.store(velm::ElementImpl::REFCOUNT_DELETING);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Raised by an operation whose body the library does not offer yet.
[[noreturn]] void notYetAvailable(char const* operation);

// A bare element of class X in `model`, announced and committed in a transaction of its own. Without
// a model "CannotCreateWithoutModel" is raised and nothing is created.
template <class X>
X createBare(velm::Model const& model, boost::uuids::uuid const& uuid) {
    if (!model)
        velm::reportException(velm::messages::CannotCreateWithoutModel());
    velm::Transaction transaction = model->beginTransaction(false);
    X element(new typename X::Impl(model, uuid));
    element->notifyCreated();
    transaction.commit();
    return element;
}

} // namespace sequencediagram::lang::syntax::anatomy
