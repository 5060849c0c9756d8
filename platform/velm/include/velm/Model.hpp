#pragma once

#include "velm/Collections.hpp"
#include "velm/ModelElement.hpp"
#include "velm/Value.hpp"
#include "velm/meta/Meta.hpp"

#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velm {

// What one outermost commit changed, handed to the model's listeners: the elements created, the
// records of the elements modified (old values, properties by index) and the elements destroyed.
struct ChangeSet {
    struct Modification {
        ModelElement element;
        std::shared_ptr<ModelElement::Impl::Storage const> record;
    };
    std::vector<ModelElement> created;
    std::vector<Modification> modified;
    std::vector<ModelElement> destroyed;
};

// A change of a model, committed or, when destroyed uncommitted, rolled back to the model's state at
// its start. Transactions nest: an inner commit keeps its changes pending in the enclosing one. A
// transaction acts on its own level only: committing one that is not the innermost open level (an
// inner one still open, or one that an outer rollback already ended) raises "TransactionOrder".
class Transaction {
public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    // Commits the level; the handle lets go of its model then, and a committed transaction ends
    // with nothing left to do.
    void commit();
    void commit(boost::optional<Value> const& result);
    bool isOpen() const noexcept { return m_open; }
    boost::optional<Value> const& result() const noexcept { return m_result; }

private:
    friend class Model;
    friend class Model::Impl;
    Transaction(Model::Impl* model, std::uint64_t level);
    [[noreturn]] static void refuseOrder();

    // Held (Model::Impl::holdLevel), not counted: the model ends only after its last open handle.
    Model::Impl* m_model;
    std::uint64_t m_level;
    bool m_open;
    boost::optional<Value> m_result;
};

// While frozen, a model refuses every change that no live thaw allows.
class Model::Thawer {
public:
    Thawer(Thawer&& other) noexcept;
    Thawer& operator=(Thawer&&) = delete;
    ~Thawer();

private:
    friend class Freezer;
    explicit Thawer(Model model);
    Model m_model;
};

class Model::Freezer {
public:
    void freeze() noexcept {
        m_frozen = true;
        ++m_openings;
    }
    void unfreeze() noexcept {
        m_frozen = false;
        ++m_openings;
    }
    bool isFrozen() const noexcept { return m_frozen && m_thaws == 0; }
    Thawer thaw();
    // How many times the model was unfrozen, frozen or thawed: while it stays frozen and this stays
    // the same, nothing in the model has changed.
    std::uint64_t openings() const noexcept { return m_openings; }

private:
    friend class Model::Impl;
    friend class Model::Thawer;
    explicit Freezer(Model::Impl* model)
        : m_model(model) {}

    Model::Impl* m_model;
    bool m_frozen = false;
    int m_thaws = 0;
    std::uint64_t m_openings = 0;
};

class Model::Impl {
public:
    using Listener = std::function<void(ChangeSet const&)>;

    explicit Impl(std::u16string identity);
    Impl(Impl const&) = delete;
    Impl& operator=(Impl const&) = delete;
    ~Impl();

    std::u16string const& identity() const noexcept { return m_identity; }
    // The live model registered under `identity`, or an empty handle.
    static Model findLiveModel(std::u16string const& identity);

    Transaction beginTransaction(bool flag);
    bool isInTransaction() const noexcept { return m_openLevels != 0; }
    std::size_t transactionDepth() const noexcept;

    // The element known under `uuid` (maybe no longer alive, until the end of the transaction that
    // destroyed it), or an empty handle. The find behaviour is accepted for every value.
    ModelElement findElement(boost::uuids::uuid const& uuid, int findBehaviour = 0) const;
    // Every element of the model that is alive.
    std::vector<ModelElement> doFetchAllElements() const;
    std::size_t elementCount() const noexcept;
    // Makes room in the element index for `count` elements in all, so that building a model of known
    // size never rehashes.
    void reserve(std::size_t count);

    // A new proxy element of class `metaClass` (a concrete class with a builder) standing for `id`.
    ModelElement createProxy(meta::Class const& metaClass, ProxyId const& id);
    // The element that a proxy stands for: looked up in this model, or in the live model that the
    // proxy's id names; the proxy itself when nothing is found. Resolution adopts nothing.
    ModelElement resolveProxy(ModelElement::Impl const* referrer, ModelElement const& proxy);
    ModelElement peekResolveProxy(ModelElement::Impl const* referrer, ModelElement const& proxy) const;
    // A count above zero holds off eager resolution.
    std::int32_t& resolutionHoldCount() noexcept { return m_resolutionHold; }
    std::int32_t resolutionHoldCount() const noexcept { return m_resolutionHold; }

    Freezer& freezer() noexcept { return m_freezer; }
    // Raises "ModelIsFrozen" when the model is frozen and no thaw allows a change. Every change of an
    // element asks it, so the test that passes is made inline.
    void checkNotFrozen() const {
        if (m_freezer.isFrozen() && m_replaying == 0)
            refuseFrozen();
    }
    // True while a rollback or the model's end puts elements back; nothing is checked or recorded then.
    bool isReplaying() const noexcept { return m_replaying != 0; }
    // Whether a change made now is recorded: a transaction is open and the model is not replaying.
    bool isRecording() const noexcept { return m_openLevels != 0 && m_replaying == 0; }

    // Listeners hear every outermost commit that changed something, after it is complete. What a
    // listener raises is kept from the other listeners and from the committing caller: it waits
    // here until taken.
    std::size_t addListener(Listener listener);
    void removeListener(std::size_t id);
    std::vector<std::exception_ptr> takeListenerFailures();
    // Whether a change made now reaches nobody but its caller: no transaction is open that could roll
    // it back and no listener waits for a change set. A change that makes everything or nothing then
    // needs no transaction of its own. Asked by many a change, so answered inline.
    bool isUnwatched() const noexcept { return m_openLevels == 0 && !m_hasListeners; }

    // Runs `undo` when the innermost open transaction is rolled back (nothing outside a transaction).
    void onRollback(std::function<void()> undo);

    // --- levels of the undo log -------------------------------------------------------------------
    // Opens a nested level (a mark in the undo log) or, outside a transaction, the outermost one;
    // answers the level's number, never 0.
    std::uint64_t openLevel();
    // Whether the level with that number is open.
    bool isLevelOpen(std::uint64_t level) const noexcept;
    // Commits the innermost level, which must be `level` ("TransactionOrder" otherwise); the
    // outermost commit hands the change set to the listeners.
    void commitLevel(std::uint64_t level);
    // Rolls back `level` and every level opened inside it; nothing when it is no longer open.
    void rollbackTo(std::uint64_t level) noexcept;
    // Makes `other` (another model, about to be changed by this model's open transaction) take part
    // in it: a level opened on `other` is committed with this model's outermost commit and rolled
    // back with the level of this model that is rolled back. Nothing outside a transaction, for this
    // model itself or while replaying.
    void takeAlong(Model::Impl* other);
    // A transaction for a unit of work whose failures are never caught inside it before they roll
    // the whole transaction back (a creation through builders, one change of a fragment list): the
    // elements new in it change without records, a property saved once in it is not saved again,
    // and the setters and collection changes inside it open no levels of their own. Inside another
    // unit it is a plain nested transaction.
    Transaction beginUnit();
    // The number that a level opened while the model replays its log answers: it records nothing,
    // and committing or rolling it back does nothing.
    static constexpr std::uint64_t replayLevel = ~std::uint64_t{0};
    // Whether a unit is open (see beginUnit). Asked by every setter inside a creation, so answered
    // inline.
    bool isInUnit() const noexcept { return m_unitLevel != 0 && m_replaying == 0; }
    // Logs a change of a collection's entries (see ReferenceCollection::logChange).
    void logCollectionChange(ReferenceCollection* collection, ReferenceCollection::Undo kind,
                             std::size_t position, ModelElement::Impl* element);
    // Makes room in the undo log for the next `entries` entries, so that logging them cannot fail:
    // a change that is logged after it is made reserves first. Nothing outside a transaction or
    // while replaying, when nothing is logged.
    void reserveLog(std::size_t entries);
    // Makes room in the undo log, as far as the memory allows, for `entries` more entries that a bulk
    // change (a creation through builders) is about to log, so that the log grows once instead of
    // doubling its way there. Only room: nothing is counted as reserved, and a lack of memory is no
    // failure, the log then growing entry by entry as it would otherwise.
    void prepareLog(std::size_t entries) noexcept;
    void addRef() const noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Adds a reference unless the count has already reached zero (the model is ending): the registry
    // of live models hands out a model found there only while it still lives.
    bool tryAddRef() const noexcept {
        std::uint32_t count = m_refCount.load(std::memory_order_relaxed);
        while (count != 0)
            if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
                return true;
        return false;
    }
    void removeRef() const noexcept;
    // Transaction handles and collection operations hold their model without counting it: they live
    // on the one thread that uses the model, so a plain count suffices, and a model whose last
    // handle goes while one of them is open ends when the last of them does.
    void holdLevel() noexcept { ++m_levelHolds; }
    void releaseLevel() noexcept;
    // Builders hold their model together: they are made and freed on the thread that uses the model,
    // by the thousand in a creation, so each counts itself here with a plain store, and only the
    // first of them takes a counted reference, for all of them, which the last one lets go of. The
    // model is found by its identity and stays alive while any builder holds it, as with a handle
    // of each. A model whose elements are held from several threads (shareElementCounts) counts
    // each builder in its counted references instead.
    void holdForBuilder() noexcept {
        if (m_sharedCounts || m_builderHolds++ == 0)
            addRef();
    }
    void releaseForBuilder() noexcept {
        if (m_sharedCounts || --m_builderHolds == 0)
            removeRef();
    }
    // Whether the model's elements are held from several threads at once (the metamodel registry's
    // are): they then count their handles atomically. Set before the first element or builder is
    // made.
    void shareElementCounts() noexcept { m_sharedCounts = true; }
    bool sharesElementCounts() const noexcept { return m_sharedCounts; }

    // Whether `element` (not null) is alive in `owner`'s model and neither `owner` nor one of its
    // containers, so that a containment of `owner` may take it in: a collection then needs no
    // checkCompatibleModel. False for a null owner.
    static bool mayContain(ModelElement::Impl const* owner, ModelElement::Impl const* element) noexcept {
        return owner && element->m_alive && element->m_model == owner->m_model &&
               ModelElement::Impl::isOutsideOf(owner, element);
    }

    // --- the framework's own records, used by the element base --------------------------------
    // `generatedUuid` says that the element's UUID is one the thread's generator drew: the next
    // element likely takes the generator's next one, whose place in the index is then readied.
    void registerElement(ModelElement::Impl* element, bool generatedUuid = false);
    // With `take`, the value saved may be moved out of the property (see notifyReplacing).
    void recordModifying(ModelElement::Impl* element, std::size_t index, bool take = false);
    // Records every property of `element` at once, as `recordModifying` of each index from 1 to
    // the highest of its class would: with one check of the element, one room in the log and one
    // touch for all of them.
    void recordEveryProperty(ModelElement::Impl* element);
    void recordContainer(ModelElement::Impl* element);
    void recordDestroyed(ModelElement::Impl* element);
    // Records the element's proxy id (or that it had none) before it changes.
    void recordProxyId(ModelElement::Impl* element);
    // The books let go of an element without releasing it: for an element whose construction
    // failed after it was registered.
    void forgetElement(ModelElement::Impl* element) noexcept;

private:
    friend class Transaction;
    friend class ReferenceCollection;
    struct Entry;

    // The model's part of a child's entry into a containment in one step (see
    // ReferenceCollection::addChild), for a collection that is a containment without opposite whose
    // owner lives in this model: `beginChild` checks `child` and raises or answers null as that
    // says, else writes the entries that undo the entry, with the child's position to be filled in
    // at the place it answers, and links the child to the collection's owner. `cancelChild` takes
    // both back when storing the child failed; nothing of the model changes in between.
    std::uint32_t* beginChild(ReferenceCollection* collection, ModelElement::Impl* child);
    void cancelChild(ModelElement::Impl* child) noexcept;

    detail::Touch& touch(ModelElement::Impl* element);
    void push(Entry const& entry);
    void releaseEntry(Entry& entry) noexcept;
    // Puts back the properties `bits` (indexes below 64, or the one `highIndex`) of `element` from
    // `storage`, which may hold other marks: only those are shown to the element's levels meanwhile.
    static void restore(ModelElement::Impl* element, ModelElement::Impl::Storage* storage, std::uint64_t bits,
                        std::size_t highIndex) noexcept;
    std::uint64_t openLevelFully();
    void commitOtherLevel(std::uint64_t level);
    void undo(std::size_t mark) noexcept;
    void endOutermost() noexcept;
    void endOutermostFully() noexcept;
    void commitOutermost();
    bool buildChangeSet(ChangeSet& changes);
    void notify(ChangeSet const& changes);
    [[noreturn]] static void refuseFrozen();

    std::u16string m_identity;
    // The number of open levels of the undo log, as the levels kept in the state count them, and
    // the depth of replaying (see isReplaying): read inline by every change of an element.
    std::size_t m_openLevels = 0;
    int m_replaying = 0;
    // The number of the outermost open level of a unit (see beginUnit), 0 when none is open, and
    // whether any listener waits: kept here beside the state, whose own fields refer to them, for the
    // inline checks above.
    std::uint64_t m_unitLevel = 0;
    bool m_hasListeners = false;
    mutable std::atomic<std::uint32_t> m_refCount{0};
    std::uint32_t m_levelHolds = 0;
    // The builders that hold the model (see holdForBuilder).
    std::size_t m_builderHolds = 0;
    struct State;
    std::unique_ptr<State> m_state;
    std::int32_t m_resolutionHold = 0;
    bool m_sharedCounts = false;
    Freezer m_freezer{this};
};

inline std::uint32_t* ReferenceCollection::beginChild(ModelElement::Impl* child) {
    // A child in a live container moves: that is asked first, at no cost to the move. A collection
    // that is no containment, or has an opposite, never takes the one step: no call asks the model.
    if (!child || !child->isTopLevel() || !m_owner || !m_owner->m_model || m_opposite || !m_property ||
        !m_property->isContainment())
        return nullptr;
    return m_owner->m_model->beginChild(this, child);
}

// Inline, so that where the element's class is known the call of didCreate is a direct one.
inline void ModelElement::Impl::notifyCreated() {
    if (m_model)
        m_model->checkNotFrozen();
    didCreate();
}

inline void ReferenceCollection::cancelChild(ModelElement::Impl* child) noexcept {
    m_owner->m_model->cancelChild(child);
}

// A transaction's steps are inline: a change in a transaction of its own pays no calls for them beyond
// the model's opening and commit of its level.
inline void Model::Impl::releaseLevel() noexcept {
    if (--m_levelHolds == 0 && m_refCount.load(std::memory_order_acquire) == 0)
        delete this;
}

inline Transaction::Transaction(Model::Impl* model, std::uint64_t level)
    : m_model(model)
    , m_level(level)
    , m_open(true) {
    m_model->holdLevel();
}

inline Transaction::~Transaction() {
    if (!m_model)
        return;
    if (m_open)
        m_model->rollbackTo(m_level);
    m_model->releaseLevel();
}

inline void Transaction::commit() {
    // A level that is not the innermost open one is refused by the model.
    if (!m_open || !m_model)
        refuseOrder();
    Model::Impl* const model = m_model;
    model->commitLevel(m_level);
    m_open = false;
    m_model = nullptr;
    model->releaseLevel();
}

inline void Transaction::commit(boost::optional<Value> const& result) {
    commit();
    // Until its commit a transaction holds no result.
    if (result)
        m_result = result;
}

inline Transaction Model::Impl::beginTransaction(bool) {
    return Transaction(this, openLevel());
}

// Inline, as the transaction's own steps are: a creation through builders opens one per element made
// by itself.
inline Transaction Model::Impl::beginUnit() {
    Transaction transaction = beginTransaction(false);
    // The level of a replay records nothing: it opens no unit.
    if (m_unitLevel == 0 && transaction.m_level != replayLevel)
        m_unitLevel = transaction.m_level;
    return transaction;
}

} // namespace velm
