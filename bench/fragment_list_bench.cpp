// The fragment list and a lifeline's path beside their plain C++ floors, in one run. An insert and a
// remove of a fragment cost a constant time whatever the list's length (10^3 to 10^5 fragments); a
// path costs its length (10^2 to 10^4 nested lifelines). "ns_per_op" is the time of one insert plus
// its remove, or of one level of a path; "x_floor" is that time over the floor's (a node linked into
// and out of a plain doubly linked list, or a name appended to a string), timed in the same run.

#include "sequencediagram/lang/syntax/All.hpp"

#include <velm/velm.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

struct Node {
    Node* previous = nullptr;
    Node* next = nullptr;
    Node* parent = nullptr;
};

// Links n nodes in after a head and takes them out again; nanoseconds per node, the best of three.
double listFloor(std::int64_t n) {
    std::vector<Node> nodes(static_cast<std::size_t>(n));
    Node head, tail;
    head.next = &tail;
    tail.previous = &head;
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        auto const start = Clock::now();
        for (Node& f : nodes) {
            f.next = head.next;
            f.previous = &head;
            head.next->previous = &f;
            head.next = &f;
            f.parent = &head;
        }
        for (Node& f : nodes) {
            f.previous->next = f.next;
            f.next->previous = f.previous;
            f.previous = f.next = f.parent = nullptr;
        }
        benchmark::DoNotOptimize(head.next);
        best = std::min(best, since(start) / static_cast<double>(n));
    }
    return best;
}

void insertAndRemove(benchmark::State& state) {
    std::int64_t const n = state.range(0);
    velm::Model const model = velm::Model::create();
    sdl::Operand const operand = sdl::Operand::create(model, {});
    operand->initialize();
    sdl::Fragment const head = operand->getHeadFragment();
    std::vector<sdl::Fragment> fragments;
    for (std::int64_t i = 0; i < n; ++i)
        fragments.push_back(sdl::MessageEnd::create(model, {}));
    double const floor = listFloor(n);
    double total = 0;
    for (auto _ : state) {
        auto const start = Clock::now();
        for (auto const& f : fragments)
            head->setNext(f);
        for (auto const& f : fragments)
            f->remove();
        total += since(start);
    }
    double const perOp = total / static_cast<double>(state.iterations() * n);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_op"] = perOp;
    state.counters["x_floor"] = perOp / floor;
}

void absolutePath(benchmark::State& state) {
    std::int64_t const depth = state.range(0);
    velm::Model const model = velm::Model::create();
    sdl::Lifeline const innermost = sdl::Lifeline::create(model, {});
    innermost->setName(u"lifeline/0");
    sdl::Lifeline top = innermost;
    for (std::int64_t i = 1; i < depth; ++i) {
        sdl::Lifeline const parent = sdl::Lifeline::create(model, {});
        parent->setName(u"lifeline/" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
        top->basicSetParent(parent);
        top = parent;
    }
    double floor = 1e300;
    for (int round = 0; round < 3; ++round) {
        auto const start = Clock::now();
        std::u16string path;
        for (std::int64_t i = 0; i < depth; ++i)
            path += u"lifeline//0/";
        benchmark::DoNotOptimize(path.data());
        floor = std::min(floor, since(start) / static_cast<double>(depth));
    }
    double total = 0;
    for (auto _ : state) {
        auto const start = Clock::now();
        benchmark::DoNotOptimize(innermost->getAbsolutePath());
        total += since(start);
    }
    double const perLevel = total / static_cast<double>(state.iterations() * depth);
    state.SetItemsProcessed(state.iterations() * depth);
    state.counters["ns_per_op"] = perLevel;
    state.counters["x_floor"] = perLevel / floor;
}

} // namespace

BENCHMARK(insertAndRemove)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(absolutePath)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
