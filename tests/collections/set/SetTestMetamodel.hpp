#pragma once

// A tiny metamodel for the tests of the unordered element sets, written the way the model classes
// are:
//   Box (root class)  1 children: set of Box, containment, opposite 2   (like Lifeline.children)
//                     2 parent: Box, container reference (opposite of children)
//                     3 owned: set of Box, containment, no opposite   (like Interaction.ownedLifelines)
//                     4 refs: set of Box, plain reference, no opposite
//   Tag (root class)  no properties: an element of a class that no Box set takes
// Tests reach into the upkeep and the reads through hooks, run first by Box's inverseAdd,
// inverseRemove and getPropertyValue.

#include "collections/set/UnorderedElementSet.hpp"

#include <velm/velm.hpp>

#include <functional>
#include <memory>

namespace settest {

struct Meta {
    velm::meta::Package package;
    velm::meta::Class box, tag;
    velm::meta::Property children, parent, owned, refs;
};

// Builds the metamodel in the registry once per process.
Meta const& meta();

class Box : public velm::ModelElement {
public:
    class Impl;
    Box() = default;
    explicit Box(Impl* impl);
    Impl* get() const;
    Impl* operator->() const { return get(); }
    static velm::meta::Class const& metaClass() { return meta().box; }
    static Box create(velm::Model const& model, boost::uuids::uuid const& uuid = {});
};

using BoxSet = velm::UnorderedElementSet<Box>;

class Box::Impl : public velm::ModelElement::Impl {
public:
    class Storage;
    Impl(velm::Model const& model, boost::uuids::uuid const& uuid);
    ~Impl() override;

    velm::meta::Class const& getMetaClass() const override { return meta().box; }

    BoxSet& children() { return *m_children; }
    BoxSet& owned() { return *m_owned; }
    BoxSet& refs() { return *m_refs; }
    Box getParent() const;

    bool hasPropertyValue(velm::meta::Property const& property,
                          ReflectionPrivateTag const& tag) const override;
    velm::Value getPropertyValue(velm::meta::Property const& property,
                                 ReflectionPrivateTag const& tag) const override;
    void doDestroy(bool first, bool second) override;
    void inverseAdd(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void inverseRemove(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void basicDisassociateAll() override;
    velm::ModelElement::Impl::Storage* createStorage() const override;
    void copyValue(velm::ModelElement::Impl::Storage* storage, unsigned long index) const override;
    void copyStateFromStorage(velm::ModelElement::Impl::Storage* storage) override;
    velm::meta::Property getPropertyByIndex(unsigned long index) const override;

private:
    BoxSet* setOf(unsigned long index) const;

    std::unique_ptr<BoxSet> m_children;
    std::unique_ptr<BoxSet> m_owned;
    std::unique_ptr<BoxSet> m_refs;
};

class Tag : public velm::ModelElement {
public:
    class Impl;
    Tag() = default;
    explicit Tag(Impl* impl);
    static velm::meta::Class const& metaClass() { return meta().tag; }
    static Tag create(velm::Model const& model);
};

class Tag::Impl : public velm::ModelElement::Impl {
public:
    using velm::ModelElement::Impl::Impl;
    velm::meta::Class const& getMetaClass() const override { return meta().tag; }
};

inline Box::Box(Impl* impl)
    : ModelElement(impl) {}
inline Box::Impl* Box::get() const {
    return static_cast<Impl*>(m_impl);
}
inline Tag::Tag(Impl* impl)
    : ModelElement(impl) {}

// Run at the start of Box's inverseAdd and inverseRemove (self, other, property) when set.
struct Hooks {
    std::function<void(Box::Impl&, velm::ModelElement const&, velm::meta::Property const&)> onInverseAdd;
    std::function<void(Box::Impl&, velm::ModelElement const&, velm::meta::Property const&)> onInverseRemove;
    // Run at the start of Box's getPropertyValue (self, property).
    std::function<void(Box::Impl&, velm::meta::Property const&)> onRead;
};
Hooks& hooks();

// Collects the change sets that a model's listeners receive.
struct ChangeLog {
    explicit ChangeLog(velm::Model const& model);
    ~ChangeLog();
    ChangeLog(ChangeLog const&) = delete;
    ChangeLog& operator=(ChangeLog const&) = delete;
    velm::Model model;
    std::size_t id;
    std::vector<velm::ChangeSet> sets;
};

} // namespace settest
