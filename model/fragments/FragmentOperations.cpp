// The fragment list: taking a fragment out of the list it is linked into, and linking a fragment in
// after or before this one (the reflective writes of `next` and `previous`). Each operation is one
// change of the model, so that a step that fails leaves the list, the parents and the neighbours as
// they were. A listed fragment that is destroyed is taken out of its list first.

#include "sequencediagram/lang/syntax/Fragment.hpp"

#include "model/fragments/FragmentList.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/Operand.hpp"
#include "sequencediagram/lang/syntax/OperandHeadFragment.hpp"
#include "sequencediagram/lang/syntax/OperandTailFragment.hpp"

#include <velm/Faults.hpp>

#include <cstddef>
#include <new>
#include <stdexcept>

namespace sequencediagram::lang::syntax {

namespace {

enum class Side { After, Before };

using Link = velm::ModelElement Fragment::Impl::*;

// The property indices of a fragment's links and parent.
struct Indices {
    std::size_t previous, next, parent;
};

Indices const& indices() {
    static Indices const found = [] {
        auto const& package = *MetaPackageSequencediagram_lang_syntax::getInstance();
        return Indices{package.Fragment_previousImpl()->getIndex(), package.Fragment_nextImpl()->getIndex(),
                       package.Fragment_parent()->getIndex()};
    }();
    return found;
}

// The two links of a side: `near` is the one from the fragment inserted beside to the new one (and
// from the new one to the old neighbour), `far` the one back; and the parent. The members are known
// where the links are made, so that the inline paths address the links directly; the property
// indices, which only announcements need, are looked up by those.
struct Links {
    Link near, far, parent;
    Side side;
    std::size_t nearIndex() const { return side == Side::After ? indices().next : indices().previous; }
    std::size_t farIndex() const { return side == Side::After ? indices().previous : indices().next; }
    std::size_t parentIndex() const { return indices().parent; }
};

// The head and tail classes have no subclasses: the class of the element tells. The metaclass stays
// where it is for the process, so it is looked up once.
template <class T>
bool isExactly(Fragment::Impl const& self) {
    static velm::meta::Class const* const exact = &T::metaClass();
    return &self.getMetaClass() == exact;
}

// Kept out of the checks, which run inline in every insertion.
[[noreturn, gnu::noinline, gnu::cold]] void refuseInsert(char const* why) {
    throw std::runtime_error(why);
}

// Refuses, before anything changes, to link `fragment` in beside `self`; the first test that fails
// decides the text. Nothing stands after a tail or before a head, and a fragment never becomes its
// own neighbour. The links and the parent are tested as stored, as their has-tests do, through
// `links`.

[[gnu::always_inline]] inline void checkInsert(Fragment::Impl const& self, Fragment const& fragment,
                                               Side side, Links const& links) {
    if (!fragment)
        refuseInsert("New fragment in list must be valid");
    Link const next = side == Side::After ? links.near : links.far;
    Link const previous = side == Side::After ? links.far : links.near;
    // A link that is not stored reads as none; a stored one may too (a target of another model that is
    // no longer alive).
    if ((fragment.get()->*next && fragment->hasNext()) ||
        (fragment.get()->*previous && fragment->hasPrevious()))
        refuseInsert("New fragment must not already be in a linked list");
    if (!(self.*links.parent))
        refuseInsert("this fragment must be in a linked list already");
    if (fragment.impl() == &self)
        refuseInsert("New fragment must not be this fragment");
    if (side == Side::After && isExactly<OperandTailFragment>(self))
        refuseInsert("New fragment must not follow the tail fragment");
    if (side == Side::Before && isExactly<OperandHeadFragment>(self))
        refuseInsert("New fragment must not precede the head fragment");
}

// Makes `count` announcements of changes to plain elements of `model`, which has no open transaction
// and no listener: each records nothing then, but is a point of failure, and the first refuses a
// frozen model, which then refuses the others alike; the indices are the fragment class's own, which
// every fragment has. So they are made without the calls, in the same order.
// With no point of failure armed the points pass, and only the frozen model is left to refuse.
[[gnu::noinline]] void announceUnwatchedArmed(velm::Model::Impl& model, std::size_t count) {
    velm::faults::point(velm::faults::Kind::Modifying);
    if (model.freezer().isFrozen())
        model.checkNotFrozen();
    for (std::size_t i = 1; i < count; ++i)
        velm::faults::point(velm::faults::Kind::Modifying);
}

[[gnu::always_inline]] inline void announceUnwatched(velm::Model::Impl& model, std::size_t count) {
    if (velm::faults::detail::g_armed) [[unlikely]]
        return announceUnwatchedArmed(model, count);
    if (model.freezer().isFrozen())
        model.checkNotFrozen();
}

// Announces the changes of linkDirectly, in its order: `self`'s near link, the old neighbour's far
// link, the inserted fragment's far link, its near link (with an old neighbour) and its parent (when
// it takes one). Every element is a plain element of `model`; outside any transaction with no
// listener the announcements are made without the calls.
[[gnu::always_inline]] inline void announceLinks(velm::Model::Impl& model, Fragment::Impl& self,
                                                 Fragment::Impl* old, Fragment::Impl& inserted,
                                                 bool takesParent, Links const& links, bool unwatched) {
    if (unwatched) {
        announceUnwatched(model, 3 + std::size_t{old != nullptr} + std::size_t{takesParent});
        return;
    }
    self.notifyModifying(links.nearIndex());
    if (old)
        old->notifyModifying(links.farIndex());
    inserted.notifyModifying(links.farIndex());
    if (old)
        inserted.notifyModifying(links.nearIndex());
    if (takesParent)
        inserted.notifyModifying(links.parentIndex());
}

// Stores `handle` into `link`, which holds no element: there is nothing to let go of.
void fill(velm::ModelElement& link, velm::ModelElement&& handle) noexcept {
    new (&link) velm::ModelElement(std::move(handle));
}

// A handle that takes over a reference already counted for `element`.
struct Counted : velm::ModelElement {
    explicit Counted(velm::ModelElement::Impl* element) noexcept { m_impl = element; }
};

// Stores a new handle to `element` (not null) into `link`, which holds no element. The count is
// taken inline: the links of a fragment list are written by the thousand, and the compiler leaves
// the handle's own count a call here.
[[gnu::always_inline]] inline void fill(velm::ModelElement& link,
                                        velm::ModelElement::Impl* element) noexcept {
    element->addRefInline();
    new (&link) velm::ModelElement(Counted(element));
}

// The links made by the two setters and their opposites' upkeep, and `parent` in the inserted one,
// written directly when every element involved is a plain element of `self`'s model and the old
// neighbour refers back to `self`: each link is announced once, all before the first write, so that
// a failing announcement leaves nothing changed and no write after them can fail. Anything else (a
// proxy, another model, a neighbour not referring back, another parent held already, which only its
// setter replaces) is answered false, unchanged, and goes through the setters.
// `unwatched` tells that the model has no open transaction and no listener.
[[gnu::always_inline]] inline bool linkDirectlyInline(Fragment::Impl& self, Fragment::Impl& inserted,
                                                      velm::ModelElement const& parent, Links const& links,
                                                      bool unwatched) {
    velm::Model::Impl* const model = self.m_model;
    if (self.isProxy() || inserted.isProxy() || inserted.m_model != model || (inserted.*links.near) ||
        (inserted.*links.far))
        return false;
    // A stored neighbour that is no longer alive reads as none: the link to it is replaced.
    auto* const stored = static_cast<Fragment::Impl*>((self.*links.near).impl());
    Fragment::Impl* const old = stored && stored->m_alive ? stored : nullptr;
    if (old && (old->isProxy() || old->m_model != model || (old->*links.far).impl() != &self))
        return false;
    velm::ModelElement::Impl* const heldParent = (inserted.*links.parent).impl();
    bool const takesParent = !heldParent && parent;
    if (!takesParent && heldParent != parent.impl())
        return false;
    announceLinks(*model, self, old, inserted, takesParent, links, unwatched);
    // self <-> inserted <-> old: the handles to the old neighbour and back to `self` move to the
    // inserted fragment's links; only the two links to it are new. The inserted fragment's links are
    // empty (checked above), and so are the links that a move has just emptied: they are filled
    // without an old handle to let go of.
    if (old) {
        fill(inserted.*links.near, std::move(self.*links.near));
        fill(inserted.*links.far, std::move(old->*links.far));
        fill(old->*links.far, &inserted);
        fill(self.*links.near, &inserted);
    } else {
        fill(inserted.*links.far, &self);
        // A stored neighbour that is no longer alive is let go of here.
        self.*links.near = velm::ModelElement(&inserted);
    }
    if (takesParent)
        fill(inserted.*links.parent, parent.impl());
    return true;
}

// linkDirectly for the paths other than the usual one, which has it inline.
[[gnu::noinline]] bool linkDirectly(Fragment::Impl& self, Fragment::Impl& inserted,
                                    velm::ModelElement const& parent, Links const& links, bool unwatched) {
    return linkDirectlyInline(self, inserted, parent, links, unwatched);
}

// insertBeside for every case but the usual one, once the checks have passed and the usual direct
// links have declined (changing nothing): a parent that is a proxy outside any transaction, and
// every insertion inside a transaction or heard by a listener.
[[gnu::noinline]] void insertOtherwise(Fragment::Impl& self, Fragment const& fragment, Side side,
                                       Links const& links) {
    velm::Model::Impl* const model = self.m_model;
    if (model && model->isUnwatched() && (self.*links.parent)->isProxy() &&
        linkDirectly(self, *fragment.get(), self.getParent(), links, true))
        return;
    Fragment const inserted = fragment;
    auto const neighbour =
        side == Side::After ? &Fragment::Impl::getNextImpl : &Fragment::Impl::getPreviousImpl;
    auto const link = side == Side::After ? &Fragment::Impl::setNextImpl : &Fragment::Impl::setPreviousImpl;
    fragments::atomically(self, [&] {
        Operand const parent = self.getParent();
        if (linkDirectly(self, *inserted.get(), parent, links, false))
            return;
        Fragment const old = (self.*neighbour)();
        (self.*link)(inserted);
        (inserted.get()->*link)(old);
        inserted->setParent(parent);
    });
}

// Links `fragment` in beside `self`, on `side`: self <-> fragment <-> old neighbour (or its mirror),
// with self's parent. Inline in each setter, whose side is then known, for the usual case: outside
// any transaction, with no listener to hear of it, the direct links need none either, since they
// change everything or nothing. The parent is read as stored unless it is a proxy, which only its
// getter resolves (it is alive: the checks asked for one); that case and all others go out of line.
[[gnu::always_inline]] inline void insertBeside(Fragment::Impl& self, Fragment const& fragment, Side side,
                                                Links const& links) {
    checkInsert(self, fragment, side, links);
    velm::Model::Impl* const model = self.m_model;
    if (model && model->isUnwatched()) {
        velm::ModelElement const& held = self.*links.parent;
        if (!held->isProxy() && linkDirectlyInline(self, *fragment.get(), held, links, true))
            return;
    }
    insertOtherwise(self, fragment, side, links);
}

// Announces the changes of the joining of `previous` and `next` as `fragment` leaves from between
// them, in the order of the setter of `previous`'s next link and its upkeep: previous's next link,
// the fragment's previous link, next's previous link, the fragment's next link.
void announceJoin(Fragment::Impl& fragment, Fragment::Impl& previous, Fragment::Impl& next) {
    Indices const& index = indices();
    previous.notifyModifying(index.next);
    fragment.notifyModifying(index.previous);
    next.notifyModifying(index.previous);
    fragment.notifyModifying(index.next);
}

// The links that the setter of `previous`'s next link and its upkeep change when `fragment` leaves
// from between its two neighbours, written directly when the three are plain elements of one model
// and the neighbours refer back to `fragment`: each announced once, all before the first write.
// Anything else is answered false, unchanged.
bool joinDirectly(Fragment::Impl& fragment, Fragment const& previous, Fragment const& next) {
    velm::Model::Impl* const model = fragment.m_model;
    if (fragment.isProxy() || previous->isProxy() || next->isProxy() || previous->m_model != model ||
        next->m_model != model || !previous->m_alive || !next->m_alive ||
        previous->getNextImpl().impl() != &fragment || next->getPreviousImpl().impl() != &fragment)
        return false;
    announceJoin(fragment, *previous.get(), *next.get());
    previous->basicSetNextImpl(next);
    next->basicSetPreviousImpl(previous);
    fragment.basicSetPreviousImpl(Fragment());
    fragment.basicSetNextImpl(Fragment());
    return true;
}

// The stored neighbours of a listed fragment, read without their getters.
struct Neighbours {
    Fragment::Impl* previous = nullptr;
    Fragment::Impl* next = nullptr;
    explicit operator bool() const noexcept { return previous != nullptr; }
};

// `fragment`'s neighbours as its links store them, when joinDirectly would join them: the three are
// plain elements of one model and the neighbours, alive and other than `fragment`, refer back to it.
// Such links read as stored, so the getters, which only resolve proxies, are not needed. Anything
// else is answered as none. `links` are a fragment's next (near) and previous (far) links.
Neighbours storedNeighbours(Fragment::Impl& fragment, Links const& links) {
    auto* const previous = static_cast<Fragment::Impl*>((fragment.*links.far).impl());
    auto* const next = static_cast<Fragment::Impl*>((fragment.*links.near).impl());
    velm::Model::Impl* const model = fragment.m_model;
    auto const plain = [&](Fragment::Impl const* neighbour) {
        return neighbour && neighbour != &fragment && neighbour->m_alive && !neighbour->isProxy() &&
               neighbour->m_model == model;
    };
    if (fragment.isProxy() || !plain(previous) || !plain(next) ||
        (previous->*links.near).impl() != &fragment || (next->*links.far).impl() != &fragment)
        return {};
    return {previous, next};
}

// Writes what joinDirectly writes, once announced: previous <-> next, with the handles to each other
// moved out of `fragment`'s links, which are left empty. Nothing here can fail.
void writeJoin(Fragment::Impl& fragment, Neighbours const& neighbours, Links const& links) noexcept {
    neighbours.previous->*links.near = std::move(fragment.*links.near);
    neighbours.next->*links.far = std::move(fragment.*links.far);
}

// joinNeighbours of a fragment with both neighbours, without a unit of its own: for a caller whose
// unit already rolls back whole whatever fails in it.
void joinInUnit(Fragment::Impl& fragment) {
    Fragment const next = fragment.getNextImpl();
    Fragment const previous = fragment.getPreviousImpl();
    if (joinDirectly(fragment, previous, next))
        return;
    // The pair's upkeep clears this fragment's previousImpl (previous lets go of it) and its
    // nextImpl (next takes previous in its place). The link is set on a neighbour that is no
    // proxy: a proxy takes its side of it through the upkeep, never through its own setter.
    if (previous->isProxy() && !next->isProxy())
        next->setPreviousImpl(previous);
    else
        previous->setNextImpl(next);
}

} // namespace

bool fragments::joinNeighbours(Fragment::Impl& fragment) {
    if (!fragment.hasNextImpl() || !fragment.hasPreviousImpl())
        return false;
    atomically(fragment, [&] { joinInUnit(fragment); });
    return true;
}

void Fragment::Impl::remove() {
    bool const linkedAfter = hasNextImpl();
    if (linkedAfter != hasPreviousImpl())
        throw std::runtime_error("Linked list should be correct");
    if (!linkedAfter)
        return;
    static constexpr Links links{&Impl::m_nextImpl, &Impl::m_previousImpl, &Impl::m_parent, Side::After};
    // Outside any transaction, with no listener to hear of it, the direct join and the parent let go
    // of need none either: every announcement comes before the first write, and no write can fail.
    velm::Model::Impl* const model = m_model;
    if (model && model->isUnwatched()) {
        if (Neighbours const neighbours = storedNeighbours(*this, links)) {
            bool const parented = static_cast<bool>(m_parent);
            announceUnwatched(*model, 4 + std::size_t{parented});
            writeJoin(*this, neighbours, links);
            if (parented)
                m_parent = velm::ModelElement();
            return;
        }
    }
    // Nothing inside the unit catches a failure before the unit rolls back: the joining needs no
    // level of its own.
    fragments::atomically(*this, [&] {
        joinInUnit(*this);
        setParent(Operand());
    });
}

// A listed fragment that is destroyed leaves its list whole: its neighbours are joined before the
// framework cuts its own links, and a rollback of the destruction undoes the joining with it. A proxy,
// and a fragment between two proxies (which no setter joins), keep to the plain cut, so that their
// destruction still goes through.
void Fragment::Impl::notifyDestroying() {
    if (!isProxy()) {
        // Inside the destruction's transaction a failing announcement of the direct join rolls the
        // whole destruction back, which nothing inside it catches: the join needs no level of its own,
        // and nothing is written before every announcement is made.
        static constexpr Links links{&Impl::m_nextImpl, &Impl::m_previousImpl, &Impl::m_parent, Side::After};
        Neighbours const neighbours =
            m_model && m_model->isInTransaction() ? storedNeighbours(*this, links) : Neighbours();
        if (neighbours) {
            announceJoin(*this, *neighbours.previous, *neighbours.next);
            writeJoin(*this, neighbours, links);
        } else {
            Fragment const previous = getPreviousImpl(), next = getNextImpl();
            if (!(previous && previous->isProxy() && next && next->isProxy()))
                fragments::joinNeighbours(*this);
        }
    }
    NamedElement::Impl::notifyDestroying();
}

void Fragment::Impl::setNext(Fragment const& fragment) {
    static constexpr Links links{&Impl::m_nextImpl, &Impl::m_previousImpl, &Impl::m_parent, Side::After};
    insertBeside(*this, fragment, Side::After, links);
}

void Fragment::Impl::setPrevious(Fragment const& fragment) {
    static constexpr Links links{&Impl::m_previousImpl, &Impl::m_nextImpl, &Impl::m_parent, Side::Before};
    insertBeside(*this, fragment, Side::Before, links);
}

} // namespace sequencediagram::lang::syntax
