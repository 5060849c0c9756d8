// The unordered element set beside its plain-C++ floor: adding, testing and removing members at
// 10^5, each also through the set's type-erased view (the typed call and the view's in one run),
// and a read of a set that holds many unresolved proxies (every read retries them all, so its cost
// must grow linearly with their number).

#include "collections/Collections.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include <benchmark/benchmark.h>

#include <boost/uuid/uuid_io.hpp>

#include <fl/i18n/convert.hpp>

#include <memory>
#include <unordered_set>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using LifelineSet = velm::UnorderedElementSet<sdl::Lifeline>;

velm::meta::Property const& ownedLifelines() {
    return sdl::MetaPackageSequencediagram_lang_syntax::getInstance()->Interaction_ownedLifelines();
}

// n lifelines of one model, kept alive by the model and by the returned handles.
struct Population {
    velm::Model model = velm::Model::create();
    std::vector<sdl::Lifeline> lifelines;
    explicit Population(std::size_t n) {
        lifelines.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            lifelines.push_back(sdl::Lifeline::create(model, {}));
    }
};

Population& population() {
    static Population p(100000);
    return p;
}

using Floor = std::unordered_set<velm::ModelElement::Impl*>;

// Each operation is measured on the typed set and through its view, which tests the element's class
// first and then calls the same typed operation.
template <bool throughView>
void BM_Add(benchmark::State& state) {
    auto const& all = population().lifelines;
    for (auto _ : state) {
        LifelineSet set(nullptr, ownedLifelines(), nullptr);
        velm::GenericCollectionInterface& view = *set.getGenericInterface();
        for (auto const& lifeline : all) {
            if (throughView)
                view.genericAdd(lifeline);
            else
                set.add(lifeline);
        }
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

void BM_FloorAdd(benchmark::State& state) {
    auto const& all = population().lifelines;
    for (auto _ : state) {
        Floor set;
        for (auto const& lifeline : all)
            set.insert(lifeline.impl());
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

template <bool throughView>
void BM_Contains(benchmark::State& state) {
    auto const& all = population().lifelines;
    LifelineSet set(nullptr, ownedLifelines(), nullptr);
    for (auto const& lifeline : all)
        set.add(lifeline);
    velm::GenericCollectionInterface& view = *set.getGenericInterface();
    for (auto _ : state) {
        std::size_t found = 0;
        for (auto const& lifeline : all)
            found += (throughView ? view.genericContains(lifeline) : set.contains(lifeline)) ? 1U : 0U;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

void BM_FloorContains(benchmark::State& state) {
    auto const& all = population().lifelines;
    Floor set;
    for (auto const& lifeline : all)
        set.insert(lifeline.impl());
    for (auto _ : state) {
        std::size_t found = 0;
        for (auto const& lifeline : all)
            found += set.count(lifeline.impl());
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

// Removing members: from the first position on, and by element (the typed lookup and erase, or the
// view's remove, which does the same).
enum class Removal { First, Found, View };

template <Removal removal>
void BM_Remove(benchmark::State& state) {
    auto const& all = population().lifelines;
    for (auto _ : state) {
        state.PauseTiming();
        LifelineSet set(nullptr, ownedLifelines(), nullptr);
        for (auto const& lifeline : all)
            set.add(lifeline);
        velm::GenericCollectionInterface& view = *set.getGenericInterface();
        state.ResumeTiming();
        if (removal == Removal::First) {
            while (!set.empty())
                set.erase(set.begin());
        } else {
            for (auto const& lifeline : all) {
                if (removal == Removal::View)
                    view.genericRemove(lifeline);
                else
                    set.erase(set.find(lifeline));
            }
        }
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

void BM_FloorRemove(benchmark::State& state) {
    auto const& all = population().lifelines;
    for (auto _ : state) {
        state.PauseTiming();
        Floor set;
        for (auto const& lifeline : all)
            set.insert(lifeline.impl());
        state.ResumeTiming();
        while (!set.empty())
            set.erase(set.begin());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

// A read of an owned set whose n proxies all stand for elements that do not exist: each read
// tries every one of them again and leaves them all in place.
void BM_ReadWithUnresolvedProxies(benchmark::State& state) {
    auto const n = static_cast<std::size_t>(state.range(0));
    velm::Model const model = velm::Model::create();
    sdl::Interaction const owner = sdl::Interaction::create(model, {});
    std::unique_ptr<velm::AbstractOwnedCollection> const made(
        velm::createReferenceCollection<sdl::Lifeline>(owner, ownedLifelines()));
    auto& set = dynamic_cast<LifelineSet&>(*made);
    for (std::size_t i = 0; i < n; ++i) {
        sdl::Lifeline const proxy = sdl::Lifeline::create(model, {});
        std::u16string const missing =
            fl::i18n::to_ustring(boost::uuids::to_string(velm::ModelElement::Impl::generateNewUuid()));
        proxy->setProxyId(velm::ProxyId(missing, u"sequencediagram.lang.syntax.Lifeline"));
        set.addProxy(proxy);
    }
    for (auto _ : state) {
        set.resolveAll();
        benchmark::DoNotOptimize(set.proxies()->size());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Add<false>)->Name("BM_SetAdd")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Add<true>)->Name("BM_ViewAdd")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contains<false>)->Name("BM_SetContains")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contains<true>)->Name("BM_ViewContains")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove<Removal::First>)->Name("BM_SetRemove")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove<Removal::Found>)->Name("BM_SetRemoveFound")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove<Removal::View>)->Name("BM_ViewRemove")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWithUnresolvedProxies)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
