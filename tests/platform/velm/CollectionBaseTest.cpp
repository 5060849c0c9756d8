#include "velm/velm.hpp"

#include "tests/support/TestPackage.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/uuid.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

template <class K>
using Raised = foundation::core::except::Exception<K, std::exception, void>;

using velm::ModelElement;

// --- a tiny metamodel: Box { 1 children: containment list of Box; 2 refs: set of Box;
//     derived (index 0): list of Box }, and SubBox, a subclass of Box ------------------------------

struct TestMeta {
    velm::meta::Class box;
    velm::meta::Class subBox;
    velm::meta::Property children;
    velm::meta::Property refs;
    velm::meta::Property derived;
};

TestMeta const& testMeta() {
    static TestMeta const built = [] {
        testsupport::TestPackage p(u"collectionbasetest", u"urn:collectionbasetest");
        TestMeta meta;
        meta.box = p.addClass(u"Box", "collectionbasetest.Box", "6f1b2a3c-0000-4000-8000-000000000001");
        meta.subBox = p.addClass(u"SubBox", "collectionbasetest.SubBox",
                                 "6f1b2a3c-0000-4000-8000-000000000002", meta.box);
        auto property = [&](char16_t const* name, velm::ValueFlags kind, bool containment, bool ordered,
                            std::size_t index, char const* uuid) {
            return p.addProperty(meta.box, name, kind, containment, ordered, false, uuid, index, meta.box);
        };
        meta.children = property(u"children", 2, true, true, 1, "6f1b2a3c-0000-4000-8000-000000000011");
        meta.refs = property(u"refs", 4, false, false, 2, "6f1b2a3c-0000-4000-8000-000000000012");
        meta.derived = property(u"derived", 2, false, true, 0, "6f1b2a3c-0000-4000-8000-000000000013");
        p.commit();
        return meta;
    }();
    return built;
}

// A generic view that counts what reaches it and reports its own end.
struct CountingView : velm::GenericCollectionInterface {
    explicit CountingView(bool& endedFlag)
        : ended(endedFlag) {}
    ~CountingView() override { ended = true; }
    std::uint64_t size() override { return added.size(); }
    void genericAdd(ModelElement const& element) override { added.push_back(element); }
    void genericRemove(ModelElement const& element) override { removed.push_back(element); }
    void genericClear() override {}
    void basicClear() override {}
    bool genericContains(ModelElement const&) override { return false; }

    bool& ended;
    std::vector<ModelElement> added;
    std::vector<ModelElement> removed;
};

// The smallest collection of elements: a vector, changed in one owned-collection operation.
class Boxes : public velm::ReferenceCollection {
public:
    Boxes(ModelElement::Impl* owner, velm::meta::Property const& property)
        : ReferenceCollection(owner, property, nullptr) {}

    velm::meta::Type getCollectionType() const override { return m_property->getType(); }
    bool empty() const override { return m_entries.empty(); }
    std::vector<ModelElement> getAllValues() override { return m_entries; }
    void replaceProxy(ModelElement const&, ModelElement const&) override {}
    void resolveAll() override {}
    void resolveLocal() override {}
    void basicAdd(ModelElement const& element) override {
        m_entries.push_back(element);
        logChange(Undo::Insertion, m_entries.size() - 1, element);
    }
    void basicRemove(ModelElement const& element) override {
        for (std::size_t i = m_entries.size(); i > 0; --i) {
            if (m_entries[i - 1] == element) {
                logChange(Undo::Erasure, i - 1, element);
                m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i - 1));
            }
        }
    }
    void basicClear() override {
        for (auto const& entry : m_entries)
            logChange(Undo::Erasure, 0, entry);
        m_entries.clear();
    }
    void basicCopyValues(ReferenceCollection const* other) override {
        basicClear();
        if (other)
            for (auto const& entry : static_cast<Boxes const*>(other)->m_entries)
                basicAdd(entry);
    }
    bool basicContainsProxyTo(ModelElement const&) const override { return false; }
    void undoChange(Undo kind, std::size_t position, ModelElement const& element) override {
        if (kind == Undo::Insertion)
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(position));
        else if (kind == Undo::Erasure)
            m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(position), element);
    }

    void add(ModelElement const& element, bool commit = true) {
        Operation operation(*this);
        checkCompatibleModel(element.impl());
        modifying();
        basicAdd(element);
        if (commit)
            operation.commit();
    }
    void useView(std::unique_ptr<velm::GenericCollectionInterface> view) {
        setGenericInterface(std::move(view));
    }

    std::vector<ModelElement> const& entries() const noexcept { return m_entries; }
    void assign(std::vector<ModelElement> entries) { m_entries = std::move(entries); }

private:
    std::vector<ModelElement> m_entries;
};

// The old values of a box's collections: copies without owner, handed out as the old values.
class BoxStorage : public ModelElement::Impl::Storage {
public:
    using Storage::Storage;
    velm::Value getOldValue(velm::meta::Property const& property,
                            ModelElement::Impl::ReflectionPrivateTag const& tag) const override {
        Boxes* const copy = property == testMeta().children ? &children
                            : property == testMeta().refs   ? &refs
                                                            : nullptr;
        if (!copy || !isChanged(property->getIndex()))
            return Storage::getOldValue(property, tag);
        velm::Value value{velm::ValueMeta(property)};
        value.m_payload = static_cast<velm::ReferenceCollection*>(copy);
        return value;
    }
    mutable Boxes children{nullptr, testMeta().children};
    mutable Boxes refs{nullptr, testMeta().refs};
};

class BoxImpl : public ModelElement::Impl {
public:
    BoxImpl(velm::Model const& model, velm::meta::Class metaClass)
        : Impl(model, boost::uuids::uuid())
        , m_metaClass(std::move(metaClass))
        , children(this, testMeta().children)
        , refs(this, testMeta().refs)
        , derived(this, testMeta().derived) {}

    velm::meta::Class const& getMetaClass() const override { return m_metaClass; }
    Storage* createStorage() const override { return new BoxStorage(uuid(), getModel(), getMetaClass(), 3); }
    void copyValue(Storage* storage, unsigned long index) const override {
        auto* const record = static_cast<BoxStorage*>(storage);
        if (index == 1)
            record->children.assign(children.entries());
        else if (index == 2)
            record->refs.assign(refs.entries());
        else
            Impl::copyValue(storage, index);
    }
    void copyStateFromStorage(Storage* storage) override {
        Impl::copyStateFromStorage(storage);
        auto* const record = static_cast<BoxStorage*>(storage);
        if (record->isChanged(1))
            children.assign(record->children.entries());
        if (record->isChanged(2))
            refs.assign(record->refs.entries());
    }

    velm::meta::Class m_metaClass;
    Boxes children;
    Boxes refs;
    Boxes derived;
};

ModelElement makeBox(velm::Model const& model, velm::meta::Class const& metaClass = testMeta().box) {
    auto* const impl = new BoxImpl(model, metaClass);
    ModelElement handle(impl);
    impl->notifyCreated();
    return handle;
}

BoxImpl& boxOf(ModelElement const& element) {
    return *static_cast<BoxImpl*>(element.impl());
}

// A model whose listener keeps every change set.
struct ObservedModel {
    ObservedModel()
        : model(velm::Model::create()) {
        listener = model->addListener([this](velm::ChangeSet const& changes) { sets.push_back(changes); });
    }
    ~ObservedModel() { model->removeListener(listener); }

    bool listedAsModified(velm::ChangeSet const& changes, ModelElement const& element,
                          std::size_t index) const {
        return std::any_of(changes.modified.begin(), changes.modified.end(), [&](auto const& modification) {
            return modification.element == element && modification.record->isChanged(index);
        });
    }

    velm::Model model;
    std::size_t listener = 0;
    std::vector<velm::ChangeSet> sets;
};

class CollectionBaseTest : public ::testing::Test {
protected:
    void SetUp() override { testMeta(); }
};

// --- operations and announcements ----------------------------------------------------------------

TEST_F(CollectionBaseTest, OperationIsANestedTransactionReportedByTheOutermostCommit) {
    ObservedModel observed;
    ModelElement const owner = makeBox(observed.model);
    ModelElement const child = makeBox(observed.model);
    observed.sets.clear();

    auto outer = observed.model->beginTransaction(true);
    {
        velm::AbstractOwnedCollection::Operation operation(boxOf(owner).children);
        EXPECT_EQ(observed.model->transactionDepth(), 2U);
        boxOf(owner).children.modifying();
        boxOf(owner).children.basicAdd(child);
        operation.commit();
        EXPECT_EQ(observed.model->transactionDepth(), 1U);
    }
    EXPECT_TRUE(observed.sets.empty()); // pending in the enclosing transaction
    outer.commit();

    ASSERT_EQ(observed.sets.size(), 1U);
    velm::ChangeSet const& changes = observed.sets.front();
    EXPECT_TRUE(observed.listedAsModified(changes, owner, 1));
    EXPECT_FALSE(observed.listedAsModified(changes, owner, 2));
    auto const* const record = dynamic_cast<BoxStorage const*>(changes.modified.front().record.get());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->children.empty()); // the value before the change
    EXPECT_EQ(boxOf(owner).children.entries(), std::vector<ModelElement>{child});
}

TEST_F(CollectionBaseTest, OperationAloneIsTheOutermostTransaction) {
    ObservedModel observed;
    ModelElement const owner = makeBox(observed.model);
    ModelElement const other = makeBox(observed.model);
    observed.sets.clear();

    boxOf(owner).refs.add(other);
    EXPECT_EQ(observed.model->transactionDepth(), 0U);
    ASSERT_EQ(observed.sets.size(), 1U);
    EXPECT_TRUE(observed.listedAsModified(observed.sets.front(), owner, 2));
}

TEST_F(CollectionBaseTest, UncommittedOperationRollsBack) {
    ObservedModel observed;
    ModelElement const owner = makeBox(observed.model);
    ModelElement const first = makeBox(observed.model);
    ModelElement const second = makeBox(observed.model);
    boxOf(owner).children.add(first);
    observed.sets.clear();

    boxOf(owner).children.add(second, /*commit=*/false);
    EXPECT_EQ(boxOf(owner).children.entries(), std::vector<ModelElement>{first});
    EXPECT_EQ(observed.model->transactionDepth(), 0U);
    EXPECT_TRUE(observed.sets.empty());

    // Inside an enclosing transaction only the operation's own change goes.
    auto outer = observed.model->beginTransaction(true);
    boxOf(owner).refs.add(first);
    boxOf(owner).children.add(second, /*commit=*/false);
    EXPECT_EQ(boxOf(owner).children.entries(), std::vector<ModelElement>{first});
    EXPECT_EQ(boxOf(owner).refs.entries(), std::vector<ModelElement>{first});
    outer.commit();
    ASSERT_EQ(observed.sets.size(), 1U);
    EXPECT_TRUE(observed.listedAsModified(observed.sets.front(), owner, 2));
}

TEST_F(CollectionBaseTest, WithoutOwnerOrIndexNothingIsRecorded) {
    ObservedModel observed;
    ModelElement const owner = makeBox(observed.model);
    ModelElement const element = makeBox(observed.model);
    observed.sets.clear();

    // A derived property (index 0) announces nothing.
    {
        auto transaction = observed.model->beginTransaction(true);
        boxOf(owner).derived.add(element);
        transaction.commit();
    }
    EXPECT_TRUE(observed.sets.empty());

    // A collection without owner: the operation is no transaction, commits nothing, undoes nothing.
    Boxes loose(nullptr, testMeta().refs);
    loose.add(element);
    loose.add(element, /*commit=*/false);
    EXPECT_EQ(loose.entries().size(), 2U);
    EXPECT_EQ(observed.model->transactionDepth(), 0U);
    EXPECT_TRUE(observed.sets.empty());
    EXPECT_EQ(loose.resolveProxy(element), element);
    EXPECT_EQ(loose.peekResolveProxy(element), element);
}

// --- model checks ---------------------------------------------------------------------------------

TEST_F(CollectionBaseTest, ContainmentAcrossModelsIsRefusedReferencesAreNot) {
    velm::Model const home = velm::Model::create();
    velm::Model const away = velm::Model::create();
    ModelElement const owner = makeBox(home);
    ModelElement const local = makeBox(home);
    ModelElement const foreign = makeBox(away);
    BoxImpl& box = boxOf(owner);

    EXPECT_TRUE(box.children.isComposite());
    EXPECT_FALSE(box.refs.isComposite());
    EXPECT_THROW(box.children.add(foreign), Raised<velm::messages::CannotCreateCrossModelAssociation>);
    EXPECT_TRUE(box.children.empty());
    EXPECT_EQ(home->transactionDepth(), 0U);

    EXPECT_NO_THROW(box.children.checkCompatibleModel(local.impl()));
    EXPECT_NO_THROW(box.children.checkCompatibleModel(nullptr));
    EXPECT_NO_THROW(box.refs.add(foreign));
    EXPECT_EQ(box.refs.entries(), std::vector<ModelElement>{foreign});

    Boxes loose(nullptr, testMeta().children);
    EXPECT_NO_THROW(loose.checkCompatibleModel(foreign.impl()));
}

// --- contents, generic views, values --------------------------------------------------------------

class Labels : public velm::AbstractPrimitiveCollection {
public:
    using AbstractPrimitiveCollection::AbstractPrimitiveCollection;
    velm::meta::Type getCollectionType() const override { return testMeta().subBox; }
    bool empty() const override { return true; }
    void copyContents(AbstractOwnedCollection const&) override {}
};

TEST_F(CollectionBaseTest, CopyContentsTakesOnlyReferenceCollections) {
    velm::Model const model = velm::Model::create();
    ModelElement const a = makeBox(model);
    ModelElement const b = makeBox(model);
    Boxes source(nullptr, testMeta().refs);
    source.basicAdd(a);
    source.basicAdd(b);
    Boxes target(nullptr, testMeta().refs);
    target.basicAdd(b);

    target.copyContents(source);
    EXPECT_EQ(target.entries(), (std::vector<ModelElement>{a, b}));
    target.copyContents(target);
    EXPECT_EQ(target.entries(), (std::vector<ModelElement>{a, b}));
    EXPECT_EQ(target.getAllValuesAndProxies(), (std::vector<ModelElement>{a, b}));

    Labels const labels(nullptr, testMeta().refs);
    try {
        target.copyContents(labels);
        FAIL() << "copied from a primitive collection";
    } catch (Raised<velm::messages::CannotCastIncompatibleTypes> const& error) {
        auto const& arguments = error.GetBaseMsgIDObj().arguments();
        ASSERT_EQ(arguments.size(), 1U);
        auto const* const name = std::get_if<std::u16string>(&arguments[0]);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(*name, testMeta().subBox->getQualifiedName());
    }
    EXPECT_EQ(target.entries().size(), 2U);
}

TEST_F(CollectionBaseTest, GenericCallsReachTheViewWhichTheCollectionDeletes) {
    velm::Model const model = velm::Model::create();
    ModelElement const element = makeBox(model);
    bool ended = false;
    {
        Boxes boxes(nullptr, testMeta().refs);
        boxes.genericAdd(element); // no view yet: nothing happens
        boxes.genericRemove(element);
        bool firstEnded = false;
        boxes.useView(std::make_unique<CountingView>(firstEnded));
        auto* const view = new CountingView(ended);
        boxes.useView(std::unique_ptr<velm::GenericCollectionInterface>(view));
        EXPECT_TRUE(firstEnded) << "a second view replaces the first";
        EXPECT_EQ(boxes.getGenericInterface(), view);
        boxes.genericAdd(element);
        view->genericEnsureAt(element, 7);
        boxes.genericRemove(element);
        EXPECT_EQ(view->added.size(), 2U);
        EXPECT_EQ(view->removed.size(), 1U);
        EXPECT_TRUE(boxes.entries().empty());
        boxes.basicAddWithProxy(element);
        EXPECT_EQ(boxes.entries().size(), 1U);
        EXPECT_FALSE(ended);
    }
    EXPECT_TRUE(ended);
}

TEST_F(CollectionBaseTest, CollectionValueDescribesTheProperty) {
    struct Case {
        velm::meta::Property property;
        velm::ValueFlags kind;
    };
    for (auto const& c : {Case{testMeta().children, 2}, Case{testMeta().refs, 3}}) {
        velm::Value const value{velm::ValueMeta(c.property)};
        EXPECT_EQ(value.m_kind, c.kind);
        EXPECT_EQ(value.m_property, c.property);
        EXPECT_EQ(value.m_type, velm::meta::Type(testMeta().box));
        EXPECT_EQ(value.m_managed, 1);
        velm::Value const copy(value);
        EXPECT_TRUE(copy.equals(value));
    }
}

// --- queries ---------------------------------------------------------------------------------------

TEST_F(CollectionBaseTest, QueryFindsTheClassOrItsSubclasses) {
    velm::Model const model = velm::Model::create();
    ModelElement const plain = makeBox(model);
    ModelElement const sub = makeBox(model, testMeta().subBox);
    velm::Model const other = velm::Model::create();
    ModelElement const elsewhere = makeBox(other);
    using velm::query::AbstractQuery;
    using Mode = velm::query::SearchClassMatchMode;

    auto sorted = [](std::vector<ModelElement> elements) {
        std::sort(elements.begin(), elements.end(),
                  [](ModelElement const& a, ModelElement const& b) { return a.impl() < b.impl(); });
        return elements;
    };
    EXPECT_EQ(AbstractQuery::elementsOf(model, testMeta().box, Mode::ExactClass),
              std::vector<ModelElement>{plain});
    EXPECT_EQ(AbstractQuery::elementsOf(model, testMeta().subBox, Mode::ExactClass),
              std::vector<ModelElement>{sub});
    EXPECT_EQ(sorted(AbstractQuery::elementsOf(model, testMeta().box, Mode::IncludeSubclasses)),
              sorted({plain, sub}));
    EXPECT_EQ(AbstractQuery::elementsOf(model, testMeta().subBox, Mode::IncludeSubclasses),
              std::vector<ModelElement>{sub});
    EXPECT_TRUE(AbstractQuery::elementsOf(velm::Model(), testMeta().box, Mode::ExactClass).empty());
    EXPECT_THROW(AbstractQuery::elementsOf(model, velm::meta::Class(), Mode::ExactClass),
                 Raised<velm::messages::InvalidValue>);
}

} // namespace
