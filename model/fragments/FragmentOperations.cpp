// The fragment list: taking a fragment out of the list it is linked into, and linking a fragment in
// after or before this one (the reflective writes of `next` and `previous`). Each operation is one
// change of the model, so that a step that fails leaves the list, the parents and the neighbours as
// they were. A listed fragment that is destroyed is taken out of its list first.

#include "sequencediagram/lang/syntax/Fragment.hpp"

#include "model/fragments/FragmentList.hpp"
#include "sequencediagram/lang/syntax/Operand.hpp"
#include "sequencediagram/lang/syntax/OperandHeadFragment.hpp"
#include "sequencediagram/lang/syntax/OperandTailFragment.hpp"

#include <stdexcept>

namespace sequencediagram::lang::syntax {

namespace {

enum class Side { After, Before };

// Refuses, before anything changes, to link `fragment` in beside `self`; the first test that fails
// decides the text. Nothing stands after a tail or before a head, and a fragment never becomes its
// own neighbour.
void checkInsert(Fragment::Impl const& self, Fragment const& fragment, Side side) {
    if (!fragment)
        throw std::runtime_error("New fragment in list must be valid");
    if (fragment->hasNext() || fragment->hasPrevious())
        throw std::runtime_error("New fragment must not already be in a linked list");
    if (!self.hasParent())
        throw std::runtime_error("this fragment must be in a linked list already");
    if (fragment.impl() == &self)
        throw std::runtime_error("New fragment must not be this fragment");
    if (side == Side::After && dynamic_cast<OperandTailFragment::Impl const*>(&self))
        throw std::runtime_error("New fragment must not follow the tail fragment");
    if (side == Side::Before && dynamic_cast<OperandHeadFragment::Impl const*>(&self))
        throw std::runtime_error("New fragment must not precede the head fragment");
}

// Links `fragment` in beside `self`, on `side`: self <-> fragment <-> old neighbour (or its mirror),
// with self's parent.
void insertBeside(Fragment::Impl& self, Fragment const& fragment, Side side) {
    Fragment const inserted = fragment;
    checkInsert(self, inserted, side);
    auto const neighbour =
        side == Side::After ? &Fragment::Impl::getNextImpl : &Fragment::Impl::getPreviousImpl;
    auto const link = side == Side::After ? &Fragment::Impl::setNextImpl : &Fragment::Impl::setPreviousImpl;
    fragments::atomically(self, [&] {
        Fragment const old = (self.*neighbour)();
        (self.*link)(inserted);
        (inserted.get()->*link)(old);
        inserted->setParent(self.getParent());
    });
}

} // namespace

bool fragments::joinNeighbours(Fragment::Impl& fragment) {
    if (!fragment.hasNextImpl() || !fragment.hasPreviousImpl())
        return false;
    atomically(fragment, [&] {
        Fragment const next = fragment.getNextImpl();
        Fragment const previous = fragment.getPreviousImpl();
        // The pair's upkeep clears this fragment's previousImpl (previous lets go of it) and its
        // nextImpl (next takes previous in its place). The link is set on a neighbour that is no
        // proxy: a proxy takes its side of it through the upkeep, never through its own setter.
        if (previous->isProxy() && !next->isProxy())
            next->setPreviousImpl(previous);
        else
            previous->setNextImpl(next);
    });
    return true;
}

void Fragment::Impl::remove() {
    bool const linkedAfter = hasNextImpl();
    if (linkedAfter != hasPreviousImpl())
        throw std::runtime_error("Linked list should be correct");
    if (!linkedAfter)
        return;
    fragments::atomically(*this, [&] {
        fragments::joinNeighbours(*this);
        setParent(Operand());
    });
}

// A listed fragment that is destroyed leaves its list whole: its neighbours are joined before the
// framework cuts its own links, and a rollback of the destruction undoes the joining with it. A proxy,
// and a fragment between two proxies (which no setter joins), keep to the plain cut, so that their
// destruction still goes through.
void Fragment::Impl::notifyDestroying() {
    if (!isProxy()) {
        Fragment const previous = getPreviousImpl(), next = getNextImpl();
        if (!(previous && previous->isProxy() && next && next->isProxy()))
            fragments::joinNeighbours(*this);
    }
    NamedElement::Impl::notifyDestroying();
}

void Fragment::Impl::setNext(Fragment const& fragment) {
    insertBeside(*this, fragment, Side::After);
}

void Fragment::Impl::setPrevious(Fragment const& fragment) {
    insertBeside(*this, fragment, Side::Before);
}

} // namespace sequencediagram::lang::syntax
