// Builders and creation from them: every concrete class made through its builder with every property
// given as a pending value, walked from the package's tables; then the rules of setOrAdd, the typed
// builder operations, child builders, the cascade, the creation unit and createInto.

#include "metamodel/PackageTables.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <velm/velm.hpp>

#include "tests/support/ChangeLog.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
namespace tables = sdl::metamodel;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
using velm::ModelElement;
using Child = std::unique_ptr<velm::ModelElement::Builder>;
using testsupport::Raised;

using testsupport::package;

using testsupport::as;

// Looks the factory up in the global registry. The tests below rely on the result being null for
// an abstract class, so a caller that goes on to call it must pass a concrete one.
velm::meta::BuilderFactory factoryOf(velm::meta::Class const& c) {
    return velm::meta::MetaRegistry::getInstance().getBuilderFactory(c);
}

// The first concrete class of the package that conforms to `type`.
velm::meta::Class concreteOf(velm::meta::Type const& type) {
    // The walk follows table order, so a given declared type yields the same class on each run. If
    // nothing conforms, the failure is recorded without ending the test and an empty class handle
    // goes back to the caller.
    for (auto const& row : tables::classes) {
        // A row's position is the element's place in the package, which need not be the row's own
        // place in the table.
        auto const c = as<velm::meta::Class>(package().element(row.position));
        if (!row.isAbstract && c->conformsTo(type))
            return c;
    }
    ADD_FAILURE() << "no concrete class conforms to the type";
    return {};
}

// Searches by package position, the form in which an opposite is stored, and not by place in the
// table. The throw ends the running test as a failure, so a position that names no property cannot
// pass unnoticed.
tables::PropertyRow const& propertyAt(std::size_t position) {
    for (auto const& p : tables::properties)
        if (p.position == position)
            return p;
    throw std::logic_error("no property at the position");
}

// The counterpart for classes. The superclass field holds such a position, and buildAndReadBack
// resolves it here at each step up the hierarchy.
tables::ClassRow const& classAt(std::size_t position) {
    for (auto const& c : tables::classes)
        if (c.position == position)
            return c;
    throw std::logic_error("no class at the position");
}

// Names the class under test together with the property, so an inherited property is shown under
// the concrete class and not under the one that declares it. Copying char16_t into char keeps the
// text intact for ASCII names only.
std::string label(tables::ClassRow const& c, tables::PropertyRow const& p) {
    std::u16string const text = std::u16string(c.name) + u"." + std::u16string(p.name);
    return std::string(text.begin(), text.end());
}

// A value of an attribute's type that differs from its default.
velm::Value given(velm::meta::Property const& p) {
    // Enumerations are told apart by their implementation class and must come first, because the
    // tests further down go by type name and would let an enumeration fall through to the
    // floating-point value.
    velm::meta::Type const type = p->getType();
    if (auto const* e = dynamic_cast<velm::meta::EnumImpl const*>(type.elementImpl())) {
        // Taking the highest literal gives a valid value that differs from the default as long as
        // the default is not itself the highest. The number is passed as unsigned long, the same
        // form in which the refusal test for SignalTrigger passes its number.
        std::int32_t highest = 0;
        for (auto const& [name, literal] : e->getLiterals())
            highest = std::max(highest, literal->getValue());
        return velm::Value(type, static_cast<unsigned long>(highest), 1);
    }
    // The suffix of the literal decides the C++ type stored in the value, so 7ul and 7u are not
    // interchangeable here. A new primitive type needs its own branch, since a name not listed
    // ends up with a double.
    std::u16string const name = type->getName();
    if (name == u"String")
        return velm::Value(type, std::u16string(u"given"), 1);
    if (name == u"UInteger64")
        return velm::Value(type, 7ul, 1);
    if (name == u"UnlimitedNatural")
        return velm::Value(type, 7u, 1);
    // 2.5 has an exact binary form, so the equality check on reading back is not disturbed by
    // rounding.
    return velm::Value(type, 2.5, 1);
}

// The payload carries no check of its own type at this point: the flag alone picks the cast, and a
// flag that does not match the collection makes the access undefined. Proxies are counted along
// with resolved elements.
std::size_t entries(velm::Value const& collection, bool ofElements) {
    if (ofElements)
        return static_cast<velm::ReferenceCollection*>(collection.m_payload)->getAllValuesAndProxies().size();
    return static_cast<velm::AbstractPrimitiveCollection*>(collection.m_payload)->size();
}

// One concrete class: every property a level holds is given through setOrAdd (two entries for a
// many-valued one), the bit of its index is set, and the created element reads back what was given.
void buildAndReadBack(tables::ClassRow const& row) {
    // A model of its own for each class keeps the element count below free of what other classes
    // created.
    velm::Model const model = velm::Model::create();
    auto const c = as<velm::meta::Class>(package().element(row.position));
    auto const factory = factoryOf(c);
    ASSERT_NE(factory, nullptr) << "a concrete class has a builder factory";
    std::unique_ptr<velm::ModelElement::Builder> const builder = factory(model);
    EXPECT_EQ(builder->getMetaClass(), c);
    ASSERT_EQ(builder->bits().size(), row.builderSlots) << "the width is the highest index plus one";
    EXPECT_TRUE(builder->bits().none());

    // What was given for one property, kept for the comparison after creation. Targets stay empty
    // for attributes and containments, and the value stays without payload for class-typed
    // properties; the read-back uses both facts to tell the kinds apart.
    struct Given {
        tables::PropertyRow const* row;
        velm::meta::Property p;
        std::vector<ModelElement> targets; // references: what was given
        velm::Value value;                 // attributes
    };
    std::vector<Given> all;
    // Climbs from the concrete class to the root of its hierarchy, because the builder holds
    // inherited properties too. The properties of one level lie next to each other in the table,
    // starting at firstProperty.
    for (std::size_t at = row.position;;) {
        auto const& level = classAt(at);
        for (std::size_t i = 0; i < level.propertyCount; ++i) {
            auto const& pr = tables::properties[level.firstProperty + i];
            auto const p = as<velm::meta::Property>(package().element(pr.position));
            SCOPED_TRACE(label(row, pr));
            bool const isClass = dynamic_cast<velm::meta::ClassImpl const*>(p->getType().elementImpl());
            // A reference whose opposite is a containment points to the owner, which follows from
            // attaching the child and is not given to a builder. The test for none has to come
            // first, as propertyAt throws when it finds no match.
            bool const container = pr.opposite != tables::none && propertyAt(pr.opposite).isContainment;
            if (pr.isDerived || container) {
                // No level takes it: the framework's own setOrAdd refuses it, and no bit is set.
                velm::Value const some = velm::Value::createElementValue(p, ModelElement());
                // A copy of the bits, taken because properties handled earlier may have set some
                // already. Comparing the whole set shows that the refused call touched no other
                // bit either.
                auto const bits = builder->bits();
                EXPECT_THROW(builder->setOrAdd(p, some), Raised<velm::messages::InvalidValue>);
                EXPECT_EQ(builder->bits(), bits);
                continue;
            }
            Given g{&pr, p, {}, {}};
            // Kind 1 takes a single value. The others get two entries, which shows that a second
            // call adds to the list and does not replace the first entry.
            int const count = pr.valueKind == 1 ? 1 : 2;
            for (int n = 0; n < count; ++n) {
                if (!isClass) {
                    // Many-valued attributes are given the same text twice, so the later count of
                    // 2 also shows that equal entries are not merged.
                    g.value =
                        pr.valueKind == 1 ? given(p) : velm::Value(p->getType(), std::u16string(u"entry"), 1);
                    builder->setOrAdd(p, g.value);
                } else if (pr.isContainment) {
                    // The pointer is passed as an lvalue and emptied by the level that accepts it,
                    // so ownership moves on success alone.
                    Child child = factoryOf(concreteOf(p->getType()))(model);
                    builder->setOrAdd(p, child);
                    EXPECT_EQ(child, nullptr) << "the level took the child builder";
                } else {
                    // A plain reference needs an element that exists already, so the target is
                    // created at once. This happens before the change log is attached, which keeps
                    // the targets out of the recorded set.
                    ModelElement const target = factoryOf(concreteOf(p->getType()))(model)->create({});
                    g.targets.push_back(target);
                    builder->setOrAdd(p, velm::Value::createElementValue(p, target));
                }
            }
            EXPECT_TRUE(builder->bits().test(pr.index));
            all.push_back(std::move(g));
        }
        if (level.superclass == tables::none)
            break;
        at = level.superclass;
    }

    // Attached after the targets exist and just before creation, so the log sees the unit of this
    // one create call and nothing earlier.
    testsupport::ChangeLog log(model);
    ModelElement const element = builder->create({});
    ASSERT_TRUE(element);
    EXPECT_EQ(element->getMetaClass(), c);
    ASSERT_EQ(log.sets.size(), 1u) << "one committed unit";
    // The model holds the element, its children and the reference targets, and the targets were
    // created before the log. With one containment of two entries and one single reference, that
    // is 1 + 2 + 1 = 4 elements, less 1 target, so 3 are announced as created.
    EXPECT_EQ(
        log.sets[0].created.size(), model->elementCount() -
                                        [&] {
                                            std::size_t references = 0;
                                            for (auto const& g : all)
                                                references += g.targets.size();
                                            return references;
                                        }())
        << "the element and its children are announced";
    for (auto const& g : all) {
        SCOPED_TRACE(label(row, *g.row));
        velm::Value const read = element->getPropertyValue(g.p, Tag::FULL_ACCESS);
        // The order of the branches matters: lists first, then a single child, then a single
        // reference recognised by its targets, and what is left is a single attribute.
        if (g.row->valueKind != 1) {
            // A value without payload was not filled in above, which means the property is
            // class-typed and the collection holds elements.
            EXPECT_EQ(entries(read, !g.value.m_payload), 2u);
            if (g.row->isContainment) {
                for (ModelElement const& child :
                     static_cast<velm::ReferenceCollection*>(read.m_payload)->getAllValues())
                    EXPECT_EQ(child->container(), element);
            }
        } else if (g.row->isContainment) {
            // The child did not exist when its builder was given, so it cannot be compared with a
            // known element. Its class, its container and the containing property are checked
            // instead.
            ModelElement const child = read.getValue<ModelElement>();
            ASSERT_TRUE(child);
            EXPECT_TRUE(child->getMetaClass()->conformsTo(g.p->getType()));
            EXPECT_EQ(child->container(), element);
            EXPECT_EQ(child->containmentFeature(), g.p) << "the child is held through the property";
        } else if (!g.targets.empty()) {
            EXPECT_EQ(read.getValue<ModelElement>(), g.targets.front());
        } else {
            EXPECT_TRUE(read.equals(g.value));
        }
    }
}

TEST(Builders, EveryConcreteClassIsBuiltWithEveryPropertyPendingAndReadsItBack) {
    // Counted by hand so that a table that lost rows fails here and does not merely test less. A
    // new concrete class changes the expected number at the end.
    std::size_t concrete = 0;
    for (auto const& row : tables::classes) {
        auto const c = as<velm::meta::Class>(package().element(row.position));
        SCOPED_TRACE(std::string(row.dottedName));
        if (row.isAbstract) {
            EXPECT_EQ(factoryOf(c), nullptr) << "an abstract class has no builder factory";
            continue;
        }
        ++concrete;
        buildAndReadBack(row);
    }
    EXPECT_EQ(concrete, 45u);
}

class BuildersTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each one starts with an empty model.
    // The builders local to a test body are destroyed before this member is.
    velm::Model model = velm::Model::create();
};

// A builder that notes each doCreate and its own end, to show order and identity.
template <class B>
struct Noted : B {
    // Deriving from the real builder keeps its class and its behaviour, so a noted builder can
    // stand wherever the plain one can. The log is held by pointer and has to outlive the builder,
    // whose destructor still writes to it; the tests therefore declare the log first.
    Noted(velm::Model const& model, std::vector<std::string>& log, std::string name)
        : B(model)
        , m_log(&log)
        , m_name(std::move(name)) {}
    // Runs before the destructor of B, so a builder notes its own end before the child builders it
    // holds note theirs.
    ~Noted() override { m_log->push_back("~" + m_name); }
    ModelElement doCreate(bool bare, boost::uuids::uuid const& uuid) override {
        // Noted before delegating, so a parent appears in the log ahead of the children its
        // creation cascades to.
        m_log->push_back(m_name);
        return B::doCreate(bare, uuid);
    }
    std::vector<std::string>* m_log;
    std::string m_name;
};

template <class B>
Child noted(velm::Model const& model, std::vector<std::string>& log, std::string name) {
    // Returned as the general builder pointer, which setOrAdd needs as an lvalue of exactly that
    // type and which the typed operations accept as well.
    return std::make_unique<Noted<B>>(model, log, std::move(name));
}

TEST_F(BuildersTest, SetOrAddMarksTheBitOfTheLevelThatTakesThePropertyOnly) {
    sdl::LoopCompositeFragment::Builder loop(model);
    auto const max = package().LoopCompositeFragment_max();
    // The bit is the property's own index, here 9. The neighbouring bit and the untouched minimum
    // show that giving one bound does not mark or change the other.
    loop.setOrAdd(max, velm::Value(max->getType(), 9u, 1));
    EXPECT_TRUE(loop.bits().test(9));
    EXPECT_FALSE(loop.bits().test(8));
    EXPECT_EQ(loop.getMax(), 9u);
    EXPECT_EQ(loop.getMin(), 0u);

    sdl::Lifeline::Builder lifeline(model);
    auto const name = package().NamedElement_name();
    // The name is declared by a superclass and keeps its index there, so the bit set in a Lifeline
    // builder is 1 and the total stays at one.
    lifeline.setOrAdd(name, velm::Value(name->getType(), std::u16string(u"l"), 1));
    EXPECT_EQ(lifeline.bits().count(), 1u);
    EXPECT_TRUE(lifeline.bits().test(1));
    // The builder class of a Lifeline does not take its container reference.
    EXPECT_THROW(
        lifeline.setOrAdd(package().Lifeline_parent(),
                          velm::Value::createElementValue(package().Lifeline_parent(), ModelElement())),
        Raised<velm::messages::InvalidValue>);
    EXPECT_EQ(lifeline.bits().count(), 1u);
}

// The typed operations mark the bit too, so that what a native client gives reaches the element.
TEST_F(BuildersTest, TypedBuilderOperationsReachTheElement) {
    sdl::Interaction::Builder builder(model);
    builder.doSetChangeLevel(7);
    builder.doSetName(u"i");
    builder.doAddGates(std::make_unique<sdl::FormalGate::Builder>(model));
    EXPECT_TRUE(builder.bits().test(3));
    EXPECT_EQ(builder.getChangeLevel(), 7u);
    // Creation returns the general element handle. The cast to the typed implementation is
    // unchecked and holds because the builder makes exactly that class; the tests below use the
    // same step.
    sdl::Interaction const made(static_cast<sdl::Interaction::Impl*>(builder.create({}).impl()));
    EXPECT_EQ(made->getChangeLevel(), 7u);
    EXPECT_EQ(made->getName(), u"i");
    EXPECT_EQ(made->getGates().size(), 1u);

    sdl::ConditionElement::Builder element(model);
    // Two entries from the list and one from the single form make 3, with "a" in there twice.
    element.doAddElementFQN({u"a", u"b"});
    element.doAddElementFQN(u"a");
    sdl::ConditionElement const e(static_cast<sdl::ConditionElement::Impl*>(element.create({}).impl()));
    EXPECT_EQ(e->getElementFQN().size(), 3u) << "duplicates stay";
}

TEST_F(BuildersTest, AValueOfTheWrongTypeIsRefusedBeforeAnythingIsStored) {
    sdl::SignalTrigger::Builder trigger(model);
    auto const type = package().SignalTrigger_type();
    // Two refusals with different messages: a text fails on its type, while 0 has the right type
    // but is not a literal of it. After both, the bit is unset and the getter still reports the
    // starting value.
    EXPECT_THROW(trigger.setOrAdd(
                     type, velm::Value(package().NamedElement_name()->getType(), std::u16string(u"1"), 1)),
                 Raised<velm::messages::CannotCastIncompatibleTypes>);
    // A number that is no literal is refused as the element's setter refuses it.
    EXPECT_THROW(trigger.setOrAdd(type, velm::Value(type->getType(), 0ul, 1)),
                 Raised<velm::messages::InvalidValue>);
    EXPECT_TRUE(trigger.bits().none());
    EXPECT_EQ(trigger.getType(), sdl::TriggerType::RISING);

    sdl::ConsiderCompositeFragment::Builder consider(model);
    sdl::ConsiderCompositeFragment const other = sdl::ConsiderCompositeFragment::create(model, {});
    // A whole collection, read from another element. setOrAdd takes one entry per call, so the
    // collection is refused even though it comes from the very same property.
    velm::Value const list =
        other->getPropertyValue(package().ConsiderCompositeFragment_messages(), Tag::FULL_ACCESS);
    EXPECT_THROW(consider.setOrAdd(package().ConsiderCompositeFragment_messages(), list),
                 Raised<velm::messages::CannotCastIncompatibleTypes>);
    EXPECT_TRUE(consider.bits().none());
}

TEST_F(BuildersTest, AChildBuilderIsTakenOnlyByAContainmentWhoseTypeItMakes) {
    sdl::Interaction::Builder interaction(model);
    auto const root = package().Interaction_rootFragment();
    Child operand = std::make_unique<sdl::Operand::Builder>(model);
    // The containment checks what class the child builder makes before taking it. On refusal the
    // pointer is left as it was and the bit stays unset, so the caller can still use the builder
    // elsewhere.
    EXPECT_THROW(interaction.setOrAdd(root, operand), Raised<velm::messages::InvalidValue>);
    EXPECT_NE(operand, nullptr) << "the caller keeps what no level took";
    EXPECT_FALSE(interaction.bits().test(4));
    Child fragment = std::make_unique<sdl::RootCompositeFragment::Builder>(model);
    interaction.setOrAdd(root, fragment);
    EXPECT_EQ(fragment, nullptr);
    EXPECT_TRUE(interaction.bits().test(4));
    // An abstract declared type admits its subclasses.
    Child duration = std::make_unique<sdl::DurationConstraint::Builder>(model);
    interaction.setOrAdd(package().Interaction_timingConstraints(), duration);
    EXPECT_EQ(duration, nullptr);
    // A value is never a child, a child never an attribute or reference.
    EXPECT_THROW(interaction.setOrAdd(root, velm::Value::createElementValue(root, ModelElement())),
                 Raised<velm::messages::InvalidValue>);
    Child gate = std::make_unique<sdl::FormalGate::Builder>(model);
    EXPECT_THROW(interaction.setOrAdd(package().NamedElement_name(), gate),
                 Raised<velm::messages::InvalidValue>);
    EXPECT_NE(gate, nullptr);
}

TEST_F(BuildersTest, ASecondSingleChildReplacesTheFirstAtOnceAndAClearedListIsEmpty) {
    std::vector<std::string> log;
    sdl::Message::Builder message(model);
    auto const definition = package().Message_definition();
    Child first = noted<sdl::MessageDefinition::Builder>(model, log, "first");
    Child second = noted<sdl::MessageDefinition::Builder>(model, log, "second");
    message.setOrAdd(definition, first);
    message.setOrAdd(definition, second);
    // The first builder was destroyed without having created anything: its name appears with the
    // tilde alone.
    EXPECT_EQ(log, std::vector<std::string>{"~first"}) << "the replaced child builder is gone at once";
    EXPECT_TRUE(message.bits().test(3));
    sdl::Message const made(static_cast<sdl::Message::Impl*>(message.create({}).impl()));
    // There is no "~second" yet, because the message builder keeps its child builder after
    // creation until it is destroyed itself. The two elements in the model are the message and its
    // one definition.
    EXPECT_EQ(log, (std::vector<std::string>{"~first", "second"}));
    EXPECT_TRUE(made->getDefinition());
    EXPECT_EQ(model->elementCount(), 2u);

    // Clearing a list destroys its child builders and leaves the bit: the element gets an empty list.
    log.clear();
    sdl::Interaction::Builder interaction(model);
    Child one = noted<sdl::FormalGate::Builder>(model, log, "one");
    Child two = noted<sdl::FormalGate::Builder>(model, log, "two");
    interaction.setOrAdd(package().Interaction_gates(), one);
    interaction.setOrAdd(package().Interaction_gates(), two);
    interaction.doClearGates();
    EXPECT_EQ(log, (std::vector<std::string>{"~one", "~two"}));
    // The bit stays set after clearing, so the list still counts as given, with no entries.
    EXPECT_TRUE(interaction.bits().test(6));
    sdl::Interaction const empty(static_cast<sdl::Interaction::Impl*>(interaction.create({}).impl()));
    EXPECT_EQ(empty->getGates().size(), 0u);
}

// A builder counts itself and the builders of the pending children it holds, as they were when given:
// a replaced or cleared child counts no more, and an empty child pointer counts nothing.
TEST_F(BuildersTest, ABuilderCountsItselfAndItsPendingChildBuilders) {
    // Makes a message builder with three pending children, which counts 1 + 3 = 4. The sums below
    // build on that number.
    auto message = [&] {
        auto made = std::make_unique<sdl::Message::Builder>(model);
        made->doSetDefinition(std::make_unique<sdl::MessageDefinition::Builder>(model));
        made->doSetStart(std::make_unique<sdl::MessageEvent::Builder>(model));
        made->doSetEnd(std::make_unique<sdl::MessageEvent::Builder>(model));
        return made;
    };
    EXPECT_EQ(sdl::Lifeline::Builder(model).buildersBeneath(), 1u);
    auto single = message();
    EXPECT_EQ(single->buildersBeneath(), 4u);
    // Replacing the start keeps the count at 4, since the old child is taken off as the new one is
    // added. Dropping the end then brings it to 3.
    single->doSetStart(std::make_unique<sdl::MessageEvent::Builder>(model));
    single->doSetEnd(nullptr);
    EXPECT_EQ(single->buildersBeneath(), 3u) << "a replaced child counts once, a dropped one not at all";

    sdl::Operand::Builder operand(model);
    // The operand itself is 1, the fresh message adds 4, the null pointer 0 and the reduced
    // message 3, which makes 8. Clearing leaves 1, and another full message brings it to 5.
    operand.doAddMessages(message());
    operand.doAddMessages(nullptr);
    operand.doAddMessages(std::move(single));
    EXPECT_EQ(operand.buildersBeneath(), 8u);
    operand.doClearMessages();
    EXPECT_EQ(operand.buildersBeneath(), 1u);
    operand.doAddMessages(message());
    EXPECT_EQ(operand.buildersBeneath(), 5u);
}

// A list of child builders, references or texts that never held an entry, cleared or only marked,
// gives the element an empty list: nothing is read from entries that were never made.
TEST_F(BuildersTest, AListThatNeverHeldAnEntryIsEmptyOnTheElement) {
    auto const index = [](velm::meta::Property const& property) { return property->getIndex(); };
    sdl::Interaction::Builder interaction(model);
    interaction.doClearGates();
    // Sets the bit directly, with no add or clear before it, so creation meets a marked list whose
    // storage was not touched.
    interaction.bits().set(index(package().Interaction_ownedLifelines()));
    interaction.bits().set(index(package().Interaction_timingConstraints()));
    sdl::Interaction const made(static_cast<sdl::Interaction::Impl*>(interaction.create({}).impl()));
    EXPECT_EQ(made->getGates().size(), 0u);
    EXPECT_EQ(made->getOwnedLifelines().size(), 0u);
    EXPECT_EQ(made->getTimingConstraints().size(), 0u);

    sdl::ConsiderCompositeFragment::Builder consider(model);
    consider.doClearExplicitLifelines();
    consider.bits().set(index(package().ConsiderCompositeFragment_messages()));
    sdl::ConsiderCompositeFragment const fragment(
        static_cast<sdl::ConsiderCompositeFragment::Impl*>(consider.create({}).impl()));
    EXPECT_EQ(fragment->getExplicitLifelines().size(), 0u);
    EXPECT_EQ(fragment->getMessages().size(), 0u);

    sdl::ConditionElement::Builder condition(model);
    condition.doClearElementFQN();
    sdl::ConditionElement const element(
        static_cast<sdl::ConditionElement::Impl*>(condition.create({}).impl()));
    EXPECT_EQ(element->getElementFQN().size(), 0u);
    // One element for each of the three builders: no child came out of the empty lists.
    EXPECT_EQ(model->elementCount(), 3u);
}

TEST_F(BuildersTest, AnOperandCreatesItsChildrenInOrderAndAnInteractionItsOwnBeforeTheNamedOnes) {
    std::vector<std::string> log;
    {
        sdl::Operand::Builder operand(model);
        // The children are given in an order that differs from the expected one, so the log shows
        // that creation follows the fixed order of the class and not the order of the calls.
        operand.doSetTailFragment(noted<sdl::OperandTailFragment::Builder>(model, log, "tail"));
        operand.doAddCompositeFragments(noted<sdl::AltCompositeFragment::Builder>(model, log, "fragment"));
        operand.doAddMessages(noted<sdl::Message::Builder>(model, log, "message"));
        operand.doSetHeadFragment(noted<sdl::OperandHeadFragment::Builder>(model, log, "head"));
        operand.doSetOperandInfo(noted<sdl::AltOperandInfo::Builder>(model, log, "info"));
        sdl::Operand const made(static_cast<sdl::Operand::Impl*>(operand.create({}).impl()));
        EXPECT_EQ(log, (std::vector<std::string>{"info", "head", "tail", "message", "fragment"}));
        EXPECT_TRUE(made->getOperandInfo() && made->getHeadFragment() && made->getTailFragment());
        EXPECT_EQ(made->getMessages().size(), 1u);
        EXPECT_EQ(made->getCompositeFragments().size(), 1u);
        // Emptied while the operand builder is still alive, so that the end of the block leaves
        // just the destruction notes in the log.
        log.clear();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"~fragment", "~message", "~tail", "~head", "~info"}))
        << "a level lets go of its fields from the last to the first";
    log.clear();
    sdl::Interaction::Builder interaction(model);
    interaction.doAddBackendElements(noted<sdl::BackendElement::Builder>(model, log, "backend"));
    interaction.doAddTimingConstraints(noted<sdl::InstantConstraint::Builder>(model, log, "timing"));
    interaction.doAddGates(noted<sdl::FormalGate::Builder>(model, log, "gate"));
    interaction.doAddOwnedLifelines(noted<sdl::Lifeline::Builder>(model, log, "lifeline"));
    interaction.doSetRootFragment(noted<sdl::RootCompositeFragment::Builder>(model, log, "root"));
    interaction.create({});
    // The backend element was given first and is created last, after the four kinds of children
    // that come before it in the cascade.
    EXPECT_EQ(log, (std::vector<std::string>{"root", "lifeline", "gate", "timing", "backend"}));
}

TEST_F(BuildersTest, WithinAUnitABuilderThatAlreadyMadeAnElementReturnsIt) {
    std::vector<std::string> log;
    sdl::Interaction::Builder top(model);
    Noted<sdl::Lifeline::Builder> child(model, log, "child");
    child.doAddChildren(std::make_unique<sdl::Lifeline::Builder>(model));
    // Opens a unit that stays open until its commit, so both create calls below run inside it. The
    // unit is declared after the two builders it refers to and so is destroyed before them.
    velm::ModelElement::Builder::Orchestrator unit(top);
    unit.addBuilder(child);
    ModelElement const first = child.create({});
    // The elements are in the model before the unit commits. The count is 2, the child and the one
    // Lifeline beneath it, and the second create must leave it there.
    std::size_t const count = model->elementCount();
    ModelElement const again = child.create({});
    EXPECT_EQ(again, first);
    EXPECT_EQ(model->elementCount(), count) << "nothing constructed or cascaded a second time";
    unit.commit();
    EXPECT_EQ(count, 2u);
}

// A child that fails fails its whole creation: nothing of it stays, and a neighbour that a pending
// paired reference had linked is let go again.
TEST_F(BuildersTest, AFailingChildLeavesNothingOfTheCreation) {
    sdl::OperandHeadFragment const before = sdl::OperandHeadFragment::create(model, {});
    std::size_t const existing = model->elementCount();
    testsupport::ChangeLog log(model);
    sdl::Message::Builder message(model);
    auto start = std::make_unique<sdl::MessageEvent::Builder>(model);
    // Setting the previous element also sets the next element on the other side, so this pending
    // reference would change an element that existed before the creation.
    start->doSetPreviousImpl(before);
    message.doSetStart(std::move(start));
    message.doSetDefinition(std::make_unique<sdl::MessageDefinition::Builder>(model));
    // Stored as given by the typed operation; the cascade refuses to attach a Lifeline as a MessageEnd.
    message.doSetEnd(std::make_unique<sdl::Lifeline::Builder>(model));
    EXPECT_THROW(message.create({}), Raised<velm::messages::CannotCastIncompatibleTypes>);
    EXPECT_EQ(model->elementCount(), existing);
    // Not even an empty change set is delivered. The neighbour's link is checked separately,
    // because it lies on an element that outlives the failed creation.
    EXPECT_TRUE(log.sets.empty());
    EXPECT_FALSE(before->getNextImpl());
}

// Inside an open transaction a failing creation takes back its own changes only, and once it has
// ended, elements made later change with records again: a nested level that rolls back restores them.
TEST_F(BuildersTest, AFailingCreationInsideATransactionTakesBackOnlyItsOwnChanges) {
    velm::Transaction outer = model->beginTransaction(false);
    sdl::OperandHeadFragment const head = sdl::OperandHeadFragment::create(model, {});
    // A change made in the outer transaction before the failure. It must survive, which tells a
    // partial rollback from one that undoes the whole transaction.
    head->setName(u"kept");
    std::size_t const existing = model->elementCount();
    sdl::Message::Builder message(model);
    auto start = std::make_unique<sdl::MessageEvent::Builder>(model);
    start->doSetPreviousImpl(head);
    message.doSetStart(std::move(start));
    message.doSetEnd(std::make_unique<sdl::Lifeline::Builder>(model));
    EXPECT_THROW(message.create({}), Raised<velm::messages::CannotCastIncompatibleTypes>);
    EXPECT_EQ(model->elementCount(), existing);
    EXPECT_FALSE(head->getNextImpl());
    EXPECT_EQ(head->getName(), u"kept");
    sdl::InteractionReference const later = sdl::InteractionReference::create(model, {});
    {
        // Ends without a commit, so leaving the block rolls it back. That can restore the name and
        // both ends of the link only if changes to the later element were recorded.
        velm::Transaction inner = model->beginTransaction(false);
        later->setName(u"inner");
        later->setPreviousImpl(head);
    }
    EXPECT_EQ(later->getName(), u"");
    EXPECT_FALSE(later->getPreviousImpl());
    EXPECT_FALSE(head->getNextImpl());
    outer.commit();
    // The one element more is the later one. The failed message and its children add nothing, and
    // the outer commit is not affected by the rollbacks inside it.
    EXPECT_EQ(model->elementCount(), existing + 1);
}

// A pending paired reference is set on the complete element: the committed change set names it with
// its own class, and the neighbour's change is recorded.
TEST_F(BuildersTest, PendingReferencesAreSetOnTheCompleteElement) {
    sdl::OperandHeadFragment const head = sdl::OperandHeadFragment::create(model, {});
    sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
    // Attached after the two neighbours were created, so they can appear in the set as modified
    // but not as created.
    testsupport::ChangeLog log(model);
    sdl::MessageEvent::Builder builder(model);
    builder.doSetPreviousImpl(head);
    builder.doSetCoveredLifeline(lifeline);
    sdl::MessageEvent const event(static_cast<sdl::MessageEvent::Impl*>(builder.create({}).impl()));
    EXPECT_EQ(head->getNextImpl(), event);
    EXPECT_EQ(event->getCoveredLifeline(), lifeline);
    ASSERT_EQ(log.sets.size(), 1u);
    ASSERT_EQ(log.sets[0].created.size(), 1u);
    EXPECT_EQ(log.sets[0].created[0]->getMetaClass(), sdl::MessageEvent::metaClass());
    // Just the head is listed as modified, because its next element changed. The covered lifeline
    // is referenced as well but gets no entry.
    ASSERT_EQ(log.sets[0].modified.size(), 1u);
    EXPECT_EQ(log.sets[0].modified[0].element, head);
    EXPECT_EQ(log.sets[0].modified[0].record->metaClass(), sdl::OperandHeadFragment::metaClass());
}

TEST_F(BuildersTest, ABuilderWrapperTakesOnlyBuildersOfItsClass) {
    // With a statically known builder class the wrong kind does not compile, while a builder of a
    // subclass is accepted for the more general wrapper.
    static_assert(std::is_constructible_v<sdl::Lifeline::BuilderWrapper, sdl::Lifeline::Builder&>);
    static_assert(!std::is_constructible_v<sdl::Lifeline::BuilderWrapper, sdl::Interaction::Builder&>);
    static_assert(
        !std::is_constructible_v<sdl::Lifeline::BuilderWrapper, std::unique_ptr<sdl::Message::Builder>>);
    static_assert(
        std::is_constructible_v<sdl::TimingConstraint::BuilderWrapper, sdl::DurationConstraint::Builder&>);
    static_assert(
        std::is_constructible_v<sdl::MessageEnd::BuilderWrapper, std::unique_ptr<sdl::ActualGate::Builder>>);

    sdl::Interaction::Builder interaction(model);
    // Through the general builder type the compiler cannot tell the classes apart, so the wrapper
    // checks when it is constructed and throws.
    EXPECT_THROW(sdl::Lifeline::BuilderWrapper{static_cast<velm::ModelElement::Builder&>(interaction)},
                 Raised<velm::messages::CannotCastIncompatibleTypes>);
    Child generic = std::make_unique<sdl::Interaction::Builder>(model);
    EXPECT_THROW(sdl::Lifeline::BuilderWrapper{std::move(generic)},
                 Raised<velm::messages::CannotCastIncompatibleTypes>);
    EXPECT_NE(generic, nullptr) << "a refused builder stays with the caller";
    // This builder has no model. The wrapper looks at the class of what is built, so a missing
    // model is no reason to refuse.
    Child lifeline = std::make_unique<sdl::Lifeline::Builder>();
    EXPECT_NO_THROW(sdl::Lifeline::BuilderWrapper{std::move(lifeline)});
}

// A builder that makes an element of another class than it says.
struct Misleading : sdl::Lifeline::Builder {
    using sdl::Lifeline::Builder::Builder;
    // The inherited metaclass still says Lifeline, so the mismatch passes the checks made on the
    // builder and shows only once the element exists.
    ModelElement doCreate(bool, boost::uuids::uuid const& uuid) override {
        return sdl::Interaction::create(model(), uuid);
    }
};

TEST_F(BuildersTest, CreateIntoMakesTheChildInTheContainersModelAndAttachesIt) {
    sdl::Interaction const interaction = sdl::Interaction::create(model, {});
    sdl::Lifeline::Builder builder; // no model: the container's is given to it
    builder.doSetName(u"l");
    // Passed by reference, the builder stays with the caller, who can see afterwards that it was
    // given the container's model. The calls below hand over ownership instead.
    sdl::Lifeline const lifeline = interaction->createIntoOwnedLifelines(builder, {});
    EXPECT_EQ(lifeline->getName(), u"l");
    EXPECT_EQ(lifeline->container(), interaction);
    EXPECT_EQ(builder.model(), model);

    sdl::RootCompositeFragment const first =
        interaction->createIntoRootFragment(std::make_unique<sdl::RootCompositeFragment::Builder>(), {});
    sdl::RootCompositeFragment const second =
        interaction->createIntoRootFragment(std::make_unique<sdl::RootCompositeFragment::Builder>(), {});
    EXPECT_EQ(interaction->getRootFragment(), second);
    // The replaced fragment is detached and not deleted: it stays in the model as a top-level
    // element and is part of the count taken next.
    EXPECT_TRUE(first->isTopLevel()) << "replaced as the setter replaces";

    std::size_t const count = model->elementCount();
    Misleading misleading(model);
    // The element is created before its class can be found wrong, so the failure has to remove it
    // again as well as leave the list of children untouched.
    EXPECT_THROW(lifeline->createIntoChildren(misleading, {}),
                 Raised<velm::messages::CannotCastIncompatibleTypes>);
    EXPECT_EQ(model->elementCount(), count) << "what was made of the wrong class is taken back";
    EXPECT_TRUE(lifeline->getChildren().empty());
}

TEST_F(BuildersTest, CreateIntoAnElementWhoseModelHasEndedIsRefused) {
    sdl::Interaction orphan;
    {
        // The block holds the sole named handle to this model. The element does not keep its model
        // alive, but the handle to the element stays usable after the model is gone.
        velm::Model const ending = velm::Model::create();
        orphan = sdl::Interaction::create(ending, {});
    }
    ASSERT_FALSE(orphan->getModel());
    sdl::Lifeline::Builder builder;
    // Neither the container nor the builder has a model to offer, so there is nowhere to create
    // the child and the call is refused before the list changes.
    EXPECT_THROW(orphan->createIntoOwnedLifelines(builder, {}),
                 Raised<velm::messages::CannotCreateWithoutModel>);
    EXPECT_TRUE(orphan->getOwnedLifelines().empty());
}

} // namespace
