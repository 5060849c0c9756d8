#pragma once

#include "collections/TypedReferenceCollection.hpp"
#include "model/anatomy/Anatomy.hpp"

#include <velm/Collections.hpp>
#include <velm/Errors.hpp>
#include <velm/Model.hpp>
#include <velm/ModelElement.hpp>
#include <velm/ProxyId.hpp>
#include <velm/meta/Meta.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velm {

// The hash of a model handle: the framework's hash of the element's UUID, 0 for an empty handle.
template <class X>
struct ElementHash {
    std::size_t operator()(X const& element) const noexcept {
        return element.impl() ? services::hashers::VELMHasher<boost::uuids::uuid>()(element->uuid()) : 0;
    }
};

// Two handles are one member when they hold the same implementation object.
template <class X>
struct ElementIdentity {
    bool operator()(X const& a, X const& b) const noexcept { return a.impl() == b.impl(); }
};

// The key hash of the proxy maps, a fixed formula over the element id alone (the third part, the
// model a proxy names, is left to key equality):
//   combine(h, v): k = v * M; k ^= k >> 47; k *= M; h ^= k; h *= M; h += 0xe6546b64   (M = 0xc6a4a7935bd1e995)
//   h1 = std::hash<std::u16string>(first)       (libstdc++: the byte hash of the code units, seed 0xc70f6907)
//   s  = 0, then s = combine(s, u) for each code unit u of second
//   key hash = combine(h1, s)
// Written out here so that the value does not follow whatever hash_combine the installed Boost has.
struct ProxyKeyHash {
    static constexpr std::uint64_t multiplier = 0xc6a4a7935bd1e995ULL;

    static constexpr std::uint64_t combine(std::uint64_t seed, std::uint64_t value) noexcept {
        std::uint64_t k = value * multiplier;
        k ^= k >> 47;
        k *= multiplier;
        seed ^= k;
        seed *= multiplier;
        seed += 0xe6546b64ULL;
        return seed;
    }

    std::size_t operator()(ProxyId const& id) const noexcept {
        static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "the key hash is a 64-bit value");
        std::uint64_t const first = std::hash<std::u16string>()(id.first);
        std::uint64_t second = 0;
        for (char16_t const unit : id.second)
            second = combine(second, static_cast<std::uint64_t>(unit));
        return static_cast<std::size_t>(combine(first, second));
    }
};

template <class Collection>
class WrapperInterface;

// The unordered many-valued property whose elements are of the model class X. Resolved members live
// in a hash set; members that are still unresolved proxies live in a side map keyed by their proxy
// id, created with the first proxy. One element is never both: when an element is or becomes a
// member, the proxy entry that stands for it goes.
//
// The typed operations (add, the two erase forms, addProxy, removeProxy) keep the other side up to
// date inside one owned-collection operation, so that a failure rolls every part of the change back;
// the basic operations change the set alone. No operation keeps a position in either container
// across a call that may reach back into the set (upkeep, resolution): it looks again afterwards.
template <class X>
class UnorderedElementSet
    : public TypedReferenceCollection<X, std::unordered_set<X, ElementHash<X>, ElementIdentity<X>>> {
    using Base = TypedReferenceCollection<X, std::unordered_set<X, ElementHash<X>, ElementIdentity<X>>>;
    using Undo = ReferenceCollection::Undo;

public:
    using Elements = std::unordered_set<X, ElementHash<X>, ElementIdentity<X>>;
    using ProxyMap = std::unordered_map<ProxyId, X, ProxyKeyHash>;
    using iterator = typename Elements::const_iterator;

    UnorderedElementSet(ModelElement::Impl* owner, meta::Property const& property, meta::Property::Impl* opposite);
    ~UnorderedElementSet() override;

    // --- reading ---------------------------------------------------------------------------------
    // Null until the first proxy arrives.
    ProxyMap const* proxies() const noexcept { return m_proxies.get(); }
    // The resolved members; proxies are not counted.
    std::size_t size() const noexcept { return this->m_elements.size(); }
    bool contains(X const& element) const { return this->m_elements.count(element) != 0; }
    iterator begin() const noexcept { return this->m_elements.begin(); }
    iterator end() const noexcept { return this->m_elements.end(); }
    // Empty only without resolved members and without proxies: a set that holds only proxies has a
    // value, which its owner's change record keeps and a rollback restores.
    bool empty() const override { return this->m_elements.empty() && (!m_proxies || m_proxies->empty()); }

    // The resolved members, then (with proxies) the proxy elements; nothing is resolved.
    std::vector<ModelElement> getAllValues() override;
    std::vector<ModelElement> getAllValuesAndProxies() const override;

    // --- typed changes, with upkeep ----------------------------------------------------------------
    // Adds a live element: a proxy goes to the proxy map; a member already present changes nothing and
    // opens no operation. Returns the member's position and whether this call inserted it.
    std::pair<iterator, bool> add(X const& element);
    // Removes the member at `position` (the end position or a foreign position changes nothing) and
    // returns the position after it, looked up again after the upkeep.
    iterator erase(iterator position);
    // Removes the members of [first, last) in one operation, every member's upkeep first. A range
    // that is the whole set empties the proxy map too.
    void erase(iterator first, iterator last);
    // Enters a proxy under its proxy id (the first entry for an id stays). A proxy naming another
    // model is refused on a containment ("CannotCreateCrossModelAssociation") before any change.
    void addProxy(X const& proxy);
    // Drops the entry under the proxy's id.
    void removeProxy(X const& proxy);

    // --- the framework's operations ----------------------------------------------------------------
    void copyContents(AbstractOwnedCollection const& other) override;
    void replaceProxy(ModelElement const& proxy, ModelElement const& element) override;
    void resolveAll() override { resolve(true); }
    void resolveLocal() override { resolve(false); }
    void basicAdd(ModelElement const& element) override;
    void basicAddWithProxy(ModelElement const& element) override;
    void basicRemove(ModelElement const& element) override;
    void basicClear() override;
    void basicCopyValues(ReferenceCollection const* other) override;
    bool basicContainsProxyTo(ModelElement const& element) const override;
    // Puts a live resolved element of class X into the members without any upkeep or record; false
    // when it was a member already or is not such an element.
    bool insertResolved(ModelElement const& element);
    void undoChange(Undo kind, std::size_t position, ModelElement const& element) override;

private:
    // The changes of the two containers, each logged as what undoes it.
    bool putMember(X const& member) {
        bool const inserted = this->m_elements.insert(member).second;
        if (inserted)
            this->logChange(Undo::Insertion, 0, member);
        return inserted;
    }
    bool takeMember(X const& member) {
        auto const found = this->m_elements.find(member);
        if (found == this->m_elements.end())
            return false;
        X const held = *found;
        this->logChange(Undo::Erasure, 0, held);
        this->m_elements.erase(found);
        return true;
    }
    typename Elements::iterator takeMember(typename Elements::const_iterator position) {
        this->logChange(Undo::Erasure, 0, *position);
        return this->m_elements.erase(position);
    }
    void putProxy(ProxyId const& id, X const& proxy) {
        if (!m_proxies)
            m_proxies = std::make_unique<ProxyMap>();
        if (m_proxies->try_emplace(id, proxy).second)
            this->logChange(Undo::ProxyInsertion, 0, proxy);
    }
    void takeProxy(typename ProxyMap::iterator entry) {
        X const proxy = entry->second;
        this->logChange(Undo::ProxyErasure, 0, proxy);
        m_proxies->erase(entry);
    }
    bool takeProxy(ProxyId const& id) {
        auto const found = m_proxies->find(id);
        if (found == m_proxies->end())
            return false;
        takeProxy(found);
        return true;
    }
    void takeAllProxies() {
        if (!m_proxies)
            return;
        for (auto const& entry : *m_proxies)
            this->logChange(Undo::ProxyErasure, 0, entry.second);
        m_proxies->clear();
    }

    // Whether a proxy id names a model other than the owner's (without owner: any model at all).
    bool namesOtherModel(ProxyId const& id) const;
    // The proxy map's entry that holds `proxy`: under the proxy's id, else found by a walk.
    typename ProxyMap::iterator findEntryOf(ModelElement::Impl const* proxy) const;
    // Drops the entries standing for `member` under the keys the member is known by.
    void dropEntriesFor(ModelElement::Impl const* member);
    void resolve(bool all);

    std::unique_ptr<ProxyMap> m_proxies;
};

// The type-erased view of an unordered element set.
template <class X>
class WrapperInterface<UnorderedElementSet<X>> : public GenericCollectionInterface {
public:
    explicit WrapperInterface(UnorderedElementSet<X>* set) noexcept : m_set(set) {}

    std::uint64_t size() override { return m_set->elements().size(); }
    void basicClear() override { m_set->basicClear(); }
    void genericAdd(ModelElement const&) override { unavailable("genericAdd"); }
    void genericRemove(ModelElement const&) override { unavailable("genericRemove"); }
    void genericClear() override { unavailable("genericClear"); }
    bool genericContains(ModelElement const&) override { unavailable("genericContains"); }

private:
    [[noreturn]] static void unavailable(char const* operation) {
        sequencediagram::lang::syntax::anatomy::notYetAvailable(operation);
    }
    UnorderedElementSet<X>* m_set;
};

// --- object -------------------------------------------------------------------------------------------

template <class X>
UnorderedElementSet<X>::UnorderedElementSet(ModelElement::Impl* owner, meta::Property const& property,
                                            meta::Property::Impl* opposite)
    : Base(owner, property, opposite) {
    this->setGenericInterface(new WrapperInterface<UnorderedElementSet<X>>(this));
}

// The proxies go first, then the members; the base deletes the view. Nothing is recorded and no
// member hears of it.
template <class X>
UnorderedElementSet<X>::~UnorderedElementSet() {
    m_proxies.reset();
    this->m_elements.clear();
}

template <class X>
std::vector<ModelElement> UnorderedElementSet<X>::getAllValues() {
    std::vector<ModelElement> all;
    all.reserve(this->m_elements.size());
    for (X const& member : this->m_elements)
        all.emplace_back(member);
    return all;
}

template <class X>
std::vector<ModelElement> UnorderedElementSet<X>::getAllValuesAndProxies() const {
    std::vector<ModelElement> all;
    all.reserve(this->m_elements.size() + (m_proxies ? m_proxies->size() : 0));
    for (X const& member : this->m_elements)
        all.emplace_back(member);
    if (m_proxies)
        for (auto const& entry : *m_proxies)
            all.emplace_back(entry.second);
    return all;
}

// --- helpers ------------------------------------------------------------------------------------------

template <class X>
bool UnorderedElementSet<X>::namesOtherModel(ProxyId const& id) const {
    if (!id.third)
        return false;
    ModelElement::Impl const* const owner = this->m_owner;
    if (!owner || !owner->m_model)
        return true;
    return *id.third != owner->m_model->identity();
}

template <class X>
typename UnorderedElementSet<X>::ProxyMap::iterator UnorderedElementSet<X>::findEntryOf(
    ModelElement::Impl const* proxy) const {
    ProxyMap& map = *m_proxies;
    if (auto const& id = proxy->getProxyId()) {
        auto const found = map.find(*id);
        if (found != map.end() && found->second.impl() == proxy)
            return found;
    }
    // The proxy's id changed after it was entered: its entry is found by what it holds.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->second.impl() == proxy)
            return it;
    return map.end();
}

template <class X>
void UnorderedElementSet<X>::dropEntriesFor(ModelElement::Impl const* member) {
    if (!m_proxies || m_proxies->empty())
        return;
    ProxyId key = member->getPersistentProxyId();
    takeProxy(key);
    // Within its own model an element is also known without the model's name.
    ModelElement::Impl const* const owner = this->m_owner;
    if (key.third && (!owner || owner->m_model == member->m_model)) {
        key.third = boost::none;
        takeProxy(key);
    }
}

// --- typed changes --------------------------------------------------------------------------------------

template <class X>
std::pair<typename UnorderedElementSet<X>::iterator, bool> UnorderedElementSet<X>::add(X const& element) {
    if (!element)
        return {end(), false};
    this->checkCompatibleModel(element.impl());
    if (element->isProxy()) {
        addProxy(element);
        return {end(), false};
    }
    auto const present = this->m_elements.find(element);
    if (present != this->m_elements.end())
        return {present, false};
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    putMember(element);
    dropEntriesFor(element.impl());
    this->linkMember(element.impl());
    operation.commit();
    // The upkeep may have reached back into the set: the position is looked up afresh.
    auto const position = this->m_elements.find(element);
    return {position, position != this->m_elements.end()};
}

template <class X>
typename UnorderedElementSet<X>::iterator UnorderedElementSet<X>::erase(iterator position) {
    if (position == end())
        return end();
    X const member = *position; // keeps the member alive through its upkeep
    if (this->m_elements.find(member) == this->m_elements.end())
        return end();
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    this->unlinkMember(member.impl());
    auto const found = this->m_elements.find(member);
    iterator const next = found != this->m_elements.end() ? takeMember(found) : end();
    operation.commit();
    return next;
}

template <class X>
void UnorderedElementSet<X>::erase(iterator first, iterator last) {
    bool const whole = first == begin() && last == end();
    std::vector<X> leaving(first, last);
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    // Every member's upkeep comes before any member leaves; the members are held by `leaving`, so
    // an upkeep that reaches back into the set invalidates nothing that is used afterwards.
    for (X const& member : leaving)
        this->unlinkMember(member.impl());
    for (X const& member : leaving)
        takeMember(member);
    if (whole)
        takeAllProxies();
    operation.commit();
}

template <class X>
void UnorderedElementSet<X>::addProxy(X const& proxy) {
    if (!proxy.impl() || !proxy->getProxyId())
        return;
    if (this->isComposite() && namesOtherModel(*proxy->getProxyId()))
        reportException(messages::CannotCreateCrossModelAssociation());
    // A proxy of an element that is a member already adds nothing beside it.
    if (!this->m_elements.empty()) {
        X const resolved = Base::asMember(this->peekResolveProxy(proxy));
        if (resolved.impl() != proxy.impl() && contains(resolved))
            return;
    }
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    putProxy(*proxy->getProxyId(), proxy);
    operation.commit();
}

template <class X>
void UnorderedElementSet<X>::removeProxy(X const& proxy) {
    if (!m_proxies || !proxy.impl() || !proxy->getProxyId())
        return;
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    takeProxy(*proxy->getProxyId());
    operation.commit();
}

// --- the framework's operations ---------------------------------------------------------------------------

template <class X>
void UnorderedElementSet<X>::copyContents(AbstractOwnedCollection const& other) {
    if (!dynamic_cast<UnorderedElementSet const*>(&other)) {
        meta::Type const type = other.getCollectionType();
        reportException(messages::CannotCastIncompatibleTypes(type ? type->getQualifiedName() : std::u16string()));
    }
    basicCopyValues(static_cast<UnorderedElementSet const*>(&other));
}

template <class X>
void UnorderedElementSet<X>::replaceProxy(ModelElement const& proxy, ModelElement const& element) {
    if (!m_proxies || m_proxies->empty() || !element || element->isProxy())
        return;
    X const member = Base::asMember(element);
    if (!member.impl())
        return; // an element of another class never takes an X's place
    auto entry = m_proxies->end();
    if (proxy.impl() && proxy->getProxyId())
        entry = m_proxies->find(*proxy->getProxyId());
    if (entry == m_proxies->end())
        entry = m_proxies->find(element->getPersistentProxyId());
    if (entry == m_proxies->end())
        return;
    if (contains(member)) {
        takeProxy(entry);
        return;
    }
    ProxyId const key = entry->first;
    X const proxyHeld = entry->second;
    takeProxy(entry);
    putMember(member);
    try {
        this->linkMember(member.impl());
    } catch (...) {
        // Outside a transaction nothing undoes the replacement but this.
        takeMember(member);
        putProxy(key, proxyHeld);
        throw;
    }
    // Any other entry that stands for the new member goes too.
    dropEntriesFor(member.impl());
}

template <class X>
void UnorderedElementSet<X>::resolve(bool all) {
    if (!m_proxies || m_proxies->empty())
        return;
    if (all && !this->m_owner)
        return;
    // The walk goes over the proxies as they were at its start: resolution may reach back into the
    // set, so each entry is looked up again before it is taken out.
    std::vector<X> pending;
    pending.reserve(m_proxies->size());
    for (auto const& entry : *m_proxies)
        pending.push_back(entry.second);
    for (X const& proxy : pending) {
        if (!all) {
            auto const& id = proxy->getProxyId();
            if (id && namesOtherModel(*id))
                continue;
        }
        ModelElement const resolved = this->resolveProxy(proxy);
        if (!resolved || resolved->isProxy())
            continue;
        X const member = Base::asMember(resolved);
        if (!member.impl())
            continue; // the proxy stood for an element of another class: it stays a proxy
        if (all && this->m_opposite && !contains(member) &&
            !this->m_owner->_inverseContainsThis(member.impl(), meta::Property(this->m_opposite)))
            continue;
        if (!m_proxies)
            return;
        auto const entry = findEntryOf(proxy.impl());
        if (entry == m_proxies->end())
            continue; // taken out while the proxy resolved
        insertResolved(member);
        takeProxy(entry);
        dropEntriesFor(member.impl());
    }
}

template <class X>
void UnorderedElementSet<X>::basicAdd(ModelElement const& element) {
    if (!element.impl())
        return;
    if (element->isProxy()) {
        addProxy(Base::requireMember(element));
        return;
    }
    X const member = Base::requireMember(element);
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    putMember(member);
    dropEntriesFor(member.impl());
    operation.commit();
}

template <class X>
void UnorderedElementSet<X>::basicAddWithProxy(ModelElement const& element) {
    basicAdd(element);
}

template <class X>
void UnorderedElementSet<X>::basicRemove(ModelElement const& element) {
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    X const member = Base::asMember(element);
    if (member.impl()) {
        if (member->isProxy() && m_proxies) {
            auto const entry = findEntryOf(member.impl());
            if (entry != m_proxies->end())
                takeProxy(entry);
        } else {
            takeMember(member);
        }
    }
    operation.commit();
}

template <class X>
void UnorderedElementSet<X>::basicClear() {
    this->modifying();
    for (X const& member : this->m_elements)
        this->logChange(Undo::Erasure, 0, member);
    this->m_elements.clear();
    takeAllProxies();
}

template <class X>
void UnorderedElementSet<X>::basicCopyValues(ReferenceCollection const* other) {
    auto const* const source = dynamic_cast<UnorderedElementSet const*>(other);
    if (other && !source) {
        meta::Type const type = other->getCollectionType();
        reportException(messages::CannotCastIncompatibleTypes(type ? type->getQualifiedName() : std::u16string()));
    }
    if (source == this)
        return;
    // Both containers are copied before anything changes, then swapped in: a failed copy leaves the
    // set as it was.
    Elements elements = source ? source->m_elements : Elements();
    std::unique_ptr<ProxyMap> proxies =
        source && source->m_proxies ? std::make_unique<ProxyMap>(*source->m_proxies) : nullptr;
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    for (X const& member : this->m_elements)
        this->logChange(Undo::Erasure, 0, member);
    takeAllProxies();
    this->m_elements.swap(elements);
    m_proxies.swap(proxies);
    for (X const& member : this->m_elements)
        this->logChange(Undo::Insertion, 0, member);
    if (m_proxies)
        for (auto const& entry : *m_proxies)
            this->logChange(Undo::ProxyInsertion, 0, entry.second);
    operation.commit();
}

template <class X>
bool UnorderedElementSet<X>::basicContainsProxyTo(ModelElement const& element) const {
    if (!m_proxies || m_proxies->empty() || !element || element->isProxy())
        return false;
    X const member = Base::asMember(element);
    if (!member.impl())
        return false;
    // The framework asks through a constant interface, yet a proxy found here is replaced by the
    // element; sets are never constant objects, only constant views of them.
    auto* const self = const_cast<UnorderedElementSet*>(this);
    std::vector<X> pending;
    pending.reserve(m_proxies->size());
    for (auto const& entry : *m_proxies)
        pending.push_back(entry.second);
    bool replaced = false;
    for (X const& proxy : pending) {
        ModelElement const resolved = this->peekResolveProxy(proxy);
        if (resolved.impl() != element.impl() || !m_proxies)
            continue;
        auto const entry = findEntryOf(proxy.impl());
        if (entry == m_proxies->end())
            continue;
        if (self->insertResolved(member))
            replaced = true;
        // Every entry that stands for the element goes, also when the element was a member already.
        self->takeProxy(entry);
    }
    return replaced;
}

template <class X>
bool UnorderedElementSet<X>::insertResolved(ModelElement const& element) {
    if (!element || element->isProxy())
        return false;
    X const member = Base::asMember(element);
    if (!member.impl())
        return false;
    return putMember(member);
}

template <class X>
void UnorderedElementSet<X>::undoChange(Undo kind, std::size_t, ModelElement const& element) {
    X const member = Base::asMember(element);
    if (!member.impl())
        return;
    switch (kind) {
    case Undo::Insertion:
        this->m_elements.erase(member);
        break;
    case Undo::Erasure:
        this->m_elements.insert(member);
        break;
    case Undo::ProxyInsertion:
        if (m_proxies) {
            auto const entry = findEntryOf(member.impl());
            if (entry != m_proxies->end())
                m_proxies->erase(entry);
        }
        break;
    case Undo::ProxyErasure:
        if (ProxyId const* const id = member->getProxyId()) {
            if (!m_proxies)
                m_proxies = std::make_unique<ProxyMap>();
            m_proxies->try_emplace(*id, member);
        }
        break;
    default:
        break;
    }
}

} // namespace velm
