// A lifeline's absolute path: escaped names joined from the outermost lifeline down, through moves,
// a parent that is gone, a deep nesting and the operation's invoker.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"
#include "tests/support/PackageAccess.hpp"

#include <velm/velm.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using testsupport::Raised;

class LifelinePath : public ::testing::Test {
protected:
    velm::Model model = velm::Model::create();

    sdl::Lifeline named(std::u16string const& name) {
        sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
        lifeline->setName(name);
        return lifeline;
    }
    // A chain of nested lifelines with these names, outermost first; answers the innermost.
    sdl::Lifeline chain(std::vector<std::u16string> const& names) {
        sdl::Lifeline parent;
        for (auto const& name : names) {
            sdl::Lifeline const child = named(name);
            if (parent)
                child->setParent(parent);
            parent = child;
        }
        return parent;
    }
};

TEST_F(LifelinePath, EscapesEachNameAndJoinsThemFromTheTop) {
    struct Case {
        std::vector<std::u16string> names;
        std::u16string path;
    };
    Case const cases[] = {
        {{u"A"}, u"A"},  {{u"A", u"B"}, u"A/B"}, {{u"A", u"B", u"c/d"}, u"A/B/c//d"},
        {{u"/"}, u"//"}, {{u"x/"}, u"x//"},      {{u"A", u""}, u"A/"},
        {{u""}, u""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(chain(c.names)->getAbsolutePath(), c.path);

    // The interaction above the outermost lifeline is not named.
    sdl::Interaction const interaction = sdl::Interaction::create(model, {});
    interaction->setName(u"I");
    sdl::Lifeline const top = named(u"A");
    interaction->getOwnedLifelinesMutable().add(top);
    EXPECT_EQ(top->getAbsolutePath(), u"A");
}

TEST_F(LifelinePath, MovingALifelineRenamesItsSubtree) {
    sdl::Lifeline const a = named(u"A"), b = named(u"B");
    sdl::Lifeline const d = chain({u"C", u"D"});
    sdl::Lifeline const cTop = d->getParent();
    cTop->setParent(a);
    EXPECT_EQ(d->getAbsolutePath(), u"A/C/D");
    cTop->setParent(b);
    EXPECT_EQ(d->getAbsolutePath(), u"B/C/D");
    EXPECT_THROW(b->setParent(d), std::exception) << "a descendant is no parent";
    EXPECT_EQ(d->getAbsolutePath(), u"B/C/D");
}

// A lifeline still recorded as held by a parent that is no longer alive is named as top level.
TEST_F(LifelinePath, AParentThatIsGoneEndsThePath) {
    sdl::Lifeline const gone = named(u"gone");
    gone->destroy();
    sdl::Lifeline const child = named(u"child");
    child->basicSetParent(gone);
    ASSERT_TRUE(child->hasParent());
    ASSERT_FALSE(child->getParent());
    sdl::Lifeline const grandchild = named(u"g");
    grandchild->setParent(child);
    EXPECT_EQ(child->getAbsolutePath(), u"child");
    EXPECT_EQ(grandchild->getAbsolutePath(), u"child/g");
}

// Far deeper than a call per level could go on the stack.
TEST_F(LifelinePath, ADeepNestingIsWalkedWithoutRecursion) {
    std::size_t const depth = 100000;
    // Built from the innermost lifeline upwards, so that each new parent's containment test is short.
    sdl::Lifeline const innermost = named(u"a");
    sdl::Lifeline top = innermost;
    for (std::size_t i = 1; i < depth; ++i) {
        sdl::Lifeline const parent = named(u"a");
        top->basicSetParent(parent);
        top = parent;
    }
    std::u16string const path = innermost->getAbsolutePath();
    EXPECT_EQ(path.size(), 2 * depth - 1);
    EXPECT_EQ(path.substr(0, 5), u"a/a/a");
}

TEST_F(LifelinePath, TheInvokerAnswersTheSamePath) {
    sdl::Lifeline const lifeline = chain({u"A", u"b/"});
    velm::meta::Operation const& operation =
        sdl::MetaPackageSequencediagram_lang_syntax::getInstance()->Lifeline_getAbsolutePath();
    boost::optional<velm::Value> const result = lifeline->invoke(operation, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getValue<std::u16string>(), u"A/b//");
    EXPECT_EQ(result->m_type, operation->getType());
    EXPECT_THROW(lifeline->invoke(operation, {*result}), Raised<velm::messages::InvalidValue>);
    sdl::Interaction const notALifeline = sdl::Interaction::create(model, {});
    EXPECT_THROW(notALifeline->invoke(operation, {}), Raised<velm::messages::InvalidValue>);
}

} // namespace
