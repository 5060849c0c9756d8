#pragma once

// The host's errors for its class-object system, the catalog "KORVA:class", and the function that
// raises them through the host's error function.

#include <foundation/core/except/Exception.hpp>
#include <matrix/detail/kva_error.hpp>
#include <resource_core/BaseMsgID.hpp>

#include <exception>
#include <string>
#include <string_view>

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

namespace component_KORVA::catalog_class {

// Every other refusal of the class-object system: the key names what was refused ("UndefinedClass",
// "UndefinedMethod", "NotEnoughInputs", "TooManyInputs", "DuplicateDefinition", ...) and the one
// argument names the class, member, package or type concerned.
class key_HostRefusal : public resource_core::BaseMsgID {
public:
    key_HostRefusal(std::string_view key, std::string const& subject)
        : BaseMsgID("KORVA:class", key, 1) {
        setArgument(0, subject);
    }
};

} // namespace component_KORVA::catalog_class

namespace kobs {
// Raises the host error `key` about `subject` through the host's error function. Never returns.
[[noreturn]] inline void raise(std::string_view key, std::string const& subject) {
    kvaErrMsgId(component_KORVA::catalog_class::key_HostRefusal(key, subject));
    throw; // unreachable: kvaErrMsgId always throws
}
} // namespace kobs
