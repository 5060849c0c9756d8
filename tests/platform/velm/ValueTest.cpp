/*
 * Checks a type-erased value, a counting membership filter, a proxy id and a UUID hash. The value
 * tests build int boxes whose callbacks raise file-wide tallies of clones and deletes, so
 * ownership can be read as numbers after a copy, move or swap. The filter tests add and remove
 * UUIDs and compare the answers with a map of what should still be held, or with what was put in.
 * Random data comes from fixed seeds, so a failing run can be repeated.
 */
#include "velm/Value.hpp"
#include "velm/BloomFilter.hpp"
#include "velm/Errors.hpp"
#include "velm/ProxyId.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <map>
#include <random>
#include <set>
#include <unordered_set>
#include <vector>

namespace {

// The alias also keeps the commas of the template arguments out of EXPECT_THROW, where the
// preprocessor would take them for further macro arguments.
template <class K>
using Raised = foundation::core::except::Exception<K, std::exception, void>;

// --- values ---------------------------------------------------------------------------------------

// Callbacks over an int box that count what the value does with its payload.
struct Counts {
    int clones = 0;
    int deletes = 0;
};
// The callbacks are plain functions that receive just the box, so their tallies have to live
// outside them.
Counts counts;

// The box must come from new int, as in boxed() and countingCloner(), to match the delete here.
void countingDeleter(void* box) {
    ++counts.deletes;
    delete static_cast<int*>(box);
}
void* countingCloner(void* box) {
    ++counts.clones;
    return new int(*static_cast<int*>(box));
}
bool intComparator(void* a, void* b) {
    return *static_cast<int*>(a) == *static_cast<int*>(b);
}
// Payload 5 gives 5 * 31 + 7 = 162. The added 7 keeps a boxed 0 apart from the hash 0 that
// EqualsAndHash expects for a null payload.
unsigned long intHasher(void* box) {
    return static_cast<unsigned long>(*static_cast<int*>(box)) * 31UL + 7UL;
}

// Builds an owning value with all four callbacks set. Returning the local elides or moves it, and
// neither clones, so a test still starts with zero clones.
velm::Value boxed(int number, velm::ValueFlags kind = 1) {
    velm::Value value;
    value.m_kind = kind;
    value.m_payload = new int(number);
    value.m_deleter = countingDeleter;
    value.m_cloner = countingCloner;
    value.m_comparator = intComparator;
    value.m_hasher = intHasher;
    return value;
}

// Reads the box in place without a null check, so the value must hold a non-null int payload.
int payloadOf(velm::Value const& value) {
    return *static_cast<int*>(value.m_payload);
}

class ValueTest : public ::testing::Test {
protected:
    void SetUp() override { counts = {}; }
};

TEST_F(ValueTest, CopyClonesMoveTransfersAndEveryBoxIsFreedOnce) {
    {
        velm::Value original = boxed(42);
        velm::Value copy(original);
        EXPECT_EQ(counts.clones, 1);
        // Two owners of one box would both free it, hence the check for separate addresses.
        EXPECT_NE(copy.m_payload, original.m_payload);
        EXPECT_EQ(payloadOf(copy), 42);
        EXPECT_EQ(copy.m_kind, 1);

        velm::Value moved(std::move(copy));
        EXPECT_EQ(counts.clones, 1);
        // The moved-from value has to give up its payload, or its end would free the box that
        // moved now holds.
        EXPECT_EQ(copy.m_payload, nullptr);
        EXPECT_EQ(copy.m_deleter, nullptr);
        EXPECT_EQ(payloadOf(moved), 42);

        // Assignment from a copy clones once and frees the box it replaces.
        velm::Value target = boxed(7);
        target = original;
        EXPECT_EQ(counts.clones, 2);
        EXPECT_EQ(counts.deletes, 1);
        EXPECT_EQ(payloadOf(target), 42);

        // Move assignment neither clones nor frees until the moved-from value ends.
        velm::Value other = boxed(9);
        target = std::move(other);
        EXPECT_EQ(counts.clones, 2);
        // The clone of 42 that target held is freed during the assignment: deletes goes from 1 to
        // 2 while other is still in scope.
        EXPECT_EQ(counts.deletes, 2);
        EXPECT_EQ(payloadOf(target), 9);

        // The swap trades boxes between live owners, so both tallies must stay where they are.
        target.swap(original);
        EXPECT_EQ(payloadOf(target), 42);
        EXPECT_EQ(payloadOf(original), 9);
        EXPECT_EQ(counts.deletes, 2);
    }
    // original, moved, target: three boxes left, each freed once; the moved-from ones free nothing.
    EXPECT_EQ(counts.deletes, 5);
    // Three boxes came from boxed() and two from cloning. That makes five, which the five deletes
    // balance: no leak and no double free.
    EXPECT_EQ(counts.clones, 2);
}

TEST_F(ValueTest, NullPayloadCopiesAsNull) {
    velm::Value empty = boxed(1);
    // The box is freed by hand before its pointer is dropped. That call raises deletes to 1, which
    // is why the tallies are reset afterwards.
    countingDeleter(empty.m_payload);
    empty.m_payload = nullptr;
    counts = {};
    {
        velm::Value copy(empty);
        EXPECT_EQ(copy.m_payload, nullptr);
        // The callbacks travel with a copy even when there is nothing for them to act on.
        EXPECT_EQ(copy.m_deleter, countingDeleter);
    }
    // The cloner dereferences its argument, so the copy must test for null before calling it.
    EXPECT_EQ(counts.clones, 0);
    EXPECT_EQ(counts.deletes, 0);
}

TEST_F(ValueTest, CollectionReferenceIsSharedNeverClonedNorFreed) {
    std::vector<int> collection{1, 2, 3};
    {
        // No callbacks are set, so the value merely points at the vector. Copies take over the
        // pointer, and the vector on the stack outlives them all.
        velm::Value reference;
        reference.m_kind = 2;
        reference.m_payload = &collection;
        velm::Value copy(reference);
        EXPECT_EQ(copy.m_payload, &collection);
        velm::Value assigned;
        assigned = copy;
        EXPECT_EQ(assigned.m_payload, &collection);
        // Without a comparator, equality falls back to comparing addresses, and these match.
        EXPECT_TRUE(assigned.equals(reference));
    }
    EXPECT_EQ(collection.size(), 3U);
    EXPECT_EQ(counts.clones, 0);
    EXPECT_EQ(counts.deletes, 0);
}

TEST_F(ValueTest, OwnedPayloadWithoutClonerRefusesToCopy) {
    velm::Value owned = boxed(5);
    owned.m_cloner = nullptr;
    // The braces matter: with parentheses the statement would declare a new variable called owned
    // instead of copying the old one. A deleter without a cloner means that a shared pointer would
    // be freed twice, so the copy must throw.
    EXPECT_THROW(velm::Value{owned}, Raised<velm::messages::InvalidValue>);
    EXPECT_EQ(counts.deletes, 0);
}

TEST_F(ValueTest, EqualsAndHash) {
    velm::Value const five = boxed(5);
    // Has all callbacks but no payload. The comparator and hasher would dereference null, so
    // equals() and hash() have to deal with it first.
    velm::Value const nullA = [] {
        velm::Value v = boxed(0);
        countingDeleter(v.m_payload);
        v.m_payload = nullptr;
        return v;
    }();
    velm::Value const nullB(nullA);
    // This int and otherInt hold the same 3 at different addresses, which shows that values
    // without a comparator are equal by address and not by content.
    int shared = 3;
    velm::Value plainA;
    plainA.m_kind = 1;
    plainA.m_payload = &shared;
    velm::Value plainB(plainA);
    int otherInt = 3;
    velm::Value plainC;
    plainC.m_kind = 1;
    plainC.m_payload = &otherInt;

    struct Case {
        char const* name;
        velm::Value a;
        velm::Value b;
        bool equal;
    };
    Case const cases[] = {
        {"same payload by comparator", boxed(5), boxed(5), true},
        {"different payload", boxed(5), boxed(6), false},
        {"different kind", boxed(5, 1), boxed(5, 2), false},
        {"both null", nullA, nullB, true},
        {"null against payload", nullA, five, false},
        {"payload against null", five, nullA, false},
        {"no comparator, same pointer", plainA, plainB, true},
        {"no comparator, equal content elsewhere", plainA, plainC, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.a.equals(c.b), c.equal) << c.name;
        // Equal values must hash alike. Values without a hasher are left out here and checked
        // below, where their hash is 0.
        if (c.equal && c.a.m_hasher) {
            EXPECT_EQ(c.a.hash(), c.b.hash()) << c.name;
        }
    }
    EXPECT_EQ(five.hash(), intHasher(five.m_payload));
    EXPECT_EQ(nullA.hash(), 0UL);
    EXPECT_EQ(plainA.hash(), 0UL);
}

TEST_F(ValueTest, CollectionValueNeedsAProperty) {
    EXPECT_THROW(velm::ValueMeta{velm::meta::Property()}, Raised<velm::messages::InvalidValue>);
}

// --- the membership filter ------------------------------------------------------------------------

std::vector<boost::uuids::uuid> someUuids(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    // The generator draws from engine by reference, so engine has to outlive it.
    boost::uuids::basic_random_generator<std::mt19937> generate(engine);
    std::vector<boost::uuids::uuid> uuids;
    for (std::size_t i = 0; i < count; ++i)
        uuids.push_back(generate());
    return uuids;
}

// Random adds and removes against a multiset model: every UUID the model holds must be reported.
// Adds prevail in the first half and removes in the second, so that counters fill up (and, in a
// small filter, saturate) and then drain again.
void checkNoFalseNegatives(std::size_t expected, std::size_t distinct, std::size_t steps, unsigned seed) {
    velm::SaturatedBloomFilter filter(expected);
    auto const uuids = someUuids(distinct, seed);
    std::map<std::size_t, int> held; // index into uuids -> multiplicity
    // A seed of its own keeps the choice of steps apart from the stream that made the UUIDs.
    std::mt19937 engine(seed + 1);
    // Needs distinct to be at least 1, because distinct - 1 is unsigned and wraps at 0.
    std::uniform_int_distribution<std::size_t> pick(0, distinct - 1);
    std::bernoulli_distribution filling(0.75);
    std::bernoulli_distribution draining(0.25);
    for (std::size_t step = 0; step < steps; ++step) {
        // An empty model forces an add, since there is nothing to remove. Otherwise adds win three
        // to one in the first half: 20000 steps pile up about 5000 copies by step 10000 and then
        // drain them.
        bool const add = held.empty() || (step < steps / 2 ? filling(engine) : draining(engine));
        if (add) {
            std::size_t const i = pick(engine);
            filter.add(uuids[i]);
            ++held[i];
        } else {
            // Removes just what the model holds. Taking out a UUID that was not added could lower
            // counters that others rely on. The modulo keeps the offset below held.size().
            auto it = held.begin();
            std::advance(it, static_cast<long>(pick(engine) % held.size()));
            filter.remove(uuids[it->first]);
            if (--it->second == 0)
                held.erase(it);
        }
        // A full scan is costly, so it runs at every 16th step and at the last. A failed
        // ASSERT_TRUE returns from this helper, which must therefore return void.
        if (step % 16 == 0 || step + 1 == steps) {
            for (auto const& [i, n] : held)
                ASSERT_TRUE(filter.contains(uuids[i])) << "step " << step << ", uuid #" << i << " x" << n;
        }
    }
}

TEST(SaturatedBloomFilterTest, NoFalseNegativesUnderChurn) {
    checkNoFalseNegatives(1024, 600, 20000, 1);
}

TEST(SaturatedBloomFilterTest, NoFalseNegativesWhenTinyFilterSaturates) {
    // 64 counters for hundreds of UUIDs: nearly every counter collides and many saturate.
    checkNoFalseNegatives(0, 400, 30000, 2);
    // Fewer UUIDs but more copies of each: about 7500 net adds by half time over 40 UUIDs is near
    // 190 apiece, before collisions add more.
    checkNoFalseNegatives(1, 40, 30000, 3);
}

// 300 adds and 299 removes leave one copy in the filter. A counter that stopped at a ceiling below
// 300 but still counted down would reach zero and deny a UUID that is present, so a saturated
// counter has to stay up.
TEST(SaturatedBloomFilterTest, OneUuidAddedPastSaturationStaysAfterRemovals) {
    velm::SaturatedBloomFilter filter(1);
    auto const uuids = someUuids(2, 9);
    for (int i = 0; i < 300; ++i)
        filter.add(uuids[0]);
    filter.add(uuids[1]);
    for (int i = 0; i < 299; ++i)
        filter.remove(uuids[0]);
    EXPECT_TRUE(filter.contains(uuids[0]));
    EXPECT_TRUE(filter.contains(uuids[1]));
}

TEST(SaturatedBloomFilterTest, DeniesMostAbsentUuidsAndForgetsWhatWasRemoved) {
    velm::SaturatedBloomFilter filter(1000);
    auto const members = someUuids(1000, 4);
    // The seed must differ from that of members: with the same one the first 1000 strangers would
    // be the members themselves.
    auto const strangers = someUuids(5000, 5);
    for (auto const& uuid : strangers)
        EXPECT_FALSE(filter.contains(uuid));
    for (auto const& uuid : members)
        filter.add(uuid);
    std::size_t falsePositives = 0;
    for (auto const& uuid : strangers)
        falsePositives += filter.contains(uuid) ? 1U : 0U;
    // The bound is 5000 / 20 = 250, well above the roughly 50 that 1% gives.
    EXPECT_LT(falsePositives, strangers.size() / 20); // about 1% expected
    // One remove for each add must bring the counters back to zero, or members would still be
    // reported.
    for (auto const& uuid : members)
        filter.remove(uuid);
    for (auto const& uuid : members)
        EXPECT_FALSE(filter.contains(uuid));
}

// --- proxy ids and the UUID hash ------------------------------------------------------------------

TEST(ProxyIdTest, EqualityAndHashAgree) {
    using velm::ProxyId;
    // All entries differ. "ab" with "" and "" with "ab" join to the same text, so a comparison of
    // the joined parts would mix them up.
    std::vector<ProxyId> const ids{
        ProxyId(u"a", u"b"),
        ProxyId(u"a", u"b", std::u16string()),
        ProxyId(u"a", u"b", std::u16string(u"model")),
        ProxyId(u"a", u"c"),
        ProxyId(u"b", u"a"),
        ProxyId(u"ab", u""),
        ProxyId(u"", u"ab"),
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Comparing with a copy shows that equality and hash depend on content and not on the
        // object's address.
        ProxyId const copy = ids[i];
        EXPECT_EQ(copy, ids[i]);
        EXPECT_EQ(velm::hash_value(copy), velm::hash_value(ids[i]));
        for (std::size_t j = 0; j < ids.size(); ++j)
            EXPECT_EQ(ids[i] == ids[j], i == j) << i << " vs " << j;
    }
    // The model part taking part in both: an absent one and an empty one are told apart.
    EXPECT_NE(velm::hash_value(ids[0]), velm::hash_value(ids[1]));
    // Unequal ids may in general share a hash; these pairs are pinned to show that the third part
    // is hashed.
    EXPECT_NE(velm::hash_value(ids[1]), velm::hash_value(ids[2]));
}

TEST(VelmHasherTest, SpreadsRandomAndSequentialUuids) {
    velm::services::hashers::VELMHasher<boost::uuids::uuid> const hasher;
    std::unordered_set<std::size_t> hashes;
    for (auto const& uuid : someUuids(20000, 6))
        hashes.insert(hasher(uuid));
    EXPECT_EQ(hashes.size(), 20000U);

    // UUIDs that differ in their last byte or two only still fill the low bits that buckets use.
    std::set<std::size_t> lowBits;
    hashes.clear();
    boost::uuids::uuid uuid{};
    for (unsigned i = 0; i < 1024; ++i) {
        // Spreads the counter over two bytes: i = 1023 gives 0xFF in byte 15 and 3 in byte 14.
        uuid.data[15] = static_cast<std::uint8_t>(i & 0xFFU);
        uuid.data[14] = static_cast<std::uint8_t>(i >> 8);
        std::size_t const h = hasher(uuid);
        hashes.insert(h);
        lowBits.insert(h & 0xFFU);
    }
    EXPECT_EQ(hashes.size(), 1024U);
    // The low byte has 256 values. 1024 evenly spread hashes would reach about 251 of them, so 200
    // leaves room for chance.
    EXPECT_GT(lowBits.size(), 200U);
    EXPECT_EQ(hasher(uuid), hasher(boost::uuids::uuid(uuid)));
}

} // namespace
