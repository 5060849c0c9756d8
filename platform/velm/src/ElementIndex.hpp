#pragma once

#include "HugePages.hpp"
#include "velm/ModelElement.hpp"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace velm::detail {

// The hash of an element UUID in the model's index. Generated UUIDs are random in almost every bit,
// so both halves are folded with two multiplications, which still spread UUIDs that differ only in
// a few bytes (sequential ones chosen by hand) over the whole table.
inline std::size_t indexHash(boost::uuids::uuid const& uuid) noexcept {
    std::uint64_t high;
    std::uint64_t low;
    std::memcpy(&high, uuid.data, 8);
    std::memcpy(&low, uuid.data + 8, 8);
    std::uint64_t const mixed = (high ^ (low * 0x9e3779b97f4a7c15ULL)) * 0xbf58476d1ce4e5b9ULL;
    return static_cast<std::size_t>(mixed ^ (mixed >> 32));
}

// Sets `uuid` to the UUID that this thread's generator gives `ahead` draws on (1: the next one),
// without drawing; false, leaving `uuid` alone, while the thread has drawn none yet.
bool upcomingUuid(unsigned ahead, boost::uuids::uuid& uuid) noexcept;

// The elements of a model by UUID: an open-addressing table with linear probing, of one word per
// place. A word holds the element's address together with a few bits of its UUID's hash, so that a
// search passes the other elements on its way without reading them: only a word whose bits agree
// has its element's UUID compared. The index holds one reference on every element in it.
class ElementIndex {
public:
    ElementIndex() = default;
    ElementIndex(ElementIndex const&) = delete;
    ElementIndex& operator=(ElementIndex const&) = delete;
    ~ElementIndex() { clear(); }

    std::size_t size() const noexcept { return m_size; }
    // Room for `count` elements without growing.
    void reserve(std::size_t count) {
        if (count > m_growAt)
            rebuild(placesFor(count));
    }

    // Brings the table's place for the generator's upcoming UUID into the cache, so that a new
    // element taking that UUID finds it there instead of waiting for memory. Looking ahead by more
    // than one draw leaves the memory a whole creation's time to arrive before it is needed.
    // A table small enough to stay in the cache is left alone.
    void prefetchUpcoming() const noexcept {
        if (m_mask >= prefetchFromMask)
            prefetchPlace();
    }

    ModelElement::Impl* find(boost::uuids::uuid const& uuid) const noexcept {
        if (m_size == 0)
            return nullptr;
        std::size_t const at = placeOf(uuid);
        return at == absent ? nullptr : elementOf(m_words[at]);
    }

    // Enters `element` unless an element with its UUID is there already; answers that element, or
    // null when `element` went in. One search either way; the table grows (which may raise
    // std::bad_alloc, leaving it as it was) before anything changes.
    ModelElement::Impl* insert(ModelElement::Impl* element) {
        if (m_size >= m_growAt) [[unlikely]]
            grow();
        boost::uuids::uuid const& uuid = element->uuid();
        std::size_t const hash = indexHash(uuid);
        Word const tag = tagOf(hash);
        std::size_t at = hash & m_mask;
        for (;; at = (at + 1) & m_mask) {
            Word const word = m_words[at];
            if (word == 0)
                break;
            if ((word & tagMask) == tag && elementOf(word)->uuid() == uuid)
                return elementOf(word);
        }
        m_words[at] = wordOf(element, tag);
        ++m_size;
        element->addRefInline();
        return nullptr;
    }

    // Puts `element` in the place of the element with the same UUID, which is in the index; the
    // index's reference moves from the old one (returned, still counted) to the new one.
    ModelElement::Impl* replace(ModelElement::Impl* element) {
        Word& word = m_words[placeOf(element->uuid())];
        ModelElement::Impl* const old = elementOf(word);
        word = wordOf(element, word & tagMask);
        element->addRef();
        return old;
    }

    // Takes `element` out, when it is the one under its UUID; `release` says whether the index's
    // reference is dropped (false for an element whose construction is failing).
    bool erase(ModelElement::Impl* element, bool release) noexcept {
        if (m_size == 0)
            return false;
        std::size_t const at = placeOf(element->uuid());
        if (at == absent || elementOf(m_words[at]) != element)
            return false;
        vacate(at);
        --m_size;
        if (release)
            element->removeRef();
        return true;
    }

    // In the order of the places. The places in use among 64 at a time are found first without a
    // branch for each, which would go one way or the other at random.
    template <class F>
    void forEach(F&& f) const {
        std::size_t const places = capacity();
        for (std::size_t first = 0; first < places; first += 64) {
            std::size_t const count = places - first < 64 ? places - first : 64;
            std::uint64_t used = 0;
            for (std::size_t i = 0; i < count; ++i)
                used |= static_cast<std::uint64_t>(m_words[first + i] != 0) << i;
            for (; used != 0; used &= used - 1)
                f(elementOf(m_words[first + static_cast<std::size_t>(__builtin_ctzll(used))]));
        }
    }

    // Empties the index without releasing: the caller takes over the references.
    void forgetAll() noexcept { release(); }

    // Empties the index and releases every element. The table is let go of first: an element that
    // a release frees finds the index empty.
    void clear() noexcept {
        Word* const words = m_words;
        std::size_t const places = capacity();
        detach();
        for (std::size_t at = 0; at < places; ++at)
            if (words[at] != 0)
                elementOf(words[at])->removeRef();
        if (words)
            freeWords(words, places);
    }

private:
    using Word = std::uintptr_t;
    static_assert(sizeof(Word) == 8, "an element's address and its tag share one 64-bit word");

    // A word is the element's address shifted down by the 3 bits that its alignment keeps clear,
    // which leaves the address of any user-space element below 2^56 within the low 53 bits; the top
    // 11 bits are the top bits of the UUID's hash, whose low bits choose the place. 0: an empty place.
    // Under the address sanitizer a word is the plain address, with no bits of the hash, so that its
    // leak check, which looks for addresses, still sees the elements that only the index holds.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr unsigned addressShift = 0;
    static constexpr Word tagMask = 0;
#else
    static constexpr unsigned addressShift = 3;
    static constexpr Word tagMask = ~Word{0} << 53;
#endif
    static constexpr std::size_t absent = static_cast<std::size_t>(-1);

    static Word tagOf(std::size_t hash) noexcept {
        return static_cast<Word>(hash) & tagMask;
    }
    static Word wordOf(ModelElement::Impl const* element, Word tag) noexcept {
        return (reinterpret_cast<Word>(element) >> addressShift) | tag;
    }
    static ModelElement::Impl* elementOf(Word word) noexcept {
        return reinterpret_cast<ModelElement::Impl*>((word & ~tagMask) << addressShift);
    }

    std::size_t capacity() const noexcept {
        return m_words ? m_mask + 1 : 0;
    }
    // The places of a table that holds `count` elements at most three quarters full.
    static std::size_t placesFor(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / 8)
            throw std::bad_array_new_length();
        std::size_t places = minimumPlaces;
        while (places / 4 * 3 < count)
            places *= 2;
        return places;
    }

    // The place of the element with `uuid`, or `absent`.
    std::size_t placeOf(boost::uuids::uuid const& uuid) const noexcept {
        std::size_t const hash = indexHash(uuid);
        Word const tag = tagOf(hash);
        for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            Word const word = m_words[at];
            if (word == 0)
                return absent;
            if ((word & tagMask) == tag && elementOf(word)->uuid() == uuid)
                return at;
        }
    }

    // Empties place `at`: the words after it in its run move back into the gap whenever their own
    // place does not lie between the gap and where they are, so that no search stops short of them.
    void vacate(std::size_t at) noexcept {
        std::size_t gap = at;
        for (std::size_t next = (at + 1) & m_mask;; next = (next + 1) & m_mask) {
            Word const word = m_words[next];
            if (word == 0)
                break;
            std::size_t const home = indexHash(elementOf(word)->uuid()) & m_mask;
            if (((next - home) & m_mask) >= ((next - gap) & m_mask)) {
                m_words[gap] = word;
                gap = next;
            }
        }
        m_words[gap] = 0;
    }

    [[gnu::noinline]] void grow() {
        rebuild(m_words ? 2 * capacity() : minimumPlaces);
    }

    // Moves every word into a new table of `places` places.
    void rebuild(std::size_t places) {
        Word* const fresh = allocateWords(places);
        std::size_t const mask = places - 1;
        for (std::size_t at = 0; at < capacity(); ++at) {
            Word const word = m_words[at];
            if (word == 0)
                continue;
            std::size_t to = indexHash(elementOf(word)->uuid()) & mask;
            while (fresh[to] != 0)
                to = (to + 1) & mask;
            fresh[to] = word;
        }
        if (m_words)
            freeWords(m_words, capacity());
        m_words = fresh;
        m_mask = mask;
        m_growAt = places / 4 * 3;
    }

    // Zeroed words. A table of 2 MiB or more is reached at random, and with small pages nearly every
    // access would also miss the address translation's cache, so it takes huge pages.
    static Word* allocateWords(std::size_t places) {
        std::size_t const bytes = places * sizeof(Word);
        if (bytes >= hugePageBytes) {
            void* const block = allocateHugeAligned(bytes);
            std::memset(block, 0, bytes);
            return static_cast<Word*>(block);
        }
        void* const block = std::calloc(places, sizeof(Word));
        if (!block)
            throw std::bad_alloc();
        return static_cast<Word*>(block);
    }
    static void freeWords(Word* words, std::size_t places) noexcept {
        if (places * sizeof(Word) >= hugePageBytes)
            freeHugeAligned(words);
        else
            std::free(words);
    }

    void detach() noexcept {
        m_words = nullptr;
        m_mask = 0;
        m_size = 0;
        m_growAt = 0;
    }
    void release() noexcept {
        Word* const words = m_words;
        std::size_t const places = capacity();
        detach();
        if (words)
            freeWords(words, places);
    }

    // Kept out of line, so as not to burden the registration of every element in a small table.
    [[gnu::noinline]] void prefetchPlace() const noexcept {
        boost::uuids::uuid upcoming{};
        if (upcomingUuid(prefetchAhead, upcoming))
            __builtin_prefetch(&m_words[indexHash(upcoming) & m_mask], 1);
    }

    static constexpr unsigned prefetchAhead = 4;
    static constexpr std::size_t minimumPlaces = 16;
    // 2 MiB of table: a smaller one mostly stays in the cache, where readying a place costs more
    // than it saves.
    static constexpr std::size_t prefetchFromMask = (hugePageBytes / sizeof(Word)) - 1;

    Word* m_words = nullptr;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
    // The size from which the next entry first grows the table.
    std::size_t m_growAt = 0;
};

} // namespace velm::detail
