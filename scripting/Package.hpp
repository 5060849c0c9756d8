#pragma once

// The library's entry points and its scripting package "sequencediagram.lang.syntax".

#include "sequencediagram/lang/syntax/EntryPoints.hpp"

#include <velm/kbi/Kbi.hpp>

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
