#include "ScriptingTest.hpp"

using namespace scripting_test;
using kobs::KOBPackage;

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
    KRVTerminate_sequencediagram_lang_syntax();
    EXPECT_EQ(KOBPackage::getPackage(name("sequencediagram.lang.syntax")), syntax);
}

TEST_F(PackageTree, AnExistingParentIsReusedWhoeverRegisteredIt) {
    KOBPackage::addPackage(new kobs_test::TestPackageInfo("sequencediagram"));
    KOBPackage::getPackage(name("sequencediagram"))->addSubPackage(new kobs_test::TestPackageInfo("lang"));
    sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    EXPECT_EQ(kobs::hooks::registrationLog().size(), 3u);
    EXPECT_EQ(KOBPackage::getPackage(name("sequencediagram.lang.syntax"))->getParent(),
              KOBPackage::getPackage(name("sequencediagram.lang")));
}

TEST_F(PackageTree, ASecondPackageObjectIsRefusedAndReleased) {
    sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    // The sanitizer build's leak check fails when the refused object is not released.
    kobs_test::expectHostError([] { sequencediagram::lang::syntax::kbi::createAndRegisterPackage(); },
                               "DuplicateDefinition");
    EXPECT_EQ(kobs::hooks::registrationLog().size(), 3u);
}

TEST_F(PackageTree, InitialisingThePackageRegistersTheEnumerationClassesInOrder) {
    sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    std::vector<kobs::KOBClassInfo*> const infos =
        KOBPackage::getPackage(name("sequencediagram.lang.syntax"))->getClassInfos();
    std::vector<std::string> names;
    for (kobs::KOBClassInfo const* info : infos)
        names.push_back(info->getFullName());
    EXPECT_EQ(names, (std::vector<std::string>{"sequencediagram.lang.syntax.CompositeFragmentOpType",
                                               "sequencediagram.lang.syntax.MessageType",
                                               "sequencediagram.lang.syntax.TriggerSign",
                                               "sequencediagram.lang.syntax.TriggerType"}));
    // The parents register nothing.
    EXPECT_TRUE(KOBPackage::getPackage(name("sequencediagram.lang"))->getClassInfos().empty());
}
