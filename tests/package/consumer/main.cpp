// Uses the installed library through its public headers only: makes a model with a lifeline, reads
// the lifeline's metaclass and the package table, and checks that the library exports its interface
// and no more.

#include <sequencediagram/lang/syntax/Lifeline.hpp>
#include <sequencediagram/lang/syntax/MetaPackage.hpp>
#include <velm/Model.hpp>
#include <velm/meta/Meta.hpp>
#include <velm/velm.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <string>

#if __has_include("values/Values.hpp") || __has_include("metamodel/PackageTables.hpp") ||                    \
                                                        __has_include("model/anatomy/Anatomy.hpp")
#error "the library's internal headers are visible"
#endif

namespace sdl = sequencediagram::lang::syntax;

namespace {

int failed(char const* what) {
    std::fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

} // namespace

int main() {
    velm::Model const model = velm::Model::create();
    sdl::Lifeline const lifeline = sdl::Lifeline::create(model, boost::uuids::uuid{});
    if (!lifeline)
        return failed("no lifeline was created");
    if (lifeline->getMetaClass()->getQualifiedName() != u"sequencediagram.lang.syntax.Lifeline")
        return failed("the lifeline has another class");
    if (sdl::Lifeline::metaClass()->getSuperclass() != sdl::NamedElement::metaClass())
        return failed("the lifeline's superclass is not NamedElement");
    if (sdl::MetaPackageSequencediagram_lang_syntax::getInstance()->Lifeline() != sdl::Lifeline::metaClass())
        return failed("the package table does not hold the lifeline's class");

    // Lifeline::metaClass() is interface; the anatomy's helper is not.
    if (dlsym(RTLD_DEFAULT, "_ZN15sequencediagram4lang6syntax8Lifeline9metaClassEv") == nullptr)
        return failed("the library does not export its interface");
    if (dlsym(RTLD_DEFAULT, "_ZN15sequencediagram4lang6syntax7anatomy15notYetAvailableEPKc") != nullptr)
        return failed("the library exports an internal function");
    std::puts("consumer: ok");
    return 0;
}
