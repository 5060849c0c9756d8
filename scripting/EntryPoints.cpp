// The library's entry points: the host calls them by name after loading the library.

#include "scripting/ElementClasses.hpp"
#include "scripting/EnumClasses.hpp"
#include "scripting/Package.hpp"

#include <mutex>

namespace sequencediagram::lang::syntax::kbi {

void sequencediagram_lang_syntaxPackage::initializePackage(kobs::KOBPackage* package) {
    // The package's classes build on the framework's ("velm.ModelElement", "velm.Model", the
    // collection classes).
    velm::kbi::registerFrameworkPackage();
    // The element classes come first, then the enumerations, each group in the package's order.
#define SDL_CLASS(Name, position, isAbstract, Superclass) register##Name##Wrapper(package);
#define SDL_ENUM(Name, position) register##Name##Wrapper(package);
#include "metamodel/PackageTypes.def"
}

void createAndRegisterPackage() {
    velm::kbi::EmptyParentPackage::createAndRegister<sequencediagram_lang_syntaxPackage>();
}

namespace {
// One package per process, whatever the host's mode: a second package object of the same name is
// one the host refuses.
std::once_flag g_registered;
} // namespace

} // namespace sequencediagram::lang::syntax::kbi

extern "C" {

SDL_API void KRVInitialize_sequencediagram_lang_syntax() {
    std::call_once(sequencediagram::lang::syntax::kbi::g_registered,
                   &sequencediagram::lang::syntax::kbi::createAndRegisterPackage);
}

SDL_API void KRVTerminate_sequencediagram_lang_syntax() {}

SDL_API void DummyFcnRequiredForWindowsLinkage_sequencediagram_lang_syntax() {}
}
