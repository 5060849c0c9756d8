// The upkeep of an opposite pair whose other end is a proxy, unresolved or standing for an element of
// another model: setting, clearing and replacing either end through the typed setters and the
// collections, and destroying the element that holds the proxy. Each operation succeeds, leaves the
// proxy standing for what it stood for, keeps both ends in step, and rolls back whole.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <velm/velm.hpp>

#include "tests/support/ModelDigest.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using testsupport::ModelDigest;
using testsupport::package;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;

// The handle `element` as the model class X.
template <class X>
X as(velm::ModelElement const& element) {
    // The downcast is unchecked, so X has to be the element's own class or a base of it; a proxy
    // made as an InteractionReference, for example, is passed on as a Fragment.
    return X(static_cast<typename X::Impl*>(element.impl()));
}

// Rows share both models for the whole run, because one test body walks them all. Elements left by
// one row are still around for the next, so a row compares digests with its own starting state,
// not with an empty model.
class OppositeProxy : public ::testing::Test {
protected:
    // Called for its effect alone, after the two model members are built and before the test body
    // makes an element or reads a property.
    void SetUp() override { (void)package(); }

    // A proxy of class X (a concrete one): of an element not made, or of an element of the other model.
    template <class X>
    X proxy(bool remote = false) {
        // A new UUID matches no element, which keeps the proxy unresolved. Its text is plain
        // ASCII, so widening it char by char gives the correct UTF-16 string.
        std::string const uuid = boost::uuids::to_string(velm::ModelElement::Impl::generateNewUuid());
        velm::ProxyId id(std::u16string(uuid.begin(), uuid.end()), u"");
        if (remote)
            id = X::create(other, {})->getPersistentProxyId(model.operator->());
        // `createProxy` answers an untyped handle. The cast to X's Impl holds because the proxy is
        // made from X's own metaclass, which is why X has to be concrete.
        return X(static_cast<typename X::Impl*>(model->createProxy(X::metaClass(), id).impl()));
    }

    // The element `holder` refers to through `property`, as stored.
    static velm::ModelElement::Impl* stored(velm::ModelElement const& holder, velm::meta::Property const& p) {
        // Reading without resolving gives back the proxy itself. A resolving read could answer the
        // element it stands for, and the comparison with `held.impl()` would then say nothing
        // about the stored link. An unset reference reads as null, which rows test with
        // `!stored(...)`.
        return holder->getPropertyValue(p, Tag::NO_PROXY_RESOLVE).getValue<velm::ModelElement>().impl();
    }
    // Whether the collection `property` of `holder` lists `member`, as stored.
    static bool lists(velm::ModelElement const& holder, velm::meta::Property const& p,
                      velm::ModelElement const& member) {
        // The payload is taken for a ReferenceCollection with no check, so `p` has to be a
        // many-valued reference; single-valued ones go through `stored`.
        velm::Value const value = holder->getPropertyValue(p, Tag::NO_PROXY_RESOLVE);
        for (velm::ModelElement const& entry :
             static_cast<velm::ReferenceCollection const*>(value.m_payload)->getAllValuesAndProxies())
            if (entry == member)
                return true;
        return false;
    }

    // Holds every element a row operates on, and the proxies too.
    velm::Model model = velm::Model::create();
    // Only supplies targets for the remote proxies. Operations on a proxy must leave it unchanged,
    // which the digest comparison in the loop checks.
    velm::Model other = velm::Model::create();
};

// One row: `arrange` builds the elements and answers the proxy, `act` runs the operation, `check`
// tells whether both ends are in step afterwards.
struct Row {
    // Shown in the trace when an expectation fails; rows for both kinds of proxy share it, so a
    // second trace tells them apart.
    char const* name;
    // Runs outside the transaction, so the links it sets belong to the state that the rollback has
    // to restore.
    std::function<velm::ModelElement()> arrange;
    // Runs twice from the same arranged state, first to be rolled back and then to stay, so it may
    // not depend on anything its first run left behind.
    std::function<void()> act;
    std::function<bool()> check;
};

// Builds 32 rows, 16 operations for each of the two kinds of proxy, and only then runs them one by
// one against new elements.
TEST_F(OppositeProxy, UpkeepWithAProxyAtTheOtherEndSucceedsKeepsBothEndsInStepAndRollsBack) {
    auto const& meta = package();
    // The row lambdas capture these handles by reference and run long after they are written, so
    // the handles are declared ahead of `rows` and refilled by `fresh` before each row.
    sdl::InteractionReference f, g;
    sdl::Interaction interaction;
    sdl::RootCompositeFragment root;
    sdl::Message message;
    sdl::Operand operand;
    sdl::OperandInfo info;
    sdl::BackendElement backend;
    sdl::Lifeline lifeline;
    sdl::SeqCompositeFragment composite;
    // Carries the proxy from a row's `arrange` to its `act` and `check`.
    velm::ModelElement held;
    auto const fresh = [&] {
        f = sdl::InteractionReference::create(model, {});
        g = sdl::InteractionReference::create(model, {});
        interaction = sdl::Interaction::create(model, {});
        root = sdl::RootCompositeFragment::create(model, {});
        message = sdl::Message::create(model, {});
        operand = sdl::Operand::create(model, {});
        info = sdl::SeqOperandInfo::create(model, {});
        backend = sdl::BackendElement::create(model, {});
        lifeline = sdl::Lifeline::create(model, {});
        composite = sdl::SeqCompositeFragment::create(model, {});
    };
    // For every pair, either end set to a proxy, cleared again, and replaced by a real element.
    std::vector<Row> rows;
    // `remote` is captured by value because the rows run after this loop has ended; a reference to
    // it would dangle.
    for (bool remote : {false, true}) {
        rows.push_back({"fragment next := proxy",
                        [&, remote] { return held = proxy<sdl::InteractionReference>(remote); },
                        [&] { f->setNextImpl(as<sdl::Fragment>(held)); },
                        [&] {
                            return stored(f, meta.Fragment_nextImpl()) == held.impl() &&
                                   stored(held, meta.Fragment_previousImpl()) == f.impl();
                        }});
        // Three ends have to move: f points to g, g points back to f, and the proxy drops its link
        // to f.
        rows.push_back({"fragment next: proxy := real",
                        [&, remote] {
                            held = proxy<sdl::InteractionReference>(remote);
                            f->setNextImpl(as<sdl::Fragment>(held));
                            return held;
                        },
                        [&] { f->setNextImpl(g); },
                        [&] {
                            return stored(f, meta.Fragment_nextImpl()) == g.impl() &&
                                   stored(g, meta.Fragment_previousImpl()) == f.impl() &&
                                   !stored(held, meta.Fragment_previousImpl());
                        }});
        // Here f takes g away from the proxy that preceded it, so the end to be emptied is the
        // proxy's own `nextImpl`, which the setter is not told about.
        rows.push_back({"fragment whose partner's other end is a proxy",
                        [&, remote] {
                            held = proxy<sdl::InteractionReference>(remote);
                            g->setPreviousImpl(as<sdl::Fragment>(held));
                            return held;
                        },
                        [&] { f->setNextImpl(g); },
                        [&] {
                            return stored(g, meta.Fragment_previousImpl()) == f.impl() &&
                                   !stored(held, meta.Fragment_nextImpl());
                        }});
        // This pair is a containment, so the back link is read as the proxy's container.
        rows.push_back({"root fragment := proxy",
                        [&, remote] { return held = proxy<sdl::RootCompositeFragment>(remote); },
                        [&] { interaction->setRootFragment(as<sdl::RootCompositeFragment>(held)); },
                        [&] {
                            return stored(interaction, meta.Interaction_rootFragment()) == held.impl() &&
                                   held->container() == interaction;
                        }});
        // The same pair set from the contained side, which makes the proxy the container of a real
        // element.
        rows.push_back({"root fragment's interaction := proxy",
                        [&, remote] { return held = proxy<sdl::Interaction>(remote); },
                        [&] { root->setInteraction(as<sdl::Interaction>(held)); },
                        [&] {
                            return root->container() == held &&
                                   stored(held, meta.Interaction_rootFragment()) == root.impl();
                        }});
        // Clearing must release the proxy, not destroy it: it ends up top-level again.
        rows.push_back({"message start := proxy, then none",
                        [&, remote] {
                            held = proxy<sdl::MessageEnd>(remote);
                            message->setStart(as<sdl::MessageEnd>(held));
                            return held;
                        },
                        [&] { message->setStart({}); },
                        [&] { return !stored(message, meta.Message_start()) && held->isTopLevel(); }});
        rows.push_back(
            {"operand info's operand := proxy", [&, remote] { return held = proxy<sdl::Operand>(remote); },
             [&] { info->setOperand(as<sdl::Operand>(held)); },
             [&] {
                 return info->container() == held && stored(held, meta.Operand_operandInfo()) == info.impl();
             }});
        rows.push_back({"operand info := proxy",
                        [&, remote] { return held = proxy<sdl::SeqOperandInfo>(remote); },
                        [&] { operand->setOperandInfo(as<sdl::OperandInfo>(held)); },
                        [&] {
                            return stored(operand, meta.Operand_operandInfo()) == held.impl() &&
                                   held->container() == operand;
                        }});
        // The lifeline is new in each row, so `begin()` is the proxy, and erasing it leaves a size
        // of 0.
        rows.push_back({"back-end list: add a proxy, then erase it",
                        [&, remote] {
                            held = proxy<sdl::BackendElement>(remote);
                            lifeline->getBackendElementsMutable().add(as<sdl::BackendElement>(held));
                            return held;
                        },
                        [&] {
                            auto& list = lifeline->getBackendElementsMutable();
                            list.erase(list.begin());
                        },
                        [&] { return lifeline->getBackendElements().size() == 0 && held->isTopLevel(); }});
        // The proxy's end is a collection here, so the back link is looked up with `lists`.
        rows.push_back({"back-end element's owner := proxy",
                        [&, remote] { return held = proxy<sdl::Lifeline>(remote); },
                        [&] { backend->setSyntaxElement(as<sdl::NamedElement>(held)); },
                        [&] {
                            return backend->container() == held &&
                                   lists(held, meta.NamedElement_backendElements(), backend);
                        }});
        // Assigning to position 0 has to do both halves: release the old entry to the top level
        // and give the new operand its container.
        rows.push_back({"operands: add a proxy, then replace it",
                        [&, remote] {
                            held = proxy<sdl::Operand>(remote);
                            composite->getOperandsMutable().add(as<sdl::Operand>(held));
                            return held;
                        },
                        [&] { composite->getOperandsMutable().at(0) = operand; },
                        [&] {
                            return operand->container() == composite && held->isTopLevel() &&
                                   !lists(composite, meta.CompositeFragment_operands(), held);
                        }});
        rows.push_back({"operand's parent := proxy",
                        [&, remote] { return held = proxy<sdl::SeqCompositeFragment>(remote); },
                        [&] { operand->setParent(as<sdl::CompositeFragment>(held)); },
                        [&] {
                            return operand->container() == held &&
                                   lists(held, meta.CompositeFragment_operands(), operand);
                        }});
        rows.push_back(
            {"lifeline's parent := proxy", [&, remote] { return held = proxy<sdl::Lifeline>(remote); },
             [&] { lifeline->setParent(as<sdl::Lifeline>(held)); },
             [&] {
                 return lifeline->container() == held && lists(held, meta.Lifeline_children(), lifeline);
             }});
        // Destroying the element that holds the proxy.
        rows.push_back({"destroy a fragment whose next is a proxy",
                        [&, remote] {
                            held = proxy<sdl::InteractionReference>(remote);
                            f->setNextImpl(as<sdl::Fragment>(held));
                            return held;
                        },
                        [&] { f->destroy(); },
                        [&] { return !f && held && !stored(held, meta.Fragment_previousImpl()); }});
        // Destroying the container must not take the contained proxy along.
        rows.push_back({"destroy a composite whose operands hold a proxy",
                        [&, remote] {
                            held = proxy<sdl::Operand>(remote);
                            composite->getOperandsMutable().add(as<sdl::Operand>(held));
                            return held;
                        },
                        [&] { composite->destroy(); },
                        [&] { return !composite && held && held->isTopLevel(); }});
        rows.push_back(
            {"destroy a lifeline whose parent is a proxy",
             [&, remote] {
                 held = proxy<sdl::Lifeline>(remote);
                 lifeline->setParent(as<sdl::Lifeline>(held));
                 return held;
             },
             [&] { lifeline->destroy(); },
             [&] { return !lifeline && held && !lists(held, meta.Lifeline_children(), lifeline); }});
    }

    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        velm::ModelElement const p = row.arrange();
        // A copy taken before the operation, to compare with at the end.
        velm::ProxyId const id = *p->getProxyId();
        SCOPED_TRACE(id.third ? "a proxy of an element of another model" : "an unresolved proxy");
        // Taken after `arrange`, so the baseline includes the arranged links and, for a remote
        // proxy, its target in `other`.
        ModelDigest const before(model), beforeOther(other);
        {
            // Left uncommitted, so the end of this block rolls everything back; `check` therefore
            // has to run inside it.
            velm::Transaction transaction = model->beginTransaction(false);
            EXPECT_NO_THROW(row.act());
            EXPECT_TRUE(row.check()) << "after:\n" << ModelDigest::difference(before, ModelDigest(model));
        }
        EXPECT_EQ(ModelDigest(model), before) << ModelDigest::difference(before, ModelDigest(model));
        EXPECT_EQ(ModelDigest(other), beforeOther);
        // Run again with no enclosing transaction, which shows that the rolled-back state is still
        // usable and not merely equal in its digest.
        EXPECT_NO_THROW(row.act());
        EXPECT_TRUE(row.check());
        // Guards the dereference below. A failure here ends the whole test, so the remaining rows
        // do not run.
        ASSERT_TRUE(p->isProxy());
        EXPECT_EQ(*p->getProxyId(), id) << "the proxy still stands for what it stood for";
    }
}

} // namespace
