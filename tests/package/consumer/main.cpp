// Uses the installed library through its public headers only: makes a model with a lifeline, reads
// the lifeline's metaclass and the package table, works with an interaction's collections, values,
// transactions and builders, and checks that the library exports its interface and no more.

#include <sequencediagram/lang/syntax/Interaction.hpp>
#include <sequencediagram/lang/syntax/Lifeline.hpp>
#include <sequencediagram/lang/syntax/MetaPackage.hpp>
#include <sequencediagram/lang/syntax/Values.hpp>
#include <sequencediagram/lang/syntax/collections/ElementSequence.hpp>
#include <sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp>
#include <sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp>
#include <velm/Model.hpp>
#include <velm/meta/Meta.hpp>
#include <velm/velm.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <string>

#if __has_include("metamodel/PackageTables.hpp") ||                                                          \
                  __has_include("metamodel/PackageTypes.def") ||                                             \
                                __has_include("model/anatomy/Anatomy.hpp") ||                                \
                                              __has_include("collections/Collections.hpp")
#error "the library's internal headers are visible"
#endif

namespace sdl = sequencediagram::lang::syntax;

namespace {

// Answers 1 so that a check can report and leave in one statement. The value passes through the
// helper to main and becomes the exit status.
int failed(char const* what) {
    std::fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

// Boxes a text as a value of the standard String type, the form that the reflective setter and the
// builder take. The argument must be a null-terminated text and not a null pointer.
velm::Value text(char16_t const* value) {
    return sdl::boxes::makeSingleValue(sdl::boxes::standardType(sdl::boxes::Standard::String),
                                       std::u16string(value));
}

// An interaction with two lifelines, the second a child of the first: sizes, iteration, a reflective
// name, a rolled back transaction, a builder and destruction.
int useCollectionsAndValues() {
    auto const& package = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    velm::Model const model = velm::Model::create();
    sdl::Interaction const interaction =
        sdl::Interaction::create(model, velm::ModelElement::Impl::generateNewUuid());
    sdl::Lifeline const parent = sdl::Lifeline::create(model, velm::ModelElement::Impl::generateNewUuid());
    sdl::Lifeline const child = sdl::Lifeline::create(model, velm::ModelElement::Impl::generateNewUuid());
    {
        velm::Transaction transaction = model->beginTransaction(false);
        interaction->getOwnedLifelinesMutable().add(parent);
        // The child goes into the interaction first on purpose, so that the next add has to move
        // it out of an existing container.
        interaction->getOwnedLifelinesMutable().add(child);
        parent->getChildrenMutable().add(child);
        transaction.commit();
    }
    // A lifeline has one container: the child moved from the interaction into its parent.
    if (interaction->getOwnedLifelines().size() != 1 || parent->getChildren().size() != 1)
        return failed("the collections do not hold what was added");
    if (child->getParent() != parent || !parent->getChildren().contains(child))
        return failed("the child does not know its parent");
    // Each loop should meet exactly one expected member, so the total is 1 + 1 = 2. A wrong member
    // adds nothing and a missing one leaves the sum short.
    std::size_t seen = 0;
    for (sdl::Lifeline const& member : interaction->getOwnedLifelines())
        seen += member == parent ? 1 : 0;
    for (sdl::Lifeline const& member : parent->getChildren())
        seen += member == child ? 1 : 0;
    if (seen != 2)
        return failed("iterating the collections does not show both lifelines");

    // Written through the property and read through the typed getter, then read back through the
    // property, so both ways are shown to reach the same stored name.
    parent->setPropertyValue(package.NamedElement_name(), text(u"first"),
                             velm::ModelElement::Impl::ReflectionPrivateTag::FULL_ACCESS);
    if (parent->getName() != u"first")
        return failed("the name set reflectively does not read back");
    velm::Value const read = parent->getPropertyValue(
        package.NamedElement_name(), velm::ModelElement::Impl::ReflectionPrivateTag::FULL_ACCESS);
    if (read.getValue<std::u16string>() != u"first")
        return failed("the name read reflectively differs");

    {
        // Destroyed uncommitted: everything it did is undone.
        velm::Transaction transaction = model->beginTransaction(false);
        // Three kinds of change are left to the rollback: a new name, a child removed from its
        // parent, and a lifeline created and added. Afterwards the name must be \"first\" again
        // and both collections must hold one member.
        parent->setName(u"renamed");
        parent->getChildrenMutable().erase(parent->getChildrenMutable().find(child));
        interaction->getOwnedLifelinesMutable().add(
            sdl::Lifeline::create(model, velm::ModelElement::Impl::generateNewUuid()));
    }
    if (parent->getName() != u"first" || parent->getChildren().size() != 1 ||
        interaction->getOwnedLifelines().size() != 1)
        return failed("the rolled back transaction left changes behind");

    // The builder gathers property values before the element exists. The create call below then
    // makes the lifeline, gives it those values and puts it into the interaction, which holds two
    // afterwards: parent and built.
    sdl::Lifeline::Builder builder(model);
    builder.setOrAdd(package.NamedElement_name(), text(u"built"));
    sdl::Lifeline const built =
        interaction->createIntoOwnedLifelines(builder, velm::ModelElement::Impl::generateNewUuid());
    if (!built || built->getName() != u"built" || interaction->getOwnedLifelines().size() != 2)
        return failed("the builder did not make a named lifeline in the interaction");

    // The child is contained in parent and goes with it, so both handles must test false. Of the
    // two lifelines in the interaction, only built remains.
    parent->destroy();
    if (interaction->getOwnedLifelines().size() != 1 || parent || child)
        return failed("destroying a lifeline did not take it and its child away");
    return 0;
}

} // namespace

// The checks run in order and stop at the first failure, whose message goes to stderr. The exit
// status is 0 only when all of them hold.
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
    // A result other than zero has already been reported by the helper, so it is passed on without
    // a second message.
    if (int const result = useCollectionsAndValues())
        return result;

    // Lifeline::metaClass() is interface; the anatomy's helper is not.
    if (dlsym(RTLD_DEFAULT, "_ZN15sequencediagram4lang6syntax8Lifeline9metaClassEv") == nullptr)
        return failed("the library does not export its interface");
    // RTLD_DEFAULT searches the program and the shared libraries loaded with it, so null means
    // that the symbol is not exported. The mangled name encodes the namespaces and the parameter
    // type; keep it in step with the helper, because a name that exists nowhere also gives null.
    if (dlsym(RTLD_DEFAULT, "_ZN15sequencediagram4lang6syntax7anatomy15notYetAvailableEPKc") != nullptr)
        return failed("the library exports an internal function");
    std::puts("consumer: ok");
    return 0;
}
