// An operand's fragment list: initialisation with its head and tail, inserts after and before a
// fragment with the checks that refuse them, taking a fragment out again, each as one change of the
// model, and the same operations reached reflectively and through their invokers.

#include "model/fragments/FragmentList.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include <velm/velm.hpp>

#include "tests/support/ChangeLog.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
using testsupport::Raised;

using testsupport::package;

// The text of the std::runtime_error that `f` raises, or "" when it raises none.
std::string refusal(std::function<void()> const& f) {
    // Only std::runtime_error is turned into text. An exception of another type leaves this
    // function and fails the test, so it can't pass for a refusal. An empty answer means that
    // nothing was raised.
    try {
        f();
    } catch (std::runtime_error const& e) {
        return e.what();
    }
    return "";
}

// gtest builds a new fixture for each test, so the tests share no model and an element count or
// freeze in one can't reach another.
class FragmentList : public ::testing::Test {
protected:
    velm::Model model = velm::Model::create();

    // The operand comes back with a list of exactly two fragments, head and tail, linked to each
    // other. A test that needs an operand without them has to call create itself, because a second
    // initialize is refused.
    sdl::Operand initialised() {
        sdl::Operand const operand = sdl::Operand::create(model, {});
        operand->initialize();
        return operand;
    }
    // MessageEnd serves as a concrete kind of fragment. It starts without parent or neighbours,
    // which is the state an insert asks of a new fragment.
    sdl::Fragment fragment() { return sdl::MessageEnd::create(model, {}); }

    // The fragments from the head by their next links, each checked against its successor's
    // previous link and its parent.
    static std::vector<velm::ModelElement::Impl*> list(sdl::Operand const& operand) {
        std::vector<velm::ModelElement::Impl*> found;
        sdl::Fragment at = operand->getHeadFragment();
        // The cap ends the walk when faulty links form a ring. The result then holds 100 entries
        // and fails the caller's comparison instead of hanging the run.
        while (at && found.size() < 100) {
            found.push_back(at.impl());
            EXPECT_EQ(at->getParent().impl(), operand.impl());
            sdl::Fragment const next = at->getNext();
            // The last fragment has no successor to check. The head's own previous link is not
            // looked at either, so a test that cares about it has to ask for it separately.
            if (next) {
                EXPECT_EQ(next->getPrevious().impl(), at.impl());
            }
            at = next;
        }
        return found;
    }
    // Free means without neighbours and says nothing of the parent: a fragment can have a parent
    // and still be free, so tests check hasParent on its own.
    static bool free(sdl::Fragment const& f) { return !f->hasNextImpl() && !f->hasPreviousImpl(); }
    // Sets the proxy id on the element in place. Handles and list links to it stay as they are,
    // while its own setters raise CannotModifyProxy from then on, so any setup through those
    // setters has to come first.
    static void makeProxy(velm::ModelElement const& e) { e->setProxyId(velm::ProxyId(u"elsewhere", u"")); }

    // Freezes the model: `change` is refused with "ModelIsFrozen" outside a transaction and inside one,
    // `unchanged` checking what it left after each refusal; thawed, `change` goes through.
    void refusedUntilThawed(std::function<void()> const& change, std::function<void()> const& unchanged) {
        model->freezer().freeze();
        for (bool const inTransaction : {false, true}) {
            SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
            // Both passes begin a transaction. The first commits it at once, so the change runs
            // with none open; the second leaves it open until the end of the pass, where it is
            // rolled back.
            velm::Transaction transaction = model->beginTransaction(false);
            if (!inTransaction)
                transaction.commit();
            EXPECT_THROW(change(), Raised<velm::messages::ModelIsFrozen>);
            // Runs while the second pass's transaction is still open, so it sees what the refusal
            // itself left behind and not a state that the rollback has restored.
            unchanged();
        }
        {
            // The thaw lasts as long as this guard, so the change has to run inside the block. The
            // unfreeze after it pairs with the freeze at the top and leaves the model writable for
            // a caller that loops over several cases.
            auto const thaw = model->freezer().thaw();
            change();
        }
        model->freezer().unfreeze();
    }
};

using Impls = std::vector<velm::ModelElement::Impl*>;

TEST_F(FragmentList, InitializeBracketsTheOperandWithAHeadAndATailOnce) {
    sdl::Operand const operand = initialised();
    sdl::OperandHeadFragment const head = operand->getHeadFragment();
    sdl::OperandTailFragment const tail = operand->getTailFragment();
    ASSERT_TRUE(head && tail);
    EXPECT_EQ(list(operand), (Impls{head.impl(), tail.impl()}));
    EXPECT_FALSE(head->hasPrevious());
    EXPECT_FALSE(tail->hasNext());
    EXPECT_EQ(head->container().impl(), operand.impl());
    EXPECT_EQ(tail->container().impl(), operand.impl());

    // Counted after the first initialize, so an equal count after the refused call shows that no
    // second head or tail was made, not even one left unlinked.
    std::size_t const elements = model->elementCount();
    EXPECT_EQ(refusal([&] { operand->initialize(); }), "Initialize must only be called once");
    EXPECT_EQ(model->elementCount(), elements) << "nothing is created";
    EXPECT_EQ(operand->getHeadFragment().impl(), head.impl());

    // An operand that has only one of the two counts as initialised.
    sdl::Operand const headOnly = sdl::Operand::create(model, {});
    headOnly->setHeadFragment(sdl::OperandHeadFragment::create(model, {}));
    sdl::Operand const tailOnly = sdl::Operand::create(model, {});
    tailOnly->setTailFragment(sdl::OperandTailFragment::create(model, {}));
    for (sdl::Operand const& o : {headOnly, tailOnly})
        EXPECT_EQ(refusal([&] { o->initialize(); }), "Initialize must only be called once");
}

TEST_F(FragmentList, InsertsAfterAndBeforeTakeTheOperandAsParent) {
    sdl::Operand const operand = initialised();
    sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
    sdl::Fragment const f = fragment(), g = fragment(), e = fragment();
    // The three inserts build the list step by step: head, f, tail; then head, f, g, tail; then
    // head, e, f, g, tail. The last one goes between two inner neighbours, while the first two are
    // made from the ends.
    head->setNext(f);
    tail->setPrevious(g);
    f->setPrevious(e);
    EXPECT_EQ(list(operand), (Impls{head.impl(), e.impl(), f.impl(), g.impl(), tail.impl()}));

    // A fragment with a parent and no neighbours takes one after and before it.
    sdl::Fragment const lone = fragment(), after = fragment(), before = fragment();
    lone->setParent(operand);
    lone->setNext(after);
    lone->setPrevious(before);
    EXPECT_EQ(after->getPrevious().impl(), lone.impl());
    EXPECT_EQ(before->getNext().impl(), lone.impl());
    // The side on which lone had no neighbour stays open after the insert. These three fragments
    // form a chain of their own that list() can't reach from the head, so their links are checked
    // one by one.
    EXPECT_FALSE(after->hasNext());
    EXPECT_FALSE(before->hasPrevious());
    EXPECT_EQ(after->getParent().impl(), operand.impl());
}

// Each refusal comes before any change: the list and the new fragment are as they were.
TEST_F(FragmentList, InsertChecksRefuseInTheirOrder) {
    sdl::Operand const operand = initialised();
    sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
    sdl::Fragment const inner = fragment();
    head->setNext(inner);
    sdl::Fragment const dead = fragment();
    // A handle to a destroyed element tests as invalid, so this one is refused with the same text
    // as an empty handle.
    dead->destroy();
    sdl::Fragment const unparented = fragment(), loose = fragment(),
                        listedElsewhere = initialised()->getTailFragment();
    // Having a parent but no neighbours, this fragment passes the tests for list membership and
    // for a parent. An insert beside itself therefore gets as far as the test for the same
    // fragment.
    sdl::Fragment const parented = fragment();
    parented->setParent(operand);

    struct Case {
        char const* what;
        std::function<void()> insert;
        std::string text;
    };
    // Where a case breaks two rules, its text tells which is tested first. The case listed at an
    // end uses another operand's tail, whose single link is its previous one: one link is enough
    // to count as listed. The last two cases use a free new fragment beside an end that has a
    // parent, so just the rule for that end can refuse them.
    Case const cases[] = {
        {"empty", [&] { head->setNext(sdl::Fragment()); }, "New fragment in list must be valid"},
        {"dead", [&] { tail->setPrevious(dead); }, "New fragment in list must be valid"},
        // The new fragment's own list is tested before this fragment's parent.
        {"listed, beside an unparented one", [&] { unparented->setNext(inner); },
         "New fragment must not already be in a linked list"},
        {"listed at an end", [&] { head->setNext(listedElsewhere); },
         "New fragment must not already be in a linked list"},
        {"without parent", [&] { unparented->setPrevious(loose); },
         "this fragment must be in a linked list already"},
        {"itself after", [&] { parented->setNext(parented); }, "New fragment must not be this fragment"},
        {"itself before", [&] { parented->setPrevious(parented); }, "New fragment must not be this fragment"},
        {"after the tail", [&] { tail->setNext(loose); }, "New fragment must not follow the tail fragment"},
        {"before the head", [&] { head->setPrevious(loose); },
         "New fragment must not precede the head fragment"},
    };
    // The cases run one after another on the same list. That works because a refusal changes
    // nothing; an insert that went through by mistake would also upset the cases after it.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.insert), c.text);
        EXPECT_EQ(list(operand), (Impls{head.impl(), inner.impl(), tail.impl()}));
        EXPECT_TRUE(free(loose) && !loose->hasParent());
        EXPECT_TRUE(free(parented));
    }
}

TEST_F(FragmentList, RemoveJoinsTheNeighboursAndRefusesAnEnd) {
    sdl::Operand const operand = initialised();
    sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
    sdl::Fragment const f = fragment();
    head->setNext(f);
    // A remove clears both links and the parent, and the handle stays valid, so the fragment could
    // be inserted again.
    f->remove();
    EXPECT_EQ(list(operand), (Impls{head.impl(), tail.impl()}));
    EXPECT_TRUE(free(f));
    EXPECT_FALSE(f->hasParent());
    EXPECT_TRUE(f) << "taken out, not destroyed";

    // A free fragment is left alone, parent and all.
    f->setParent(operand);
    f->remove();
    EXPECT_EQ(f->getParent().impl(), operand.impl());

    // Head and tail each have one neighbour, so there is no pair to join and the remove is
    // refused. A fragment with no neighbour at all is not refused, as the call above shows.
    for (sdl::Fragment const& end : {head, tail})
        EXPECT_EQ(refusal([&] { end->remove(); }), "Linked list should be correct");
    EXPECT_EQ(list(operand), (Impls{head.impl(), tail.impl()}));
}

// The joining that destruction shares with remove: the fragment leaves the list and keeps its parent.
TEST_F(FragmentList, JoiningNeighboursTakesAFragmentOutOfItsList) {
    sdl::Operand const operand = initialised();
    sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
    sdl::Fragment const f = fragment();
    head->setNext(f);
    // The answer tells whether a join was made: false for the head, which has nothing before it,
    // true for f between head and tail, and false again for f once it has left the list. A false
    // answer is no error, in contrast to remove, which raises at an end.
    EXPECT_FALSE(sdl::fragments::joinNeighbours(*head.get())) << "an end has one neighbour";
    EXPECT_TRUE(sdl::fragments::joinNeighbours(*f.get()));
    EXPECT_EQ(list(operand), (Impls{head.impl(), tail.impl()}));
    EXPECT_TRUE(free(f));
    EXPECT_EQ(f->getParent().impl(), operand.impl());
    EXPECT_FALSE(sdl::fragments::joinNeighbours(*f.get()));
}

TEST_F(FragmentList, DestroyingAListedFragmentJoinsItsNeighbours) {
    sdl::Operand const operand = initialised();
    sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
    sdl::Fragment const f = fragment(), g = fragment();
    head->setNext(f);
    f->setNext(g);
    // The list goes from head, f, g, tail to head, g, tail. The destruction does the joining
    // itself, without a remove before it.
    f->destroy();
    EXPECT_EQ(list(operand), (Impls{head.impl(), g.impl(), tail.impl()}));
    {
        // This transaction is not committed, so leaving the block undoes the destruction together
        // with the join: g is alive again and back between head and tail.
        auto const rolledBack = model->beginTransaction(false);
        g->destroy();
        EXPECT_EQ(list(operand), (Impls{head.impl(), tail.impl()}));
    }
    EXPECT_EQ(list(operand), (Impls{head.impl(), g.impl(), tail.impl()}));

    // Beside a proxy the list is joined from the other neighbour, which the proxy's side follows
    // through the upkeep; the same for a remove.
    makeProxy(head);
    g->destroy();
    EXPECT_FALSE(g);
    EXPECT_EQ(list(operand), (Impls{head.impl(), tail.impl()}));
    sdl::Fragment const h = fragment();
    // The head is a proxy by now, so the insert is made from the tail. The list that follows shows
    // that the head's next link was updated too, although a setter called on the head would be
    // refused.
    tail->setPrevious(h);
    EXPECT_EQ(list(operand), (Impls{head.impl(), h.impl(), tail.impl()}));
    h->remove();
    EXPECT_EQ(list(operand), (Impls{head.impl(), tail.impl()}));
    EXPECT_TRUE(free(h));

    // Between two proxies the fragment is only cut loose: its destruction is not refused.
    sdl::Fragment const k = fragment();
    k->setPreviousImpl(head); // the proxy's side follows through the upkeep
    k->setNextImpl(tail);
    // The tail becomes a proxy after k is linked to it, so that both of k's neighbours refuse
    // changes when k is destroyed.
    makeProxy(tail);
    k->destroy();
    EXPECT_FALSE(k);
    // With no neighbour able to take a new link, no join is made. Head and tail end up without a
    // link between them, unlike in the cases above, where one writable neighbour was enough to
    // close the gap.
    EXPECT_FALSE(head->hasNextImpl());
    EXPECT_FALSE(tail->hasPreviousImpl());
}

// A step that fails part-way undoes the steps before it.
TEST_F(FragmentList, AFailurePartWayLeavesEverythingAsBefore) {
    sdl::Operand const operand = initialised();
    sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
    Impls const before{head.impl(), tail.impl()};

    // A proxy as the new fragment refuses its own link, after this side has taken it.
    for (bool const after : {true, false}) {
        // Each pass needs a new fragment, since the one before has become a proxy for good.
        sdl::Fragment const proxy = fragment();
        makeProxy(proxy);
        EXPECT_THROW(after ? head->setNext(proxy) : tail->setPrevious(proxy),
                     Raised<velm::messages::CannotModifyProxy>);
        // The failure comes after this side has set its link, so an unchanged list shows that the
        // link was undone and not merely that nothing was tried.
        EXPECT_EQ(list(operand), before);
        EXPECT_TRUE(free(proxy));
    }

    // A proxy taken out joins its neighbours, then refuses to lose its parent.
    sdl::Fragment const inner = fragment();
    // The insert has to come before makeProxy, because a proxy can't be inserted, as the loop
    // above shows.
    head->setNext(inner);
    makeProxy(inner);
    EXPECT_THROW(inner->remove(), Raised<velm::messages::CannotModifyProxy>);
    EXPECT_EQ(list(operand), (Impls{head.impl(), inner.impl(), tail.impl()}));

    // A proxy operand refuses to take its new head: no head or tail stays behind.
    sdl::Operand const proxyOperand = sdl::Operand::create(model, {});
    makeProxy(proxyOperand);
    // The count already includes proxyOperand. Were the head or tail made by the failed initialize
    // to survive, the count afterwards would be higher.
    std::size_t const elements = model->elementCount();
    EXPECT_THROW(proxyOperand->initialize(), Raised<velm::messages::CannotModifyProxy>);
    EXPECT_EQ(model->elementCount(), elements);
}

// A frozen model refuses an insert on either side, beside a neighbour or beside none, outside a
// transaction and inside one, before any link or parent changes; thawed, the same insert goes through.
TEST_F(FragmentList, AFrozenModelRefusesAnInsertUntilThawed) {
    enum At { Head, Tail, Lone };
    struct Case {
        char const* what;
        At at;
        bool after;
    };
    Case const cases[] = {
        {"after the head", Head, true},
        {"before the tail", Tail, false},
        {"after a fragment without neighbours", Lone, true},
        {"before a fragment without neighbours", Lone, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one model, so each builds its own operand and fragments and finds none
        // of the links left by the case before.
        sdl::Operand const operand = initialised();
        sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
        sdl::Fragment const lone = fragment(), f = fragment();
        // Without a parent, lone would refuse the insert for not being in a list, and the test
        // would not show the refusal of the frozen model.
        lone->setParent(operand);
        sdl::Fragment const at = c.at == Head ? head : c.at == Tail ? tail : lone;
        refusedUntilThawed([&] { c.after ? at->setNext(f) : at->setPrevious(f); },
                           [&] {
                               EXPECT_EQ(list(operand), (Impls{head.impl(), tail.impl()}));
                               // list() starts at the head and can't reach lone or f, so both are
                               // checked directly: neither may have gained a link, nor f a parent.
                               EXPECT_TRUE(free(lone) && free(f) && !f->hasParent());
                           });
        EXPECT_EQ((c.after ? at->getNext() : at->getPrevious()).impl(), f.impl());
        EXPECT_EQ(f->getParent().impl(), operand.impl());
    }
}

// A frozen model refuses to take a listed fragment out, outside a transaction and inside one, before
// any link or its parent changes; thawed, the same remove goes through.
TEST_F(FragmentList, AFrozenModelRefusesARemoveUntilThawed) {
    sdl::Operand const operand = initialised();
    sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
    sdl::Fragment const f = fragment();
    head->setNext(f);
    refusedUntilThawed([&] { f->remove(); },
                       [&] {
                           // list() also checks the parent of every fragment it walks, so this one
                           // comparison covers f's links, its neighbours' links and its parent.
                           EXPECT_EQ(list(operand), (Impls{head.impl(), f.impl(), tail.impl()}));
                       });
    EXPECT_EQ(list(operand), (Impls{head.impl(), tail.impl()}));
    EXPECT_TRUE(free(f) && !f->hasParent());
}

// A parent held as a proxy is read through its getter: one that stands for an element of another model
// is resolved in place, and the new fragment takes that element; one that stands for nothing found
// stays, and the new fragment takes the proxy.
TEST_F(FragmentList, AnInsertBesideAFragmentWithAProxyParentTakesWhatTheParentReads) {
    velm::Model const other = velm::Model::create();
    sdl::Operand const remote = sdl::Operand::create(other, {});
    velm::meta::Property const parent = package().Fragment_parent();
    // Reads the stored field without resolving it. A read through the getter would replace a
    // resolvable proxy, and the check would bring about what it is meant to observe.
    auto const stored = [&](sdl::Fragment const& f) {
        return f->getPropertyValue(parent, Tag::NO_PROXY_RESOLVE).getValue<velm::ModelElement>().impl();
    };
    for (bool const found : {true, false}) {
        SCOPED_TRACE(found ? "standing for an element found" : "standing for nothing found");
        velm::ProxyId const id =
            found ? remote->getPersistentProxyId(model.operator->()) : velm::ProxyId(u"nowhere", u"");
        velm::ModelElement const proxy = model->createProxy(sdl::Operand::metaClass(), id);
        sdl::Operand const operand = initialised();
        sdl::Fragment const tail = operand->getTailFragment(), f = fragment();
        // Stores the proxy directly in the field, so that it is still unresolved when the insert
        // below reads the parent. createProxy answers a general element handle, hence the cast to
        // the operand's class.
        tail->basicSetParent(sdl::Operand(static_cast<sdl::Operand::Impl*>(proxy.impl())));
        tail->setPrevious(f);
        velm::ModelElement::Impl* const expected = found ? remote.impl() : proxy.impl();
        // The tail's own field is checked as well as f's. When the element is found, reading the
        // parent during the insert has put it in place of the proxy; otherwise both fields hold
        // the proxy.
        EXPECT_EQ(stored(tail), expected);
        EXPECT_EQ(stored(f), expected);
        EXPECT_EQ(f->getNext().impl(), tail.impl());
    }
}

TEST_F(FragmentList, EachOperationIsOneChange) {
    sdl::Operand const operand = initialised();
    sdl::Fragment const f = fragment();
    // The log starts after the setup, so creating operand and f is not counted. What follows gives
    // one set each for the insert, the remove, the creation of another and its initialize,
    // although an insert changes up to five properties and initialize makes two elements.
    testsupport::ChangeLog log(model);
    operand->getHeadFragment()->setNext(f);
    f->remove();
    sdl::Operand const another = sdl::Operand::create(model, {});
    another->initialize();
    EXPECT_EQ(log.sets.size(), 4u) << "the creation, and one change set per operation";
}

// An insert's change set names each link it changed, and the new fragment's parent, with the value
// before; a fragment that came with another parent is recorded losing it.
TEST_F(FragmentList, AnInsertRecordsEveryLinkItChanges) {
    velm::meta::Property const previousImpl = package().Fragment_previousImpl(),
                               nextImpl = package().Fragment_nextImpl(), parent = package().Fragment_parent();
    sdl::Operand const operand = initialised(), elsewhere = sdl::Operand::create(model, {});
    sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
    sdl::Fragment const inner = fragment(), before = fragment(), after = fragment();
    head->setNext(inner);
    // A parent alone does not put a fragment in a list, so this one can still be inserted. Its old
    // parent becomes the value expected in the last row of the second case.
    after->setParent(elsewhere);

    struct Old {
        velm::ModelElement::Impl* element;
        velm::meta::Property property;
        velm::ModelElement::Impl* value;
    };
    struct Case {
        char const* what;
        std::function<void()> insert;
        std::vector<Old> changed;
    };
    // Both cases name five changes: the link of the fragment inserted beside, the link of the
    // neighbour on that side, and the new fragment's two links and parent. The old values are
    // fixed before either insert runs; the second case's still hold by then, since the first
    // insert happens at the other side of inner.
    Case const cases[] = {
        {"before the tail",
         [&] { tail->setPrevious(before); },
         {{tail.impl(), previousImpl, inner.impl()},
          {inner.impl(), nextImpl, tail.impl()},
          {before.impl(), previousImpl, nullptr},
          {before.impl(), nextImpl, nullptr},
          {before.impl(), parent, nullptr}}},
        {"after the head, with another parent",
         [&] { head->setNext(after); },
         {{head.impl(), nextImpl, inner.impl()},
          {inner.impl(), previousImpl, head.impl()},
          {after.impl(), previousImpl, nullptr},
          {after.impl(), nextImpl, nullptr},
          {after.impl(), parent, elsewhere.impl()}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new log per case makes sets[0] the set of this insert alone.
        testsupport::ChangeLog log(model);
        c.insert();
        ASSERT_EQ(log.sets.size(), 1u);
        // Counts the marks on indexes 1 to 63 over all the records in the set. The lookups below
        // prove that the expected changes are there; the count proves that there are no others,
        // such as a mark on the old or the new operand.
        std::size_t marks = 0;
        for (auto const& modification : log.sets[0].modified)
            for (std::size_t index = 1; index < 64; ++index)
                marks += modification.record->isChanged(index) ? 1u : 0u;
        EXPECT_EQ(marks, c.changed.size()) << "nothing else is named";
        for (Old const& old : c.changed) {
            auto const& modified = log.sets[0].modified;
            auto const found = std::find_if(modified.begin(), modified.end(),
                                            [&](auto const& m) { return m.element.impl() == old.element; });
            ASSERT_NE(found, modified.end());
            ASSERT_TRUE(found->record->isChanged(old.property->getIndex()));
            // The record answers the value from before the change. A link that was empty reads as
            // a null element, which matches the nullptr rows.
            EXPECT_EQ(found->record->getOldValue(old.property, Tag::FULL_ACCESS)
                          .getValue<velm::ModelElement>()
                          .impl(),
                      old.value);
        }
    }
    EXPECT_EQ(list(operand), (Impls{head.impl(), after.impl(), inner.impl(), before.impl(), tail.impl()}));
}

// Taking a fragment out names the neighbours' links to it and its own links and parent, with the
// values before; destroying it names the neighbours' links alone, beside the fragment destroyed.
TEST_F(FragmentList, ARemoveAndADestructionRecordEveryLinkTheyChange) {
    velm::meta::Property const previousImpl = package().Fragment_previousImpl(),
                               nextImpl = package().Fragment_nextImpl(), parent = package().Fragment_parent();
    for (bool const destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "removed");
        sdl::Operand const operand = initialised();
        sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
        sdl::Fragment const f = fragment(), g = fragment();
        head->setNext(f);
        f->setNext(g);
        // Taken while f is still alive, because the neighbours' old links have to be compared with
        // its address after it is destroyed.
        velm::ModelElement::Impl* const gone = f.impl();
        std::vector<std::tuple<velm::ModelElement::Impl*, velm::meta::Property, velm::ModelElement::Impl*>>
            changed{{head.impl(), nextImpl, gone}, {g.impl(), previousImpl, gone}};
        // A remove marks five properties: the two links of the neighbours plus f's own two links
        // and parent. A destruction marks just the first two and lists f among the destroyed
        // elements instead.
        if (!destroy) {
            changed.emplace_back(gone, previousImpl, head.impl());
            changed.emplace_back(gone, nextImpl, g.impl());
            changed.emplace_back(gone, parent, operand.impl());
        }
        testsupport::ChangeLog log(model);
        destroy ? f->destroy() : f->remove();
        ASSERT_EQ(log.sets.size(), 1u);
        velm::ChangeSet const& set = log.sets[0];
        std::size_t marks = 0;
        for (auto const& modification : set.modified)
            for (std::size_t index = 1; index < 64; ++index)
                marks += modification.record->isChanged(index) ? 1u : 0u;
        EXPECT_EQ(marks, changed.size()) << "nothing else is named";
        for (auto const& [element, property, value] : changed) {
            auto const found = std::find_if(set.modified.begin(), set.modified.end(),
                                            [&](auto const& m) { return m.element.impl() == element; });
            ASSERT_NE(found, set.modified.end());
            ASSERT_TRUE(found->record->isChanged(property->getIndex()));
            EXPECT_EQ(
                found->record->getOldValue(property, Tag::FULL_ACCESS).getValue<velm::ModelElement>().impl(),
                value);
        }
        EXPECT_EQ(set.destroyed.size(), destroy ? 1u : 0u);
        EXPECT_EQ(list(operand), (Impls{head.impl(), g.impl(), tail.impl()}));
    }
}

TEST_F(FragmentList, TheHeadTakesItsOperandAndNothingElse) {
    sdl::Operand const first = sdl::Operand::create(model, {}), second = sdl::Operand::create(model, {});
    sdl::OperandHeadFragment const head = sdl::OperandHeadFragment::create(model, {});
    // A new head has no parent yet, and an insert needs one to hand on to the new fragment. The
    // same call goes through further down, once initialize has set an operand.
    EXPECT_EQ(refusal([&] { head->setNext(fragment()); }), "this fragment must be in a linked list already");
    head->initialize(first);
    // Unlike the operand's initialize, the head's can be called again: it replaces the parent, and
    // an empty operand clears it.
    head->initialize(second);
    EXPECT_EQ(head->getParent().impl(), second.impl());
    EXPECT_FALSE(second->hasHeadFragment()) << "the operand does not take the head";
    // The parent reference is not containment: the head names an operand as its parent and is
    // still top level. It gets a container when an operand takes it as its head fragment.
    EXPECT_TRUE(head->isTopLevel());
    head->setNext(fragment());
    head->initialize(sdl::Operand());
    EXPECT_FALSE(head->hasParent());
    EXPECT_TRUE(head->hasNext()) << "the links are not touched";
}

TEST_F(FragmentList, ReflectiveNeighboursAreListInserts) {
    sdl::Operand const operand = initialised();
    sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
    sdl::Fragment const f = fragment(), g = fragment();
    velm::meta::Property const next = package().Fragment_next(), previous = package().Fragment_previous();
    // Writing next or previous reflectively does a whole insert, with both neighbours and the
    // parent, and not a bare write of one link. The two access tags used here lead to the same
    // result.
    head->setPropertyValue(next, velm::Value::createElementValue(next, f), Tag::PUBLIC_ACCESS);
    tail->setPropertyValue(previous, velm::Value::createElementValue(previous, g), Tag::IN_MEMORY_ONLY);
    EXPECT_EQ(list(operand), (Impls{head.impl(), f.impl(), g.impl(), tail.impl()}));

    EXPECT_TRUE(f->hasPropertyValue(next, Tag::PUBLIC_ACCESS));
    EXPECT_EQ(f->getPropertyValue(next, Tag::PUBLIC_ACCESS).getValue<velm::ModelElement>().impl(), g.impl());
    // The property behind the stored link is hidden from public access and readable with full
    // access, while next shows the same neighbour publicly.
    EXPECT_FALSE(f->hasPropertyValue(package().Fragment_nextImpl(), Tag::PUBLIC_ACCESS));
    EXPECT_EQ(f->getPropertyValue(package().Fragment_nextImpl(), Tag::FULL_ACCESS)
                  .getValue<velm::ModelElement>()
                  .impl(),
              g.impl());
    // g already follows f, yet writing it again is no silent repeat: the insert's check finds g in
    // a list and refuses, even with full access.
    EXPECT_EQ(refusal([&] {
                  f->setPropertyValue(next, velm::Value::createElementValue(next, g), Tag::FULL_ACCESS);
              }),
              "New fragment must not already be in a linked list");
}

TEST_F(FragmentList, TheInvokersCheckTheirArgumentsAndTarget) {
    sdl::Operand const operand = sdl::Operand::create(model, {});
    operand->invoke(package().Operand_initialize(), {});
    ASSERT_TRUE(operand->hasHeadFragment());
    sdl::Fragment const head = operand->getHeadFragment(), tail = operand->getTailFragment();
    sdl::Fragment const f = fragment();
    head->setNext(f);

    velm::meta::Operation const& remove = package().Fragment_remove();
    // A well-formed value, but remove takes no argument, so the number of arguments is what gets
    // refused. The call after it has the right number and a target that is not a fragment.
    velm::Value const argument = velm::Value::createElementValue(package().Fragment_next(), f);
    EXPECT_THROW(f->invoke(remove, {argument}), Raised<velm::messages::InvalidValue>);
    EXPECT_THROW(operand->invoke(remove, {}), Raised<velm::messages::InvalidValue>);
    // An operation without a result answers an empty optional.
    EXPECT_FALSE(f->invoke(remove, {}));
    EXPECT_EQ(list(operand), (Impls{head.impl(), tail.impl()}));

    velm::meta::Operation const& initialize = package().OperandHeadFragment_initialize();
    sdl::OperandHeadFragment const fresh = sdl::OperandHeadFragment::create(model, {});
    // The value is sound in itself and holds a lifeline where an operand is needed, so the invoker
    // fails on the cast and not on the argument count, which the next call tests.
    velm::Value const wrong =
        velm::Value::createElementValue(package().Lifeline_parent(), sdl::Lifeline::create(model, {}));
    EXPECT_THROW(fresh->invoke(initialize, {wrong}), Raised<velm::messages::CannotCastIncompatibleTypes>);
    EXPECT_THROW(fresh->invoke(initialize, {}), Raised<velm::messages::InvalidValue>);
    velm::Value const to = velm::Value::createElementValue(package().Fragment_parent(), operand);
    fresh->invoke(initialize, {to});
    EXPECT_EQ(fresh->getParent().impl(), operand.impl());
}

} // namespace
