// Every property of every class, walked from the package's tables: the typed and the reflective
// reads agree, a reflective set is read back, a typed set is read back reflectively, the change
// record of a committed set holds the old value, a rollback restores it exactly, getPropertyByIndex
// names the property, and the PUBLIC_ACCESS answers follow the public flags.

#include "metamodel/PackageTables.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"

#include <velm/velm.hpp>

#include "tests/model/TypedAccess.hpp"
#include "tests/support/ChangeLog.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
namespace tables = sdl::metamodel;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
using testsupport::Raised;
using velm::ModelElement;

using testsupport::package;

using testsupport::as;

// A bare element of the class through its builder.
ModelElement make(velm::Model const& model, velm::meta::Class const& c) {
    auto const factory = velm::meta::MetaRegistry::getInstance().getBuilderFactory(c);
    return factory(model)->create({});
}

// A new element of the first concrete class that conforms to `type`.
ModelElement makeOf(velm::Model const& model, velm::meta::Type const& type) {
    for (auto const& row : tables::classes) {
        auto const c = as<velm::meta::Class>(package().element(row.position));
        if (!row.isAbstract && c->conformsTo(type))
            return make(model, c);
    }
    ADD_FAILURE() << "no concrete class conforms to the type";
    return {};
}

bool isClass(velm::meta::Property const& p) {
    return dynamic_cast<velm::meta::ClassImpl const*>(p->getType().elementImpl());
}

// Equal payloads; elements by identity.
bool same(velm::Value const& a, velm::Value const& b) {
    if (a.m_kind >= 2 || b.m_kind >= 2)
        return a.m_payload == b.m_payload;
    auto const* ea = static_cast<ModelElement const*>(a.m_payload);
    auto const* eb = static_cast<ModelElement const*>(b.m_payload);
    if (a.m_type && dynamic_cast<velm::meta::ClassImpl const*>(a.m_type.elementImpl()))
        return (ea ? ea->impl() : nullptr) == (eb ? eb->impl() : nullptr);
    return a.equals(b);
}

// A value of the property's type that differs from `current`, or an empty value where none is made.
velm::Value another(velm::Model const& model, velm::meta::Property const& p, velm::Value const& current) {
    velm::meta::Type const type = p->getType();
    if (isClass(p))
        return velm::Value::createElementValue<ModelElement>(p, makeOf(model, type));
    if (auto const* e = dynamic_cast<velm::meta::EnumImpl const*>(type.elementImpl())) {
        for (auto const& [name, literal] : e->getLiterals()) {
            velm::Value v(type, static_cast<unsigned long>(static_cast<std::int64_t>(literal->getValue())),
                          1);
            if (!same(v, current))
                return v;
        }
    }
    std::u16string const name = type->getName();
    if (name == u"String")
        return velm::Value(type, std::u16string(u"changed"), 1);
    if (name == u"UInteger64")
        return velm::Value(type, 7ul, 1);
    if (name == u"UnlimitedNatural")
        return velm::Value(type, 7u, 1);
    return velm::Value(type, 2.5, 1);
}

struct Case {
    tables::ClassRow const* c;
    tables::PropertyRow const* p;
    sdl::typedaccess::Entry const* typed; // the class's typed accessors of the property
};

sdl::typedaccess::Entry const* typedAccess(tables::ClassRow const& c, tables::PropertyRow const& p) {
    for (auto const& entry : sdl::typedaccess::entries) {
        if (entry.className == c.name && entry.property == p.position)
            return &entry;
    }
    return nullptr;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (auto const& c : tables::classes) {
        if (c.isAbstract)
            continue;
        // The class and its superclasses; a superclass is named by its table position.
        for (std::size_t at = c.position;;) {
            std::size_t row = 0;
            while (tables::classes[row].position != at)
                ++row;
            auto const& level = tables::classes[row];
            for (std::size_t i = 0; i < level.propertyCount; ++i) {
                auto const& p = tables::properties[level.firstProperty + i];
                all.push_back({&c, &p, typedAccess(c, p)});
            }
            if (level.superclass == tables::none)
                break;
            at = level.superclass;
        }
    }
    return all;
}

std::string label(Case const& k) {
    std::u16string const text = std::u16string(k.c->name) + u"." + std::u16string(k.p->name);
    return std::string(text.begin(), text.end());
}

using ChangeLog = testsupport::ChangeLog;

// A derived neighbour (`next`, `previous`) of a fragment that stands in a list, between an operand's
// head and tail: the typed and reflective reads agree, and a reflective write is a list insert, refused
// for a fragment that is listed already.
void checkNeighbour(Case const& k, velm::Model const& model, ModelElement::Impl& x,
                    velm::meta::Property const& p) {
    sdl::Operand const operand = sdl::Operand::create(model, {});
    operand->initialize();
    sdl::OperandHeadFragment const head = operand->getHeadFragment();
    sdl::Fragment const self(static_cast<sdl::Fragment::Impl*>(&x));
    head->setNext(self);
    velm::Value const neighbour = x.getPropertyValue(p, Tag::FULL_ACCESS);
    ASSERT_NE(neighbour.m_payload, nullptr);
    EXPECT_TRUE(x.hasPropertyValue(p, Tag::PUBLIC_ACCESS));
    EXPECT_TRUE(k.typed->agrees(x, neighbour)) << "typed and reflective reads agree in a list";
    ModelElement const expected =
        p == package().Fragment_next() ? ModelElement(operand->getTailFragment()) : ModelElement(head);
    EXPECT_EQ(neighbour.getValue<ModelElement>().impl(), expected.impl());
    EXPECT_THROW(
        x.setPropertyValue(p, velm::Value::createElementValue<ModelElement>(p, head), Tag::FULL_ACCESS),
        std::runtime_error);
    EXPECT_EQ(x.getPropertyValue(p, Tag::FULL_ACCESS).getValue<ModelElement>().impl(), expected.impl());
}

// One property of one class; a failed assertion ends this case only.
void check(Case const& k) {
    {
        SCOPED_TRACE(label(k));
        velm::Model const model = velm::Model::create();
        auto const c = as<velm::meta::Class>(package().element(k.c->position));
        auto const p = as<velm::meta::Property>(package().element(k.p->position));
        ModelElement const element = make(model, c);
        ASSERT_TRUE(element);
        ModelElement::Impl& x = *element.impl();
        EXPECT_EQ(x.getPropertyByIndex(k.c->builderSlots), velm::meta::Property()) << "past the last index";

        // The PUBLIC_ACCESS answers: a hidden accessor reads as the framework base, a hidden mutator
        // writes as the framework base (which refuses).
        if (!k.p->isPublicAccessor) {
            EXPECT_FALSE(x.hasPropertyValue(p, Tag::PUBLIC_ACCESS));
            EXPECT_EQ(x.getPropertyValue(p, Tag::PUBLIC_ACCESS).m_payload, nullptr);
        }
        if (!k.p->isPublicMutator && !k.p->isDerived) {
            EXPECT_THROW(x.setPropertyValue(p, x.getPropertyValue(p, Tag::FULL_ACCESS), Tag::PUBLIC_ACCESS),
                         Raised<velm::messages::InvalidValue>);
        }

        velm::Value const before = x.getPropertyValue(p, Tag::FULL_ACCESS);
        ASSERT_NE(k.typed, nullptr) << "no typed accessors";
        EXPECT_TRUE(k.typed->agrees(x, before)) << "typed and reflective reads agree on a new element";
        if (k.p->isDerived) {
            EXPECT_FALSE(x.hasPropertyValue(p, Tag::FULL_ACCESS));
            checkNeighbour(k, model, x, p);
            return;
        }
        EXPECT_EQ(x.getPropertyByIndex(k.p->index), p);
        if (k.p->valueKind != 1) {
            // A many-valued property reads as its live collection and is written through it.
            EXPECT_EQ(before.m_kind, k.p->isOrdered ? 2 : 3);
            EXPECT_NE(before.m_payload, nullptr);
            EXPECT_FALSE(x.hasPropertyValue(p, Tag::FULL_ACCESS));
            EXPECT_THROW(x.setPropertyValue(p, before, Tag::FULL_ACCESS),
                         Raised<velm::messages::InvalidValue>);
            return;
        }
        EXPECT_EQ(x.hasPropertyValue(p, Tag::FULL_ACCESS), !isClass(p)) << "attributes always have a value";
        velm::Value const next = another(model, p, before);

        {
            auto rolledBack = model->beginTransaction(false);
            x.setPropertyValue(p, next, Tag::FULL_ACCESS);
            EXPECT_TRUE(same(x.getPropertyValue(p, Tag::FULL_ACCESS), next));
            EXPECT_TRUE(k.typed->agrees(x, next)) << "typed and reflective reads agree after a set";
        }
        EXPECT_TRUE(k.typed->agrees(x, before)) << "typed and reflective reads agree after a rollback";
        EXPECT_TRUE(same(x.getPropertyValue(p, Tag::FULL_ACCESS), before)) << "a rollback restores the value";

        ChangeLog log(model);
        {
            auto committed = model->beginTransaction(false);
            x.setPropertyValue(p, next, Tag::FULL_ACCESS);
            committed.commit();
        }
        EXPECT_TRUE(same(x.getPropertyValue(p, Tag::FULL_ACCESS), next));
        EXPECT_TRUE(x.hasPropertyValue(p, Tag::FULL_ACCESS));
        ASSERT_EQ(log.sets.size(), 1u);
        bool recorded = false;
        for (auto const& [changed, record] : log.sets[0].modified) {
            if (changed.impl() != element.impl())
                continue;
            recorded = record->isChanged(k.p->index);
            EXPECT_TRUE(same(record->getOldValue(p, Tag::FULL_ACCESS), before));
        }
        EXPECT_TRUE(recorded);

        // The typed setter's write, back to the first value, is what the reflective read answers.
        ASSERT_NE(k.typed->set, nullptr) << "no typed setter";
        k.typed->set(x, before);
        EXPECT_TRUE(same(x.getPropertyValue(p, Tag::FULL_ACCESS), before)) << "a typed set reads back";
        EXPECT_TRUE(k.typed->agrees(x, before));
    }
}

TEST(Properties, EveryPropertyOfEveryClassIsReadWrittenRecordedAndRolledBack) {
    std::vector<Case> const all = cases();
    ASSERT_GT(all.size(), 57u);
    EXPECT_EQ(all.size(), std::size(sdl::typedaccess::entries)) << "one typed entry per class and property";
    for (Case const& k : all)
        check(k);
}

} // namespace

namespace {

// An element that outlived its model is cut loose: each kind of setter refuses with "InvalidValue"
// and leaves the element and the target of a live model as they were.
TEST(Properties, AnElementWhoseModelIsGoneRefusesItsSetters) {
    velm::Model const live = velm::Model::create();
    sdl::MessageEnd const neighbour = sdl::MessageEnd::create(live, {});
    sdl::Operand const operand = sdl::Operand::create(live, {});
    sdl::Lifeline const container = sdl::Lifeline::create(live, {});
    sdl::Lifeline lifeline;
    sdl::MessageEnd end;
    sdl::MessageDefinition definition;
    {
        velm::Model const gone = velm::Model::create();
        lifeline = sdl::Lifeline::create(gone, {});
        end = sdl::MessageEnd::create(gone, {});
        definition = sdl::MessageDefinition::create(gone, {});
    }
    sdl::MessageType const type = definition->getDefinitionType();
    struct Setter {
        char const* what;
        std::function<void()> set;
    };
    Setter const setters[] = {
        {"attribute", [&] { lifeline->setName(u"renamed"); }},
        {"enumeration",
         [&] {
             definition->setDefinitionType(type == sdl::MessageType::SIGNAL ? sdl::MessageType::MESSAGE
                                                                            : sdl::MessageType::SIGNAL);
         }},
        {"plain reference", [&] { end->setParent(operand); }},
        {"reference with an opposite", [&] { end->setPreviousImpl(neighbour); }},
        {"container reference", [&] { lifeline->setParent(container); }},
    };
    for (Setter const& c : setters) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.set(), Raised<velm::messages::InvalidValue>);
    }
    EXPECT_EQ(lifeline->getName(), u"");
    EXPECT_EQ(definition->getDefinitionType(), type);
    EXPECT_FALSE(end->hasParent() || end->hasPreviousImpl());
    EXPECT_FALSE(neighbour->hasNextImpl());
    EXPECT_FALSE(lifeline->hasParent());
    EXPECT_FALSE(container->hasChildren());
}

} // namespace
