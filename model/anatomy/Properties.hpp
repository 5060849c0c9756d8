#pragma once

// One rule per property kind. A class level lists its own properties as slots, in index order; the
// slot of a kind holds the setter steps, the getter's proxy resolution, the reflective Value form and
// the change record's copy, compare and restore, once for every property of that kind. `Slots` runs
// a level: an index or property of its range goes to its slot, everything else to the level above.
//
// Every slot names the element class `Impl`, its change record `Record`, the stored field and the
// record's field by member pointer, the property's index, and a function that gives the property's
// handle (and the opposite's, where the kind has one).

#include "sequencediagram/lang/syntax/Values.hpp"
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"

#include <velm/Errors.hpp>
#include <velm/Faults.hpp>
#include <velm/Model.hpp>
#include <velm/ModelElement.hpp>
#include <velm/Value.hpp>
#include <velm/meta/Meta.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace sequencediagram::lang::syntax::anatomy {

using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
using PropertyOf = velm::meta::Property const& (*)();

// "CannotModifyProxy" when `self` is a proxy: the first step of every setter.
inline void refuseProxy(velm::ModelElement::Impl const& self) {
    if (self.isProxy())
        velm::reportException(velm::messages::CannotModifyProxy());
}

inline bool unresolving(Tag const& tag) noexcept {
    return &tag == &Tag::IN_MEMORY_ONLY || &tag == &Tag::NO_PROXY_RESOLVE;
}

// Puts `found`, the element that the proxy in `stored` (a single reference of `self`) stands for, in
// the proxy's place. Resolution is no change of the element: nothing is announced or named in a change
// set. Inside a transaction it is undone with the transaction all the same, so that a rollback gives
// the proxy back: the element it found may be one that the rolled back transaction made.
inline void resolveInPlace(velm::ModelElement::Impl const& self, velm::ModelElement& stored,
                           velm::ModelElement const& found) {
    if (self.m_model && self.m_model->isInTransaction())
        self.m_model->onRollback([held = velm::ModelElement(const_cast<velm::ModelElement::Impl*>(&self)),
                                  field = &stored, proxy = stored] { *field = proxy; });
    stored = found;
}

// The announcement of a change of an element of `model`, which has no open transaction and no
// listener, through a property that the element's class has: nothing is recorded then, so what is
// left is the point of failure and the refusal of a frozen model, in that order.
inline void announceUnwatched(velm::Model::Impl& model) {
    velm::faults::point(velm::faults::Kind::Modifying);
    model.checkNotFrozen();
}

// The announced part of every setter: a transaction of its own, the notification with the index,
// the store, the commit. An exception before the commit leaves the change uncommitted. Inside a
// unit, which rolls back whole whatever fails in it, the setter needs no level of its own. Nor does
// a `Whole` store (one that changes everything or, failing, nothing) inside an open transaction: a
// failure before the store leaves the value as it was, and the enclosing level undoes the change
// it records; nor, outside any transaction, one that no listener waits to hear of, since nothing could
// roll it back. An element that outlived its model cannot change and is refused with "InvalidValue".
template <bool Whole = false, class F>
void announce(velm::ModelElement::Impl& self, std::size_t index, F&& store) {
    velm::Model::Impl* const model = self.m_model;
    if (!model)
        velm::reportException(velm::messages::InvalidValue());
    // A unit is a transaction's level: a whole store asks for an open transaction alone, or for no
    // listener. Every slot's index is one of its element's class, so an unwatched change needs no
    // more than announceUnwatched.
    if (Whole && model->isUnwatched()) {
        announceUnwatched(*model);
        store();
        return;
    }
    if (Whole ? model->isInTransaction() : model->isInUnit()) {
        self.notifyModifying(index);
        store();
        return;
    }
    velm::Transaction transaction = model->beginTransaction(false);
    self.notifyModifying(index);
    store();
    transaction.commit();
}

// A payload-less Value stands for no value of an attribute; it is refused, so that no attribute
// holds what the element's serializer could not write back.
inline void refuseEmpty(velm::Value const& value) {
    if (value.m_payload == nullptr)
        velm::reportException(velm::messages::InvalidValue());
}

// --- the old value of a single field ---------------------------------------------------------------

// How a field holding one value keeps its old value: copied into the change record, or saved by the
// undo log alone until a rollback or a change set takes it. A restored value is read from where it
// was kept no more: it is moved back.
template <class Impl, class Record, class T, T Impl::*Field, T Record::*Old>
struct SingleField {
    static void copy(Impl const& self, Record& record) { record.*Old = self.*Field; }
    static void restore(Impl& self, Record& record) { self.*Field = std::move(record.*Old); }
    static void save(Impl const& self, velm::SavedValue& slot) {
        slot.emplace<T, &restoreSaved, &keepSaved, &target>(self.*Field);
    }
    static void restoreSaved(velm::ModelElement::Impl& self, T& old) {
        static_cast<Impl&>(self).*Field = std::move(old);
    }
    static void const* target(velm::ModelElement::Impl const& self) noexcept {
        return &(static_cast<Impl const&>(self).*Field);
    }
    static void keepSaved(velm::ModelElement::Impl::Storage& record, T& old) {
        static_cast<Record&>(record).*Old = std::move(old);
    }
};

// --- attribute of a primitive type (String, UInteger64, UnlimitedNatural, Real) ---------------------

// Whether a write of `value` over `stored` changes nothing: texts of different lengths differ
// without a look at their characters.
template <class T>
bool sameValue(T const& stored, T const& value) noexcept {
    if constexpr (std::is_same_v<T, std::u16string>)
        return stored.size() == value.size() && stored == value;
    else
        return stored == value;
}

template <class Impl, class Record, class T, T Impl::*Field, T Record::*Old, std::size_t Index, PropertyOf P>
struct Attribute : SingleField<Impl, Record, T, Field, Old> {
    static constexpr std::size_t index = Index;
    static velm::meta::Property const& property() { return P(); }

    static T const& get(Impl const& self) { return self.*Field; }
    // Moves the value out into the slot, for the setter below, which stores a new one next.
    static void take(Impl& self, velm::SavedValue& slot) noexcept {
        using Field_ = SingleField<Impl, Record, T, Field, Old>;
        slot.emplace<T, &Field_::restoreSaved, &Field_::keepSaved, &Field_::target>(std::move(self.*Field));
    }
    // `==` decides: a NaN never equals itself and so notifies each time, 0.0 and -0.0 are equal.
    // Outside any transaction, with no listener, the change is announced and stored here, in the
    // caller's frame; every other write takes the announced path below.
    static void set(Impl& self, T const& value) {
        refuseProxy(self);
        if (sameValue(self.*Field, value))
            return;
        velm::Model::Impl* const model = self.m_model;
        if (model && model->isUnwatched()) {
            announceUnwatched(*model);
            self.*Field = value;
            return;
        }
        setAnnounced(self, value);
    }

    static bool has(Impl const&, Tag const&) { return true; }
    static velm::Value value(Impl const& self, Tag const&) {
        return boxes::makeSingleValue<T>(P()->getType(), self.*Field);
    }
    // The setter reads the checked box in place: no copy of the value is made before it is stored.
    // An UnlimitedNatural may come boxed as an enumeration value, which only the unboxing reads.
    static void setValue(Impl& self, velm::Value const& value, Tag const&) {
        if constexpr (std::is_same_v<T, unsigned int>) {
            T const unboxed = value.getValue<T>();
            refuseEmpty(value);
            set(self, unboxed);
        } else {
            if constexpr (std::is_same_v<T, std::u16string>)
                boxes::checkText(value);
            else
                value.checkCompatible<T>();
            refuseEmpty(value);
            set(self, *static_cast<T const*>(value.m_payload));
        }
    }

    static bool unchanged(Impl const& self, Record const& record) { return record.*Old == self.*Field; }
    static velm::Value old(Record const& record, Tag const&) {
        return boxes::makeSingleValue<T>(P()->getType(), record.*Old);
    }

private:
    // A write that a transaction records, or one that listeners hear of. Inside a transaction a value
    // held on the heap is copied first, before anything changes, and then moved in, while the old one
    // moves into the undo log: the old one is neither copied nor read.
    [[gnu::noinline]] static void setAnnounced(Impl& self, T const& value) {
        if constexpr (!std::is_trivially_copyable_v<T> && std::is_nothrow_move_assignable_v<T>) {
            if (self.m_model && self.m_model->isInTransaction()) {
                T fresh(value);
                self.notifyReplacing(Index);
                self.*Field = std::move(fresh);
                return;
            }
        }
        announce<true>(self, Index, [&] { self.*Field = value; });
    }
};

// --- attribute of an enumeration -----------------------------------------------------------------------

// Whether a literal of the enumeration `type` carries `value`.
inline bool isLiteral(velm::meta::Type const& type, std::int32_t value) {
    auto const* enumeration = dynamic_cast<velm::meta::EnumImpl const*>(type.elementImpl());
    return enumeration && enumeration->getLiteralByValue(value);
}

// Stored, recorded, compared and restored as any attribute; its setters take literals only and its
// Value carries the number widened with its sign.
template <class Impl, class Record, class E, E Impl::*Field, E Record::*Old, std::size_t Index, PropertyOf P>
struct EnumAttribute : Attribute<Impl, Record, E, Field, Old, Index, P> {
    // A value that is no literal is refused with "InvalidValue" before anything changes.
    static void set(Impl& self, E const& value) {
        refuseProxy(self);
        if (self.*Field == value)
            return;
        if (!isLiteral(P()->getType(), static_cast<std::int32_t>(value)))
            velm::reportException(velm::messages::InvalidValue());
        announce<true>(self, Index, [&] { self.*Field = value; });
    }

    static velm::Value value(Impl const& self, Tag const&) {
        return boxes::makeEnumerationValue<E>(P()->getType(), self.*Field);
    }
    static void setValue(Impl& self, velm::Value const& value, Tag const&) {
        value.checkCompatible<E>();
        refuseEmpty(value);
        set(self,
            static_cast<E>(static_cast<std::int32_t>(*static_cast<unsigned long const*>(value.m_payload))));
    }
    static velm::Value old(Record const& record, Tag const&) {
        return boxes::makeEnumerationValue<E>(P()->getType(), record.*Old);
    }
};

// --- single references: plain, paired (or containment with opposite), containment without opposite -----

enum class Link { Plain, Paired, Containment };

// The field holds a velm::ModelElement handle, so that a class's header needs no other class's; `Y`
// is the handle class the accessors speak.
template <class Impl, class Record, class Y, velm::ModelElement Impl::*Field, velm::ModelElement Record::*Old,
          std::size_t Index, PropertyOf P, Link L, PropertyOf Opposite = nullptr>
struct Reference : SingleField<Impl, Record, velm::ModelElement, Field, Old> {
    static constexpr std::size_t index = Index;
    static velm::meta::Property const& property() { return P(); }

    static Y typed(velm::ModelElement const& element) {
        return Y(static_cast<typename Y::Impl*>(element.impl()));
    }

    // The stored target; an alive proxy is resolved in place when the result is no proxy and (paired)
    // already refers back, or (containment) is already this element's child through the property;
    // a target of another model (or none: its creation was undone) that is no longer alive reads as
    // none. The field keeps it, so that a rollback of a later write restores it.
    // A target that is alive and no proxy, by far the most common, is answered here; a dead target
    // and a proxy take the call below, kept out of line so that the usual read stays short.
    static Y get(Impl const& self) {
        if (velm::ModelElement::Impl* const target = velm::ModelElement::Impl::usualTarget(self.*Field))
            [[likely]]
            return Y(static_cast<typename Y::Impl*>(target));
        if (!(self.*Field).impl())
            return Y();
        return getUnusual(self);
    }
    [[gnu::noinline]] static Y getUnusual(Impl const& self) {
        velm::ModelElement& stored = const_cast<velm::ModelElement&>(self.*Field);
        velm::ModelElement::Impl* const target = stored.impl();
        if (!target->m_alive)
            return target->m_model != self.m_model ? Y() : typed(stored);
        if (target->isProxy() && self.m_model) {
            velm::ModelElement const found = self.m_model->resolveProxy(&self, stored);
            if (found && !found->isProxy() && dynamic_cast<typename Y::Impl*>(found.impl()) &&
                (L != Link::Paired || self._inverseContainsThis(found.impl(), Opposite())) &&
                (L != Link::Containment || childOf(self, *found.impl())))
                resolveChild(self, stored, found);
        }
        return typed(stored);
    }
    static bool has(Impl const& self) { return static_cast<bool>(self.*Field); }
    static void basicSet(Impl& self, Y const& target) { self.*Field = target; }

    static void set(Impl& self, Y const& target) {
        refuseProxy(self);
        // A stored target that reads as none is still replaced, so that the field lets go of it.
        velm::ModelElement::Impl* const stored = (self.*Field).impl();
        if (stored == target.impl() || (get(self).impl() == target.impl() && (!stored || stored->m_alive)))
            return;
        self.checkCompatibleModel(target.impl(), P());
        // A plain reference is stored whole; the others keep their upkeep in a level of their own.
        announce<L == Link::Plain>(self, Index, [&] { store(self, target); });
    }

    // The setter of an element that the open creation unit has just made and that nobody has seen
    // yet: its field is empty and it is no proxy. The unit's rollback takes the element back whole,
    // so its own change needs no announcement and no record; the upkeep of the other end is the
    // setter's. Outside a unit it is the full setter.
    static void setCreated(Impl& self, velm::ModelElement const& target) {
        velm::Model::Impl* const model = self.m_model;
        if (!model || !model->isInUnit() || self.*Field || self.isProxy()) {
            set(self, typed(target));
            return;
        }
        if (!target.impl())
            return;
        if constexpr (L == Link::Plain) {
            self.*Field = target;
        } else {
            self.checkCompatibleModel(target.impl(), P());
            store(self, typed(target));
        }
    }

    // Links `child`, which the creation unit of this element made as it makes this element, into the
    // property. Both are new in the unit, whose rollback takes both back: neither needs a record. A
    // containment with an opposite into an empty field, of a child that no container holds, needs
    // nothing but the child's container link, written directly; anything else goes through the setter.
    // The child's handle moves into the field. Whether the property is a containment and the
    // opposite's index are fixed for the process: they are looked up once.
    static void attachCreated(Impl& self, Y child) {
        if constexpr (L == Link::Paired) {
            velm::ModelElement::Impl* const made = child.impl();
            if (made && made->m_alive && made->isTopLevel() && !(self.*Field) && self.m_model &&
                self.m_model->isInUnit()) {
                static bool const containment = P()->isContainment();
                if (containment) {
                    static std::size_t const opposite = Opposite()->getIndex();
                    made->basicSetContainer(&self, P(), opposite);
                    self.*Field = std::move(child);
                    return;
                }
            }
        }
        set(self, child);
    }

    static bool has(Impl const& self, Tag const&) { return has(self); }
    static velm::Value value(Impl const& self, Tag const& tag) {
        return velm::Value::createElementValue<Y>(P(), unresolving(tag) ? typed(self.*Field) : get(self));
    }
    static void setValue(Impl& self, velm::Value const& value, Tag const& tag) {
        Y const target = value.getValue<Y>();
        // A write that resolves nothing drops a stored proxy first, without upkeep, so that the
        // comparison with the current value does not resolve it.
        velm::ModelElement& stored = self.*Field;
        if (unresolving(tag) && target && !target->isProxy() && stored && stored->isProxy())
            stored = velm::ModelElement();
        set(self, target);
    }

    static bool unchanged(Impl const& self, Record const& record) {
        return (record.*Old).impl() == (self.*Field).impl();
    }
    static velm::Value old(Record const& record, Tag const&) {
        return velm::Value::createElementValue<Y>(P(), typed(record.*Old));
    }

private:
    // The store and the upkeep of the other end; the caller has announced the change.
    static void store(Impl& self, Y const& target) {
        if constexpr (L == Link::Plain) {
            basicSet(self, target);
        } else if constexpr (L == Link::Paired) {
            self._inverseRemoveThis((self.*Field).impl(), Opposite());
            basicSet(self, target);
            self._inverseAddThis(target.impl(), Opposite(), true);
        } else {
            if (self.*Field)
                velm::ModelElement::Impl::_basicSetUncontained((self.*Field).impl());
            basicSet(self, target);
            if (target)
                self._setContainedByThis(target.impl(), P());
        }
    }
    // Whether `element` is this element's child through the property: resolution makes no link, so a
    // containment takes no element that another container holds (or one of its own containers).
    static bool childOf(Impl const& self, velm::ModelElement::Impl const& element) {
        return element.container().impl() == &self && element.containmentFeature() == P();
    }
    // Resolution in place; in a containment the proxy then lets go of this element, whose child the
    // element is in its place (recorded, so that a rollback links the proxy again).
    static void resolveChild(Impl const& self, velm::ModelElement& stored, velm::ModelElement const& found) {
        velm::ModelElement const proxy = stored;
        resolveInPlace(self, stored, found);
        if (P()->isContainment() && childOf(self, *proxy.impl()) && !self.m_model->freezer().isFrozen())
            proxy->basicSetContainer(nullptr, velm::meta::Property(), velm::ModelElement::Impl::NO_INDEX);
    }
};

// --- container reference: the framework's container link, no field -----------------------------------

template <class Impl, class Record, class Y, std::size_t Index, PropertyOf P, PropertyOf Opposite>
struct ContainerReference {
    static constexpr std::size_t index = Index;
    static velm::meta::Property const& property() { return P(); }

    static Y get(Impl const& self) {
        velm::ModelElement const container = self.container();
        if (!container || self.containmentFeature() != Opposite())
            return Y();
        return Y(static_cast<typename Y::Impl*>(container.impl()));
    }
    static bool has(Impl const& self) { return self.containmentFeature() == Opposite(); }
    static void basicSet(Impl& self, Y const& container) {
        self.basicSetContainer(container.impl(), Opposite(), Index);
    }

    // Moves the element: it leaves its old container, and the new one's containment receives it. A
    // container that is the element itself, one of its descendants or no longer alive is refused
    // before any change.
    static void set(Impl& self, Y const& container) {
        refuseProxy(self);
        if (get(self).impl() == container.impl())
            return;
        if (container.impl() && !container.impl()->m_alive)
            velm::reportException(velm::messages::CannotAddNonExistentObject());
        self.checkCircularContainment(container);
        announce(self, Index, [&] {
            if (!self.isTopLevel())
                self.makeUncontained();
            basicSet(self, container);
            self._inverseAddThis(container.impl(), Opposite(), true);
        });
    }

    static bool has(Impl const& self, Tag const&) { return static_cast<bool>(get(self)); }
    static velm::Value value(Impl const& self, Tag const&) {
        return velm::Value::createElementValue<Y>(P(), get(self));
    }
    static void setValue(Impl& self, velm::Value const& value, Tag const&) { set(self, value.getValue<Y>()); }

    // The framework part of the record keeps the old container; the framework restores it. The
    // element's container references share it, so the first one recorded keeps it: a later one, saved
    // after the element has moved, would otherwise replace the container it began in.
    static void copy(Impl const& self, Record& record) {
        if (record.hasOldContainer())
            return;
        velm::meta::Property const feature = self.containmentFeature();
        record.setOldContainer(feature ? self.container() : velm::ModelElement(), feature);
    }
    static void restore(Impl&, Record&) {}
    // Saved by the undo log alone, the old container serves only a change set: the log's own
    // entries put the container link back. Its record keeps the first one saved, as above.
    struct OldContainer {
        velm::ModelElement container;
        velm::meta::Property feature;
    };
    static void save(Impl const& self, velm::SavedValue& slot) {
        velm::meta::Property feature = self.containmentFeature();
        slot.emplace<OldContainer, &restoreSaved, &keepSaved>(
            OldContainer{feature ? self.container() : velm::ModelElement(), std::move(feature)});
    }
    static void restoreSaved(velm::ModelElement::Impl&, OldContainer&) {}
    static void keepSaved(velm::ModelElement::Impl::Storage& record, OldContainer& old) {
        if (!record.hasOldContainer())
            record.setOldContainer(old.container, old.feature);
    }
    // Also when the element moved: held through another containment at both ends, the reference
    // began and ended as none.
    static bool unchanged(Impl const& self, Record const& record) {
        return record.hasOldContainer() && oldTarget(record) == get(self).impl();
    }
    static velm::Value old(Record const& record, Tag const&) {
        Y container;
        if (velm::ModelElement::Impl* const target = oldTarget(record))
            container = Y(static_cast<typename Y::Impl*>(target));
        return velm::Value::createElementValue<Y>(P(), container);
    }
    // The old container link is decided by the framework part of the record.
    static constexpr bool decidedByFramework = true;

private:
    // The container the reference named when recorded: none when the element was held otherwise.
    static velm::ModelElement::Impl* oldTarget(Record const& record) {
        if (!record.hasOldContainer() || record.oldContainmentFeature() != Opposite())
            return nullptr;
        return record.oldContainer().impl();
    }
};

// --- element collections: ordered sequences and unordered sets -----------------------------------------

// A Value that refers to `collection` of `property`, and keeps `holder` (the record's copy itself)
// alive while the Value or a copy of it lives.
template <class Base, class C>
velm::Value collectionValue(velm::meta::Property const& property, C& collection,
                            std::shared_ptr<void const> holder) {
    velm::Value value{velm::ValueMeta(property)};
    value.m_payload = static_cast<Base*>(&collection);
    value.m_keepAlive = std::move(holder);
    return value;
}

// A Value that refers to `collection` of `property`, a collection of `self`'s, and holds `self` (so
// the collection) alive while the Value or a copy of it lives: a handle in the value, no counted block.
template <class Base, class C>
velm::Value collectionValue(velm::meta::Property const& property, C& collection,
                            velm::ModelElement::Impl const& self) {
    velm::Value value{velm::ValueMeta(property)};
    value.m_payload = static_cast<Base*>(&collection);
    value.m_held = velm::ModelElement(const_cast<velm::ModelElement::Impl*>(&self));
    return value;
}

// The old entries of a collection as the record keeps them: its copy, made empty when the collection
// was empty when recorded (the record changes although it is read).
template <class Record, class C, std::shared_ptr<C> Record::*Old, class Make>
velm::Value oldCollection(Record const& record, velm::meta::Property const& property, Make make) {
    using Base = std::conditional_t<std::is_base_of_v<velm::ReferenceCollection, C>,
                                    velm::ReferenceCollection, velm::AbstractPrimitiveCollection>;
    std::shared_ptr<C>& copy = const_cast<std::shared_ptr<C>&>(record.*Old);
    if (!copy)
        copy = make(nullptr);
    return collectionValue<Base>(property, *copy, copy);
}

// The element collection in `Field` of `self`, made by `make(owner)` when it is first needed: most
// elements never hold anything in most of their collections, and an absent one reads as empty.
template <auto Field, class Impl, class Make>
auto& ensureCollection(Impl const& self, Make make) {
    auto& held = const_cast<Impl&>(self).*Field;
    if (!held)
        held.reset(make(const_cast<Impl*>(&self)));
    return *held;
}

// A collection member of `Impl` and its record; `C` is the collection class, made by `make(owner)`
// (a null owner for the record's copy), for the element on first use. A set counts its unresolved
// proxies as entries.
template <class Impl, class Record, class C, std::unique_ptr<C> Impl::*Field, std::shared_ptr<C> Record::*Old,
          std::size_t Index, PropertyOf P, C* (*Make)(velm::ModelElement::Impl*), bool Set>
struct Collection {
    static constexpr std::size_t index = Index;
    static velm::meta::Property const& property() { return P(); }

    static std::unique_ptr<C> make(velm::ModelElement::Impl* owner) {
        return std::unique_ptr<C>(Make(owner));
    }
    // The element's own collection, made when absent.
    static C& live(Impl const& self) { return ensureCollection<Field>(self, Make); }

    // The collection for reading or changing; a proxy's collections are refused. A set resolves its
    // proxies first unless the model holds resolution off.
    static C& get(Impl const& self) {
        refuseProxy(self);
        C& held = live(self);
        if constexpr (Set) {
            if (!self.m_model || self.m_model->resolutionHoldCount() <= 0)
                held.resolveAll();
        }
        return held;
    }
    static bool has(Impl const& self) { return self.*Field && !(self.*Field)->empty(); }

    static bool has(Impl const& self, Tag const&) { return has(self); }
    static velm::Value value(Impl const& self, Tag const& tag) {
        C& held = live(self);
        if (!unresolving(tag))
            held.resolveAll();
        return collectionValue<velm::ReferenceCollection>(P(), held, self);
    }
    // Collections are changed through their own operations; a reflective write is not taken here.
    static constexpr bool writable = false;
    static void setValue(Impl&, velm::Value const&, Tag const&) {}

    // No copy is made of an empty (or absent) collection.
    static void copy(Impl const& self, Record& record) {
        if (has(self)) {
            std::shared_ptr<C> copied = make(nullptr);
            velm::ModelElement::Impl::_basicCopyValues(copied.get(), (self.*Field).get());
            record.*Old = std::move(copied);
        }
    }
    // An absent collection that was empty stays absent.
    static void restore(Impl& self, Record& record) {
        if (!(self.*Field) && !(record.*Old))
            return;
        velm::ModelElement::Impl::_basicCopyValues(&live(self), (record.*Old).get());
    }
    // Unchanged: empty at both ends with no copy held, or the same single entry at both ends.
    static bool unchanged(Impl const& self, Record const& record) {
        C const* const old = (record.*Old).get();
        if (!old)
            return !has(self);
        C const* const held = (self.*Field).get();
        return held && single(*old) && single(*held) && only(*old) == only(*held);
    }
    static velm::Value old(Record const& record, Tag const&) {
        return oldCollection<Record, C, Old>(record, P(), &make);
    }

private:
    // Exactly one entry; a set's proxies count as entries.
    static bool single(C const& collection) {
        if constexpr (Set)
            return collection.size() == 1 && (!collection.proxies() || collection.proxies()->empty());
        else
            return collection.size() == 1;
    }
    static velm::ModelElement::Impl* only(C const& collection) {
        return const_cast<C&>(collection).getAllValuesAndProxies().front().impl();
    }
};

// --- attribute list: an owned sequence of strings -------------------------------------------------------

template <class Impl, class Record, std::unique_ptr<velm::PrimitiveSequence<std::u16string>> Impl::*Field,
          std::shared_ptr<velm::PrimitiveSequence<std::u16string>> Record::*Old, std::size_t Index,
          PropertyOf P>
struct AttributeList {
    using List = velm::PrimitiveSequence<std::u16string>;
    static constexpr std::size_t index = Index;
    static velm::meta::Property const& property() { return P(); }

    static std::unique_ptr<List> make(velm::ModelElement::Impl* owner) {
        return std::make_unique<List>(velm::ModelElement::CollectionPrivateTag(), owner,
                                      static_cast<velm::meta::Property::Impl*>(P().elementImpl()));
    }
    static List& get(Impl const& self) { return *(self.*Field); }
    static bool has(Impl const& self) { return self.*Field && !(self.*Field)->empty(); }

    static bool has(Impl const& self, Tag const&) { return has(self); }
    static velm::Value value(Impl const& self, Tag const&) {
        return collectionValue<velm::AbstractPrimitiveCollection>(P(), *(self.*Field), self);
    }
    static constexpr bool writable = false;
    static void setValue(Impl&, velm::Value const&, Tag const&) {}

    static void copy(Impl const& self, Record& record) {
        if (!(self.*Field)->empty()) {
            std::shared_ptr<List> copied = make(nullptr);
            copied->copyValues(*(self.*Field));
            record.*Old = std::move(copied);
        }
    }
    // Each step is an announced change of the live list.
    static void restore(Impl& self, Record& record) {
        (self.*Field)->clear();
        if (record.*Old)
            (self.*Field)->copyValues(*(record.*Old));
    }
    // A held copy counts as changed whatever it holds.
    static bool unchanged(Impl const& self, Record const& record) {
        return !(record.*Old) && (self.*Field)->empty();
    }
    static velm::Value old(Record const& record, Tag const&) {
        return oldCollection<Record, List, Old>(record, P(), &make);
    }
};

// --- derived reference: computed by the class's own operations, no index, no record -----------------

template <class Impl, class Y, PropertyOf P, Y (Impl::*Get)() const, void (Impl::*Set)(Y const&)>
struct Derived {
    static constexpr std::size_t index = 0;
    static velm::meta::Property const& property() { return P(); }

    static bool has(Impl const& self, Tag const&) { return static_cast<bool>((self.*Get)()); }
    static velm::Value value(Impl const& self, Tag const&) {
        return velm::Value::createElementValue<Y>(P(), (self.*Get)());
    }
    static void setValue(Impl& self, velm::Value const& value, Tag const&) {
        (self.*Set)(value.getValue<Y>());
    }
};

// A slot whose accessor or mutator is not public: PUBLIC_ACCESS callers are handed on as if the level
// did not own the property.
template <class S, bool AccessorPublic, bool MutatorPublic>
struct Restricted : S {
    static constexpr bool accessorPublic = AccessorPublic;
    static constexpr bool mutatorPublic = MutatorPublic;
};

// --- a class level --------------------------------------------------------------------------------------

// One entry of a class's table of reflective readers: a slot, as its property, whether a PUBLIC_ACCESS
// caller may read it, and its Value form.
struct ReadEntry {
    PropertyOf property = nullptr;
    // The property's element as the table was made, which a read compares with the property it is
    // given without a call; a property made again since then only misses it and takes the walk.
    velm::ModelElement::Impl const* propertyElement = nullptr;
    bool publicAccessor = true;
    velm::Value (*value)(velm::ModelElement::Impl const& self, Tag const& tag) = nullptr;
};

// The readers of a class's chain, made once per class level: by property index, the indexed slot that
// owns the index (none where no slot may answer for it alone); then the derived slots of the chain,
// lowest level first, each found by its property. A chain with more derived slots than the table
// holds reads them, and the indexed slots above the last one held, by walking the levels.
struct ReadTable {
    static constexpr std::size_t indexCapacity = 16;
    static constexpr std::size_t derivedCapacity = 8;
    ReadEntry byIndex[indexCapacity];
    ReadEntry derived[derivedCapacity];
    std::size_t derivedCount = 0;
    bool derivedOverflow = false;
};

namespace detail {
template <class X>
constexpr bool isDerived() {
    return X::index == 0;
}
template <class X>
constexpr bool writable() {
    if constexpr (requires { X::writable; })
        return X::writable;
    else
        return true;
}
// Whether slot X keeps an old value in the undo log (a single value) rather than in a record.
template <class X, class Impl>
constexpr bool savable() {
    return requires(Impl const& self, velm::SavedValue& slot) {
        X::save(self, slot);
    };
}
// Whether slot X can move its single value into the undo log (see notifyReplacing).
template <class X, class Impl>
constexpr bool takable() {
    return requires(Impl & self, velm::SavedValue & slot) {
        X::take(self, slot);
    };
}
// Whether a caller with `tag` may read (or write) through slot X.
template <class X, bool Write>
bool admits(Tag const& tag) {
    if (&tag != &Tag::PUBLIC_ACCESS)
        return true;
    if constexpr (Write && requires { X::mutatorPublic; })
        return X::mutatorPublic;
    else if constexpr (!Write && requires { X::accessorPublic; })
        return X::accessorPublic;
    else
        return true;
}
} // namespace detail

// The own slots of one class level over its index range [First, First + indexed slots), derived slots
// last; `Up` is the superclass implementation (velm::ModelElement::Impl for a root class), which
// answers every property and index that the level does not own.
template <class Impl, class Record, class Up, std::size_t First, class... S>
struct Slots {
    static constexpr std::size_t count = ((detail::isDerived<S>() ? 0 : 1) + ... + 0);
    // The highest property index along the chain up to this level.
    static constexpr std::size_t last = First + count - 1;
    static_assert(last < ReadTable::indexCapacity, "the table of readers holds every index of the chain");
    static_assert(
        [] {
            std::size_t expected = First;
            bool derivedSeen = false, ordered = true;
            ((detail::isDerived<S>() ? void(derivedSeen = true)
                                     : void(ordered = ordered && !derivedSeen && S::index == expected++)),
             ...);
            return ordered;
        }(),
        "slots are listed in index order without gaps, derived ones last");

    static bool owns(std::size_t index) noexcept { return index >= First && index < First + count; }

    // Calls `f` with the slot type that is `property` (by index, or by identity for a derived one);
    // false when the level does not own it.
    template <class F>
    static bool visitProperty(velm::meta::Property const& property, F&& f) {
        if (!property)
            return false;
        [[maybe_unused]] std::size_t const index = property->getIndex();
        bool found = false;
        ((!found && (detail::isDerived<S>() ? !owns(index) && S::property() == property
                                            : S::index == index && S::property() == property)
              ? (f.template operator()<S>(), found = true)
              : false),
         ...);
        return found;
    }
    // Calls `f` with the indexed slot of `index`; false when none.
    template <class F>
    static bool visitIndex(std::size_t index, F&& f) {
        if (!owns(index))
            return false;
        bool found = false;
        (
            [&] {
                if constexpr (!detail::isDerived<S>()) {
                    if (S::index == index) {
                        f.template operator()<S>();
                        found = true;
                    }
                }
            }(),
            ...);
        return found;
    }

    static velm::meta::Property getPropertyByIndex(Impl const& self, unsigned long index) {
        velm::meta::Property result;
        if (visitIndex(index, [&]<class X>() { result = X::property(); }))
            return result;
        return self.Up::getPropertyByIndex(index);
    }

    // Answers `f` called with the own slot of `property` when the access tag admits reading it (or,
    // with `Mutator`, writing it, which a slot must support), and `up()` when the call goes to the
    // level above instead. Each branch returns what it is given directly, so that a Value passes from
    // the slot that makes it to the caller without a copy or a move at any level.
    template <bool Mutator, class F, class Above>
    static decltype(auto) dispatchAdmitted(velm::meta::Property const& property, Tag const& tag, F&& f,
                                           Above&& up) {
        if constexpr (sizeof...(S) == 0) {
            return up();
        } else {
            if (!property)
                return up();
            return dispatchFrom<Mutator, S...>(property, property->getIndex(), tag, f, up);
        }
    }

    // A property that the level cannot own goes up at once; the level's own work is a call of its
    // own, so that the way up needs no more than a test and a jump.
    static bool hasPropertyValue(Impl const& self, velm::meta::Property const& property, Tag const& tag) {
        if (!mayOwn(property))
            return self.Up::hasPropertyValue(property, tag);
        return hasOwnPropertyValue(self, property, tag);
    }
    // A property of the chain that its slot admits the caller to read is read through the chain's
    // table of readers, in one step from any level; every other call walks the levels up.
    static velm::Value getPropertyValue(Impl const& self, velm::meta::Property const& property,
                                        Tag const& tag) {
        if (property) {
            ReadTable const& table = readers();
            std::size_t const index = property->getIndex();
            ReadEntry const* entry = nullptr;
            if (index != 0) {
                if (index <= last && table.byIndex[index].value &&
                    table.byIndex[index].propertyElement == property.elementImpl())
                    entry = &table.byIndex[index];
            } else if (!table.derivedOverflow) {
                for (std::size_t i = 0; i < table.derivedCount; ++i) {
                    if (table.derived[i].propertyElement == property.elementImpl()) {
                        entry = &table.derived[i];
                        break;
                    }
                }
            }
            if (entry && (entry->publicAccessor || &tag != &Tag::PUBLIC_ACCESS))
                return entry->value(self, tag);
        }
        if (!mayOwn(property))
            return self.Up::getPropertyValue(property, tag);
        return getOwnPropertyValue(self, property, tag);
    }

    // Enters the readers of the level's slots into `table`, then those of the levels above. An
    // indexed slot gets an entry only where the walk up the levels would find it first: its property
    // is the indexed property it stands for, and no derived slot of a lower level names that property.
    static void enterReaders(ReadTable& table) {
        visitEachIndexed([&]<class X>() {
            velm::meta::Property const& property = X::property();
            if (!property || property->getIndex() != X::index || table.derivedOverflow)
                return;
            for (std::size_t i = 0; i < table.derivedCount; ++i)
                if (table.derived[i].property() == property)
                    return;
            table.byIndex[X::index] = entryOf<X>();
        });
        (
            [&] {
                if constexpr (detail::isDerived<S>()) {
                    if (table.derivedCount < ReadTable::derivedCapacity)
                        table.derived[table.derivedCount++] = entryOf<S>();
                    else
                        table.derivedOverflow = true;
                }
            }(),
            ...);
        if constexpr (requires { Up::enterReaders(table); })
            Up::enterReaders(table);
    }

    static void setPropertyValue(Impl& self, velm::meta::Property const& property, velm::Value const& value,
                                 Tag const& tag) {
        if (!mayOwn(property))
            return self.Up::setPropertyValue(property, value, tag);
        setOwnPropertyValue(self, property, value, tag);
    }

    static void copyValue(Impl const& self, velm::ModelElement::Impl::Storage* storage, unsigned long index) {
        if (!visitIndex(index, [&]<class X>() { X::copy(self, *static_cast<Record*>(storage)); }))
            self.Up::copyValue(storage, index);
    }
    static bool saveValue(Impl const& self, unsigned long index, velm::SavedValue& slot) {
        bool saved = false;
        if (visitIndex(index, [&]<class X>() {
                if constexpr (detail::savable<X, Impl>()) {
                    X::save(self, slot);
                    saved = true;
                }
            }))
            return saved;
        return self.Up::saveValue(index, slot);
    }
    static bool takeValue(Impl& self, unsigned long index, velm::SavedValue& slot) {
        bool saved = false;
        if (visitIndex(index, [&]<class X>() {
                if constexpr (detail::takable<X, Impl>()) {
                    X::take(self, slot);
                    saved = true;
                } else if constexpr (detail::savable<X, Impl>()) {
                    X::save(self, slot);
                    saved = true;
                }
            }))
            return saved;
        return self.Up::takeValue(index, slot);
    }
    static void copyStateFromStorage(Impl& self, velm::ModelElement::Impl::Storage* storage) {
        auto& record = *static_cast<Record*>(storage);
        visitEachIndexed([&]<class X>() {
            if (record.isChanged(X::index))
                X::restore(self, record);
        });
        self.Up::copyStateFromStorage(storage);
    }
    // Clears the marks of the own properties that ended as they began.
    static void revertUnchanged(Record& record, Impl const& self) {
        visitEachIndexed([&]<class X>() {
            if (record.isChanged(X::index) && X::unchanged(self, record))
                record.setChanged(X::index, false);
        });
    }
    // Puts the old value of an own property whose mark is set into `result`; false for any other.
    static bool getOldValue(Record const& record, velm::meta::Property const& property, Tag const& tag,
                            velm::Value& result) {
        bool taken = false;
        visitProperty(property, [&]<class X>() {
            if constexpr (!detail::isDerived<X>()) {
                if (detail::admits<X, false>(tag) && record.isChanged(X::index)) {
                    result = X::old(record, tag);
                    taken = true;
                }
            }
        });
        return taken;
    }

private:
    static constexpr bool hasDerived = (detail::isDerived<S>() || ... || false);

    // The Value form of slot X for an element of this level's class or of a subclass.
    template <class X>
    static velm::Value readThrough(velm::ModelElement::Impl const& self, Tag const& tag) {
        return X::value(static_cast<Impl const&>(self), tag);
    }
    template <class X>
    static ReadEntry entryOf() {
        return ReadEntry{&X::property, X::property().elementImpl(),
                         detail::admits<X, false>(Tag::PUBLIC_ACCESS), &readThrough<X>};
    }
    // The table of readers of the chain up to this level, made on first use: the slots and the
    // levels are fixed for the process, and each call compares the property it is given with the
    // entry's.
    static ReadTable const& readers() {
        static ReadTable const table = [] {
            ReadTable made;
            enterReaders(made);
            return made;
        }();
        return table;
    }

    // False only for a property that none of the level's slots can be: none at all, or one whose
    // index is outside the level's range where the level has no derived slot.
    static bool mayOwn(velm::meta::Property const& property) noexcept {
        return property && (hasDerived || owns(property->getIndex()));
    }

    [[gnu::noinline]] static bool hasOwnPropertyValue(Impl const& self, velm::meta::Property const& property,
                                                      Tag const& tag) {
        return dispatchAdmitted<false>(
            property, tag, [&]<class X>() -> bool { return X::has(self, tag); },
            [&]() -> bool { return self.Up::hasPropertyValue(property, tag); });
    }
    [[gnu::noinline]] static velm::Value
    getOwnPropertyValue(Impl const& self, velm::meta::Property const& property, Tag const& tag) {
        return dispatchAdmitted<false>(
            property, tag, [&]<class X>() -> velm::Value { return X::value(self, tag); },
            [&]() -> velm::Value { return self.Up::getPropertyValue(property, tag); });
    }
    [[gnu::noinline]] static void setOwnPropertyValue(Impl& self, velm::meta::Property const& property,
                                                      velm::Value const& value, Tag const& tag) {
        dispatchAdmitted<true>(
            property, tag, [&]<class X>() { X::setValue(self, value, tag); },
            [&]() { self.Up::setPropertyValue(property, value, tag); });
    }

    // Whether slot X is `property`, whose index is `index`: by index and identity, or, for a derived
    // slot, by identity alone where the index is none of the level's.
    template <class X>
    static bool isSlotOf(velm::meta::Property const& property, std::size_t index) {
        if constexpr (detail::isDerived<X>())
            return !owns(index) && X::property() == property;
        else
            return X::index == index && X::property() == property;
    }
    // The first of X, Rest... that is `property` decides; none goes up. A slot that is the property
    // but does not admit the caller (or cannot be written) hands the call up as well.
    template <bool Mutator, class X, class... Rest, class F, class Above>
    static decltype(auto) dispatchFrom(velm::meta::Property const& property, std::size_t index,
                                       Tag const& tag, F& f, Above& up) {
        if (isSlotOf<X>(property, index)) {
            if constexpr (!Mutator || detail::writable<X>()) {
                if (detail::admits<X, Mutator>(tag))
                    return f.template operator()<X>();
            }
            return up();
        }
        if constexpr (sizeof...(Rest) == 0)
            return up();
        else
            return dispatchFrom<Mutator, Rest...>(property, index, tag, f, up);
    }

    template <class F>
    static void visitEachIndexed(F&& f) {
        (
            [&] {
                if constexpr (!detail::isDerived<S>())
                    f.template operator()<S>();
            }(),
            ...);
    }
};

} // namespace sequencediagram::lang::syntax::anatomy
