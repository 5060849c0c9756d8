#include "velm/Model.hpp"

#include "AddressOrder.hpp"
#include "ElementIndex.hpp"

#include "velm/Errors.hpp"
#include "velm/Faults.hpp"
#include "velm/meta/Meta.hpp"

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <fl/i18n/convert.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>

namespace velm {

namespace {

// The registry of live models, by identity. Never destroyed, so that models released during the
// process's exit can still leave it.
struct LiveModels {
    std::mutex mutex;
    std::unordered_map<std::u16string, Model::Impl*> byIdentity;
    std::uint64_t created = 0;
};

LiveModels& liveModels() {
    static auto* models = new LiveModels;
    return *models;
}

// A counted reference held by the model's own books. `forget` drops the pointer without releasing,
// for an element whose construction failed after it was registered.
class Held {
public:
    Held() = default;
    explicit Held(ModelElement::Impl* impl)
        : m_impl(impl) {
        if (m_impl)
            m_impl->addRef();
    }
    Held(Held const&) = delete;
    Held& operator=(Held const&) = delete;
    Held(Held&& other) noexcept
        : m_impl(other.m_impl) {
        other.m_impl = nullptr;
    }
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            release();
            m_impl = other.m_impl;
            other.m_impl = nullptr;
        }
        return *this;
    }
    ~Held() { release(); }

    ModelElement::Impl* get() const noexcept { return m_impl; }
    void forget() noexcept { m_impl = nullptr; }
    // Takes over a reference that the caller held.
    void adopt(ModelElement::Impl* impl) noexcept {
        release();
        m_impl = impl;
    }

private:
    void release() noexcept {
        if (m_impl)
            m_impl->removeRef();
        m_impl = nullptr;
    }
    ModelElement::Impl* m_impl = nullptr;
};

} // namespace

// What the open transactions know of one element: its change record (the old values at the start of
// the outermost transaction, made with the first change), which properties the innermost levels
// saved already, and whether the transactions created or destroyed it. An element that they created
// and that changes only while it is new has no touch: its stamp tells that it is new.
struct alignas(64) detail::Touch {
    // Held by the model's index while the touch lasts; an element that leaves the index (its creation
    // undone, its construction failed) is detached from its touch first.
    ModelElement::Impl* element = nullptr;
    std::unique_ptr<ModelElement::Impl::Storage> record;
    // The class's layout, learnt with the first change of a property (during construction the class
    // is not known yet): its element collections, and its highest index plus one (0 while not
    // learnt, and for a class whose highest index does not fit).
    std::uint64_t elementCollections = 0;
    // The properties (indexes below 64) saved at a level numbered `savedLevel` or later; each such
    // level is still open or committed into one that is, so a change there needs no new save.
    std::uint64_t savedBits = 0;
    std::uint64_t savedLevel = 0;
    // The values at the start of the level numbered `snapshotLevel`, of properties that an enclosing
    // level had saved already (owned by the log entry that made it).
    ModelElement::Impl::Storage* snapshot = nullptr;
    std::uint64_t snapshotLevel = 0;
    std::uint16_t highestIndexAfter = 0;
    bool created = false;
    bool destroyed = false;
};
// One cache line, never two: a large transaction touches many elements.
static_assert(sizeof(detail::Touch) == 64);

// One entry of the undo log: what undoes one change. Fixed size. The element an entry is about lives
// in this model and is held by its index for as long as the entry exists (an undone creation leaves
// the index only after the entries above it are gone); the other element it names may live anywhere
// and is held by the entry.
struct Model::Impl::Entry {
    enum class Kind : std::uint8_t {
        Created,
        Destroyed,
        Recorded,
        Snapshot,
        Container,
        Collection,
        ProxyId,
        Closure,
        // An announced change of an element collection: marks the owner's property as changed in
        // the change set, even when its entries end as they began.
        Mark,
        // The value of a single-valued property before the change, kept in a slot of the model's
        // saved values: the first one of a property in the log is its value at the start.
        Saved,
        // A top-level child entered a collection of its owner (the collection's owner, in this
        // model as the child is): taking it out again also cuts its container link. It marks the
        // owner's property as changed, as a mark does.
        Child
    };
    Kind kind;
    // Collection: the way to undo; Snapshot: whether the entry owns the snapshot.
    std::uint8_t detail = 0;
    // Recorded, Snapshot, Mark, Saved: the property index; Container: the old containment index;
    // Collection, Child: the position.
    std::uint32_t value = 0;
    ModelElement::Impl* element = nullptr;
    // Snapshot: the Storage; Container: the old containing property; Collection, Child: the
    // collection; ProxyId: the old id (owned, null for none); Closure: the closure's number; Saved:
    // the number of its slot.
    void* object = nullptr;
    // Container: the old container; Collection: the entry's element.
    ModelElement::Impl* other = nullptr;
};

namespace {
// The entries of the undo log, side by side. Entries are plain data, so the log grows by reallocating
// its memory: a large log's pages are then moved over as they are rather than copied into fresh
// pages, each of which the first write would have to fault in again.
template <class Entry>
class EntryLog {
public:
    static_assert(std::is_trivially_copyable_v<Entry> && std::is_trivially_destructible_v<Entry>);

    EntryLog() = default;
    EntryLog(EntryLog const&) = delete;
    EntryLog& operator=(EntryLog const&) = delete;
    ~EntryLog() { std::free(m_entries); }

    std::size_t size() const noexcept { return m_size; }
    std::size_t capacity() const noexcept { return m_capacity; }
    Entry& operator[](std::size_t i) noexcept { return m_entries[i]; }
    Entry const& operator[](std::size_t i) const noexcept { return m_entries[i]; }
    Entry& back() noexcept { return m_entries[m_size - 1]; }
    Entry const& back() const noexcept { return m_entries[m_size - 1]; }
    Entry* begin() noexcept { return m_entries; }
    Entry* end() noexcept { return m_entries + m_size; }
    Entry const* begin() const noexcept { return m_entries; }
    Entry const* end() const noexcept { return m_entries + m_size; }

    // The entry must not be one of the log's own.
    [[gnu::always_inline]] void push_back(Entry const& entry) {
        if (m_size == m_capacity) [[unlikely]]
            grow();
        m_entries[m_size++] = entry;
    }
    // The same where the caller has made sure of the room: no growth is built in.
    void pushWithinRoom(Entry const& entry) noexcept { m_entries[m_size++] = entry; }
    // Makes room for `count` entries in all; raises std::bad_alloc, with nothing changed, when the
    // memory is not there.
    void reserve(std::size_t count) {
        if (count <= m_capacity)
            return;
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(Entry))
            throw std::bad_alloc();
        // An empty log has nothing to move: a fresh block spares the copy of a large old block's
        // bytes. A small one is grown where it is, which the heap can often do in place, and then
        // again as the log doubles.
        bool const fresh = m_size == 0 && m_capacity >= freshFrom;
        void* const grown = fresh ? std::malloc(count * sizeof(Entry))
                                  : std::realloc(static_cast<void*>(m_entries), count * sizeof(Entry));
        if (!grown)
            throw std::bad_alloc();
        if (fresh)
            std::free(m_entries);
        m_entries = static_cast<Entry*>(grown);
        m_capacity = count;
    }
    // The capacity from which an empty log's growth takes a fresh block.
    static constexpr std::size_t freshFrom = 256;
    // The capacity up to which the log stays with the model after its transaction, however little
    // that used of it (4,096 entries, 128 KiB).
    static constexpr std::size_t alwaysKept = std::size_t{1} << 12;
    // Doubles the room, kept out of push_back, where the room is nearly always there.
    [[gnu::noinline]] void grow() { reserve(m_capacity == 0 ? 1 : 2 * m_capacity); }
    // Drops the entries from `count` on.
    void truncate(std::size_t count) noexcept { m_size = std::min(m_size, count); }
    void clear() noexcept { m_size = 0; }
    // Drops the entries in [first, m_size) (the tail that remove_if left).
    void erase(Entry* first, Entry* last) noexcept {
        std::size_t const tail = static_cast<std::size_t>(end() - last);
        if (tail != 0)
            std::memmove(static_cast<void*>(first), static_cast<void const*>(last), tail * sizeof(Entry));
        m_size -= static_cast<std::size_t>(last - first);
    }
    // Lets go of the memory; the log must be empty.
    void release() noexcept {
        std::free(m_entries);
        m_entries = nullptr;
        m_capacity = 0;
        m_size = 0;
    }

private:
    Entry* m_entries = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

struct Level {
    std::size_t mark;
    std::uint64_t number;
};

// Raw storage for objects numbered from 0, in blocks that keep their place: a small first block, so
// that a model whose transactions stay small holds little, then large ones, so that a large
// transaction makes and frees few. The owner makes and ends the objects; a block is let go of without
// a pass over it.
template <class Object, std::size_t firstSize, std::size_t laterSize>
class Blocks {
public:
    std::size_t capacity() const noexcept {
        return m_blocks.empty() ? 0 : firstSize + (m_blocks.size() - 1) * laterSize;
    }
    // Adds a block.
    void grow() {
        std::size_t const count = m_blocks.empty() ? firstSize : laterSize;
        Block block;
        block.memory =
            std::make_unique_for_overwrite<unsigned char[]>(count * sizeof(Object) + alignof(Object));
        void* start = block.memory.get();
        std::size_t room = count * sizeof(Object) + alignof(Object);
        block.bytes =
            static_cast<unsigned char*>(std::align(alignof(Object), count * sizeof(Object), start, room));
        m_blocks.push_back(std::move(block));
    }
    // The room for objects from `number` to the end of the block that holds it.
    static std::size_t roomFrom(std::size_t number) noexcept {
        return number < firstSize ? firstSize - number : laterSize - (number - firstSize) % laterSize;
    }
    void* address(std::size_t number) noexcept {
        if (number < firstSize)
            return m_blocks.front().bytes + number * sizeof(Object);
        std::size_t const later = number - firstSize;
        return m_blocks[1 + later / laterSize].bytes + (later % laterSize) * sizeof(Object);
    }
    // Lets go of the blocks beyond those that hold the first `count` objects, none of them in use.
    void keepFirst(std::size_t count) noexcept {
        std::size_t const blocks =
            count <= firstSize ? 1 : 1 + (count - firstSize + laterSize - 1) / laterSize;
        if (m_blocks.size() > blocks)
            m_blocks.resize(blocks);
    }
    void swap(Blocks& other) noexcept { m_blocks.swap(other.m_blocks); }

private:
    struct Block {
        std::unique_ptr<unsigned char[]> memory;
        unsigned char* bytes = nullptr;
    };
    std::vector<Block> m_blocks;
};

// The touches of the open transactions, in blocks that stay allocated from one outermost
// transaction to the next; a touch keeps its address until the pool is emptied. A touch is made when
// it is handed out, and a fresh touch holds nothing, so forgetting the touches, or letting go of
// their blocks, needs no pass over them.
class TouchPool {
public:
    TouchPool() = default;
    TouchPool(TouchPool const&) = delete;
    TouchPool& operator=(TouchPool const&) = delete;
    ~TouchPool() { clear(); }

    detail::Touch& acquire() {
        if (m_next == m_end) [[unlikely]]
            moveOn();
        detail::Touch* const fresh = ::new (m_next) detail::Touch();
        ++m_next;
        ++m_used;
        return *fresh;
    }
    bool empty() const noexcept { return m_used == 0; }
    std::size_t used() const noexcept { return m_used; }
    // Lets a touch in use go ahead of the others, once its element has let go of it: it holds and
    // names nothing from then on, which is all that a pass over the touches reads of it, and the
    // next acquire makes it afresh. Once all are let go, forgetting them needs no pass.
    void putBack(detail::Touch& t) noexcept {
        t.record.reset();
        t.element = nullptr;
        t.snapshot = nullptr;
        ++m_putBack;
    }
    // As putBack, for a touch that holds no record and no snapshot and whose element has let go of
    // it already, without reading or writing the touch: it still names its element until
    // settleUnread. A rollback over many elements spares a cache line per element so.
    void putBackUnread() noexcept {
        ++m_putBack;
        m_unread = true;
    }
    // Makes the touches let go of by putBackUnread name nothing, while every element that a touch
    // names is still alive; `heldBy(t)` tells whether t's element still holds t. Once every touch in
    // use is let go of, none is read again before the pool forgets them, and no pass is needed.
    template <class HeldBy>
    void settleUnread(HeldBy&& heldBy) noexcept {
        if (m_unread && m_putBack != m_used)
            forEach([&](detail::Touch& t) {
                if (t.element && !heldBy(t))
                    t.element = nullptr;
            });
        m_unread = false;
    }
    template <class F>
    void forEach(F&& f) {
        for (std::size_t i = 0; i < m_used; ++i)
            f(at(i));
    }
    // Ends every touch in use; the blocks stay.
    void clear() noexcept {
        if (m_putBack != m_used)
            forEach([](detail::Touch& t) { t.~Touch(); });
        reset();
    }
    // Forgets the touches in use, each of which holds and names nothing by now.
    void reset() noexcept {
        m_used = 0;
        m_putBack = 0;
        m_unread = false;
        m_next = m_end = nullptr;
    }
    // When no touch in use holds a change record, lets each go after `detach` let its element go of
    // it, forgets them and answers true. Otherwise it stops at the first record and answers false:
    // the touches passed by then hold and name nothing, and nothing is lost.
    template <class Detach>
    bool resetUnlessAnyHolds(Detach&& detach) noexcept {
        if (m_putBack == m_used) {
            reset();
            return true;
        }
        std::size_t done = 0;
        for (; done < m_used; ++done) {
            detail::Touch& t = at(done);
            if (t.record)
                return false;
            detach(t);
            t.element = nullptr;
            t.snapshot = nullptr;
        }
        reset();
        return true;
    }
    void swap(TouchPool& other) noexcept {
        m_blocks.swap(other.m_blocks);
        std::swap(m_used, other.m_used);
        std::swap(m_putBack, other.m_putBack);
        std::swap(m_unread, other.m_unread);
        std::swap(m_next, other.m_next);
        std::swap(m_end, other.m_end);
    }
    // Lets go of the blocks beyond those of the first `keep` touches while no touch is in use: the
    // touches of one large transaction do not stay allocated for the small ones after it.
    void trim(std::size_t keep) noexcept {
        if (m_used == 0) {
            m_blocks.keepFirst(keep);
            m_next = m_end = nullptr;
        }
    }

private:
    // Points the cursor at the room of the next touch, a new block made first when none is left.
    // Kept out of acquire, which finds room in the current block nearly always.
    [[gnu::noinline]] void moveOn() {
        if (m_used == m_blocks.capacity())
            m_blocks.grow();
        m_next = static_cast<detail::Touch*>(m_blocks.address(m_used));
        m_end = m_next + decltype(m_blocks)::roomFrom(m_used);
    }
    detail::Touch& at(std::size_t number) noexcept {
        return *std::launder(static_cast<detail::Touch*>(m_blocks.address(number)));
    }
    Blocks<detail::Touch, 64, 1024> m_blocks;
    std::size_t m_used = 0;
    // How many of the touches in use were put back already.
    std::size_t m_putBack = 0;
    // Whether a touch put back by putBackUnread may still name its element.
    bool m_unread = false;
    // The room of the next touch in the current block and the end of that block; both null when
    // the next acquire has to look for its room.
    detail::Touch* m_next = nullptr;
    detail::Touch* m_end = nullptr;
};

// The slots of the saved values that the log's entries number, taken in the order of the entries.
// The blocks are raw storage: a slot is made when it is handed out and is empty again whenever it is
// not in use, so letting go of a block needs no pass over its slots. The first blocks stay from one
// outermost transaction to the next; those beyond them go at the end of the transaction that needed
// them, so that a large transaction pays for its own blocks and not the small one after it.
class SavedValues {
public:
    SavedValues() = default;
    SavedValues(SavedValues const&) = delete;
    SavedValues& operator=(SavedValues const&) = delete;
    // Slots still in use (the model ends inside a transaction) end their values.
    ~SavedValues() {
        for (std::size_t number = 0; number < m_used; ++number)
            at(number).reset();
    }

    // The next slot, empty, its block made first when needed; it is in use once `take` is called.
    SavedValue& next() {
        if (m_next == m_end) [[unlikely]]
            moveOn();
        return *::new (m_next) SavedValue();
    }
    // Takes the slot that `next` gave; answers its number.
    std::size_t take() noexcept {
        ++m_next;
        return m_used++;
    }
    SavedValue& at(std::size_t number) noexcept {
        return *std::launder(static_cast<SavedValue*>(m_blocks.address(number)));
    }
    bool empty() const noexcept { return m_used == 0; }
    std::size_t used() const noexcept { return m_used; }
    // Forgets the slots from `number` on, each of them empty already.
    void rewind(std::size_t number) noexcept {
        if (number < m_used) {
            m_used = number;
            m_next = m_end = nullptr;
        }
    }
    // Forgets every slot, each empty already, and the blocks beyond those of the first slots.
    void clear() noexcept {
        m_blocks.keepFirst(std::size_t{1} << 14);
        m_used = 0;
        m_next = m_end = nullptr;
    }

private:
    // As TouchPool::moveOn.
    [[gnu::noinline]] void moveOn() {
        if (m_used == m_blocks.capacity())
            m_blocks.grow();
        m_next = static_cast<SavedValue*>(m_blocks.address(m_used));
        m_end = m_next + decltype(m_blocks)::roomFrom(m_used);
    }

    Blocks<SavedValue, 256, 2048> m_blocks;
    std::size_t m_used = 0;
    // As in TouchPool: the room of the next slot and the end of its block, or null for none.
    SavedValue* m_next = nullptr;
    SavedValue* m_end = nullptr;
};
} // namespace

struct Model::Impl::State {
    State(int& replayDepth, std::uint64_t& unit) noexcept
        : replaying(replayDepth)
        , unitLevel(unit) {}

    detail::ElementIndex index;
    // Elements whose UUID a newer element took: still the model's until the model ends, found again
    // when the newer one's creation is undone.
    std::vector<Held> retired;
    EntryLog<Entry> log;
    std::vector<Level> levels;
    // Doubles the room for levels; out of openLevel, where the room is nearly always there.
    __attribute__((noinline)) void growLevels() {
        levels.reserve(std::max<std::size_t>(8, 2 * levels.capacity()));
    }
    std::uint64_t nextLevel = 1;
    TouchPool touches;
    SavedValues saved;
    std::vector<std::function<void()>> closures;
    std::map<std::size_t, Listener> listeners;
    std::size_t nextListener = 1;
    std::vector<std::exception_ptr> listenerFailures;
    // Levels of other models that take part in the open transactions, with the number of this
    // model's level that opened each.
    std::vector<std::pair<std::uint64_t, Transaction>> alongside;
    // Set while a rollback or the model's end puts elements back: nothing is recorded then. The
    // model's own counter, which its inline checks read.
    int& replaying;
    // Where the latest collection mark went into the log: a further mark of the same property is
    // not needed while that entry is still there.
    std::size_t lastMark = 0;
    // How many of the next log entries have their room made already (see reserveLog).
    std::size_t logReserved = 0;
    // The one-step entry of a child under way (see beginChild): the log's length and the reserved
    // room before it, and the place of the child's position where no entry takes it.
    struct PendingChild {
        std::size_t logSize = 0;
        std::size_t logReserved = 0;
        std::uint32_t position = 0;
    } pendingChild;
    // The number of levels open when the latest entry of a child into a collection was logged by
    // the usual step (see beginChild): while that entry is the log's latest and at least as many
    // levels are open, every level opened since is newer, so the owner is as far from new as it was.
    std::size_t childRunLevels = 0;
    // The length of the log that a whole rollback undid: what the ended transaction used of it.
    std::size_t undoneLength = 0;
    // Whether an entry that holds something (a reference, a saved value, a snapshot, an id) went
    // into the log since it was last emptied: without one, emptying it needs no pass over it.
    bool logHolds = false;
    // Whether a touch of the open transactions was given a change record or a snapshot since the
    // touches were last let go of: without one, a whole rollback needs nothing of a touch but that
    // its element lets go of it.
    bool touchesHoldStorage = false;

    // Makes room for `entries` more log entries, the log doubling as it grows. The caller has passed
    // its fault point for the room already.
    void makeLogRoom(std::size_t entries) {
        if (log.capacity() - log.size() < entries) [[unlikely]]
            growLog(entries);
    }
    // The growth itself, kept out of the callers of makeLogRoom, where the room is nearly always there.
    __attribute__((noinline)) void growLog(std::size_t entries) {
        log.reserve(std::max(log.size() + entries, 2 * log.capacity()));
    }

    // The touch of `element`, taken from the pool when it has none yet. The caller has passed its fault
    // point for the touch already.
    detail::Touch& touchOf(ModelElement::Impl* element) {
        if (!element->m_touch) {
            detail::Touch& fresh = touches.acquire();
            fresh.element = element;
            fresh.created = createdHere(element);
            element->m_touch = &fresh;
        }
        return *element->m_touch;
    }

    // Logs the creation of `element` in the open transactions.
    void logCreated(ModelElement::Impl* element) {
        // One point of failure for the room of the log entry (and of a touch, where one is needed),
        // made before anything changes: a creation is made by the thousand, and each point costs its
        // call.
        faults::point(faults::Kind::Allocation);
        makeLogRoom(1);
        // The stamp says that the element is new, without a touch; a level beyond the stamps' reach
        // leaves it to a touch.
        element->m_createdStamp = innermostStamp();
        if (element->m_createdStamp == 0) [[unlikely]]
            markCreatedInTouch(element);
        // The entry takes the room made above, and with it whatever room was counted as made ahead.
        logReserved = 0;
        log.push_back({Entry::Kind::Created, 0, 0, element});
    }
    // The touch keeps that `element` is new, for a level beyond the stamps' reach.
    [[gnu::noinline]] void markCreatedInTouch(ModelElement::Impl* element) {
        touchOf(element).created = true;
    }

    void saveProperty(ModelElement::Impl* element, detail::Touch& t, std::size_t property, std::uint64_t bit,
                      bool take = false);
    // Whether `child` may take a short path into a collection of `model`: alive, of that model and in
    // no container, while the model neither replays nor is frozen and no point of failure is armed.
    // The full path checks the same, and raises where one of them fails.
    static bool mayEnterShort(Model::Impl const& model, ModelElement::Impl const* child) noexcept {
        return child->m_alive && child->m_model == &model && !child->m_container.impl() &&
               model.m_replaying == 0 && !faults::detail::g_armed && !model.m_freezer.isFrozen();
    }
    // Keeps what cancelChild puts back, then links `child`, whose link is empty (checked by the
    // caller), to `owner` under `property`, whose index is `propertyIndex`: the handle is made in
    // its place, with no old one to release.
    void linkChild(ModelElement::Impl* child, ModelElement::Impl* owner, meta::PropertyImpl* property,
                   std::size_t propertyIndex) noexcept {
        pendingChild.logSize = log.size();
        pendingChild.logReserved = logReserved;
        new (&child->m_container) ModelElement(owner);
        child->m_containmentFeature = property;
        child->m_containmentIndex = static_cast<std::uint32_t>(propertyIndex);
    }
    // The full path of Model::Impl::beginChild, for every case that its usual one leaves.
    std::uint32_t* beginChild(Model::Impl& model, ReferenceCollection* collection, ModelElement::Impl* child);
    bool needsNoRecord(ModelElement::Impl* element, meta::ClassImpl::IndexLayout const& layout) noexcept;

    // The number of the outermost level of the open transactions, or of the latest ones once they
    // ended (their change set is built after that).
    std::uint64_t outermost = 0;
    // Level numbers as an element's stamp holds them: a stamp s stands for level stampBase + s.
    // The base moves on only while no transaction is open, and then every element's stamp is
    // cleared, so that a stamp never stands for a level other than the one that made it.
    std::uint64_t stampBase = 0;

    // How far the next level's number may lie above the stamps' base when the outermost level opens:
    // the levels of one outermost transaction then fit a stamp.
    static constexpr std::uint64_t stampHeadroom = std::uint64_t{1} << 31;
    // Moves the stamps' base up to the next level's number when the levels to come might not fit a
    // stamp; called as the outermost level opens.
    void rebaseStamps() noexcept {
        if (stampsNeedRebase()) [[unlikely]]
            clearStamps();
    }
    bool stampsNeedRebase() const noexcept { return nextLevel - stampBase >= stampHeadroom; }
    // Once in two billion levels, kept out of the opening of a level.
    __attribute__((noinline)) void clearStamps() noexcept {
        index.forEach([](ModelElement::Impl* element) { element->m_createdStamp = 0; });
        for (Held const& held : retired)
            held.get()->m_createdStamp = 0;
        stampBase = nextLevel - 1;
    }
    // The stamp of the innermost open level, 0 when it does not fit (the element then keeps that it
    // is new in a touch, and counts as not new for its changes).
    std::uint32_t innermostStamp() const noexcept {
        std::uint64_t const offset = levels.back().number - stampBase;
        return offset <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(offset) : 0;
    }
    // Whether the open (or latest) transactions created `element`.
    bool createdHere(ModelElement::Impl const* element) const noexcept {
        std::uint32_t const stamp = element->m_createdStamp;
        return stamp != 0 && stampBase + stamp >= outermost;
    }

    // Whether the latest collection mark is that of `element`'s property `property` (an index) and
    // still in the log.
    bool isLatestMark(ModelElement::Impl const* element, std::size_t property) const noexcept {
        return lastMark < log.size() && log[lastMark].kind == Entry::Kind::Mark &&
               log[lastMark].element == element && log[lastMark].value == property;
    }

    // The number of the outermost open level of a unit (see beginUnit), 0 when none is open. The
    // model's own field, which its inline check reads.
    std::uint64_t& unitLevel;

    // The lowest number of a level whose saves still serve a change made now: the innermost level,
    // or, while a unit is open, the unit's outermost level, since whatever fails inside the unit
    // rolls the whole unit back.
    std::uint64_t coveringLevel() const noexcept { return unitLevel != 0 ? unitLevel : levels.back().number; }

    // Whether the changes of `element` need nothing in the log: the element is new in a level that
    // every rollback which could reach those changes also takes back, with the element's creation.
    // That is the innermost level, or any level committed into it; or, while a unit is open, any
    // level inside the unit, whose failures are never caught before they end the unit.
    bool isFresh(ModelElement::Impl const* element) const noexcept {
        std::uint32_t const stamp = element->m_createdStamp;
        return stamp != 0 && !levels.empty() && stampBase + stamp >= coveringLevel();
    }

    // Makes the newest retired element under `uuid` known under it again, once the element that had
    // taken its UUID has left the index.
    void reinstateRetired(boost::uuids::uuid const& uuid) {
        auto const back = std::find_if(retired.rbegin(), retired.rend(),
                                       [&](Held const& held) { return held.get()->uuid() == uuid; });
        if (back != retired.rend()) {
            index.insert(back->get());
            retired.erase(std::next(back).base());
        }
    }
};

// --- Model handle ---------------------------------------------------------------------------------

Model::Model(Impl* impl) noexcept
    : m_impl(impl) {
    if (m_impl)
        m_impl->addRef();
}
Model::Model(Model const& other) noexcept
    : Model(other.m_impl) {}
void Model::release() const noexcept {
    m_impl->removeRef();
}

Model Model::create(std::u16string identity) {
    if (!identity.empty())
        return Model(new Impl(std::move(identity)));
    // A generated identity skips those that callers took already.
    auto& models = liveModels();
    for (;;) {
        std::u16string generated;
        {
            std::lock_guard lock(models.mutex);
            do {
                generated = u"velm:model/" + fl::i18n::to_ustring(std::to_string(++models.created));
            } while (models.byIdentity.count(generated) != 0);
        }
        try {
            return Model(new Impl(std::move(generated)));
        } catch (foundation::core::except::Exception<messages::InvalidValue, std::exception, void> const&) {
            // Taken by another thread in the meantime: the next number.
        }
    }
}

// --- Transaction, freezer ---------------------------------------------------------------------------

Transaction::Transaction(Transaction&& other) noexcept
    : m_model(other.m_model)
    , m_level(other.m_level)
    , m_open(other.m_open)
    , m_result(std::move(other.m_result)) {
    other.m_model = nullptr;
    other.m_open = false;
}

void Transaction::refuseOrder() {
    reportException(messages::TransactionOrder());
}

Model::Thawer::Thawer(Model model)
    : m_model(std::move(model)) {
    ++m_model->freezer().m_thaws;
    ++m_model->freezer().m_openings;
}
Model::Thawer::Thawer(Thawer&& other) noexcept
    : m_model(std::move(other.m_model)) {}
Model::Thawer::~Thawer() {
    if (m_model)
        --m_model->freezer().m_thaws;
}

Model::Thawer Model::Freezer::thaw() {
    return Thawer(Model(m_model));
}

// --- Model::Impl ----------------------------------------------------------------------------------

Model::Impl::Impl(std::u16string identity)
    : m_identity(std::move(identity))
    , m_state(std::make_unique<State>(m_replaying, m_unitLevel)) {
    auto& models = liveModels();
    std::lock_guard lock(models.mutex);
    if (!models.byIdentity.emplace(m_identity, this).second)
        reportException(messages::InvalidValue());
}

Model::Impl::~Impl() {
    {
        auto& models = liveModels();
        std::lock_guard lock(models.mutex);
        auto const it = models.byIdentity.find(m_identity);
        if (it != models.byIdentity.end() && it->second == this)
            models.byIdentity.erase(it);
    }
    // Cut every element loose: no longer alive, no model, and no references to one another, so that
    // each is freed with its last outside handle.
    ++m_state->replaying;
    endOutermost();
    std::vector<ModelElement::Impl*> all;
    all.reserve(m_state->index.size() + m_state->retired.size());
    m_state->index.forEach([&](ModelElement::Impl* element) { all.push_back(element); });
    for (auto const& held : m_state->retired)
        all.push_back(held.get());
    // In the order of their addresses, which is mostly the order of their creation: the passes
    // below then walk memory forwards instead of in the index's scattered order.
    detail::sortByAddress(all);
    // The elements of a large model are more than the caches hold, and not all of them lie next to
    // one another: each pass fetches the element that it reaches some steps on, whose address the
    // list gives, the more steps the less a step does.
    std::size_t const count = all.size();
    auto const fetchAhead = [&](std::size_t i, std::size_t ahead) noexcept {
        if (i + ahead < count)
            __builtin_prefetch(all[i + ahead], 1);
    };
    for (std::size_t i = 0; i < count; ++i) {
        fetchAhead(i, 32);
        all[i]->m_alive = false;
        all[i]->m_model = nullptr;
    }
    // The books hand their references over to the list: each element's goes right after it is cut
    // loose, while the element is at hand. An element freed then is referred to by no other one
    // any more (a reference would hold it), and the list names it at its own place alone.
    m_state->index.forgetAll();
    for (auto& held : m_state->retired)
        held.forget();
    m_state->retired.clear();
    for (std::size_t i = 0; i < count; ++i) {
        fetchAhead(i, 8);
        ModelElement::Impl* const element = all[i];
        try {
            element->basicDisassociateAll();
        } catch (...) {
            // Cutting loose is best effort; an element that refuses keeps its references.
        }
        element->m_container = ModelElement();
        element->m_containmentFeature = nullptr;
        element->removeRef();
    }
}

void Model::Impl::removeRef() const noexcept {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && m_levelHolds == 0)
        delete this;
}

Model Model::Impl::findLiveModel(std::u16string const& identity) {
    auto& models = liveModels();
    std::lock_guard lock(models.mutex);
    auto const it = models.byIdentity.find(identity);
    // A model whose last handle has just gone stays listed until its destructor takes the lock.
    if (it == models.byIdentity.end() || !it->second->tryAddRef())
        return Model();
    Model found(it->second);
    it->second->removeRef();
    return found;
}

std::size_t Model::Impl::transactionDepth() const noexcept {
    return m_state->levels.size();
}

ModelElement Model::Impl::findElement(boost::uuids::uuid const& uuid, int) const {
    return ModelElement(m_state->index.find(uuid));
}

std::vector<ModelElement> Model::Impl::doFetchAllElements() const {
    // The index lists the elements in the scattered order of their hashes; in the order of their
    // addresses, which is mostly the order of their creation, this pass and the caller's pass over the
    // answer walk memory forwards instead of missing the cache at every element of a large model.
    std::vector<ModelElement::Impl*> listed;
    listed.reserve(m_state->index.size());
    m_state->index.forEach([&](ModelElement::Impl* element) { listed.push_back(element); });
    detail::sortByAddress(listed);
    std::vector<ModelElement> all;
    all.reserve(listed.size());
    for (ModelElement::Impl* element : listed)
        if (element->m_alive)
            all.emplace_back(element);
    return all;
}

std::size_t Model::Impl::elementCount() const noexcept {
    std::size_t count = 0;
    m_state->index.forEach([&](ModelElement::Impl const* element) { count += element->m_alive ? 1u : 0u; });
    return count;
}

void Model::Impl::reserve(std::size_t count) {
    m_state->index.reserve(count);
}

ModelElement Model::Impl::createProxy(meta::Class const& metaClass, ProxyId const& id) {
    auto builder = metaClass ? metaClass->instantiateBuilder(Model(this)) : nullptr;
    if (!builder)
        reportException(messages::InvalidValue());
    // The element and its identity stand or fall together: recording the identity can fail inside
    // an open transaction, and the element must not stay without it.
    Transaction transaction = beginTransaction(false);
    ModelElement proxy = builder->create(ModelElement::Impl::generateNewUuid());
    proxy->setProxyId(id);
    transaction.commit();
    return proxy;
}

namespace {
boost::optional<boost::uuids::uuid> uuidOf(std::u16string const& text) {
    try {
        return boost::uuids::string_generator()(fl::i18n::ustring_to_utf8(text));
    } catch (std::exception const&) {
        return boost::none;
    }
}
} // namespace

ModelElement Model::Impl::peekResolveProxy(ModelElement::Impl const*, ModelElement const& proxy) const {
    if (!proxy.impl() || !proxy->isProxy())
        return proxy;
    ProxyId const& id = *proxy->getProxyId();
    auto const uuid = uuidOf(id.first);
    if (!uuid)
        return proxy;
    Model other;
    Model::Impl const* where = this;
    if (id.third && *id.third != m_identity) {
        other = findLiveModel(*id.third);
        if (!other)
            return proxy;
        where = other.get();
    }
    ModelElement found = where->findElement(*uuid);
    if (!found || found->isProxy())
        return proxy;
    // Only an element of the proxy's class (or a subclass) is what the proxy stands for.
    meta::Class const& wanted = proxy->getMetaClass();
    meta::Class const& offered = found->getMetaClass();
    if (wanted && (!offered || !offered->conformsTo(wanted)))
        return proxy;
    return found;
}

ModelElement Model::Impl::resolveProxy(ModelElement::Impl const* referrer, ModelElement const& proxy) {
    return peekResolveProxy(referrer, proxy);
}

void Model::Impl::refuseFrozen() {
    reportException(messages::ModelIsFrozen());
}

std::size_t Model::Impl::addListener(Listener listener) {
    std::size_t const id = m_state->nextListener++;
    m_state->listeners.emplace(id, std::move(listener));
    m_hasListeners = true;
    return id;
}

void Model::Impl::removeListener(std::size_t id) {
    m_state->listeners.erase(id);
    m_hasListeners = !m_state->listeners.empty();
}

std::vector<std::exception_ptr> Model::Impl::takeListenerFailures() {
    std::vector<std::exception_ptr> failures;
    failures.swap(m_state->listenerFailures);
    return failures;
}

void Model::Impl::onRollback(std::function<void()> undo) {
    if (!isRecording())
        return;
    m_state->closures.push_back(std::move(undo));
    Entry entry{Entry::Kind::Closure};
    entry.object = reinterpret_cast<void*>(m_state->closures.size() - 1);
    push(entry);
}

// --- the undo log -------------------------------------------------------------------------------------

void Model::Impl::push(Entry const& entry) {
    auto& log = m_state->log;
    if (m_state->logReserved != 0 && log.size() < log.capacity()) {
        --m_state->logReserved;
    } else {
        m_state->logReserved = 0;
        faults::point(faults::Kind::Allocation);
    }
    log.push_back(entry);
    if (entry.other)
        entry.other->addRef();
    if (entry.other || entry.kind == Entry::Kind::ProxyId || entry.kind == Entry::Kind::Snapshot ||
        entry.kind == Entry::Kind::Saved)
        m_state->logHolds = true;
}

detail::Touch& Model::Impl::touch(ModelElement::Impl* element) {
    if (element->m_touch)
        return *element->m_touch;
    faults::point(faults::Kind::Allocation);
    return m_state->touchOf(element);
}

std::uint64_t Model::Impl::openLevel() {
    if (m_replaying != 0)
        return replayLevel;
    State& state = *m_state;
    auto& levels = state.levels;
    // An armed point of failure, a full stack of levels and stamps that need a new base take the
    // steps of openLevelFully; the usual opening makes no call and saves no registers.
    if (faults::detail::g_armed || levels.size() == levels.capacity() ||
        (m_openLevels == 0 && state.stampsNeedRebase())) [[unlikely]]
        return openLevelFully();
    std::uint64_t const number = state.nextLevel++;
    levels.push_back({state.log.size(), number});
    if (m_openLevels++ == 0)
        state.outermost = number;
    return number;
}

__attribute__((noinline)) std::uint64_t Model::Impl::openLevelFully() {
    faults::point(faults::Kind::Allocation);
    State& state = *m_state;
    bool const first = state.levels.empty();
    if (first)
        state.rebaseStamps();
    auto& levels = state.levels;
    if (levels.size() == levels.capacity())
        state.growLevels();
    std::uint64_t const number = state.nextLevel++;
    levels.push_back({state.log.size(), number});
    m_openLevels = levels.size();
    if (first)
        state.outermost = number;
    return number;
}

bool Model::Impl::isLevelOpen(std::uint64_t level) const noexcept {
    if (level == replayLevel)
        return m_state->replaying != 0;
    return !m_state->levels.empty() && m_state->levels.back().number == level;
}

void Model::Impl::takeAlong(Model::Impl* other) {
    if (!other || other == this || !isRecording())
        return;
    for (auto const& [level, transaction] : m_state->alongside)
        if (transaction.m_model == other && other->isLevelOpen(transaction.m_level))
            return;
    std::uint64_t const current = m_state->levels.back().number;
    m_state->alongside.emplace_back(current, other->beginTransaction(false));
}

void Model::Impl::commitLevel(std::uint64_t level) {
    State& state = *m_state;
    auto& levels = state.levels;
    // A level that is not the innermost open one, and the level of a replay, take the steps of
    // commitOtherLevel.
    if (m_openLevels == 0 || levels.back().number != level) [[unlikely]]
        return commitOtherLevel(level);
    levels.pop_back();
    if (level == m_unitLevel)
        m_unitLevel = 0;
    // An inner level's entries simply stay, now part of the enclosing level.
    if (--m_openLevels != 0)
        return;
    // Nothing listens and no other model takes part: the log is only let go of.
    if (!m_hasListeners && state.alongside.empty()) {
        endOutermost();
        return;
    }
    commitOutermost();
}

// A replay's level commits as nothing; any other that is not the innermost open one is refused.
__attribute__((noinline)) void Model::Impl::commitOtherLevel(std::uint64_t level) {
    if (level == replayLevel && m_replaying != 0)
        return;
    reportException(messages::TransactionOrder());
}

// Out of line, so that the commit of an inner level or of one that nobody hears saves no registers and
// makes no frame for a change set.
__attribute__((noinline)) void Model::Impl::commitOutermost() {
    // The other models' levels commit with this one, the latest first; a failure there is raised
    // once this model's commit is complete.
    std::exception_ptr alongFailure;
    {
        std::vector<std::pair<std::uint64_t, Transaction>> along;
        along.swap(m_state->alongside);
        for (auto it = along.rbegin(); it != along.rend(); ++it) {
            try {
                if (it->second.isOpen() && it->second.m_model->isLevelOpen(it->second.m_level))
                    it->second.commit();
            } catch (...) {
                if (!alongFailure)
                    alongFailure = std::current_exception();
            }
        }
    }
    ChangeSet changes;
    bool any = false;
    try {
        any = !m_state->listeners.empty() && buildChangeSet(changes);
    } catch (...) {
        endOutermost();
        throw;
    }
    endOutermost();
    if (any)
        notify(changes);
    if (alongFailure)
        std::rethrow_exception(alongFailure);
}

void Model::Impl::rollbackTo(std::uint64_t level) noexcept {
    if (level == replayLevel)
        return;
    auto& levels = m_state->levels;
    auto const found =
        std::find_if(levels.begin(), levels.end(), [&](Level const& l) { return l.number == level; });
    if (found == levels.end())
        return;
    std::size_t const mark = found->mark;
    levels.erase(found, levels.end());
    m_openLevels = levels.size();
    if (m_state->unitLevel >= level)
        m_state->unitLevel = 0;
    undo(mark);
    // What this level made other models do goes with it, the latest first.
    auto& along = m_state->alongside;
    while (!along.empty() && along.back().first >= level) {
        Transaction dropped = std::move(along.back().second);
        along.pop_back();
    }
    if (levels.empty())
        endOutermost();
}

// --- the books the element base keeps through the model ---------------------------------------------

namespace {
// Kept out of the registration of every new element, which it would otherwise burden with its frame.
[[noreturn]] __attribute__((noinline, cold)) void refuseDuplicate(boost::uuids::uuid const& uuid) {
    reportException(messages::DuplicateElementId(boost::uuids::to_string(uuid)));
}
[[noreturn]] __attribute__((noinline, cold)) void refuseIndex() {
    reportException(messages::InvalidValue());
}
} // namespace

void Model::Impl::registerElement(ModelElement::Impl* element, bool generatedUuid) {
    faults::point(faults::Kind::Allocation);
    State& state = *m_state;
    if (generatedUuid)
        state.index.prefetchUpcoming();
    if (ModelElement::Impl* const holder = state.index.insert(element)) [[unlikely]] {
        // Out of line: a UUID taken over from a destroyed element is rare, and its steps would
        // otherwise burden every registration with their frame.
        [&state, element, holder ]() __attribute__((noinline, cold)) {
            if (holder->m_alive)
                refuseDuplicate(element->uuid());
            // The dead holder stays the model's, findable again when this creation is undone.
            // The place among the retired is made before the index changes.
            state.retired.emplace_back();
            ModelElement::Impl* const old = state.index.replace(element);
            state.retired.back().adopt(old);
        }
        ();
    }
    if (!isRecording())
        return;
    try {
        state.logCreated(element);
    } catch (...) {
        // The books let go of the element again, and the element it replaced is known once more.
        forgetElement(element);
        throw;
    }
}

void Model::Impl::recordDestroyed(ModelElement::Impl* element) {
    if (!isRecording())
        return;
    reserveLog(1);
    touch(element).destroyed = true;
    push({Entry::Kind::Destroyed, 0, 0, element});
}

void Model::Impl::recordContainer(ModelElement::Impl* element) {
    if (!isRecording())
        return;
    // The link needs no touch of the element: an entry of its own undoes each change. Only a change
    // right after one already logged in the innermost level (leaving a container to enter another)
    // is covered by that entry. The link of a new element goes when its creation is undone.
    if (m_state->isFresh(element))
        return;
    auto const& log = m_state->log;
    if (log.size() > m_state->levels.back().mark && log.back().kind == Entry::Kind::Container &&
        log.back().element == element)
        return;
    push({Entry::Kind::Container, 0, element->m_containmentIndex, element, element->m_containmentFeature,
          element->m_container.impl()});
}

void Model::Impl::recordProxyId(ModelElement::Impl* element) {
    if (!isRecording())
        return;
    reserveLog(1);
    ProxyId const* const id = element->getProxyId();
    push({Entry::Kind::ProxyId, 0, 0, element, id ? new ProxyId(*id) : nullptr});
}

namespace {
meta::ClassImpl::IndexLayout layoutOf(ModelElement::Impl const* element) {
    meta::Class const& metaClass = element->getMetaClass();
    return metaClass ? metaClass->getIndexLayout() : meta::ClassImpl::IndexLayout();
}

// The layout that `t` learnt, or its element's class's.
meta::ClassImpl::IndexLayout layoutOf(detail::Touch const* t, ModelElement::Impl const* element) {
    if (t && t->highestIndexAfter != 0)
        return {t->highestIndexAfter - 1u, t->elementCollections};
    return layoutOf(element);
}

void keepLayout(detail::Touch& t, meta::ClassImpl::IndexLayout const& layout) {
    if (layout.highestIndex < std::numeric_limits<std::uint16_t>::max()) {
        t.highestIndexAfter = static_cast<std::uint16_t>(layout.highestIndex + 1);
        t.elementCollections = layout.elementCollections;
    }
}

// Fills in the touch's layout from its element's class, once.
meta::ClassImpl::IndexLayout learnLayout(detail::Touch& t) {
    meta::ClassImpl::IndexLayout const layout = layoutOf(&t, t.element);
    keepLayout(t, layout);
    return layout;
}

// The bit of property `index` among a touch's saved properties and a layout's collections; 0 beyond
// the 64 that a word holds.
std::uint64_t bitOf(std::size_t index) noexcept {
    return index < 64 ? std::uint64_t{1} << index : 0;
}
} // namespace

// A new element is reported as created, and a rollback that reaches its changes takes it back whole:
// its values need no record. A touch it has keeps the class's layout all the same.
bool Model::Impl::State::needsNoRecord(ModelElement::Impl* element,
                                       meta::ClassImpl::IndexLayout const& layout) noexcept {
    if (!isFresh(element))
        return false;
    if (element->m_touch)
        keepLayout(*element->m_touch, layout);
    return true;
}

// Keeps the value of `element`'s property `property` (its bit `bit`, 0 beyond 63) that the innermost
// level has not kept yet, once the log has room for the entry and `t` is the element's touch. With
// `take`, a single value may be moved out of the element: its caller stores a new one next.
void Model::Impl::State::saveProperty(ModelElement::Impl* element, detail::Touch& t, std::size_t property,
                                      std::uint64_t bit, bool take) {
    std::uint64_t const current = levels.back().number;
    if ((t.savedBits & bit) != 0 && t.savedLevel >= coveringLevel())
        return;
    // A single value is kept in a slot of its own; the element's record is made only when a change
    // set asks for it.
    if (SavedValue& slot = saved.next();
        take ? element->takeValue(property, slot) : element->saveValue(property, slot)) {
        std::size_t const number = saved.take();
        logHolds = true;
        log.push_back({Entry::Kind::Saved, 0, static_cast<std::uint32_t>(property), element,
                       reinterpret_cast<void*>(number)});
    } else if (!t.record || !t.record->isChanged(property)) {
        // The first change in the whole stack: the record keeps the value.
        if (!t.record) {
            t.record.reset(element->createStorage());
            touchesHoldStorage = true;
        }
        element->copyValue(t.record.get(), property);
        t.record->setChanged(property);
        log.push_back({Entry::Kind::Recorded, 0, static_cast<std::uint32_t>(property), element});
    } else {
        // Saved by an enclosing level already: this level keeps the value at its own start.
        bool const fresh = !t.snapshot || t.snapshotLevel != current;
        if (fresh) {
            t.snapshot = element->createStorage();
            t.snapshotLevel = current;
            touchesHoldStorage = true;
        }
        element->copyValue(t.snapshot, property);
        t.snapshot->setChanged(property);
        logHolds = true;
        log.push_back({Entry::Kind::Snapshot, static_cast<std::uint8_t>(fresh),
                       static_cast<std::uint32_t>(property), element, t.snapshot});
    }
    if (t.savedLevel < current) {
        t.savedBits = 0;
        t.savedLevel = current;
    }
    t.savedBits |= bit;
}

__attribute__((flatten)) void Model::Impl::recordModifying(ModelElement::Impl* element, std::size_t index,
                                                           bool take) {
    if (!isRecording())
        return;
    // A collection announced again while its mark is the latest: checked and marked already.
    if (m_state->isLatestMark(element, index))
        return;
    meta::ClassImpl::IndexLayout const layout = layoutOf(element->m_touch, element);
    if (index > layout.highestIndex)
        refuseIndex();
    if (index == 0)
        return;
    if (m_state->needsNoRecord(element, layout))
        return;
    std::uint64_t const bit = bitOf(index);
    // A collection of elements logs each change of its entries itself, which is all a rollback needs;
    // the change set learns of the announcement from a mark, which needs no touch of the owner.
    if ((layout.elementCollections & bit) != 0) {
        m_state->lastMark = m_state->log.size();
        push({Entry::Kind::Mark, 0, static_cast<std::uint32_t>(index), element});
        return;
    }
    // The entry's room comes first: once the record below holds the value, the entry must follow.
    // A caller's own reservation (see reserveLog) stays intact beside it.
    faults::point(faults::Kind::Allocation);
    m_state->makeLogRoom(m_state->logReserved + 1);
    detail::Touch& t = touch(element);
    keepLayout(t, layout);
    m_state->saveProperty(element, t, index, bit, take);
}

void Model::Impl::recordEveryProperty(ModelElement::Impl* element) {
    State& state = *m_state;
    if (!isRecording())
        return;
    meta::ClassImpl::IndexLayout const layout = layoutOf(element->m_touch, element);
    if (state.needsNoRecord(element, layout))
        return;
    if (layout.highestIndex == 0)
        return;
    // The room of an entry for each property first, then the touch: nothing fails after them.
    faults::point(faults::Kind::Allocation);
    state.makeLogRoom(state.logReserved + layout.highestIndex);
    detail::Touch& t = touch(element);
    keepLayout(t, layout);
    for (std::size_t index = 1; index <= layout.highestIndex; ++index) {
        if (state.isLatestMark(element, index))
            continue;
        std::uint64_t const bit = bitOf(index);
        if ((layout.elementCollections & bit) != 0) {
            state.lastMark = state.log.size();
            state.log.push_back({Entry::Kind::Mark, 0, static_cast<std::uint32_t>(index), element});
            continue;
        }
        state.saveProperty(element, t, index, bit);
    }
}

void Model::Impl::reserveLog(std::size_t entries) {
    if (!isRecording())
        return;
    faults::point(faults::Kind::Allocation);
    m_state->makeLogRoom(entries);
    m_state->logReserved = entries;
}

void Model::Impl::prepareLog(std::size_t entries) noexcept {
    if (!isRecording())
        return;
    try {
        m_state->makeLogRoom(entries);
    } catch (std::bad_alloc const&) {
        // The room was only wanted ahead: each entry still makes its own when it comes.
    }
}

void Model::Impl::logCollectionChange(ReferenceCollection* collection, ReferenceCollection::Undo kind,
                                      std::size_t position, ModelElement::Impl* element) {
    if (!isRecording())
        return;
    // The collections of a new element are emptied when its creation is undone.
    if (m_state->isFresh(collection->getOwner()))
        return;
    push({Entry::Kind::Collection, static_cast<std::uint8_t>(kind), static_cast<std::uint32_t>(position),
          collection->getOwner(), collection, element});
}

namespace {
// Kept out of the one-step entry of a child, which it would otherwise burden with its frame.
[[noreturn]] __attribute__((noinline, cold)) void refuseCycle() {
    reportException(messages::CannotCreateCircularContainment());
}
} // namespace

namespace {
[[noreturn]] __attribute__((noinline, cold)) void refuseOtherModel() {
    reportException(messages::CannotCreateCrossModelAssociation());
}
} // namespace

// Beside the record of the link, which it builds in: every child that a creation attaches to a single
// containment passes here.
void ModelElement::Impl::basicSetContainer(Impl* container, meta::Property const& feature,
                                           std::size_t index) {
    setContainer(container, feature, index, true);
}

void ModelElement::Impl::setContainer(Impl* container, meta::Property const& feature, std::size_t index,
                                      bool checkCycle) {
    if (Model::Impl* const model = m_model; model && !model->isReplaying()) {
        model->checkNotFrozen();
        faults::point(faults::Kind::ContainerLink);
        // Every path that makes an element contained refuses a cycle and a containment across models.
        if (container) {
            if (checkCycle && !isOutsideOf(container, this))
                refuseCycle();
            if (container->m_model != model)
                refuseOtherModel();
        }
        if (model->isRecording())
            model->recordContainer(this);
    }
    m_container = ModelElement(container);
    m_containmentFeature = container ? static_cast<meta::PropertyImpl*>(feature.elementImpl()) : nullptr;
    m_containmentIndex =
        container && index != NO_INDEX ? static_cast<std::uint32_t>(index) : static_cast<std::uint32_t>(-1);
}

// The usual entries of a child, checked and entered without a call and without a frame: a child into
// a collection of an owner that is not new inside a transaction, a new child into a new owner inside a
// transaction (a creation: no entry at all), and a child outside any transaction while no listener
// waits. Every one of them needs a child that is alive, of this model and in no container, a property
// with an index, a model that neither replays nor is frozen, no armed point of failure and no cycle.
// Anything else takes the full path, which also raises where one of them fails. The collection is a
// containment without opposite whose owner lives in this model (see ReferenceCollection::beginChild).
__attribute__((flatten)) std::uint32_t* Model::Impl::beginChild(ReferenceCollection* collection,
                                                                ModelElement::Impl* child) {
    State& state = *m_state;
    auto& log = state.log;
    ModelElement::Impl* const owner = collection->getOwner();
    auto* const property =
        static_cast<meta::PropertyImpl*>(collection->getCollectionProperty().elementImpl());
    std::size_t const propertyIndex = property->getIndex();
    if (!State::mayEnterShort(*this, child) || propertyIndex - 1 >= std::size_t{0xfffffffe} ||
        !ModelElement::Impl::isOutsideOf(owner, child)) [[unlikely]]
        return state.beginChild(*this, collection, child);
    if (m_openLevels == 0) {
        // Outside a transaction, with nobody to tell, the entry is the link alone.
        if (m_hasListeners) [[unlikely]]
            return state.beginChild(*this, collection, child);
        state.linkChild(child, owner, property, propertyIndex);
        return &state.pendingChild.position;
    }
    std::size_t const size = log.size();
    if (size < log.capacity()) {
        // A child after another into the same collection, whose entry is the log's latest, needs no
        // check of the owner: that entry was logged with it, and no level it relied on has ended.
        // Otherwise an owner that is not new takes the entry, which also marks its property as
        // changed.
        bool const run = size != 0 && log.back().kind == Entry::Kind::Child &&
                         log.back().object == collection && m_openLevels >= state.childRunLevels;
        if (run || !state.isFresh(owner)) {
            state.linkChild(child, owner, property, propertyIndex);
            log.pushWithinRoom({Entry::Kind::Child, 0, 0, child, collection});
            state.logReserved = 0;
            if (!run)
                state.childRunLevels = m_openLevels;
            return &log.back().value;
        }
    } else if (!state.isFresh(owner)) {
        return state.beginChild(*this, collection, child);
    }
    // A new child in a new owner: undoing their creation empties the owner's collections and cuts the
    // child's link, so nothing is logged; whatever another change reserved is spent.
    if (!state.isFresh(child)) [[unlikely]]
        return state.beginChild(*this, collection, child);
    state.linkChild(child, owner, property, propertyIndex);
    state.logReserved = 0;
    return &state.pendingChild.position;
}

// Everything it calls on its way is built into it, the log's pushes above all, so that the entry of a
// child costs no calls but the cold ones of its refusals.
__attribute__((flatten, noinline)) std::uint32_t*
Model::Impl::State::beginChild(Model::Impl& model, ReferenceCollection* collection,
                               ModelElement::Impl* child) {
    State& state = *this;
    ModelElement::Impl* const owner = collection->getOwner();
    auto* const property =
        static_cast<meta::PropertyImpl*>(collection->getCollectionProperty().elementImpl());
    // A collection with an opposite keeps its links through the typed change. A child that leaves
    // another container changes that one too: the typed change serves it, as it serves a child whose
    // container is dead.
    if (!property || !property->isContainment() || collection->getOppositeProperty() || !child->m_alive ||
        child->m_model != &model || child->m_container.impl() || state.replaying)
        return nullptr;
    // A property without index announces nothing: the typed change serves it.
    std::size_t const propertyIndex = property->getIndex();
    if (propertyIndex == 0 || propertyIndex >= std::uint32_t{0xffffffff})
        return nullptr;
    bool const inTransaction = !state.levels.empty();
    // Outside a transaction only the listeners' change set needs one.
    if (!inTransaction && !model.isUnwatched())
        return nullptr;
    // Taking in the owner or one of its containers would make a cycle.
    if (!ModelElement::Impl::isOutsideOf(owner, child))
        refuseCycle();
    // The points of failure of the owner's announcement and of the child's link, reached before any
    // change as the typed change reaches them.
    faults::point(faults::Kind::Modifying);
    if (model.m_freezer.isFrozen())
        refuseFrozen(); // not replaying: see above
    faults::point(faults::Kind::ContainerLink);
    // What cancelChild puts back.
    state.pendingChild.logSize = log.size();
    state.pendingChild.logReserved = state.logReserved;
    std::uint32_t* position = &state.pendingChild.position;
    if (inTransaction) {
        // The room of the entries comes first, so that writing them cannot fail; from there on nothing
        // fails, and none of the pushes reallocates. The child lives in this model, so its index holds
        // it for as long as an entry exists.
        if (!state.isFresh(owner)) {
            // The child's entry marks the owner's property as changed as well.
            faults::point(faults::Kind::Allocation);
            state.makeLogRoom(1);
            log.push_back({Entry::Kind::Child, 0, 0, child, collection});
            position = &log.back().value;
            state.childRunLevels = model.m_openLevels;
        } else {
            // A new owner's collections are emptied, and a new child's link is cut, when its creation
            // is undone: neither needs an entry. A child's link that the innermost level's latest entry
            // saved is saved for this change as well.
            bool const link = !state.isFresh(child) &&
                              !(log.size() > state.levels.back().mark &&
                                log.back().kind == Entry::Kind::Container && log.back().element == child);
            faults::point(faults::Kind::Allocation);
            state.makeLogRoom(std::size_t{link});
            if (link)
                log.push_back({Entry::Kind::Container, 0, child->m_containmentIndex, child, nullptr});
        }
        // Whatever another change reserved before is spent by now.
        state.logReserved = 0;
    }
    child->m_container = ModelElement(owner);
    child->m_containmentFeature = property;
    child->m_containmentIndex = static_cast<std::uint32_t>(propertyIndex);
    return position;
}

void Model::Impl::cancelChild(ModelElement::Impl* child) noexcept {
    State& state = *m_state;
    // The entries written for the child hold no references: cutting the log back drops them.
    state.log.truncate(state.pendingChild.logSize);
    state.logReserved = state.pendingChild.logReserved;
    // An entry of a child below may be the latest again, logged under levels that have ended since:
    // the next child takes a full step.
    state.childRunLevels = std::numeric_limits<std::size_t>::max();
    child->m_container = ModelElement();
    child->m_containmentFeature = nullptr;
    child->m_containmentIndex = static_cast<std::uint32_t>(-1);
}

void Model::Impl::forgetElement(ModelElement::Impl* element) noexcept {
    // The element it had taken the UUID from is known under it again.
    if (m_state->index.erase(element, false))
        m_state->reinstateRetired(element->uuid());
    // Its entries go without a release: the element is being freed.
    auto& log = m_state->log;
    log.erase(std::remove_if(log.begin(), log.end(),
                             [&](Entry& entry) {
                                 if (entry.other == element)
                                     entry.other = nullptr;
                                 if (entry.element != element)
                                     return false;
                                 if (entry.other)
                                     entry.other->removeRef();
                                 if (entry.kind == Entry::Kind::Snapshot && entry.detail)
                                     delete static_cast<ModelElement::Impl::Storage*>(entry.object);
                                 if (entry.kind == Entry::Kind::ProxyId)
                                     delete static_cast<ProxyId*>(entry.object);
                                 if (entry.kind == Entry::Kind::Saved)
                                     m_state->saved.at(reinterpret_cast<std::size_t>(entry.object)).reset();
                                 return true;
                             }),
              log.end());
    for (auto& level : m_state->levels)
        level.mark = std::min(level.mark, log.size());
    m_state->childRunLevels = std::numeric_limits<std::size_t>::max();
    if (element->m_touch) {
        element->m_touch->element = nullptr;
        element->m_touch->record.reset();
        element->m_touch->snapshot = nullptr;
        element->m_touch = nullptr;
    }
}

// --- rollback -----------------------------------------------------------------------------------------

void Model::Impl::undo(std::size_t mark) noexcept {
    auto& log = m_state->log;
    ++m_state->replaying;
    // Rolling back the outermost level: every touch goes after this, so one whose element needs it
    // no more goes at once, while it is at hand.
    bool const whole = m_state->levels.empty();
    // When no touch holds a record or a snapshot, a whole rollback reads no touch at all: an element
    // lets go of its touch at its latest saved value, and the touch is put back unread.
    bool const lean = whole && !m_state->touchesHoldStorage;
    std::vector<ModelElement::Impl*> uncreated;
    // The lowest slot of a saved value that the entries undone numbered: the slots from there on
    // are free again once those entries are.
    std::size_t lowestSlot = std::numeric_limits<std::size_t>::max();
    // The entries of a large log name elements, touches and slots spread over more memory than the
    // caches hold: what the steps a little below will read is fetched ahead, the element's touch
    // link first, then, once that has arrived, its touch. A small log's memory is at hand already.
    constexpr std::size_t prefetchDistance = 8;
    constexpr std::size_t largeLog = std::size_t{1} << 14;
    std::size_t const prefetchAbove =
        log.size() - mark >= largeLog ? mark + 2 * prefetchDistance : std::numeric_limits<std::size_t>::max();
    std::size_t i = log.size();
    while (i > mark) {
        if (i > prefetchAbove) {
            if (Entry const& far = log[i - 1 - 2 * prefetchDistance]; far.element) {
                __builtin_prefetch(&far.element->m_touch, 1);
                // A saved value's field, which may lie in another cache line of the element.
                if (far.kind == Entry::Kind::Saved)
                    if (void const* const field =
                            m_state->saved.at(reinterpret_cast<std::size_t>(far.object)).target(*far.element))
                        __builtin_prefetch(field, 1);
            }
            if (!lean) {
                Entry const& near = log[i - 1 - prefetchDistance];
                if (near.element && near.element->m_touch)
                    __builtin_prefetch(near.element->m_touch, 1);
            }
        }
        Entry& entry = log[i - 1];
        ModelElement::Impl* const element = entry.element;
        detail::Touch* const t = element ? element->m_touch : nullptr;
        // A saved value, most entries of a rollback of many writes, holds nothing but its slot: it is
        // put back at once, with no dispatch and nothing to release afterwards.
        if (entry.kind == Entry::Kind::Saved) {
            std::size_t const number = reinterpret_cast<std::size_t>(entry.object);
            lowestSlot = number;
            if (t) {
                // In a whole rollback a touch that holds nothing else goes now, while it is at hand;
                // the entries below find the element without it.
                if (lean) {
                    element->m_touch = nullptr;
                    m_state->touches.putBackUnread();
                } else if (whole && !t->record && !t->snapshot) {
                    element->m_touch = nullptr;
                    m_state->touches.putBack(*t);
                } else if (entry.value < 64) {
                    t->savedBits &= ~(std::uint64_t{1} << entry.value);
                }
            }
            // The slot is emptied here, also when the restore fails: the pass below skips it.
            try {
                m_state->saved.at(number).restoreInto(*element);
            } catch (...) {
                // A rollback runs from destructors and goes on with the other entries.
            }
            --i;
            continue;
        }
        std::size_t first = i - 1; // the lowest entry handled in this step
        try {
            switch (entry.kind) {
            case Entry::Kind::Recorded:
            case Entry::Kind::Snapshot: {
                if (!t)
                    break;
                // The run of entries of this element and this storage below it is put back together.
                std::uint64_t bits = 0;
                std::size_t high = 0;
                if (entry.value < 64)
                    bits = std::uint64_t{1} << entry.value;
                else
                    high = entry.value;
                while (high == 0 && first > mark) {
                    Entry const& previous = log[first - 1];
                    if (previous.kind != entry.kind || previous.element != element || previous.value >= 64 ||
                        previous.object != entry.object)
                        break;
                    bits |= std::uint64_t{1} << previous.value;
                    --first;
                }
                t->savedBits &= ~bits;
                auto* const storage = entry.kind == Entry::Kind::Recorded
                                          ? t->record.get()
                                          : static_cast<ModelElement::Impl::Storage*>(entry.object);
                restore(element, storage, bits, high);
                if (entry.kind == Entry::Kind::Recorded && t->record) {
                    t->record->m_low &= ~bits;
                    if (high != 0)
                        t->record->setChanged(high, false);
                    // A record left with no saved property goes now, while it is at hand: nothing
                    // below in the log reads it, and a later change makes a fresh one. In a whole
                    // rollback nothing below needs the touch either (the entries that still name
                    // the element find it without one).
                    if (!t->record->anyChanged()) {
                        t->record.reset();
                        if (whole) {
                            element->m_touch = nullptr;
                            m_state->touches.putBack(*t);
                        }
                    }
                }
                break;
            }
            case Entry::Kind::Container:
                element->m_container = ModelElement(entry.other);
                element->m_containmentFeature = static_cast<meta::PropertyImpl*>(entry.object);
                element->m_containmentIndex = entry.value;
                break;
            case Entry::Kind::Created:
                element->m_alive = false;
                element->m_createdStamp = 0;
                if (t)
                    t->created = false;
                element->addRef();
                uncreated.push_back(element);
                break;
            case Entry::Kind::Destroyed:
                element->m_alive = true;
                if (t)
                    t->destroyed = false;
                break;
            case Entry::Kind::Collection:
                static_cast<ReferenceCollection*>(entry.object)
                    ->undoChange(static_cast<ReferenceCollection::Undo>(entry.detail), entry.value,
                                 ModelElement(entry.other));
                break;
            case Entry::Kind::Child:
                static_cast<ReferenceCollection*>(entry.object)
                    ->undoChange(ReferenceCollection::Undo::Insertion, entry.value, ModelElement(element));
                element->m_container = ModelElement();
                element->m_containmentFeature = nullptr;
                element->m_containmentIndex = static_cast<std::uint32_t>(-1);
                break;
            case Entry::Kind::Mark:
            case Entry::Kind::Saved: // put back above
                break;
            case Entry::Kind::ProxyId:
                element->restoreProxyId(static_cast<ProxyId*>(entry.object));
                entry.object = nullptr;
                break;
            case Entry::Kind::Closure: {
                auto& closure = m_state->closures[reinterpret_cast<std::size_t>(entry.object)];
                if (closure)
                    closure();
                closure = nullptr;
                break;
            }
            }
        } catch (...) {
            // A rollback runs from destructors and goes on with the other entries.
        }
        // Later entries first: an owning snapshot entry is the lowest of those that use it. The
        // entries that hold nothing (most of them) are left as they are: the log drops them below.
        for (std::size_t k = i; k > first; --k)
            if (Entry& done = log[k - 1];
                done.other || done.kind == Entry::Kind::Snapshot || done.kind == Entry::Kind::ProxyId)
                releaseEntry(done);
        i = first;
    }
    if (whole)
        m_state->undoneLength = std::max(m_state->undoneLength, log.size());
    // Before any element whose creation was undone may go.
    if (lean)
        m_state->touches.settleUnread([](detail::Touch const& t) { return t.element->m_touch == &t; });
    log.truncate(mark);
    m_state->saved.rewind(lowestSlot);
    // Elements whose creation was undone leave the model and let go of what they refer to.
    for (ModelElement::Impl* element : uncreated) {
        if (!element->m_alive) {
            try {
                element->basicDisassociateAll();
            } catch (...) {
            }
            element->m_container = ModelElement();
            element->m_containmentFeature = nullptr;
            if (element->m_touch) {
                element->m_touch->element = nullptr;
                element->m_touch->record.reset();
                element->m_touch = nullptr;
            }
            if (m_state->index.erase(element, true)) {
                element->m_model = nullptr;
                // The element whose UUID the undone one had taken is known under it again.
                m_state->reinstateRetired(element->uuid());
            }
        }
        element->removeRef();
    }
    --m_state->replaying;
}

void Model::Impl::releaseEntry(Entry& entry) noexcept {
    if (entry.kind == Entry::Kind::Snapshot && entry.detail) {
        if (entry.element && entry.element->m_touch && entry.element->m_touch->snapshot == entry.object) {
            entry.element->m_touch->snapshot = nullptr;
            entry.element->m_touch->snapshotLevel = 0;
        }
        delete static_cast<ModelElement::Impl::Storage*>(entry.object);
    } else if (entry.kind == Entry::Kind::ProxyId) {
        delete static_cast<ProxyId*>(entry.object);
    } else if (entry.kind == Entry::Kind::Saved) {
        m_state->saved.at(reinterpret_cast<std::size_t>(entry.object)).reset();
    }
    entry.object = nullptr;
    entry.detail = 0;
    ModelElement::Impl* const other = entry.other;
    entry.element = nullptr;
    entry.other = nullptr;
    if (other)
        other->removeRef();
}

void Model::Impl::restore(ModelElement::Impl* element, ModelElement::Impl::Storage* storage,
                          std::uint64_t bits, std::size_t highIndex) noexcept {
    if (!storage)
        return;
    ModelElement::Impl::Storage& record = *storage;
    // A record that holds just these marks (the usual case) is shown as it is.
    if (record.m_low == bits && highIndex == 0 && !record.m_high) {
        try {
            element->copyStateFromStorage(storage);
        } catch (...) {
        }
        return;
    }
    // Only the marks being undone are shown to the element's levels; the others come back after.
    std::uint64_t const low = record.m_low;
    std::unique_ptr<boost::dynamic_bitset<>> high = std::move(record.m_high);
    record.m_low = bits;
    if (highIndex != 0)
        record.setChanged(highIndex);
    try {
        element->copyStateFromStorage(storage);
    } catch (...) {
    }
    record.m_low = low;
    record.m_high = std::move(high);
}

// --- the end of the outermost transaction ---------------------------------------------------------

// Built into its callers, the outermost commit above all.
[[gnu::always_inline]] inline void Model::Impl::endOutermost() noexcept {
    State& state = *m_state;
    auto& log = state.log;
    // A small transaction whose entries hold nothing, that touched no element and kept no value or
    // closure, as a lone change in its own transaction is: emptying the log is all there is to do.
    // The blocks of the touches and saved values were trimmed when the transaction before ended, and
    // none has been added since. The counts are tested together, with one branch.
    if ((std::size_t{state.logHolds} | state.undoneLength | state.touches.used() | state.saved.used() |
         static_cast<std::size_t>(state.closures.end() - state.closures.begin())) == 0 &&
        log.capacity() <= EntryLog<Entry>::alwaysKept) [[likely]] {
        log.clear();
        return;
    }
    endOutermostFully();
}

__attribute__((noinline)) void Model::Impl::endOutermostFully() noexcept {
    auto& log = m_state->log;
    if (m_state->logHolds) {
        for (auto& entry : log) {
            // Only these own what they point to; the others hold at most the other element.
            if (entry.kind == Entry::Kind::Saved)
                m_state->saved.at(reinterpret_cast<std::size_t>(entry.object)).reset();
            else if (entry.kind == Entry::Kind::Snapshot || entry.kind == Entry::Kind::ProxyId)
                releaseEntry(entry);
            else if (entry.other)
                entry.other->removeRef();
        }
        m_state->logHolds = false;
    }
    m_state->touchesHoldStorage = false;
    std::size_t const used = std::max(log.size(), m_state->undoneLength);
    m_state->undoneLength = 0;
    log.clear();
    m_state->saved.clear();
    // A large log (beyond a few thousand entries, 128 KiB) stays for the next transaction when this
    // one used it well, so that a run of large transactions grows it once; a transaction that used a
    // quarter of it or less lets it go, so that it outlives at most one smaller transaction and a
    // bulk creation's log does not stay with the model it built.
    if (log.capacity() > EntryLog<Entry>::alwaysKept && used <= log.capacity() / 4)
        log.release();
    // Without records, letting go of the touches frees nothing: they are put back in place, in the
    // same pass that looks for a record.
    constexpr std::size_t keptTouches = std::size_t{1} << 14;
    if (m_state->touches.resetUnlessAnyHolds([](detail::Touch& t) {
            if (ModelElement::Impl* const element = t.element)
                element->m_touch = nullptr;
        })) {
        m_state->touches.trim(keptTouches);
        m_state->closures.clear();
        return;
    }
    // The touches are let go of outside the state: a record released here may free elements.
    TouchPool touches;
    touches.swap(m_state->touches);
    touches.forEach([](detail::Touch& t) {
        if (ModelElement::Impl* const element = t.element)
            element->m_touch = nullptr;
    });
    touches.clear();
    // The emptied blocks serve the next transaction.
    if (m_state->touches.empty()) {
        touches.trim(keptTouches);
        touches.swap(m_state->touches);
    }
    m_state->closures.clear();
}

bool Model::Impl::buildChangeSet(ChangeSet& changes) {
    auto const indexOf = [](ReferenceCollection const* collection) -> std::size_t {
        meta::Property const& property = collection->getCollectionProperty();
        return property ? property->getIndex() : 0;
    };
    // The saved single values join the records of the elements listed as modified, made now: the
    // first saved value of a property in the log is its value at the start.
    for (auto const& entry : m_state->log) {
        if (entry.kind != Entry::Kind::Saved || !entry.element)
            continue;
        ModelElement::Impl* const element = entry.element;
        detail::Touch* const t = element->m_touch;
        if (!t || !element->m_alive || t->created || t->destroyed)
            continue;
        if (!t->record)
            t->record.reset(element->createStorage());
        if (t->record->isChanged(entry.value))
            continue;
        m_state->saved.at(reinterpret_cast<std::size_t>(entry.object)).keepIn(*t->record);
        t->record->setChanged(entry.value);
    }
    // The marks of announced element collections, which log their own changes, and the entries of
    // children, each of which marks its owner's property: learnt from the log only now, so that a
    // change of a collection alone makes neither a record nor a touch of its owner before. A mark
    // beyond the indexes below 64 goes straight into the owner's record.
    std::unordered_map<detail::Touch*, std::uint64_t> collectionMarks;
    for (auto const& entry : m_state->log) {
        if ((entry.kind != Entry::Kind::Mark && entry.kind != Entry::Kind::Child) || !entry.element)
            continue;
        ModelElement::Impl* const owner = entry.kind == Entry::Kind::Child
                                              ? static_cast<ReferenceCollection*>(entry.object)->getOwner()
                                              : entry.element;
        std::size_t const index = entry.kind == Entry::Kind::Child
                                      ? indexOf(static_cast<ReferenceCollection*>(entry.object))
                                      : entry.value;
        detail::Touch& t = touch(owner);
        learnLayout(t);
        if (index < 64) {
            collectionMarks[&t] |= std::uint64_t{1} << index;
        } else if (t.element && !t.created && !t.destroyed) {
            if (!t.record)
                t.record.reset(owner->createStorage());
            t.record->setChanged(index);
        }
    }
    // The collection marks join the records, made now for the elements that have none.
    for (auto const& [t, marks] : collectionMarks) {
        if (!t->element || t->created || t->destroyed)
            continue;
        if (!t->record)
            t->record.reset(t->element->createStorage());
        for (std::uint64_t bits = marks; bits != 0; bits &= bits - 1)
            t->record->setChanged(static_cast<std::size_t>(__builtin_ctzll(bits)));
    }
    auto const listed = [](detail::Touch const& t) {
        ModelElement::Impl const* const e = t.element;
        return e && e->m_alive && !t.created && !t.destroyed && t.record;
    };
    // The old entries of a changed collection: the live entries with the log's changes undone on a
    // copy, made only for the records that are handed out.
    auto const& log = m_state->log;
    std::unordered_map<ReferenceCollection*, std::ptrdiff_t> growth;
    std::vector<ReferenceCollection*> changed; // in the order of their first change
    for (auto const& entry : log) {
        if ((entry.kind != Entry::Kind::Collection && entry.kind != Entry::Kind::Child) || !entry.element)
            continue;
        auto* const collection = static_cast<ReferenceCollection*>(entry.object);
        ModelElement::Impl const* const owner =
            entry.kind == Entry::Kind::Child ? collection->getOwner() : entry.element;
        if (!owner || !owner->m_touch)
            continue;
        detail::Touch const& t = *owner->m_touch;
        if (!listed(t) || collection->getOwner() != owner || !t.record->isChanged(indexOf(collection)))
            continue;
        auto const kind = entry.kind == Entry::Kind::Child
                              ? ReferenceCollection::Undo::Insertion
                              : static_cast<ReferenceCollection::Undo>(entry.detail);
        auto const [where, fresh] = growth.try_emplace(collection, 0);
        if (fresh)
            changed.push_back(collection);
        std::ptrdiff_t& delta = where->second;
        if (kind == ReferenceCollection::Undo::Insertion || kind == ReferenceCollection::Undo::ProxyInsertion)
            ++delta;
        else if (kind == ReferenceCollection::Undo::Erasure ||
                 kind == ReferenceCollection::Undo::ProxyErasure)
            --delta;
    }
    std::unordered_map<ReferenceCollection*, ReferenceCollection*> copies;
    std::unordered_map<ModelElement::Impl const*, std::uint64_t> loggedBits;
    for (ReferenceCollection* const collection : changed) {
        std::ptrdiff_t const delta = growth[collection];
        if (std::size_t const index = indexOf(collection); index < 64)
            loggedBits[collection->getOwner()] |= std::uint64_t{1} << index;
        ModelElement::Impl* const owner = collection->getOwner();
        auto* const record = owner->m_touch->record.get();
        std::size_t const index = indexOf(collection);
        // Empty now and as many entries in as out: it was empty, and the record holds no copy.
        if (collection->empty() && delta == 0)
            continue;
        owner->copyValue(record, index);
        Value const old = record->getOldValue(collection->getCollectionProperty(),
                                              ModelElement::Impl::ReflectionPrivateTag::FULL_ACCESS);
        if (old.m_kind >= 2 && old.m_payload)
            copies.emplace(collection, static_cast<ReferenceCollection*>(old.m_payload));
    }
    if (!copies.empty()) {
        for (std::size_t i = log.size(); i > 0; --i) {
            Entry const& entry = log[i - 1];
            if (entry.kind != Entry::Kind::Collection && entry.kind != Entry::Kind::Child)
                continue;
            auto const found = copies.find(static_cast<ReferenceCollection*>(entry.object));
            if (found == copies.end())
                continue;
            if (entry.kind == Entry::Kind::Child)
                found->second->undoChange(ReferenceCollection::Undo::Insertion, entry.value,
                                          ModelElement(entry.element));
            else
                found->second->undoChange(static_cast<ReferenceCollection::Undo>(entry.detail), entry.value,
                                          ModelElement(entry.other));
        }
    }
    m_state->touches.forEach([&](detail::Touch& t) {
        ModelElement::Impl* const element = t.element;
        if (!element)
            return;
        // The created elements are listed from the log below.
        if (t.created)
            return;
        if (t.destroyed) {
            if (!element->m_alive)
                changes.destroyed.emplace_back(element);
            return;
        }
        if (!listed(t))
            return;
        // A marked collection that the log does not show changed holds its old entries still.
        auto const logged = loggedBits.find(element);
        std::uint64_t const unlogged = learnLayout(t).elementCollections &
                                       ~(logged == loggedBits.end() ? std::uint64_t{0} : logged->second);
        t.record->forEachChanged([&](std::size_t index) {
            if (index < 64 && (unlogged >> index & 1u))
                element->copyValue(t.record.get(), index);
        });
        ++m_state->replaying;
        try {
            t.record->revertUnchanged(element);
        } catch (...) {
            --m_state->replaying;
            throw;
        }
        --m_state->replaying;
        if (!t.record->anyChanged())
            return;
        t.record->holdModel();
        changes.modified.push_back(
            {ModelElement(element), std::shared_ptr<ModelElement::Impl::Storage const>(std::move(t.record))});
    });
    // In the order of their creation; an element created and destroyed again is in neither list.
    for (auto const& entry : m_state->log)
        if (entry.kind == Entry::Kind::Created && entry.element && entry.element->m_alive)
            changes.created.emplace_back(entry.element);
    return !changes.created.empty() || !changes.modified.empty() || !changes.destroyed.empty();
}

void Model::Impl::notify(ChangeSet const& changes) {
    auto const listeners = m_state->listeners;
    for (auto const& [id, listener] : listeners) {
        try {
            faults::point(faults::Kind::Listener);
            listener(changes);
        } catch (...) {
            m_state->listenerFailures.push_back(std::current_exception());
        }
    }
}

} // namespace velm
