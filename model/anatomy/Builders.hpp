#pragma once

// One rule per property kind for the pending values of a builder level, and the creation of an
// element from a builder. A level lists the properties it holds as pending slots; the slot of a kind
// stores, marks, takes from a Value or a child builder, and hands its value to the element being
// made. `Pending` runs a level's slots for the two ways of filling it.
//
// Every slot names the level class, the pending field by member pointer, the property's index and a
// function that gives the property's handle. Storing through a slot marks the property's bit, so that
// a value a native client gives through the typed operations reaches the element as one given through
// setOrAdd does.

#include "model/anatomy/Properties.hpp"
#include "sequencediagram/lang/syntax/BuilderSupport.hpp"
#include "sequencediagram/lang/syntax/TypeNames.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"

#include <velm/Errors.hpp>
#include <velm/Model.hpp>
#include <velm/ModelElement.hpp>
#include <velm/Value.hpp>
#include <velm/meta/Meta.hpp>

#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace sequencediagram::lang::syntax::anatomy {

using Child = std::unique_ptr<velm::ModelElement::Builder>;
// The answer of a level that does not hold the property.
inline constexpr std::size_t notHeld = static_cast<std::size_t>(-1);

template <class Level>
void mark(Level& level, std::size_t index) {
    level.builder().bits().set(index);
}
template <class Level>
bool marked(Level const& level, std::size_t index) {
    return level.builder().bits().test(index);
}

// `element` as a Y; "CannotCastIncompatibleTypes" when it is of another class, so that nothing of
// the wrong class is stored where a Y belongs. The implementation type that passed last is kept:
// the children that one creation makes one after another are mostly of one type, and comparing
// the type's identity costs a few instructions where the full cast walks the class hierarchy.
template <class Y>
typename Y::Impl* checkedAs(velm::ModelElement::Impl* impl) {
    static std::atomic<std::type_info const*> passed{nullptr};
    std::type_info const* const type = &typeid(*impl);
    if (type == passed.load(std::memory_order_relaxed))
        return static_cast<typename Y::Impl*>(impl);
    auto* const typed = dynamic_cast<typename Y::Impl*>(impl);
    if (!typed)
        boxes::refuseCast(impl->getMetaClass());
    passed.store(type, std::memory_order_relaxed);
    return typed;
}
// The handle's reference passes to the result.
template <class Y>
Y createdAs(velm::ModelElement&& element) {
    Y result;
    if (element.impl()) {
        (void)checkedAs<Y>(element.impl());
        static_cast<velm::ModelElement&>(result) = std::move(element);
    }
    return result;
}

// The child that `child` makes within the creation unit of `parent`, with the nil UUID.
template <class Y>
Y createChild(velm::ModelElement::Builder const& parent, velm::ModelElement::Builder& child) {
    if (auto* const unit = parent.orchestrator())
        unit->addBuilder(child);
    return createdAs<Y>(child.create(boost::uuids::uuid{}));
}

// The entries a level holds for a many-valued property: none until the first is given, so that a
// level whose list stays empty costs one pointer.
template <class T>
using PendingList = std::unique_ptr<std::vector<T>>;

template <class T>
std::vector<T>& entries(PendingList<T>& list) {
    if (!list)
        list = std::make_unique<std::vector<T>>();
    return *list;
}
template <class T>
void clear(PendingList<T>& list) noexcept {
    if (list)
        list->clear();
}

// Whether a child builder fits the containment `property`: its class is the declared type or a
// subclass of it.
inline bool fits(velm::ModelElement::Builder const& child, velm::meta::Property const& property) {
    return child.getMetaClass()->conformsTo(property->getType());
}

// --- attribute of a primitive type -----------------------------------------------------------------

template <class Level, class T, T Level::*Field, std::size_t Index, PropertyOf P, T (*Default)()>
struct PendingAttribute {
    static void doSet(Level& level, T const& value) {
        level.*Field = value;
        mark(level, Index);
    }
    // The pending value once given, else the property's default.
    static T get(Level const& level) { return marked(level, Index) ? level.*Field : Default(); }

    static std::size_t offer(Level& level, velm::meta::Property const& property, velm::Value const& value) {
        if (property != P())
            return notHeld;
        doSet(level, value.getValue<T>());
        return Index;
    }
};

// --- attribute of an enumeration: literals only ---------------------------------------------------------

template <class Level, class E, E Level::*Field, std::size_t Index, PropertyOf P, E (*Default)()>
struct PendingEnum {
    // A number that is no literal of the enumeration is refused with "InvalidValue" before anything
    // is stored, as the element's own setter refuses it.
    static void doSet(Level& level, E const& value) {
        if (!isLiteral(P()->getType(), static_cast<std::int32_t>(value)))
            velm::reportException(velm::messages::InvalidValue());
        level.*Field = value;
        mark(level, Index);
    }
    static E get(Level const& level) { return marked(level, Index) ? level.*Field : Default(); }

    static std::size_t offer(Level& level, velm::meta::Property const& property, velm::Value const& value) {
        if (property != P())
            return notHeld;
        value.checkCompatible<E>();
        auto const number = value.m_payload ? *static_cast<unsigned long const*>(value.m_payload) : 0ul;
        doSet(level, static_cast<E>(static_cast<std::int32_t>(number)));
        return Index;
    }
};

// --- single reference (plain or paired) -------------------------------------------------------------------

template <class Level, class Y, velm::ModelElement Level::*Field, std::size_t Index, PropertyOf P>
struct PendingReference {
    static void doSet(Level& level, Y const& target) {
        level.*Field = target;
        mark(level, Index);
    }
    static std::size_t offer(Level& level, velm::meta::Property const& property, velm::Value const& value) {
        if (property != P())
            return notHeld;
        doSet(level, value.getValue<Y>());
        return Index;
    }
    // Through the element's slot `Slot` once the element is complete, as a new element's first value.
    template <class Impl, class Slot>
    static void apply(Impl& self, Level const& level) {
        if (marked(level, Index))
            Slot::setCreated(self, level.*Field);
    }
};

// --- reference list -----------------------------------------------------------------------------------

template <class Level, class Y, PendingList<velm::ModelElement> Level::*Field, std::size_t Index,
          PropertyOf P>
struct PendingReferences {
    static void doAdd(Level& level, Y const& target) {
        entries(level.*Field).push_back(target);
        mark(level, Index);
    }
    static void doClear(Level& level) { clear(level.*Field); }
    static std::size_t offer(Level& level, velm::meta::Property const& property, velm::Value const& value) {
        if (property != P())
            return notHeld;
        doAdd(level, value.getValue<Y>());
        return Index;
    }
    // Appended in order through the collection, which skips what no longer exists and checks the model.
    template <class Impl, class C, C& (Impl::*Mutable)()>
    static void apply(Impl& self, Level const& level) {
        if (!marked(level, Index))
            return;
        C& collection = (self.*Mutable)();
        if (!(level.*Field))
            return;
        collection.reserve(collection.size() + (level.*Field)->size());
        for (velm::ModelElement const& target : *(level.*Field))
            collection.add(Y(static_cast<typename Y::Impl*>(target.impl())));
    }
};

// --- attribute list -----------------------------------------------------------------------------------

template <class Level, PendingList<std::u16string> Level::*Field, std::size_t Index, PropertyOf P>
struct PendingStrings {
    static void doAdd(Level& level, std::u16string const& value) {
        entries(level.*Field).push_back(value);
        mark(level, Index);
    }
    static void doAdd(Level& level, std::initializer_list<std::u16string> values) {
        std::vector<std::u16string>& list = entries(level.*Field);
        list.reserve(list.size() + values.size());
        list.insert(list.end(), values.begin(), values.end());
        mark(level, Index);
    }
    static void doClear(Level& level) { clear(level.*Field); }
    static std::size_t offer(Level& level, velm::meta::Property const& property, velm::Value const& value) {
        if (property != P())
            return notHeld;
        doAdd(level, value.getValue<std::u16string>());
        return Index;
    }
    template <class Impl, class C, C& (Impl::*Mutable)()>
    static void apply(Impl& self, Level const& level) {
        if (!marked(level, Index))
            return;
        C& list = (self.*Mutable)();
        if (!(level.*Field))
            return;
        for (std::u16string const& value : *(level.*Field))
            list.push_back(value);
    }
};

// --- single containment: one child builder ----------------------------------------------------------------

template <class Level, class Y, Child Level::*Field, std::size_t Index, PropertyOf P>
struct PendingChild {
    // The child builder replaces the pending one, which is destroyed at once.
    static void doSet(Level& level, Child child) {
        level.builder().uncountChild((level.*Field).get());
        level.builder().countChild(child.get());
        level.*Field = std::move(child);
        mark(level, Index);
    }
    // Takes the child builder only for this property and only when it makes the property's class;
    // otherwise the caller's pointer keeps it.
    static std::size_t offerChild(Level& level, velm::meta::Property const& property, Child& child) {
        if (property != P() || !child || !fits(*child, P()))
            return notHeld;
        doSet(level, std::move(child));
        return Index;
    }
    // The child made from the pending builder within the level's creation unit; empty without one.
    static Y get(Level const& level) {
        velm::ModelElement::Builder* const child = (level.*Field).get();
        return child ? createChild<Y>(level.builder(), *child) : Y();
    }
    // The element's slot `Slot` links the child that the pending builder makes.
    template <class Impl, class Slot>
    static void cascade(Impl& self, Level const& level) {
        if (marked(level, Index))
            Slot::attachCreated(self, get(level));
    }
};

// --- containment list and set: child builders in order of addition ----------------------------------------

template <class Level, class Y, PendingList<Child> Level::*Field, std::size_t Index, PropertyOf P,
          bool Ordered>
struct PendingChildren {
    static void doAdd(Level& level, Child child) {
        velm::ModelElement::Builder const* const added = child.get();
        entries(level.*Field).push_back(std::move(child));
        level.builder().countChild(added);
        mark(level, Index);
    }
    static void doClear(Level& level) {
        if (!(level.*Field))
            return;
        for (Child const& child : *(level.*Field))
            level.builder().uncountChild(child.get());
        clear(level.*Field);
    }
    static std::size_t offerChild(Level& level, velm::meta::Property const& property, Child& child) {
        if (property != P() || !child || !fits(*child, P()))
            return notHeld;
        doAdd(level, std::move(child));
        return Index;
    }
    // Each child is made, its subtree complete, and then added; the handle goes once it is attached.
    template <class Impl, class C, C& (Impl::*Mutable)()>
    static void cascade(Impl& self, Level const& level) {
        if (!marked(level, Index))
            return;
        C& collection = (self.*Mutable)();
        if (!(level.*Field))
            return;
        collection.reserve(collection.size() + (level.*Field)->size());
        for (Child const& child : *(level.*Field)) {
            if (child)
                collection.add(createChild<Y>(level.builder(), *child));
        }
    }
};

// --- a builder level ----------------------------------------------------------------------------------

// The pending slots of one level; the first slot that takes a value or child answers with its index.
template <class Level, class... S>
struct Pending {
    static std::size_t offer(Level& level, velm::meta::Property const& property, velm::Value const& value) {
        return first([&]<class X>() {
            if constexpr (requires { X::offer(level, property, value); })
                return X::offer(level, property, value);
            else
                return notHeld;
        });
    }
    static std::size_t offerChild(Level& level, velm::meta::Property const& property, Child& child) {
        return first([&]<class X>() {
            if constexpr (requires { X::offerChild(level, property, child); })
                return X::offerChild(level, property, child);
            else
                return notHeld;
        });
    }

private:
    // Asks the slots in order until one answers with an index.
    template <class F>
    static std::size_t first(F&& take) {
        std::size_t taken = notHeld;
        ((taken = taken == notHeld ? take.template operator()<S>() : taken), ...);
        return taken;
    }
};

// The element that a builder of class X makes from its level of class X. Within a creation unit it is
// the one the builder already produced, if that is alive; otherwise the element is constructed, then
// given its pending references and lists through its own setters and collections (so that no
// announced change sees an object whose construction is not complete), announced, and given its
// children. At the top level all of it is one unit, committed at the end; a failure anywhere leaves
// the unit uncommitted, which takes back everything it made.
template <class X, class Level>
velm::ModelElement createFromLevel(velm::ModelElement::Builder& builder, Level& level, bool bare,
                                   boost::uuids::uuid const& uuid) {
    auto make = [&] {
        X element(new typename X::Impl(level, uuid));
        element->applyPendingValues(level);
        if (!bare) {
            element->notifyCreated();
            element->cascadeCreation(level);
        }
        return element;
    };
    if (builder.orchestrator()) {
        if (velm::ModelElement::Impl* const made = builder.madeInUnit())
            return velm::ModelElement(made);
        return make();
    }
    velm::ModelElement::Builder::Orchestrator unit(builder);
    X element = make();
    unit.commit();
    return element;
}

// A child of class Y made from the wrapped builder in `self`'s model and attached by `attach`, in one
// creation unit; nothing of it stays when the creation or the attachment fails.
template <class Y, class Attach>
Y createInto(velm::ModelElement::Impl& self, BuilderWrapper<Y> wrapper, boost::uuids::uuid const& uuid,
             Attach&& attach) {
    velm::ModelElement::Builder* const builder = wrapper.get();
    if (!builder)
        velm::reportException(velm::messages::InvalidValue());
    // The element's model, held by the builder from here on: the creation takes no counted handle of
    // its own, whose shared count would cost a locked instruction for each child.
    velm::Model::Impl* const model = self.m_model;
    // An element whose model has ended takes no children.
    if (!model)
        velm::reportException(velm::messages::CannotCreateWithoutModel());
    builder->setModel(model);
    auto make = [&] {
        Y const child = createdAs<Y>(builder->create(uuid));
        attach(child);
        return child;
    };
    if (!builder->orchestrator()) {
        // The builder's own creation unit takes in the attachment as well: one transaction for both.
        velm::ModelElement::Builder::Orchestrator unit(*builder);
        Y const child = make();
        unit.commit();
        return child;
    }
    // A member of a unit still open creates within that unit, inside the transaction of this one.
    velm::Transaction transaction = model->beginUnit();
    Y const child = make();
    transaction.commit();
    return child;
}

} // namespace sequencediagram::lang::syntax::anatomy
