#pragma once

#include "values/Messages.hpp"

#include <foundation/core/except/Exception.hpp>
#include <matrix/detail/kva_error.hpp>

#include <exception>

namespace velm {
template <class K>
void reportException(K const& message) {
    throw foundation::core::except::Exception<K, std::exception, void>(message);
}
} // namespace velm

template <class K>
void kvaErrMsgId(K const& key) {
    foundation::core::except::Exception<K, std::exception, void> const error(key);
    matrix::detail::do_legacy_kva_error(error);
    throw foundation::core::except::Exception<K, std::exception, void>(error);
}
