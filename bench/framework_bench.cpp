// The framework's hot operations beside their plain C++ floors, at 10^4, 10^5 and 5x10^5 elements,
// all in one run: creating elements, adding children, recorded writes and their rollback, destroying
// one child, one top-level element or the whole model, moving children, and memory per element.
// Every case processes N elements per iteration; items per second give the time per element.
#include "TestMetamodel.hpp"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <boost/uuid/uuid.hpp>

#include <velm/Memory.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using testmm::Item;
using testmm::Node;
using velm::Model;

constexpr std::int64_t sizes[] = {10000, 100000, 500000};

void perElement(benchmark::State& state, std::int64_t n) {
    state.SetItemsProcessed(state.iterations() * n);
}

// --- floors -------------------------------------------------------------------------------------------

// A lean element: what a model element needs at least, kept in a pool, indexed by UUID in a pre-sized
// open-addressing table.
struct FloorElement {
    boost::uuids::uuid uuid;
    std::uint32_t count = 1;
    bool alive = true;
    FloorElement* container = nullptr;
    std::u16string value;
};

struct FloorHash {
    std::size_t operator()(boost::uuids::uuid const& uuid) const noexcept {
        std::uint64_t high;
        std::uint64_t low;
        std::memcpy(&high, uuid.data, 8);
        std::memcpy(&low, uuid.data + 8, 8);
        return static_cast<std::size_t>((high ^ low) * 0x9e3779b97f4a7c15ULL);
    }
};

void floorCreate(benchmark::State& state) {
    auto const n = state.range(0);
    for (auto _ : state) {
        std::vector<FloorElement> pool;
        pool.reserve(static_cast<std::size_t>(n));
        absl::flat_hash_map<boost::uuids::uuid, FloorElement*, FloorHash> index;
        index.reserve(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            boost::uuids::uuid const uuid = velm::ModelElement::Impl::generateNewUuid();
            FloorElement& element = pool.emplace_back();
            element.uuid = uuid;
            index.emplace(uuid, &element);
        }
        benchmark::DoNotOptimize(index.size());
    }
    perElement(state, n);
}

void floorPushBack(benchmark::State& state) {
    auto const n = state.range(0);
    std::vector<FloorElement> pool(static_cast<std::size_t>(n));
    for (auto _ : state) {
        std::vector<FloorElement*> children;
        for (std::int64_t i = 0; i < n; ++i) {
            children.push_back(&pool[static_cast<std::size_t>(i)]);
            pool[static_cast<std::size_t>(i)].container = pool.data();
        }
        benchmark::DoNotOptimize(children.data());
    }
    perElement(state, n);
}

using FloorLog = std::vector<std::pair<FloorElement*, std::u16string>>;

// Writes `text` into every element, its old value appended to `log` first.
void writeAndLog(std::vector<FloorElement>& pool, std::u16string const& text, FloorLog& log) {
    for (auto& element : pool) {
        log.emplace_back(&element, element.value);
        element.value = text;
    }
}

// Puts the old values back from `log`, the latest first.
void undoFromLog(FloorLog& log) {
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        it->first->value = std::move(it->second);
}

// A field write with its old value appended to a log: the floor of a recorded write. The undo that
// puts the values back for the next round is not timed.
void floorWriteAndLog(benchmark::State& state) {
    auto const n = state.range(0);
    std::vector<FloorElement> pool(static_cast<std::size_t>(n));
    std::u16string const text = u"renamed";
    for (auto _ : state) {
        FloorLog log;
        writeAndLog(pool, text, log);
        benchmark::DoNotOptimize(log.data());
        state.PauseTiming();
        undoFromLog(log);
        state.ResumeTiming();
    }
    perElement(state, n);
}

// The values put back from such a log, the log freed: the floor of a rollback. Writing and logging
// are not timed.
void floorUndoFromLog(benchmark::State& state) {
    auto const n = state.range(0);
    std::vector<FloorElement> pool(static_cast<std::size_t>(n));
    std::u16string const text = u"renamed";
    for (auto _ : state) {
        state.PauseTiming();
        auto log = std::make_unique<FloorLog>();
        writeAndLog(pool, text, *log);
        state.ResumeTiming();
        undoFromLog(*log);
        log.reset();
    }
    if (pool.front().value != u"")
        state.SkipWithError("the undo left a value");
    perElement(state, n);
}

// Erasing the first of N pointers and appending one: the shift of the siblings.
void floorEraseShift(benchmark::State& state) {
    auto const n = state.range(0);
    std::vector<FloorElement*> children(static_cast<std::size_t>(n), nullptr);
    for (auto _ : state) {
        children.erase(children.begin());
        children.push_back(nullptr);
        benchmark::DoNotOptimize(children.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// --- the framework -----------------------------------------------------------------------------------

void createOutside(benchmark::State& state) {
    auto const n = state.range(0);
    for (auto _ : state) {
        Model model = Model::create();
        model->reserve(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(Item::create(model).impl());
        state.PauseTiming();
        model = Model();
        state.ResumeTiming();
    }
    perElement(state, n);
}

void createInside(benchmark::State& state) {
    auto const n = state.range(0);
    for (auto _ : state) {
        Model model = Model::create();
        model->reserve(static_cast<std::size_t>(n));
        {
            auto transaction = model->beginTransaction(false);
            for (std::int64_t i = 0; i < n; ++i)
                benchmark::DoNotOptimize(Item::create(model).impl());
            transaction.commit();
        }
        state.PauseTiming();
        model = Model();
        state.ResumeTiming();
    }
    perElement(state, n);
}

struct Children {
    Model model = Model::create();
    Node owner = Node::create(model);
    std::vector<Item> items;
    explicit Children(std::int64_t n) {
        model->reserve(static_cast<std::size_t>(n) + 2);
        items.reserve(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i)
            items.push_back(Item::create(model));
    }
};

// Runs `body` on a fresh world of N items each round (their children of the owner when `adopted`);
// building and freeing the world are not timed.
template <class Body>
void onFreshWorld(benchmark::State& state, bool adopted, Body body) {
    auto const n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<Children>(n);
        if (adopted)
            for (auto const& item : world->items)
                world->owner->getItemsMutable().add(item);
        state.ResumeTiming();
        body(world);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

// The timed bodies of the add cases stay functions of their own, so that a profile can take them alone.
void addEachInItsOwnTransaction(benchmark::State& state) {
    onFreshWorld(
        state, false, [](std::unique_ptr<Children> & world) __attribute__((noinline)) {
            for (auto const& item : world->items) {
                auto transaction = world->model->beginTransaction(false);
                world->owner->getItemsMutable().add(item);
                transaction.commit();
            }
        });
    perElement(state, state.range(0));
}

void addAllInOneTransaction(benchmark::State& state) {
    onFreshWorld(
        state, false, [](std::unique_ptr<Children> & world) __attribute__((noinline)) {
            auto transaction = world->model->beginTransaction(false);
            for (auto const& item : world->items)
                world->owner->getItemsMutable().add(item);
            transaction.commit();
        });
    perElement(state, state.range(0));
}

void recordedWrite(benchmark::State& state) {
    auto const n = state.range(0);
    Children world(n);
    std::u16string const text = u"renamed";
    for (auto _ : state) {
        auto transaction = world.model->beginTransaction(false);
        for (auto const& item : world.items)
            item->setValue(text);
        state.PauseTiming();
        { auto dropped = std::move(transaction); }
        state.ResumeTiming();
    }
    perElement(state, n);
}

void recordedRollback(benchmark::State& state) {
    auto const n = state.range(0);
    Children world(n);
    std::u16string const text = u"renamed";
    for (auto _ : state) {
        state.PauseTiming();
        auto transaction = std::make_unique<velm::Transaction>(world.model->beginTransaction(false));
        for (auto const& item : world.items)
            item->setValue(text);
        state.ResumeTiming();
        transaction.reset();
    }
    if (world.items.front()->getValue() != u"")
        state.SkipWithError("the rollback left a value");
    perElement(state, n);
}

// Destroys the first of N children (the whole shift of the siblings) and appends a fresh one, as the
// floor erases the first pointer and appends one; making the fresh element is not timed.
void destroyOneChild(benchmark::State& state) {
    auto const n = state.range(0);
    Children world(n);
    for (auto const& item : world.items)
        world.owner->getItemsMutable().add(item);
    for (auto _ : state) {
        state.PauseTiming();
        Item const fresh = Item::create(world.model);
        Item const victim(static_cast<Item::Impl*>(world.owner->getItems().entries().front().impl()));
        state.ResumeTiming();
        victim->destroy();
        world.owner->getItemsMutable().add(fresh);
    }
    state.SetItemsProcessed(state.iterations());
}

void destroyTopLevel(benchmark::State& state) {
    auto const n = state.range(0);
    Children world(n);
    for (auto _ : state) {
        state.PauseTiming();
        Item const victim = Item::create(world.model);
        state.ResumeTiming();
        victim->destroy();
    }
    state.SetItemsProcessed(state.iterations());
}

void dropModel(benchmark::State& state) {
    onFreshWorld(state, false, [](std::unique_ptr<Children>& world) { world.reset(); });
    perElement(state, state.range(0));
}

// Moves the last N/2 children of one container into another, one by one.
void moveHalf(benchmark::State& state) {
    auto const n = state.range(0);
    onFreshWorld(state, true, [n](std::unique_ptr<Children>& world) {
        Node const target = Node::create(world->model);
        for (std::int64_t i = n - 1; i >= n / 2; --i)
            target->getItemsMutable().add(world->items[static_cast<std::size_t>(i)]);
    });
    perElement(state, n / 2);
}

// The heap bytes in use (small blocks and mapped large ones), less what the framework's pools hold
// for reuse: unlike the resident size, it does not hide what the allocator or the pools keep from
// earlier rounds.
std::size_t residentBytes() {
    struct mallinfo2 const info = mallinfo2();
    return info.uordblks + info.hblkhd - velm::pooledFreeBytes();
}

// Heap bytes per bare element (one text field), the index included.
void memoryPerElement(benchmark::State& state) {
    auto const n = state.range(0);
    double bytes = 0;
    for (auto _ : state) {
        Model model = Model::create();
        std::vector<Item> held;
        held.reserve(static_cast<std::size_t>(n));
        Item::create(model)->destroy(); // the model's first allocations are not per element
        std::size_t const before = residentBytes();
        model->reserve(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i)
            held.push_back(Item::create(model));
        // The handles kept by the benchmark are not the element's.
        bytes = static_cast<double>(residentBytes() - before) / static_cast<double>(n);
    }
    state.counters["bytes_per_element"] = bytes;
}

void floorMemoryPerElement(benchmark::State& state) {
    auto const n = state.range(0);
    double bytes = 0;
    for (auto _ : state) {
        std::size_t const before = residentBytes();
        std::vector<std::unique_ptr<FloorElement>> pool;
        pool.reserve(static_cast<std::size_t>(n));
        absl::flat_hash_map<boost::uuids::uuid, FloorElement*, FloorHash> index;
        index.reserve(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            pool.push_back(std::make_unique<FloorElement>());
            pool.back()->uuid = velm::ModelElement::Impl::generateNewUuid();
            index.emplace(pool.back()->uuid, pool.back().get());
        }
        bytes = static_cast<double>(residentBytes() - before) / static_cast<double>(n);
    }
    state.counters["bytes_per_element"] = bytes;
}

void registerAll() {
    (void)testmm::meta();
    struct Case {
        char const* name;
        void (*run)(benchmark::State&);
        bool fixed;
    };
    Case const cases[] = {
        {"floor/create_pooled_indexed", floorCreate, true},
        {"create/outside_transaction", createOutside, true},
        {"create/inside_one_transaction", createInside, true},
        {"floor/vector_push_back", floorPushBack, true},
        {"add_child/one_transaction_each", addEachInItsOwnTransaction, true},
        {"add_child/all_in_one", addAllInOneTransaction, true},
        {"floor/field_write_and_log_append", floorWriteAndLog, true},
        {"recorded_write", recordedWrite, true},
        {"floor/undo_from_log", floorUndoFromLog, true},
        {"recorded_rollback", recordedRollback, true},
        {"floor/erase_front_push", floorEraseShift, false},
        {"destroy/one_child_of_n", destroyOneChild, false},
        {"destroy/top_level", destroyTopLevel, false},
        {"destroy/whole_model", dropModel, true},
        {"move/half_the_children", moveHalf, true},
        {"floor/memory", floorMemoryPerElement, true},
        {"memory", memoryPerElement, true},
    };
    // A case over N elements runs as many rounds as make about 1.5 million elements, 3 at the least:
    // three rounds of the smallest size last a few milliseconds in all, too short to show more than
    // the machine's noise and the first round's cold caches. A case over one element runs 200 rounds.
    for (auto const& c : cases) {
        for (auto const n : sizes) {
            auto* bench = benchmark::RegisterBenchmark(c.name, c.run);
            bench->Arg(n);
            bench->Unit(benchmark::kMillisecond);
            bench->Iterations(c.fixed ? std::max<std::int64_t>(3, 1500000 / n) : 200);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the allocator instead of going back to the system: otherwise the
    // rounds of a case, and the cases after one another, pay page faults by the allocator's history
    // rather than by their own work, floors and framework alike.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
