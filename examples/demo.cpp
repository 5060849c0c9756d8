// The demonstration host: loads the library, which builds the package sequencediagram.lang.syntax in
// the framework's registry, and prints the package as the registry knows it.

#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include <fl/i18n/convert.hpp>
#include <velm/velm.hpp>

#include <cstdio>
#include <string>

namespace sdl = sequencediagram::lang::syntax;
using namespace velm::meta;

namespace {

std::string utf8(std::u16string_view text) {
    return fl::i18n::ustring_to_utf8(text);
}

} // namespace

int main() {
    auto& package = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    auto& registry = MetaRegistry::getInstance();

    std::size_t classes = 0, abstractClasses = 0, properties = 0, indexed = 0, defaults = 0, operations = 0;
    std::size_t arguments = 0, enumerations = 0, literals = 0;
    std::string enumerationLines;
    for (auto const& type : registry.getRegisteredTypes()) {
        if (type->getOwningPackage() != package.Package_syntax())
            continue;
        if (auto const* c = dynamic_cast<ClassImpl const*>(type.get())) {
            ++classes;
            abstractClasses += c->isAbstract() ? 1u : 0u;
            for (auto const& p : c->getOwnedProperties()) {
                ++properties;
                indexed += p->getIndex() != 0 ? 1u : 0u;
                defaults += p->hasDefaultValue() ? 1u : 0u;
            }
            for (auto const& o : c->getOwnedOperations()) {
                ++operations;
                arguments += o->getArguments().size();
            }
        } else if (auto const* e = dynamic_cast<EnumImpl const*>(type.get())) {
            ++enumerations;
            std::string names;
            for (std::int32_t value = 1;; ++value) {
                EnumLiteral const literal = e->getLiteralByValue(value);
                if (!literal)
                    break;
                ++literals;
                names += (value == 1 ? "" : ", ") + utf8(literal->getName()) + "=" + std::to_string(value);
            }
            enumerationLines += "    " + utf8(e->getQualifiedName()) + ": " + names + "\n";
        }
    }

    std::string dotted;
    for (Package p = package.Package_syntax(); p && p != package.RootPackage(); p = p->getParentPackage())
        dotted = utf8(p->getName()) + (dotted.empty() ? "" : ".") + dotted;
    std::printf("package %s, as built in the framework's registry\n", dotted.c_str());
    std::printf("  root URI     %s\n", utf8(package.RootPackage()->getUri()).c_str());
    std::printf("  classes      %zu (%zu abstract)\n", classes, abstractClasses);
    std::printf("  properties   %zu (%zu with an index, %zu with a default)\n", properties, indexed,
                defaults);
    std::printf("  operations   %zu (%zu argument)\n", operations, arguments);
    std::printf("  enumerations %zu (%zu literals)\n%s", enumerations, literals, enumerationLines.c_str());
    std::size_t filled = 0;
    for (std::size_t position = 0; position < 200; ++position)
        filled += package.element(position) ? 1u : 0u;
    std::printf("  positions    %zu\n", filled);
    return 0;
}
