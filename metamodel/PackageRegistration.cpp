// Builds the package when the library is loaded, so that its metamodel is in the registry before any
// other code asks for it.

#include "sequencediagram/lang/syntax/MetaPackage.hpp"

namespace {

struct BuildAtLoad {
    BuildAtLoad() noexcept {
        try {
            (void)sequencediagram::lang::syntax::MetaPackageSequencediagram_lang_syntax::getInstance();
        } catch (...) {
            // A failed build leaves no instance; the next getInstance() builds from the start and
            // reports the failure to its caller, instead of ending the host while it loads us.
        }
    }
};

BuildAtLoad const buildAtLoad;

} // namespace
