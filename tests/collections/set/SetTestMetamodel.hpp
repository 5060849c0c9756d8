#pragma once

// A tiny metamodel for the tests of the unordered element sets, written the way the model classes
// are:
//   Box (root class)  1 children: set of Box, containment, opposite 2   (like Lifeline.children)
//                     2 parent: Box, container reference (opposite of children)
//                     3 owned: set of Box, containment, no opposite   (like Interaction.ownedLifelines)
//                     4 refs: set of Box, plain reference, no opposite
//   Tag (root class)  no properties: an element of a class that no Box set takes
// Box is built on the same slots as the model classes. Tests reach into the upkeep and the reads
// through hooks, run first by Box's inverseAdd, inverseRemove and getPropertyValue.

#include "model/anatomy/Destruction.hpp"
#include "model/anatomy/SlotsElement.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"
#include "tests/support/ChangeLog.hpp"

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

namespace anatomy = sequencediagram::lang::syntax::anatomy;

// Box's reflective chain, upkeep and change record run on the slots of its level (below); the hooks
// run before them.
class Box::Impl : public anatomy::SlotsElement<Box::Impl, velm::ModelElement::Impl> {
public:
    class Storage;
    struct Level;
    struct Teardown;
    Impl(velm::Model const& model, boost::uuids::uuid const& uuid);

    velm::meta::Class const& getMetaClass() const override { return meta().box; }

    BoxSet& children() { return *m_children; }
    BoxSet& owned() { return *m_owned; }
    BoxSet& refs() { return *m_refs; }
    Box getParent() const;

    velm::Value getPropertyValue(velm::meta::Property const& property,
                                 ReflectionPrivateTag const& tag) const override;
    void doDestroy(bool first, bool second) override;
    void inverseAdd(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void inverseRemove(velm::ModelElement const& other, velm::meta::Property const& property) override;

private:
    std::unique_ptr<BoxSet> m_children;
    std::unique_ptr<BoxSet> m_owned;
    std::unique_ptr<BoxSet> m_refs;
};

// The old values of Box: detached copies of the sets (none for a set that was empty) and, through
// the framework's part, the old container.
class Box::Impl::Storage : public anatomy::SlotsRecord<Box::Impl, velm::ModelElement::Impl> {
public:
    using SlotsRecord::SlotsRecord;
    std::shared_ptr<BoxSet> m_children, m_owned, m_refs;
};

struct Box::Impl::Level {
    static velm::meta::Property const& p_children() { return meta().children; }
    static velm::meta::Property const& p_parent() { return meta().parent; }
    static velm::meta::Property const& p_owned() { return meta().owned; }
    static velm::meta::Property const& p_refs() { return meta().refs; }
    static BoxSet* make_children(velm::ModelElement::Impl* owner) {
        return new BoxSet(owner, meta().children, meta().parent.get());
    }
    static BoxSet* make_owned(velm::ModelElement::Impl* owner) {
        return new BoxSet(owner, meta().owned, nullptr);
    }
    static BoxSet* make_refs(velm::ModelElement::Impl* owner) {
        return new BoxSet(owner, meta().refs, nullptr);
    }
    template <std::unique_ptr<BoxSet> Impl::*Field, std::shared_ptr<BoxSet> Storage::*Old, std::size_t Index,
              anatomy::PropertyOf P, BoxSet* (*Make)(velm::ModelElement::Impl*)>
    using Set = anatomy::Collection<Impl, Storage, BoxSet, Field, Old, Index, P, Make, true>;

    using S_children = Set<&Impl::m_children, &Storage::m_children, 1, &p_children, &make_children>;
    using S_parent = anatomy::ContainerReference<Impl, Storage, Box, 2, &p_parent, &p_children>;
    using S_owned = Set<&Impl::m_owned, &Storage::m_owned, 3, &p_owned, &make_owned>;
    using S_refs = Set<&Impl::m_refs, &Storage::m_refs, 4, &p_refs, &make_refs>;
    using Slots =
        anatomy::Slots<Impl, Storage, velm::ModelElement::Impl, 1, S_children, S_parent, S_owned, S_refs>;
};

// Opposite upkeep and letting go, on the same indexes as the slots.
struct Box::Impl::Teardown
    : anatomy::teardown::Teardown<
          Impl, velm::ModelElement::Impl,
          anatomy::teardown::Children<Impl, &Impl::m_children, 1, &Level::p_children>,
          anatomy::teardown::ContainerReference<Impl, 2, &Level::p_parent, &Level::p_children>,
          anatomy::teardown::Children<Impl, &Impl::m_owned, 3, &Level::p_owned>,
          anatomy::teardown::ReferenceList<Impl, &Impl::m_refs, 4, &Level::p_refs>> {};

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

using ChangeLog = testsupport::ChangeLog;

} // namespace settest
