// The demonstration host: loads the library, which builds the package sequencediagram.lang.syntax in
// the framework's registry, and prints the package as the registry knows it. Then it does what a
// host does with the native model: builds one interaction through builders, prints it as a tree,
// changes it inside a transaction that it rolls back, and destroys a lifeline, checking each step and
// showing what the references to the destroyed lifelines read as. It evolves that diagram with the
// library's two evolution operations run by the framework's engine from a JSON description, and
// prints the new back-end elements and the warnings. Last it runs the library's entry point as the
// scripting host does and lists what the host's class-object system holds: the package tree and the
// enumeration classes with their members, and builds a small diagram through the host's scripting
// classes, which it prints with the same printer and checks against the same diagram built natively.
// Any failed step ends it with a message and status 1.

#include "examples/DiagramPrinter.hpp"
#include "examples/scripted/ScriptedDiagram.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/EntryPoints.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/evolution/Operations.hpp"

#include <kobs/Kobs.hpp>
#include <kobs/om.hpp>
#include <tqnsv/Diagnostics.hpp>
#include <velm/evolution/Evolution.hpp>
#include <velm/velm.hpp>

#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sdl = sequencediagram::lang::syntax;
using namespace velm::meta;

namespace {

using demo::as;
using demo::utf8;

// --- the main job: one diagram built, printed, changed and rolled back, and a lifeline destroyed ---

// A failed step of the demonstration.
void require(bool holds, std::string const& what) {
    if (!holds)
        throw std::runtime_error(what);
}

template <class B>
std::unique_ptr<B> named(velm::Model const& model, std::u16string const& name) {
    auto builder = std::make_unique<B>(model);
    builder->doSetName(name);
    return builder;
}

// The member of class H of the collection `property` of `owner` that is called `name`.
template <class H>
H member(velm::ModelElement const& owner, velm::meta::Property const& property, std::u16string const& name) {
    for (velm::ModelElement const& element : demo::members(owner, property)) {
        if (!element || !element->getMetaClass()->conformsTo(H::metaClass()))
            continue;
        if (H const found = as<H>(element); found->getName() == name)
            return found;
    }
    throw std::runtime_error("no " + utf8(H::metaClass()->getName()) + " \"" + utf8(name) +
                             "\" where the diagram was built with one");
}

// The lifeline of the interaction whose absolute path is `path`.
sdl::Lifeline lifelineAt(sdl::Interaction const& interaction, std::u16string const& path) {
    auto const& package = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    std::vector<velm::ModelElement> open = demo::members(interaction, package.Interaction_ownedLifelines());
    while (!open.empty()) {
        auto const lifeline = as<sdl::Lifeline>(open.back());
        open.pop_back();
        if (lifeline->getAbsolutePath() == path)
            return lifeline;
        for (velm::ModelElement const& child : demo::members(lifeline, package.Lifeline_children()))
            open.push_back(child);
    }
    throw std::runtime_error("no lifeline at the path \"" + utf8(path) + "\"");
}

// A message from `from` to `to`: its definition with `trigger` (none when null), and two message events.
std::unique_ptr<sdl::Message::Builder> messageBuilder(velm::Model const& model, std::u16string const& name,
                                                      sdl::Lifeline const& from, sdl::Lifeline const& to,
                                                      std::unique_ptr<velm::ModelElement::Builder> trigger,
                                                      sdl::MessageType type,
                                                      std::u16string const& condition) {
    auto message = named<sdl::Message::Builder>(model, name);
    auto definition = std::make_unique<sdl::MessageDefinition::Builder>(model);
    definition->doSetDefinitionType(type);
    definition->doSetCondition(condition);
    if (trigger)
        definition->doSetTrigger(std::move(trigger));
    message->doSetDefinition(std::move(definition));
    auto start = std::make_unique<sdl::MessageEvent::Builder>(model);
    start->doSetCoveredLifeline(from);
    message->doSetStart(std::move(start));
    auto end = std::make_unique<sdl::MessageEvent::Builder>(model);
    end->doSetCoveredLifeline(to);
    message->doSetEnd(std::move(end));
    return message;
}

std::unique_ptr<sdl::SignalTrigger::Builder> signal(velm::Model const& model, double level) {
    auto trigger = std::make_unique<sdl::SignalTrigger::Builder>(model);
    trigger->doSetType(sdl::TriggerType::RISING);
    trigger->doSetPositiveReal(level);
    return trigger;
}

// An operand of an alt fragment under `condition`, with a constraint when `expression` is given.
std::unique_ptr<sdl::Operand::Builder> altOperand(velm::Model const& model, std::u16string const& condition,
                                                  std::u16string const& expression) {
    auto operand = std::make_unique<sdl::Operand::Builder>(model);
    auto info = std::make_unique<sdl::AltOperandInfo::Builder>(model);
    info->doSetCondition(condition);
    if (!expression.empty()) {
        auto constraint = std::make_unique<sdl::ConditionConstraint::Builder>(model);
        constraint->doSetExpression(expression);
        info->doSetConstraint(std::move(constraint));
    }
    operand->doSetOperandInfo(std::move(info));
    return operand;
}

// The diagram "checkout", in two creations through builders: first the interaction with its
// lifelines (shop with the nested till and cart/web, and client) and a timing constraint; then its
// root fragment, whose message events refer to those lifelines, given as pending references. The
// root operand holds the message "order", an alt fragment "payment" with two operands under
// conditions, and a strict fragment "delivery" with two operands.
sdl::Interaction buildDiagram(velm::Model const& model) {
    sdl::Interaction::Builder top(model);
    top.doSetName(u"checkout");
    auto shop = named<sdl::Lifeline::Builder>(model, u"shop");
    shop->doAddChildren(named<sdl::Lifeline::Builder>(model, u"till"));
    shop->doAddChildren(named<sdl::Lifeline::Builder>(model, u"cart/web"));
    top.doAddOwnedLifelines(std::move(shop));
    top.doAddOwnedLifelines(named<sdl::Lifeline::Builder>(model, u"client"));
    auto timing = std::make_unique<sdl::DurationConstraint::Builder>(model);
    timing->doSetExpression(u"receipt - order < 30 s");
    top.doAddTimingConstraints(std::move(timing));
    auto const interaction = as<sdl::Interaction>(top.create({}));
    require(static_cast<bool>(interaction), "the interaction was not created");

    sdl::Lifeline const client = lifelineAt(interaction, u"client");
    sdl::Lifeline const shopLine = lifelineAt(interaction, u"shop");
    sdl::Lifeline const till = lifelineAt(interaction, u"shop/till");

    sdl::RootCompositeFragment::Builder root(model);
    auto body = std::make_unique<sdl::Operand::Builder>(model);
    body->doSetOperandInfo(std::make_unique<sdl::RootOperandInfo::Builder>(model));
    body->doAddMessages(messageBuilder(model, u"order", client, shopLine,
                                       std::make_unique<sdl::MessageTrigger::Builder>(model),
                                       sdl::MessageType::MESSAGE, u"basket not empty"));
    auto payment = named<sdl::AltCompositeFragment::Builder>(model, u"payment");
    payment->doAddExplicitLifelines(client);
    payment->doAddExplicitLifelines(till);
    auto accepted = altOperand(model, u"card accepted", u"card.valid and card.funds >= total");
    accepted->doAddMessages(
        messageBuilder(model, u"pay", client, till, signal(model, 2.5), sdl::MessageType::SIGNAL, u""));
    accepted->doAddMessages(messageBuilder(model, u"receipt", till, client,
                                           std::make_unique<sdl::MessageTrigger::Builder>(model),
                                           sdl::MessageType::MESSAGE, u""));
    payment->doAddOperands(std::move(accepted));
    auto refused = altOperand(model, u"else", u"");
    refused->doAddMessages(messageBuilder(model, u"refuse", shopLine, client,
                                          std::make_unique<sdl::MessageTrigger::Builder>(model),
                                          sdl::MessageType::MESSAGE, u""));
    payment->doAddOperands(std::move(refused));
    body->doAddCompositeFragments(std::move(payment));
    auto delivery = named<sdl::StrictCompositeFragment::Builder>(model, u"delivery");
    for (int i = 0; i < 2; ++i) {
        auto operand = std::make_unique<sdl::Operand::Builder>(model);
        operand->doSetOperandInfo(std::make_unique<sdl::StrictOperandInfo::Builder>(model));
        delivery->doAddOperands(std::move(operand));
    }
    body->doAddCompositeFragments(std::move(delivery));
    root.doAddOperands(std::move(body));
    require(static_cast<bool>(interaction->createIntoRootFragment(root, {})),
            "the root fragment was not created");
    return interaction;
}

// Initialises `operand` and lists `fragments` in it, in this order, between its head and its tail.
void list(sdl::Operand const& operand, std::initializer_list<sdl::Fragment> fragments) {
    operand->initialize();
    sdl::Fragment at = operand->getHeadFragment();
    for (sdl::Fragment const& fragment : fragments) {
        at->setNext(fragment);
        at = fragment;
    }
}

// The diagram's parts that the demonstration changes.
struct Diagram {
    sdl::Interaction interaction;
    sdl::Lifeline client, shop, till;
    sdl::Message order, pay, refuse;
    sdl::AltCompositeFragment payment;
};

// Puts the message ends and the fragments into the operands' lists: the root operand lists the ends of
// "order", then "payment" and "delivery"; each alt operand lists the ends of its messages; the strict
// operands are only initialised.
Diagram listFragments(sdl::Interaction const& interaction) {
    auto const& package = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    sdl::RootCompositeFragment const root = interaction->getRootFragment();
    auto const body = as<sdl::Operand>(demo::members(root, package.CompositeFragment_operands()).at(0));
    auto const order = member<sdl::Message>(body, package.Operand_messages(), u"order");
    auto const payment =
        member<sdl::AltCompositeFragment>(body, package.Operand_compositeFragments(), u"payment");
    auto const delivery =
        member<sdl::StrictCompositeFragment>(body, package.Operand_compositeFragments(), u"delivery");
    list(body, {order->getStart(), order->getEnd(), payment, delivery});

    std::vector<velm::ModelElement> const alternatives =
        demo::members(payment, package.CompositeFragment_operands());
    require(alternatives.size() == 2, "the alt fragment does not have two operands");
    auto const accepted = as<sdl::Operand>(alternatives[0]), refused = as<sdl::Operand>(alternatives[1]);
    auto const pay = member<sdl::Message>(accepted, package.Operand_messages(), u"pay");
    auto const receipt = member<sdl::Message>(accepted, package.Operand_messages(), u"receipt");
    auto const refuse = member<sdl::Message>(refused, package.Operand_messages(), u"refuse");
    list(accepted, {pay->getStart(), pay->getEnd(), receipt->getStart(), receipt->getEnd()});
    list(refused, {refuse->getStart(), refuse->getEnd()});
    for (velm::ModelElement const& operand : demo::members(delivery, package.CompositeFragment_operands()))
        list(as<sdl::Operand>(operand), {});

    return {interaction,
            lifelineAt(interaction, u"client"),
            lifelineAt(interaction, u"shop"),
            lifelineAt(interaction, u"shop/till"),
            order,
            pay,
            refuse,
            payment};
}

// The diagram's printout, refused when the printer found the diagram broken.
demo::Printout checkedPrintout(sdl::Interaction const& interaction) {
    demo::Printout printout = demo::printDiagram(interaction);
    for (std::string const& problem : printout.problems)
        std::fprintf(stderr, "sdl_demo: %s\n", problem.c_str());
    require(printout.problems.empty(), "the printed diagram is broken");
    return printout;
}

std::vector<std::string> lines(std::string const& text) {
    std::vector<std::string> found;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        found.push_back(text.substr(at, end - at));
    }
    return found;
}

// Prints `after` against `before` line by line: a line that only `before` has with "-", one that only
// `after` has with "+", the lines both keep in their order not at all (a longest common subsequence).
void printChanges(std::string const& before, std::string const& after) {
    std::vector<std::string> const old = lines(before), now = lines(after);
    // kept[i][j]: how many lines old[i..] and now[j..] keep in common.
    std::vector<std::vector<std::size_t>> kept(old.size() + 1, std::vector<std::size_t>(now.size() + 1, 0));
    for (std::size_t i = old.size(); i-- > 0;)
        for (std::size_t j = now.size(); j-- > 0;)
            kept[i][j] = old[i] == now[j] ? kept[i + 1][j + 1] + 1 : std::max(kept[i + 1][j], kept[i][j + 1]);
    std::size_t i = 0, j = 0;
    while (i < old.size() || j < now.size()) {
        if (i < old.size() && j < now.size() && old[i] == now[j]) {
            ++i, ++j;
        } else if (j == now.size() || (i < old.size() && kept[i + 1][j] >= kept[i][j + 1])) {
            std::printf("  - %s\n", old[i++].c_str());
        } else {
            std::printf("  + %s\n", now[j++].c_str());
        }
    }
}

// --- the diagram built through the scripting host, against the same diagram built natively ---------

// The diagram that examples/scripted/ScriptedDiagram.hpp builds through the host's classes, built
// natively through builders with the same names, structure and values: the interaction "Ordering"
// with the lifelines client and server; its root operand holds the message "order" and an alt
// fragment with the operands "stock > 0" (the message "confirm") and "else" (the message "refuse").
// Each operand lists the ends of its messages, and the root operand the alt fragment after them.
sdl::Interaction buildOrdering(velm::Model const& model) {
    sdl::Interaction::Builder top(model);
    top.doSetName(u"Ordering");
    top.doAddOwnedLifelines(named<sdl::Lifeline::Builder>(model, u"client"));
    top.doAddOwnedLifelines(named<sdl::Lifeline::Builder>(model, u"server"));
    auto const interaction = as<sdl::Interaction>(top.create({}));
    require(static_cast<bool>(interaction), "the interaction was not created");
    sdl::Lifeline const client = lifelineAt(interaction, u"client");
    sdl::Lifeline const server = lifelineAt(interaction, u"server");

    sdl::RootCompositeFragment::Builder root(model);
    auto body = std::make_unique<sdl::Operand::Builder>(model);
    body->doAddMessages(
        messageBuilder(model, u"order", client, server, nullptr, sdl::MessageType::MESSAGE, u""));
    auto alt = std::make_unique<sdl::AltCompositeFragment::Builder>(model);
    for (auto const& [guard, reply] : {std::pair<std::u16string, std::u16string>{u"stock > 0", u"confirm"},
                                       std::pair<std::u16string, std::u16string>{u"else", u"refuse"}}) {
        auto branch = altOperand(model, guard, guard);
        branch->doAddMessages(
            messageBuilder(model, reply, server, client, nullptr, sdl::MessageType::MESSAGE, u""));
        alt->doAddOperands(std::move(branch));
    }
    body->doAddCompositeFragments(std::move(alt));
    root.doAddOperands(std::move(body));
    require(static_cast<bool>(interaction->createIntoRootFragment(root, {})),
            "the root fragment was not created");

    auto const& package = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    auto const operand = as<sdl::Operand>(
        demo::members(interaction->getRootFragment(), package.CompositeFragment_operands()).at(0));
    auto const order = member<sdl::Message>(operand, package.Operand_messages(), u"order");
    auto const fragment =
        as<sdl::AltCompositeFragment>(demo::members(operand, package.Operand_compositeFragments()).at(0));
    list(operand, {order->getStart(), order->getEnd(), fragment});
    for (velm::ModelElement const& branch : demo::members(fragment, package.CompositeFragment_operands())) {
        auto const reply = as<sdl::Message>(demo::members(branch, package.Operand_messages()).at(0));
        list(as<sdl::Operand>(branch), {reply->getStart(), reply->getEnd()});
    }
    return interaction;
}

// What a model holds: its elements, and those of them that no element contains.
std::string contents(velm::Model const& model) {
    std::size_t topLevel = 0;
    for (velm::ModelElement const& element : model->doFetchAllElements())
        topLevel += element->isTopLevel() ? 1u : 0u;
    return std::to_string(model->elementCount()) + " elements, " + std::to_string(topLevel) +
           " of them top-level";
}

// Builds the diagram "Ordering" through the scripting host's classes in one model and natively in
// another, prints the scripted one and checks that both print alike and hold alike. The host must
// have the package registered.
void demonstrateScriptedDiagram() {
    velm::Model const scriptedModel = velm::Model::create(u"ordering, scripted");
    velm::Model const nativeModel = velm::Model::create(u"ordering, native");
    std::string printed;
    {
        scripted::Array const object = scripted::buildScriptedDiagram(scriptedModel);
        kobs::KOBInterface const* const bound = omGetArrayElement(object.get(), 0);
        void* const native =
            bound != nullptr
                ? bound->getBoundObject(scripted::hostName(sdl::Interaction::metaClass()->getDottedName()))
                : nullptr;
        sdl::Interaction const interaction(static_cast<sdl::Interaction::Impl*>(native));
        require(static_cast<bool>(interaction), "the scripting host answered no interaction");
        printed = checkedPrintout(interaction).text;
    }
    std::string const expected = checkedPrintout(buildOrdering(nativeModel)).text;
    std::string const held = contents(scriptedModel);
    std::printf("\nthe diagram, built through the scripting host's classes (%s)\n%s", held.c_str(),
                printed.c_str());
    if (printed != expected || held != contents(nativeModel)) {
        std::printf("  it differs from the same diagram built natively (%s); the lines that differ\n",
                    contents(nativeModel).c_str());
        printChanges(expected, printed);
        throw std::runtime_error(
            "the diagram built through the scripting host is not the one built natively");
    }
    std::printf("  it equals the same diagram built natively through builders: %zu lines, %s\n",
                lines(printed).size(), held.c_str());
}

struct MainJob {
    std::size_t elements = 0, lines = 0, changes = 0, destroyed = 0, deadReferences = 0;
};

MainJob demonstrateDiagram(velm::Model const& model) {
    MainJob job;
    Diagram const diagram = listFragments(buildDiagram(model));
    job.elements = model->elementCount();
    std::string const before = checkedPrintout(diagram.interaction).text;
    job.lines = lines(before).size();
    std::printf("\nthe diagram, built through builders (%zu elements)\n%s", job.elements, before.c_str());

    {
        velm::Transaction change = model->beginTransaction(false);
        diagram.client->setName(u"customer");
        diagram.till->setParent(diagram.client);
        diagram.pay->setName(u"pay by card");
        sdl::Fragment const orderEnd = diagram.order->getEnd();
        orderEnd->remove();
        diagram.payment->setNext(orderEnd);
        job.changes = 4; // the renames, the move of till and the move of order's end
        std::string const inside = checkedPrintout(diagram.interaction).text;
        require(inside != before, "the changes inside the transaction do not show");
        std::printf(
            "\ninside a transaction: client renamed customer, till moved under it, pay renamed, the end of "
            "order moved after payment; the lines that differ\n");
        printChanges(before, inside);
        // Left without a commit, the transaction rolls the model back.
    }
    std::string const after = checkedPrintout(diagram.interaction).text;
    require(after == before, "the rollback did not give back the diagram as it was");
    std::printf("after the rollback the printout is unchanged: %zu lines, the same as before\n", job.lines);

    std::size_t const count = model->elementCount();
    diagram.shop->destroy();
    job.destroyed = count - model->elementCount();
    require(!diagram.shop && !diagram.till, "the destroyed lifeline or its nested lifeline is still alive");
    demo::Printout const destroyed = checkedPrintout(diagram.interaction);
    job.deadReferences = destroyed.deadReferences;
    sdl::MessageEvent const orderEnd = as<sdl::MessageEvent>(diagram.order->getEnd());
    require(!orderEnd->hasCoveredLifeline() && !orderEnd->getCoveredLifeline(),
            "a reference to the destroyed lifeline still reads as a valid lifeline");
    std::printf("\nafter destroying the lifeline shop (%zu elements with its nested lifelines)\n%s",
                job.destroyed, destroyed.text.c_str());
    std::printf("  references into the destroyed lifelines: %zu; each reads as no valid lifeline (has-tests "
                "answer false) but still holds the dead element, so that undoing the destruction gives "
                "them back\n",
                job.deadReferences);

    // A message goes with its two ends, which leave their list joined: the operand keeps a whole list.
    sdl::Message const refuse = diagram.refuse;
    sdl::Fragment const start = refuse->getStart(), end = refuse->getEnd();
    refuse->destroy();
    require(!refuse && !start && !end, "the destroyed message or one of its ends is still alive");
    std::string const joined = checkedPrintout(diagram.interaction).text;
    std::printf(
        "\nafter destroying the message refuse, whose ends were listed in the second operand of payment\n");
    printChanges(destroyed.text, joined);
    return job;
}

// --- evolution ------------------------------------------------------------------------------------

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

struct Evolution {
    std::size_t backends = 0, warnings = 0;
};

// Evolves the diagram in `source`: a back-end element for each interaction, lifeline and message, and a
// warning for each seq or strict fragment with more than one operand.
Evolution demonstrateEvolution(velm::Model const& source) {
    auto& operations = velm::evolution::NativeImplementationRegistry::getInstance();
    operations.registerImplementation(std::make_unique<sdl::evolution::AddBackendElementOperation>());
    operations.registerImplementation(
        std::make_unique<sdl::evolution::WarnWhenSeqAndStrictHaveMultipleOperandsOperation>());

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
    return {lines.size(), collector.warnings().size()};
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

// Prints the package as the framework's registry holds it.
void printPackage() {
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
}

} // namespace

int main() {
    try {
        printPackage();
        velm::Model const model = velm::Model::create(u"checkout");
        MainJob const job = demonstrateDiagram(model);
        Evolution const evolution = demonstrateEvolution(model);

        KRVInitialize_sequencediagram_lang_syntax();
        std::printf("\nthe scripting host's packages after the entry point\n");
        std::vector<kobs::KOBPackage*> const tops = kobs::KOBPackage::getTopLevelPackages();
        require(!tops.empty(), "the scripting host holds no package after the entry point");
        for (kobs::KOBPackage* top : tops)
            listHostPackage(top, 0);
        demonstrateScriptedDiagram();

        std::printf("\nsummary\n");
        std::printf(
            "  built the interaction \"checkout\" through builders: %zu elements, printed in %zu lines\n",
            job.elements, job.lines);
        std::printf("  made %zu changes in a transaction and rolled them back: the printout is unchanged\n",
                    job.changes);
        std::printf(
            "  destroyed the lifeline shop: %zu elements gone, %zu references to them read as no valid "
            "lifeline\n",
            job.destroyed, job.deadReferences);
        std::printf(
            "  destroyed the message refuse: its listed ends left the operand's list joined, head to tail\n");
        std::printf("  evolved the diagram: back-end elements %zu, warnings %zu\n", evolution.backends,
                    evolution.warnings);
        std::printf(
            "  built the interaction \"Ordering\" through the scripting host's classes: it prints and "
            "holds as the one built natively\n");
        std::printf("  every step checked: done\n");
        return 0;
    } catch (std::exception const& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "sdl_demo: failed: %s\n", e.what());
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "sdl_demo: failed with an exception of unknown type\n");
    }
    return 1;
}
