// Workload W1: one large sequence diagram, built and worked through the library's native and reflective
// operations, step by step, beside the same work on plain C++ structs in the same run.
//
// At each size L = M (lifelines, messages) the diagram holds N = L + 4M + 5 elements: the interaction,
// its lifelines, a root fragment with one operand (and the operand's head and tail), and per message the
// message, its definition and its two message events, linked into the operand's fragment list. The
// steps, each timed on its own, the median of several rounds:
//   a    build through builders with pending values: the interaction with its lifelines, then the
//        initialised operand, then each message created into it with its events linked in at once
//        (count N)
//   a2   walk the fragment list, checking that each previous mirrors next (count 2M+2)
//   b/b2 read every property of every element reflectively, twice (count N)
//   c    write the name of every lifeline and message reflectively (count L+M)
//   d    move lifelines 1 .. L/2 into the children of lifeline 0 (count L/2)
//   e    rename every lifeline in one transaction and roll it back (count L)
//   f1   destroy 100 top-level lifelines, each covered by two message events (count per lifeline)
//   f2   destroy the whole interaction (count N)
// and the resident memory per element after the build and after the first read. Times are the thread's
// processor time. Each step's result is checked; a wrong one stops the program with a message.
//
// Besides the Google Benchmark report, one line per step and size:
//   w1 STEP L M COUNT TOTAL_MS NS_PER_COUNT          (memory lines: MiB and bytes per element)
//   w1 floor.STEP L M COUNT TOTAL_MS NS_PER_COUNT
// Sizes: --sizes 1000,10000 (default 10^3, 10^4, 10^5).

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <velm/Memory.hpp>
#include <velm/velm.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;

[[noreturn]] void fail(std::string const& what) {
    std::fprintf(stderr, "w1: check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void require(bool condition, char const* what) {
    if (!condition)
        fail(what);
}

std::u16string text(char const* prefix, std::size_t i) {
    std::string const s = prefix + std::to_string(i);
    return std::u16string(s.begin(), s.end());
}

// The constant text of every message definition's condition.
constexpr char16_t condition[] = u"x > 0";

// Nanoseconds of this thread's processor time that `work` takes: on a machine shared with other work,
// the time the thread waits for a processor is no part of the step.
double threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Never inlined, so that each step stands as a function of its own in a profile.
template <class F>
[[gnu::noinline]] double timed(F&& work) {
    double const start = threadNanoseconds();
    work();
    return threadNanoseconds() - start;
}

// The resident bytes that hold live data: the resident size less what the allocator keeps free. Freed
// memory stays with the allocator (see main), so a round reuses what an earlier one freed; counting
// that reuse as resident keeps each round's figure its own. The framework's pools of elements and
// change records keep freed blocks too: those are not counted either. The rest of a pool's chunk that
// no block was cut from yet is left in: it holds no pages until it is used.
double residentInUse() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    double const bytes = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
    return bytes - static_cast<double>(mallinfo2().fordblks) -
           static_cast<double>(velm::pooledFreeBlockBytes());
}

// --- the plain C++ floor: the same objects as structs made with new, linked by pointers -----------------

struct PlainElement {
    PlainElement* container = nullptr;
    virtual ~PlainElement() = default;
    // Folds every field into `sink`: what a reflective read of the element does at the least.
    virtual std::uintptr_t fold() const { return reinterpret_cast<std::uintptr_t>(container); }
};
struct PlainNamed : PlainElement {
    std::u16string name;
    std::uintptr_t fold() const override { return PlainElement::fold() ^ name.size(); }
};
struct PlainLifeline : PlainNamed {
    std::vector<PlainLifeline*> children;
    std::size_t position = 0; // in its container's vector
    std::uintptr_t fold() const override { return PlainNamed::fold() ^ children.size(); }
};
struct PlainFragment : PlainNamed {
    PlainFragment* previous = nullptr;
    PlainFragment* next = nullptr;
    PlainElement* parent = nullptr;
    std::uintptr_t fold() const override {
        return PlainNamed::fold() ^ reinterpret_cast<std::uintptr_t>(previous) ^
               reinterpret_cast<std::uintptr_t>(next) ^ reinterpret_cast<std::uintptr_t>(parent);
    }
};
struct PlainEvent : PlainFragment {
    PlainElement* message = nullptr;
    PlainLifeline* covered = nullptr;
    std::uintptr_t fold() const override {
        return PlainFragment::fold() ^ reinterpret_cast<std::uintptr_t>(message) ^
               reinterpret_cast<std::uintptr_t>(covered);
    }
};
struct PlainDefinition : PlainElement {
    std::u16string condition;
    PlainElement* message = nullptr;
    std::uintptr_t fold() const override {
        return PlainElement::fold() ^ condition.size() ^ reinterpret_cast<std::uintptr_t>(message);
    }
};
struct PlainMessage : PlainNamed {
    PlainDefinition* definition = nullptr;
    PlainEvent* start = nullptr;
    PlainEvent* end = nullptr;
    std::uintptr_t fold() const override {
        return PlainNamed::fold() ^ reinterpret_cast<std::uintptr_t>(definition) ^
               reinterpret_cast<std::uintptr_t>(start) ^ reinterpret_cast<std::uintptr_t>(end);
    }
};
struct PlainOperand : PlainElement {
    std::vector<PlainMessage*> messages;
    PlainFragment* head = nullptr;
    PlainFragment* tail = nullptr;
};
struct PlainInteraction : PlainNamed {
    std::vector<PlainLifeline*> lifelines;
    PlainElement* root = nullptr;
};

struct PlainDiagram {
    std::vector<PlainElement*> all;
    PlainInteraction* interaction = nullptr;
    PlainOperand* operand = nullptr;
    std::vector<PlainMessage*> messages;

    ~PlainDiagram() {
        for (PlainElement* element : all)
            delete element;
    }
};

void linkBefore(PlainFragment* tail, PlainFragment* fragment) {
    fragment->previous = tail->previous;
    fragment->next = tail;
    tail->previous->next = fragment;
    tail->previous = fragment;
    fragment->parent = tail->parent;
}

void buildPlain(PlainDiagram& d, std::size_t lifelines, std::size_t messages) {
    auto keep = [&](auto* element) {
        d.all.push_back(element);
        return element;
    };
    d.interaction = keep(new PlainInteraction);
    for (std::size_t i = 0; i < lifelines; ++i) {
        auto* const lifeline = keep(new PlainLifeline);
        lifeline->container = d.interaction;
        lifeline->position = d.interaction->lifelines.size();
        d.interaction->lifelines.push_back(lifeline);
    }
    auto* const root = keep(new PlainElement);
    root->container = d.interaction;
    d.interaction->root = root;
    d.operand = keep(new PlainOperand);
    d.operand->container = root;
    d.operand->head = keep(new PlainFragment);
    d.operand->tail = keep(new PlainFragment);
    d.operand->head->container = d.operand->tail->container = d.operand;
    d.operand->head->parent = d.operand->tail->parent = d.operand;
    d.operand->head->next = d.operand->tail;
    d.operand->tail->previous = d.operand->head;
    for (std::size_t i = 0; i < messages; ++i) {
        auto* const message = keep(new PlainMessage);
        message->container = d.operand;
        d.operand->messages.push_back(message);
        message->definition = keep(new PlainDefinition);
        message->definition->container = message;
        message->definition->message = message;
        message->definition->condition = condition;
        for (PlainEvent** event : {&message->start, &message->end}) {
            *event = keep(new PlainEvent);
            (*event)->container = (*event)->message = message;
            (*event)->covered = d.interaction->lifelines[i % lifelines];
            linkBefore(d.operand->tail, *event);
        }
        d.messages.push_back(message);
    }
}

// --- results --------------------------------------------------------------------------------------------

// The steps in the order they are printed; a floor, where there is one, prints after its step.
constexpr char const* stepNames[] = {"a", "a2", "b", "b2", "c", "d", "e", "f1", "f2"};
constexpr std::size_t stepCount = std::size(stepNames);
constexpr bool hasFloor[stepCount] = {true, true, true, false, true, true, false, false, false};

struct Round {
    double ns[stepCount] = {};
    double floorNs[stepCount] = {};
    double memBuild = 0; // bytes
    double memRead = 0;
};

struct SizeResult {
    std::size_t lifelines = 0;
    std::size_t messages = 0;
    double counts[stepCount] = {};
    std::vector<Round> rounds;
};

std::map<std::size_t, SizeResult> results; // by L

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t const n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// --- one round of the workload --------------------------------------------------------------------------

template <class Y>
Y as(velm::ModelElement const& element) {
    auto* const typed = dynamic_cast<typename Y::Impl*>(element.impl());
    require(typed != nullptr, "an element of an unexpected class");
    return Y(typed);
}

// The properties of each class, from the metamodel, looked up once per class.
class PropertiesByClass {
public:
    std::vector<velm::meta::Property> const& of(velm::meta::Class const& metaClass) {
        auto& slot = m_byClass[metaClass.get()];
        if (!slot)
            slot = std::make_unique<std::vector<velm::meta::Property>>(metaClass->getAllProperties());
        return *slot;
    }

private:
    std::unordered_map<void const*, std::unique_ptr<std::vector<velm::meta::Property>>> m_byClass;
};

// Reads every property of every element of `model` through the reflective interface. Kept out of line,
// as `writeNames` is, so that a profiler can take the step on its own.
[[gnu::noinline]] std::uintptr_t readAll(velm::Model const& model, PropertiesByClass& properties,
                                         std::size_t& visited) {
    std::uintptr_t sink = 0;
    std::vector<velm::ModelElement> const all = model->doFetchAllElements();
    for (velm::ModelElement const& element : all) {
        for (velm::meta::Property const& property : properties.of(element->getMetaClass())) {
            velm::Value const value = element->getPropertyValue(property, Tag::FULL_ACCESS);
            sink = sink * 31 + (reinterpret_cast<std::uintptr_t>(value.m_payload) ^
                                static_cast<std::uintptr_t>(value.m_kind));
        }
    }
    visited = all.size();
    return sink;
}

// Writes the name of every lifeline and then of every message through the reflective interface.
[[gnu::noinline]] void writeNames(std::vector<sdl::Lifeline> const& lifelines, sdl::Operand const& operand,
                                  velm::meta::Property const& nameProperty,
                                  std::vector<velm::Value> const& names) {
    std::size_t const L = lifelines.size();
    for (std::size_t i = 0; i < L; ++i)
        lifelines[i]->setPropertyValue(nameProperty, names[i], Tag::PUBLIC_ACCESS);
    std::size_t i = L;
    for (sdl::Message const& message : operand->getMessages())
        message->setPropertyValue(nameProperty, names[i++], Tag::PUBLIC_ACCESS);
}

// Walks the fragment list from head to tail; answers the fragments visited, or 0 when a previous link
// does not mirror a next one or the walk runs off the list.
std::size_t walk(sdl::Operand const& operand) {
    sdl::Fragment const tail = operand->getTailFragment();
    sdl::Fragment at = operand->getHeadFragment();
    std::size_t visited = 1;
    while (!(at == tail)) {
        sdl::Fragment const next = at->getNext();
        if (!next || !(next->getPrevious() == at))
            return 0;
        at = next;
        ++visited;
    }
    return visited;
}

std::size_t plainWalk(PlainOperand const& operand) {
    PlainFragment const* at = operand.head;
    std::size_t visited = 1;
    while (at != operand.tail) {
        PlainFragment const* const next = at->next;
        if (!next || next->previous != at)
            return 0;
        at = next;
        ++visited;
    }
    return visited;
}

std::size_t destroyedPerRound(std::size_t lifelines) {
    // Lifelines 1 .. L/2 are children of lifeline 0 by then; the others, from the last back, are top-level.
    return std::min<std::size_t>(100, lifelines - lifelines / 2 - 1);
}

Round runRound(std::size_t L, std::size_t M) {
    Round round;
    std::size_t const N = L + 4 * M + 5;

    // --- floors, each on a diagram of its own made beforehand where the step needs one ---------------
    {
        PlainDiagram plain;
        plain.all.reserve(N);
        round.floorNs[0] = timed([&] { buildPlain(plain, L, M); });
        require(plain.all.size() == N, "the plain diagram holds N elements");
        std::size_t walked = 0;
        round.floorNs[1] = timed([&] { walked = plainWalk(*plain.operand); });
        require(walked == 2 * M + 2, "the plain walk visits 2M+2 fragments");
        std::uintptr_t sink = 0;
        round.floorNs[2] = timed([&] {
            for (PlainElement const* element : plain.all)
                sink = sink * 31 + element->fold();
        });
        benchmark::DoNotOptimize(sink);
        std::vector<std::u16string> names;
        names.reserve(L + M);
        for (std::size_t i = 0; i < L + M; ++i)
            names.push_back(text(i < L ? "lifeline " : "message ", i));
        round.floorNs[4] = timed([&] {
            for (std::size_t i = 0; i < L; ++i)
                plain.interaction->lifelines[i]->name = names[i];
            for (std::size_t i = 0; i < M; ++i)
                plain.messages[i]->name = names[L + i];
        });
        // The lifelines are an unordered collection: a lifeline leaves it by the last one taking its
        // place, and joins its new container's vector at the end.
        std::vector<PlainLifeline*> const lifelines = plain.interaction->lifelines;
        PlainLifeline* const first = lifelines[0];
        round.floorNs[5] = timed([&] {
            auto& owned = plain.interaction->lifelines;
            for (std::size_t i = 1; i <= L / 2; ++i) {
                PlainLifeline* const moved = lifelines[i];
                PlainLifeline* const last = owned.back();
                owned[moved->position] = last;
                last->position = moved->position;
                owned.pop_back();
                moved->position = first->children.size();
                first->children.push_back(moved);
                moved->container = first;
            }
        });
        require(first->children.size() == L / 2 && plain.interaction->lifelines.size() == L - L / 2,
                "the plain move leaves L/2 children under lifeline 0");
    }

    // --- the library ---------------------------------------------------------------------------------
    velm::Model model = velm::Model::create();
    std::vector<sdl::Lifeline> lifelines;
    lifelines.reserve(L);
    std::vector<velm::Value> names;
    names.reserve(L + M);
    std::vector<std::u16string> renames;
    renames.reserve(L);
    velm::meta::Property const nameProperty = sdl::NamedElement::metaClass()->getPropertyByName(u"name");
    require(static_cast<bool>(nameProperty), "NamedElement has a property name");
    for (std::size_t i = 0; i < L + M; ++i)
        names.emplace_back(nameProperty->getType(), text(i < L ? "lifeline " : "message ", i), 1);
    for (std::size_t i = 0; i < L; ++i)
        renames.push_back(text("renamed ", i));
    PropertiesByClass properties;
    (void)properties.of(sdl::Interaction::metaClass());

    // a: the interaction with its lifelines and root fragment in one creation; then an empty operand,
    // initialised so that it has its head and tail; then each message in a creation of its own (its
    // definition and its two events covering a lifeline), its events linked in before the tail while
    // they are fresh in the cache, as the plain floor links its events as it makes them.
    sdl::Interaction interaction;
    sdl::Operand operand;
    double const before = residentInUse();
    round.ns[0] = timed([&] {
        model->reserve(N);
        sdl::Interaction::Builder top(model);
        for (std::size_t i = 0; i < L; ++i)
            top.doAddOwnedLifelines(std::make_unique<sdl::Lifeline::Builder>(model));
        top.doSetRootFragment(std::make_unique<sdl::RootCompositeFragment::Builder>(model));
        interaction = as<sdl::Interaction>(top.create({}));
        for (sdl::Lifeline const& lifeline : interaction->getOwnedLifelines())
            lifelines.push_back(lifeline);

        sdl::Operand::Builder empty(model);
        operand = interaction->getRootFragment()->createIntoOperands(empty, {});
        operand->initialize();
        sdl::OperandTailFragment const tail = operand->getTailFragment();
        for (std::size_t i = 0; i < M; ++i) {
            sdl::Message::Builder message(model);
            auto definition = std::make_unique<sdl::MessageDefinition::Builder>(model);
            definition->doSetCondition(condition);
            message.doSetDefinition(std::move(definition));
            auto start = std::make_unique<sdl::MessageEvent::Builder>(model);
            start->doSetCoveredLifeline(lifelines[i % L]);
            message.doSetStart(std::move(start));
            auto end = std::make_unique<sdl::MessageEvent::Builder>(model);
            end->doSetCoveredLifeline(lifelines[i % L]);
            message.doSetEnd(std::move(end));
            sdl::Message const made = operand->createIntoMessages(message, {});
            tail->setPrevious(made->getStart());
            tail->setPrevious(made->getEnd());
        }
    });
    round.memBuild = residentInUse() - before;
    require(model->elementCount() == N, "the model holds N elements after the build");
    require(lifelines.size() == L && operand->getMessages().size() == M,
            "the build made L lifelines, M messages");

    // a2
    std::size_t walked = 0;
    round.ns[1] = timed([&] { walked = walk(operand); });
    require(walked == 2 * M + 2, "the fragment list holds 2M+2 fragments, each previous mirroring next");

    // b, b2
    std::uintptr_t sinks[2] = {};
    for (std::size_t pass = 0; pass < 2; ++pass) {
        std::size_t visited = 0;
        round.ns[2 + pass] = timed([&] { sinks[pass] = readAll(model, properties, visited); });
        require(visited == N, "the reflective read visits N elements");
        if (pass == 0)
            round.memRead = residentInUse() - before;
    }
    benchmark::DoNotOptimize(sinks);

    // c
    round.ns[4] = timed([&] { writeNames(lifelines, operand, nameProperty, names); });
    require(lifelines[L - 1]->getName() == names[L - 1].getValue<std::u16string>(),
            "the reflective write set the names");

    // d
    sdl::Lifeline const first = lifelines[0];
    round.ns[5] = timed([&] {
        auto& children = first->getChildrenMutable();
        for (std::size_t i = 1; i <= L / 2; ++i)
            children.add(lifelines[i]);
    });
    require(first->getChildren().size() == L / 2 && interaction->getOwnedLifelines().size() == L - L / 2,
            "the move leaves L/2 children under lifeline 0, the rest top-level");
    require(lifelines[1]->getParent() == first, "a moved lifeline has lifeline 0 as its parent");

    // e
    round.ns[6] = timed([&] {
        velm::Transaction const transaction = model->beginTransaction(false);
        for (std::size_t i = 0; i < L; ++i)
            lifelines[i]->setName(renames[i]);
        require(lifelines[0]->getName() == renames[0], "the rename took effect");
    }); // never committed: rolled back on leaving the scope
    for (std::size_t i = 0; i < L; ++i)
        if (lifelines[i]->getName() != names[i].getValue<std::u16string>())
            fail("the rollback restores every lifeline's old name");

    // f1: the covering events are noted first, to check afterwards which lost their lifeline.
    std::unordered_map<velm::ModelElement::Impl const*, std::size_t> lifelineIndex;
    for (std::size_t i = 0; i < L; ++i)
        lifelineIndex.emplace(lifelines[i].impl(), i);
    std::vector<std::pair<sdl::MessageEvent, std::size_t>> events;
    for (sdl::Message const& message : operand->getMessages())
        for (sdl::MessageEnd const& end : {message->getStart(), message->getEnd()}) {
            sdl::MessageEvent const event = as<sdl::MessageEvent>(end);
            events.emplace_back(event, lifelineIndex.at(event->getCoveredLifeline().impl()));
        }
    std::size_t const destroyed = destroyedPerRound(L);
    std::size_t const elementsBefore = model->elementCount();
    round.ns[7] = timed([&] {
        for (std::size_t k = 0; k < destroyed; ++k)
            lifelines[L - 1 - k]->destroy();
    });
    require(model->elementCount() == elementsBefore - destroyed, "f1 destroys exactly the lifelines");
    require(interaction->getOwnedLifelines().size() == L - L / 2 - destroyed &&
                first->getChildren().size() == L / 2,
            "f1 leaves the other lifelines where they were");
    for (auto const& [event, index] : events) {
        bool const gone = index >= L - destroyed;
        sdl::Lifeline const covered = event->getCoveredLifeline();
        if (gone ? static_cast<bool>(covered) : !(covered == lifelines[index]))
            fail("f1 clears the covered lifeline of exactly the events that covered a destroyed one");
    }
    require(walk(operand) == 2 * M + 2, "f1 leaves the fragment list intact");
    events.clear();

    // f2
    round.ns[8] = timed([&] { interaction->destroy(); });
    require(model->elementCount() == 0, "f2 leaves the model empty");
    return round;
}

void runSize(benchmark::State& state) {
    auto const L = static_cast<std::size_t>(state.range(0));
    std::size_t const M = L;
    std::size_t const N = L + 4 * M + 5;
    SizeResult& result = results[L];
    result.lifelines = L;
    result.messages = M;
    std::size_t const counts[stepCount] = {N, 2 * M + 2, N, N, L + M, L / 2, L, destroyedPerRound(L), N};
    for (std::size_t s = 0; s < stepCount; ++s)
        result.counts[s] = static_cast<double>(counts[s]);
    for (auto _ : state) {
        Round const round = runRound(L, M);
        double total = 0;
        for (double const ns : round.ns)
            total += ns;
        state.SetIterationTime(total * 1e-9);
        result.rounds.push_back(round);
    }
    for (std::size_t s = 0; s < stepCount; ++s) {
        std::vector<double> ns;
        for (Round const& r : result.rounds)
            ns.push_back(r.ns[s]);
        state.counters[std::string(stepNames[s]) + "_ns"] = median(ns) / result.counts[s];
    }
}

void print(char const* step, SizeResult const& r, double count, double total, double perCount) {
    std::printf("w1 %s %zu %zu %.0f %.3f %.1f\n", step, r.lifelines, r.messages, count, total, perCount);
}

void printLines() {
    for (auto const& [L, r] : results) {
        if (r.rounds.empty())
            continue;
        auto medianOf = [&](auto field) {
            std::vector<double> values;
            for (Round const& round : r.rounds)
                values.push_back(field(round));
            return median(values);
        };
        for (std::size_t s = 0; s < stepCount; ++s) {
            double const ns = medianOf([&](Round const& round) { return round.ns[s]; });
            print(stepNames[s], r, r.counts[s], ns * 1e-6, ns / r.counts[s]);
            if (hasFloor[s]) {
                double const floor = medianOf([&](Round const& round) { return round.floorNs[s]; });
                print((std::string("floor.") + stepNames[s]).c_str(), r, r.counts[s], floor * 1e-6,
                      floor / r.counts[s]);
            }
        }
        // Memory from the first round of a size: what the framework keeps after it for reuse is held
        // for this model as much as its elements are, and the later rounds, finding it ready, show less.
        double const N = r.counts[0];
        double const build = r.rounds.front().memBuild;
        double const read = r.rounds.front().memRead;
        print("mem-build", r, N, build / (1024 * 1024), build / N);
        print("mem-read", r, N, read / (1024 * 1024), read / N);
    }
    std::fflush(stdout);
}

// Fewer rounds at the larger sizes keep the whole program within a few minutes.
int roundsFor(std::size_t n) {
    return n <= 1000 ? 15 : n <= 10000 ? 9 : 5;
}

std::vector<std::size_t> parseSizes(char const* list) {
    std::vector<std::size_t> sizes;
    for (char const* at = list; *at;) {
        char* end = nullptr;
        unsigned long long const n = std::strtoull(at, &end, 10);
        if (end == at || n < 4 || (*end && *end != ','))
            fail(std::string("--sizes takes numbers of at least 4 separated by commas, not \"") + list +
                 "\"");
        sizes.push_back(static_cast<std::size_t>(n));
        at = *end ? end + 1 : end;
    }
    if (sizes.empty())
        fail("--sizes names no size");
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the allocator instead of going back to the system, as in the framework's
    // benchmarks, so that rounds pay for their own work and not for the allocator's history.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());

    std::vector<std::size_t> sizes = {1000, 10000, 100000};
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sizes") == 0) {
            if (i + 1 >= argc)
                fail("--sizes needs a list of sizes");
            sizes = parseSizes(argv[++i]);
        } else if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            sizes = parseSizes(argv[i] + 8);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    rest.push_back(nullptr);

    // The package's registration and the first allocations of the framework are no part of any step.
    (void)runRound(8, 8);

    for (std::size_t const n : sizes)
        benchmark::RegisterBenchmark(("w1/L=M=" + std::to_string(n)).c_str(), runSize)
            ->Arg(static_cast<std::int64_t>(n))
            ->Iterations(roundsFor(n))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printLines();
    return 0;
}
