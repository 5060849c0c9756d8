// The demonstration host: loads the library, which builds the package sequencediagram.lang.syntax in
// the framework's registry, and prints the package as the registry knows it. Then it builds a small
// diagram, evolves it with the library's two evolution operations run by the framework's engine from
// a JSON description, and prints the new back-end elements and the warnings. Last it runs the
// library's entry point as the scripting host does and lists what the host's class-object system
// holds: the package tree and the enumeration classes with their members.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/EntryPoints.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/evolution/Operations.hpp"

#include <fl/i18n/convert.hpp>
#include <kobs/Kobs.hpp>
#include <tqnsv/Diagnostics.hpp>
#include <velm/evolution/Evolution.hpp>
#include <velm/velm.hpp>

#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace sdl = sequencediagram::lang::syntax;
using namespace velm::meta;

namespace {

std::string utf8(std::u16string_view text) {
    return fl::i18n::ustring_to_utf8(text);
}

// --- evolution ------------------------------------------------------------------------------------

// A diagram "checkout": lifelines shop (with cart and till) and client, two messages, and under the
// root fragment's operand a Seq and a Strict fragment with two operands each, a Seq with one and an
// Alt with two.
void buildDiagram(velm::Model const& model) {
    auto const named = [](auto const& element, char16_t const* name) {
        element->setName(name);
        return element;
    };
    sdl::Interaction const interaction = named(sdl::Interaction::create(model, {}), u"checkout");
    sdl::Lifeline const shop = named(sdl::Lifeline::create(model, {}), u"shop");
    named(sdl::Lifeline::create(model, {}), u"cart")->setParent(shop);
    named(sdl::Lifeline::create(model, {}), u"till")->setParent(shop);
    named(sdl::Lifeline::create(model, {}), u"client");
    named(sdl::Message::create(model, {}), u"order");
    named(sdl::Message::create(model, {}), u"pay");

    sdl::RootCompositeFragment const root = sdl::RootCompositeFragment::create(model, {});
    interaction->setRootFragment(root);
    sdl::Operand const body = sdl::Operand::create(model, {});
    body->setParent(root);
    auto const withOperands = [&](sdl::CompositeFragment const& fragment, int operands) {
        fragment->setParent(body);
        for (int i = 0; i < operands; ++i)
            sdl::Operand::create(model, {})->setParent(fragment);
    };
    withOperands(sdl::SeqCompositeFragment::create(model, {}), 2);
    withOperands(sdl::StrictCompositeFragment::create(model, {}), 2);
    withOperands(sdl::SeqCompositeFragment::create(model, {}), 1);
    withOperands(sdl::AltCompositeFragment::create(model, {}), 2);
}

// The evolved model as the engine would have built it before the operations run: one element of the
// same class under the same UUID for each element of the source.
velm::Model evolvedCopy(velm::Model const& source) {
    velm::Model target = velm::Model::create(u"checkout, evolved");
    for (velm::ModelElement const& element : source->doFetchAllElements())
        velm::ModelElement::createReflective(target, element->getMetaClass(), element->uuid());
    return target;
}

constexpr char const* evolutionDescription = R"({"actions": [
    {"operation": "AddBackendElementOperation",
     "arguments": ["Lifeline", "Message", "Interaction", "NamedElement", "BackendElement",
                   "name", "elementID", "syntaxElement"]},
    {"operation": "WarnWhenSeqAndStrictHaveMultipleOperandsOperation",
     "arguments": ["CompositeFragment", "SeqCompositeFragment", "StrictCompositeFragment", "operands"]}]})";

void demonstrateEvolution() {
    auto& operations = velm::evolution::NativeImplementationRegistry::getInstance();
    operations.registerImplementation(std::make_unique<sdl::evolution::AddBackendElementOperation>());
    operations.registerImplementation(
        std::make_unique<sdl::evolution::WarnWhenSeqAndStrictHaveMultipleOperandsOperation>());

    velm::Model const source = velm::Model::create(u"checkout");
    buildDiagram(source);
    velm::Model const target = evolvedCopy(source);
    std::size_t const before = target->elementCount();

    auto const& package = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    tqnsv::WarningCollector collector;
    velm::evolution::Engine(package.RootPackage(), package.RootPackage())
        .runText(evolutionDescription, source, target);

    std::vector<std::string> lines;
    for (velm::ModelElement const& element : target->doFetchAllElements()) {
        if (element->getMetaClass() != sdl::BackendElement::metaClass())
            continue;
        auto const* const backend = static_cast<sdl::BackendElement::Impl const*>(element.impl());
        sdl::NamedElement const counterpart = backend->getSyntaxElement();
        lines.push_back("    \"" + utf8(backend->getElementID()) + "\" -> " +
                        (counterpart ? utf8(counterpart->getMetaClass()->getName()) + " " +
                                           boost::uuids::to_string(counterpart->uuid())
                                     : std::string("(no counterpart)")));
    }
    std::sort(lines.begin(), lines.end());
    std::printf("\nevolution of the diagram \"checkout\" (%zu elements) into a model of %zu elements\n",
                source->elementCount(), before);
    std::printf("  new back-end elements %zu\n", lines.size());
    for (std::string const& line : lines)
        std::printf("%s\n", line.c_str());
    std::printf("  warnings %zu\n", collector.warnings().size());
    for (tqnsvDiagnosticImpl const& warning : collector.warnings())
        std::printf("    %s\n", tqnsv::describe(warning).c_str());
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

    demonstrateEvolution();

    KRVInitialize_sequencediagram_lang_syntax();
    std::printf("the scripting host's packages after the entry point\n");
    for (kobs::KOBPackage* top : kobs::KOBPackage::getTopLevelPackages())
        listHostPackage(top, 0);
    return 0;
}
