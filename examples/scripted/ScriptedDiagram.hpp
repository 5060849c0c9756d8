#pragma once

// A small diagram built the way a script builds it: only through the host's scripting classes of
// the package. An interaction with two lifelines and a root fragment whose operand holds one message
// between them, each end an event on its lifeline. The host must have the package registered
// (KRVInitialize_sequencediagram_lang_syntax).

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
    Array const message = result(kobs::invokeOn(operand.get(), "createIntoMessages"));
    setName(message.get(), u"order");
    Array const definition = result(kobs::invokeOn(message.get(), "createIntoDefinition"));
    Array const messageType(
        kobs::convertFromAny(hostName(package + "MessageType"), Array(kvaCreateCharArray(u"MESSAGE")).get()));
    kobs::setProperty(definition.get(), "definitionType", messageType.get());
    Array const send(kobs::construct(hostName(package + "MessageEvent"), {modelObject.get()}));
    Array const receive(kobs::construct(hostName(package + "MessageEvent"), {modelObject.get()}));
    kobs::setProperty(send.get(), "coveredLifeline", client.get());
    kobs::setProperty(receive.get(), "coveredLifeline", server.get());
    kobs::setProperty(message.get(), "start", send.get());
    kobs::setProperty(message.get(), "end", receive.get());
    return interaction;
}

} // namespace scripted
