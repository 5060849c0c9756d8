#pragma once

// Helpers of the scripting tests: a fresh host with the package registered, and readers of the
// host arrays that the enumeration classes hand out.

#include "kobs/HostTest.hpp"
#include "scripting/Package.hpp"

#include <cstdint>
#include <vector>

namespace scripting_test {

using kobs_test::Array;
using kobs_test::expectFrameworkError;
using kobs_test::name;

// A host in which the package is registered (not yet initialised).
class PackageFixture : public kobs_test::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    }
};

// The int32 values held by an object array of a class built on int32.
inline std::vector<std::int32_t> valuesOf(kvaArray_tag const* object) {
    kvaArray_tag const* u = omGetUnderlyingArray(object);
    if (u == nullptr)
        return {};
    std::int32_t const* data = kvaGetInt32Data(u);
    return std::vector<std::int32_t>(data, data + kvaGetNumberOfElements(u));
}

// Takes over the single result of a call.
inline Array single(std::vector<kvaArray_tag*> results) {
    EXPECT_EQ(results.size(), 1u);
    for (std::size_t i = 1; i < results.size(); ++i)
        kvaDestroyArray(results[i]);
    return Array(results.empty() ? nullptr : results.front());
}

} // namespace scripting_test
