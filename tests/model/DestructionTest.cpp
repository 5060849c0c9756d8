// Destroying elements of the generated classes with their subtrees, the upkeep of their neighbours,
// proxies, and containment cycles refused on every collection path.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <velm/velm.hpp>

#include "tests/support/ChangeLog.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using testsupport::Raised;
using Circular = Raised<velm::messages::CannotCreateCircularContainment>;

using testsupport::package;

// Compares handles, not their state, so an element can still be found in the list after it has
// been destroyed.
bool contains(std::vector<velm::ModelElement> const& all, velm::ModelElement const& element) {
    return std::find(all.begin(), all.end(), element) != all.end();
}

// A proxy in `model` of class X standing for the element with `uuid` text (which need not exist).
template <class X>
X proxyOf(velm::Model const& model, std::u16string const& id) {
    // The proxy is created with the metaclass of X, which is what makes the unchecked cast on the
    // next line valid. The second part of the id stays empty.
    velm::ModelElement const proxy = model->createProxy(X::metaClass(), velm::ProxyId(id, u""));
    return X(static_cast<typename X::Impl*>(proxy.impl()));
}

// Records every call of the framework's invalidation hook while it lives.
struct HookLog {
    // The element is kept as a raw pointer and serves only for comparing identity, so the log does
    // not keep the element alive.
    struct Call {
        velm::ModelElement::Impl* element;
        velm::meta::Property property;
    };
    // The log is static so that the callback can reach it without capturing anything. There can
    // therefore be just one HookLog at a time: a second one would clear the entries of the first,
    // and its destructor would remove the hook for both.
    static inline std::vector<Call> calls;
    HookLog() {
        calls.clear();
        velm::ElementImpl::m_callback = [](velm::ModelElement::Impl* e, velm::AbstractOwnedCollection* c) {
            calls.push_back({e, c->getCollectionProperty()});
        };
    }
    // A copy would remove the hook in its destructor while the original still expects to record,
    // so copying is ruled out.
    HookLog(HookLog const&) = delete;
    HookLog& operator=(HookLog const&) = delete;
    ~HookLog() { velm::ElementImpl::m_callback = nullptr; }
    // The elements hooked, each once, in the order of their first call.
    static std::vector<velm::ModelElement::Impl*> elements() {
        // Calls for a, b and then a again give {a, b}. An element's place is thus set by its first
        // call, and later calls for its other collections do not move it.
        std::vector<velm::ModelElement::Impl*> seen;
        for (auto const& c : calls)
            if (std::find(seen.begin(), seen.end(), c.element) == seen.end())
                seen.push_back(c.element);
        return seen;
    }
};

// Each test starts with its own empty model, so the destroyed counts below contain nothing left
// over from another test.
class Destruction : public ::testing::Test {
protected:
    velm::Model model = velm::Model::create();
};

// An interaction with a lifeline tree L{C1{G}, C2}, a back-end element on C2, an event covering G
// and a fragment that lists C1 explicitly.
struct Lifelines {
    explicit Lifelines(velm::Model const& model)
        : interaction(sdl::Interaction::create(model, {}))
        , l(sdl::Lifeline::create(model, {}))
        , c1(sdl::Lifeline::create(model, {}))
        , c2(sdl::Lifeline::create(model, {}))
        , g(sdl::Lifeline::create(model, {}))
        , backend(sdl::BackendElement::create(model, {}))
        , event(sdl::MessageEvent::create(model, {}))
        , fragment(sdl::SeqCompositeFragment::create(model, {})) {
        // The tree is linked through the parents' collections, and the tests later read the other
        // ends, such as the parent of C1, to see that both sides agree.
        interaction->getOwnedLifelinesMutable().add(l);
        l->getChildrenMutable().add(c1);
        l->getChildrenMutable().add(c2);
        c1->getChildrenMutable().add(g);
        c2->getBackendElementsMutable().add(backend);
        // The event and the fragment point into the tree from outside. They are references and not
        // containments, so destroying L must leave both holders alive.
        event->setCoveredLifeline(g);
        fragment->getExplicitLifelinesMutable().add(c1);
    }
    // The five elements that must go when L is destroyed. The interaction, the event and the
    // fragment are left out because they have to survive.
    std::vector<velm::ModelElement> subtree() const { return {l, c1, c2, g, backend}; }

    sdl::Interaction interaction;
    sdl::Lifeline l, c1, c2, g;
    sdl::BackendElement backend;
    sdl::MessageEvent event;
    sdl::SeqCompositeFragment fragment;
};

TEST_F(Destruction, ALifelineGoesWithItsSubtreeInOneChangeThatRollsBackExactly) {
    Lifelines f(model);
    {
        // The transaction is never committed, so leaving the block rolls it back when t goes out
        // of scope. The checks inside the block see the destruction, those after it see the
        // restored state.
        auto t = model->beginTransaction(false);
        f.l->destroy();
        for (auto const& e : f.subtree())
            EXPECT_FALSE(e) << "the whole subtree is destroyed";
    }
    // Rolled back: every element, link and collection as before.
    for (auto const& e : f.subtree())
        EXPECT_TRUE(e);
    // The links are read from both ends, by the owners' collections and by the children's parents,
    // since a rollback that restored one side alone would leave the tree inconsistent.
    EXPECT_TRUE(f.interaction->getOwnedLifelines().contains(f.l));
    EXPECT_EQ(f.c1->getParent().impl(), f.l.impl());
    EXPECT_EQ(f.g->getParent().impl(), f.c1.impl());
    EXPECT_EQ(f.l->getChildren().size(), 2u);
    EXPECT_EQ(f.backend->getSyntaxElement().impl(), f.c2.impl());
    EXPECT_EQ(f.event->getCoveredLifeline().impl(), f.g.impl());
    ASSERT_EQ(f.fragment->getExplicitLifelines().size(), 1u);

    // Created after the rollback, so that the single change set expected below can come only from
    // the second destruction.
    testsupport::ChangeLog log(model);
    f.l->destroy();
    ASSERT_EQ(log.sets.size(), 1u) << "one committed change";
    auto const& destroyed = log.sets[0].destroyed;
    // The size of five, together with finding each of the five in the loop, means that the change
    // set names the subtree and nothing else. The interaction, the event and the fragment are
    // therefore not reported.
    EXPECT_EQ(destroyed.size(), f.subtree().size());
    for (auto const& e : f.subtree()) {
        EXPECT_FALSE(e);
        EXPECT_TRUE(contains(destroyed, e));
        // A handle to a destroyed element tests false, but the element can still be asked for its
        // container.
        EXPECT_TRUE(e->isTopLevel()) << "no destroyed element keeps a container";
    }
    EXPECT_TRUE(f.interaction);
    EXPECT_EQ(f.interaction->getOwnedLifelines().size(), 0u);
    EXPECT_TRUE(f.c1->getChildren().empty() && f.l->getChildren().empty());
    EXPECT_FALSE(f.backend->getSyntaxElement());
    // References from outside the subtree read no valid element; they are not cut, so that undoing
    // the destruction gives them back.
    EXPECT_FALSE(f.event->getCoveredLifeline());
    EXPECT_TRUE(f.event);
}

TEST_F(Destruction, AnInteractionWithoutRootFragmentDestroysItsCollectionsThenItsBackEnds) {
    // The hook is active while the elements are being built. A call for the interaction during the
    // adds would put it first in the order and break the expectations below.
    HookLog hooks;
    sdl::Interaction const interaction = sdl::Interaction::create(model, {});
    sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
    sdl::FormalGate const gate = sdl::FormalGate::create(model, {});
    sdl::DurationConstraint const timing = sdl::DurationConstraint::create(model, {});
    sdl::BackendElement const backend = sdl::BackendElement::create(model, {});
    interaction->getOwnedLifelinesMutable().add(lifeline);
    interaction->getGatesMutable().add(gate);
    interaction->getTimingConstraintsMutable().add(timing);
    interaction->getBackendElementsMutable().add(backend);
    testsupport::ChangeLog log(model);
    interaction->destroy();
    for (velm::ModelElement const& e : {velm::ModelElement(lifeline), velm::ModelElement(gate),
                                        velm::ModelElement(timing), velm::ModelElement(backend)})
        EXPECT_FALSE(e);
    // Each child is invalidated as it is destroyed, the interaction last; the lifeline and the gate
    // are named elements and show it through their back-end elements.
    auto const order = HookLog::elements();
    // Four children and the interaction are destroyed, but three elements show up. The timing
    // constraint and the back-end element make no call of their own, so their place in the order
    // cannot be seen here.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], lifeline.impl());
    EXPECT_EQ(order[1], gate.impl());
    EXPECT_EQ(order[2], interaction.impl());
    // The interaction's own collections in index order, then its named-element level.
    std::vector<velm::meta::Property> own;
    for (auto const& c : HookLog::calls)
        if (c.element == interaction.impl())
            own.push_back(c.property);
    // The whole list is compared, so a collection that was invalidated twice would fail the test
    // just as a missing one or a wrong order would.
    EXPECT_EQ(own, (std::vector<velm::meta::Property>{
                       package().Interaction_ownedLifelines(), package().Interaction_gates(),
                       package().Interaction_timingConstraints(), package().NamedElement_backendElements()}));
    ASSERT_EQ(log.sets.size(), 1u);
    // The interaction itself and its four children, in the same single change.
    EXPECT_EQ(log.sets[0].destroyed.size(), 5u);
}

TEST_F(Destruction, AnOperandDestroysItsPartsInIndexOrderAndLeavesItsParentAlive) {
    HookLog hooks;
    sdl::AltCompositeFragment const parent = sdl::AltCompositeFragment::create(model, {});
    sdl::Operand const operand = sdl::Operand::create(model, {});
    parent->getOperandsMutable().add(operand);
    sdl::AltOperandInfo const info = sdl::AltOperandInfo::create(model, {});
    sdl::ConditionConstraint const condition = sdl::ConditionConstraint::create(model, {});
    // The condition hangs below the info, not directly below the operand. It is there to make the
    // destruction of the info visible to the hook.
    info->setConstraint(condition);
    operand->setOperandInfo(info);
    sdl::Message const message = sdl::Message::create(model, {});
    sdl::MessageEvent const start = sdl::MessageEvent::create(model, {});
    // The start event belongs to the message and goes with it, so it is expected before the
    // message in the order below.
    message->setStart(start);
    operand->getMessagesMutable().add(message);
    sdl::OperandHeadFragment const head = sdl::OperandHeadFragment::create(model, {});
    sdl::OperandTailFragment const tail = sdl::OperandTailFragment::create(model, {});
    operand->setHeadFragment(head);
    operand->setTailFragment(tail);
    // The head's list runs to the message's start and on to the tail.
    head->setNextImpl(start);
    start->setNextImpl(tail);
    sdl::SeqCompositeFragment const nested = sdl::SeqCompositeFragment::create(model, {});
    operand->getCompositeFragmentsMutable().add(nested);

    operand->destroy();
    for (velm::ModelElement const& e :
         {velm::ModelElement(info), velm::ModelElement(condition), velm::ModelElement(message),
          velm::ModelElement(start), velm::ModelElement(head), velm::ModelElement(tail),
          velm::ModelElement(nested)})
        EXPECT_FALSE(e);
    EXPECT_FALSE(info->container()) << "the info is no longer the operand's";
    // The hook shows each part completing before the next begins, the operand last; the operand info
    // has no collection of its own and shows through its condition.
    std::vector<velm::ModelElement::Impl*> const expected{condition.impl(), start.impl(), message.impl(),
                                                          head.impl(),      tail.impl(),  nested.impl(),
                                                          operand.impl()};
    EXPECT_EQ(HookLog::elements(), expected);
    EXPECT_TRUE(parent) << "the parent is left alone";
    EXPECT_TRUE(parent->getOperands().empty()) << "but no longer lists the operand";
    EXPECT_FALSE(operand->getParent());
    // Neighbours that are destroyed together must not keep links to each other, whichever of them
    // went first.
    EXPECT_FALSE(head->getNextImpl() || start->getPreviousImpl() || start->getNextImpl() ||
                 tail->getPreviousImpl());
}

TEST_F(Destruction, ProxiesInCollectionsLeaveThemButAreNotDestroyed) {
    sdl::Interaction const interaction = sdl::Interaction::create(model, {});
    sdl::Lifeline const member = sdl::Lifeline::create(model, {});
    interaction->getOwnedLifelinesMutable().add(member);
    // No element has this id, so the proxy cannot be resolved and is still a proxy when the
    // interaction is destroyed.
    auto const missing = proxyOf<sdl::Lifeline>(model, u"00000000-0000-4000-8000-00000000dead");
    // The lifeline proxy goes in through addProxy and the gate proxy below through the ordinary
    // add. Both ways of storing one must give the same result on destruction.
    interaction->getOwnedLifelinesMutable().addProxy(missing);
    sdl::FormalGate const gateProxy =
        proxyOf<sdl::FormalGate>(model, u"00000000-0000-4000-8000-00000000beef");
    interaction->getGatesMutable().add(gateProxy);
    // Makes sure that the proxy really was stored. Otherwise the empty collection at the end would
    // prove nothing.
    ASSERT_EQ(interaction->getGates().size(), 1u);
    interaction->destroy();
    EXPECT_FALSE(member);
    EXPECT_TRUE(missing) << "a proxy is not destroyed";
    EXPECT_TRUE(gateProxy);
    EXPECT_TRUE(interaction->getOwnedLifelines().empty());
    EXPECT_TRUE(interaction->getGates().empty());
}

TEST_F(Destruction, AFragmentInAListLetsGoOfBothNeighboursWhichAreJoined) {
    sdl::OperandHeadFragment const head = sdl::OperandHeadFragment::create(model, {});
    sdl::MessageEvent const middle = sdl::MessageEvent::create(model, {});
    sdl::OperandTailFragment const tail = sdl::OperandTailFragment::create(model, {});
    sdl::Operand const operand = sdl::Operand::create(model, {});
    head->setNextImpl(middle);
    middle->setNextImpl(tail);
    // The operand is the parent but not a neighbour. It takes part to show that destroying a
    // fragment clears this link as well and leaves the parent alive.
    middle->setParent(operand);
    middle->destroy();
    // Out of head, middle, tail comes head, tail: the gap is closed and the two references are set
    // to match. Were the neighbours merely cut off, the rest of the list would be lost from the
    // head.
    EXPECT_EQ(head->getNextImpl().impl(), tail.impl());
    EXPECT_EQ(tail->getPreviousImpl().impl(), head.impl());
    EXPECT_TRUE(head && tail && operand);
    EXPECT_FALSE(middle->getParent() || middle->getPreviousImpl() || middle->getNextImpl());
}

TEST_F(Destruction, ATreeTenThousandLevelsDeepIsDestroyedWithoutExhaustingTheStack) {
    constexpr int depth = 10000;
    std::vector<sdl::Lifeline> chain{sdl::Lifeline::create(model, {})};
    for (int i = 1; i < depth; ++i) {
        chain.push_back(sdl::Lifeline::create(model, {}));
        // After the push the new lifeline is last, so size minus two is the one before it. With
        // two entries, index 0 becomes the parent of index 1, which gives one long chain without
        // branches.
        chain[chain.size() - 2]->getChildrenMutable().add(chain.back());
    }
    {
        // Destroying and then rolling back sends both directions through the full depth, so
        // neither may recurse once per level.
        auto t = model->beginTransaction(false);
        chain.front()->destroy();
        EXPECT_FALSE(chain.back());
    }
    EXPECT_TRUE(chain.back()) << "rolled back";
    // The last lifeline has index 9999 and its parent index 9998, which is depth minus two. The
    // deepest link is the one checked after the rollback.
    EXPECT_EQ(chain.back()->getParent().impl(), chain[depth - 2].impl());
    // The same destruction again, this time outside an explicit transaction, so it lasts.
    chain.front()->destroy();
    EXPECT_TRUE(std::none_of(chain.begin(), chain.end(),
                             [](sdl::Lifeline const& l) { return static_cast<bool>(l); }));
}

// --- the operations one by one --------------------------------------------------------------------------

TEST_F(Destruction, ProxyTestOfASingleReferenceResolvesOnlyToTheElementAsked) {
    sdl::ActualGate const gate = sdl::ActualGate::create(model, {});
    sdl::FormalGate const formal = sdl::FormalGate::create(model, {});
    sdl::FormalGate const other = sdl::FormalGate::create(model, {});
    velm::meta::Property const property = package().ActualGate_formal();
    // The method answers whether the reference holds the given element, either directly or through
    // a proxy that resolves to it. An empty reference holds nothing.
    EXPECT_FALSE(gate->inverseContainsProxyTo(formal, property)) << "empty";
    gate->setFormal(formal);
    EXPECT_TRUE(gate->inverseContainsProxyTo(formal, property)) << "the very element";
    // Carries the identifier of a live element in the same model, so it can be resolved, unlike
    // the next one.
    auto const toFormal = proxyOf<sdl::FormalGate>(model, formal->identifier());
    auto const nowhere = proxyOf<sdl::FormalGate>(model, u"00000000-0000-4000-8000-00000000dead");
    // One row is the proxy stored in the reference, the element asked about, the expected answer,
    // and what the reference must hold afterwards. In the second row the proxy does resolve, but
    // to formal and not to other, so the answer is no and the proxy stays where it was.
    struct Case {
        sdl::FormalGate stored;
        sdl::FormalGate asked;
        bool answer;
        sdl::FormalGate after;
    } const cases[] = {
        {toFormal, formal, true, formal},   // resolves to the element: it takes the proxy's place
        {toFormal, other, false, toFormal}, // resolves to another element
        {nowhere, formal, false, nowhere},  // does not resolve
    };
    for (auto const& c : cases) {
        // Overwrites what the row before left behind, so the rows do not depend on each other.
        gate->basicSetFormal(c.stored);
        EXPECT_EQ(gate->inverseContainsProxyTo(c.asked, property), c.answer);
        // Reads the stored value without resolving it. An ordinary read might replace the proxy
        // and so hide whether the question itself had done so.
        EXPECT_EQ(
            gate->getPropertyValue(property, velm::ModelElement::Impl::ReflectionPrivateTag::NO_PROXY_RESOLVE)
                .getValue<velm::ModelElement>()
                .impl(),
            c.after.impl());
    }
    // A container reference or a containment is answered by the levels above, and finally no.
    sdl::Lifeline const parent = sdl::Lifeline::create(model, {}), child = sdl::Lifeline::create(model, {});
    parent->getChildrenMutable().add(child);
    // The two lifelines really are linked, yet the answer is no, where the plain reference above
    // said yes for the very element it held.
    EXPECT_FALSE(child->inverseContainsProxyTo(parent, package().Lifeline_parent()));
    EXPECT_FALSE(parent->inverseContainsProxyTo(child, package().Lifeline_children()));
}

TEST_F(Destruction, UpkeepOfEachKindFromTheOtherSide) {
    // A new previous fragment: the old one lets go of its next reference first.
    sdl::OperandHeadFragment const fragment = sdl::OperandHeadFragment::create(model, {});
    sdl::MessageEvent const oldPrevious = sdl::MessageEvent::create(model, {});
    sdl::MessageEvent const newPrevious = sdl::MessageEvent::create(model, {});
    fragment->setPreviousImpl(oldPrevious);
    // The property names the receiver's own reference that has to follow. The fragment still has
    // its old previous event at this point, so that event must be released before the new one is
    // taken.
    fragment->inverseAdd(newPrevious, package().Fragment_previousImpl());
    EXPECT_FALSE(oldPrevious->getNextImpl());
    EXPECT_EQ(fragment->getPreviousImpl().impl(), newPrevious.impl());
    // A lifeline taken by a new parent leaves its old one.
    sdl::Lifeline const a = sdl::Lifeline::create(model, {}), b = sdl::Lifeline::create(model, {});
    sdl::Lifeline const child = sdl::Lifeline::create(model, {});
    a->getChildrenMutable().add(child);
    // The child is told directly of its new parent. It has to leave the children of a by itself,
    // or two lifelines would list it.
    child->inverseAdd(b, package().Lifeline_parent());
    EXPECT_FALSE(a->getChildren().contains(child));
    EXPECT_EQ(child->getParent().impl(), b.impl());
    // A plain reference follows without anything else changing; removing it empties it.
    sdl::MessageEvent const event = sdl::MessageEvent::create(model, {});
    event->inverseAdd(a, package().MessageEvent_coveredLifeline());
    EXPECT_EQ(event->getCoveredLifeline().impl(), a.impl());
    event->inverseRemove(a, package().MessageEvent_coveredLifeline());
    EXPECT_FALSE(event->hasCoveredLifeline());
    // Removing a single containment empties it and leaves the child alive.
    sdl::Message const message = sdl::Message::create(model, {});
    sdl::MessageDefinition const definition = sdl::MessageDefinition::create(model, {});
    message->setDefinition(definition);
    // Told from the definition's side that the link is gone, the message lets go of it. This is
    // not a destruction, so the definition lives on by itself.
    message->inverseRemove(definition, package().Message_definition());
    EXPECT_FALSE(message->hasDefinition());
    EXPECT_TRUE(definition);
}

TEST_F(Destruction, ReferencesToAnotherModelBecomeProxiesOnlyWhereAsked) {
    velm::Model const elsewhere = velm::Model::create();
    sdl::OperandHeadFragment const fragment = sdl::OperandHeadFragment::create(model, {});
    sdl::Operand const operand = sdl::Operand::create(model, {});
    // Links the fragment afresh for each round, because the conversion empties it. The parent
    // operand stays in the fragment's own model, and the two neighbours are created in the model
    // given.
    auto const link = [&](velm::Model const& partners) {
        sdl::MessageEvent const previous = sdl::MessageEvent::create(partners, {});
        sdl::MessageEvent const next = sdl::MessageEvent::create(partners, {});
        fragment->setParent(operand);
        fragment->setPreviousImpl(previous);
        fragment->setNextImpl(next);
        return std::pair{previous, next};
    };
    auto const emptied = [&] {
        return !fragment->getParent() && !fragment->getPreviousImpl() && !fragment->getNextImpl();
    };
    // Not asked, or asked with partners in the same model: each partner keeps its reference.
    for (auto const& [partners, toProxies] : {std::pair{elsewhere, false}, std::pair{model, true}}) {
        // Two reasons for making no proxies: partners in another model but no request, and a
        // request with partners in the same model.
        auto const [previous, next] = link(partners);
        boost::optional<velm::ProxyId> id;
        fragment->convertReferencesToProxies(toProxies, id);
        EXPECT_TRUE(emptied());
        // The id is filled in when a proxy needs it, so an id that is still empty shows that none
        // was made.
        EXPECT_FALSE(id);
        // The link is now one-sided: the fragment has let go, but its neighbours still refer to
        // the fragment itself.
        EXPECT_EQ(previous->getNextImpl().impl(), fragment.impl());
        EXPECT_EQ(next->getPreviousImpl().impl(), fragment.impl());
    }
    // Both rounds ask for proxies with partners in the other model. The first passes an empty id
    // for the call to fill in, the second an id that must come back as it was.
    for (bool const given : {false, true}) {
        auto const [previous, next] = link(elsewhere);
        velm::ProxyId const preset(u"given", u"id");
        boost::optional<velm::ProxyId> id;
        if (given)
            id = preset;
        fragment->convertReferencesToProxies(true, id);
        EXPECT_TRUE(emptied());
        ASSERT_TRUE(id);
        if (given)
            EXPECT_EQ(*id, preset) << "an identity given is used unchanged";
        else
            EXPECT_EQ(*id, fragment->getPersistentProxyId(elsewhere.get()));
        // Looks at what the neighbour holds without resolving it, since the point is to see the
        // proxy and not the element it stands for.
        auto const held = [](velm::ModelElement const& e) {
            return e
                ->getPropertyValue(package().Fragment_nextImpl(),
                                   velm::ModelElement::Impl::ReflectionPrivateTag::NO_PROXY_RESOLVE)
                .getValue<velm::ModelElement>();
        };
        velm::ModelElement const toNext = held(previous);
        velm::ModelElement const toPrevious =
            next->getPropertyValue(package().Fragment_previousImpl(),
                                   velm::ModelElement::Impl::ReflectionPrivateTag::NO_PROXY_RESOLVE)
                .getValue<velm::ModelElement>();
        // Asks for the implementation and not for the truth of the handle, as this is just what
        // the next lines need in order to call methods on it.
        ASSERT_TRUE(toNext.impl() && toPrevious.impl());
        EXPECT_TRUE(toNext->isProxy() && toPrevious->isProxy());
        // Both neighbours hold proxies with the same id, so from either side they stand for the
        // one fragment.
        EXPECT_EQ(*toNext->getProxyId(), *id);
        EXPECT_EQ(*toPrevious->getProxyId(), *id);
    }
    // A plain reference and a reference list are emptied without proxies.
    sdl::Lifeline const far = sdl::Lifeline::create(elsewhere, {});
    sdl::MessageEvent const event = sdl::MessageEvent::create(model, {});
    sdl::SeqCompositeFragment const composite = sdl::SeqCompositeFragment::create(model, {});
    event->setCoveredLifeline(far);
    composite->getExplicitLifelinesMutable().add(far);
    // One empty id is passed to both calls. It is still empty at the end, so neither of them made
    // a proxy, although both lifeline references lead to another model.
    boost::optional<velm::ProxyId> id;
    event->convertReferencesToProxies(true, id);
    composite->convertReferencesToProxies(true, id);
    EXPECT_FALSE(event->hasCoveredLifeline());
    EXPECT_TRUE(composite->getExplicitLifelines().empty());
    EXPECT_FALSE(id);
}

TEST_F(Destruction, CuttingLooseEmptiesReferencesAndKeepsAttributes) {
    sdl::ConditionElement const element = sdl::ConditionElement::create(model, {});
    element->setName(u"kept");
    element->getElementFQNMutable().push_back(u"a.b");
    element->getBackendElementsMutable().add(sdl::BackendElement::create(model, {}));
    // The name and the qualified name parts are attributes and stay, while the back-end element is
    // a reference to another element and is dropped.
    element->basicDisassociateAll();
    EXPECT_EQ(element->getName(), u"kept");
    EXPECT_EQ(element->getElementFQN().size(), 1u);
    EXPECT_TRUE(element->getBackendElements().empty());

    sdl::AltCompositeFragment const parent = sdl::AltCompositeFragment::create(model, {});
    sdl::Operand const operand = sdl::Operand::create(model, {});
    parent->getOperandsMutable().add(operand);
    operand->setOperandInfo(sdl::AltOperandInfo::create(model, {}));
    operand->setHeadFragment(sdl::OperandHeadFragment::create(model, {}));
    operand->getMessagesMutable().add(sdl::Message::create(model, {}));
    // On an operand this covers links of different kinds at once: contained parts, the container
    // reference to its parent, and the collection of messages.
    operand->basicDisassociateAll();
    EXPECT_FALSE(operand->hasOperandInfo() || operand->getParent() || operand->hasHeadFragment());
    EXPECT_TRUE(operand->getMessages().empty());
}

// --- containment cycles through collection adds ------------------------------------------------------------

TEST_F(Destruction, ACollectionRefusesAChildThatContainsItsOwnerBeforeAnythingChanges) {
    sdl::Lifeline const top = sdl::Lifeline::create(model, {});
    sdl::Lifeline const middle = sdl::Lifeline::create(model, {});
    sdl::Lifeline const bottom = sdl::Lifeline::create(model, {});
    top->getChildrenMutable().add(middle);
    middle->getChildrenMutable().add(bottom);
    // Builds a chain that alternates between two kinds of containment: outer holds fragment,
    // fragment holds inner, inner holds sibling. A cycle can thus run through two different
    // collections, and looking at the direct parent would not be enough to find it.
    sdl::AltCompositeFragment const fragment = sdl::AltCompositeFragment::create(model, {});
    sdl::Operand const inner = sdl::Operand::create(model, {});
    sdl::Operand const outer = sdl::Operand::create(model, {});
    fragment->getOperandsMutable().add(inner);
    outer->getCompositeFragmentsMutable().add(fragment);
    sdl::SeqCompositeFragment const sibling = sdl::SeqCompositeFragment::create(model, {});
    inner->getCompositeFragmentsMutable().add(sibling);

    // Each case pairs an add that must be refused with a check that a position taken earlier still
    // points at the same element.
    struct Case {
        char const* what;
        std::function<void()> add;
        std::function<bool()> positionStillValid;
    };
    auto const children = [](sdl::Lifeline const& l) { return l->getChildren().begin(); };
    // Taken before the first refused add and used again after it. A collection that was altered
    // and then restored could still have made this position unusable, which comparing contents
    // would not show.
    auto const childrenPosition = children(middle);
    auto const fragmentsPosition = inner->getCompositeFragments().begin();
    auto const operandsPosition = fragment->getOperandsMutable().begin();
    // The lambdas refer to the local handles and positions, so the cases must not outlive this
    // test body. In the second case top holds middle and middle holds bottom, so putting top below
    // bottom would close a ring of three.
    Case const cases[] = {
        {"a lifeline to its own children", [&] { middle->getChildrenMutable().add(middle); },
         [&] { return (*childrenPosition).impl() == bottom.impl(); }},
        {"an ancestor to a descendant's children", [&] { bottom->getChildrenMutable().add(top); },
         [&] { return (*childrenPosition).impl() == bottom.impl(); }},
        {"the fragment that holds an operand to that operand's fragments",
         [&] { inner->getCompositeFragmentsMutable().add(fragment); },
         [&] { return (*fragmentsPosition).impl() == sibling.impl(); }},
        {"an operand that holds a fragment to that fragment's operands",
         [&] { fragment->getOperandsMutable().add(outer); },
         [&] { return (*operandsPosition).impl() == inner.impl(); }},
        {"the same through an insertion",
         [&] { fragment->getOperandsMutable().insert(fragment->getOperandsMutable().begin(), outer); },
         [&] { return (*operandsPosition).impl() == inner.impl(); }},
    };
    testsupport::ChangeLog log(model);
    for (auto const& c : cases) {
        EXPECT_THROW(c.add(), Circular) << c.what;
        // Starts as false, so a position that raises an error when it is read also fails the check
        // for the right element.
        bool valid = false;
        EXPECT_NO_THROW(valid = c.positionStillValid()) << "a position taken before, after " << c.what;
        EXPECT_TRUE(valid) << c.what;
    }
    // The refusal has to come before the first change. Making the change and rolling it back would
    // leave the same contents, but the collections would have been touched on the way.
    EXPECT_TRUE(log.sets.empty()) << "nothing was changed and undone";
    // These two are the outermost elements of their chains, and a cycle that had been let through
    // would have given one of them a container.
    EXPECT_TRUE(top->isTopLevel() && outer->isTopLevel());
    EXPECT_EQ(middle->getChildren().size(), 1u);
    EXPECT_EQ(fragment->getOperands().size(), 1u);
    EXPECT_EQ(inner->getCompositeFragments().size(), 1u);
}

} // namespace
