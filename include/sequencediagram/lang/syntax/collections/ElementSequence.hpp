#pragma once

#include "sequencediagram/lang/syntax/Values.hpp"
#include "sequencediagram/lang/syntax/collections/TypedReferenceCollection.hpp"

#include <velm/BloomFilter.hpp>
#include <velm/Collections.hpp>
#include <velm/Errors.hpp>
#include <velm/Model.hpp>
#include <velm/ModelElement.hpp>
#include <velm/meta/Meta.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velm {

// The ordered many-valued property whose elements are of the model class X: counted handles of X in
// order. Every public change runs in one collection operation (a nested transaction of the owner's
// model, so that an uncommitted change rolls back) and keeps each member's links in step:
//   - opposite: with an opposite property, the member's opposite value refers to the owner;
//   - container: without one, a containment makes the owner the member's container;
//   - filter: with a Bloom filter attached, it knows the UUID of every member that is not a proxy.
// Proxy entries are resolved in place when they are read. The `basic` operations change the list for
// the framework, which keeps the other end of a link itself.
template <class X>
class SDL_API ElementSequence : public TypedReferenceCollection<X, std::vector<X>> {
    using Base = TypedReferenceCollection<X, std::vector<X>>;
    using Operation = AbstractOwnedCollection::Operation;
    using Tag = ModelElement::Impl::ReflectionPrivateTag;
    using Undo = ReferenceCollection::Undo;

public:
    class GenericSequence;
    class iterator;
    class reference;

    ElementSequence(ModelElement::Impl* owner, meta::Property const& property, meta::Property::Impl* opposite,
                    bool unique);
    ~ElementSequence() override;

    bool isUnique() const noexcept { return m_unique; }
    // The attached membership prefilter, for reading; null when none is attached.
    SaturatedBloomFilter const* filter() const noexcept { return m_filter.get(); }
    // Takes `filter` as the membership prefilter (replacing and freeing a previous one) and enters the
    // UUID of every member that is not a proxy, so that it never denies a member held before.
    void attachFilter(std::unique_ptr<SaturatedBloomFilter> filter);

    // --- positions --------------------------------------------------------------------------------
    std::size_t size() const noexcept { return this->m_elements.size(); }
    iterator begin() noexcept { return iterator(this, this->m_elements.data()); }
    iterator end() noexcept { return iterator(this, this->m_elements.data() + this->m_elements.size()); }
    // The position of the entry at `index`; raises "InvalidValue" unless index < size().
    iterator position(std::uint64_t index);
    // The position before which an insertion at `index` goes; raises "InvalidValue" unless index <= size().
    iterator insertPosition(std::uint64_t index);
    // The entry at `index` for reading and assigning; raises "InvalidValue" unless index < size().
    reference at(std::uint64_t index);

    // --- membership, changes ----------------------------------------------------------------------
    // Whether the live, resolved element is a member (false for an empty, dead or proxy handle).
    bool contains(X const& element) const;
    // Appends the element with its links; ignores an empty or dead element, a member of a unique
    // sequence and a child that a containment already holds.
    void add(X const& element);
    // Grows the capacity to at least `count` entries; changes nothing else.
    void reserve(std::size_t count) { this->m_elements.reserve(count); }
    // Every position passed to the operations below must designate an entry of this sequence (the end
    // position too where an operation says so); any other, a default one or one of another sequence
    // included, raises "InvalidValue" before anything changes.
    //
    // Inserts the element before `where` (the end appends) with its links and returns its position:
    // the end position for an empty or dead element, the existing entry when the sequence may not hold
    // it twice.
    iterator insert(iterator const& where, X const& element);
    // Erases the entry at `where` (not the end) after undoing its links; returns the position that
    // follows it.
    iterator erase(iterator const& where);
    // Erases [first, last) after undoing the links of every entry in it, in one operation; `first` may
    // not lie after `last`, and either may be the end.
    void erase(iterator const& first, iterator const& last);
    // Exchanges the entries at two indexes (both below size()) in one operation, also when they are
    // the same: membership is unchanged, so no link and no filter is touched.
    void exchange(std::size_t first, std::size_t second);

    // --- the framework's operations ----------------------------------------------------------------
    std::vector<ModelElement> getAllValues() override;
    std::vector<ModelElement> getAllValuesAndProxies() const override;
    void replaceProxy(ModelElement const& proxy, ModelElement const& element) override;
    void resolveAll() override;
    void resolveLocal() override;
    void basicAdd(ModelElement const& element) override;
    void basicRemove(ModelElement const& element) override;
    void basicCopyValues(ReferenceCollection const* other) override;
    bool basicContainsProxyTo(ModelElement const& element) const override;
    void undoChange(Undo kind, std::size_t position, ModelElement const& element) override;

protected:
    std::unique_ptr<GenericCollectionInterface> makeGenericInterface() override;

private:
    // Resolves a proxy entry of this sequence in place, when the element it stands for may be held
    // here; records nothing and makes no link.
    void resolveEntry(X& entry) const;
    // Puts `element` in the place of `entry` (an entry of this list), moving the links from the old
    // element to the new one; an empty or dead element raises "CannotAddNonExistentObject". Reached
    // only through the assignment of a reference, after its checks.
    virtual void replace(X& entry, X const& element);
    // The index of `entry` in the list; "InvalidValue" unless it designates an entry, or the end
    // position where `endAllowed`.
    std::size_t indexOf(X const* entry, bool endAllowed) const;
    // The index of a position of this sequence, checked as indexOf does.
    std::size_t checkPosition(iterator const& position, bool endAllowed) const;
    // The entry at a checked position, resolved in place when it is a proxy.
    X& read(X* entry) const;
    // The assignment of a reference: the element already there is no change, else the checks of a
    // new member, then replace.
    void assign(X* entry, X const& element);
    meta::Property oppositeHandle() const { return meta::Property(this->m_opposite); }
    // Whether an entry holds `impl`, compared as stored; the filter rules out most misses first.
    bool holdsStored(ModelElement::Impl const* impl) const;
    // Whether a containment without opposite already holds `element` as a child: its container link
    // names this owner and property, and an entry holds it.
    bool holdsChild(X const& element) const;
    // Whether adding or inserting `element` would give it a second entry that the sequence may not have.
    bool refusesSecondEntry(X const& element) const;
    // The entry that already holds `element` (compared as stored) where the sequence holds an element
    // once (unique, or a containment without opposite); else null. Insertion keeps to that entry.
    X* entryHeldOnce(X const& element);
    void filterAdd(ModelElement::Impl const* element) const {
        if (m_filter && element && !element->isProxy())
            m_filter->add(element->uuid());
    }
    void filterRemove(ModelElement::Impl const* element) const {
        if (m_filter && element && !element->isProxy())
            m_filter->remove(element->uuid());
    }

    bool m_unique;
    std::unique_ptr<SaturatedBloomFilter> m_filter;
};

// A position of a sequence: the sequence and one slot of its list. Reading it resolves a proxy entry
// in place. It holds no reference and is valid while the list is neither grown nor shifted.
template <class X>
class ElementSequence<X>::iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = X;
    using difference_type = std::ptrdiff_t;
    using pointer = X*;
    using reference = X&;

    iterator() noexcept = default;
    iterator(ElementSequence* sequence, X* entry) noexcept
        : m_sequence(sequence)
        , m_entry(entry) {}

    // Raises "InvalidValue" unless the position designates an entry.
    X& operator*() const {
        if (!m_sequence)
            reportException(messages::InvalidValue());
        return m_sequence->read(m_entry);
    }
    X* operator->() const { return &**this; }
    // The entry as stored, without resolution.
    X* entry() const noexcept { return m_entry; }
    ElementSequence* sequence() const noexcept { return m_sequence; }

    iterator& operator++() noexcept {
        ++m_entry;
        return *this;
    }
    iterator operator++(int) noexcept {
        iterator const before = *this;
        ++m_entry;
        return before;
    }
    iterator& operator--() noexcept {
        --m_entry;
        return *this;
    }
    iterator& operator+=(difference_type n) noexcept {
        m_entry += n;
        return *this;
    }
    friend iterator operator+(iterator it, difference_type n) noexcept { return it += n; }
    friend difference_type operator-(iterator const& a, iterator const& b) noexcept {
        return a.m_entry - b.m_entry;
    }
    friend bool operator==(iterator const& a, iterator const& b) noexcept { return a.m_entry == b.m_entry; }

private:
    ElementSequence* m_sequence = nullptr;
    X* m_entry = nullptr;
};

// The entry at one position, for reading (a counted copy, resolved first) and for assigning. Only the
// sequence hands one out; each use checks that it still designates an entry ("InvalidValue").
template <class X>
class ElementSequence<X>::reference {
public:
    reference(reference const&) noexcept = default;
    reference& operator=(reference const&) = delete;

    operator X() const { return m_sequence->read(m_entry); }

    // Puts `element` at this position. The element already there is no change; an empty or dead
    // element raises "CannotAddNonExistentObject", a member of a unique sequence "CannotAddSecondObject".
    reference& operator=(X const& element) {
        m_sequence->assign(m_entry, element);
        return *this;
    }

private:
    friend class ElementSequence;
    reference(ElementSequence* sequence, X* entry) noexcept
        : m_sequence(sequence)
        , m_entry(entry) {}

    ElementSequence* m_sequence;
    X* m_entry;
};

// --- lifecycle --------------------------------------------------------------------------------------

template <class X>
ElementSequence<X>::ElementSequence(ModelElement::Impl* owner, meta::Property const& property,
                                    meta::Property::Impl* opposite, bool unique)
    : Base(owner, property, opposite)
    , m_unique(unique) {}

template <class X>
std::unique_ptr<GenericCollectionInterface> ElementSequence<X>::makeGenericInterface() {
    return std::make_unique<GenericSequence>(this);
}

template <class X>
ElementSequence<X>::~ElementSequence() {
    m_filter.reset();
    // Members are released first to last, before the base deletes the view.
    for (auto& entry : this->m_elements)
        entry = X();
    this->m_elements.clear();
    this->m_elements.shrink_to_fit();
}

template <class X>
void ElementSequence<X>::attachFilter(std::unique_ptr<SaturatedBloomFilter> filter) {
    m_filter = std::move(filter);
    for (auto const& entry : this->m_elements)
        filterAdd(entry.impl());
}

// --- positions ----------------------------------------------------------------------------------------

template <class X>
typename ElementSequence<X>::iterator ElementSequence<X>::position(std::uint64_t index) {
    if (index >= this->m_elements.size())
        reportException(messages::InvalidValue());
    return begin() + static_cast<std::ptrdiff_t>(index);
}

template <class X>
typename ElementSequence<X>::iterator ElementSequence<X>::insertPosition(std::uint64_t index) {
    if (index > this->m_elements.size())
        reportException(messages::InvalidValue());
    return begin() + static_cast<std::ptrdiff_t>(index);
}

template <class X>
typename ElementSequence<X>::reference ElementSequence<X>::at(std::uint64_t index) {
    return reference(this, position(index).entry());
}

template <class X>
std::size_t ElementSequence<X>::indexOf(X const* entry, bool endAllowed) const {
    X const* const first = this->m_elements.data();
    std::size_t const size = this->m_elements.size();
    // Ordered through std::less, which is defined for pointers into other lists as well (a position
    // taken before the list moved, one of another sequence).
    std::less<X const*> const before;
    if (before(entry, first) || before(first + size, entry))
        reportException(messages::InvalidValue());
    auto const index = static_cast<std::size_t>(entry - first);
    if (index == size && !endAllowed)
        reportException(messages::InvalidValue());
    return index;
}

template <class X>
std::size_t ElementSequence<X>::checkPosition(iterator const& position, bool endAllowed) const {
    if (position.sequence() != this)
        reportException(messages::InvalidValue());
    return indexOf(position.entry(), endAllowed);
}

template <class X>
X& ElementSequence<X>::read(X* entry) const {
    X& held = this->m_elements[indexOf(entry, false)];
    if (held.impl()->isProxy())
        resolveEntry(held);
    return held;
}

// --- membership ---------------------------------------------------------------------------------------

template <class X>
bool ElementSequence<X>::holdsStored(ModelElement::Impl const* impl) const {
    if (!impl)
        return false;
    if (m_filter && !impl->isProxy() && !m_filter->contains(impl->uuid()))
        return false;
    for (auto const& entry : this->m_elements)
        if (entry.impl() == impl)
            return true;
    return false;
}

template <class X>
bool ElementSequence<X>::holdsChild(X const& element) const {
    if (!element)
        return false;
    ModelElement::Impl const* const impl = element.impl();
    if (!this->m_owner)
        return holdsStored(impl);
    // A child that the owner does not contain through this property is not held: the container link
    // is made with every entry and undone with every erase.
    if (impl->container().impl() != this->m_owner || impl->containmentFeature() != this->m_property)
        return false;
    return holdsStored(impl);
}

template <class X>
bool ElementSequence<X>::refusesSecondEntry(X const& element) const {
    if (m_unique && contains(element))
        return true;
    return !this->m_opposite && this->isComposite() && holdsChild(element);
}

template <class X>
X* ElementSequence<X>::entryHeldOnce(X const& element) {
    if (!m_unique && (this->m_opposite || !this->isComposite()))
        return nullptr;
    X* const last = this->m_elements.data() + this->m_elements.size();
    for (X* entry = this->m_elements.data(); entry != last; ++entry)
        if (entry->impl() == element.impl())
            return entry;
    return nullptr;
}

template <class X>
bool ElementSequence<X>::contains(X const& element) const {
    if (!element)
        return false;
    ModelElement::Impl* const impl = element.impl();
    if (impl->isProxy())
        return false;
    // A single-valued opposite refers to the owner exactly while the element is a member. A copy
    // without owner has no such link and answers from its own entries.
    if (this->m_opposite && this->m_opposite->isSingleValued() && this->m_owner) {
        meta::Property const opposite = oppositeHandle();
        Value const value = impl->getPropertyValue(opposite, Tag::PUBLIC_ACCESS);
        ModelElement const held = value.getValue<ModelElement>();
        return held.impl() == this->m_owner;
    }
    // A containment lists a child exactly while the child's container link names the owner and this
    // property: any other element is answered without a pass over the entries.
    if (this->isComposite() && this->m_owner &&
        (impl->container().impl() != this->m_owner || impl->containmentFeature() != this->m_property))
        return false;
    return holdsStored(impl);
}

template <class X>
bool ElementSequence<X>::basicContainsProxyTo(ModelElement const& element) const {
    if (!this->m_owner || this->m_elements.empty())
        return false;
    X* const last = this->m_elements.data() + this->m_elements.size();
    for (X* entry = this->m_elements.data(); entry != last; ++entry) {
        if (!entry->impl()->isProxy())
            continue;
        ModelElement const result = this->peekResolveProxy(ModelElement(*entry));
        if (!result.impl() || result->isProxy() || result.impl() != element.impl())
            continue;
        X const member = Base::asMember(result);
        if (!member.impl())
            continue;
        // A unique sequence that already holds the element keeps its proxy: one entry is enough.
        if (m_unique && holdsStored(member.impl()))
            return true;
        this->logChange(Undo::Replacement, indexOf(entry, false), ModelElement(*entry));
        *entry = member;
        filterAdd(member.impl());
        return true;
    }
    return false;
}

// --- resolution and listing ------------------------------------------------------------------------

template <class X>
void ElementSequence<X>::resolveEntry(X& entry) const {
    ModelElement candidate = this->resolveProxy(ModelElement(entry));
    if (!candidate || candidate->isProxy())
        return;
    // Only an element of class X may stand in the list.
    X member = Base::asMember(candidate);
    if (!member.impl())
        return;
    if (this->m_opposite && !this->isComposite()) {
        if (!this->m_owner)
            return;
        if (!this->m_owner->_inverseContainsThis(member.impl(), oppositeHandle()))
            return;
    }
    if (!this->containedAlready(member.impl()))
        return;
    // A unique sequence, and a containment, never holds an element twice; this proxy then stays
    // unresolved.
    if ((m_unique || this->isComposite()) && holdsStored(member.impl()))
        return;
    // Resolution stands or falls with the transaction around it, like the links it may lead to.
    this->logChange(Undo::Replacement, indexOf(&entry, false), ModelElement(entry));
    X const proxy = std::exchange(entry, std::move(member));
    filterAdd(entry.impl());
    // The proxy that leaves a containment lets go of the owner, which now holds the element in its
    // place; the change is recorded, so that a rollback links the proxy again.
    if (this->isComposite() && proxy->container().impl() == this->m_owner &&
        proxy->containmentFeature() == this->m_property && this->m_owner->m_model &&
        !this->m_owner->m_model->freezer().isFrozen())
        proxy->basicSetContainer(nullptr, meta::Property(), ModelElement::Impl::NO_INDEX);
}

template <class X>
std::vector<ModelElement> ElementSequence<X>::getAllValues() {
    std::vector<ModelElement> values;
    values.reserve(this->m_elements.size());
    X* const last = this->m_elements.data() + this->m_elements.size();
    for (X* entry = this->m_elements.data(); entry != last; ++entry) {
        if (entry->impl()->isProxy())
            resolveEntry(*entry);
        if (!entry->impl()->isProxy())
            values.emplace_back(*entry);
    }
    return values;
}

template <class X>
std::vector<ModelElement> ElementSequence<X>::getAllValuesAndProxies() const {
    std::vector<ModelElement> values;
    values.reserve(this->m_elements.size());
    for (auto const& entry : this->m_elements)
        values.emplace_back(entry);
    return values;
}

template <class X>
void ElementSequence<X>::resolveAll() {
    X* const last = this->m_elements.data() + this->m_elements.size();
    for (X* entry = this->m_elements.data(); entry != last; ++entry)
        if (entry->impl()->isProxy())
            resolveEntry(*entry);
}

template <class X>
void ElementSequence<X>::resolveLocal() {
    X* const last = this->m_elements.data() + this->m_elements.size();
    for (X* entry = this->m_elements.data(); entry != last; ++entry) {
        ModelElement::Impl const* const impl = entry->impl();
        if (!impl->isProxy())
            continue;
        // A proxy into another model is left for a full resolution.
        ProxyId const* const id = impl->getProxyId();
        if (id && id->third)
            continue;
        resolveEntry(*entry);
    }
}

// --- appending ------------------------------------------------------------------------------------------

template <class X>
void ElementSequence<X>::add(X const& element) {
    if (!element)
        return;
    this->checkCompatibleModel(element.impl());
    if (refusesSecondEntry(element))
        return;
    // A top-level child enters in one step where that serves (see ReferenceCollection::addChild).
    auto& entries = this->m_elements;
    auto const insert = [&] {
        this->growing();
        // The copy is made first: `element` may be an entry of this list.
        X copy(element);
        if (entries.size() == entries.capacity())
            entries.reserve(std::max<std::size_t>(4, 2 * entries.size()));
        entries.push_back(std::move(copy));
        filterAdd(element.impl());
        return entries.size() - 1;
    };
    if (this->addChild(element.impl(), insert))
        return;
    Operation operation(*this);
    basicAdd(ModelElement(element));
    this->linkMember(element.impl());
    operation.commit();
}

template <class X>
void ElementSequence<X>::basicAdd(ModelElement const& element) {
    if (!element.impl())
        reportException(messages::CannotAddNonExistentObject());
    X member = Base::requireMember(element);
    Operation operation(*this);
    this->modifying();
    // The entry and its log entry go in together: the room for both is made first.
    this->reserveLog(1);
    this->growing();
    this->m_elements.push_back(std::move(member));
    this->logChange(Undo::Insertion, this->m_elements.size() - 1, element);
    filterAdd(element.impl());
    operation.commit();
}

// --- inserting ------------------------------------------------------------------------------------------

template <class X>
typename ElementSequence<X>::iterator ElementSequence<X>::insert(iterator const& where, X const& element) {
    std::size_t const index = checkPosition(where, true);
    if (!element)
        return end();
    this->checkCompatibleModel(element.impl());
    if (X* const held = entryHeldOnce(element))
        return iterator(this, held);
    Operation operation(*this);
    this->modifying();
    // The copy is made first: `element` may be an entry of this list.
    X copy(element);
    this->reserveLog(1);
    this->growing();
    this->m_elements.insert(this->m_elements.begin() + static_cast<std::ptrdiff_t>(index), std::move(copy));
    this->logChange(Undo::Insertion, index, ModelElement(this->m_elements[index]));
    X& stored = this->m_elements[index];
    // The filter learns of the entry with the entry itself, so that undoing a failed link takes out
    // exactly what went in.
    filterAdd(stored.impl());
    this->linkMember(stored.impl());
    operation.commit();
    return iterator(this, this->m_elements.data() + index);
}

// --- replacing --------------------------------------------------------------------------------------------

template <class X>
void ElementSequence<X>::assign(X* at, X const& element) {
    X& entry = this->m_elements[indexOf(at, false)];
    if (entry.impl()->isProxy())
        resolveEntry(entry);
    if (element.impl() == entry.impl())
        return;
    if (refusesSecondEntry(element))
        reportException(messages::CannotAddSecondObject());
    replace(entry, element);
}

template <class X>
void ElementSequence<X>::replace(X& entry, X const& element) {
    if (!element)
        reportException(messages::CannotAddNonExistentObject());
    this->checkCompatibleModel(element.impl());
    Operation operation(*this);
    this->modifying();
    if (entry.impl()->isProxy())
        resolveEntry(entry);
    X const old = entry;
    X const fresh = element;
    // The new element is linked before the old one lets go; a proxy as any other member.
    this->linkMember(fresh.impl());
    this->unlinkMember(old.impl());
    this->logChange(Undo::Replacement, indexOf(&entry, false), ModelElement(old));
    filterRemove(old.impl());
    filterAdd(fresh.impl());
    entry = fresh;
    operation.commit();
}

template <class X>
void ElementSequence<X>::replaceProxy(ModelElement const& proxy, ModelElement const& element) {
    X const member = Base::requireMember(element);
    for (auto& entry : this->m_elements) {
        if (entry.impl() != proxy.impl())
            continue;
        if (member.impl() == entry.impl())
            return;
        // A unique sequence never holds an element twice: the proxy then stays.
        if (m_unique && holdsStored(member.impl()))
            return;
        std::size_t const index = indexOf(&entry, false);
        X const held = entry;
        this->logChange(Undo::Replacement, index, ModelElement(held));
        entry = member;
        filterAdd(member.impl());
        try {
            this->linkMember(member.impl());
        } catch (...) {
            // The replacement and its link stand or fall together; outside a transaction nothing
            // undoes the replacement but this. The link call may have changed the list: the entry
            // is put back only where it still holds the element.
            if (index < this->m_elements.size() && this->m_elements[index].impl() == member.impl()) {
                this->logChange(Undo::Replacement, index, ModelElement(member));
                this->m_elements[index] = held;
            }
            throw;
        }
        return;
    }
}

// --- erasing ----------------------------------------------------------------------------------------------

template <class X>
typename ElementSequence<X>::iterator ElementSequence<X>::erase(iterator const& where) {
    std::size_t const index = checkPosition(where, false);
    Operation operation(*this);
    this->modifying();
    if (this->m_opposite || this->isComposite()) {
        X const held = read(where.entry());
        this->unlinkMember(held.impl());
    }
    // The entry and its filter count leave together, once the upkeep has succeeded.
    this->logChange(Undo::Erasure, index, ModelElement(this->m_elements[index]));
    filterRemove(this->m_elements[index].impl());
    ModelElement::eraseHandle(this->m_elements, index);
    operation.commit();
    return iterator(this, this->m_elements.data() + index);
}

template <class X>
void ElementSequence<X>::erase(iterator const& first, iterator const& last) {
    std::size_t const from = checkPosition(first, true);
    std::size_t const to = checkPosition(last, true);
    if (from > to)
        reportException(messages::InvalidValue());
    Operation operation(*this);
    this->modifying();
    if (this->m_opposite || this->isComposite()) {
        for (std::size_t i = from; i < to; ++i) {
            X const held = read(this->m_elements.data() + i);
            this->unlinkMember(held.impl());
        }
    }
    // Only once every upkeep has succeeded do the entries leave, and their filter counts with them:
    // an upkeep that fails part way leaves the filter knowing every member the rollback keeps.
    // Logged as erasures one by one at `from`, so that undoing them in reverse rebuilds the order;
    // the room for all of them is made first, as an erasure logged but not made would be undone.
    this->reserveLog(to - from);
    for (std::size_t i = from; i < to; ++i)
        this->logChange(Undo::Erasure, from, ModelElement(this->m_elements[i]));
    for (std::size_t i = from; i < to; ++i)
        filterRemove(this->m_elements[i].impl());
    if (from != to)
        this->m_elements.erase(this->m_elements.begin() + static_cast<std::ptrdiff_t>(from),
                               this->m_elements.begin() + static_cast<std::ptrdiff_t>(to));
    operation.commit();
}

template <class X>
void ElementSequence<X>::exchange(std::size_t first, std::size_t second) {
    std::size_t const size = this->m_elements.size();
    if (first >= size || second >= size)
        reportException(messages::InvalidValue());
    Operation operation(*this);
    this->modifying();
    if (first != second) {
        // Logged as two replacements, each at the moment it is made, so that undoing them in reverse
        // puts both entries back.
        X& a = this->m_elements[first];
        X& b = this->m_elements[second];
        this->logChange(Undo::Replacement, first, ModelElement(a));
        this->logChange(Undo::Replacement, second, ModelElement(b));
        std::swap(a, b);
    }
    operation.commit();
}

template <class X>
void ElementSequence<X>::basicRemove(ModelElement const& element) {
    ModelElement const held = element;
    auto const found = std::find_if(this->m_elements.begin(), this->m_elements.end(),
                                    [&](X const& entry) { return entry.impl() == held.impl(); });
    if (found == this->m_elements.end())
        return;
    // The room of the announcement's mark and of the erasure is made first: once the announcement
    // is made nothing can fail, so that inside a transaction the change needs no level of its own.
    Operation operation(*this, Operation::Failures::BeforeChanging);
    this->reserveLog(2);
    this->modifying();
    this->logChange(Undo::Erasure, static_cast<std::size_t>(found - this->m_elements.begin()), held);
    ModelElement::eraseHandle(this->m_elements, static_cast<std::size_t>(found - this->m_elements.begin()));
    filterRemove(held.impl());
    operation.commit();
}

// --- copying ----------------------------------------------------------------------------------------------

template <class X>
void ElementSequence<X>::basicCopyValues(ReferenceCollection const* other) {
    if (other == this)
        return;
    std::vector<X> copy;
    if (other) {
        auto const* source = dynamic_cast<ElementSequence const*>(other);
        if (!source)
            sequencediagram::lang::syntax::boxes::refuseCast(other->getCollectionType());
        this->growing();
        copy = source->m_elements;
    }
    Operation operation(*this);
    this->modifying();
    // The log takes the whole exchange or none of it.
    this->reserveLog(this->m_elements.size() + copy.size());
    // The filter only ever gains: a former member's UUID may stay, a new member's is always entered.
    for (auto const& entry : copy)
        filterAdd(entry.impl());
    for (auto const& entry : this->m_elements)
        this->logChange(Undo::Erasure, 0, ModelElement(entry));
    this->m_elements.swap(copy);
    for (std::size_t i = 0; i < this->m_elements.size(); ++i)
        this->logChange(Undo::Insertion, i, ModelElement(this->m_elements[i]));
    operation.commit();
    // The former entries are released first to last as `copy` goes.
}

// --- undoing ----------------------------------------------------------------------------------------------

template <class X>
void ElementSequence<X>::undoChange(Undo kind, std::size_t position, ModelElement const& element) {
    auto& entries = this->m_elements;
    switch (kind) {
    case Undo::Insertion:
        if (position < entries.size()) {
            filterRemove(entries[position].impl());
            ModelElement::eraseHandle(entries, position);
        }
        break;
    case Undo::Erasure:
        if (position <= entries.size()) {
            X const member = Base::asMember(element);
            ModelElement::insertHandle(entries, position, member.impl());
            filterAdd(element.impl());
        }
        break;
    case Undo::Replacement:
        if (position < entries.size()) {
            entries[position] = Base::asMember(element);
            filterAdd(element.impl());
        }
        break;
    default:
        break;
    }
}

} // namespace velm

// The view is defined beside the other views; every user of a sequence gets it with the sequence.
#include "sequencediagram/lang/syntax/collections/generic/GenericSequence.hpp"
