// A lifeline's absolute path: the names of its chain of parent lifelines.

#include "sequencediagram/lang/syntax/Lifeline.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace sequencediagram::lang::syntax {

namespace {

std::size_t escapedLength(std::u16string const& name) {
    std::size_t length = name.size();
    for (char16_t const c : name)
        length += c == u'/' ? 1 : 0;
    return length;
}

// Appends `name` with every "/" doubled, so that a "/" of a name is told apart from a separator.
void appendEscaped(std::u16string& path, std::u16string const& name) {
    for (char16_t const c : name) {
        path.push_back(c);
        if (c == u'/')
            path.push_back(u'/');
    }
}

} // namespace

// The escaped names from the outermost lifeline down to this one, joined by "/". The chain is walked
// upwards in a loop, so a deep nesting costs its length and no stack; a parent that is no longer
// alive ends the chain as if its child were top level.
std::u16string Lifeline::Impl::getAbsolutePath() const {
    std::vector<Lifeline> chain{This()};
    std::size_t length = escapedLength(getName());
    for (;;) {
        Lifeline::Impl const& at = *chain.back().get();
        if (!at.hasParent())
            break;
        Lifeline parent = at.getParent();
        if (!parent)
            break;
        length += 1 + escapedLength(parent->getName());
        chain.push_back(std::move(parent));
    }
    std::u16string path;
    path.reserve(length);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            path.push_back(u'/');
        appendEscaped(path, it->get()->getName());
    }
    return path;
}

} // namespace sequencediagram::lang::syntax
