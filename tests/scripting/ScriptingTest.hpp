#pragma once

// Helpers of the scripting tests: a fresh host with the package registered, and readers of the
// host arrays that the enumeration classes hand out.

#include "kobs/HostTest.hpp"
#include "scripting/ElementClasses.hpp"
#include "scripting/Package.hpp"

#include <velm/Model.hpp>
#include <velm/kbi/HostClasses.hpp>

#include <cstdint>
#include <vector>

namespace scripting_test {

using kobs_test::Array;
using kobs_test::expectFrameworkError;
using kobs_test::expectHostError;
namespace sd = sequencediagram::lang::syntax;
namespace k = sequencediagram::lang::syntax::kbi;
using kobs_test::name;

// A host in which the package is registered (not yet initialised).
class PackageFixture : public kobs_test::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    }
};

inline std::string const prefix = "sequencediagram.lang.syntax.";

inline kobs::KOBInterned className(std::string const& shortName) {
    return kobs::internal::makeInterned(prefix + shortName);
}

// A host with the package and a model whose host object the tests pass to constructors.
class ModelFixture : public PackageFixture {
protected:
    void SetUp() override {
        PackageFixture::SetUp();
        model = velm::Model::create();
        modelObject.reset(velm::kbi::modelObject(model));
    }
    void TearDown() override {
        modelObject.reset();
        PackageFixture::TearDown();
    }

    // A new object of the class, constructed in the model with the options.
    Array make(std::string const& shortName, std::vector<kvaArray_tag*> options = {}) {
        std::vector<kvaArray_tag*> inputs(1, modelObject.get());
        inputs.insert(inputs.end(), options.begin(), options.end());
        return Array(kobs::construct(className(shortName), inputs));
    }
    template <class C>
    static C element(kvaArray_tag const* object) {
        return sequencediagram::lang::syntax::kbi::getFromArray<C>(&object);
    }
    static Array call(kvaArray_tag* self, std::string const& method, std::vector<kvaArray_tag*> inputs = {});
    static Array empty() { return Array(kvaCreateNumericMatrix(0, 0, kvaDOUBLE_CLASS, 0)); }

    velm::Model model;
    Array modelObject;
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

inline Array ModelFixture::call(kvaArray_tag* self, std::string const& method,
                                std::vector<kvaArray_tag*> inputs) {
    return single(kobs::invokeOn(self, method, std::move(inputs)));
}

} // namespace scripting_test
