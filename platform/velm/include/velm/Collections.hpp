#pragma once

#include "velm/Faults.hpp"
#include "velm/Value.hpp"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace velm {

class Transaction;
class ReferenceCollection;

// The base of every many-valued property value: the owning element (not counted; null for a
// collection that no element owns) and the property (counted).
class AbstractOwnedCollection {
public:
    // One change of the collection on the owner's model (nothing is recorded without an owner):
    // inside an open transaction only a mark in its undo log, else a transaction of its own.
    // Destroyed uncommitted, it rolls the change back to the mark.
    class Operation {
    public:
        // Whether a failure of the change may come after its first change of anything, or only
        // before, where inside a transaction it needs no level of its own.
        enum class Failures : std::uint8_t { Anywhere, BeforeChanging };
        explicit Operation(AbstractOwnedCollection& collection, Failures failures = Failures::Anywhere);
        Operation(Operation const&) = delete;
        Operation& operator=(Operation const&) = delete;
        ~Operation();
        void commit();

    private:
        // Held, not counted, as a transaction holds its model.
        Model::Impl* m_model = nullptr;
        std::uint64_t m_level = 0;
    };

    AbstractOwnedCollection(ModelElement::Impl* owner, meta::Property const& property);
    AbstractOwnedCollection(AbstractOwnedCollection const&) = delete;
    AbstractOwnedCollection& operator=(AbstractOwnedCollection const&) = delete;
    virtual ~AbstractOwnedCollection();

    // An element's collections are made as it is first read or changed, one small object each for
    // thousands of elements: they take their memory from the element pool's free lists by size, with
    // no heap header of their own, instead of one heap block each.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    ModelElement::Impl* getOwner() const noexcept { return m_owner; }
    meta::Property const& getCollectionProperty() const noexcept { return m_property; }
    // Announces a change: the owner's notification for the collection's property.
    void modifying();

    virtual meta::Type getCollectionType() const = 0;
    virtual bool empty() const = 0;
    // The collection as a collection of elements, null for any other: the framework's upkeep asks
    // this instead of a cast, which compares class names across shared objects.
    virtual ReferenceCollection* asReferences() noexcept { return nullptr; }
    ReferenceCollection const* asReferences() const noexcept {
        return const_cast<AbstractOwnedCollection*>(this)->asReferences();
    }
    // Replaces the contents by those of `other`, a collection of the same kind.
    virtual void copyContents(AbstractOwnedCollection const& other) = 0;

protected:
    // Reached before the entries grow, where real growth may fail for want of memory.
    static void growing() { faults::point(faults::Kind::Allocation); }

    ModelElement::Impl* m_owner;
    meta::Property m_property;
};

// The type-erased view of a collection of elements.
class GenericCollectionInterface {
public:
    GenericCollectionInterface() = default;
    GenericCollectionInterface(GenericCollectionInterface const&) = delete;
    GenericCollectionInterface& operator=(GenericCollectionInterface const&) = delete;
    virtual ~GenericCollectionInterface();

    virtual std::uint64_t size() = 0;
    virtual void genericAdd(ModelElement const& element) = 0;
    virtual void genericEnsureAt(ModelElement const& element, std::uint64_t index);
    virtual void genericRemove(ModelElement const& element) = 0;
    virtual void genericClear() = 0;
    virtual void basicClear() = 0;
    virtual bool genericContains(ModelElement const& element) = 0;
    virtual bool isSequenceInterface() const { return false; }
    virtual bool isMapInterface() const { return false; }
    virtual bool isMultimapInterface() const { return false; }
};

// The type-erased view of an ordered collection of elements.
class GenericSequenceInterface : public GenericCollectionInterface {
public:
    bool isSequenceInterface() const override { return true; }
    virtual ModelElement genericAt(std::uint64_t index) = 0;
    virtual void genericInsert(ModelElement const& element, std::uint64_t index) = 0;
    virtual void genericReplace(ModelElement const& element, std::uint64_t index) = 0;
    virtual void genericRemoveAt(std::uint64_t index) = 0;
    virtual std::int32_t genericIndexOf(ModelElement const& element) = 0;
};

// The type-erased view of a collection of primitive values.
class GenericPrimitiveInterface {
public:
    GenericPrimitiveInterface() = default;
    GenericPrimitiveInterface(GenericPrimitiveInterface const&) = delete;
    GenericPrimitiveInterface& operator=(GenericPrimitiveInterface const&) = delete;
    virtual ~GenericPrimitiveInterface();
};

// The type-erased view of an ordered collection of primitive values; indexes count from 0.
class GenericPrimitiveSequenceInterface : public GenericPrimitiveInterface {
public:
    virtual Value genericAt(std::uint64_t index) = 0;
    virtual void genericInsert(Value const& value, std::uint64_t index) = 0;
    virtual void genericReplace(Value const& value, std::uint64_t index) = 0;
    virtual void genericRemoveAt(std::uint64_t index) = 0;
    // The index of the first equal value, or -1.
    virtual std::int32_t genericIndexOf(Value const& value) const = 0;
};

// The base of collections of primitive values (strings, enumeration values). The content
// operations of a collection that does not override them raise "InvalidValue", except on an
// empty collection, where clear() and getAllValues() have nothing to do and size() is 0.
class AbstractPrimitiveCollection : public AbstractOwnedCollection {
public:
    using AbstractOwnedCollection::AbstractOwnedCollection;
    ~AbstractPrimitiveCollection() override;

    virtual void clear();
    virtual std::uint64_t size() const;
    // One single value per element, in the collection's order.
    virtual std::vector<Value> getAllValues() const;
    virtual void genericAdd(Value const& value);
    virtual void genericRemove(Value const& value);
    // The ordered view of a sequence; null for other collections.
    virtual GenericPrimitiveInterface* getGenericInterface() const { return nullptr; }
    // 1 for a sequence, 2 for an associative collection, 0 for a set.
    virtual std::int32_t getKind() const { return 0; }
};

// The base of the collections of elements: the opposite property (not counted; metamodel
// properties live as long as the process) and the owned generic view, made when it is first asked
// for: most collections are never seen through it.
class ReferenceCollection : public AbstractOwnedCollection {
public:
    ReferenceCollection(ModelElement::Impl* owner, meta::Property const& property,
                        meta::Property::Impl* opposite);
    ~ReferenceCollection() override;

    ReferenceCollection* asReferences() noexcept override { return this; }
    using AbstractOwnedCollection::asReferences;
    void copyContents(AbstractOwnedCollection const& other) override;
    virtual void genericAdd(ModelElement const& element);
    virtual void genericRemove(ModelElement const& element);
    virtual std::vector<ModelElement> getAllValues() = 0;
    virtual std::vector<ModelElement> getAllValuesAndProxies() const;
    // The view, made by makeGenericInterface on the first call unless one was installed; null for a
    // collection that has none.
    virtual GenericCollectionInterface* getGenericInterface() const {
        if (!m_genericInterface)
            m_genericInterface = const_cast<ReferenceCollection*>(this)->makeGenericInterface();
        return m_genericInterface.get();
    }
    virtual void replaceProxy(ModelElement const& proxy, ModelElement const& element) = 0;
    virtual void resolveAll() = 0;
    virtual void resolveLocal() = 0;
    virtual void basicAdd(ModelElement const& element) = 0;
    virtual void basicAddWithProxy(ModelElement const& element);
    virtual void basicRemove(ModelElement const& element) = 0;
    virtual void basicClear() = 0;
    virtual void basicCopyValues(ReferenceCollection const* other) = 0;
    virtual bool basicContainsProxyTo(ModelElement const& element) const = 0;

    // How a logged change of the entries is undone. An ordered collection uses the positions; an
    // unordered one the elements, its proxy entries apart.
    enum class Undo : std::uint8_t {
        Insertion,      // `element` went in at `position`: take it out
        Erasure,        // `element` left `position`: put it back there
        Replacement,    // `element` stood at `position` before the entry there now: put it back
        ProxyInsertion, // the proxy `element` was entered among the proxies: take it out
        ProxyErasure,   // the proxy `element` left the proxies: enter it again
    };
    // Undoes one logged change on the entries alone: no link, no record, nothing logged. The
    // framework calls it in a rollback on the live collection, and on a change record's copy when
    // it builds the collection as it was at the start of the transactions.
    virtual void undoChange(Undo kind, std::size_t position, ModelElement const& element) = 0;
    meta::Property::Impl* getOppositeProperty() const noexcept { return m_opposite; }
    // Whether the collection's property is a containment.
    bool isComposite() const;
    // Raises when `element` may not be held: a containment refuses an element of another model
    // ("CannotCreateCrossModelAssociation") and the owner or one of the owner's containers
    // ("CannotCreateCircularContainment"); a collection without owner accepts everything. Every
    // typed change calls it before it changes anything.
    void checkCompatibleModel(ModelElement::Impl const* element) const;
    // The element a proxy stands for, resolved in the owner's model or, for a proxy naming another
    // model, in that model: empty, dead, still the proxy, or the element.
    ModelElement resolveProxy(ModelElement const& proxy) const;
    // The same without any change to the models.
    ModelElement peekResolveProxy(ModelElement const& proxy) const;

protected:
    // The collection's own view, made on first use; none by default.
    virtual std::unique_ptr<GenericCollectionInterface> makeGenericInterface() { return nullptr; }
    // Installs the collection's view; a view installed before is deleted.
    void setGenericInterface(std::unique_ptr<GenericCollectionInterface> view) noexcept {
        m_genericInterface = std::move(view);
    }
    // Logs a change of the entries, at the moment it is made, as what undoes it, so that a rollback
    // of the owner's model reverses it; nothing without owner, outside a transaction or while the
    // model replays its log. One fixed-size entry, whatever the size of the collection.
    void logChange(Undo kind, std::size_t position, ModelElement const& element) const;
    // Makes room for the next `entries` logged changes, so that logging them cannot fail: a change
    // that is logged after it is made reserves before it is made. Nothing where nothing is logged.
    void reserveLog(std::size_t entries) const;
    // The entry of a top-level child into this containment without opposite in one step, instead
    // of a level of its own, where it serves: `insert` stores the child (only its own growth may
    // fail there, with nothing changed) and answers its position. Answers false, having changed
    // nothing, where the typed change must run as before: a collection without owner or with an
    // opposite; a child that is dead, of another model or contained already; a model replaying; or,
    // outside a transaction, listeners that need a change set. A child that is the owner or one of
    // its containers is refused ("CannotCreateCircularContainment"), a frozen model too
    // ("ModelIsFrozen").
    //
    // The model checks, reaches the points of failure of the whole change and makes the log's room,
    // then writes the entries that undo the change and links the child: `beginChild` answers where
    // the child's position goes, or null where the typed change serves. `insert` then stores the
    // child; it changes nothing else of the model, so the place of the position stays valid. Should
    // it fail, `cancelChild` takes the entries and the link back, which leaves everything as before.
    // Both are defined with the model (velm/Model.hpp).
    template <class Insert>
    bool addChild(ModelElement::Impl* child, Insert&& insert) {
        std::uint32_t* const position = beginChild(child);
        if (!position)
            return false;
        try {
            *position = static_cast<std::uint32_t>(insert());
        } catch (...) {
            cancelChild(child);
            throw;
        }
        return true;
    }
    std::uint32_t* beginChild(ModelElement::Impl* child);
    void cancelChild(ModelElement::Impl* child) noexcept;

    meta::Property::Impl* m_opposite;
    // Made by a const read of the view, hence mutable; it changes nothing a reader of the entries sees.
    mutable std::unique_ptr<GenericCollectionInterface> m_genericInterface;
};

} // namespace velm
