#pragma once

// A small metamodel with the three kinds of link an element sequence keeps, built on the same slots
// as the model classes:
//   Holder  1 parts: ordered containment of Part, unique, opposite Part.whole
//           2 slots: ordered containment of Part, not unique, no opposite
//           3 refs:  ordered references to Part, not unique, no opposite
//           4 links: ordered references to Part, not unique, opposite Part.linkedBy
//   Part    1 whole: the container through parts (opposite of parts)
//           2 linkedBy: single reference to Holder (opposite of links)
//   Stranger: a class outside Part.
// Every link call a Part receives is written to `trace()` while `tracing()` is on (the default).

#include "model/anatomy/Destruction.hpp"
#include "model/anatomy/SlotsElement.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"

#include <velm/velm.hpp>

#include <functional>
#include <initializer_list>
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

namespace anatomy = sequencediagram::lang::syntax::anatomy;

// Part and Holder run their reflective chain, upkeep and change record on the slots of their levels
// (below); the trace, probes and switches come first.
class Part::Impl : public anatomy::SlotsElement<Part::Impl, velm::ModelElement::Impl> {
public:
    class Storage;
    struct Level;
    struct Teardown;
    Impl(velm::Model const& model, boost::uuids::uuid const& uuid);

    velm::meta::Class const& getMetaClass() const override { return meta().part; }
    void inverseAdd(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void inverseRemove(velm::ModelElement const& other, velm::meta::Property const& property) override;

    velm::ModelElement whole() const;
    velm::ModelElement linkedBy() const { return m_linkedBy; }
    void setLinkedBy(Holder const& holder);

    // Test switches: raise from the next link call, leave the container alone in inverseAdd, and a
    // probe run at the start of each link call.
    bool failInverseAdd = false;
    bool failInverseRemove = false;
    bool setsContainer = true;
    std::function<void()> probe;

private:
    velm::ModelElement m_linkedBy;
};

class Part::Impl::Storage : public anatomy::SlotsRecord<Part::Impl, velm::ModelElement::Impl> {
public:
    using SlotsRecord::SlotsRecord;
    velm::ModelElement m_linkedBy;
};

class Stranger::Impl : public velm::ModelElement::Impl {
public:
    using velm::ModelElement::Impl::Impl;
    velm::meta::Class const& getMetaClass() const override { return meta().stranger; }
};

class Holder::Impl : public anatomy::SlotsElement<Holder::Impl, velm::ModelElement::Impl> {
public:
    class Storage;
    struct Level;
    struct Teardown;
    Impl(velm::Model const& model, boost::uuids::uuid const& uuid);

    velm::meta::Class const& getMetaClass() const override { return meta().holder; }
    void inverseRemove(velm::ModelElement const& other, velm::meta::Property const& property) override;
    void copyValue(velm::ModelElement::Impl::Storage* storage, unsigned long index) const override;

    PartSequence& parts() { return *m_parts; }
    PartSequence& slots() { return *m_slots; }
    PartSequence& refs() { return *m_refs; }
    PartSequence& links() { return *m_links; }

    // A new sequence like the one of property `index`, without owner (the old values of a change record).
    static std::unique_ptr<PartSequence> snapshot(unsigned long index);

private:
    std::unique_ptr<PartSequence> m_parts, m_slots, m_refs, m_links;
};

class Holder::Impl::Storage : public anatomy::SlotsRecord<Holder::Impl, velm::ModelElement::Impl> {
public:
    using SlotsRecord::SlotsRecord;
    std::shared_ptr<PartSequence> m_parts, m_slots, m_refs, m_links;
};

struct Part::Impl::Level {
    static velm::meta::Property const& p_whole() { return meta().whole; }
    static velm::meta::Property const& p_linkedBy() { return meta().linkedBy; }
    static velm::meta::Property const& p_parts() { return meta().parts; }
    static velm::meta::Property const& p_links() { return meta().links; }
    using S_whole = anatomy::ContainerReference<Impl, Storage, Holder, 1, &p_whole, &p_parts>;
    using S_linkedBy = anatomy::Reference<Impl, Storage, Holder, &Impl::m_linkedBy, &Storage::m_linkedBy, 2,
                                          &p_linkedBy, anatomy::Link::Paired, &p_links>;
    using Slots = anatomy::Slots<Impl, Storage, velm::ModelElement::Impl, 1, S_whole, S_linkedBy>;
};

// Opposite upkeep and letting go, on the same indexes as the slots.
struct Part::Impl::Teardown
    : anatomy::teardown::Teardown<
          Impl, velm::ModelElement::Impl,
          anatomy::teardown::ContainerReference<Impl, 1, &Level::p_whole, &Level::p_parts>,
          anatomy::teardown::PairedReference<Impl, &Impl::m_linkedBy, 2, &Level::p_linkedBy, &Level::p_links,
                                             &Impl::setLinkedBy>> {};

struct Holder::Impl::Level {
    static velm::meta::Property const& p_parts() { return meta().parts; }
    static velm::meta::Property const& p_slots() { return meta().slots; }
    static velm::meta::Property const& p_refs() { return meta().refs; }
    static velm::meta::Property const& p_links() { return meta().links; }
    static velm::meta::Property const& p_whole() { return meta().whole; }
    static velm::meta::Property const& p_linkedBy() { return meta().linkedBy; }
    static velm::meta::Property const& none() {
        static velm::meta::Property const empty;
        return empty;
    }
    // A sequence of property P, unique as P says, with the opposite O (or none).
    template <anatomy::PropertyOf P, anatomy::PropertyOf O>
    static PartSequence* make(velm::ModelElement::Impl* owner) {
        return new PartSequence(owner, P(), O().get(), P()->isUnique());
    }
    template <std::unique_ptr<PartSequence> Impl::*Field, std::shared_ptr<PartSequence> Storage::*Old,
              std::size_t Index, anatomy::PropertyOf P, anatomy::PropertyOf O>
    using Sequence =
        anatomy::Collection<Impl, Storage, PartSequence, Field, Old, Index, P, &make<P, O>, false>;

    using S_parts = Sequence<&Impl::m_parts, &Storage::m_parts, 1, &p_parts, &p_whole>;
    using S_slots = Sequence<&Impl::m_slots, &Storage::m_slots, 2, &p_slots, &none>;
    using S_refs = Sequence<&Impl::m_refs, &Storage::m_refs, 3, &p_refs, &none>;
    using S_links = Sequence<&Impl::m_links, &Storage::m_links, 4, &p_links, &p_linkedBy>;
    using Slots =
        anatomy::Slots<Impl, Storage, velm::ModelElement::Impl, 1, S_parts, S_slots, S_refs, S_links>;
};

struct Holder::Impl::Teardown
    : anatomy::teardown::Teardown<
          Impl, velm::ModelElement::Impl,
          anatomy::teardown::Children<Impl, &Impl::m_parts, 1, &Level::p_parts>,
          anatomy::teardown::Children<Impl, &Impl::m_slots, 2, &Level::p_slots>,
          anatomy::teardown::ReferenceList<Impl, &Impl::m_refs, 3, &Level::p_refs>,
          anatomy::teardown::ReferenceList<Impl, &Impl::m_links, 4, &Level::p_links>> {};

// Counts the change sets that a model's listeners receive.
struct ChangeLog {
    explicit ChangeLog(velm::Model const& model);
    ~ChangeLog();
    velm::Model model;
    std::size_t id;
    std::size_t sets = 0;
};

// The entries of a sequence, and a list of elements, as the implementations they denote: what the
// tests compare.
inline std::vector<velm::ModelElement::Impl*> entries(PartSequence const& sequence) {
    std::vector<velm::ModelElement::Impl*> result;
    for (auto const& entry : sequence.elements())
        result.push_back(entry.impl());
    return result;
}
inline std::vector<velm::ModelElement::Impl*> list(std::initializer_list<velm::ModelElement> elements) {
    std::vector<velm::ModelElement::Impl*> result;
    for (auto const& element : elements)
        result.push_back(element.impl());
    return result;
}

} // namespace seqmm
