#pragma once

// A small diagram built the way a script builds it: only through the host's scripting classes of
// the package. An interaction with two lifelines and a root fragment whose operand holds one message
// between them, each end an event on its lifeline; the operand's list runs through both events and
// then an alt fragment with two guarded operands, each holding a reply message; the alt fragment is
// one of the operand's composite fragments. The host must have the
// package registered (KRVInitialize_sequencediagram_lang_syntax).

#include <kobs/Kobs.hpp>
#include <velm/ModelHandle.hpp>
#include <velm/kbi/HostClasses.hpp>

#include <memory>
#include <string>
#include <vector>

namespace scripted {

struct ArrayDeleter {
    void operator()(kvaArray_tag* array) const noexcept { kvaDestroyArray(array); }
};
using Array = std::unique_ptr<kvaArray_tag, ArrayDeleter>;

inline kobs::KOBInterned hostName(std::string const& text) {
    return kobs::internal::makeInterned(std::string(text));
}

// The single result of a scripting call.
inline Array result(std::vector<kvaArray_tag*> results) {
    for (std::size_t i = 1; i < results.size(); ++i)
        kvaDestroyArray(results[i]);
    return Array(results.empty() ? nullptr : results.front());
}

inline void setName(kvaArray_tag* object, std::u16string const& name) {
    Array const text(kvaCreateCharArray(name));
    kobs::setProperty(object, "name", text.get());
}

// A message of `operand` from lifeline `from` to `to`, its two events linked into the operand's list
// after `after`; answers the receiving event.
inline Array addMessage(kvaArray_tag* modelObject, kvaArray_tag* operand, std::u16string const& name,
                        kvaArray_tag* from, kvaArray_tag* to, kvaArray_tag* after) {
    std::string const package = "sequencediagram.lang.syntax.";
    Array const message = result(kobs::invokeOn(operand, "createIntoMessages"));
    setName(message.get(), name);
    Array const definition = result(kobs::invokeOn(message.get(), "createIntoDefinition"));
    Array const text(kvaCreateCharArray(u"MESSAGE"));
    Array const messageType(kobs::convertFromAny(hostName(package + "MessageType"), text.get()));
    kobs::setProperty(definition.get(), "definitionType", messageType.get());
    Array const send(kobs::construct(hostName(package + "MessageEvent"), {modelObject}));
    Array receive(kobs::construct(hostName(package + "MessageEvent"), {modelObject}));
    kobs::setProperty(send.get(), "coveredLifeline", from);
    kobs::setProperty(receive.get(), "coveredLifeline", to);
    kobs::setProperty(message.get(), "start", send.get());
    kobs::setProperty(message.get(), "end", receive.get());
    kobs::setProperty(after, "next", send.get());
    kobs::setProperty(send.get(), "next", receive.get());
    return receive;
}

// Builds the diagram in `model` and answers the interaction's host object.
inline Array buildScriptedDiagram(velm::Model const& model) {
    std::string const package = "sequencediagram.lang.syntax.";
    Array const modelObject(velm::kbi::modelObject(model));
    Array interaction(kobs::construct(hostName(package + "Interaction"), {modelObject.get()}));
    setName(interaction.get(), u"Ordering");

    Array const client = result(kobs::invokeOn(interaction.get(), "createIntoOwnedLifelines"));
    setName(client.get(), u"client");
    Array const server = result(kobs::invokeOn(interaction.get(), "createIntoOwnedLifelines"));
    setName(server.get(), u"server");

    Array const root = result(kobs::invokeOn(interaction.get(), "createIntoRootFragment"));
    Array const operand = result(kobs::invokeOn(root.get(), "createIntoOperands"));
    (void)kobs::invokeOn(operand.get(), "initialize", {}, 0);
    Array const head(kobs::getProperty(operand.get(), "headFragment"));
    Array const order =
        addMessage(modelObject.get(), operand.get(), u"order", client.get(), server.get(), head.get());
    // The operand's fragments are of an abstract class, which has no creating method: the alt fragment
    // is constructed in the model and then added to them, which makes the operand its container.
    Array const alt(kobs::construct(hostName(package + "AltCompositeFragment"), {modelObject.get()}));
    Array const fragments(kobs::getProperty(operand.get(), "compositeFragments"));
    (void)kobs::invokeOn(fragments.get(), "add", {alt.get()}, 0);
    kobs::setProperty(order.get(), "next", alt.get());
    for (std::u16string const guard : {u"stock > 0", u"else"}) {
        Array const branch = result(kobs::invokeOn(alt.get(), "createIntoOperands"));
        (void)kobs::invokeOn(branch.get(), "initialize", {}, 0);
        Array const info(kobs::construct(hostName(package + "AltOperandInfo"), {modelObject.get()}));
        kobs::setProperty(info.get(), "condition", Array(kvaCreateCharArray(guard)).get());
        Array const constraint = result(kobs::invokeOn(info.get(), "createIntoConstraint"));
        kobs::setProperty(constraint.get(), "expression", Array(kvaCreateCharArray(guard)).get());
        kobs::setProperty(branch.get(), "operandInfo", info.get());
        Array const branchHead(kobs::getProperty(branch.get(), "headFragment"));
        (void)addMessage(modelObject.get(), branch.get(), guard == u"else" ? u"refuse" : u"confirm",
                         server.get(), client.get(), branchHead.get());
    }
    return interaction;
}

} // namespace scripted
