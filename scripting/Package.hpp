#pragma once

// The library's entry points and its scripting package "sequencediagram.lang.syntax".

#include "sequencediagram/lang/syntax/Export.hpp"

#include <velm/kbi/Kbi.hpp>

extern "C" {
// Creates the package object and registers it, with its missing parents, once per process.
SDL_API void KRVInitialize_sequencediagram_lang_syntax();
// Leaves every registration in place.
SDL_API void KRVTerminate_sequencediagram_lang_syntax();
SDL_API void DummyFcnRequiredForWindowsLinkage_sequencediagram_lang_syntax();
}

namespace sequencediagram::lang::syntax::kbi {

// The package object; initialising it registers the package's scripting classes.
class sequencediagram_lang_syntaxPackage : public velm::kbi::EmptyParentPackage {
public:
    sequencediagram_lang_syntaxPackage()
        : EmptyParentPackage("sequencediagram.lang.syntax") {}
    void initializePackage(kobs::KOBPackage* package) override;
};

// Creates the package object and registers it; a refused object is released.
void createAndRegisterPackage();

} // namespace sequencediagram::lang::syntax::kbi
