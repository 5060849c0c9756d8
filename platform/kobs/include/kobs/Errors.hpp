#pragma once

// The host's errors for its class-object system, the catalog "KORVA:class", and the function that
// raises them through the host's error function.

#include <foundation/core/except/Exception.hpp>
#include <matrix/detail/kva_error.hpp>
#include <resource_core/BaseMsgID.hpp>

#include <exception>

namespace component_KORVA::catalog_class {

// A scripting object that is not bound to an element of the expected class.
class key_InvalidHandle : public resource_core::BaseMsgID {
public:
    key_InvalidHandle()
        : BaseMsgID("KORVA:class", "InvalidHandle", 0) {}
};

} // namespace component_KORVA::catalog_class

template <class K>
void kvaErrMsgId(K const& key) {
    foundation::core::except::Exception<K, std::exception, void> const error(key);
    matrix::detail::do_legacy_kva_error(error);
    throw foundation::core::except::Exception<K, std::exception, void>(error);
}
