#pragma once

#include "velm/Fwd.hpp"
#include "velm/ModelHandle.hpp"
#include "velm/ProxyId.hpp"

#include <boost/dynamic_bitset.hpp>
#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace velm {

namespace query {
enum class SearchClassMatchMode : int;
}

// A counted handle to an element. Copies add a reference, destruction drops one; it tests true only
// while the element is alive in its model. Every generated handle derives from it.
namespace meta {
class PropertyImpl;
}
namespace detail {
struct Touch;
}

class ModelElement {
public:
    class Impl;
    class Builder;
    class Constrainables;
    struct CollectionPrivateTag {};

    ModelElement() noexcept = default;
    // Adds a reference to `impl` (which may be null).
    explicit ModelElement(Impl* impl) noexcept;
    ModelElement(ModelElement const& other) noexcept;
    ModelElement(ModelElement&& other) noexcept;
    ModelElement& operator=(ModelElement const& other) noexcept;
    ModelElement& operator=(ModelElement&& other) noexcept;
    ~ModelElement();

    void addRef() const noexcept;
    void removeRef() const noexcept;
    explicit operator bool() const noexcept;

    Impl* impl() const noexcept { return m_impl; }
    Impl* operator->() const noexcept { return m_impl; }

    // The root metaclass: the superclass of every root class of a metamodel.
    static meta::Class const& metaClass();

    // A new element of `metaClass` in `model` under `uuid` (a new UUID when nil), made by the builder
    // that the class registered. Raises "CannotCreateWithoutModel" without a model and "InvalidValue"
    // for an empty class or one without a builder (an abstract class).
    static ModelElement createReflective(Model const& model, meta::Class const& metaClass,
                                         boost::uuids::uuid const& uuid);

    friend bool operator==(ModelElement const& a, ModelElement const& b) noexcept {
        return a.m_impl == b.m_impl;
    }

    // Takes the handle at `position` (below the size) out of `handles`, those behind it moving up one
    // place as they are: no count is taken or dropped for them, so that the shift costs only the move
    // of their pointers. The handle taken out is released once the entries are in order again.
    template <class Handle>
    static void eraseHandle(std::vector<Handle>& handles, std::size_t position) noexcept;
    // Puts a handle to `element` in at `position` (at most the size), those from there on moving back
    // one place as they are. Raises std::bad_alloc, with nothing changed, when the room is not there.
    template <class Handle>
    static void insertHandle(std::vector<Handle>& handles, std::size_t position, Impl* element);

protected:
    Impl* m_impl = nullptr;
};

class SavedValue;

// The counted part of every element implementation.
class ElementImpl {
public:
    // Stored into the count by the destructors, so that a late release is recognised.
    static constexpr std::uint32_t REFCOUNT_DELETING = 0x80000000u;

    // Called by the generated invalidate() once per owned collection, when set.
    using Callback = void (*)(ModelElement::Impl*, AbstractOwnedCollection*);
    static Callback m_callback;

    ElementImpl(ElementImpl const&) = delete;
    ElementImpl& operator=(ElementImpl const&) = delete;

    // Elements are made and freed by the thousand: they take their memory from free lists by
    // size, cut from large chunks in the order of their making, instead of one heap block each.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    // A model is used from one thread at a time, so its elements count with plain loads and stores;
    // only elements that any thread may hold at once (the metamodel registry's) pay for atomic
    // read-modify-write operations.
    void addRef() const noexcept { addRefInline(); }
    // addRef, inline wherever it is called: for the paths that every new element takes, where the
    // compiler would otherwise leave it a call that costs more than the count's own store.
    [[gnu::always_inline]] void addRefInline() const noexcept {
        if (m_sharedCount) {
            if (!m_pinned.load(std::memory_order_relaxed))
                m_refCount.fetch_add(1, std::memory_order_relaxed);
        } else {
            m_refCount.store(m_refCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
    }
    // Drops one reference; the last one destroys the implementation. A reference that is not the
    // last, and any of a pinned element, is dropped here without a call.
    void removeRef() const noexcept {
        if (m_sharedCount) {
            if (m_pinned.load(std::memory_order_relaxed))
                return;
        } else if (std::uint32_t const count = m_refCount.load(std::memory_order_relaxed); count > 1) {
            m_refCount.store(count - 1, std::memory_order_relaxed);
            return;
        }
        releaseCounted();
    }
    std::uint32_t referenceCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }
    // Whether handles to this element may be copied and dropped on several threads at once.
    bool hasSharedCount() const noexcept { return m_sharedCount; }
    // Stops the counting of an element with a shared count, which from then on stays in memory until
    // the process ends: for the metamodel elements that a table of the process holds until its end,
    // whose count every thread would otherwise write with each copy of a handle. An element whose
    // count is its model's alone is left as it is.
    void pin() const noexcept {
        if (m_sharedCount)
            m_pinned.store(true, std::memory_order_relaxed);
    }

protected:
    ElementImpl() = default;
    virtual ~ElementImpl();

private:
    // The counted part of removeRef(): a shared count's decrement, or a model's last reference.
    void releaseCounted() const noexcept;

protected:
    mutable std::atomic<std::uint32_t> m_refCount{0};
    // Set before the first handle exists and never changed after.
    bool m_sharedCount = false;
    // Set once, by pin(); read by any thread that copies or drops a handle.
    mutable std::atomic<bool> m_pinned{false};
};

class ModelElement::Impl : public ElementImpl {
public:
    class Changes;
    class Storage;

    // Access tags of the reflective operations, told apart by address.
    struct ReflectionPrivateTag {
        static ReflectionPrivateTag const FULL_ACCESS;
        static ReflectionPrivateTag const PUBLIC_ACCESS;
        static ReflectionPrivateTag const IN_MEMORY_ONLY;
        static ReflectionPrivateTag const NO_PROXY_RESOLVE;
    };

    static constexpr std::size_t NO_INDEX = static_cast<std::size_t>(-1);

    // A new element in `model`; a nil UUID is replaced by a new one. It is alive from here on and
    // known to the model under its UUID; the open transaction, if any, records its creation.
    Impl(Model const& model, boost::uuids::uuid const& uuid);
    // The same in the builder's model; the builder's creation unit learns of the element.
    Impl(ModelElement::Builder& builder, boost::uuids::uuid const& uuid);
    ~Impl() override;

    // --- virtual operations; generated classes override them level by level ---------------------
    virtual Model getModel() const;
    virtual meta::Class const& getMetaClass() const;
    virtual void invalidate();
    virtual bool hasPropertyValue(meta::Property const& property, ReflectionPrivateTag const& tag) const;
    virtual Value getPropertyValue(meta::Property const& property, ReflectionPrivateTag const& tag) const;
    virtual void setPropertyValue(meta::Property const& property, Value const& value,
                                  ReflectionPrivateTag const& tag);
    // Runs the operation's invoker with this element as the target.
    virtual boost::optional<Value> invoke(meta::Operation const& operation,
                                          std::vector<Value> const& arguments);
    virtual std::u16string identifier() const;
    virtual void doDestroy(bool first, bool second);
    virtual void inverseAdd(ModelElement const& other, meta::Property const& property);
    virtual void inverseRemove(ModelElement const& other, meta::Property const& property);
    virtual bool inverseContainsProxyTo(ModelElement const& other, meta::Property const& property) const;
    virtual void notifyDestroying();
    virtual void disassociateIncoming();
    virtual void convertReferencesToProxies(bool toProxies, boost::optional<ProxyId>& id);
    virtual void aboutToDestroy();
    virtual void didCreate();
    virtual void basicDisassociateAll();
    virtual void convertToProxy(ProxyId const& id);
    virtual Changes* createChanges() const;
    virtual Storage* createStorage() const;
    virtual void copyValue(Storage* storage, unsigned long index) const;
    virtual void copyStateFromStorage(Storage* storage);
    // Keeps the current value of the single-valued property `index` in `slot` (with the way to put
    // it back and to hand it to a change record) and answers true; false for a property whose old
    // value only a change record keeps (copyValue).
    virtual bool saveValue(unsigned long index, SavedValue& slot) const;
    // As saveValue, but may move the current value into `slot` instead of copying it, leaving the
    // property empty: only for a caller that stores a new value next without failing.
    virtual bool takeValue(unsigned long index, SavedValue& slot);
    virtual meta::Property getPropertyByIndex(unsigned long index) const;

    // --- state ----------------------------------------------------------------------------------
    boost::uuids::uuid const& uuid() const noexcept { return m_uuid; }
    bool isProxy() const noexcept { return m_proxy; }
    // The id of the element this proxy stands for; null for an element that is no proxy. Kept in
    // a table of the process beside the elements, so that the many elements that are no proxies
    // pay neither for it nor for a pointer to it.
    // It reads the table alone and changes nothing that its callers see (the lock it takes is its
    // own), so that the compiler may take two reads of the same element's id for one.
    [[gnu::pure]] ProxyId const* getProxyId() const noexcept;
    // Makes this element stand for the element that `id` names (a proxy); recorded for a rollback.
    void setProxyId(ProxyId id);
    bool isTopLevel() const noexcept { return !m_container; }
    ModelElement container() const { return m_container; }
    meta::Property containmentFeature() const;
    std::size_t containmentIndex() const noexcept {
        return m_containmentIndex == static_cast<std::uint32_t>(-1) ? NO_INDEX : m_containmentIndex;
    }

    // The element that the single reference `stored` holds when it is alive and no proxy, the usual
    // case, which a getter answers at once; null for none, a dead element and a proxy, which take
    // the getter's full rule.
    static Impl* usualTarget(ModelElement const& stored) noexcept {
        Impl* const target = stored.impl();
        return target && target->m_alive && !target->isProxy() ? target : nullptr;
    }

    // Announces the element's creation (after its construction and before its children); inline, in
    // Model.hpp.
    void notifyCreated();
    // Announces a change of the property with `index`: the first one in a transaction records the
    // property's current value so that a rollback can restore it. Raises on a frozen model.
    void notifyModifying(std::size_t index);
    // As notifyModifying, inside an open transaction, for a caller about to replace the property's
    // value with one it holds already and whose store cannot fail: the old value may be moved out
    // of the property into the undo log rather than copied.
    void notifyReplacing(std::size_t index);
    // Announces a change of every property at once (the element is about to be destroyed).
    void notifyModifyingAll();

    // Destroys the element and everything it contains, and takes it out of its container.
    void destroy();
    void destroyRecursively(bool first, bool second, bool third);

    // A new random UUID, never nil.
    static boost::uuids::uuid generateNewUuid();

    // The number of element implementations in memory, alive in their model or not, apart from those
    // of the metamodel registry's model (which live as long as the process): once every model and
    // handle is gone it is 0 again. Tests read it to show that nothing outlives its last handle.
    static std::size_t liveCount() noexcept;

    // --- upkeep of opposites and containment ----------------------------------------------------
    // `target`'s `opposite` takes this element (nothing for a null target).
    void _inverseAddThis(Impl* target, meta::Property const& opposite, bool notify);
    // `target`'s `opposite` lets go of this element (nothing for a null target).
    void _inverseRemoveThis(Impl* target, meta::Property const& opposite);
    // Whether `target`'s `opposite` holds this element (false for a null target).
    bool _inverseContainsThis(Impl* target, meta::Property const& opposite) const;
    // This element becomes `child`'s container through `property`; the child leaves its old
    // container first. Refuses a cycle and a containment across models before anything changes.
    void _setContainedByThis(Impl* child, meta::Property const& property);
    static void _basicSetUncontained(Impl* child);
    // Takes this element out of its container's property, and clears its container link.
    void makeUncontained();
    // Sets or clears (null container) the container link, recorded for a rollback.
    void basicSetContainer(Impl* container, meta::Property const& feature, std::size_t index);
    // Raises "CannotCreateCrossModelAssociation" when `target` lies in another model and `property`
    // is a containment; references across models are allowed.
    void checkCompatibleModel(Impl const* target, meta::Property const& property) const;
    // Raises when `newContainer` is this element or one of its descendants.
    void checkCircularContainment(ModelElement const& newContainer) const;
    // The same for a container that the caller holds (or null), without a handle of its own.
    void checkNotContainerOf(Impl const* newContainer) const;

    static void _basicAdd(AbstractOwnedCollection* collection, ModelElement const& element);
    static void _basicRemove(AbstractOwnedCollection* collection, ModelElement const& element);
    static void _basicClear(AbstractOwnedCollection* collection);
    // Replaces `target`'s entries by `source`'s; a null source empties the target.
    static void _basicCopyValues(AbstractOwnedCollection* target, AbstractOwnedCollection const* source);
    static bool _basicContainsProxyTo(AbstractOwnedCollection const* collection, ModelElement const& element);

    // `partner`'s `partnerProperty`, which refers to this element, is made to refer to a proxy with `id`.
    void _convertToProxy(ModelElement const& partner, meta::Property const& partnerProperty,
                         ProxyId const& id);
    // The id under which a proxy of this element is known in the model `seenFrom`: the element id,
    // and the identity of this element's model only when that is another model (or none is given).
    ProxyId _getPersistentProxyId(Model::Impl const* seenFrom) const;
    ProxyId getPersistentProxyId(Model::Impl const* seenFrom) const {
        return _getPersistentProxyId(seenFrom);
    }

    // Read directly by generated code: whether the element exists in its model, and that model.
    bool m_alive = false;

private:
    // Whether this implementation is counted in liveCount(); whether it is a proxy; whether the
    // table of proxy ids holds an entry for it (from its first id to its end, also while a rollback
    // has taken the id back). Beside m_alive, where they take no room of their own.
    bool m_counted : 1 = false;
    bool m_proxy : 1 = false;
    bool m_proxyEntry : 1 = false;

public:
    Model::Impl* m_model = nullptr;

private:
    friend class Model::Impl;

    // Whether `element` is neither `owner` nor one of its containers, so that taking it in as a child
    // of `owner` makes no cycle.
    static bool isOutsideOf(Impl const* owner, Impl const* element) noexcept {
        while (owner && owner != element)
            owner = owner->m_container.impl();
        return !owner;
    }
    // Makes `id` the element's proxy id (none for null) where the table holds its entry already:
    // what a rollback puts back, which cannot fail.
    void restoreProxyId(ProxyId* id) noexcept;

    // basicSetContainer, with the cycle check left to a caller that made it already.
    void setContainer(Impl* container, meta::Property const& feature, std::size_t index, bool checkCycle);

    // The fields that most reads and writes of an element consult (the count, m_alive, the model,
    // whether it is a proxy, its touch and container) come first, within the element's first 64
    // bytes; the UUID, which lookups and records read, comes after them.
    // What the open transactions of the model know of this element; null outside them.
    detail::Touch* m_touch = nullptr;
    ModelElement m_container;
    // The containing property; metamodel properties live as long as the process.
    meta::PropertyImpl* m_containmentFeature = nullptr;
    std::uint32_t m_containmentIndex = static_cast<std::uint32_t>(-1);
    // The level of the model's open transactions that was innermost when they created this element,
    // as the model numbers it for stamps; 0 when they did not create it. A stamp outlives the
    // transactions that made it: it is below every stamp of a later level, so an old one never
    // counts as new.
    std::uint32_t m_createdStamp = 0;
    boost::uuids::uuid m_uuid{};
};

// The record of an element's change: which properties (by index) changed. A record belongs to its
// model's open transactions and refers to the model without holding it; a record that the model hands
// out in a change set holds the model from then on.
class ModelElement::Impl::Changes {
public:
    Changes(boost::uuids::uuid const& uuid, Model::Impl* model, meta::Class const& metaClass,
            unsigned long width);
    Changes(boost::uuids::uuid const& uuid, Model const& model, meta::Class const& metaClass,
            unsigned long width);
    Changes(Changes const&) = delete;
    Changes& operator=(Changes const&) = delete;
    virtual ~Changes();

    // Records of every class come and go by the thousand with each transaction: they take their
    // memory from free lists by size instead of the general heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    boost::uuids::uuid const& uuid() const noexcept { return m_uuid; }
    Model model() const noexcept { return Model(m_model); }
    meta::Class metaClass() const;

    bool isChanged(std::size_t index) const noexcept {
        return index < 64 ? ((m_low >> index) & 1u) != 0 : isHighChanged(index);
    }
    // Marks or clears the property with `index` (the record grows as needed).
    void setChanged(std::size_t index, bool changed = true) {
        if (index >= 64) {
            setHighChanged(index, changed);
            return;
        }
        std::uint64_t const bit = std::uint64_t{1} << index;
        m_low = changed ? (m_low | bit) : (m_low & ~bit);
    }
    bool anyChanged() const noexcept { return m_low != 0 || (m_high && m_high->any()); }
    // Calls `f` with the index of every marked property, in increasing order.
    template <class F>
    void forEachChanged(F&& f) const {
        for (std::uint64_t bits = m_low; bits != 0; bits &= bits - 1)
            f(static_cast<std::size_t>(__builtin_ctzll(bits)));
        if (!m_high)
            return;
        for (std::size_t i = m_high->find_first(); i != boost::dynamic_bitset<>::npos;
             i = m_high->find_next(i))
            f(i + 64);
    }

private:
    friend class Model::Impl;

    // The record leaves the model's books: it holds the model from now on.
    void holdModel() noexcept;
    bool isHighChanged(std::size_t index) const noexcept;
    void setHighChanged(std::size_t index, bool changed);

    boost::uuids::uuid m_uuid;
    Model::Impl* m_model = nullptr;
    // The class; counted only when it is not the registry's, whose classes live as long as the process.
    ModelElement::Impl* m_metaClass = nullptr;
    // The marks of the indexes below 64 in one word; the rare higher ones beside it, made with the
    // first of them.
    std::uint64_t m_low = 0;
    std::unique_ptr<boost::dynamic_bitset<>> m_high;
    bool m_countsMetaClass = false;
    bool m_countsModel = false;
};

// A change record with old values: the generated levels keep the properties' values, the framework
// part the old container and the property through which it held the element.
class ModelElement::Impl::Storage : public Changes {
public:
    Storage(boost::uuids::uuid const& uuid, Model::Impl* model, meta::Class const& metaClass,
            unsigned long width);
    Storage(boost::uuids::uuid const& uuid, Model const& model, meta::Class const& metaClass,
            unsigned long width);
    ~Storage() override;

    virtual void setOldContainer(ModelElement const& container, meta::Property const& feature);
    // Clears the bits of properties that ended as they began; the framework part decides the
    // container references.
    virtual void revertUnchanged(ModelElement::Impl* element);
    // The old value of a property that no level of the record claims: an empty value of the
    // property's type.
    virtual Value getOldValue(meta::Property const& property, ReflectionPrivateTag const& tag) const;

    bool hasOldContainer() const noexcept { return m_hasOldContainer; }
    ModelElement const& oldContainer() const noexcept { return m_oldContainer; }
    meta::Property oldContainmentFeature() const;

private:
    bool m_hasOldContainer = false;
    ModelElement m_oldContainer;
    ModelElement m_oldFeature;
};

// The value of one single-valued property as it was before a change, kept by the undo log in place of
// a change record of the element's whole class: a text, a number or an element handle, in a
// fixed-size buffer, with what puts it back into its element (a rollback) or hands it to the
// element's record (a change set). A slot is reused from one transaction to the next.
class SavedValue {
public:
    SavedValue() = default;
    SavedValue(SavedValue const&) = delete;
    SavedValue& operator=(SavedValue const&) = delete;
    ~SavedValue() { reset(); }

    template <class T>
    static constexpr bool fits = sizeof(T) <= 32 && alignof(T) <= alignof(std::uint64_t);

    // The memory of an element that putting a value back writes (its field), for a rollback to fetch
    // ahead; none where a kind names none.
    using Target = void const* (*)(ModelElement::Impl const&) noexcept;

    // Keeps a copy of `value`, which `Restore` moves back into its element (into the field that
    // `Where` names) and `Keep` into the element's change record; the slot must be empty.
    template <class T, void (*Restore)(ModelElement::Impl&, T&),
              void (*Keep)(ModelElement::Impl::Storage&, T&), Target Where = nullptr>
    void emplace(T const& value) {
        static_assert(fits<T>, "a saved value fits the slot");
        ::new (static_cast<void*>(m_buffer)) T(value);
        m_ops = &opsOf<T, Restore, Keep, Where>;
    }
    // As above, moving `value` in.
    template <class T, void (*Restore)(ModelElement::Impl&, T&),
              void (*Keep)(ModelElement::Impl::Storage&, T&), Target Where = nullptr>
    void emplace(T&& value) noexcept {
        static_assert(fits<T> && std::is_nothrow_move_constructible_v<T>, "a saved value fits the slot");
        ::new (static_cast<void*>(m_buffer)) T(std::move(value));
        m_ops = &opsOf<T, Restore, Keep, Where>;
    }
    // Where restoreInto will write in `element`, the element the value came from; null for none, and
    // for an empty slot.
    void const* target(ModelElement::Impl const& element) const noexcept {
        return m_ops && m_ops->target ? m_ops->target(element) : nullptr;
    }
    // Puts the value back into `element` and ends it, also when putting it back fails.
    void restoreInto(ModelElement::Impl& element) {
        Ops const* const ops = m_ops;
        m_ops = nullptr;
        ops->restore(element, m_buffer);
    }
    // Moves the value into `record`, the element's change record.
    void keepIn(ModelElement::Impl::Storage& record) { m_ops->keep(record, m_buffer); }
    // Ends the value kept, if any.
    void reset() noexcept {
        if (m_ops) {
            m_ops->destroy(m_buffer);
            m_ops = nullptr;
        }
    }

private:
    struct Ops {
        // Puts the value back and ends it, in one call.
        void (*restore)(ModelElement::Impl&, void*);
        void (*keep)(ModelElement::Impl::Storage&, void*);
        void (*destroy)(void*) noexcept;
        Target target;
    };
    template <class T, void (*Restore)(ModelElement::Impl&, T&),
              void (*Keep)(ModelElement::Impl::Storage&, T&), Target Where>
    static constexpr Ops opsOf{[](ModelElement::Impl& element, void* held) {
                                   T& value = *std::launder(static_cast<T*>(held));
                                   struct End {
                                       T& value;
                                       ~End() { std::destroy_at(&value); }
                                   } const end{value};
                                   Restore(element, value);
                               },
                               [](ModelElement::Impl::Storage& record, void* held) {
                                   Keep(record, *std::launder(static_cast<T*>(held)));
                               },
                               [](void* held) noexcept { std::launder(static_cast<T*>(held))->~T(); }, Where};

    alignas(std::uint64_t) unsigned char m_buffer[32];
    Ops const* m_ops = nullptr;
};

// A builder: pending values of a new element, its model, and one bit per property index that says
// which pending values the element is to receive.
class ModelElement::Builder {
public:
    class Orchestrator;
    // The part of what a creation unit keeps of itself that its builders read inline: the unit,
    // null once it ended, and how many hold it (the unit and each builder that joined it).
    struct UnitLink {
        Orchestrator* unit = nullptr;
        std::size_t holders = 1;
    };
    // What a creation unit keeps of itself for its builders (see m_unit).
    struct UnitState;

    // One bit per property index. The indexes below 64 (every class of usual size) live in one word
    // inside the builder, so that a builder costs no allocation for its bits; higher ones beside it.
    class Bits {
    public:
        explicit Bits(std::size_t size)
            : m_high(words(size) != 0 ? std::make_unique<std::uint64_t[]>(words(size)) : nullptr)
            , m_size(size) {}
        Bits(Bits const& other)
            : m_low(other.m_low)
            , m_high(words(other.m_size) != 0 ? std::make_unique<std::uint64_t[]>(words(other.m_size))
                                              : nullptr)
            , m_size(other.m_size) {
            for (std::size_t i = 0; i < words(m_size); ++i)
                m_high[i] = other.m_high[i];
        }
        Bits(Bits&&) noexcept = default;
        Bits& operator=(Bits const& other) {
            if (this != &other) {
                Bits copy(other);
                *this = std::move(copy);
            }
            return *this;
        }
        Bits& operator=(Bits&&) noexcept = default;
        ~Bits() = default;

        std::size_t size() const noexcept { return m_size; }
        // The bits of the indexes below 64, in one word: a bit at or beyond the size is never set.
        std::uint64_t low() const noexcept { return m_low; }
        // False for an index at or beyond the size.
        bool test(std::size_t index) const noexcept {
            if (index >= m_size)
                return false;
            return ((index < 64 ? m_low : m_high[index / 64 - 1]) >> (index % 64) & 1u) != 0;
        }
        // An index at or beyond the size widens the set to hold it.
        Bits& set(std::size_t index, bool value = true) {
            if (index >= m_size) {
                std::size_t const had = words(m_size);
                std::size_t const needed = words(index + 1);
                if (needed > had) {
                    auto wider = std::make_unique<std::uint64_t[]>(needed);
                    for (std::size_t i = 0; i < had; ++i)
                        wider[i] = m_high[i];
                    m_high = std::move(wider);
                }
                m_size = index + 1;
            }
            std::uint64_t& word = index < 64 ? m_low : m_high[index / 64 - 1];
            std::uint64_t const bit = std::uint64_t{1} << (index % 64);
            word = value ? word | bit : word & ~bit;
            return *this;
        }
        Bits& reset(std::size_t index) { return set(index, false); }
        std::size_t count() const noexcept {
            std::size_t total = static_cast<std::size_t>(__builtin_popcountll(m_low));
            for (std::size_t i = 0; i < words(m_size); ++i)
                total += static_cast<std::size_t>(__builtin_popcountll(m_high[i]));
            return total;
        }
        bool none() const noexcept { return count() == 0; }
        bool any() const noexcept { return !none(); }
        friend bool operator==(Bits const& a, Bits const& b) noexcept {
            if (a.m_size != b.m_size || a.m_low != b.m_low)
                return false;
            for (std::size_t i = 0; i < words(a.m_size); ++i)
                if (a.m_high[i] != b.m_high[i])
                    return false;
            return true;
        }

    private:
        // The words beyond the first that `size` bits take.
        static constexpr std::size_t words(std::size_t size) noexcept {
            return size > 64 ? (size - 1) / 64 : 0;
        }

        std::uint64_t m_low = 0;
        // Zeroed words for the indexes from 64 on; null while there are none, which keeps a builder
        // of a usual class small.
        std::unique_ptr<std::uint64_t[]> m_high;
        std::size_t m_size;
    };

    Builder(Model const& model, unsigned long width);
    explicit Builder(unsigned long width);
    Builder(Builder const&) = delete;
    Builder& operator=(Builder const&) = delete;
    virtual ~Builder();

    // A creation makes and frees one builder per element: builders take their memory from free
    // lists by size, apart from the elements', instead of one heap block each.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    virtual meta::Class const& getMetaClass() const = 0;
    // Reached when no level of the builder holds the property: raises "InvalidValue".
    virtual void setOrAdd(meta::Property const& property, Value const& value);
    // Reached when no containment takes the child builder: raises "InvalidValue"; the child stays
    // with the caller.
    virtual void setOrAdd(meta::Property const& property, std::unique_ptr<Builder>& child);

    // Creates the element (doCreate). Raises "CannotCreateWithoutModel" when the builder has no model.
    // Every element of a creation passes here, so it takes no call of its own.
    ModelElement create(boost::uuids::uuid const& uuid) {
        if (!m_model)
            refuseWithoutModel();
        ModelElement created = doCreate(false, uuid);
        // The unit remembers what its member made (see Orchestrator::noteCreated).
        if (orchestrator()) {
            Impl* const made = created.m_impl;
            if (made)
                made->addRefInline();
            Impl* const had = m_created.m_impl;
            m_created.m_impl = made;
            if (had)
                had->removeRef();
        }
        return created;
    }

    void setModel(Model const& model) noexcept { holdModel(model.get()); }
    // The same for a model that the caller reaches without a handle of its own: no count is taken
    // for the call beyond the one the builder holds.
    void setModel(Model::Impl* model) noexcept { holdModel(model); }
    Model const& model() const noexcept { return m_model; }
    Bits& bits() noexcept { return m_bits; }
    Bits const& bits() const noexcept { return m_bits; }
    // The creation unit this builder takes part in, or null outside a creation.
    Orchestrator* orchestrator() const noexcept { return m_unit ? m_unit->unit : nullptr; }
    // The element this builder made in its creation unit while that element is alive; null outside
    // a unit and before the builder made one.
    ModelElement::Impl* madeInUnit() const noexcept {
        ModelElement::Impl* const made = orchestrator() ? m_created.impl() : nullptr;
        return made && made->m_alive ? made : nullptr;
    }
    // The builders that a creation from this one runs, as far as it knows: itself and the pending
    // children it was given, each with the count it had then. A creation makes room in the model's
    // undo log for that many new elements at once. A child given more builders after it was handed
    // over counts for less, which only leaves the log to grow as it would have otherwise.
    std::size_t buildersBeneath() const noexcept { return m_builders; }
    // Counts `child` (which may be null) in as a pending child, or out again when it is let go of.
    void countChild(Builder const* child) noexcept {
        if (child)
            m_builders += child->m_builders;
    }
    void uncountChild(Builder const* child) noexcept {
        if (child)
            m_builders -= std::min(m_builders - 1, child->m_builders);
    }

protected:
    virtual ModelElement doCreate(bool bare, boost::uuids::uuid const& uuid) = 0;

private:
    friend class Orchestrator;

    // Kept out of line and out of every creation, which it would otherwise burden with its frame.
    [[noreturn]] __attribute__((noinline, cold)) static void refuseWithoutModel();
    // Holds `model` (or none) in place of the model held so far.
    void holdModel(Model::Impl* model) noexcept;

    // The model, held as its builders hold it (Model::Impl::holdForBuilder) and shown as a handle
    // that counts no reference of its own.
    Model m_model;
    Bits m_bits;
    // What the creation unit this builder joined last keeps of itself beyond its end, held by the
    // unit and by each builder that joined it: the unit is the builder's while it is open, so that
    // a unit that ends needs no pass over its builders. Null for none; always a UnitState.
    UnitLink* m_unit = nullptr;
    // What this builder made in the unit it joined last; read only while that unit is open.
    ModelElement m_created;
    // See buildersBeneath.
    std::size_t m_builders = 1;
};

// Ties the creation of a top-level builder and of every builder created beneath it into one unit,
// one transaction on the model: committed once at the end, rolled back when it ends uncommitted.
class ModelElement::Builder::Orchestrator {
public:
    explicit Orchestrator(Builder& top);
    Orchestrator(Orchestrator const&) = delete;
    Orchestrator& operator=(Orchestrator const&) = delete;
    ~Orchestrator();

    // `child` joins the unit (and takes the unit's model when it has none). A child that has its
    // model and has joined no unit yet, the usual one, joins here without a call: it holds nothing
    // of another unit and has made nothing.
    void addBuilder(Builder& child) {
        if (child.m_model && !child.m_unit && !child.m_created.impl()) {
            child.m_unit = m_link;
            ++m_link->holders;
            return;
        }
        addOtherBuilder(child);
    }
    // The element that `builder` produced in this unit, or an empty handle.
    ModelElement getCreatedElement(Builder const& builder) const;
    void commit();

    // Called by the element constructor from a builder.
    void noteCreated(Builder& builder, ModelElement::Impl* element);
    // A member builder that is being freed leaves the unit; what it created stays the unit's.
    void forgetBuilder(Builder& builder) noexcept;

private:
    void join(Builder& member) noexcept;
    // addBuilder for every other child.
    void addOtherBuilder(Builder& child);

    // The unit's state, as the builders hold it (read by the inline part of addBuilder); the rest of
    // the state is reached through it where UnitState is known.
    UnitState* state() const noexcept;

    UnitLink* m_link;
};

// The query constrainables of the root metaclass: the query, the class searched and the match mode.
class ModelElement::Constrainables {
public:
    Constrainables(query::AbstractQuery& query, meta::Class const& metaClass,
                   query::SearchClassMatchMode mode);
    Constrainables(Constrainables const&) = delete;
    Constrainables& operator=(Constrainables const&) = delete;
    ~Constrainables();

    query::AbstractQuery& query() const noexcept { return *m_query; }
    meta::Class metaClass() const;
    query::SearchClassMatchMode matchMode() const noexcept { return m_mode; }

private:
    query::AbstractQuery* m_query;
    ModelElement m_metaClass;
    query::SearchClassMatchMode m_mode;
};

// --- handle operations ------------------------------------------------------------------------

inline ModelElement::ModelElement(Impl* impl) noexcept
    : m_impl(impl) {
    addRef();
}
inline ModelElement::ModelElement(ModelElement const& other) noexcept
    : m_impl(other.m_impl) {
    addRef();
}
inline ModelElement::ModelElement(ModelElement&& other) noexcept
    : m_impl(other.m_impl) {
    other.m_impl = nullptr;
}
inline ModelElement& ModelElement::operator=(ModelElement const& other) noexcept {
    other.addRef();
    removeRef();
    m_impl = other.m_impl;
    return *this;
}
inline ModelElement& ModelElement::operator=(ModelElement&& other) noexcept {
    if (this != &other) {
        removeRef();
        m_impl = other.m_impl;
        other.m_impl = nullptr;
    }
    return *this;
}
inline ModelElement::~ModelElement() {
    removeRef();
}
inline void ModelElement::addRef() const noexcept {
    if (m_impl)
        m_impl->addRef();
}
inline void ModelElement::removeRef() const noexcept {
    if (m_impl)
        m_impl->removeRef();
}
inline ModelElement::operator bool() const noexcept {
    return m_impl && m_impl->m_alive;
}

template <class Handle>
void ModelElement::eraseHandle(std::vector<Handle>& handles, std::size_t position) noexcept {
    static_assert(std::is_base_of_v<ModelElement, Handle> && sizeof(Handle) == sizeof(ModelElement));
    Handle* const entries = handles.data();
    std::size_t const last = handles.size() - 1;
    Impl* const removed = static_cast<ModelElement&>(entries[position]).m_impl;
    for (std::size_t i = position; i < last; ++i)
        static_cast<ModelElement&>(entries[i]).m_impl = static_cast<ModelElement&>(entries[i + 1]).m_impl;
    static_cast<ModelElement&>(entries[last]).m_impl = nullptr;
    handles.pop_back();
    if (removed)
        removed->removeRef();
}

template <class Handle>
void ModelElement::insertHandle(std::vector<Handle>& handles, std::size_t position, Impl* element) {
    static_assert(std::is_base_of_v<ModelElement, Handle> && sizeof(Handle) == sizeof(ModelElement));
    handles.emplace_back();
    Handle* const entries = handles.data();
    for (std::size_t i = handles.size() - 1; i > position; --i)
        static_cast<ModelElement&>(entries[i]).m_impl = static_cast<ModelElement&>(entries[i - 1]).m_impl;
    static_cast<ModelElement&>(entries[position]).m_impl = element;
    if (element)
        element->addRef();
}

} // namespace velm
