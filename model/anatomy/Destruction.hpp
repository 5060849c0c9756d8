#pragma once

// One rule per property kind for the framework's entries into an element that destroy it, keep the
// two ends of an opposite pair in step, test a reference for an element or a proxy of it, turn
// references into proxies and cut the element loose. `Teardown` runs a class level: the three
// operations that name a property take the first own rule that answers it and hand anything else to
// the level above; the other five run every own rule in index order and then the level above (a
// root class stops where the framework has no part to play).
//
// A rule names the element class `Impl`, the stored field by member pointer where the kind has one,
// the property's index and a function that gives the property's handle (and the opposite's, where the
// kind has one).

#include "model/anatomy/Properties.hpp"

#include <velm/Collections.hpp>
#include <velm/Model.hpp>
#include <velm/ModelElement.hpp>
#include <velm/ProxyId.hpp>
#include <velm/meta/Meta.hpp>

#include <boost/optional.hpp>

#include <cstddef>
#include <type_traits>

namespace sequencediagram::lang::syntax::anatomy::teardown {

using Element = velm::ModelElement;
using ElementImpl = velm::ModelElement::Impl;
using PropertyOf = velm::meta::Property const& (*)();

// Destroys a child of an element being destroyed, with the destruction's flags. A chain of children
// is destroyed depth first up to a fixed depth; below it, children wait in a queue that the outermost
// destruction of the thread works off, so that a tree of any depth is destroyed on a bounded stack.
void destroyChild(ElementImpl* child, bool first, bool second);

// Whether `property` is the handle `P` gives, by identity of the metamodel element.
template <PropertyOf P>
bool is(velm::meta::Property const& property) noexcept {
    return property.elementImpl() && property.elementImpl() == P().elementImpl();
}

// Whether the single reference `stored` holds `other` or a proxy that resolves to it in `self`'s
// model; a proxy resolved so takes its place, unannounced (a rollback gives the proxy back).
inline bool holdsOrResolvesTo(ElementImpl const& self, Element& stored, Element const& other) {
    if (!other.impl())
        return false;
    if (stored.impl() == other.impl())
        return true;
    if (!stored || !stored->isProxy() || !self.m_model)
        return false;
    Element const found = self.m_model->peekResolveProxy(&self, stored);
    if (found.impl() != other.impl())
        return false;
    resolveInPlace(self, stored, found);
    return true;
}

// --- the rule of a kind: every operation a kind has no part in does nothing or is not answered -----------

struct NoPart {
    static constexpr bool answersUpkeep = false;    // inverseAdd, inverseRemove
    static constexpr bool answersProxyTest = false; // inverseContainsProxyTo
    static constexpr std::size_t index = 0;         // the property's index, where a rule answers one
    template <class Impl>
    static void destroy(Impl&, bool, bool) {}
    template <class Impl>
    static void disassociateIncoming(Impl&) {}
    template <class Impl>
    static void convertReferencesToProxies(Impl&, bool, boost::optional<velm::ProxyId>&) {}
    // Singles are cut before collections: `cutSingle` first over every rule, then `cutCollection`.
    template <class Impl>
    static void cutSingle(Impl&) {}
    template <class Impl>
    static void cutCollection(Impl&) {}
    template <class Impl>
    static void invalidate(Impl&) {}
};

// Plain reference: no opposite; the element lets go of its target through the typed setter.
template <class Impl, auto Field, std::size_t Index, PropertyOf P, auto Setter>
struct PlainReference : NoPart {
    static constexpr bool answersUpkeep = true;
    static constexpr std::size_t index = Index;
    static constexpr bool answersProxyTest = true;
    static bool names(velm::meta::Property const& property) { return is<P>(property); }

    static void inverseAdd(Impl& self, Element const& other) {
        self.notifyModifying(Index);
        self.*Field = other;
    }
    static void inverseRemove(Impl& self, Element const&) {
        self.notifyModifying(Index);
        self.*Field = Element();
    }
    static bool inverseContainsProxyTo(Impl const& self, Element const& other) {
        return holdsOrResolvesTo(self, const_cast<Element&>(self.*Field), other);
    }
    static void disassociateIncoming(Impl& self) { (self.*Setter)({}); }
    static void convertReferencesToProxies(Impl& self, bool, boost::optional<velm::ProxyId>&) {
        self.*Field = Element();
    }
    static void cutSingle(Impl& self) { self.*Field = Element(); }
};

// Paired reference: the opposite is a single reference of the partner that refers back.
template <class Impl, auto Field, std::size_t Index, PropertyOf P, PropertyOf Opposite, auto Setter>
struct PairedReference : PlainReference<Impl, Field, Index, P, Setter> {
    // The partner that held this element lets go of it before the new one is stored.
    static void inverseAdd(Impl& self, Element const& other) {
        self.notifyModifying(Index);
        self._inverseRemoveThis((self.*Field).impl(), Opposite());
        self.*Field = other;
    }
    // A partner in another model is left referring to a proxy of this element, under the identity
    // computed once for all of the element's references; a partner in this model keeps its reference.
    static void convertReferencesToProxies(Impl& self, bool toProxies, boost::optional<velm::ProxyId>& id) {
        Element const partner = self.*Field;
        if (toProxies && partner && !partner->isProxy() && partner->m_model != self.m_model) {
            if (!id)
                id = self._getPersistentProxyId(partner->m_model);
            self._convertToProxy(partner, Opposite(), *id);
        }
        self.*Field = Element();
    }
};

// Container reference: the framework's container link of the element, no field.
template <class Impl, std::size_t Index, PropertyOf P, PropertyOf Opposite>
struct ContainerReference : NoPart {
    static constexpr bool answersUpkeep = true;
    static constexpr std::size_t index = Index;
    static bool names(velm::meta::Property const& property) { return is<P>(property); }

    // The container's containment took this element: it leaves its old container first, unless
    // that is already the new one through the same containment.
    static void inverseAdd(Impl& self, Element const& other) {
        self.notifyModifying(Index);
        if (self.container().impl() == other.impl() && self.containmentFeature() == Opposite())
            return;
        if (!self.isTopLevel())
            self.makeUncontained();
        self.basicSetContainer(other.impl(), Opposite(), Index);
    }
    static void inverseRemove(Impl& self, Element const&) {
        self.notifyModifying(Index);
        self.basicSetContainer(nullptr, velm::meta::Property(), ElementImpl::NO_INDEX);
    }
    static void cutSingle(Impl& self) {
        if (!self.isTopLevel())
            self.basicSetContainer(nullptr, velm::meta::Property(), ElementImpl::NO_INDEX);
    }
};

// Single containment without opposite.
template <class Impl, auto Field, std::size_t Index, PropertyOf P>
struct Containment : NoPart {
    static constexpr bool answersUpkeep = true;
    static constexpr std::size_t index = Index;
    static bool names(velm::meta::Property const& property) { return is<P>(property); }

    // A child that is no longer alive is left alone, unrecorded.
    static void destroy(Impl& self, bool first, bool second) {
        Element& child = self.*Field;
        if (!child)
            return;
        self.notifyModifying(Index);
        Element const held = child;
        destroyChild(held.impl(), first, second);
        self.*Field = Element();
    }
    static void inverseAdd(Impl& self, Element const& other) {
        self.notifyModifying(Index);
        self.*Field = other;
    }
    // The former child stays alive.
    static void inverseRemove(Impl& self, Element const&) {
        self.notifyModifying(Index);
        self.*Field = Element();
    }
    static void cutSingle(Impl& self) { self.*Field = Element(); }
};

// Single containment with an opposite, a container reference of the child: the old child lets go of
// this element before the new one is stored.
template <class Impl, auto Field, std::size_t Index, PropertyOf P, PropertyOf Opposite>
struct PairedContainment : Containment<Impl, Field, Index, P> {
    static void inverseAdd(Impl& self, Element const& other) {
        self.notifyModifying(Index);
        self._inverseRemoveThis((self.*Field).impl(), Opposite());
        self.*Field = other;
    }
};

// The invalidation hook of one owned collection; a collection not made yet is made for it, so that
// the hook hears of every owned collection.
template <class Impl, auto Field, auto Make = nullptr>
void hook(Impl& self) {
    if (!velm::ElementImpl::m_callback)
        return;
    if constexpr (!std::is_null_pointer_v<decltype(Make)>)
        ensureCollection<Field>(self, Make);
    velm::ElementImpl::m_callback(&self, (self.*Field).get());
}

// Containment list or set: its members are destroyed, its unresolved proxies only leave it. `Make`
// makes the collection when an opposite's upkeep adds to it before anything else needed it (none for
// a class that makes its collections with the element).
template <class Impl, auto Field, std::size_t Index, PropertyOf P, auto Make = nullptr>
struct Children : NoPart {
    static constexpr bool answersUpkeep = true;
    static constexpr std::size_t index = Index;
    static bool names(velm::meta::Property const& property) { return is<P>(property); }

    static void destroy(Impl& self, bool first, bool second) {
        // Most collections are empty when their owner goes: they are passed by without a copy of
        // their members or a clear.
        auto* const collection = (self.*Field).get();
        if (!collection || collection->empty())
            return;
        auto const members = collection->getAllValuesAndProxies();
        for (Element const& member : members) {
            if (!member.impl())
                continue;
            // A proxy leaves recorded, so that its container link comes back with a rollback and
            // the change set names it.
            if (member->isProxy())
                member->makeUncontained();
            else
                destroyChild(member.impl(), first, second);
        }
        ElementImpl::_basicClear(collection);
    }
    static void inverseAdd(Impl& self, Element const& other) {
        self.notifyModifying(Index);
        if constexpr (!std::is_null_pointer_v<decltype(Make)>)
            ElementImpl::_basicAdd(&ensureCollection<Field>(self, Make), other);
        else
            ElementImpl::_basicAdd((self.*Field).get(), other);
    }
    static void inverseRemove(Impl& self, Element const& other) {
        ElementImpl::_basicRemove((self.*Field).get(), other);
    }
    static void cutCollection(Impl& self) {
        if (auto* const collection = (self.*Field).get())
            ElementImpl::_basicClear(collection);
    }
    static void invalidate(Impl& self) { hook<Impl, Field, Make>(self); }
};

// Reference list: cleared through its own range erase, with the upkeep of each member.
template <class Impl, auto Field, std::size_t Index, PropertyOf P, auto Make = nullptr>
struct ReferenceList : Children<Impl, Field, Index, P, Make> {
    static constexpr bool answersProxyTest = true;
    static void destroy(Impl&, bool, bool) {}
    static bool inverseContainsProxyTo(Impl const& self, Element const& other) {
        return ElementImpl::_basicContainsProxyTo((self.*Field).get(), other);
    }
    static void disassociateIncoming(Impl& self) {
        if (auto* const list = (self.*Field).get())
            list->erase(list->begin(), list->end());
    }
    static void convertReferencesToProxies(Impl& self, bool, boost::optional<velm::ProxyId>&) {
        Children<Impl, Field, Index, P, Make>::cutCollection(self);
    }
};

// Attribute list: only the invalidation hook sees it.
template <class Impl, auto Field>
struct AttributeList : NoPart {
    static void invalidate(Impl& self) { hook<Impl, Field>(self); }
};

// --- a class level --------------------------------------------------------------------------------------

// The rules of one class level's own properties in index order; `Up` is the superclass implementation
// (velm::ModelElement::Impl for a root class).
template <class Impl, class Up, class... R>
struct Teardown {
    static constexpr bool root = std::is_same_v<Up, ElementImpl>;

    static void doDestroy(Impl& self, bool first, bool second) {
        (R::destroy(self, first, second), ...);
        self.Up::doDestroy(first, second);
    }

    static void inverseAdd(Impl& self, Element const& other, velm::meta::Property const& property) {
        upkeep<true>(self, other, property);
    }
    static void inverseRemove(Impl& self, Element const& other, velm::meta::Property const& property) {
        upkeep<false>(self, other, property);
    }
    static bool inverseContainsProxyTo(Impl const& self, Element const& other,
                                       velm::meta::Property const& property) {
        bool taken = false, result = false;
        [[maybe_unused]] std::size_t const index = indexOf(property);
        ((!taken && R::answersProxyTest && answers<R>(property, index)
              ? (result = proxyTest<R>(self, other), taken = true)
              : false),
         ...);
        return taken ? result : self.Up::inverseContainsProxyTo(other, property);
    }

    static void disassociateIncoming(Impl& self) {
        (R::disassociateIncoming(self), ...);
        if constexpr (!root)
            self.Up::disassociateIncoming();
    }
    static void convertReferencesToProxies(Impl& self, bool toProxies, boost::optional<velm::ProxyId>& id) {
        (R::convertReferencesToProxies(self, toProxies, id), ...);
        if constexpr (!root)
            self.Up::convertReferencesToProxies(toProxies, id);
    }
    static void basicDisassociateAll(Impl& self) {
        (R::cutSingle(self), ...);
        (R::cutCollection(self), ...);
        if constexpr (!root)
            self.Up::basicDisassociateAll();
    }
    static void invalidate(Impl& self) {
        (R::invalidate(self), ...);
        self.Up::invalidate();
    }

private:
    // The property's index first, which passes most levels by without a look at the metamodel;
    // none for no property.
    static std::size_t indexOf(velm::meta::Property const& property) noexcept {
        return property ? property->getIndex() : 0;
    }
    template <class X>
    static bool answers(velm::meta::Property const& property, std::size_t index) {
        if constexpr (X::answersUpkeep || X::answersProxyTest)
            return X::index == index && X::names(property);
        else
            return false;
    }
    template <bool Add>
    static void upkeep(Impl& self, Element const& other, velm::meta::Property const& property) {
        bool taken = false;
        [[maybe_unused]] std::size_t const index = indexOf(property);
        ((!taken && R::answersUpkeep && answers<R>(property, index)
              ? (follow<R, Add>(self, other), taken = true)
              : false),
         ...);
        if (taken)
            return;
        if constexpr (Add)
            self.Up::inverseAdd(other, property);
        else
            self.Up::inverseRemove(other, property);
    }
    template <class X, bool Add>
    static void follow(Impl& self, Element const& other) {
        if constexpr (X::answersUpkeep && Add)
            X::inverseAdd(self, other);
        else if constexpr (X::answersUpkeep)
            X::inverseRemove(self, other);
    }
    template <class X>
    static bool proxyTest(Impl const& self, Element const& other) {
        if constexpr (X::answersProxyTest)
            return X::inverseContainsProxyTo(self, other);
        else
            return false;
    }
};

} // namespace sequencediagram::lang::syntax::anatomy::teardown
