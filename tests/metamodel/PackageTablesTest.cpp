// The generated tables carry the description's own numbers.

#include "metamodel/PackageTables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace sdl = sequencediagram::lang::syntax;
namespace tables = sdl::metamodel;
namespace position = sdl::position;

namespace {

template <class Rows, class Predicate>
std::size_t countIf(Rows const& rows, Predicate predicate) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), predicate));
}

tables::ClassRow const& classNamed(std::u16string_view name) {
    auto const it = std::find_if(tables::classes.begin(), tables::classes.end(),
                                 [&](auto const& c) { return c.name == name; });
    EXPECT_NE(it, tables::classes.end());
    return *it;
}

tables::PropertyRow const& propertyAt(std::size_t pos) {
    auto const it = std::find_if(tables::properties.begin(), tables::properties.end(),
                                 [&](auto const& p) { return p.position == pos; });
    EXPECT_NE(it, tables::properties.end());
    return *it;
}

} // namespace

TEST(PackageTables, Counts) {
    EXPECT_EQ(position::count, 142u);
    EXPECT_EQ(tables::packages.size(), 4u);
    EXPECT_EQ(tables::classes.size(), 51u);
    EXPECT_EQ(countIf(tables::classes, [](auto const& c) { return c.isAbstract; }), 6u);
    EXPECT_EQ(tables::properties.size(), 57u);
    EXPECT_EQ(countIf(tables::properties, [](auto const& p) { return p.index != 0; }), 55u);
    EXPECT_EQ(
        countIf(tables::properties, [](auto const& p) { return p.defaultKind != tables::DefaultKind::None; }),
        16u);
    EXPECT_EQ(tables::operations.size(), 4u);
    EXPECT_EQ(tables::arguments.size(), 1u);
    EXPECT_EQ(tables::enumerations.size(), 4u);
    EXPECT_EQ(tables::literals.size(), 20u);
    EXPECT_EQ(countIf(tables::properties, [](auto const& p) { return p.opposite != tables::none; }), 18u);
}

TEST(PackageTables, UuidsAreDistinct) {
    std::set<std::string_view> classesAndProperties;
    for (auto const& c : tables::classes)
        classesAndProperties.insert(c.uuid);
    for (auto const& p : tables::properties)
        classesAndProperties.insert(p.uuid);
    EXPECT_EQ(classesAndProperties.size(), 108u);

    std::set<std::string_view> all = classesAndProperties;
    all.insert(tables::packageUuidText);
    for (auto const& o : tables::operations)
        all.insert(o.uuidText);
    for (auto const& a : tables::arguments)
        all.insert(a.uuidText);
    for (auto const& e : tables::enumerations)
        all.insert(e.uuid);
    for (auto const& l : tables::literals)
        all.insert(l.uuid);
    EXPECT_EQ(all.size(), 1u + 51u + 57u + 4u + 1u + 4u + 20u);
}

TEST(PackageTables, DefaultsTellEmptyTextFromNone) {
    auto const& elementID = propertyAt(position::BackendElement_elementID);
    EXPECT_EQ(elementID.defaultKind, tables::DefaultKind::Text);
    EXPECT_EQ(elementID.defaultText, u"");
    EXPECT_EQ(propertyAt(position::NamedElement_name).defaultKind, tables::DefaultKind::EmptyOptional);
    EXPECT_EQ(propertyAt(position::Interaction_changeLevel).defaultText, u"0");
    EXPECT_EQ(propertyAt(position::MessageDefinition_definitionType).defaultText, u"SIGNAL");
    EXPECT_EQ(propertyAt(position::Interaction_rootFragment).defaultKind, tables::DefaultKind::None);
}

TEST(PackageTables, Positions) {
    struct Case {
        std::size_t constant;
        std::size_t expected;
    };
    Case const cases[] = {
        {position::RootPackage, 0},
        {position::Package_syntax, 3},
        {position::Interaction, 45},
        {position::Lifeline, 53},
        {position::Fragment_next, 39},
        {position::OperandHeadFragment_initialize_operand, 94},
        {position::UInteger64, 117},
        {position::CompositeFragmentOpType, 118},
        {position::TriggerType_CROSSING, 141},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.constant, c.expected);
    EXPECT_EQ(tables::primitiveType.position, 117u);
    EXPECT_EQ(tables::primitiveType.name, u"UInteger64");
    EXPECT_EQ(tables::arguments[0].name, u"operand");
    EXPECT_EQ(tables::literals.back().name, u"CROSSING");
    EXPECT_EQ(tables::literals.back().value, 3);
}

TEST(PackageTables, IndexesAlongTheChain) {
    EXPECT_EQ(propertyAt(position::MessageEnd_startMessage).index, 6u);
    EXPECT_EQ(propertyAt(position::Fragment_nextImpl).index, 5u);
    EXPECT_EQ(propertyAt(position::Fragment_next).index, 0u);
    EXPECT_TRUE(propertyAt(position::Fragment_next).isDerived);
    EXPECT_EQ(propertyAt(position::InteractionReference_gates).index, 8u);
}

TEST(PackageTables, BuilderSlotsFollowFromTheIndexes) {
    struct Case {
        std::u16string_view name;
        std::uint32_t slots;
    };
    Case const cases[] = {
        {u"LoopCompositeFragment", 10},
        {u"MessageEvent", 9},
        {u"Operand", 7},
        {u"AltOperandInfo", 4},
        {u"SeqOperandInfo", 2},
        {u"ActualGate", 9},
        {u"BackendElement", 3},
        {u"ConditionConstraint", 4},
        {u"ConditionElement", 4},
        {u"DurationConstraint", 2},
        {u"FormalGate", 8},
        {u"Interaction", 8},
        {u"Lifeline", 5},
        {u"Message", 6},
        {u"MessageDefinition", 6},
        {u"MessageEnd", 8},
        {u"MessageTrigger", 2},
        {u"SignalTrigger", 5},
        {u"ConsiderCompositeFragment", 9},
        {u"InteractionReference", 9},
        {u"RootCompositeFragment", 9},
        {u"SeqCompositeFragment", 8},
        {u"OperandHeadFragment", 6},
        {u"OperandTailFragment", 6},
        {u"LoopOperandInfo", 4},
        {u"OptOperandInfo", 4},
        {u"RootOperandInfo", 2},
    };
    for (auto const& c : cases)
        EXPECT_EQ(classNamed(c.name).builderSlots, c.slots) << std::string(c.name.begin(), c.name.end());
}

TEST(PackageTables, NamesAndLinks) {
    for (auto const& c : tables::classes) {
        std::string const name(c.name.begin(), c.name.end());
        EXPECT_EQ(c.dottedName, "sequencediagram.lang.syntax." + name);
        EXPECT_EQ(c.scopedName, "sequencediagram::lang::syntax::" + name);
    }
    // Registration order is the byte order of the class names.
    EXPECT_TRUE(std::is_sorted(tables::classes.begin(), tables::classes.end(),
                               [](auto const& a, auto const& b) { return a.name < b.name; }));
    EXPECT_EQ(countIf(tables::classes, [](auto const& c) { return c.superclass == tables::none; }), 8u);
    EXPECT_EQ(classNamed(u"ActualGate").superclass, position::MessageEnd);
    // Every opposite points back.
    for (auto const& p : tables::properties) {
        if (p.opposite == tables::none)
            continue;
        EXPECT_EQ(propertyAt(p.opposite).opposite, p.position);
    }
    EXPECT_EQ(propertyAt(position::Fragment_parent).opposite, tables::none);
    EXPECT_EQ(tables::packages[3].parent, 2u);
    EXPECT_TRUE(tables::rootUri.ends_with(u"/velm/sequencediagram_lang_syntax/1.1"));
}
