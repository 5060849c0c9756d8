// The two evolution operations on source models of 10^4, 10^5 and 10^6 elements. Each iteration runs
// one operation over the whole model; the counter "ns_per_element" is the time per source element and
// "x_floor" that time over its plain C++ floor, timed in the same run: for the back-end elements, a
// lookup of the element's UUID in a hash map, a string copy and a std::vector push per element; for
// the warning, a read of each element's operand count. Both floors visit heap objects in a shuffled
// order, as the walk over a model's element table does, so that they meet the same cache misses as
// the model grows. A constant time per element (or a constant x_floor) across the three sizes is
// linear work.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/evolution/Operations.hpp"

#include <tqnsv/Diagnostics.hpp>
#include <velm/evolution/Evolution.hpp>
#include <velm/velm.hpp>

#include <benchmark/benchmark.h>

#include <boost/functional/hash.hpp>
#include <boost/uuid/uuid.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using Clock = std::chrono::steady_clock;
using velm::evolution::ActionParameters;

sdl::MetaPackageSequencediagram_lang_syntax const& package() {
    return *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
}

ActionParameters parameters(nlohmann::json const& arguments) {
    return ActionParameters(std::make_unique<ActionParameters::Impl>(
        std::vector<nlohmann::json>(arguments.begin(), arguments.end()), package().RootPackage(),
        package().RootPackage()));
}

// Seconds of `work()`, the best of three.
template <class Work>
double bestOfThree(Work&& work) {
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        auto const start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void report(benchmark::State& state, double seconds, std::int64_t elements, double floorSeconds) {
    double const perElement = seconds * 1e9 / static_cast<double>(elements);
    state.counters["ns_per_element"] = perElement;
    state.counters["x_floor"] = seconds / floorSeconds;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * elements);
}

// N named lifelines in the source, each with its counterpart in the target.
void AddBackendElements(benchmark::State& state) {
    auto const n = state.range(0);
    velm::Model const source = velm::Model::create();
    velm::Model const target = velm::Model::create();
    source->reserve(static_cast<std::size_t>(n));
    target->reserve(static_cast<std::size_t>(3 * n));
    for (std::int64_t i = 0; i < n; ++i) {
        sdl::Lifeline const lifeline = sdl::Lifeline::create(source, {});
        lifeline->setName(u"lifeline " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
        sdl::Lifeline::create(target, lifeline->uuid());
    }
    ActionParameters const action = parameters({"Lifeline", "Message", "Interaction", "NamedElement",
                                                "BackendElement", "name", "elementID", "syntaxElement"});
    sdl::evolution::AddBackendElementOperation const operation;
    double total = 0;
    for (auto _ : state) {
        // Each run adds to a target that the transaction's rollback then empties again, untimed.
        state.PauseTiming();
        std::optional<velm::Transaction> transaction(target->beginTransaction(false));
        state.ResumeTiming();
        auto const start = Clock::now();
        operation.postProcess(action, source, target);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        transaction.reset();
        state.ResumeTiming();
    }

    struct Plain {
        boost::uuids::uuid id;
        std::u16string name;
    };
    // Heap objects visited in an order that is not that of their making, as a hash table's is.
    std::vector<std::unique_ptr<Plain>> plain;
    std::unordered_map<boost::uuids::uuid, std::size_t, boost::hash<boost::uuids::uuid>> index;
    for (std::int64_t i = 0; i < n; ++i) {
        plain.push_back(
            std::make_unique<Plain>(Plain{velm::ModelElement::Impl::generateNewUuid(), u"lifeline a"}));
        index.emplace(plain.back()->id, static_cast<std::size_t>(i));
    }
    std::shuffle(plain.begin(), plain.end(), std::mt19937(7));
    double const floor = bestOfThree([&] {
        std::vector<std::u16string> copies;
        for (auto const& p : plain) {
            benchmark::DoNotOptimize(index.find(p->id));
            copies.push_back(p->name);
        }
        benchmark::DoNotOptimize(copies.data());
    });
    report(state, total / static_cast<double>(state.iterations()), n, floor);
}

// N elements in the source: Seq and Strict fragments, half with two operands and half with one.
void WarnSeqAndStrict(benchmark::State& state) {
    auto const n = state.range(0);
    velm::Model const source = velm::Model::create();
    source->reserve(static_cast<std::size_t>(n));
    std::int64_t made = 0;
    for (std::int64_t i = 0; made + 3 <= n; ++i) {
        sdl::CompositeFragment const fragment =
            i % 2 == 0 ? sdl::CompositeFragment(sdl::SeqCompositeFragment::create(source, {}))
                       : sdl::CompositeFragment(sdl::StrictCompositeFragment::create(source, {}));
        std::int64_t const operands = i % 4 < 2 ? 2 : 1;
        for (std::int64_t k = 0; k < operands; ++k)
            fragment->getOperandsMutable().add(sdl::Operand::create(source, {}));
        made += 1 + operands;
    }
    ActionParameters const action =
        parameters({"CompositeFragment", "SeqCompositeFragment", "StrictCompositeFragment", "operands"});
    sdl::evolution::WarnWhenSeqAndStrictHaveMultipleOperandsOperation const operation;
    tqnsv::WarningCollector collector;
    double total = 0;
    for (auto _ : state) {
        auto const start = Clock::now();
        operation.postProcess(action, source, source);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        benchmark::DoNotOptimize(collector.take());
        state.ResumeTiming();
    }
    double const seconds = total / static_cast<double>(state.iterations());

    // Heap objects visited in an order that is not that of their making, as a hash table's is.
    std::vector<std::unique_ptr<std::vector<int>>> objects;
    for (std::int64_t i = 0; i < made; ++i)
        objects.push_back(std::make_unique<std::vector<int>>(static_cast<std::size_t>(i % 3)));
    std::shuffle(objects.begin(), objects.end(), std::mt19937(7));
    double const floor = bestOfThree([&] {
        std::size_t many = 0;
        for (auto const& object : objects)
            many += object->size() > 1 ? 1u : 0u;
        benchmark::DoNotOptimize(many);
    });
    report(state, seconds, made, floor);
}

BENCHMARK(AddBackendElements)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(WarnSeqAndStrict)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
