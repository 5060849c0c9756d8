#pragma once

#include <foundation/core/except/IException.hpp>

namespace matrix::detail {

// Raises the host error for a message identifier. The host raises it by throwing the exception
// it is given (rethrow() keeps its most-derived type). A handler installed below replaces that.
void do_legacy_kva_error(foundation::core::except::IUserException const& error);

using legacy_kva_error_handler = void (*)(foundation::core::except::IUserException const&);

// Installs the host's error handler (nullptr restores the default) and returns the previous one.
// A handler may return; callers of do_legacy_kva_error must not rely on it raising.
legacy_kva_error_handler set_legacy_kva_error_handler(legacy_kva_error_handler handler) noexcept;

} // namespace matrix::detail
