#include <matrix/detail/kva_error.hpp>

#include <atomic>

namespace matrix::detail {

namespace {
std::atomic<legacy_kva_error_handler> g_handler{nullptr};
}

void do_legacy_kva_error(foundation::core::except::IUserException const& error) {
    if (auto const handler = g_handler.load()) {
        handler(error);
        return;
    }
    error.rethrow();
}

legacy_kva_error_handler set_legacy_kva_error_handler(legacy_kva_error_handler handler) noexcept {
    return g_handler.exchange(handler);
}

} // namespace matrix::detail
