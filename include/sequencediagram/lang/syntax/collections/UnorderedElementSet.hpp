#pragma once

#include "sequencediagram/lang/syntax/HashCombine.hpp"
#include "sequencediagram/lang/syntax/collections/SetMembers.hpp"
#include "sequencediagram/lang/syntax/collections/TypedReferenceCollection.hpp"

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
#include <utility>
#include <vector>

namespace velm {

// The hash of a model handle: the framework's hash of the element's UUID, 0 for an empty handle, for
// hashed containers of handles that outlive a run (a set's members are placed by identity instead).
template <class X>
struct SDL_API ElementHash {
    // Any handle may be looked up: one that holds no X is simply not found.
    using is_transparent = void;
    std::size_t operator()(X const& element) const { return of(element); }
    std::size_t operator()(ModelElement const& element) const { return of(element); }

private:
    static std::size_t of(ModelElement const& element) {
        return element.impl() ? services::hashers::VELMHasher<boost::uuids::uuid>()(element->uuid()) : 0;
    }
};

// Two handles are one member when they hold the same implementation object.
template <class X>
struct SDL_API ElementIdentity {
    using is_transparent = void;
    bool operator()(ModelElement const& a, ModelElement const& b) const noexcept {
        return a.impl() == b.impl();
    }
};

// The key hash of the proxy maps, a fixed formula over the element id alone (the third part, the
// model a proxy names, is left to key equality), with the library's combine step:
//   h1 = std::hash<std::u16string>(first)       (libstdc++: the byte hash of the code units, seed 0xc70f6907)
//   s  = 0, then s = combine(s, u) for each code unit u of second
//   key hash = combine(h1, s)
struct SDL_API ProxyKeyHash {
    std::size_t operator()(ProxyId const& id) const noexcept {
        using sequencediagram::lang::syntax::combineHash;
        static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "the key hash is a 64-bit value");
        std::uint64_t const first = std::hash<std::u16string>()(id.first);
        std::uint64_t second = 0;
        for (char16_t const unit : id.second)
            second = combineHash(second, static_cast<std::uint64_t>(unit));
        return static_cast<std::size_t>(combineHash(first, second));
    }
};

// The resolved members of an unordered element set of the model class X.
template <class X>
using SetMembers = FlatMemberSet<X>;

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
class SDL_API UnorderedElementSet : public TypedReferenceCollection<X, SetMembers<X>> {
    using Base = TypedReferenceCollection<X, SetMembers<X>>;
    using Undo = ReferenceCollection::Undo;

public:
    using Elements = SetMembers<X>;
    using ProxyMap = std::unordered_map<ProxyId, X, ProxyKeyHash>;
    class iterator;

    UnorderedElementSet(ModelElement::Impl* owner, meta::Property const& property,
                        meta::Property::Impl* opposite);
    ~UnorderedElementSet() override;

    // --- reading ---------------------------------------------------------------------------------
    // Null until the first proxy arrives.
    ProxyMap const* proxies() const noexcept { return m_proxies.get(); }
    // The resolved members; proxies are not counted.
    std::size_t size() const noexcept { return this->m_elements.size(); }
    bool contains(X const& element) const { return this->m_elements.count(element) != 0; }
    // The position of a resolved member, or the end.
    iterator find(X const& element) const { return at(this->m_elements.find(element)); }
    // Positions of the resolved members. A position is valid until the members change; every
    // position passed to the set (and every read or step of one) is checked: a default one, one of
    // another set, one taken before the members changed, and the end where a member is needed raise
    // "InvalidValue" before anything changes.
    iterator begin() const noexcept { return at(this->m_elements.begin()); }
    iterator end() const noexcept { return at(this->m_elements.end()); }
    // Empty only without resolved members and without proxies: a set that holds only proxies has a
    // value, which its owner's change record keeps and a rollback restores.
    bool empty() const override { return this->m_elements.empty() && (!m_proxies || m_proxies->empty()); }
    // Makes room for `count` resolved members in all, so that adding up to that many moves none of
    // them; the positions handed out before are no longer valid.
    void reserve(std::size_t count) { changeMembers().reserve(count); }

    // The resolved members, then (with proxies) the proxy elements; nothing is resolved.
    std::vector<ModelElement> getAllValues() override;
    std::vector<ModelElement> getAllValuesAndProxies() const override;

    // --- typed changes, with upkeep ----------------------------------------------------------------
    // Adds a live element: a proxy goes to the proxy map; a member already present changes nothing and
    // opens no operation. Returns the member's position and whether this call inserted it.
    std::pair<iterator, bool> add(X const& element);
    // Removes the member at `position` (not the end) and returns the position after it, looked up
    // again after the upkeep.
    iterator erase(iterator const& position);
    // Removes the members of [first, last) in one operation, every member's upkeep first; `last` may
    // not come before `first`, and either may be the end. A range that is the whole set empties the
    // proxy map too.
    void erase(iterator const& first, iterator const& last);
    // Enters a proxy under its proxy id (the first entry for an id stays). A proxy of another model,
    // one whose id has a third part, is refused on a containment ("CannotCreateCrossModelAssociation")
    // before any change.
    void addProxy(X const& proxy);
    // Drops the entry under the proxy's id.
    void removeProxy(X const& proxy);

    // --- the framework's operations ----------------------------------------------------------------
    void replaceProxy(ModelElement const& proxy, ModelElement const& element) override;
    void resolveAll() override { resolve(true); }
    void resolveLocal() override { resolve(false); }
    void basicAdd(ModelElement const& element) override;
    void basicAddWithProxy(ModelElement const& element) override;
    void basicRemove(ModelElement const& element) override;
    void basicClear() override;
    void basicCopyValues(ReferenceCollection const* other) override;
    bool basicContainsProxyTo(ModelElement const& element) const override;
    void undoChange(Undo kind, std::size_t position, ModelElement const& element) override;

protected:
    std::unique_ptr<GenericCollectionInterface> makeGenericInterface() override;

private:
    using Node = typename Elements::const_iterator;

    // Puts a live resolved element of class X into the members without any upkeep or record; false
    // when it was a member already or is not such an element. Its callers drop the proxy entries that
    // stand for it, so that a member never stands beside a proxy of itself.
    bool insertResolved(ModelElement const& element);

    iterator at(Node node) const noexcept { return iterator(this, node, m_generation); }
    // The members, for a change: it ends the validity of every position handed out before.
    Elements& changeMembers() const noexcept {
        ++m_generation;
        return this->m_elements;
    }
    // The changes of the two containers, each logged as what undoes it.
    // A change logged after it is made has the room of its log entry made first.
    // The member's position, and whether it went in now.
    std::pair<Node, bool> putMember(X const& member) {
        this->reserveLog(1);
        this->growing();
        auto const inserted = changeMembers().insert(member);
        if (inserted.second)
            this->logChange(Undo::Insertion, 0, member);
        return inserted;
    }
    bool takeMember(X const& member) {
        auto const found = this->m_elements.find(member);
        if (found == this->m_elements.end())
            return false;
        takeMember(found);
        return true;
    }
    Node takeMember(Node position) {
        X const held = *position;
        this->logChange(Undo::Erasure, 0, held);
        return changeMembers().erase(position);
    }
    void putProxy(ProxyId const& id, X const& proxy) {
        this->growing();
        if (!m_proxies)
            m_proxies = std::make_unique<ProxyMap>();
        this->reserveLog(1);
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
    // Its callers make the room of the log entries first.
    void takeAllProxies() {
        if (!m_proxies)
            return;
        for (auto const& entry : *m_proxies)
            this->logChange(Undo::ProxyErasure, 0, entry.second);
        m_proxies->clear();
    }
    // The node of a position of this set taken since the last change; the end only where `endAllowed`.
    Node checkPosition(iterator const& position, bool endAllowed) const;

    // The key under which the owner's model knows `element` (a set without owner: any model).
    ProxyId keyOf(ModelElement::Impl const* element) const {
        return element->getPersistentProxyId(this->m_owner ? this->m_owner->m_model : nullptr);
    }
    // The proxy map's entry that holds `proxy`: under the proxy's id, else found by a walk.
    typename ProxyMap::iterator findEntryOf(ModelElement::Impl const* proxy) const;
    // Drops the entry standing for `member` under the key the member is known by.
    void dropEntriesFor(ModelElement::Impl const* member);
    void resolve(bool all);

    std::unique_ptr<ProxyMap> m_proxies;
    // Counts the changes of the members, so that a position taken before one is told apart.
    mutable std::uint64_t m_generation = 0;
};

// A position of a set: the set, one node of its members, and the count of changes when it was taken.
template <class X>
class UnorderedElementSet<X>::iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = X;
    using difference_type = std::ptrdiff_t;
    using pointer = X const*;
    using reference = X const&;

    iterator() noexcept = default;

    // Raises "InvalidValue" unless the position designates a member.
    X const& operator*() const { return *node(); }
    X const* operator->() const { return &*node(); }
    iterator& operator++() {
        m_node = std::next(node());
        return *this;
    }
    iterator operator++(int) {
        iterator const before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(iterator const& a, iterator const& b) noexcept {
        return a.m_set == b.m_set && a.m_node == b.m_node;
    }

private:
    friend class UnorderedElementSet;
    iterator(UnorderedElementSet const* set, Node node, std::uint64_t generation) noexcept
        : m_set(set)
        , m_node(node)
        , m_generation(generation) {}

    Node node() const {
        if (!m_set)
            reportException(messages::InvalidValue());
        return m_set->checkPosition(*this, false);
    }

    UnorderedElementSet const* m_set = nullptr;
    Node m_node{};
    std::uint64_t m_generation = 0;
};

// --- object -------------------------------------------------------------------------------------------

template <class X>
UnorderedElementSet<X>::UnorderedElementSet(ModelElement::Impl* owner, meta::Property const& property,
                                            meta::Property::Impl* opposite)
    : Base(owner, property, opposite) {}

template <class X>
std::unique_ptr<GenericCollectionInterface> UnorderedElementSet<X>::makeGenericInterface() {
    return std::make_unique<WrapperInterface<UnorderedElementSet<X>>>(this);
}

// The proxies go first, then the members; the base deletes the view, if one was made. Nothing is recorded and
// no member hears of it.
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

// Inline, so that a walk over the set checks each step in place.
template <class X>
inline typename UnorderedElementSet<X>::Node UnorderedElementSet<X>::checkPosition(iterator const& position,
                                                                                   bool endAllowed) const {
    if (position.m_set != this || position.m_generation != m_generation ||
        (!endAllowed && position.m_node == this->m_elements.end()))
        reportException(messages::InvalidValue());
    return position.m_node;
}

template <class X>
typename UnorderedElementSet<X>::ProxyMap::iterator
UnorderedElementSet<X>::findEntryOf(ModelElement::Impl const* proxy) const {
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
    takeProxy(keyOf(member));
}

// --- typed changes --------------------------------------------------------------------------------------

template <class X>
std::pair<typename UnorderedElementSet<X>::iterator, bool> UnorderedElementSet<X>::add(X const& element) {
    // An empty handle, and one whose element is no longer alive, add nothing.
    if (!element)
        return {end(), false};
    ModelElement::Impl* const impl = element.impl();
    // An element that a containment of the owner may take in raises nothing: that is told inline.
    if (!Model::Impl::mayContain(this->m_owner, impl))
        this->checkCompatibleModel(impl);
    if (impl->isProxy()) {
        addProxy(element);
        return {end(), false};
    }
    // One search finds the member, or the slot where the element goes.
    auto const probe = this->m_elements.probe(impl);
    if (probe.found)
        return {at(this->m_elements.at(probe)), false};
    // A top-level child enters in one step where that serves (see ReferenceCollection::addChild),
    // which changes no member before the insertion: the element is still absent, and the slot found
    // is still the one it takes.
    if (!m_proxies || m_proxies->empty()) {
        Node inserted{};
        auto const insert = [&] {
            this->growing();
            inserted = this->m_elements.insertAt(probe, element);
            ++m_generation;
            return std::size_t{0};
        };
        if (this->addChild(impl, insert))
            return {at(inserted), true};
    }
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    auto const [inserted, fresh] = putMember(element);
    std::uint64_t const generation = m_generation;
    dropEntriesFor(element.impl());
    this->linkMember(element.impl());
    operation.commit();
    // Members left untouched by the upkeep keep the inserted position; otherwise the upkeep reached
    // back into the set and the position is looked up afresh.
    if (generation == m_generation)
        return {at(inserted), fresh};
    auto const position = this->m_elements.find(element);
    return {at(position), position != this->m_elements.end()};
}

template <class X>
typename UnorderedElementSet<X>::iterator UnorderedElementSet<X>::erase(iterator const& position) {
    X const member = *checkPosition(position, false); // keeps the member alive through its upkeep
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    this->unlinkMember(member.impl());
    auto const found = this->m_elements.find(member);
    Node const next = found != this->m_elements.end() ? takeMember(found) : this->m_elements.end();
    operation.commit();
    return at(next);
}

template <class X>
void UnorderedElementSet<X>::erase(iterator const& first, iterator const& last) {
    Node const from = checkPosition(first, true);
    Node const to = checkPosition(last, true);
    bool const whole = from == this->m_elements.begin() && to == this->m_elements.end();
    std::vector<X> leaving;
    for (Node node = from; node != to; ++node) {
        // The end came first: `last` lies before `first`.
        if (node == this->m_elements.end())
            reportException(messages::InvalidValue());
        leaving.push_back(*node);
    }
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    // Every member's upkeep comes before any member leaves; the members are held by `leaving`, so
    // an upkeep that reaches back into the set invalidates nothing that is used afterwards.
    for (X const& member : leaving)
        this->unlinkMember(member.impl());
    for (X const& member : leaving)
        takeMember(member);
    if (whole) {
        this->reserveLog(m_proxies ? m_proxies->size() : 0);
        takeAllProxies();
    }
    operation.commit();
}

template <class X>
void UnorderedElementSet<X>::addProxy(X const& proxy) {
    if (!proxy.impl() || !proxy->getProxyId())
        return;
    // A third part, whatever its text, names another model.
    if (this->isComposite() && proxy->getProxyId()->third)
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
        entry = m_proxies->find(keyOf(element.impl()));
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
            // A third part, whatever its text, names another model: the proxy is left for a full read.
            auto const& id = proxy->getProxyId();
            if (id && id->third)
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
        if (!contains(member) && !this->containedAlready(member.impl()))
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
    // The room of the announcement's mark and of the erasure is made first: once the announcement
    // is made nothing can fail, so that inside a transaction the change needs no level of its own.
    AbstractOwnedCollection::Operation operation(
        *this, AbstractOwnedCollection::Operation::Failures::BeforeChanging);
    this->reserveLog(2);
    this->modifying();
    // The proxy map is not looked at: a proxy entry stays. An element of another class is no member.
    auto const found = this->m_elements.find(element);
    if (found != this->m_elements.end())
        takeMember(found);
    operation.commit();
}

template <class X>
void UnorderedElementSet<X>::basicClear() {
    this->modifying();
    this->reserveLog(this->m_elements.size() + (m_proxies ? m_proxies->size() : 0));
    for (X const& member : this->m_elements)
        this->logChange(Undo::Erasure, 0, member);
    changeMembers().clear();
    takeAllProxies();
}

template <class X>
void UnorderedElementSet<X>::basicCopyValues(ReferenceCollection const* other) {
    auto const* const source = dynamic_cast<UnorderedElementSet const*>(other);
    if (other && !source)
        sequencediagram::lang::syntax::boxes::refuseCast(other->getCollectionType());
    if (source == this)
        return;
    // Both containers are copied before anything changes, then swapped in: a failed copy leaves the
    // set as it was. The log takes the whole exchange or none of it.
    this->growing();
    Elements elements = source ? source->m_elements : Elements();
    std::unique_ptr<ProxyMap> proxies =
        source && source->m_proxies ? std::make_unique<ProxyMap>(*source->m_proxies) : nullptr;
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    this->reserveLog(this->m_elements.size() + (m_proxies ? m_proxies->size() : 0) + elements.size() +
                     (proxies ? proxies->size() : 0));
    for (X const& member : this->m_elements)
        this->logChange(Undo::Erasure, 0, member);
    takeAllProxies();
    changeMembers().swap(elements);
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
    return putMember(member).second;
}

template <class X>
void UnorderedElementSet<X>::undoChange(Undo kind, std::size_t, ModelElement const& element) {
    X const member = Base::asMember(element);
    if (!member.impl())
        return;
    switch (kind) {
    case Undo::Insertion:
        changeMembers().erase(member);
        break;
    case Undo::Erasure:
        changeMembers().insert(member);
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

// The view is defined beside the other views; every user of a set gets it with the set.
#include "sequencediagram/lang/syntax/collections/generic/SetView.hpp"
