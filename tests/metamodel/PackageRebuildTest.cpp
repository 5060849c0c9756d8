// Builds of the package beside the singleton that the library made at load: the removal of an
// earlier root package, and builds that fail for want of a primitive type.

#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include <velm/Errors.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace sequencediagram::lang::syntax {

struct MetaPackageBuildProbe {
    struct Drop {
        void operator()(MetaPackageSequencediagram_lang_syntax* package) const { delete package; }
    };
    using Package = std::unique_ptr<MetaPackageSequencediagram_lang_syntax, Drop>;
    static Package build() { return Package(new MetaPackageSequencediagram_lang_syntax()); }
};

} // namespace sequencediagram::lang::syntax

namespace {

namespace sdl = sequencediagram::lang::syntax;
using sdl::MetaPackageBuildProbe;
using sdl::MetaPackageSequencediagram_lang_syntax;
using velm::meta::MetaRegistry;
using velm::meta::StandardTypes;
using NoSuchType = foundation::core::except::Exception<velm::messages::NoSuchType, std::exception, void>;

std::u16string rootUri() {
    return MetaPackageSequencediagram_lang_syntax::getInstance()->RootPackage()->getUri();
}

TEST(PackageRebuild, ALiveRootPackageIsReplaced) {
    auto* const first = MetaPackageSequencediagram_lang_syntax::getInstance();
    EXPECT_EQ(MetaPackageSequencediagram_lang_syntax::getInstance(), first);
    velm::meta::Package const old = first->RootPackage();
    velm::meta::Class const oldLifeline = first->Lifeline();
    auto const second = MetaPackageBuildProbe::build();
    EXPECT_FALSE(old.element()) << "the earlier root package is destroyed";
    EXPECT_FALSE(oldLifeline.element()) << "with everything it held";
    EXPECT_EQ(second->RootPackage()->uuid(), old->uuid());
    EXPECT_TRUE(second->RootPackage().element());
    EXPECT_EQ(MetaRegistry::getInstance().getRootPackage(second->RootPackage()->getUri()),
              second->RootPackage());
    // A third build finds the second alive and replaces it in turn.
    auto const third = MetaPackageBuildProbe::build();
    EXPECT_FALSE(second->RootPackage().element());
    EXPECT_TRUE(third->Lifeline().element());
}

TEST(PackageRebuild, MissingPrimitiveTypesStopTheBuild) {
    auto& registry = MetaRegistry::getInstance();
    std::u16string const uri = rootUri();
    for (char16_t const* name : {u"UInteger64", u"String", u"UnlimitedNatural", u"Real", u"Integer"}) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        velm::meta::PrimitiveType const removed = registry.unregisterPrimitiveType(name);
        ASSERT_TRUE(removed);
        velm::meta::PrimitiveType const integer = StandardTypes::integerMeta;
        StandardTypes::integerMeta = velm::meta::PrimitiveType();
        try {
            MetaPackageBuildProbe::build();
            ADD_FAILURE() << "the build went on without the type";
        } catch (NoSuchType const& e) {
            auto const& arguments = e.GetBaseMsgIDObj().arguments();
            ASSERT_EQ(arguments.size(), 1u);
            EXPECT_EQ(std::get<std::u16string>(arguments[0]), name);
        }
        EXPECT_FALSE(registry.getRootPackage(uri)) << "no root package is registered by a failed build";
        registry.registerPrimitiveType(removed);
        StandardTypes::integerMeta = integer;
        auto const next = MetaPackageBuildProbe::build();
        EXPECT_EQ(registry.getRootPackage(uri), next->RootPackage()) << "the next build succeeds";
    }
}

TEST(PackageRebuild, TheIntegerTypeIsLookedUpOnce) {
    StandardTypes::integerMeta = velm::meta::PrimitiveType();
    auto const before = velm::meta::hooks::primitiveTypeLookups();
    auto const built = MetaPackageBuildProbe::build();
    EXPECT_EQ(velm::meta::hooks::primitiveTypeLookups() - before, 1u);
    EXPECT_EQ(built->TriggerType()->getUnderlyingType(), StandardTypes::integerMeta);

    auto const again = velm::meta::hooks::primitiveTypeLookups();
    auto const rebuilt = MetaPackageBuildProbe::build();
    EXPECT_EQ(velm::meta::hooks::primitiveTypeLookups(), again) << "a set handle is not looked up again";
}

} // namespace
