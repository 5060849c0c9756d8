#pragma once

// A small metamodel with the three kinds of link an element sequence keeps, written the way the
// generated classes are:
//   Holder  1 parts: ordered containment of Part, unique, opposite Part.whole
//           2 slots: ordered containment of Part, not unique, no opposite
//           3 refs:  ordered references to Part, not unique, no opposite
//           4 links: ordered references to Part, not unique, opposite Part.linkedBy
//   Part    1 whole: the container through parts (opposite of parts)
//           2 linkedBy: single reference to Holder (opposite of links)
//   Stranger: a class outside Part.
// Every link call a Part receives is written to `trace()` while `tracing()` is on (the default).

#include "collections/sequence/ElementSequence.hpp"

#include <velm/velm.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace seqmm {

struct Meta {
    velm::meta::Package package;
    velm::meta::Class holder, part, stranger;
    velm::meta::Property parts, slots, refs, links, whole, linkedBy;
};

Meta const& meta();

// What the test classes saw, in order.
std::vector<std::string>& trace();
// Whether the test classes write to `trace()`; benchmarks turn it off, so that nothing grows.
bool& tracing();
// Run whenever a Holder copies the old value of a sequence or lets go of a member (when set).
std::function<void()>& modifyingProbe();

class Holder;

class Part : public velm::ModelElement {
public:
    class Impl;
    Part() noexcept = default;
    explicit Part(Impl* impl) noexcept;
    Impl* get() const noexcept;
    Impl* operator->() const noexcept { return get(); }
    static velm::meta::Class const& metaClass() { return meta().part; }
    static Part create(velm::Model const& model);
    // A new proxy standing for the element with `target`'s UUID, in `model` (or another model).
    static Part proxyFor(velm::Model const& model, boost::uuids::uuid const& target,
                         boost::optional<std::u16string> otherModel = boost::none);
};

class Stranger : public velm::ModelElement {
public:
    class Impl;
    Stranger() noexcept = default;
    explicit Stranger(Impl* impl) noexcept;
    static velm::meta::Class const& metaClass() { return meta().stranger; }
    static Stranger create(velm::Model const& model, boost::uuids::uuid const& uuid = {});
};

class Holder : public velm::ModelElement {
public:
    class Impl;
    Holder() noexcept = default;
    explicit Holder(Impl* impl) noexcept;
    Impl* get() const noexcept;
    Impl* operator->() const noexcept { return get(); }
    static velm::meta::Class const& metaClass() { return meta().holder; }
    static Holder create(velm::Model const& model);
};

using PartSequence = velm::ElementSequence<Part>;

class Part::Impl : public velm::ModelElement::Impl {
public:
    class Storage;
    Impl(velm::Model const& model, boost::uuids::uuid const& uuid);
    ~Impl() override;

    velm::meta::Class const& getMetaClass() const override { return meta().part; }
    velm::Value getPropertyValue(velm::meta::Property const& property,
                                 ReflectionPrivateTag const& tag) const override;
    void inverseAdd(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void inverseRemove(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void basicDisassociateAll() override;
    velm::ModelElement::Impl::Storage* createStorage() const override;
    void copyValue(velm::ModelElement::Impl::Storage* storage, unsigned long index) const override;
    void copyStateFromStorage(velm::ModelElement::Impl::Storage* storage) override;
    velm::meta::Property getPropertyByIndex(unsigned long index) const override;

    velm::ModelElement whole() const;
    velm::ModelElement linkedBy() const { return m_linkedBy; }

    // Test switches: raise from the next link call, leave the container alone in inverseAdd, and a
    // probe run at the start of each link call.
    bool failInverseAdd = false;
    bool failInverseRemove = false;
    bool setsContainer = true;
    std::function<void()> probe;

private:
    velm::ModelElement m_linkedBy;
};

class Stranger::Impl : public velm::ModelElement::Impl {
public:
    using velm::ModelElement::Impl::Impl;
    velm::meta::Class const& getMetaClass() const override { return meta().stranger; }
};

class Holder::Impl : public velm::ModelElement::Impl {
public:
    class Storage;
    Impl(velm::Model const& model, boost::uuids::uuid const& uuid);
    ~Impl() override;

    velm::meta::Class const& getMetaClass() const override { return meta().holder; }
    void inverseAdd(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void inverseRemove(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void basicDisassociateAll() override;
    velm::ModelElement::Impl::Storage* createStorage() const override;
    void copyValue(velm::ModelElement::Impl::Storage* storage, unsigned long index) const override;
    void copyStateFromStorage(velm::ModelElement::Impl::Storage* storage) override;
    velm::meta::Property getPropertyByIndex(unsigned long index) const override;

    PartSequence& parts() { return *m_sequences[0]; }
    PartSequence& slots() { return *m_sequences[1]; }
    PartSequence& refs() { return *m_sequences[2]; }
    PartSequence& links() { return *m_sequences[3]; }
    PartSequence* sequence(unsigned long index) const { return m_sequences[index - 1].get(); }

    // A new sequence like the one of property `index`, without owner (the old values of a change record).
    static std::unique_ptr<PartSequence> snapshot(unsigned long index);

private:
    std::unique_ptr<PartSequence> m_sequences[4];
};

// Collects the change sets that a model's listeners receive.
struct ChangeLog {
    explicit ChangeLog(velm::Model const& model);
    ~ChangeLog();
    velm::Model model;
    std::size_t id;
    std::size_t sets = 0;
};

} // namespace seqmm
