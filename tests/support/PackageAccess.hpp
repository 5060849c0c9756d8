#pragma once

// What the tests of the generated model classes share: the exception type a framework message
// raises, the package's table, and a metamodel handle seen as the generated class it stands for.

#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include <foundation/core/except/Exception.hpp>
#include <velm/meta/Meta.hpp>

#include <exception>

namespace testsupport {

template <class K>
using Raised = foundation::core::except::Exception<K, std::exception, void>;

inline sequencediagram::lang::syntax::MetaPackageSequencediagram_lang_syntax const& package() {
    return *sequencediagram::lang::syntax::MetaPackageSequencediagram_lang_syntax::getInstance();
}

template <class H>
H as(velm::meta::Element const& handle) {
    return H(dynamic_cast<typename H::Impl*>(handle.elementImpl()));
}

} // namespace testsupport
