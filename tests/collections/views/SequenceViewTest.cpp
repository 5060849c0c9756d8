// The type-erased view of an element sequence on the small test metamodel of the sequences, whose
// parts can be made to fail their upkeep and whose owner records every announced change.

#include "SequenceTestMetamodel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using seqmm::entries;
using seqmm::Holder;
using seqmm::list;
using seqmm::Part;
using seqmm::PartSequence;
using velm::ModelElement;

// Catches only the exception carrying message type M. Any other exception passes through and fails
// the test, so the wrong kind of refusal is not mistaken for the expected one. The message's
// arguments are not looked at here.
template <class M, class F>
void expectRaises(F&& call) {
    try {
        call();
        ADD_FAILURE() << "nothing raised";
    } catch (foundation::core::except::Exception<M, std::exception, void> const&) {
    }
}

// The model comes first because the elements and the change log are built from it. The holder and
// the parts a to e are fresh for each test but shared by all cases within one, so a case that
// changes a part's state has to restore it.
struct SequenceView : ::testing::Test {
    velm::Model model = velm::Model::create();
    Holder holder = Holder::create(model);
    Part a = Part::create(model);
    Part b = Part::create(model);
    Part c = Part::create(model);
    Part d = Part::create(model);
    Part e = Part::create(model);
    seqmm::ChangeLog changes{model};

    // The trace is reached through a free function and so outlives a single test. The body runs
    // after the members are built, which also drops whatever their creation recorded.
    SequenceView() { seqmm::trace().clear(); }

    // A view that is no sequence raises std::bad_cast here, as the cast is to a reference.
    static velm::GenericSequenceInterface& view(PartSequence& sequence) {
        return dynamic_cast<velm::GenericSequenceInterface&>(*sequence.getGenericInterface());
    }
    // The operations committed by `call`: each one, outside a transaction, hands the listeners one
    // change set (the owner records every announced change, also one that moves nothing).
    std::size_t operationsOf(std::function<void()> const& call) {
        std::size_t const before = changes.sets;
        call();
        return changes.sets - before;
    }
};

// --- positions ----------------------------------------------------------------------------------------

TEST_F(SequenceView, EveryPositionIsCheckedBeforeAnythingIsReadOrChanged) {
    PartSequence& parts = holder->parts(); // unique
    auto& v = view(parts);
    v.genericAdd(a);
    v.genericAdd(b);
    // Added with basicAdd, the proxy becomes the third entry. Its target c is alive, so a stray
    // read would replace it with c and show up in the comparison below.
    Part const proxy = Part::proxyFor(model, c->uuid());
    parts.basicAdd(proxy); // resolvable: any read of the entry would resolve it
    std::uint64_t const size = parts.size();
    // 2^40 does not fit 32 bits, and cut down to them it would be 0, a valid position. A check
    // made after such a narrowing would let it through.
    std::uint64_t const huge = std::uint64_t{1} << 40;
    struct Case {
        char const* call;
        std::function<void()> run;
    };
    // With three entries, replace, removeAt and at accept 0 to 2, while insert also accepts 3. For
    // ensureAt the limit depends on the element: a new one may go to 3, but a held one is
    // exchanged with an existing entry and so needs 0 to 2. The empty handle shows that the
    // position is checked even when there is nothing to store.
    Case const cases[] = {
        {"genericReplace at the size", [&] { v.genericReplace(d, size); }},
        {"genericReplace far out", [&] { v.genericReplace(d, huge); }},
        {"genericReplace of an empty handle", [&] { v.genericReplace(ModelElement(), size); }},
        {"genericRemoveAt at the size", [&] { v.genericRemoveAt(size); }},
        {"genericAt at the size", [&] { v.genericAt(size); }},
        {"genericAt far out", [&] { v.genericAt(huge); }},
        {"genericInsert past the end", [&] { v.genericInsert(d, size + 1); }},
        {"genericEnsureAt of a new element past the end", [&] { v.genericEnsureAt(d, size + 1); }},
        {"genericEnsureAt of a held element at the end", [&] { v.genericEnsureAt(a, size); }},
    };
    for (auto const& c_ : cases) {
        SCOPED_TRACE(c_.call);
        // The exception is caught inside the counted call, so the count can show that no operation
        // was committed before the refusal.
        EXPECT_EQ(operationsOf([&] { expectRaises<velm::messages::InvalidValue>(c_.run); }), 0u);
        EXPECT_EQ(entries(parts), list({a, b, proxy}));
        EXPECT_TRUE(parts.elements()[2]->isProxy()) << "nothing was resolved";
        EXPECT_FALSE(d->whole());
    }
    // The end is a place for a new entry.
    v.genericEnsureAt(d, size);
    v.genericInsert(e, size + 1);
    EXPECT_EQ(entries(parts), list({a, b, proxy, d, e}));
}

TEST_F(SequenceView, SearchedPositionsThatA32BitIndexCannotHoldAreRefused) {
    EXPECT_EQ(velm::views::signedIndex(0), 0);
    std::size_t const largest = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(velm::views::signedIndex(largest), std::numeric_limits<std::int32_t>::max());
    // A plain conversion to 32 bits would turn 2^31 into a negative number, 2^32 into 0 and the
    // largest size_t into -1, which callers read as "not found". Each has to raise instead.
    for (std::size_t const beyond :
         {largest + 1, std::size_t{1} << 32, std::numeric_limits<std::size_t>::max()})
        expectRaises<velm::messages::InvalidValue>([&] { velm::views::signedIndex(beyond); });
}

// --- ensure-at and insert ------------------------------------------------------------------------------

// An insertion and its exchange are one change, which the listeners hear of once.
TEST_F(SequenceView, EnsureAtExchangesAHeldEntryAndInsertsANewOne) {
    struct Case {
        char const* call;
        bool unique;
        std::function<void(velm::GenericSequenceInterface&)> run;
        std::vector<int> after; // by name: a=0 .. e=4
        // Counts announced operations, which need not match visible movement: a case may list 1
        // although the order stays the same.
        std::size_t operations;
    };
    // All cases start from a, b, c, d. ensureAt(d, 1) swaps d at 3 with b at 1, giving a, d, c, b;
    // the entries between do not shift. ensureAt(b, 1) swaps b with itself and is still announced.
    // insert(d, 1) does nothing in a unique sequence, because d is held. Without uniqueness both
    // calls insert a second d, giving a, d, b, c, d.
    Case const cases[] = {
        {"ensureAt(d, 1)", true, [&](auto& v) { v.genericEnsureAt(d, 1); }, {0, 3, 2, 1}, 1},
        {"ensureAt(a, 3)", true, [&](auto& v) { v.genericEnsureAt(a, 3); }, {3, 1, 2, 0}, 1},
        {"ensureAt(b, 1)", true, [&](auto& v) { v.genericEnsureAt(b, 1); }, {0, 1, 2, 3}, 1},
        {"ensureAt(e, 1)", true, [&](auto& v) { v.genericEnsureAt(e, 1); }, {0, 4, 1, 2, 3}, 1},
        {"ensureAt(e, 4)", true, [&](auto& v) { v.genericEnsureAt(e, 4); }, {0, 1, 2, 3, 4}, 1},
        {"insert(e, 0)", true, [&](auto& v) { v.genericInsert(e, 0); }, {4, 0, 1, 2, 3}, 1},
        {"insert(d, 1)", true, [&](auto& v) { v.genericInsert(d, 1); }, {0, 1, 2, 3}, 0},
        {"ensureAt(d, 1), not unique", false, [&](auto& v) { v.genericEnsureAt(d, 1); }, {0, 3, 1, 2, 3}, 1},
        {"insert(d, 1), not unique", false, [&](auto& v) { v.genericInsert(d, 1); }, {0, 3, 1, 2, 3}, 1},
    };
    Part const named[] = {a, b, c, d, e};
    for (auto const& c_ : cases) {
        SCOPED_TRACE(c_.call);
        Holder const owner = Holder::create(model);
        // parts() is the unique sequence and refs() the one that allows duplicates. The new owner
        // makes each case start from an empty one.
        PartSequence& sequence = c_.unique ? owner->parts() : owner->refs();
        for (Part const& part : {a, b, c, d})
            view(sequence).genericAdd(part);
        // The four adds above are committed before this point and stay out of the count.
        EXPECT_EQ(operationsOf([&] { c_.run(view(sequence)); }), c_.operations);
        std::vector<ModelElement::Impl*> expected;
        for (int i : c_.after)
            expected.push_back(named[i].impl());
        EXPECT_EQ(entries(sequence), expected);
    }
}

TEST_F(SequenceView, AnExchangeRollsBackWithItsTransaction) {
    PartSequence& parts = holder->parts();
    for (Part const& part : {a, b, c})
        view(parts).genericAdd(part);
    {
        // The transaction is not committed, so leaving the block rolls it back.
        auto transaction = model->beginTransaction(false);
        view(parts).genericEnsureAt(c, 0);
        // Shows that the exchange of positions 0 and 2 really took effect; without this check, the
        // restored order below could also come from a call that did nothing.
        EXPECT_EQ(entries(parts), list({c, b, a}));
    }
    EXPECT_EQ(entries(parts), list({a, b, c}));
}

// --- replace and remove --------------------------------------------------------------------------------

TEST_F(SequenceView, ReplaceKeepsToTheElementThereAndToUniqueness) {
    PartSequence& parts = holder->parts();
    auto& v = view(parts);
    v.genericAdd(a);
    v.genericAdd(b);
    EXPECT_EQ(operationsOf([&] { v.genericReplace(a, 0); }), 0u) << "the element already there";
    // b already sits at position 1, so putting it at 0 as well would break uniqueness. Replace
    // raises here, unlike insert, which passes over a held element without a word.
    expectRaises<velm::messages::CannotAddSecondObject>([&] { v.genericReplace(b, 0); });
    // One operation does both halves: c gains the holder as its whole and a loses it.
    EXPECT_EQ(operationsOf([&] { v.genericReplace(c, 0); }), 1u);
    EXPECT_EQ(entries(parts), list({c, b}));
    EXPECT_EQ(c->whole(), holder);
    EXPECT_FALSE(a->whole());
}

TEST_F(SequenceView, RemoveResolvesTheProxiesItPassesAndTakesOnlyTheFirstEntry) {
    PartSequence& refs = holder->refs(); // not unique, no link
    // The proxy stands in front of b, so the search for b has to pass it. basicAdd puts the four
    // entries in as they are, with b twice.
    Part const proxy = Part::proxyFor(model, a->uuid());
    for (Part const& entry : {proxy, b, c, b})
        refs.basicAdd(entry);
    auto& v = view(refs);
    // The first entry stands for a but is still a proxy, and genericIndexOf compares without
    // resolving.
    EXPECT_EQ(v.genericIndexOf(a), -1);
    // On its way to b at position 1 the removal resolves entry 0, so a now appears there. The
    // later b stays, leaving a, c, b.
    v.genericRemove(b);
    EXPECT_EQ(entries(refs), list({a, c, b}));
    EXPECT_EQ(operationsOf([&] { v.genericRemove(d); }), 0u);
    v.genericRemoveAt(0);
    EXPECT_EQ(entries(refs), list({c, b}));
    EXPECT_EQ(v.genericIndexOf(b), 1);
}

// --- the membership filter through failures and proxies ---------------------------------------------

// Whether the filter of `sequence` still admits every element it holds.
testing::AssertionResult filterAdmitsEveryMember(PartSequence const& sequence) {
    // A filter may admit an element that is not held, but denying a held one would make the
    // membership test answer wrongly. Proxies are skipped because they are not entered. A filter
    // must be attached before the call, as the pointer is dereferenced.
    for (auto const& entry : sequence.elements())
        if (!entry->isProxy() && !sequence.filter()->contains(entry->uuid()))
            return testing::AssertionFailure() << "a held member is denied by the filter";
    return testing::AssertionSuccess();
}

TEST_F(SequenceView, AFailedChangeLeavesTheEntriesTheFilterAndTheUpkeepAsTheyWere) {
    struct Case {
        char const* call;
        std::function<void(velm::GenericSequenceInterface&)> run;
        Part const* failing;
        bool onAdd; // the failure comes from the link made, else from the one undone
    };
    // The sequence starts as a, b, c and allows duplicates, so adding c again really tries to make
    // a link. For clear the failure sits at b, in the middle, so that work done on a neighbour
    // before it has to be undone.
    Case const cases[] = {
        {"add", [&](auto& v) { v.genericAdd(c); }, &c, true},
        {"insert", [&](auto& v) { v.genericInsert(c, 0); }, &c, true},
        {"ensureAt", [&](auto& v) { v.genericEnsureAt(c, 1); }, &c, true},
        {"remove", [&](auto& v) { v.genericRemove(c); }, &c, false},
        {"removeAt", [&](auto& v) { v.genericRemoveAt(2); }, &c, false},
        {"clear", [&](auto& v) { v.genericClear(); }, &b, false},
    };
    for (auto const& c_ : cases) {
        SCOPED_TRACE(c_.call);
        Holder const owner = Holder::create(model);
        PartSequence& links = owner->links(); // not unique, opposite linkedBy
        links.attachFilter(std::make_unique<velm::SaturatedBloomFilter>());
        for (Part const& part : {a, b, c})
            view(links).genericAdd(part);
        // Arms one failure: on making the link for the adding cases, on undoing it for the
        // removing ones. This comes after the three adds, which must succeed.
        Part const& failing = *c_.failing;
        (c_.onAdd ? failing->failInverseAdd : failing->failInverseRemove) = true;
        EXPECT_EQ(
            operationsOf([&] { expectRaises<velm::messages::InvalidValue>([&] { c_.run(view(links)); }); }),
            0u);
        // The parts are shared by all cases, so a flag left set would break the adds that prepare
        // the next one.
        failing->failInverseAdd = failing->failInverseRemove = false;
        EXPECT_EQ(entries(links), list({a, b, c}));
        // Entries can be restored while the filter is not, so it is checked on its own.
        EXPECT_TRUE(filterAdmitsEveryMember(links));
        for (Part const& part : {a, b, c})
            EXPECT_EQ(part->linkedBy(), owner) << "the upkeep made before the failure is undone";
    }
}

// A proxy never enters the filter, so no path takes it out again: here a proxy carries the UUID of a
// member (it lives in another model), and its coming and going must leave the member admitted.
TEST_F(SequenceView, AProxyNeitherEntersNorLeavesTheFilterOnAnyPath) {
    struct Case {
        char const* path;
        std::function<void(velm::GenericSequenceInterface&, PartSequence&, Part const&)> run;
    };
    // The sequence starts as a, b, twin, so position 2 is the proxy. The cases cover leaving by
    // position, by element, by range and by being replaced, and entering by insert and by replace.
    Case const cases[] = {
        {"add, removeAt", [](auto& v, auto&, Part const&) { v.genericRemoveAt(2); }},
        {"add, remove", [](auto& v, auto&, Part const& twin) { v.genericRemove(twin); }},
        {"add, clear the tail", [](auto&, PartSequence& s, Part const&) { s.erase(s.begin() + 2, s.end()); }},
        {"add, replace it", [&](auto& v, auto&, Part const&) { v.genericReplace(c, 2); }},
        {"insert, removeAt",
         [](auto& v, auto&, Part const& twin) {
             // Takes out the first copy, then sends the proxy in at the front and out again.
             v.genericRemoveAt(2);
             v.genericInsert(twin, 0);
             v.genericRemoveAt(0);
         }},
        {"replace by it, then back",
         [&](auto& v, auto&, Part const& twin) {
             // After this only a and b are left. The proxy then pushes b out of position 1, and b
             // pushes the proxy out in turn, so b leaves the filter and must be entered again.
             v.genericRemoveAt(2);
             v.genericReplace(twin, 1);
             v.genericReplace(b, 1);
         }},
    };
    for (auto const& c_ : cases) {
        SCOPED_TRACE(c_.path);
        // The twin shares its UUID with a, so it is created in a second model.
        velm::Model const elsewhere = velm::Model::create();
        Holder const owner = Holder::create(model);
        PartSequence& refs = owner->refs(); // plain references: an element of another model is allowed
        refs.attachFilter(std::make_unique<velm::SaturatedBloomFilter>());
        auto& v = view(refs);
        v.genericAdd(a);
        v.genericAdd(b);
        // The twin is built directly from its Impl, to choose the UUID, and its creation is
        // announced inside a transaction of its own model.
        auto transaction = elsewhere->beginTransaction(false);
        Part const twin(new Part::Impl(elsewhere, a->uuid()));
        twin->notifyCreated();
        transaction.commit();
        // Turns the finished element into a proxy that still carries the UUID of a.
        twin->setProxyId(velm::ProxyId(u"nowhere", u"seqmm.Part"));
        v.genericAdd(twin);
        c_.run(v, refs, twin);
        // The filter works by UUID, so a path that took the proxy's UUID out would deny a as well.
        EXPECT_TRUE(v.genericContains(a)) << "the member is still admitted";
        EXPECT_TRUE(filterAdmitsEveryMember(refs));
    }
}

} // namespace
