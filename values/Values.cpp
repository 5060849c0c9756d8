#include "sequencediagram/lang/syntax/Values.hpp"

#include "sequencediagram/lang/syntax/Export.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

namespace sequencediagram::lang::syntax::boxes {

namespace detail {

StandardSlot g_standard[4] = {
    {&velm::meta::StandardTypes::stringMeta, u"String", false},
    {&velm::meta::StandardTypes::uinteger64Meta, u"UInteger64", false},
    {&velm::meta::StandardTypes::unlimitedNaturalMeta, u"UnlimitedNatural", false},
    {&velm::meta::StandardTypes::realMeta, u"Real", false},
};

} // namespace detail

namespace {

using detail::StandardSlot;

StandardSlot& slotOf(Standard which) {
    return detail::g_standard[static_cast<std::size_t>(which)];
}

// Freed blocks of 8, 16, 24 and 32 bytes, a few of each size per thread. The lists are plain data,
// usable until the thread ends; the reaper, made with the first block kept, frees what they hold
// when the thread ends, after which blocks go straight back to the heap.
constexpr std::size_t blockSizes = 4;
#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer every block goes back to the heap, where a use after free is seen.
constexpr std::uint32_t keptPerSize = 0;
#else
constexpr std::uint32_t keptPerSize = 64;
#endif

struct FreeBlock {
    FreeBlock* next;
};

enum class Keeping : std::uint8_t { NotYet, Kept, Reaped };

struct FreeBlocks {
    FreeBlock* head[blockSizes];
    std::uint32_t count[blockSizes];
    Keeping keeping;
};

thread_local FreeBlocks t_blocks{};

// Freed text boxes, kept whole with their characters' buffer, a few per thread: a read of a text
// copies it into a kept box, whose buffer takes it without an allocation when it is large enough.
// Only boxes with a buffer of moderate size are kept, so that the lists hold little memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t keptTexts = 0;
#else
constexpr std::size_t keptTexts = 16;
#endif
constexpr std::size_t keptTextCapacity = 64;

struct KeptTexts {
    std::u16string* boxes[keptTexts + 1];
    std::size_t count;
    Keeping keeping;
};

thread_local KeptTexts t_texts{};

// Frees what the lists hold when the thread ends: the text boxes first, whose blocks then go
// straight back to the heap, as every block and box does from then on.
struct Reaper {
    Reaper() = default;
    Reaper(Reaper const&) = delete;
    Reaper& operator=(Reaper const&) = delete;
    ~Reaper() {
        t_texts.keeping = Keeping::Reaped;
        t_blocks.keeping = Keeping::Reaped;
        while (t_texts.count > 0)
            deleteBox(t_texts.boxes[--t_texts.count]);
        for (std::size_t k = 0; k < blockSizes; ++k) {
            while (FreeBlock* const block = t_blocks.head[k]) {
                t_blocks.head[k] = block->next;
                ::operator delete(block, (k + 1) * 8);
            }
            t_blocks.count[k] = 0;
        }
    }
};

// Made once per thread, with the first block or box kept: its destructor runs when the thread ends.
void makeReaper() noexcept {
    thread_local Reaper const reaper;
    (void)reaper;
}

// The list for blocks of `size`, or blockSizes when blocks of that size are not kept.
constexpr std::size_t sizeClass(std::size_t size) noexcept {
    return size % 8 == 0 && size >= 8 && size <= 8 * blockSizes ? size / 8 - 1 : blockSizes;
}

void keep(FreeBlocks& lists, std::size_t k, void* block) noexcept {
    lists.head[k] = ::new (block) FreeBlock{lists.head[k]};
    ++lists.count[k];
}

// Everything but a block kept on a list that has room: the thread's first block, which makes the
// reaper, and the blocks that go back to the heap.
[[gnu::noinline]] void giveOtherwise(void* block, std::size_t size, std::size_t k) noexcept {
    if (block == nullptr)
        return;
    FreeBlocks& lists = t_blocks;
    if (k < blockSizes && lists.keeping == Keeping::NotYet && keptPerSize > 0) {
        makeReaper();
        lists.keeping = Keeping::Kept;
        keep(lists, k, block);
        return;
    }
    ::operator delete(block, size);
}

} // namespace

void* takeBlock(std::size_t size) {
    std::size_t const k = sizeClass(size);
    if (k < blockSizes) {
        FreeBlocks& lists = t_blocks;
        if (FreeBlock* const block = lists.head[k]) {
            lists.head[k] = block->next;
            --lists.count[k];
            return block;
        }
    }
    return ::operator new(size);
}

void giveBlock(void* block, std::size_t size) noexcept {
    std::size_t const k = sizeClass(size);
    FreeBlocks& lists = t_blocks;
    if (k < blockSizes && block != nullptr && lists.keeping == Keeping::Kept &&
        lists.count[k] < keptPerSize) {
        keep(lists, k, block);
        return;
    }
    giveOtherwise(block, size, k);
}

namespace {

// A text box that is not kept: the thread's first one, which makes the reaper, and those that go
// back as any box.
[[gnu::noinline]] void giveTextOtherwise(std::u16string* box) noexcept {
    KeptTexts& kept = t_texts;
    if (kept.keeping == Keeping::NotYet && keptTexts > 0 && box->capacity() <= keptTextCapacity) {
        makeReaper();
        kept.keeping = Keeping::Kept;
        kept.boxes[kept.count++] = box;
        return;
    }
    deleteBox(box);
}

} // namespace

std::u16string* newTextBox(std::u16string const& value) {
    KeptTexts& kept = t_texts;
    if (kept.count > 0) {
        std::u16string* const box = kept.boxes[--kept.count];
        try {
            box->assign(value);
        } catch (...) {
            kept.boxes[kept.count++] = box;
            throw;
        }
        return box;
    }
    return newBox<std::u16string>(value);
}

void deleteTextBox(std::u16string* box) noexcept {
    if (box == nullptr)
        return;
    KeptTexts& kept = t_texts;
    if (kept.keeping == Keeping::Kept && kept.count < keptTexts && box->capacity() <= keptTextCapacity) {
        kept.boxes[kept.count++] = box;
        return;
    }
    giveTextOtherwise(box);
}

velm::meta::PrimitiveType standardType(Standard which) {
    StandardSlot& slot = slotOf(which);
    if (slot.filled.load(std::memory_order_acquire))
        return *slot.handle;
    // The registry's own lock guards the fill: the lookup takes it anyway, so the order of locks is
    // the registry's, and a second first user waits and then finds the handle set.
    std::lock_guard const lock(velm::meta::MetaRegistry::getInstance().mutex());
    if (!slot.filled.load(std::memory_order_relaxed)) {
        if (!*slot.handle)
            *slot.handle = velm::meta::internal::getPrimitiveTypeFromMetaRegistry(slot.name);
        if (*slot.handle)
            slot.filled.store(true, std::memory_order_release);
    }
    return *slot.handle;
}

bool detail::isStandardTypeLookingUp(velm::meta::Type const& type, Standard which) {
    velm::meta::PrimitiveType const standard = standardType(which);
    return standard && standard == type;
}

bool conformsToClass(velm::meta::Type const& type, velm::meta::Class const& base) {
    auto const* const cls = dynamic_cast<velm::meta::ClassImpl const*>(type.get());
    return cls != nullptr && base && cls->conformsTo(base);
}

bool isClassType(velm::meta::Type const& type) {
    if (!type)
        return false;
    velm::meta::Class const& metaClass = type->getMetaClass();
    return metaClass && metaClass->conformsTo(velm::meta::Class::metaClass());
}

std::u16string qualifiedNameOf(velm::meta::Type const& type) {
    return type ? type->getQualifiedName() : std::u16string();
}

void refuseCast(velm::meta::Type const& type) {
    velm::reportException(velm::messages::CannotCastIncompatibleTypes(qualifiedNameOf(type)));
}

namespace hooks {
void forgetStandardTypes() {
    std::lock_guard const lock(velm::meta::MetaRegistry::getInstance().mutex());
    for (StandardSlot& slot : detail::g_standard)
        slot.filled.store(false, std::memory_order_release);
}
} // namespace hooks

} // namespace sequencediagram::lang::syntax::boxes

// --- the instances the library offers to code that includes only the framework's Value ------------

namespace velm {

using namespace sequencediagram::lang::syntax;

#define SDL_CALLBACKS(T)                                                                                     \
    template SDL_API void Value::genericDeleter<T>(void*);                                                   \
    template SDL_API void* Value::genericCloner<T>(void*);                                                   \
    template SDL_API bool Value::genericComparator<T>(void*, void*);                                         \
    template SDL_API unsigned long Value::genericHasher<T>(void*);
#define SDL_CHECK(T) template SDL_API void Value::checkCompatible<T>() const;
#define SDL_GET(T) template SDL_API T Value::getValue<T>() const;

// The model classes' own handles are boxed in the generated values/BoxedElements.cpp.
SDL_CALLBACKS(velm::ModelElement)
SDL_CHECK(velm::ModelElement)
SDL_GET(velm::ModelElement)

#define SDL_SCALAR(T)                                                                                        \
    SDL_CALLBACKS(T)                                                                                         \
    SDL_CHECK(T)                                                                                             \
    SDL_GET(T)                                                                                               \
    template SDL_API Value::Value(meta::Type const&, T const&, ValueFlags);
SDL_SCALAR(std::u16string)
SDL_SCALAR(unsigned long)
SDL_SCALAR(unsigned int)
SDL_SCALAR(double)
#undef SDL_SCALAR

SDL_CHECK(velm::ReferenceCollection&)

#define SDL_ENUM(Name, position)                                                                             \
    SDL_CALLBACKS(std::vector<Name>)                                                                         \
    SDL_CALLBACKS(std::set<Name>)                                                                            \
    template SDL_API Value::Value(meta::Type const&, std::vector<Name> const&, ValueFlags);                  \
    template SDL_API Value::Value(meta::Type const&, std::set<Name> const&, ValueFlags);                     \
    SDL_CHECK(Name)                                                                                          \
    SDL_CHECK(boost::optional<Name>)                                                                         \
    SDL_CHECK(std::vector<Name>)                                                                             \
    SDL_CHECK(std::set<Name>)                                                                                \
    template SDL_API std::vector<Value> Value::typeMapperBasedExtractor<std::vector<Name>>(Value const&);    \
    template SDL_API std::vector<Value> Value::typeMapperBasedExtractor<std::set<Name>>(Value const&);
#include "metamodel/PackageTypes.def"

#undef SDL_GET
#undef SDL_CHECK
#undef SDL_CALLBACKS

} // namespace velm
