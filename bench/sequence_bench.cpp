// Costs of the element sequence beside the std::vector that it is made of: appending on each route,
// membership hits and misses on each route, and erasing from the front against one range erase;
// appending, membership and removing by element also through the sequence's type-erased view, beside
// the typed call in the same run.
#include "SequenceTestMetamodel.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using seqmm::Holder;
using seqmm::Part;
using seqmm::PartSequence;

// All benchmarks share one instance of this, so each has to leave the holder's sequences empty and
// the parts free of a container. Members are built in declaration order, so model has to stay
// ahead of holder and stranger, which are created in it.
struct World {
    World() { seqmm::tracing() = false; }
    velm::Model model = velm::Model::create();
    Holder holder = Holder::create(model);
    std::vector<Part> parts;
    Part stranger = Part::create(model);

    // Grows the pool on demand up to index i. Growth may reallocate the vector, so a returned
    // reference holds only until a later call asks for a higher index. Calling part(n) before a
    // timed loop creates n + 1 parts, so part(0) to part(n - 1) are then plain lookups.
    Part const& part(std::size_t i) {
        while (parts.size() <= i)
            parts.push_back(Part::create(model));
        return parts[i];
    }
};

World& world() {
    static World w;
    return w;
}

enum class Route { Plain, Unique, UniqueFiltered, Opposite };

// The plain and the opposite routes work on the holder's own sequences (refs and parts), so that
// every change is recorded as a change of the owner's property; the unique routes, for which the
// holder has no property, on sequences of their own for the holder's refs.
struct Sequence {
    // Always the sequence to work on, whether it belongs to the holder or to own.
    PartSequence* sequence;
    // Set only on the unique routes. Being a unique_ptr, it also rules out copying a Sequence,
    // which would otherwise run the clearing destructor twice.
    std::unique_ptr<PartSequence> own;
    PartSequence* operator->() const { return sequence; }
    PartSequence& operator*() const { return *sequence; }
    // The holder's sequence outlives this object, so it is emptied for the next round, while an
    // owned one simply goes with own. Two live objects for the same holder sequence would clear
    // each other's entries.
    ~Sequence() {
        if (!own)
            sequence->basicClear();
    }
};

Sequence makeSequence(Route route) {
    auto const& m = seqmm::meta();
    Holder::Impl* const owner = world().holder.get();
    switch (route) {
    case Route::Plain:
        return {&owner->refs(), nullptr};
    case Route::Opposite:
        return {&owner->parts(), nullptr};
    // Both unique routes leave the switch to share the construction below and differ only in the
    // filter.
    case Route::Unique:
    case Route::UniqueFiltered:
        break;
    }
    auto sequence = std::make_unique<PartSequence>(owner, m.refs, nullptr, true);
    // The filter goes on while the sequence is still empty, so no entry is added ahead of it.
    if (route == Route::UniqueFiltered)
        sequence->attachFilter(std::make_unique<velm::SaturatedBloomFilter>(1 << 17));
    // Taken before the move, which leaves the local pointer null.
    PartSequence* const raw = sequence.get();
    return {raw, std::move(sequence)};
}

// The opposite route leaves each part contained; the next round starts from free parts.
void release(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        world().part(i)->basicSetContainer(nullptr, velm::meta::Property(),
                                           velm::ModelElement::Impl::NO_INDEX);
}

void addFloor(benchmark::State& state) {
    auto const n = static_cast<std::size_t>(state.range(0));
    world().part(n);
    for (auto _ : state) {
        // Nothing is reserved, so the reallocations of a growing vector count towards the floor,
        // as does destroying it at the end of the round.
        std::vector<velm::ModelElement> floor;
        for (std::size_t i = 0; i < n; ++i)
            floor.push_back(world().part(i));
        benchmark::DoNotOptimize(floor.data());
    }
    state.SetComplexityN(state.range(0));
}

// The cast is unchecked. The reference outlives the value that getGenericInterface returns, so the
// interface object has to be kept alive elsewhere.
velm::GenericSequenceInterface& viewOf(PartSequence& sequence) {
    return static_cast<velm::GenericSequenceInterface&>(*sequence.getGenericInterface());
}

template <Route route, bool throughView = false>
void add(benchmark::State& state) {
    auto const n = static_cast<std::size_t>(state.range(0));
    world().part(n);
    for (auto _ : state) {
        {
            // Creating the sequence is timed, which on the unique routes includes its allocation
            // and, if used, that of the filter.
            Sequence sequence = makeSequence(route);
            // The view is fetched anew for each element, so that cost is part of the view's
            // figures.
            for (std::size_t i = 0; i < n; ++i) {
                if (throughView)
                    viewOf(*sequence).genericAdd(world().part(i));
                else
                    sequence->add(world().part(i));
            }
            benchmark::DoNotOptimize(sequence->size());
            // Pausing inside the inner scope keeps the Sequence destructor out of the measurement.
            // The scope must close before release, so that the parts have left the sequence when
            // their container is reset.
            state.PauseTiming();
        }
        if (route == Route::Opposite)
            release(n);
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void containsFloor(benchmark::State& state) {
    auto const n = static_cast<std::size_t>(state.range(0));
    std::vector<velm::ModelElement> floor;
    for (std::size_t i = 0; i < n; ++i)
        floor.push_back(world().part(i));
    bool const hit = state.range(1) != 0;
    // A hit looks for the last entry, so the scan is as long as for a miss: with n = 1000, both
    // make 1000 comparisons. This needs n to be at least 1.
    velm::ModelElement const wanted = hit ? world().part(n - 1) : world().stranger;
    for (auto _ : state) {
        bool found = false;
        for (auto const& entry : floor)
            if (entry.impl() == wanted.impl()) {
                found = true;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
    state.SetComplexityN(state.range(0));
}

template <Route route, bool throughView = false>
void contains(benchmark::State& state) {
    auto const n = static_cast<std::size_t>(state.range(0));
    {
        Sequence sequence = makeSequence(route);
        // Filling comes before the loop over state, where timing starts, so only the lookups are
        // measured.
        for (std::size_t i = 0; i < n; ++i)
            sequence->add(world().part(i));
        bool const hit = state.range(1) != 0;
        // The stranger is never put into the pool, so no sequence filled from it can hold the
        // stranger.
        Part const wanted = hit ? world().part(n - 1) : world().stranger;
        // Fetched once, unlike in add, so the loop times the lookup through the view alone.
        velm::GenericSequenceInterface& view = viewOf(*sequence);
        for (auto _ : state) {
            if (throughView)
                benchmark::DoNotOptimize(view.genericContains(wanted));
            else
                benchmark::DoNotOptimize(sequence->contains(wanted));
        }
    }
    if (route == Route::Opposite)
        release(n);
    state.SetComplexityN(state.range(0));
}

void eraseFrontFloor(benchmark::State& state) {
    auto const n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<velm::ModelElement> floor;
        for (std::size_t i = 0; i < n; ++i)
            floor.push_back(world().part(i));
        state.ResumeTiming();
        // Each erase shifts all remaining entries down by one, n(n - 1)/2 moves in total: 499,500
        // for n = 1000 and about 50 million for n = 10000.
        while (!floor.empty())
            floor.erase(floor.begin());
    }
    state.SetComplexityN(state.range(0));
}

// Erasing every entry: from the front one by one, in one range, or by element, first entry first
// (the typed search and erase, or the view's remove, which does the same).
enum class Erasure { Front, OneRange, Found, View };

template <Erasure erasure>
void erase(benchmark::State& state) {
    auto const n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Sequence sequence = makeSequence(Route::Plain);
        for (std::size_t i = 0; i < n; ++i)
            sequence->basicAdd(world().part(i));
        state.ResumeTiming();
        if (erasure == Erasure::OneRange) {
            sequence->erase(sequence->begin(), sequence->end());
        } else if (erasure == Erasure::Front) {
            while (!sequence->empty())
                sequence->erase(sequence->begin());
        } else {
            // Elements are removed in the order they were added, so the wanted one is at the front
            // each time: the search ends at its first comparison, and the shifting of the rest
            // dominates as n grows.
            for (std::size_t i = 0; i < n; ++i) {
                Part const& part = world().part(i);
                if (erasure == Erasure::View) {
                    viewOf(*sequence).genericRemove(part);
                } else {
                    auto const& entries = sequence->elements();
                    // The position is turned into an offset to carry it over to the sequence's own
                    // iterator. The element must be present, or the offset would be the size and
                    // erase would get the end.
                    auto const at = std::find(entries.begin(), entries.end(), part) - entries.begin();
                    sequence->erase(sequence->begin() + at);
                }
            }
        }
        benchmark::DoNotOptimize(sequence->size());
    }
    state.SetComplexityN(state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
    // The multiplier has to be set before Range, which expands at once with the current one; here
    // it gives 1000, 10000 and 100000.
    b->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
}
void hitsAndMisses(benchmark::internal::Benchmark* b) {
    // Gives six runs, each size with hit = 1 and hit = 0; one complexity fit covers them together.
    b->ArgsProduct({{1000, 10000, 100000}, {1, 0}})->ArgNames({"n", "hit"})->Complexity();
}

BENCHMARK(addFloor)->Apply(sizes);
BENCHMARK(add<Route::Plain>)->Name("add/plain")->Apply(sizes);
BENCHMARK(add<Route::Unique>)->Name("add/unique")->RangeMultiplier(10)->Range(1000, 10000)->Complexity();
BENCHMARK(add<Route::UniqueFiltered>)->Name("add/uniqueFiltered")->Apply(sizes);
BENCHMARK(add<Route::Opposite>)->Name("add/opposite")->Apply(sizes);
BENCHMARK(add<Route::Plain, true>)->Name("add/plain/view")->Apply(sizes);
BENCHMARK(add<Route::Opposite, true>)->Name("add/opposite/view")->Apply(sizes);
BENCHMARK(containsFloor)->Apply(hitsAndMisses);
BENCHMARK(contains<Route::Plain>)->Name("contains/scan")->Apply(hitsAndMisses);
BENCHMARK(contains<Route::UniqueFiltered>)->Name("contains/filter")->Apply(hitsAndMisses);
BENCHMARK(contains<Route::Opposite>)->Name("contains/opposite")->Apply(hitsAndMisses);
BENCHMARK(contains<Route::Plain, true>)->Name("contains/scan/view")->Apply(hitsAndMisses);
BENCHMARK(contains<Route::UniqueFiltered, true>)->Name("contains/filter/view")->Apply(hitsAndMisses);
BENCHMARK(contains<Route::Opposite, true>)->Name("contains/opposite/view")->Apply(hitsAndMisses);
// Stops at 10000, since the quadratic shifting would come to about 5 billion moves at 100000.
BENCHMARK(eraseFrontFloor)->RangeMultiplier(10)->Range(1000, 10000)->Complexity();
BENCHMARK(erase<Erasure::Front>)->Name("erase/front")->RangeMultiplier(10)->Range(1000, 10000)->Complexity();
BENCHMARK(erase<Erasure::OneRange>)->Name("erase/oneRange")->Apply(sizes);
BENCHMARK(erase<Erasure::Found>)->Name("remove/typed")->RangeMultiplier(10)->Range(1000, 10000)->Complexity();
BENCHMARK(erase<Erasure::View>)->Name("remove/view")->RangeMultiplier(10)->Range(1000, 10000)->Complexity();

} // namespace

BENCHMARK_MAIN();
