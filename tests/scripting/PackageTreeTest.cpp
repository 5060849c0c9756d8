/*
 * Checks where createAndRegisterPackage places the package in the host's tree, what it does when
 * parents or the package itself already exist, and which classes the package then offers. The
 * tests compare the host's registration log, which grows by one entry per package made, with the
 * package objects looked up by dotted name.
 */
#include "ScriptingTest.hpp"

#include <algorithm>

using namespace scripting_test;
using kobs::KOBPackage;

// Builds on the bare host fixture, so that a test can prepare parents before it registers the
// package itself.
class PackageTree : public kobs_test::HostFixture {};

TEST_F(PackageTree, TheFirstRegistrationMakesBothParentsFromTheRoot) {
    sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    EXPECT_EQ(kobs::hooks::registrationLog(),
              (std::vector<std::string>{"package sequencediagram", "package sequencediagram.lang",
                                        "package sequencediagram.lang.syntax"}));
    KOBPackage* syntax = KOBPackage::getPackage(name("sequencediagram.lang.syntax"));
    ASSERT_NE(syntax, nullptr);
    EXPECT_STREQ(syntax->getInfo()->getName(), "syntax");
    EXPECT_EQ(syntax->getParent(), KOBPackage::getPackage(name("sequencediagram.lang")));
    // Termination does not unregister: the lookup afterwards must yield the same package object.
    KRVTerminate_sequencediagram_lang_syntax();
    EXPECT_EQ(KOBPackage::getPackage(name("sequencediagram.lang.syntax")), syntax);
}

TEST_F(PackageTree, AnExistingParentIsReusedWhoeverRegisteredIt) {
    KOBPackage::addPackage(new kobs_test::TestPackageInfo("sequencediagram"));
    KOBPackage::getPackage(name("sequencediagram"))->addSubPackage(new kobs_test::TestPackageInfo("lang"));
    sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    // Two entries come from the parents made here and one from `syntax`; a parent made again would
    // add a fourth.
    EXPECT_EQ(kobs::hooks::registrationLog().size(), 3u);
    EXPECT_EQ(KOBPackage::getPackage(name("sequencediagram.lang.syntax"))->getParent(),
              KOBPackage::getPackage(name("sequencediagram.lang")));
}

TEST_F(PackageTree, ASecondPackageObjectIsRefusedAndReleased) {
    sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    // The sanitizer build's leak check fails when the refused object is not released.
    kobs_test::expectHostError([] { sequencediagram::lang::syntax::kbi::createAndRegisterPackage(); },
                               "DuplicateDefinition");
    // The refused attempt must leave no entry in the log.
    EXPECT_EQ(kobs::hooks::registrationLog().size(), 3u);
}

TEST_F(PackageTree, InitialisingThePackageRegistersEveryClassInOrder) {
    sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    std::vector<kobs::KOBClassInfo*> const infos =
        KOBPackage::getPackage(name("sequencediagram.lang.syntax"))->getClassInfos();
    std::vector<std::string> names;
    for (kobs::KOBClassInfo const* info : infos)
        names.push_back(info->getName());
    // Fatal on a mismatch, because the index 50 and the iterators at 51 below need the full list
    // of 51 + 4 names.
    ASSERT_EQ(names.size(), 55u);
    // The 51 element classes in byte order of their names, then the enumerations.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.begin() + 51));
    EXPECT_EQ(names.front(), "ActualGate");
    EXPECT_EQ(names[50], "TimingConstraint");
    EXPECT_EQ(
        std::vector<std::string>(names.begin() + 51, names.end()),
        (std::vector<std::string>{"CompositeFragmentOpType", "MessageType", "TriggerSign", "TriggerType"}));
    // The full name must be the package's dotted name followed by the short name, for enumerations
    // as for elements.
    for (kobs::KOBClassInfo const* info : infos)
        EXPECT_EQ(info->getFullName(), "sequencediagram.lang.syntax." + std::string(info->getName()));
    // The parents register nothing.
    EXPECT_TRUE(KOBPackage::getPackage(name("sequencediagram.lang"))->getClassInfos().empty());
}
