#pragma once

// Prints a sequence diagram as an indented tree, reading it as a host does: through the typed
// accessors of the public headers, and the collections through reflection. Each lifeline shows its
// absolute path, each operand its operand info, its messages with their ends, and its fragments in
// list order from the head to the tail; a reference that holds a destroyed element says so. Sets
// have no order: their members are printed by name, so that the same diagram prints the same text.

#include "sequencediagram/lang/syntax/All.hpp"

#include <velm/velm.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace demo {

struct Printout {
    std::string text;
    // What the printer found broken: a fragment list that does not run from the operand's head to
    // its tail, a link that its neighbour does not return, a listed fragment of another operand.
    std::vector<std::string> problems;
    // References that hold an element which is no longer alive.
    std::size_t deadReferences = 0;
};

Printout printDiagram(sequencediagram::lang::syntax::Interaction const& interaction);

// The members of the collection `property` of `owner`, proxies included, read without resolving.
std::vector<velm::ModelElement> members(velm::ModelElement const& owner,
                                        velm::meta::Property const& property);

std::string utf8(std::u16string_view text);

// The handle of class H of `element`, which the caller knows to be an H (or empty).
template <class H>
H as(velm::ModelElement const& element) {
    return H(static_cast<typename H::Impl*>(element.impl()));
}

} // namespace demo
