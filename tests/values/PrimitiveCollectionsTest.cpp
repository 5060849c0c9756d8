/*
 * Tests velm::PrimitiveSequence and velm::PrimitiveSet as collections that hang on a property of a
 * model element. The fixture supplies a Probe as owner and four properties; a collection comes
 * from the factory registered for the property's type, or is constructed directly, with or without
 * an owner. Values go in boxed by the fixture's helpers, and the tests then compare both the
 * content and the Probe's count of announcements, which shows whether an operation counted as a
 * change. Refusals run through `raisedArgument`, which demands one message type. Tests that rename
 * or unregister a type put it back, because the registry is a singleton that the other tests use
 * too.
 */
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"

#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "tests/support/TestPackage.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sds = sequencediagram::lang::syntax;
namespace boxes = sds::boxes;
using sds::CompositeFragmentOpType;
using sds::TriggerType;
using velm::Value;
using Op = CompositeFragmentOpType;

// The message type K is part of the exception type, so a handler for one message lets a different
// one pass through and fail the test.
template <class K>
using Raised = foundation::core::except::Exception<K, std::exception, void>;

sds::MetaPackageSequencediagram_lang_syntax& package() {
    return *sds::MetaPackageSequencediagram_lang_syntax::getInstance();
}

// Asks the registry by name on each call and keeps nothing, so the result follows a type that a
// test unregisters and registers again.
velm::meta::Type standard(char16_t const* name) {
    return velm::meta::MetaRegistry::getInstance().getType(name);
}

// The argument of the message that `call` raises as K.
template <class K>
std::u16string raisedArgument(std::function<void()> const& call) {
    // Only the message K is caught here. Any other exception leaves the function and ends the test
    // as an unexpected one.
    try {
        call();
    } catch (Raised<K> const& error) {
        auto const& arguments = error.GetBaseMsgIDObj().arguments();
        // A message without arguments gives an empty text, and an argument of another variant
        // alternative gives a marker text, so a caller that compares the result gets a readable
        // mismatch instead of a second exception.
        if (arguments.empty())
            return u"";
        auto const* const name = std::get_if<std::u16string>(&arguments[0]);
        return name ? *name : u"<not a UTF-16 argument>";
    }
    // ADD_FAILURE does not stop the test; the marker returned next keeps the caller's own
    // comparison from passing by chance.
    ADD_FAILURE() << "nothing was raised";
    return u"<nothing raised>";
}

// An owner element that counts the changes announced to it: each announcement outside an enclosing
// transaction makes the model record the property once.
class Probe : public velm::ModelElement::Impl {
public:
    using velm::ModelElement::Impl::Impl;
    // A class whose properties reach the probe properties' index.
    velm::meta::Class const& getMetaClass() const override { return package().ConsiderCompositeFragment(); }
    // The override is const, hence the mutable counter. It copies nothing; being called is what
    // the tests count.
    void copyValue(Storage*, unsigned long) const override { ++announced; }
    mutable int announced = 0;
};

// A property that no package holds, ordered or not and unique or not, typed with `type`.
velm::meta::Property makeProperty(velm::meta::Type const& type, bool ordered, bool unique) {
    // Must come first and stay alive for the whole function: it holds the registry's mutex and the
    // open transaction under which the property is made. Without the commit before the return, its
    // destructor would roll the new property back.
    testsupport::RegistryChange change;
    // An empty subclass is enough to call createProperty. The property is given no owning type, so
    // the registered classes stay as they are.
    struct Maker : velm::meta::AbstractMetaPackage {};
    Maker maker;
    // The kind is 2 for an ordered property and 4 for an unordered one. The uuid is random because
    // the fixture makes four of these for each test, and a fixed one would repeat.
    velm::meta::Property property = maker.createProperty(
        u"probe", ordered ? 2 : 4, false, boost::uuids::to_string(boost::uuids::random_generator()()));
    property->setType(type);
    property->setIsOrdered(ordered);
    property->setIsUnique(unique);
    property->setIndex(5);
    change.commit();
    return property;
}

// Holds what the tests share. The declaration order matters: Probe is constructed from `model`,
// `owner` wraps the Probe, and the factory later receives `owner` together with one of the
// properties.
class PrimitiveCollectionsTest : public ::testing::Test {
protected:
    velm::Model model = velm::Model::create();
    Probe* probe = new Probe(model, {});
    velm::ModelElement owner{probe};

    velm::meta::Property strings = makeProperty(standard(u"String"), true, false);
    velm::meta::Property uniqueOps = makeProperty(package().CompositeFragmentOpType(), true, true);
    velm::meta::Property opsSequence = makeProperty(package().CompositeFragmentOpType(), true, false);
    // Unordered and not flagged unique. The factory still answers it with a set, so ordering alone
    // separates the two shapes here.
    velm::meta::Property triggerSet = makeProperty(package().TriggerType(), false, false);

    using Strings = velm::PrimitiveSequence<std::u16string>;
    using Ops = velm::PrimitiveSequence<Op>;
    using Triggers = velm::PrimitiveSet<TriggerType>;

    // The factory is looked up by the property's type, and the same factory then decides between
    // set and sequence from the property itself. It returns a raw pointer, which the unique_ptr
    // takes over.
    std::unique_ptr<velm::AbstractOwnedCollection> make(velm::meta::Property const& property) {
        velm::meta::CollectionFactory const factory =
            velm::meta::MetaRegistry::getInstance().getCollectionFactory(property->getType());
        EXPECT_NE(factory, nullptr);
        return std::unique_ptr<velm::AbstractOwnedCollection>(factory(owner, property));
    }
    // Same as `make`, but seen as the concrete collection class C, so a test can use typed calls
    // such as push_back and insert beside the generic ones.
    template <class C>
    std::unique_ptr<C> made(velm::meta::Property const& property) {
        std::unique_ptr<velm::AbstractOwnedCollection> collection = make(property);
        auto* const typed = dynamic_cast<C*>(collection.get());
        EXPECT_NE(typed, nullptr);
        // The base pointer gives up ownership before the typed one takes it; otherwise both would
        // delete the same collection.
        collection.release();
        return std::unique_ptr<C>(typed);
    }

    static Value text(std::u16string const& value) {
        return boxes::makeSingleValue(standard(u"String"), value);
    }
    // The value is typed with the registered enumeration, which the collections compare on each
    // generic call, and not merely with the C++ enum.
    static Value op(Op value) {
        return boxes::makeEnumerationValue(package().CompositeFragmentOpType(), value);
    }
    static Value trigger(TriggerType value) {
        return boxes::makeEnumerationValue(package().TriggerType(), value);
    }
    int announced() const { return probe->announced; }
};

// --- factory and shape ----------------------------------------------------------------------------

TEST_F(PrimitiveCollectionsTest, TheFactoryMakesASetForUnorderedAndASequenceForOrderedProperties) {
    auto const set = make(triggerSet);
    auto const* const triggers = dynamic_cast<Triggers*>(set.get());
    ASSERT_NE(triggers, nullptr);
    // A set reports kind 0 and has no positional interface; a sequence reports kind 1 and has one,
    // as checked below.
    EXPECT_EQ(triggers->getKind(), 0);
    EXPECT_EQ(triggers->getGenericInterface(), nullptr);
    EXPECT_EQ(triggers->getOwner(), probe);
    EXPECT_EQ(triggers->getCollectionProperty(), triggerSet);
    EXPECT_EQ(triggers->getCollectionType(), package().TriggerType());

    auto const unique = made<Ops>(uniqueOps);
    EXPECT_TRUE(unique->isUnique());
    EXPECT_EQ(unique->getKind(), 1);
    ASSERT_NE(unique->getGenericInterface(), nullptr);
    // Asking twice must give the same object, so a caller may keep the pointer while the
    // collection lives.
    EXPECT_EQ(unique->getGenericInterface(), unique->getGenericInterface());
    EXPECT_FALSE(made<Ops>(opsSequence)->isUnique());

    // With neither owner nor property the sequence falls back to not unique, and its collection
    // type still comes out as String, because that follows from the element type std::u16string
    // and not from a property.
    Strings const loose(velm::ModelElement::CollectionPrivateTag(), nullptr, nullptr);
    EXPECT_FALSE(loose.isUnique());
    EXPECT_FALSE(loose.getCollectionProperty());
    EXPECT_EQ(loose.getCollectionType(), standard(u"String"));
    // Making collections is not a change: nothing has been announced up to here.
    EXPECT_EQ(announced(), 0);
}

// --- sequences ------------------------------------------------------------------------------------

TEST_F(PrimitiveCollectionsTest, ANonUniqueSequenceKeepsDuplicatesAndRemovesTheFirst) {
    // Traces a sequence that allows duplicates. Three adds give a, b, a and three announcements;
    // removing "a" takes index 0 and leaves b, a, so the next search for "a" finds index 1.
    Strings names(velm::ModelElement::CollectionPrivateTag(), probe, strings.get());
    names.genericAdd(text(u"a"));
    names.genericAdd(text(u"b"));
    names.genericAdd(text(u"a"));
    EXPECT_EQ(names.values(), (std::vector<std::u16string>{u"a", u"b", u"a"}));
    EXPECT_EQ(announced(), 3);

    names.genericRemove(text(u"a"));
    EXPECT_EQ(names.values(), (std::vector<std::u16string>{u"b", u"a"}));
    EXPECT_EQ(names.getGenericInterface()->genericIndexOf(text(u"a")), 1);
    EXPECT_EQ(names.getGenericInterface()->genericIndexOf(text(u"A")), -1);
    EXPECT_EQ(announced(), 4);
    // Removing a value that is not there changes nothing and is not announced, unlike the same
    // call on a set.
    names.genericRemove(text(u"absent"));
    EXPECT_EQ(announced(), 4);

    Value const first = names.getGenericInterface()->genericAt(0);
    EXPECT_EQ(first.m_type, standard(u"String"));
    EXPECT_EQ(first.getValue<std::u16string>(), u"b");
}

TEST_F(PrimitiveCollectionsTest, PositionalOperationsOfASequence) {
    auto const ops = made<Ops>(opsSequence);
    velm::GenericPrimitiveSequenceInterface& view = *ops->getGenericInterface();
    // The content runs Alt; Root, Alt; Root, Alt, Loop; then Neg replaces Alt at index 1, and
    // removing index 0 leaves Neg, Loop. These are five changes and five announcements.
    view.genericInsert(op(Op::Alt), 0);
    view.genericInsert(op(Op::Root), 0);
    view.genericInsert(op(Op::Loop), 2); // at the size: appends
    EXPECT_EQ(ops->values(), (std::vector<Op>{Op::Root, Op::Alt, Op::Loop}));
    view.genericReplace(op(Op::Neg), 1);
    view.genericRemoveAt(0);
    EXPECT_EQ(ops->values(), (std::vector<Op>{Op::Neg, Op::Loop}));
    EXPECT_EQ(announced(), 5);

    // Inserting before index 1 gives Neg, Par, Loop, and the returned iterator stands on the new
    // element. Erasing the last element then returns the new end.
    auto position = ops->insert(ops->begin() + 1, Op::Par);
    EXPECT_EQ(*position, Op::Par);
    EXPECT_EQ(position - ops->begin(), 1);
    auto const after = ops->erase(ops->end() - 1);
    EXPECT_EQ(after, ops->end());
    EXPECT_EQ(ops->values(), (std::vector<Op>{Op::Neg, Op::Par}));

    Value const at = view.genericAt(1);
    EXPECT_EQ(at.m_type, package().CompositeFragmentOpType());
    EXPECT_EQ(at.getValue<Op>(), Op::Par);
}

TEST_F(PrimitiveCollectionsTest, PositionsOutsideTheSequenceAreRefusedBeforeAnyChange) {
    auto const ops = made<Ops>(opsSequence);
    ops->push_back(Op::Seq);
    ops->push_back(Op::Alt);
    // Taken after the two adds that set the scene, so a refused call that still announced itself
    // would show as a difference.
    int const before = announced();
    velm::GenericPrimitiveSequenceInterface& view = *ops->getGenericInterface();
    // It has no owner, so filling it leaves the Probe's counter alone. It lends iterators that
    // would be in range but belong to another sequence.
    Ops other(velm::ModelElement::CollectionPrivateTag(), nullptr, nullptr);
    other.push_back(Op::Seq);
    // With two elements, indexes 0 and 1 can be read, replaced or removed, and 0 to 2 can be
    // inserted at; the cases lie just past these limits or far beyond. Iterators are held to the
    // same limits, and even reading through the end iterator raises.
    std::vector<std::pair<char const*, std::function<void()>>> const cases{
        {"genericAt at the size", [&] { view.genericAt(2); }},
        {"genericAt far out", [&] { view.genericAt(~0ULL); }},
        {"genericInsert past the size", [&] { view.genericInsert(op(Op::Par), 3); }},
        {"genericReplace at the size", [&] { view.genericReplace(op(Op::Par), 2); }},
        {"genericRemoveAt at the size", [&] { view.genericRemoveAt(2); }},
        {"erase at the end", [&] { ops->erase(ops->end()); }},
        {"erase before the start", [&] { ops->erase(ops->begin() - 1); }},
        {"insert past the end", [&] { ops->insert(ops->end() + 1, Op::Par); }},
        {"erase a position of another sequence", [&] { ops->erase(other.begin()); }},
        {"insert at a position of another sequence", [&] { ops->insert(other.begin(), Op::Par); }},
        {"read at the end", [&] { static_cast<void>(*ops->end()); }},
    };
    for (auto const& [name, call] : cases) {
        SCOPED_TRACE(name);
        // The argument is of no interest here, so the result is dropped; the call still fails the
        // test if InvalidValue is not raised.
        raisedArgument<velm::messages::InvalidValue>(call);
        EXPECT_EQ(ops->values(), (std::vector<Op>{Op::Seq, Op::Alt}));
        EXPECT_EQ(announced(), before);
    }
}

TEST_F(PrimitiveCollectionsTest, AUniqueSequenceRefusesASecondEqualValueSilently) {
    auto const ops = made<Ops>(uniqueOps);
    ops->push_back(Op::Seq);
    ops->push_back(Op::Alt);
    int const before = announced();
    velm::GenericPrimitiveSequenceInterface& view = *ops->getGenericInterface();
    // Adding or inserting a value the sequence already holds is ignored without a message,
    // wherever it was to go. Replacing is stricter: it is quiet at the value's own index and
    // raises when the value stands at another one.
    ops->genericAdd(op(Op::Seq));
    ops->push_back(Op::Seq);
    view.genericInsert(op(Op::Seq), 0);
    view.genericInsert(op(Op::Seq), 2);
    view.genericReplace(op(Op::Seq), 0); // the same value at its own index
    // The refused insert answers with the position of the equal element already there, index 0,
    // and not with the position asked for.
    EXPECT_EQ(ops->insert(ops->end(), Op::Seq), ops->begin());
    EXPECT_EQ(ops->values(), (std::vector<Op>{Op::Seq, Op::Alt}));
    EXPECT_EQ(announced(), before);

    // A value that stands at another index cannot be put in a second place.
    raisedArgument<velm::messages::CannotAddSecondObject>([&] { view.genericReplace(op(Op::Seq), 1); });
    EXPECT_EQ(ops->values(), (std::vector<Op>{Op::Seq, Op::Alt}));
    EXPECT_EQ(announced(), before);

    // A value that is new to the sequence replaces normally and is announced once, so the refusals
    // above left the collection usable.
    view.genericReplace(op(Op::Opt), 1);
    EXPECT_EQ(ops->values(), (std::vector<Op>{Op::Seq, Op::Opt}));
    EXPECT_EQ(announced(), before + 1);
}

// --- sets -----------------------------------------------------------------------------------------

TEST_F(PrimitiveCollectionsTest, ASetAnnouncesEveryAddAndRemoveOnceTheTypeFits) {
    auto const triggers = made<Triggers>(triggerSet);
    triggers->genericAdd(trigger(TriggerType::RISING));
    EXPECT_EQ(announced(), 1);
    // A set announces before it knows whether anything will change: adding RISING again and
    // removing the absent FALLING each count, though the size stays 1.
    triggers->genericAdd(trigger(TriggerType::RISING));
    EXPECT_EQ(triggers->size(), 1U);
    EXPECT_EQ(announced(), 2);
    triggers->genericRemove(trigger(TriggerType::FALLING));
    EXPECT_EQ(triggers->size(), 1U);
    EXPECT_EQ(announced(), 3);
    triggers->genericAdd(trigger(TriggerType::CROSSING));

    // The values come in the order of the enumeration numbers: RISING is 1 and CROSSING is 3, so
    // RISING stands first.
    std::vector<Value> const all = triggers->getAllValues();
    ASSERT_EQ(all.size(), 2U);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].m_type, package().TriggerType());
        EXPECT_EQ(all[i].m_kind, 1);
        EXPECT_FALSE(all[i].m_property);
        EXPECT_EQ(all[i].m_flag, 0);
        EXPECT_EQ(all[i].m_managed, 1);
        EXPECT_EQ(all[i].m_extractor, nullptr);
    }
    // The payload is read as unsigned long because enumeration values are boxed widened to that
    // type; reading it as TriggerType would use the wrong width.
    EXPECT_EQ(*static_cast<unsigned long*>(all[0].m_payload), 1UL);
    EXPECT_EQ(*static_cast<unsigned long*>(all[1].m_payload), 3UL);
    triggers->erase(TriggerType::RISING);
    EXPECT_EQ(triggers->values(), (std::set<TriggerType>{TriggerType::CROSSING}));
}

// --- what every collection shares -----------------------------------------------------------------

TEST_F(PrimitiveCollectionsTest, AValueOfAnotherTypeIsRefusedBeforeAnyChange) {
    Strings names(velm::ModelElement::CollectionPrivateTag(), probe, strings.get());
    names.push_back(u"a");
    auto const ops = made<Ops>(opsSequence);
    auto const triggers = made<Triggers>(triggerSet);
    int const before = announced();
    // Two kinds of wrong type are tried: another primitive type and another enumeration. The
    // refusal names the type of the value offered, not the type the collection wants.
    Value const real = boxes::makeSingleValue(standard(u"Real"), 1.0);
    Value const sign = boxes::makeEnumerationValue(package().TriggerSign(), sds::TriggerSign::POSITIVE);
    using Cast = velm::messages::CannotCastIncompatibleTypes;
    EXPECT_EQ(raisedArgument<Cast>([&] { names.genericAdd(real); }), u"Real");
    // Index 0 is valid for both insert and replace, since the sequence holds one element. The type
    // is therefore the sole reason for the refusal.
    EXPECT_EQ(raisedArgument<Cast>([&] { names.getGenericInterface()->genericInsert(real, 0); }), u"Real");
    EXPECT_EQ(raisedArgument<Cast>([&] { names.getGenericInterface()->genericReplace(real, 0); }), u"Real");
    // Searching and removing check the type as well; a value of a foreign type raises instead of
    // counting as not found.
    EXPECT_EQ(raisedArgument<Cast>([&] { names.getGenericInterface()->genericIndexOf(real); }), u"Real");
    EXPECT_EQ(raisedArgument<Cast>([&] { names.genericRemove(real); }), u"Real");
    EXPECT_EQ(raisedArgument<Cast>([&] { ops->genericAdd(sign); }),
              u"sequencediagram.lang.syntax.TriggerSign");
    EXPECT_EQ(raisedArgument<Cast>([&] { triggers->genericAdd(sign); }),
              u"sequencediagram.lang.syntax.TriggerSign");
    EXPECT_EQ(raisedArgument<Cast>([&] { triggers->genericRemove(sign); }),
              u"sequencediagram.lang.syntax.TriggerSign");
    EXPECT_EQ(names.size(), 1U);
    EXPECT_TRUE(ops->empty());
    EXPECT_TRUE(triggers->empty());
    EXPECT_EQ(announced(), before);
}

TEST_F(PrimitiveCollectionsTest, AnEnumerationValueWithoutNumberCannotBeAdded) {
    auto const ops = made<Ops>(opsSequence);
    ops->push_back(Op::Seq);
    auto const triggers = made<Triggers>(triggerSet);
    int const before = announced();
    // Type and kind are right but there is no payload, so the type check lets the value through
    // and the missing number is what raises InvalidValue. Storing it as 0 would invent an
    // enumeration value.
    Value bare;
    bare.m_type = package().CompositeFragmentOpType();
    bare.m_kind = 1;
    Value bareTrigger;
    bareTrigger.m_type = package().TriggerType();
    bareTrigger.m_kind = 1;
    raisedArgument<velm::messages::InvalidValue>([&] { ops->genericAdd(bare); });
    raisedArgument<velm::messages::InvalidValue>([&] { ops->getGenericInterface()->genericInsert(bare, 0); });
    raisedArgument<velm::messages::InvalidValue>(
        [&] { ops->getGenericInterface()->genericReplace(bare, 0); });
    raisedArgument<velm::messages::InvalidValue>([&] { triggers->genericAdd(bareTrigger); });
    EXPECT_EQ(ops->values(), std::vector<Op>{Op::Seq});
    EXPECT_TRUE(triggers->empty());
    EXPECT_EQ(announced(), before);
    // Looking for it finds nothing.
    EXPECT_EQ(ops->getGenericInterface()->genericIndexOf(bare), -1);
}

TEST_F(PrimitiveCollectionsTest, ClearAlwaysAnnouncesAndCopyingKeepsAUniqueSequenceUnique) {
    auto const ops = made<Ops>(opsSequence);
    // Clearing an empty sequence is announced too, so the counter goes from 0 to 1.
    ops->clear();
    EXPECT_EQ(announced(), 1);
    ops->push_back(Op::Seq);
    ops->push_back(Op::Alt);
    ops->push_back(Op::Seq);

    auto const unique = made<Ops>(uniqueOps);
    unique->push_back(Op::Loop);
    int const before = announced();
    // The copy replaces the old content, so Loop goes, and it drops repeats on the way: Seq, Alt,
    // Seq becomes Seq, Alt. The whole copy is one announcement, not one for each element.
    unique->copyContents(*ops);
    EXPECT_EQ(unique->values(), (std::vector<Op>{Op::Seq, Op::Alt}));
    EXPECT_EQ(announced(), before + 1);

    auto const plain = made<Ops>(opsSequence);
    plain->copyContents(*ops);
    EXPECT_EQ(plain->values(), (std::vector<Op>{Op::Seq, Op::Alt, Op::Seq}));
    // Copying onto itself must keep the content; clearing the target before reading the source
    // would leave it empty.
    plain->copyContents(*plain);
    EXPECT_EQ(plain->values(), (std::vector<Op>{Op::Seq, Op::Alt, Op::Seq}));

    Strings names(velm::ModelElement::CollectionPrivateTag(), probe, strings.get());
    names.push_back(u"x");
    // A sequence without an owner can take the values of an owned one, with no element to announce
    // the change to.
    Strings record(velm::ModelElement::CollectionPrivateTag(), nullptr, strings.get());
    record.copyValues(names);
    EXPECT_EQ(record.values(), std::vector<std::u16string>{u"x"});
}

TEST_F(PrimitiveCollectionsTest, CopyingFromACollectionOfAnotherClassChangesNothing) {
    auto const ops = made<Ops>(opsSequence);
    ops->push_back(Op::Seq);
    Strings names(velm::ModelElement::CollectionPrivateTag(), probe, strings.get());
    names.push_back(u"a");
    auto const triggers = made<Triggers>(triggerSet);
    triggers->genericAdd(trigger(TriggerType::FALLING));
    // Holds the same element type as `ops` but is a set, which separates a mismatch of collection
    // class from a mismatch of element type.
    velm::PrimitiveSet<Op> opSet(velm::ModelElement::CollectionPrivateTag(), probe, nullptr);
    opSet.genericAdd(op(Op::Par));
    int const before = announced();

    using Cast = velm::messages::CannotCastIncompatibleTypes;
    EXPECT_EQ(raisedArgument<Cast>([&] { ops->copyContents(names); }), u"String");
    EXPECT_EQ(raisedArgument<Cast>([&] { names.copyContents(*ops); }),
              u"sequencediagram.lang.syntax.CompositeFragmentOpType");
    // Equal element types do not help: a sequence refuses a set and the other way round. The
    // message names the source's element type, which in this case equals the target's own.
    EXPECT_EQ(raisedArgument<Cast>([&] { ops->copyContents(opSet); }),
              u"sequencediagram.lang.syntax.CompositeFragmentOpType");
    EXPECT_EQ(raisedArgument<Cast>([&] { opSet.copyContents(*ops); }),
              u"sequencediagram.lang.syntax.CompositeFragmentOpType");
    EXPECT_EQ(raisedArgument<Cast>([&] { triggers->copyContents(opSet); }),
              u"sequencediagram.lang.syntax.CompositeFragmentOpType");
    EXPECT_EQ(ops->values(), std::vector<Op>{Op::Seq});
    EXPECT_EQ(names.values(), std::vector<std::u16string>{u"a"});
    EXPECT_EQ(triggers->values(), std::set<TriggerType>{TriggerType::FALLING});
    EXPECT_EQ(opSet.values(), std::set<Op>{Op::Par});
    EXPECT_EQ(announced(), before);
}

TEST_F(PrimitiveCollectionsTest, AChangeThatFailsInsideItsBracketIsRolledBackWithTheModel) {
    // A frozen owner model refuses the announcement: the content stays as it was.
    auto const ops = made<Ops>(opsSequence);
    ops->push_back(Op::Seq);
    model->freezer().freeze();
    raisedArgument<velm::messages::ModelIsFrozen>([&] { ops->push_back(Op::Alt); });
    // Clearing goes through the same announcement as adding, so the frozen model stops it as well,
    // and Seq is still there afterwards.
    raisedArgument<velm::messages::ModelIsFrozen>([&] { ops->clear(); });
    model->freezer().unfreeze();
    EXPECT_EQ(ops->values(), std::vector<Op>{Op::Seq});
}

// --- the collection type --------------------------------------------------------------------------

// Moves an enumeration away from its dotted name for the length of a test.
class HiddenEnumeration {
public:
    explicit HiddenEnumeration(velm::meta::Type type)
        : m_type(std::move(type)) {
        velm::meta::MetaRegistry& registry = velm::meta::MetaRegistry::getInstance();
        // The names must be read before they are replaced, for the destructor registers them
        // again. They come back in the order registerTypeNames takes them; the third one is left
        // unchanged.
        m_names = registry.getTypeNames(m_type);
        registry.registerTypeNames(m_type, m_names[0] + "Hidden", m_names[1] + "Hidden", m_names[2]);
    }
    // A copy would run the restoring destructor a second time, possibly while the enumeration is
    // still meant to be hidden.
    HiddenEnumeration(HiddenEnumeration const&) = delete;
    HiddenEnumeration& operator=(HiddenEnumeration const&) = delete;
    // Restoring in the destructor also covers a test that leaves early, so the tests that follow
    // find the enumeration under its usual name.
    ~HiddenEnumeration() {
        velm::meta::MetaRegistry::getInstance().registerTypeNames(m_type, m_names[0], m_names[1], m_names[2]);
    }

private:
    velm::meta::Type m_type;
    std::vector<std::string> m_names;
};

TEST_F(PrimitiveCollectionsTest, AnUnregisteredEnumerationIsReportedByName) {
    auto const triggers = made<Triggers>(triggerSet);
    triggers->genericAdd(trigger(TriggerType::RISING));
    {
        // The add above worked, so the type had been found before. Hiding the name now still makes
        // it unknown, which shows the collection asks the registry anew. Boxing the values needs
        // the type and raises with the enumeration's dotted name.
        HiddenEnumeration const hidden(package().TriggerType());
        EXPECT_FALSE(triggers->getCollectionType());
        EXPECT_EQ(raisedArgument<velm::messages::NoSuchType>([&] { triggers->getAllValues(); }),
                  u"sequencediagram.lang.syntax.TriggerType");
    }
    EXPECT_EQ(triggers->getCollectionType(), package().TriggerType());
    EXPECT_EQ(triggers->getAllValues().size(), 1U);
}

TEST_F(PrimitiveCollectionsTest, TheStringTypeIsKeptOnlyOnceTheRegistryHasIt) {
    velm::meta::PrimitiveType const saved = velm::meta::StandardTypes::stringMeta;
    velm::meta::MetaRegistry& registry = velm::meta::MetaRegistry::getInstance();
    // Both the remembered state and the public handle are reset; after that String can only come
    // from the registry, where the next step removes it.
    boxes::hooks::forgetStandardTypes();
    velm::meta::StandardTypes::stringMeta = {};
    velm::meta::PrimitiveType const string = registry.unregisterPrimitiveType(u"String");
    // Stops the test at once, since the steps below need this handle to register the type again.
    ASSERT_TRUE(string);

    Strings names(velm::ModelElement::CollectionPrivateTag(), nullptr, nullptr);
    names.push_back(u"a");
    // The failed search must not be remembered. Once the type is registered again, the next call
    // finds it and also fills StandardTypes::stringMeta.
    EXPECT_FALSE(names.getCollectionType());
    EXPECT_EQ(raisedArgument<velm::messages::NoSuchType>([&] { names.getAllValues(); }), u"String");

    registry.registerPrimitiveType(string);
    EXPECT_EQ(names.getCollectionType(), string);
    EXPECT_EQ(velm::meta::StandardTypes::stringMeta, string);
    ASSERT_EQ(names.getAllValues().size(), 1U);
    EXPECT_EQ(names.getAllValues()[0].getValue<std::u16string>(), u"a");
    // The handle is empty if nothing in the process had asked for String before this test, so the
    // comparison is made when there was one.
    if (saved) {
        EXPECT_EQ(saved, string) << "a handle filled before is the registry's own";
    }
}

} // namespace
