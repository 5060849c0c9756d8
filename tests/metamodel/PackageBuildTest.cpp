// The package as built in the framework's registry, compared entry by entry with the description.

#include "metamodel/PackageTables.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include <fl/i18n/convert.hpp>

#include <boost/uuid/uuid_io.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace sdl = sequencediagram::lang::syntax;
namespace tables = sdl::metamodel;
using sdl::MetaPackageSequencediagram_lang_syntax;
using namespace velm::meta;

namespace {

template <class H>
H as(Element const& handle) {
    return H(dynamic_cast<typename H::Impl*>(handle.elementImpl()));
}

std::string text(boost::uuids::uuid const& uuid) {
    return boost::uuids::to_string(uuid);
}

std::string text(tables::UuidBytes const& bytes) {
    boost::uuids::uuid uuid{};
    std::copy(bytes.begin(), bytes.end(), uuid.begin());
    return text(uuid);
}

MetaPackageSequencediagram_lang_syntax& package() {
    return *MetaPackageSequencediagram_lang_syntax::getInstance();
}

Type typeOf(tables::TypeRef const& ref) {
    if (ref.kind == tables::TypeKind::Primitive)
        return MetaRegistry::getInstance().getType(std::u16string(ref.primitiveName));
    return as<Type>(package().element(ref.position));
}

} // namespace

TEST(PackageBuild, EveryPositionIsFilledWithItsKind) {
    for (std::size_t position = 0; position < sdl::position::count; ++position)
        EXPECT_TRUE(package().element(position)) << "position " << position;
    EXPECT_FALSE(package().element(sdl::position::count));
    EXPECT_EQ(MetaPackageSequencediagram_lang_syntax::getInstance(), &package());
    EXPECT_EQ(sdl::Interaction::metaClass(), package().element(45));
    EXPECT_EQ(sdl::Lifeline::metaClass(), package().element(53));
    EXPECT_EQ(&sdl::Lifeline::metaClass(), &sdl::Lifeline::metaClass());
}

TEST(PackageBuild, PackagesNestUnderTheRoot) {
    auto& p = package();
    EXPECT_EQ(text(p.RootPackage()->uuid()), std::string(tables::packageUuidText));
    EXPECT_EQ(p.RootPackage()->getName(), u"");
    EXPECT_TRUE(p.RootPackage()->getUri().ends_with(u"/velm/sequencediagram_lang_syntax/1.1"));
    EXPECT_EQ(p.Package_sequencediagram()->getParentPackage(), p.RootPackage());
    EXPECT_EQ(p.Package_lang()->getParentPackage(), p.Package_sequencediagram());
    EXPECT_EQ(p.Package_syntax()->getParentPackage(), p.Package_lang());
    EXPECT_EQ(p.Package_syntax()->getUri(), p.RootPackage()->getUri() + u"/sequencediagram.lang.syntax");
    EXPECT_EQ(MetaRegistry::getInstance().getRootPackage(p.RootPackage()->getUri()), p.RootPackage());
}

TEST(PackageBuild, ClassesMatchTheDescription) {
    for (auto const& row : tables::classes) {
        std::string const name = fl::i18n::ustring_to_utf8(row.name);
        SCOPED_TRACE(name);
        Class const c = as<Class>(package().element(row.position));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->getName(), row.name);
        EXPECT_EQ(c->getDottedName(), row.dottedName);
        EXPECT_EQ(c->getQualifiedName(), fl::i18n::to_ustring(row.dottedName));
        EXPECT_EQ(c->isAbstract(), row.isAbstract);
        EXPECT_EQ(text(c->uuid()), row.uuid);
        EXPECT_EQ(c->getOwningPackage(), package().Package_syntax());
        Class const expected = row.superclass == tables::none ? velm::ModelElement::metaClass()
                                                              : as<Class>(package().element(row.superclass));
        EXPECT_EQ(c->getSuperclass(), expected);
        EXPECT_EQ(c->getOwnedProperties().size(), row.propertyCount);
        EXPECT_EQ(c->getOwnedOperations().size(), row.operationCount);
    }
}

TEST(PackageBuild, PropertiesMatchTheDescription) {
    for (auto const& row : tables::properties) {
        Property const p = as<Property>(package().element(row.position));
        ASSERT_TRUE(p);
        SCOPED_TRACE(fl::i18n::ustring_to_utf8(p->getName()));
        EXPECT_EQ(p->getName(), row.name);
        EXPECT_EQ(text(p->uuid()), row.uuid);
        EXPECT_EQ(p->getValueKind(), static_cast<velm::ValueFlags>(row.valueKind));
        EXPECT_EQ(p->isContainment(), row.isContainment);
        EXPECT_EQ(p->isDerived(), row.isDerived);
        EXPECT_EQ(p->isOrdered(), row.isOrdered);
        EXPECT_EQ(p->isUnique(), row.isUnique);
        EXPECT_EQ(p->isTransient(), row.isTransient);
        EXPECT_EQ(p->isPublicAccessor(), row.isPublicAccessor);
        EXPECT_EQ(p->isPublicMutator(), row.isPublicMutator);
        EXPECT_TRUE(p->isQualificationUnique());
        EXPECT_EQ(p->getIndex(), row.index);
        EXPECT_EQ(p->hasDefaultValue(), row.defaultKind != tables::DefaultKind::None);
        if (row.defaultKind == tables::DefaultKind::Text) {
            ASSERT_TRUE(p->getDefaultValue());
            EXPECT_EQ(*p->getDefaultValue(), row.defaultText);
        } else {
            EXPECT_FALSE(p->getDefaultValue());
        }
        EXPECT_EQ(p->getType(), typeOf(row.type));
        EXPECT_TRUE(p->getType());
        EXPECT_EQ(p->getOwningType(), package().element(row.owner));
        Property const opposite =
            row.opposite == tables::none ? Property() : as<Property>(package().element(row.opposite));
        EXPECT_EQ(p->getOpposite(), opposite);
    }
}

TEST(PackageBuild, OperationsArgumentsAndEnumerationsMatchTheDescription) {
    for (auto const& row : tables::operations) {
        Operation const o = as<Operation>(package().element(row.position));
        ASSERT_TRUE(o);
        EXPECT_EQ(o->getName(), row.name);
        EXPECT_EQ(text(o->uuid()), text(row.uuid));
        EXPECT_EQ(o->getOwningType(), package().element(row.owner));
        EXPECT_FALSE(o->isAbstract());
        EXPECT_FALSE(o->isStatic());
        EXPECT_TRUE(o->isPublic());
        EXPECT_FALSE(o->isEvent());
        EXPECT_NE(o->getInvoker(), nullptr);
        EXPECT_EQ(static_cast<bool>(o->getType()), row.hasResult);
        if (row.hasResult) {
            EXPECT_EQ(o->getType(), typeOf(row.result));
            EXPECT_EQ(o->getLower(), row.lower);
            EXPECT_EQ(o->getUpper(), row.upper);
        }
        EXPECT_EQ(o->getArguments().size(), row.argumentCount);
    }
    for (auto const& row : tables::arguments) {
        Argument const a = as<Argument>(package().element(row.position));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->getName(), row.name);
        EXPECT_EQ(text(a->uuid()), text(row.uuid));
        EXPECT_EQ(a->getType(), typeOf(row.type));
        EXPECT_EQ(a->getOperation(), package().element(row.operation));
        EXPECT_TRUE(a->isInput());
        EXPECT_EQ(a->getLower(), row.lower);
        EXPECT_EQ(a->getUpper(), row.upper);
    }
    for (auto const& row : tables::enumerations) {
        Enum const e = as<Enum>(package().element(row.position));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->getName(), row.name);
        EXPECT_EQ(text(e->uuid()), row.uuid);
        EXPECT_EQ(e->getOwningPackage(), package().Package_syntax());
        EXPECT_EQ(e->getUnderlyingType(), StandardTypes::integerMeta);
        EXPECT_TRUE(e->getUnderlyingType());
        EXPECT_EQ(e->getLiterals().size(), row.literalCount);
        EXPECT_EQ(MetaRegistry::getInstance().getType(fl::i18n::to_ustring(row.dottedName)), e);
    }
    for (auto const& row : tables::literals) {
        EnumLiteral const l = as<EnumLiteral>(package().element(row.position));
        ASSERT_TRUE(l);
        EXPECT_EQ(l->getName(), row.name);
        EXPECT_EQ(l->getValue(), row.value);
        EXPECT_EQ(text(l->uuid()), row.uuid);
        EXPECT_EQ(l->getParentEnum(), package().element(row.enumeration));
        EXPECT_FALSE(l->getPublicId());
    }
    EXPECT_EQ(package().UInteger64(), MetaRegistry::getInstance().getPrimitiveType(u"UInteger64"));
}

TEST(PackageBuild, TypesAreRegisteredInOrderWithTheirNamesAndFactories) {
    auto& registry = MetaRegistry::getInstance();
    std::vector<Type> ours;
    for (auto const& type : registry.getRegisteredTypes())
        if (type->getOwningPackage() == package().Package_syntax())
            ours.push_back(type);
    ASSERT_EQ(ours.size(), 55u);
    for (std::size_t i = 0; i < tables::classes.size(); ++i) {
        auto const& row = tables::classes[i];
        EXPECT_EQ(ours[i], package().element(row.position));
        EXPECT_EQ(registry.getTypeNames(ours[i]),
                  (std::vector<std::string>{std::string(row.scopedName), std::string(row.dottedName), ""}));
        EXPECT_NE(registry.getCollectionFactory(ours[i]), nullptr);
        EXPECT_EQ(registry.getBuilderFactory(ours[i]) != nullptr, !row.isAbstract);
    }
    for (std::size_t i = 0; i < tables::enumerations.size(); ++i) {
        auto const& row = tables::enumerations[i];
        Type const type = ours[tables::classes.size() + i];
        EXPECT_EQ(type, package().element(row.position));
        EXPECT_EQ(registry.getTypeNames(type),
                  (std::vector<std::string>{std::string(row.scopedName), std::string(row.dottedName), ""}));
        EXPECT_NE(registry.getCollectionFactory(type), nullptr);
        EXPECT_EQ(registry.getBuilderFactory(type), nullptr);
        EXPECT_EQ(PropertySerializerRegistry::getInstance().getKeys(type),
                  (std::vector<std::string>{"", "ID", "PublicID"}));
    }
}
