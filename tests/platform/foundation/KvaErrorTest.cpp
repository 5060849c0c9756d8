/*
 * Checks that a host error is thrown with its own type by default, that an installed handler takes
 * over and may return, and that utFree accepts calloc memory and null.
 */
#include <matrix/detail/kva_error.hpp>

#include <foundation/utFree.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using foundation::core::except::IUserException;

// A user exception of the host's own, as the host would raise it.
class HostError : public IUserException {
public:
    explicit HostError(int errorCode)
        : code(errorCode) {}
    boost::exception_detail::clone_base const* clone() const override { return new HostError(*this); }
    // Throws a copy with the dynamic type, so a catch for HostError still matches and the code
    // survives.
    void rethrow() const override { throw HostError(*this); }
    std::u16string ToUstringImpl() const override { return u"host error"; }
    int code;
};

int g_calls = 0;
void returningHandler(IUserException const&) {
    ++g_calls;
}

} // namespace

TEST(KvaError, DefaultRaisesTheErrorWithItsOwnType) {
    try {
        matrix::detail::do_legacy_kva_error(HostError(7));
        FAIL() << "the host error did not raise";
    } catch (HostError const& e) {
        EXPECT_EQ(e.code, 7);
        EXPECT_STREQ(e.what(), "host error");
    }
}

TEST(KvaError, InstalledHandlerMayReturn) {
    auto const previous = matrix::detail::set_legacy_kva_error_handler(&returningHandler);
    EXPECT_EQ(previous, nullptr);
    g_calls = 0;
    EXPECT_NO_THROW(matrix::detail::do_legacy_kva_error(HostError(1)));
    EXPECT_EQ(g_calls, 1);
    // Setting a handler answers the one it replaces. Passing null restores the default, which also
    // keeps this handler from staying active in later tests.
    EXPECT_EQ(matrix::detail::set_legacy_kva_error_handler(nullptr), &returningHandler);
    EXPECT_THROW(matrix::detail::do_legacy_kva_error(HostError(2)), HostError);
}

TEST(UtFree, FreesHostAllocations) {
    utFree(std::calloc(4, 16));
    utFree(nullptr);
}
