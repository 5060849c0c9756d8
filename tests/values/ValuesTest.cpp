/*
 * Tests velm::Value, the type-tagged box of the generated model, from its raw callbacks up to
 * whole values. It goes through comparing, hashing, cloning and deleting boxes, then
 * checkCompatible, which compares a value's type, kind and managed flag with a C++ type, then
 * getValue and the functions that build values. Refused checks run through `castRefusal`, which
 * returns the type name the message carries. Reference counts of live elements serve as the
 * measure of ownership. The last tests empty the process-wide standard type handles and count
 * registry lookups, so their fixture saves the handles first and restores them afterwards.
 */
#include "sequencediagram/lang/syntax/Values.hpp"

#include "sequencediagram/lang/syntax/CompositeFragment.hpp"
#include "sequencediagram/lang/syntax/FormalGate.hpp"
#include "sequencediagram/lang/syntax/Lifeline.hpp"
#include "sequencediagram/lang/syntax/Message.hpp"
#include "sequencediagram/lang/syntax/MessageEnd.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/SeqCompositeFragment.hpp"

#include "tests/support/TestPackage.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace sds = sequencediagram::lang::syntax;
namespace boxes = sds::boxes;
using sds::CompositeFragmentOpType;
using sds::MessageType;
using sds::TriggerSign;
using sds::TriggerType;
using velm::Value;

template <class K>
using Raised = foundation::core::except::Exception<K, std::exception, void>;

sds::MetaPackageSequencediagram_lang_syntax& package() {
    return *sds::MetaPackageSequencediagram_lang_syntax::getInstance();
}

velm::meta::Type standard(char16_t const* name) {
    return velm::meta::MetaRegistry::getInstance().getType(name);
}

// Runs `call`, which must raise "CannotCastIncompatibleTypes", and gives the one argument it carries.
std::u16string castRefusal(std::function<void()> const& call) {
    // A different exception is not caught and ends the test. The results in angle brackets cannot
    // be mistaken for a type name, so a caller that compares the text fails with a readable
    // reason.
    try {
        call();
    } catch (Raised<velm::messages::CannotCastIncompatibleTypes> const& error) {
        auto const& arguments = error.GetBaseMsgIDObj().arguments();
        // The message must carry exactly one argument, the name of the refused value's type.
        if (arguments.size() != 1)
            return u"<wrong argument count>";
        auto const* const name = std::get_if<std::u16string>(&arguments[0]);
        return name ? *name : u"<not a UTF-16 argument>";
    }
    ADD_FAILURE() << "the check passed";
    return u"<passed>";
}

// A Value with only its type and kind set (no payload), for the checks that look at nothing else.
Value shaped(velm::meta::Type const& type, velm::ValueFlags kind, bool managed = true) {
    Value value;
    value.m_type = type;
    value.m_kind = kind;
    // Kept as a number in the value. The container checks below want 0, while the reference
    // collection check wants 1, so `managed` decides between them when type and kind are the same.
    value.m_managed = managed ? 1 : 0;
    return value;
}

class ValuesTest : public ::testing::Test {
protected:
    velm::Model model = velm::Model::create();
};

// --- callbacks ------------------------------------------------------------------------------------

TEST_F(ValuesTest, ComparatorsTreatNullBoxesAlikeAndHashersGiveZeroForThem) {
    // One line of the table: the four callbacks of a type, erased to void pointers, and a maker
    // for a heap box they can work on. `make` must allocate the very type that `destroy` deletes.
    struct Row {
        char const* type;
        bool (*compare)(void*, void*);
        unsigned long (*hash)(void*);
        void* (*clone)(void*);
        void (*destroy)(void*);
        std::function<void*()> make;
    };
    // The Lifeline row boxes a plain velm::ModelElement: element handles are boxed as that base
    // type whatever class the callback is named for.
    std::vector<Row> const rows{
        {"ModelElement", Value::genericComparator<velm::ModelElement>,
         Value::genericHasher<velm::ModelElement>, Value::genericCloner<velm::ModelElement>,
         Value::genericDeleter<velm::ModelElement>, [] { return new velm::ModelElement(); }},
        {"Lifeline", Value::genericComparator<sds::Lifeline>, Value::genericHasher<sds::Lifeline>,
         Value::genericCloner<sds::Lifeline>, Value::genericDeleter<sds::Lifeline>,
         [] { return new velm::ModelElement(); }},
        {"string", Value::genericComparator<std::u16string>, Value::genericHasher<std::u16string>,
         Value::genericCloner<std::u16string>, Value::genericDeleter<std::u16string>,
         [] { return new std::u16string(u"x"); }},
        {"unsigned long", Value::genericComparator<unsigned long>, Value::genericHasher<unsigned long>,
         Value::genericCloner<unsigned long>, Value::genericDeleter<unsigned long>,
         [] { return new unsigned long(7); }},
        {"unsigned int", Value::genericComparator<unsigned int>, Value::genericHasher<unsigned int>,
         Value::genericCloner<unsigned int>, Value::genericDeleter<unsigned int>,
         [] { return new unsigned(7); }},
        {"double", Value::genericComparator<double>, Value::genericHasher<double>,
         Value::genericCloner<double>, Value::genericDeleter<double>, [] { return new double(1.5); }},
        {"vector", Value::genericComparator<std::vector<TriggerType>>,
         Value::genericHasher<std::vector<TriggerType>>, Value::genericCloner<std::vector<TriggerType>>,
         Value::genericDeleter<std::vector<TriggerType>>,
         [] { return new std::vector<TriggerType>{TriggerType::RISING}; }},
        {"set", Value::genericComparator<std::set<MessageType>>, Value::genericHasher<std::set<MessageType>>,
         Value::genericCloner<std::set<MessageType>>, Value::genericDeleter<std::set<MessageType>>,
         [] { return new std::set<MessageType>{MessageType::SIGNAL}; }},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type);
        void* const box = row.make();
        // Two null boxes are equal, while a null box differs from a real one in either position.
        // In the element rows the real box holds an empty handle, so no box and an empty box are
        // different things.
        EXPECT_TRUE(row.compare(nullptr, nullptr));
        EXPECT_FALSE(row.compare(nullptr, box));
        EXPECT_FALSE(row.compare(box, nullptr));
        EXPECT_EQ(row.hash(nullptr), 0UL);
        EXPECT_EQ(row.clone(nullptr), nullptr);
        // Deleting a null box must do nothing, just as cloning one gave null.
        row.destroy(nullptr);
        // The clone is a separate allocation, equal to its source and with the same hash, and it
        // is deleted on its own. A shared box would be deleted twice here.
        void* const copy = row.clone(box);
        EXPECT_NE(copy, box);
        EXPECT_TRUE(row.compare(box, copy));
        EXPECT_EQ(row.hash(box), row.hash(copy));
        row.destroy(copy);
        row.destroy(box);
    }
}

TEST_F(ValuesTest, ElementBoxesCompareByImplementationHashByUuidAndHoldAReference) {
    sds::Lifeline const first = sds::Lifeline::create(model, {});
    sds::Lifeline const second = sds::Lifeline::create(model, {});
    velm::ModelElement empty;
    velm::ModelElement alsoEmpty;
    // `a` and `b` are separate handles to one element and `c` leads to another, so equality can be
    // told apart from identity of the handle.
    velm::ModelElement a(first);
    velm::ModelElement b(first);
    velm::ModelElement c(second);

    // Two handles that lead to no element are equal and hash to 0, which keeps equal boxes on
    // equal hashes.
    EXPECT_TRUE(Value::genericComparator<sds::Lifeline>(&empty, &alsoEmpty));
    EXPECT_EQ(Value::genericHasher<sds::Lifeline>(&empty), 0UL);
    EXPECT_TRUE(Value::genericComparator<sds::Lifeline>(&a, &b));
    EXPECT_FALSE(Value::genericComparator<sds::Lifeline>(&a, &c));
    EXPECT_FALSE(Value::genericComparator<sds::Lifeline>(&a, &empty));
    // The hash comes from the element's uuid and not from its address, whereas the comparison
    // above goes by the implementation.
    EXPECT_EQ(Value::genericHasher<sds::Lifeline>(&a),
              velm::services::hashers::VELMHasher<boost::uuids::uuid>()(first->uuid()));

    // The count already includes the handles above. The clone adds one reference, and deleting it
    // returns the count to this number.
    std::uint32_t const before = first->referenceCount();
    void* const clone = Value::genericCloner<velm::ModelElement>(&a);
    EXPECT_EQ(first->referenceCount(), before + 1);
    // The box was cloned as a ModelElement and is deleted as a Lifeline. This works because both
    // use the same box type.
    Value::genericDeleter<sds::Lifeline>(clone);
    EXPECT_EQ(first->referenceCount(), before);
}

// An element value keeps its handle inside itself: every copy, move, swap and assignment leaves each
// value with a handle of its own that outlives the value it came from, and every reference is let go.
TEST_F(ValuesTest, AnElementHeldInPlaceMovesCopiesAndSwapsWithItsValue) {
    sds::Lifeline const first = sds::Lifeline::create(model, {});
    sds::Lifeline const second = sds::Lifeline::create(model, {});
    // Counted before a value exists; the differences below are then the references held by the
    // values alone.
    std::uint32_t const firstBefore = first->referenceCount();
    std::uint32_t const secondBefore = second->referenceCount();
    auto const element = [] {
        return Value::createElementValue(package().Lifeline_parent(), sds::Lifeline());
    };
    auto const of = [](sds::Lifeline const& lifeline) {
        return Value::createElementValue(package().Lifeline_parent(), lifeline);
    };
    // A value with a heap payload that owns it: the other form a swap meets.
    auto const text = [] { return boxes::makeSingleValue(standard(u"String"), std::u16string(40, u't')); };
    // Looks at a value in two ways: through getValue, and, when the handle lies inside the value,
    // through m_payload itself. A payload pointer still aimed at the value it was copied or moved
    // from would show up here.
    auto const reads = [](Value const& value, sds::Lifeline const& expected) {
        return value.getValue<sds::Lifeline>() == expected &&
               (!value.m_payload || !value.holdsPayloadInPlace() ||
                static_cast<velm::ModelElement const*>(value.m_payload)->impl() == expected.impl());
    };
    {
        // On the heap so that the reset below really ends it; what `copy` and `moved` hold must
        // survive that.
        std::unique_ptr<Value> source = std::make_unique<Value>(of(first));
        ASSERT_TRUE(source->holdsPayloadInPlace());
        Value copy(*source);
        Value moved(std::move(*source));
        source.reset();
        EXPECT_TRUE(reads(copy, first));
        EXPECT_TRUE(reads(moved, first));
        // One reference for `copy` and one for `moved`. The moved-from source is gone and must not
        // have kept a third.
        EXPECT_EQ(first->referenceCount(), firstBefore + 2);

        Value other = of(second);
        moved.swap(other);
        EXPECT_TRUE(reads(moved, second));
        EXPECT_TRUE(reads(other, first));
        // Swapping a value with itself must not drop or double its handle.
        moved.swap(moved);
        EXPECT_TRUE(reads(moved, second));

        // One side points to a heap payload, the other into itself. A plain exchange of the two
        // pointers would leave a value pointing into the other one, so both directions are tried.
        Value heap = text();
        other.swap(heap);
        EXPECT_EQ(other.getValue<std::u16string>(), std::u16string(40, u't'));
        EXPECT_TRUE(reads(heap, first));
        heap.swap(other);
        EXPECT_TRUE(reads(other, first));
        EXPECT_EQ(heap.getValue<std::u16string>(), std::u16string(40, u't'));

        // Assignment has to release what the target held. `copy` ends with `first` and `other`
        // with an empty handle, so one reference to `first` remains, and `moved` holds the one to
        // `second`.
        copy = other;
        other = element();
        EXPECT_TRUE(reads(copy, first));
        EXPECT_FALSE(other.getValue<sds::Lifeline>());
        EXPECT_EQ(first->referenceCount(), firstBefore + 1);
        EXPECT_EQ(second->referenceCount(), secondBefore + 1);

        // The vector has to move its values to larger storage as it grows, which changes the
        // address of each handle kept in place. Odd indexes hold `first`, even ones `second`.
        std::vector<Value> grown;
        for (int i = 0; i < 50; ++i)
            grown.push_back(of(i % 2 ? first : second));
        for (std::size_t i = 0; i < grown.size(); ++i)
            EXPECT_TRUE(reads(grown[i], i % 2 ? first : second));
    }
    // With the block left, the counts must be back where they began; a higher number would mean a
    // leaked reference, a lower one a reference released twice.
    EXPECT_EQ(first->referenceCount(), firstBefore);
    EXPECT_EQ(second->referenceCount(), secondBefore);
}

// Boxes made on one thread may be copied and dropped on others, also after their first thread ended.
TEST_F(ValuesTest, BoxesOutliveTheThreadThatMadeThem) {
    sds::Lifeline const lifeline = sds::Lifeline::create(model, {});
    std::uint32_t const before = lifeline->referenceCount();
    std::vector<Value> made;
    // Makes 600 values: an element, a string and a number in each of 200 rounds. The join comes at
    // once, so the threads run one after another; what is tested is memory that outlives its
    // thread, not parallel access.
    std::thread([&] {
        for (int i = 0; i < 200; ++i) {
            made.push_back(Value::createElementValue(package().Lifeline_parent(), lifeline));
            made.push_back(boxes::makeSingleValue(standard(u"String"), std::u16string(40, u'x')));
            made.push_back(boxes::makeSingleValue(standard(u"Real"), 0.5 * i));
        }
    }).join();
    std::vector<Value> copies;
    // A second thread copies the values and drops the originals, so boxes are freed on a thread
    // other than the one that made them.
    std::thread([&] {
        copies = made;
        made.clear();
    }).join();
    ASSERT_EQ(copies.size(), 600u);
    // The copies hold 200 references and the cleared originals none.
    EXPECT_EQ(lifeline->referenceCount(), before + 200);
    for (std::size_t i = 0; i < copies.size(); i += 3) {
        EXPECT_EQ(copies[i].getValue<sds::Lifeline>(), lifeline);
        EXPECT_EQ(copies[i + 1].getValue<std::u16string>(), std::u16string(40, u'x'));
        // Undoes the layout of the first loop: index i + 2 is the number of round i / 3. For i = 6
        // that is round 2, so the value is 1.0.
        EXPECT_EQ(copies[i + 2].getValue<double>(), 0.5 * static_cast<double>(i / 3));
    }
    // The copies made on the second thread are released on this one.
    copies.clear();
    EXPECT_EQ(lifeline->referenceCount(), before);
}

TEST_F(ValuesTest, ScalarHashesAndDoubleEquality) {
    std::u16string text = u"Lifeline/1";
    EXPECT_EQ(Value::genericHasher<std::u16string>(&text), std::hash<std::u16string>()(text));
    // An unsigned long is its own hash. The value uses the top bits, so cutting it to 32 bits
    // would be noticed.
    unsigned long big = 0xfffffffffffffff3UL;
    EXPECT_EQ(Value::genericHasher<unsigned long>(&big), big);
    // An unsigned int is widened without a sign: the upper half of the hash stays zero.
    unsigned int natural = 0xffffffffU;
    EXPECT_EQ(Value::genericHasher<unsigned int>(&natural), 0xffffffffUL);

    double nan = std::numeric_limits<double>::quiet_NaN();
    double plusZero = 0.0;
    double minusZero = -0.0;
    // NaN is not equal even to itself, as usual for floating point, so the comparator must not
    // shortcut when both pointers are the same.
    EXPECT_FALSE(Value::genericComparator<double>(&nan, &nan));
    EXPECT_TRUE(Value::genericComparator<double>(&plusZero, &minusZero));
    EXPECT_EQ(Value::genericHasher<double>(&plusZero), 0UL);
    // The two zeros compare equal although their bits differ, so they must share a hash; hashing
    // the bits would break that.
    EXPECT_EQ(Value::genericHasher<double>(&minusZero), 0UL);
}

TEST_F(ValuesTest, ContainerHashesFollowTheFixedCombination) {
    using Sequence = std::vector<TriggerType>;
    // The expected numbers are written out so that a change of the hash formula fails here, even
    // one that would keep equal containers on equal hashes.
    Sequence none;
    Sequence rising{TriggerType::RISING};
    Sequence risingFalling{TriggerType::RISING, TriggerType::FALLING};
    Sequence fallingRising{TriggerType::FALLING, TriggerType::RISING};
    std::set<TriggerType> set{TriggerType::FALLING, TriggerType::RISING};
    EXPECT_EQ(Value::genericHasher<Sequence>(&none), 0UL);
    EXPECT_EQ(Value::genericHasher<Sequence>(&rising), 0xbbddcb5b9bc10e60UL);
    EXPECT_EQ(Value::genericHasher<Sequence>(&risingFalling), 0x2ec71ff6f0486f3cUL);
    // The same two elements in the other order give another number: order counts for sequences.
    EXPECT_EQ(Value::genericHasher<Sequence>(&fallingRising), 0x22eb7962ec6d3ef4UL);
    // The set was filled with FALLING first but iterates with RISING first, so its hash equals
    // that of the sequence RISING, FALLING.
    EXPECT_EQ(Value::genericHasher<std::set<TriggerType>>(&set), 0x2ec71ff6f0486f3cUL);
    // The element's value is widened with its sign before it is mixed in.
    EXPECT_EQ(boxes::containerHash(std::vector<TriggerType>{static_cast<TriggerType>(-1)}),
              sds::combineHash(0, 0xffffffffffffffffULL));
}

// --- checks ---------------------------------------------------------------------------------------

TEST_F(ValuesTest, ElementChecksFollowTheClassChainAndAcceptNoValue) {
    // FormalGate is a kind of MessageEnd: the more special value passes as the more general class,
    // but not the reverse, and the refusal names the class of the value.
    Value const gate = shaped(sds::FormalGate::metaClass(), 1);
    Value const end = shaped(sds::MessageEnd::metaClass(), 1);
    EXPECT_NO_THROW(gate.checkCompatible<sds::MessageEnd>());
    EXPECT_NO_THROW(gate.checkCompatible<velm::ModelElement>());
    EXPECT_EQ(castRefusal([&] { end.checkCompatible<sds::FormalGate>(); }),
              u"sequencediagram.lang.syntax.MessageEnd");

    // Kind 0 stands for no value. The element check accepts it when the class fits, and reading it
    // gives an empty handle.
    Value const none = shaped(sds::Lifeline::metaClass(), 0);
    EXPECT_NO_THROW(none.checkCompatible<sds::Lifeline>());
    EXPECT_FALSE(none.getValue<sds::Lifeline>());
    EXPECT_EQ(none.getValue<velm::ModelElement>().impl(), nullptr);

    // Not a single or absent value, or not a class at all.
    castRefusal([&] { shaped(sds::Lifeline::metaClass(), 2).checkCompatible<sds::Lifeline>(); });
    EXPECT_EQ(castRefusal([&] { shaped(standard(u"String"), 1).checkCompatible<velm::ModelElement>(); }),
              u"String");
    EXPECT_EQ(castRefusal([&] { shaped(package().TriggerType(), 1).checkCompatible<sds::Lifeline>(); }),
              u"sequencediagram.lang.syntax.TriggerType");
}

TEST_F(ValuesTest, ScalarChecksWantOneValueOfTheirType) {
    // The plain integer checks take a single value of these four enumerations, since enumeration
    // values travel as numbers; a double is refused.
    std::vector<velm::meta::Type> const enumerations{package().CompositeFragmentOpType(),
                                                     package().MessageType(), package().TriggerSign(),
                                                     package().TriggerType()};
    for (velm::meta::Type const& type : enumerations) {
        Value const single = shaped(type, 1);
        EXPECT_NO_THROW(single.checkCompatible<unsigned long>());
        EXPECT_NO_THROW(single.checkCompatible<unsigned int>());
        castRefusal([&] { single.checkCompatible<double>(); });
    }
    EXPECT_NO_THROW(shaped(standard(u"UInteger64"), 1).checkCompatible<unsigned long>());
    EXPECT_NO_THROW(shaped(standard(u"UnlimitedNatural"), 1).checkCompatible<unsigned int>());
    EXPECT_NO_THROW(shaped(standard(u"Real"), 1).checkCompatible<double>());
    EXPECT_NO_THROW(shaped(standard(u"String"), 1).checkCompatible<std::u16string>());
    EXPECT_EQ(castRefusal([&] { shaped(standard(u"UInteger64"), 1).checkCompatible<double>(); }),
              u"UInteger64");
    // The integer widths do not convert into each other: a UInteger64 is not read as an unsigned
    // int, whatever its number is.
    castRefusal([&] { shaped(standard(u"UInteger64"), 1).checkCompatible<unsigned int>(); });
    castRefusal([&] { shaped(standard(u"Real"), 1).checkCompatible<std::u16string>(); });

    // No value: refused by the scalar checks, taken by the optional one.
    castRefusal([&] { shaped(standard(u"String"), 0).checkCompatible<std::u16string>(); });
    castRefusal([&] { shaped(standard(u"Real"), 0).checkCompatible<double>(); });
    // An absent enumeration value is refused by the plain check, because there would be no number
    // to return, while boost::optional can express it and reads as empty.
    Value const absent = shaped(package().TriggerType(), 0);
    castRefusal([&] { absent.checkCompatible<TriggerType>(); });
    EXPECT_NO_THROW(absent.checkCompatible<boost::optional<TriggerType>>());
    EXPECT_FALSE(absent.getValue<boost::optional<TriggerType>>().has_value());

    // An enumeration check wants its own enumeration, whatever the number.
    Value const sign(package().TriggerSign(), boxes::widen(TriggerSign::POSITIVE), 1);
    EXPECT_EQ(castRefusal([&] { sign.checkCompatible<TriggerType>(); }),
              u"sequencediagram.lang.syntax.TriggerSign");
    Value const kind = shaped(package().MessageType(), 1);
    EXPECT_EQ(castRefusal([&] { kind.checkCompatible<TriggerSign>(); }),
              u"sequencediagram.lang.syntax.MessageType");
    castRefusal([&] { sign.checkCompatible<boost::optional<TriggerType>>(); });
    // Being refused must leave the value usable: its kind and number are still there.
    EXPECT_EQ(sign.m_kind, 1);
    EXPECT_EQ(*static_cast<unsigned long*>(sign.m_payload), 1UL);
}

// An enumeration check answers for the registry as it is now, however often it was asked before.
TEST_F(ValuesTest, AnEnumerationCheckFollowsTheRegistryAsItChanges) {
    velm::meta::MetaRegistry& registry = velm::meta::MetaRegistry::getInstance();
    velm::meta::Type const messageType = package().MessageType();
    velm::meta::Type const triggerSign = package().TriggerSign();
    // Saved before any renaming, since the test registers these names again and compares against
    // them at the end.
    std::vector<std::string> const messageNames = registry.getTypeNames(messageType);
    std::vector<std::string> const signNames = registry.getTypeNames(triggerSign);
    Value const kind(messageType, boxes::widen(MessageType::SIGNAL), 1);
    Value const sign(triggerSign, boxes::widen(TriggerSign::POSITIVE), 1);
    EXPECT_NO_THROW(kind.checkCompatible<MessageType>());
    // The second check would be answered from memory if the first result were kept; the renaming
    // that follows must still be noticed.
    EXPECT_NO_THROW(kind.checkCompatible<MessageType>());

    // Renamed while the registry stays frozen: the name no longer leads to the enumeration.
    registry.registerTypeNames(messageType, messageNames[0] + "Moved", messageNames[1] + "Moved",
                               messageNames[2]);
    // The value has not changed, only the name in the registry. The message nevertheless gives the
    // unmoved name, so it is not taken from the registered names.
    EXPECT_EQ(castRefusal([&] { kind.checkCompatible<MessageType>(); }),
              u"sequencediagram.lang.syntax.MessageType");
    registry.registerTypeNames(messageType, messageNames[0], messageNames[1], messageNames[2]);
    EXPECT_NO_THROW(kind.checkCompatible<MessageType>());

    // Another enumeration takes the name inside a change of the registry, which is rolled back.
    {
        // Deliberately not committed. Its destructor at the end of the block rolls the renaming
        // back, and it needs a name of its own to live that long.
        testsupport::RegistryChange const change;
        registry.registerTypeNames(triggerSign, messageNames[0], messageNames[1], messageNames[2]);
        // Inside the change the name of MessageType leads to TriggerSign, so the two values trade
        // places: `sign` passes the check and `kind` is refused.
        EXPECT_NO_THROW(sign.checkCompatible<MessageType>());
        castRefusal([&] { kind.checkCompatible<MessageType>(); });
    }
    // After the rollback the answers must be the old ones again, which a result remembered inside
    // the change would spoil.
    EXPECT_NO_THROW(kind.checkCompatible<MessageType>());
    castRefusal([&] { sign.checkCompatible<MessageType>(); });
    EXPECT_NO_THROW(sign.checkCompatible<TriggerSign>());
    EXPECT_EQ(registry.getTypeNames(triggerSign), signNames);
}

TEST_F(ValuesTest, AValueWithoutTypeFailsEveryCheck) {
    Value const untyped = shaped(velm::meta::Type(), 1);
    // A value with no type has no name to report, yet the refusal must still arrive as the usual
    // message with one argument.
    EXPECT_EQ(castRefusal([&] { untyped.checkCompatible<velm::ModelElement>(); }), u"");
    castRefusal([&] { untyped.checkCompatible<std::u16string>(); });
    castRefusal([&] { untyped.checkCompatible<unsigned long>(); });
    castRefusal([&] { untyped.checkCompatible<double>(); });
    castRefusal([&] { untyped.checkCompatible<TriggerType>(); });
    // Kind and managed flag are set as these checks want them, so the missing type is the sole
    // reason left for refusing.
    castRefusal([&] { shaped(velm::meta::Type(), 2, false).checkCompatible<std::vector<TriggerType>>(); });
    castRefusal([&] { shaped(velm::meta::Type(), 3, true).checkCompatible<velm::ReferenceCollection&>(); });
}

TEST_F(ValuesTest, ContainerChecksWantAnUnmanagedContainerOfTheirKind) {
    velm::meta::Type const type = package().CompositeFragmentOpType();
    // Built through the constructor, the value starts out managed and is refused as a container;
    // after setUnmanaged the same value passes. Kind 2 is the sequence form.
    Value sequence(type, std::vector<CompositeFragmentOpType>{CompositeFragmentOpType::Seq}, 2);
    castRefusal([&] { sequence.checkCompatible<std::vector<CompositeFragmentOpType>>(); });
    sequence.setUnmanaged();
    EXPECT_NO_THROW(sequence.checkCompatible<std::vector<CompositeFragmentOpType>>());
    castRefusal([&] { sequence.checkCompatible<std::set<CompositeFragmentOpType>>(); });

    Value const set =
        boxes::makeContainerValue(type, std::set<CompositeFragmentOpType>{CompositeFragmentOpType::Alt});
    // makeContainerValue picks kind 3 for a std::set and clears the managed flag itself, so its
    // result passes without the extra step needed above.
    EXPECT_EQ(set.m_kind, 3);
    EXPECT_EQ(set.m_managed, 0);
    castRefusal([&] { set.checkCompatible<std::vector<CompositeFragmentOpType>>(); });
    // The element type counts as well: a set of one enumeration is not a set of another.
    castRefusal([&] { set.checkCompatible<std::set<MessageType>>(); });
    // A set of a class is not a set of enumeration values.
    castRefusal(
        [&] { shaped(sds::Lifeline::metaClass(), 3, false).checkCompatible<std::set<MessageType>>(); });
}

TEST_F(ValuesTest, CollectionReferenceCheckWantsAManagedManyValueOfAClass) {
    EXPECT_NO_THROW(
        Value(velm::ValueMeta(package().Operand_messages())).checkCompatible<velm::ReferenceCollection&>());
    // The string sequence of a ConsiderCompositeFragment is typed String, which is not a class.
    Value const strings(velm::ValueMeta(package().ConsiderCompositeFragment_messages()));
    EXPECT_EQ(castRefusal([&] { strings.checkCompatible<velm::ReferenceCollection&>(); }), u"String");
    // Each of these three breaks one condition: not managed, a single value, no value. Unlike the
    // check for an element, this one does not accept an absent value, for there would be no
    // collection to refer to.
    castRefusal(
        [&] { shaped(sds::Message::metaClass(), 2, false).checkCompatible<velm::ReferenceCollection&>(); });
    castRefusal([&] { shaped(sds::Message::metaClass(), 1).checkCompatible<velm::ReferenceCollection&>(); });
    castRefusal([&] { shaped(sds::Message::metaClass(), 0).checkCompatible<velm::ReferenceCollection&>(); });
}

// --- unboxing and building ------------------------------------------------------------------------

TEST_F(ValuesTest, IntegersReadBackWhetherNumbersOrEnumerationValues) {
    // The same box answers as unsigned int, as unsigned long and as the enumeration, with the
    // number 3 each time.
    Value const crossing = boxes::makeEnumerationValue(package().TriggerType(), TriggerType::CROSSING);
    EXPECT_EQ(crossing.getValue<unsigned int>(), 3U);
    EXPECT_EQ(crossing.getValue<unsigned long>(), 3UL);
    EXPECT_EQ(crossing.getValue<TriggerType>(), TriggerType::CROSSING);

    // Built from a bare number instead of an enumerator: 13 reads back as Consider, and the
    // payload is a plain unsigned long.
    Value const consider(package().CompositeFragmentOpType(), 13UL, 1);
    EXPECT_EQ(*static_cast<unsigned long*>(consider.m_payload), 13UL);
    EXPECT_EQ(consider.getValue<CompositeFragmentOpType>(), CompositeFragmentOpType::Consider);
    EXPECT_EQ(consider.m_extractor, nullptr);
    EXPECT_EQ(consider.m_managed, 1);

    // A negative enumerator travels widened with its sign and reads back as itself.
    Value const negative = boxes::makeEnumerationValue(package().TriggerSign(), static_cast<TriggerSign>(-2));
    EXPECT_EQ(negative.getValue<unsigned long>(), 0xfffffffffffffffeUL);
    EXPECT_EQ(negative.getValue<TriggerSign>(), static_cast<TriggerSign>(-2));

    // Needs more than 32 bits, so a detour through a narrower integer would lose its top digits.
    Value const level = boxes::makeSingleValue(standard(u"UInteger64"), 0x123456789UL);
    EXPECT_EQ(level.getValue<unsigned long>(), 0x123456789UL);
    Value const natural = boxes::makeSingleValue(standard(u"UnlimitedNatural"), 42U);
    EXPECT_EQ(natural.getValue<unsigned int>(), 42U);
    Value const real = boxes::makeSingleValue(standard(u"Real"), 2.5);
    EXPECT_EQ(real.getValue<double>(), 2.5);
    Value const text = boxes::makeSingleValue(standard(u"String"), std::u16string(u"a/b"));
    EXPECT_EQ(text.getValue<std::u16string>(), u"a/b");

    // A value without payload reads as the type's empty value.
    EXPECT_EQ(shaped(standard(u"String"), 1).getValue<std::u16string>(), u"");
    EXPECT_EQ(shaped(package().TriggerType(), 1).getValue<unsigned int>(), 0U);
    EXPECT_EQ(shaped(standard(u"Real"), 1).getValue<double>(), 0.0);
}

TEST_F(ValuesTest, ElementValuesAreTypedWithTheLiveElementsClassElseThePropertysType) {
    sds::SeqCompositeFragment const seq = sds::SeqCompositeFragment::create(model, {});
    // A handle of the base class to a SeqCompositeFragment. The value must be typed with the class
    // of the element it leads to, neither with that of the handle nor with that of the property.
    sds::CompositeFragment const fragment(seq.get());
    Value const live = Value::createElementValue(package().Interaction_rootFragment(), fragment);
    EXPECT_EQ(live.m_type, sds::SeqCompositeFragment::metaClass());
    EXPECT_EQ(live.m_kind, 1);
    EXPECT_EQ(live.m_managed, 1);
    // The property is used to find a type and is not kept in the value.
    EXPECT_FALSE(live.m_property);
    EXPECT_EQ(live.m_extractor, nullptr);
    EXPECT_EQ(live.getValue<sds::Fragment>().get(), seq.get());

    sds::Lifeline const none;
    Value const empty = Value::createElementValue(package().Lifeline_parent(), none);
    EXPECT_EQ(empty.m_type, sds::Lifeline::metaClass());
    // An empty handle still gets a box, so the payload is not null; the emptiness lies in the
    // handle inside. With no element to ask, the type comes from the property.
    ASSERT_NE(empty.m_payload, nullptr);
    EXPECT_EQ(empty.getValue<sds::Lifeline>().get(), nullptr);

    sds::Lifeline const gone = sds::Lifeline::create(model, {});
    // Destroying the element leaves the handle in place. The value made from it falls back to the
    // property's type and still gives back the same implementation.
    gone->destroy();
    Value const dead = Value::createElementValue(package().Lifeline_parent(), gone);
    EXPECT_EQ(dead.m_type, sds::Lifeline::metaClass());
    EXPECT_EQ(dead.getValue<sds::Lifeline>().get(), gone.get());

    // The value holds its own reference, and so does every copy of it.
    sds::Lifeline const held = sds::Lifeline::create(model, {});
    std::uint32_t const before = held->referenceCount();
    {
        Value const value = Value::createElementValue(package().Lifeline_parent(), held);
        Value const copy(value);
        EXPECT_EQ(held->referenceCount(), before + 2);
        // The copy is a box of its own with its own reference, yet equal and with the same hash.
        EXPECT_TRUE(value.equals(copy));
        EXPECT_EQ(value.hash(), copy.hash());
    }
    EXPECT_EQ(held->referenceCount(), before);
}

TEST_F(ValuesTest, AnElementIsReadAsAClassOnlyWhenItIsOne) {
    // A value whose type claims a Lifeline while its box holds a Message is refused, not misread.
    sds::Message const message = sds::Message::create(model, {});
    // Starts as a proper value holding an empty Lifeline handle, then has its box overwritten. The
    // type tag still says Lifeline, so the tag alone would let the read pass.
    Value forged = Value::createElementValue(package().Lifeline_parent(), sds::Lifeline());
    *static_cast<velm::ModelElement*>(forged.m_payload) = message;
    // Reading as Lifeline has to look at the element itself and raises, while reading as the
    // common base class below works, since a Message is one.
    EXPECT_EQ(castRefusal([&] { forged.getValue<sds::Lifeline>(); }),
              u"sequencediagram.lang.syntax.Lifeline");
    EXPECT_EQ(forged.getValue<velm::ModelElement>(), message);
}

TEST_F(ValuesTest, ExtractorsGiveOneSingleValuePerElementInContainerOrder) {
    velm::meta::Type const type = package().CompositeFragmentOpType();
    // Unpacks extracted values into plain numbers and checks on the way that each is an ordinary
    // single value without an extractor, so nobody would try to extract from it again.
    auto numbers = [](std::vector<Value> const& values) {
        std::vector<unsigned long> result;
        for (Value const& value : values) {
            EXPECT_EQ(value.m_kind, 1);
            EXPECT_EQ(value.m_managed, 1);
            EXPECT_EQ(value.m_extractor, nullptr);
            result.push_back(value.getValue<unsigned long>());
        }
        return result;
    };
    using Op = CompositeFragmentOpType;
    Value const sequence = boxes::makeContainerValue(type, std::vector<Op>{Op::Seq, Op::Root, Op::Seq});
    // The pointer is called on the next line, so a null one must stop the test here.
    ASSERT_NE(sequence.m_extractor, nullptr);
    // The sequence keeps its order and its repeat: Seq, Root, Seq gives 2, 1, 2. The set below,
    // built from the same list, gives each number once in rising order: 1, 2.
    EXPECT_EQ(numbers(sequence.m_extractor(sequence)), (std::vector<unsigned long>{2, 1, 2}));
    Value const set = boxes::makeContainerValue(type, std::set<Op>{Op::Seq, Op::Root, Op::Seq});
    EXPECT_EQ(numbers(set.m_extractor(set)), (std::vector<unsigned long>{1, 2}));
    Value const none = boxes::makeContainerValue(type, std::vector<Op>{});
    EXPECT_TRUE(none.m_extractor(none).empty());

    // A copy of a container value owns a copy of its container.
    Value const copy(sequence);
    // Separate payloads mean that each value frees its own container; equality and hash go by the
    // content.
    EXPECT_NE(copy.m_payload, sequence.m_payload);
    EXPECT_TRUE(copy.equals(sequence));
    EXPECT_EQ(copy.hash(), sequence.hash());

    // Extracting reads only a container value of its own kind.
    castRefusal([&] { Value::typeMapperBasedExtractor<std::vector<Op>>(set); });
}

// --- the standard types ---------------------------------------------------------------------------

// Takes the standard handles back to their state at process start and restores them afterwards.
class StandardTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saving has to come before clearing. TearDown reads the handles back by position, so a
        // handle added or moved here must be changed there too.
        saved = {velm::meta::StandardTypes::stringMeta, velm::meta::StandardTypes::uinteger64Meta,
                 velm::meta::StandardTypes::unlimitedNaturalMeta, velm::meta::StandardTypes::realMeta};
        clear();
    }
    void TearDown() override {
        // What was remembered during the test is dropped before the saved handles are written
        // back, so a test that ran with a type missing leaves no trace.
        boxes::hooks::forgetStandardTypes();
        velm::meta::StandardTypes::stringMeta = saved[0];
        velm::meta::StandardTypes::uinteger64Meta = saved[1];
        velm::meta::StandardTypes::unlimitedNaturalMeta = saved[2];
        velm::meta::StandardTypes::realMeta = saved[3];
    }
    // Called by SetUp and again at the start of each round below, so that the checks that follow
    // are first checks once more.
    static void clear() {
        boxes::hooks::forgetStandardTypes();
        velm::meta::StandardTypes::stringMeta = {};
        velm::meta::StandardTypes::uinteger64Meta = {};
        velm::meta::StandardTypes::unlimitedNaturalMeta = {};
        velm::meta::StandardTypes::realMeta = {};
    }

    std::vector<velm::meta::PrimitiveType> saved;
};

TEST_F(StandardTypesTest, ConcurrentFirstChecksFetchEachTypeOnce) {
    // Made once, outside the rounds; the workers only read them, so they can share them without a
    // lock.
    Value const text = boxes::makeSingleValue(standard(u"String"), std::u16string(u"t"));
    Value const real = boxes::makeSingleValue(standard(u"Real"), 1.0);
    constexpr int rounds = 40;
    constexpr int threads = 8;
    for (int round = 0; round < rounds; ++round) {
        clear();
        // Read after clearing, as the baseline for this round.
        std::uint64_t const lookups = velm::meta::hooks::primitiveTypeLookups();
        // A starting gate: each worker counts itself in and spins until the number reaches 0, so
        // the first checks fall close together instead of one thread finishing before the next
        // begins.
        std::atomic<int> waiting{threads};
        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                // An exception leaving a thread's function would end the whole process; counting
                // it lets the round report the failure.
                try {
                    text.checkCompatible<std::u16string>();
                    real.checkCompatible<double>();
                } catch (...) {
                    failures.fetch_add(1);
                }
            });
        }
        // The workers use the locals of this round by reference, so they must have ended before
        // the counters are read and the round is left.
        for (std::thread& worker : workers)
            worker.join();
        ASSERT_EQ(failures.load(), 0) << "round " << round;
        // Eight workers make 16 checks, but there are two types, so exactly two lookups may have
        // happened. The count is read before the standard() calls below, which keeps their own
        // registry queries out of it.
        ASSERT_EQ(velm::meta::hooks::primitiveTypeLookups() - lookups, 2U) << "round " << round;
        EXPECT_EQ(velm::meta::StandardTypes::stringMeta, standard(u"String"));
        EXPECT_EQ(velm::meta::StandardTypes::realMeta, standard(u"Real"));
    }
}

TEST_F(StandardTypesTest, AMissingStandardTypeIsLookedForAgainUntilFound) {
    velm::meta::MetaRegistry& registry = velm::meta::MetaRegistry::getInstance();
    velm::meta::PrimitiveType const real = registry.unregisterPrimitiveType(u"Real");
    ASSERT_TRUE(real);
    // Built with the handle itself, because the registry no longer knows the name Real at this
    // point.
    Value const probe(real, 2.0, 1);
    // With no registered Real to compare with, the check refuses the value, and the handle stays
    // empty instead of recording that the type is missing.
    castRefusal([&] { probe.checkCompatible<double>(); });
    EXPECT_FALSE(velm::meta::StandardTypes::realMeta);
    registry.registerPrimitiveType(real);
    // From here two checks cost one lookup: the first finds the type and keeps it, the second uses
    // what was kept.
    std::uint64_t const lookups = velm::meta::hooks::primitiveTypeLookups();
    EXPECT_NO_THROW(probe.checkCompatible<double>());
    EXPECT_NO_THROW(probe.checkCompatible<double>());
    EXPECT_EQ(velm::meta::hooks::primitiveTypeLookups() - lookups, 1U);
}

} // namespace
