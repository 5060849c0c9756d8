#include "examples/DiagramPrinter.hpp"

#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include <fl/i18n/convert.hpp>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_set>
#include <utility>

namespace demo {

namespace sdl = sequencediagram::lang::syntax;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;

std::string utf8(std::u16string_view text) {
    return fl::i18n::ustring_to_utf8(text);
}

std::vector<velm::ModelElement> members(velm::ModelElement const& owner,
                                        velm::meta::Property const& property) {
    velm::Value const value = owner->getPropertyValue(property, Tag::NO_PROXY_RESOLVE);
    if (!value.m_payload)
        return {};
    return static_cast<velm::ReferenceCollection const*>(value.m_payload)->getAllValuesAndProxies();
}

namespace {

sdl::MetaPackageSequencediagram_lang_syntax const& package() {
    return *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
}

// Built by appending: prepending to the converted text trips a false overlap warning of GCC 12 at -O3.
std::string quoted(std::u16string_view text) {
    std::string result(1, '"');
    result += utf8(text);
    result += '"';
    return result;
}

std::string className(velm::ModelElement const& element) {
    return utf8(element->getMetaClass()->getName());
}

bool is(velm::ModelElement const& element, velm::meta::Class const& metaClass) {
    return element->getMetaClass()->conformsTo(metaClass);
}

// The name of the literal `value` of the enumeration that `property` holds.
std::string literal(velm::meta::Property const& property, std::int32_t value) {
    auto const* enumeration = dynamic_cast<velm::meta::EnumImpl const*>(property->getType().elementImpl());
    velm::meta::EnumLiteral const found =
        enumeration ? enumeration->getLiteralByValue(value) : velm::meta::EnumLiteral();
    return found ? utf8(found->getName()) : std::to_string(value);
}

// The members of a set, by name.
template <class H>
std::vector<H> byName(velm::ModelElement const& owner, velm::meta::Property const& property) {
    std::vector<H> found;
    for (velm::ModelElement const& member : members(owner, property))
        if (member.impl())
            found.push_back(as<H>(member));
    std::stable_sort(found.begin(), found.end(),
                     [](H const& a, H const& b) { return a->getName() < b->getName(); });
    return found;
}

class Printer {
public:
    Printout out;

    void interaction(sdl::Interaction const& interaction) {
        line(0, "interaction " + quoted(interaction->getName()));
        for (sdl::Lifeline const& lifeline :
             byName<sdl::Lifeline>(interaction, package().Interaction_ownedLifelines()))
            this->lifeline(1, lifeline);
        for (velm::ModelElement const& constraint :
             members(interaction, package().Interaction_timingConstraints())) {
            auto const timing = as<sdl::TimingConstraint>(constraint);
            line(1, "timing constraint " + className(timing) + " " + quoted(timing->getExpression()));
        }
        sdl::RootCompositeFragment const root = interaction->getRootFragment();
        if (root)
            composite(1, root);
        else
            line(1, "no root fragment");
    }

private:
    void line(int depth, std::string const& text) {
        out.text.append(static_cast<std::size_t>(2 * depth), ' ').append(text).push_back('\n');
    }
    void problem(std::string text) { out.problems.push_back(std::move(text)); }

    // Each reference to a dead element once, however often it is printed: its holder and the element.
    std::set<std::pair<void const*, void const*>> m_dead;

    void lifeline(int depth, sdl::Lifeline const& lifeline) {
        line(depth,
             "lifeline " + quoted(lifeline->getName()) + ", path " + utf8(lifeline->getAbsolutePath()));
        for (sdl::Lifeline const& child : byName<sdl::Lifeline>(lifeline, package().Lifeline_children()))
            this->lifeline(depth + 1, child);
    }

    // A lifeline that `holder` refers to: its path, or what the reference holds in its place.
    std::string lifelineLabel(velm::ModelElement const& holder, sdl::Lifeline const& lifeline) {
        if (lifeline)
            return utf8(lifeline->getAbsolutePath());
        if (!lifeline.impl())
            return "(no lifeline)";
        if (m_dead.insert({holder.impl(), lifeline.impl()}).second)
            ++out.deadReferences;
        return "(a destroyed lifeline, still held)";
    }

    std::string endLabel(sdl::MessageEnd const& end) {
        if (!end)
            return "(no end)";
        if (is(end, sdl::MessageEvent::metaClass()))
            return lifelineLabel(end, as<sdl::MessageEvent>(end)->getCoveredLifeline());
        return className(end);
    }

    void message(int depth, sdl::Message const& message) {
        std::string text = "message " + quoted(message->getName()) + ": " + endLabel(message->getStart()) +
                           " -> " + endLabel(message->getEnd());
        if (sdl::MessageDefinition const definition = message->getDefinition()) {
            text += ", " + literal(package().MessageDefinition_definitionType(),
                                   static_cast<std::int32_t>(definition->getDefinitionType()));
            if (!definition->getCondition().empty())
                text += " if " + quoted(definition->getCondition());
            if (sdl::ConditionTrigger const trigger = definition->getTrigger()) {
                text += ", trigger " + className(trigger);
                if (is(trigger, sdl::SignalTrigger::metaClass())) {
                    auto const signal = as<sdl::SignalTrigger>(trigger);
                    char real[32];
                    std::snprintf(real, sizeof real, "%g", signal->getPositiveReal());
                    text += " " +
                            literal(package().SignalTrigger_type(),
                                    static_cast<std::int32_t>(signal->getType())) +
                            " " +
                            literal(package().SignalTrigger_sign(),
                                    static_cast<std::int32_t>(signal->getSign())) +
                            " " + real;
                }
            }
        }
        line(depth, text);
    }

    void composite(int depth, sdl::CompositeFragment const& fragment) {
        std::string text = className(fragment);
        if (!fragment->getName().empty())
            text += " " + quoted(fragment->getName());
        std::string covering;
        for (velm::ModelElement const& lifeline :
             members(fragment, package().CompositeFragment_explicitLifelines()))
            covering += (covering.empty() ? "" : ", ") + lifelineLabel(fragment, as<sdl::Lifeline>(lifeline));
        if (!covering.empty())
            text += ", covering " + covering;
        line(depth, text);
        int number = 0;
        for (velm::ModelElement const& operand : members(fragment, package().CompositeFragment_operands()))
            this->operand(depth + 1, ++number, as<sdl::Operand>(operand));
    }

    static std::string infoLabel(sdl::OperandInfo const& info) {
        if (!info)
            return "no operand info";
        std::string text = className(info);
        // The kinds with a condition share the shape but not a base class.
        auto const conditional = [&](auto const& typed) {
            if (!typed->getCondition().empty())
                text += " [" + utf8(typed->getCondition()) + "]";
            if (sdl::ConditionConstraint const constraint = typed->getConstraint())
                text += ", constraint " + quoted(constraint->getExpression());
        };
        if (is(info, sdl::AltOperandInfo::metaClass()))
            conditional(as<sdl::AltOperandInfo>(info));
        else if (is(info, sdl::LoopOperandInfo::metaClass()))
            conditional(as<sdl::LoopOperandInfo>(info));
        else if (is(info, sdl::OptOperandInfo::metaClass()))
            conditional(as<sdl::OptOperandInfo>(info));
        return text;
    }

    void operand(int depth, int number, sdl::Operand const& operand) {
        line(depth, "operand " + std::to_string(number) + ", " + infoLabel(operand->getOperandInfo()));
        for (sdl::Message const& message : byName<sdl::Message>(operand, package().Operand_messages()))
            this->message(depth + 1, message);
        fragments(depth + 1, operand);
    }

    // The operand's list from its head by the next links; each link is checked against the
    // neighbour's previous link and each fragment's parent against the operand.
    void fragments(int depth, sdl::Operand const& operand) {
        sdl::Fragment at = operand->getHeadFragment();
        if (!at) {
            line(depth, "(no fragment list)");
            return;
        }
        std::unordered_set<velm::ModelElement::Impl const*> seen;
        sdl::Fragment last;
        while (at) {
            if (!seen.insert(at.impl()).second) {
                problem("the fragment list of an operand runs in a circle");
                break;
            }
            if (at->getParent().impl() != operand.impl())
                problem("a listed " + className(at) + " has another parent than its operand");
            listed(depth, at);
            sdl::Fragment const next = at->getNext();
            if (next && next->getPrevious().impl() != at.impl())
                problem("a " + className(next) + " does not link back to the " + className(at) +
                        " before it");
            last = at;
            at = next;
        }
        if (last.impl() != operand->getTailFragment().impl())
            problem("the fragment list of an operand ends before its tail");
    }

    void listed(int depth, sdl::Fragment const& fragment) {
        if (is(fragment, sdl::OperandHeadFragment::metaClass()))
            line(depth, "head");
        else if (is(fragment, sdl::OperandTailFragment::metaClass()))
            line(depth, "tail");
        else if (is(fragment, sdl::CompositeFragment::metaClass()))
            composite(depth, as<sdl::CompositeFragment>(fragment));
        else if (is(fragment, sdl::MessageEnd::metaClass())) {
            auto const end = as<sdl::MessageEnd>(fragment);
            sdl::Message const start = end->getStartMessage(), finish = end->getEndMessage();
            std::string const of = start    ? "start of " + quoted(start->getName())
                                   : finish ? "end of " + quoted(finish->getName())
                                            : className(end) + " of no message";
            line(depth, of + ", on " + endLabel(end));
        } else
            line(depth, className(fragment) + " " + quoted(fragment->getName()));
    }
};

} // namespace

Printout printDiagram(sdl::Interaction const& interaction) {
    Printer printer;
    printer.interaction(interaction);
    return std::move(printer.out);
}

} // namespace demo
