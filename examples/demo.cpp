// The demonstration host: loads the library, which builds the package sequencediagram.lang.syntax in
// the framework's registry, and prints the package as the registry knows it; then it runs the
// library's entry point as the scripting host does and lists what the host's class-object system
// holds: the package tree and the enumeration classes with their members.

#include "sequencediagram/lang/syntax/EntryPoints.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include <fl/i18n/convert.hpp>
#include <kobs/Kobs.hpp>
#include <velm/velm.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace sdl = sequencediagram::lang::syntax;
using namespace velm::meta;

namespace {

std::string utf8(std::u16string_view text) {
    return fl::i18n::ustring_to_utf8(text);
}

// Prints a host package, its classes with their members, and its sub-packages.
void listHostPackage(kobs::KOBPackage* package, int depth) {
    std::string const indent(static_cast<std::size_t>(2 * depth), ' ');
    std::printf("%s  package %s\n", indent.c_str(), package->getDottedName().c_str());
    for (kobs::KOBClassInfo* info : package->getClassInfos()) {
        kobs::KOBClass* cls =
            kobs::KOBClass::getClass(kobs::internal::makeInterned(std::string(info->getFullName())));
        if (cls == nullptr)
            continue;
        std::string members;
        for (kobs::KOBEnumInfo* member : cls->getEnumMembers()) {
            std::vector<kvaArray_tag*> value = kobs::invokeOn(member->getValueObject(), "getValue");
            members += (members.empty() ? "" : ", ") + std::string(member->getName()) + "=" +
                       std::to_string(kvaGetInt32Data(static_cast<kvaArray_tag const*>(value.front()))[0]);
            for (kvaArray_tag* v : value)
                kvaDestroyArray(v);
        }
        std::printf("%s    %s %s (on %s): %s\n", indent.c_str(),
                    info->isEnumeration() ? "enumeration" : "class", info->getName(),
                    cls->getSuperclassName().c_str(), members.c_str());
    }
    for (kobs::KOBPackage* child : package->getSubPackages())
        listHostPackage(child, depth + 1);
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

    KRVInitialize_sequencediagram_lang_syntax();
    std::printf("the scripting host's packages after the entry point\n");
    for (kobs::KOBPackage* top : kobs::KOBPackage::getTopLevelPackages())
        listHostPackage(top, 0);
    return 0;
}
