// A host that loads the library by path, as the scripting environment does, and reaches it only
// through its entry points and the class-object system.

#include "kobs/HostTest.hpp"

#include <dlfcn.h>

using namespace kobs_test;

namespace {

void* library() {
    static void* const handle = dlopen(SDL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

void callEntryPoint(char const* symbol) {
    auto const entry = reinterpret_cast<void (*)()>(dlsym(library(), symbol));
    ASSERT_NE(entry, nullptr) << symbol;
    entry();
}

} // namespace

TEST(TestHost, LoadsTheLibraryAndFindsItsPackageUnderItsParents) {
    ASSERT_NE(library(), nullptr) << dlerror();
    // The host runs its unified mode; the package is still made once however often the entry runs.
    kobs::hooks::setUsingUSM(true);
    callEntryPoint("KRVInitialize_sequencediagram_lang_syntax");
    callEntryPoint("KRVInitialize_sequencediagram_lang_syntax");
    callEntryPoint("DummyFcnRequiredForWindowsLinkage_sequencediagram_lang_syntax");
    callEntryPoint("KRVTerminate_sequencediagram_lang_syntax");
    EXPECT_EQ(kobs::hooks::registrationLog(),
              (std::vector<std::string>{"package sequencediagram", "package sequencediagram.lang",
                                        "package sequencediagram.lang.syntax"}));
    std::vector<kobs::KOBPackage*> const top = kobs::KOBPackage::getTopLevelPackages();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_STREQ(top[0]->getInfo()->getName(), "sequencediagram");
    ASSERT_EQ(top[0]->getSubPackages().size(), 1u);
    kobs::KOBPackage* lang = top[0]->getSubPackages()[0];
    EXPECT_EQ(lang->getDottedName(), "sequencediagram.lang");
    ASSERT_EQ(lang->getSubPackages().size(), 1u);
    kobs::KOBPackage* syntax = lang->getSubPackages()[0];
    EXPECT_EQ(syntax->getDottedName(), "sequencediagram.lang.syntax");
    EXPECT_STREQ(syntax->getInfo()->getName(), "syntax");

    // Its initialisation registers the element and enumeration classes, which work from the host alone.
    EXPECT_EQ(syntax->getClassInfos().size(), 55u);
    Array const text(kvaCreateCharArray(u"CROSSING"));
    Array const crossing(kobs::construct(name("sequencediagram.lang.syntax.TriggerType"), {text.get()}));
    std::vector<kvaArray_tag*> out = kobs::invokeOn(crossing.get(), "getValue");
    ASSERT_EQ(out.size(), 1u);
    Array const value(out[0]);
    EXPECT_EQ(kvaGetInt32Data(static_cast<kvaArray_tag const*>(value.get()))[0], 3);
}
