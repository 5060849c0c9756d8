#pragma once

// A tiny metamodel for the framework's own tests:
//   Node (root class)  1 label: String          4 items: containment list of Item
//                      2 child: Node, containment, opposite 3
//                      3 parent: Node, container reference (opposite of child)
//                      5 buddy: Node, plain reference
//   Item (root class)  1 value: String
// Its accessors and change records are written by hand on purpose. The framework is tested on its own,
// without the library, whose model/anatomy holds the rules per property kind (and needs the library's
// values); so the records here do only what these tests observe of the framework: they copy and put
// back every property, hand out the old items, and drop a label, child, buddy or value that ended as
// it began, so that trimming shows.

#include "tests/support/ChangeLog.hpp"
#include "velm/velm.hpp"

#include <memory>
#include <string>
#include <vector>

namespace testmm {

struct Meta {
    velm::meta::Package package;
    velm::meta::Class node;
    velm::meta::Property label, child, parent, items, buddy;
    velm::meta::Class item;
    velm::meta::Property value;
};

// Builds the metamodel in the registry once per process.
Meta const& meta();

// An ordered list of elements without opposite, kept the simplest way.
class List : public velm::ReferenceCollection {
public:
    List(velm::ModelElement::Impl* owner, velm::meta::Property const& property);
    ~List() override;

    velm::meta::Type getCollectionType() const override;
    bool empty() const override { return m_entries.empty(); }
    std::vector<velm::ModelElement> getAllValues() override { return m_entries; }
    std::vector<velm::ModelElement> getAllValuesAndProxies() const override { return m_entries; }
    void replaceProxy(velm::ModelElement const&, velm::ModelElement const&) override {}
    void resolveAll() override {}
    void resolveLocal() override {}
    void basicAdd(velm::ModelElement const& element) override;
    void basicRemove(velm::ModelElement const& element) override;
    void basicClear() override;
    void basicCopyValues(velm::ReferenceCollection const* other) override;
    bool basicContainsProxyTo(velm::ModelElement const&) const override { return false; }
    void undoChange(Undo kind, std::size_t position, velm::ModelElement const& element) override;

    // Appends with the container link, in one owned-collection operation.
    void add(velm::ModelElement const& element);
    void remove(velm::ModelElement const& element);
    std::vector<velm::ModelElement> const& entries() const noexcept { return m_entries; }

private:
    // The typed change of add, for every element that the one-step entry leaves.
    void addTyped(velm::ModelElement const& element);

    std::vector<velm::ModelElement> m_entries;
};

class Node : public velm::ModelElement {
public:
    class Impl;
    Node() = default;
    explicit Node(Impl* impl);
    Impl* get() const;
    Impl* operator->() const { return get(); }
    static Node create(velm::Model const& model, boost::uuids::uuid const& uuid = {});
};

class Item : public velm::ModelElement {
public:
    class Impl;
    Item() = default;
    explicit Item(Impl* impl);
    Impl* get() const;
    Impl* operator->() const { return get(); }
    static Item create(velm::Model const& model, boost::uuids::uuid const& uuid = {});
};

class Node::Impl : public velm::ModelElement::Impl {
public:
    class Storage;
    Impl(velm::Model const& model, boost::uuids::uuid const& uuid);
    Impl(velm::ModelElement::Builder& builder, boost::uuids::uuid const& uuid);
    ~Impl() override;

    velm::meta::Class const& getMetaClass() const override { return meta().node; }

    std::u16string const& getLabel() const { return m_label; }
    void setLabel(std::u16string const& label);
    Node getChild() const { return m_child; }
    void setChild(Node const& child);
    Node getParent() const;
    void setParent(Node const& parent);
    Node getBuddy() const { return m_buddy; }
    void setBuddy(Node const& buddy);
    List& getItemsMutable() { return *m_items; }
    List const& getItems() const { return *m_items; }

    void doDestroy(bool first, bool second) override;
    void inverseAdd(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void inverseRemove(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void basicDisassociateAll() override;
    velm::ModelElement::Impl::Storage* createStorage() const override;
    void copyValue(velm::ModelElement::Impl::Storage* storage, unsigned long index) const override;
    void copyStateFromStorage(velm::ModelElement::Impl::Storage* storage) override;
    velm::meta::Property getPropertyByIndex(unsigned long index) const override;

private:
    void basicSetParent(Node const& parent);

    std::u16string m_label;
    Node m_child;
    Node m_buddy;
    std::unique_ptr<List> m_items;
};

// The record of a node: its old label, child, buddy and items.
class Node::Impl::Storage : public velm::ModelElement::Impl::Storage {
public:
    using velm::ModelElement::Impl::Storage::Storage;
    void revertUnchanged(velm::ModelElement::Impl* element) override {
        auto* node = static_cast<Node::Impl*>(element);
        if (isChanged(1) && label == node->m_label)
            setChanged(1, false);
        if (isChanged(2) && child.impl() == node->m_child.impl())
            setChanged(2, false);
        if (isChanged(5) && buddy.impl() == node->m_buddy.impl())
            setChanged(5, false);
        velm::ModelElement::Impl::Storage::revertUnchanged(element);
    }
    // The old items: the record's own copy, made empty when the record holds none.
    velm::Value getOldValue(velm::meta::Property const& property,
                            ReflectionPrivateTag const& tag) const override {
        if (property != meta().items || !isChanged(4))
            return velm::ModelElement::Impl::Storage::getOldValue(property, tag);
        if (!items)
            items = std::make_unique<List>(nullptr, meta().items);
        velm::Value value{velm::ValueMeta(property)};
        value.m_payload = static_cast<velm::ReferenceCollection*>(items.get());
        return value;
    }
    std::u16string label;
    Node child;
    Node buddy;
    mutable std::unique_ptr<List> items;
};

class Item::Impl : public velm::ModelElement::Impl {
public:
    class Storage;
    Impl(velm::Model const& model, boost::uuids::uuid const& uuid);
    Impl(velm::ModelElement::Builder& builder, boost::uuids::uuid const& uuid);

    velm::meta::Class const& getMetaClass() const override { return meta().item; }

    std::u16string const& getValue() const { return m_value; }
    void setValue(std::u16string const& value);
    // The value put back by a rollback: nothing is announced.
    void setValueUnrecorded(std::u16string&& value) { m_value = std::move(value); }

    velm::ModelElement::Impl::Storage* createStorage() const override;
    void copyValue(velm::ModelElement::Impl::Storage* storage, unsigned long index) const override;
    void copyStateFromStorage(velm::ModelElement::Impl::Storage* storage) override;
    // The value is kept by the undo log alone; a record is made only for a change set.
    bool saveValue(unsigned long index, velm::SavedValue& slot) const override;
    velm::meta::Property getPropertyByIndex(unsigned long index) const override;

private:
    std::u16string m_value;
};

// The record of an item, made only for a change set: its old value.
class Item::Impl::Storage : public velm::ModelElement::Impl::Storage {
public:
    using velm::ModelElement::Impl::Storage::Storage;
    void revertUnchanged(velm::ModelElement::Impl* element) override {
        if (isChanged(1) && value == static_cast<Item::Impl*>(element)->m_value)
            setChanged(1, false);
        velm::ModelElement::Impl::Storage::revertUnchanged(element);
    }
    std::u16string value;
};

using ChangeLog = testsupport::ChangeLog;

} // namespace testmm
