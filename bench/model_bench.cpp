// The model classes' hot paths beside their plain C++ floors, at 10^3, 10^4 and 10^5 elements in
// one run. Every case does N operations per iteration; items per second give the time per
// operation, and the counter "x_floor" is that time over the floor's (a struct field write or a
// std::vector push, timed in the same run). Growth is read across the three sizes: a constant time
// per operation is linear work in all. Creation through builders is measured per element, in time
// and memory, beside the same objects made with new and linked by pointers.

#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <velm/Memory.hpp>
#include <velm/velm.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
using Clock = std::chrono::steady_clock;

// Hands out the singleton metamodel by reference. The reflective cases take their property handles
// from it once, before their timed loops, so finding the property is not part of the measured
// access.
sdl::MetaPackageSequencediagram_lang_syntax const& package() {
    return *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
}

// One element of the field-write floor: a counter beside a string, so that consecutive writes in
// fieldFloor step over whole structs rather than over a dense array of integers.
struct Plain {
    unsigned long changeLevel = 0;
    std::u16string name;
};

// Nanoseconds per operation of `op(i)` over n operations, the best of three.
template <class Op>
double timed(std::int64_t n, Op&& op) {
    // Starts above any real time, so the first round always replaces it. The minimum is kept
    // rather than the mean because a disturbance such as a context switch can only lengthen a
    // round.
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        auto const start = Clock::now();
        // The clock is read once around all n calls, which spreads the cost of reading it over
        // them. `op` runs 3 * n times in all, so an `op` that uses something up must have enough
        // for three rounds.
        for (std::int64_t i = 0; i < n; ++i)
            op(i);
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                                  static_cast<double>(n));
    }
    return best;
}

// The floor that the getter and setter cases divide by: nanoseconds for one read-modify-write of a
// struct field.
double fieldFloor(std::int64_t n) {
    std::vector<Plain> plain(static_cast<std::size_t>(n));
    return timed(n, [&](std::int64_t i) {
        Plain& p = plain[static_cast<std::size_t>(i)];
        // The new value depends on the old one, so every write changes the field and no round can
        // be folded into another. Element 2, for example, goes from 0 to 3, then 6, then 9 over
        // the three rounds.
        p.changeLevel = static_cast<unsigned long>(i) + p.changeLevel + 1;
        benchmark::DoNotOptimize(p.changeLevel);
    });
}

// The floor of the add case. The whole loop of n pushes is passed to timed() as a single
// operation, so timed() returns the time of one full vector and the division by n makes it a time
// per push. The vector starts empty without a reserve, so its regrowth and its release are part of
// the floor.
double pushFloor(std::int64_t n) {
    return timed(1,
                 [&](std::int64_t) {
                     std::vector<velm::ModelElement::Impl*> v;
                     // The pointers are made-up nonzero values that are stored and never
                     // dereferenced; a push needs a value of pointer size, not an element behind
                     // it.
                     for (std::int64_t i = 0; i < n; ++i)
                         v.push_back(reinterpret_cast<velm::ModelElement::Impl*>(i + 1));
                     benchmark::DoNotOptimize(v.data());
                 }) /
           static_cast<double>(n);
}

// Runs `op(i)` n times per iteration, and reports the time per operation against `floor`.
template <class Op>
void measure(benchmark::State& state, double floor, Op&& op) {
    // Shared loop of most getter and setter cases. `op` receives 0 to n-1 again in each iteration,
    // and callers rely on that: they take i == 0 as the start of a new round and choose the
    // round's value there.
    std::int64_t const n = state.range(0);
    double total = 0;
    for (auto _ : state) {
        auto const start = Clock::now();
        for (std::int64_t i = 0; i < n; ++i)
            op(i);
        // Summed with an own clock, apart from the library's timing, because the counters need the
        // raw total to set against the floor.
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * n);
    // With n = 1000 and 5 iterations the total is divided by 5000 operations. The result is in
    // nanoseconds, the unit the floor must have as well for x_floor to be a plain ratio.
    double const perOp = total / static_cast<double>(state.iterations() * n);
    state.counters["ns_per_op"] = perOp;
    state.counters["x_floor"] = perOp / floor;
}

// Makes n fresh elements of type X in the model and returns their handles in order of creation, so
// that a case can reach element i by index without a lookup in its timed loop. Callers run it
// outside their timed part.
template <class X>
std::vector<X> population(velm::Model const& model, std::int64_t n) {
    std::vector<X> all;
    for (std::int64_t i = 0; i < n; ++i)
        all.push_back(X::create(model, {}));
    return all;
}

// Writes the same value, 0, in every iteration, so from the second iteration at the latest the
// setter finds the value already there. This is the price of a set that has nothing to change.
void setterNoChange(benchmark::State& state) {
    velm::Model const model = velm::Model::create();
    auto const all = population<sdl::Interaction>(model, state.range(0));
    measure(state, fieldFloor(state.range(0)),
            [&](std::int64_t i) { all[static_cast<std::size_t>(i)]->setChangeLevel(0); });
}

// Does not go through measure(), because the transaction has to open before the first write and
// commit after the last one, inside the timed part but outside the per-element loop.
void setterChangeInOneTransaction(benchmark::State& state) {
    velm::Model const model = velm::Model::create();
    auto const all = population<sdl::Interaction>(model, state.range(0));
    unsigned long value = 0;
    double const floor = fieldFloor(state.range(0));
    std::int64_t const n = state.range(0);
    double total = 0;
    for (auto _ : state) {
        // A new value per iteration: the first writes 1 everywhere, the second 2, and so on. With
        // a constant value the later iterations would measure the no-change path instead.
        ++value;
        auto const start = Clock::now();
        {
            // The inner block ends the transaction object's life before the clock is read, so
            // beginning, committing and destroying it all count, shared out over the n writes.
            auto transaction = model->beginTransaction(false);
            for (std::int64_t i = 0; i < n; ++i)
                all[static_cast<std::size_t>(i)]->setChangeLevel(value);
            transaction.commit();
        }
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_op"] = total / static_cast<double>(state.iterations() * n);
    state.counters["x_floor"] = state.counters["ns_per_op"] / floor;
}

// The same writes as in the case above but with no transaction opened around them, so whatever a
// setter does for a change on its own is paid n times instead of once.
void setterChangeEachInItsOwn(benchmark::State& state) {
    velm::Model const model = velm::Model::create();
    auto const all = population<sdl::Interaction>(model, state.range(0));
    unsigned long value = 0;
    measure(state, fieldFloor(state.range(0)), [&](std::int64_t i) {
        // Raised once per round, at its first element, so that all n writes of the round differ
        // from what the round before left behind.
        if (i == 0)
            ++value;
        all[static_cast<std::size_t>(i)]->setChangeLevel(value);
    });
}

// Baseline for the reflective read of the same property below; the two differ only in how the
// value is reached, so their ratio is the price of reflection.
void typedGetMax(benchmark::State& state) {
    velm::Model const model = velm::Model::create();
    auto const all = population<sdl::LoopCompositeFragment>(model, state.range(0));
    measure(state, fieldFloor(state.range(0)),
            [&](std::int64_t i) { benchmark::DoNotOptimize(all[static_cast<std::size_t>(i)]->getMax()); });
}

void reflectiveGetMax(benchmark::State& state) {
    velm::Model const model = velm::Model::create();
    auto const all = population<sdl::LoopCompositeFragment>(model, state.range(0));
    velm::meta::Property const max = package().LoopCompositeFragment_max();
    measure(state, fieldFloor(state.range(0)), [&](std::int64_t i) {
        // The boxed value is built and destroyed inside the operation, so both are part of the
        // reflective read's time. DoNotOptimize on the payload keeps the read from being dropped
        // as unused.
        velm::Value const v = all[static_cast<std::size_t>(i)]->getPropertyValue(max, Tag::FULL_ACCESS);
        benchmark::DoNotOptimize(v.m_payload);
    });
}

// Typed counterpart of reflectiveSetMax. Both raise the value at i == 0, so both perform n real
// changes per round and can be compared directly.
void typedSetMax(benchmark::State& state) {
    velm::Model const model = velm::Model::create();
    auto const all = population<sdl::LoopCompositeFragment>(model, state.range(0));
    unsigned int value = 0;
    measure(state, fieldFloor(state.range(0)), [&](std::int64_t i) {
        if (i == 0)
            ++value;
        all[static_cast<std::size_t>(i)]->setMax(value);
    });
}

void reflectiveSetMax(benchmark::State& state) {
    velm::Model const model = velm::Model::create();
    auto const all = population<sdl::LoopCompositeFragment>(model, state.range(0));
    velm::meta::Property const max = package().LoopCompositeFragment_max();
    unsigned int value = 0;
    // Declared outside the lambda because it must outlive a single call: it is filled at i == 0
    // and reused by the other n - 1 calls of the round.
    velm::Value boxed;
    measure(state, fieldFloor(state.range(0)), [&](std::int64_t i) {
        // Boxing happens once per round, so for n = 1000 its cost is spread over 1000 sets, and
        // the figure shows the reflective set rather than the making of a Value.
        if (i == 0)
            boxed = velm::Value(max->getType(), ++value, 1);
        all[static_cast<std::size_t>(i)]->setPropertyValue(max, boxed, Tag::FULL_ACCESS);
    });
}

// Reads a text property, where the max case reads a number. The property handle comes from
// NamedElement while the elements are ActualGate, so this also goes through a property taken from
// another class than the one instantiated.
void reflectiveGetName(benchmark::State& state) {
    velm::Model const model = velm::Model::create();
    auto const all = population<sdl::ActualGate>(model, state.range(0));
    velm::meta::Property const name = package().NamedElement_name();
    measure(state, fieldFloor(state.range(0)), [&](std::int64_t i) {
        velm::Value const v = all[static_cast<std::size_t>(i)]->getPropertyValue(name, Tag::FULL_ACCESS);
        benchmark::DoNotOptimize(v.m_payload);
    });
}

void typedGetName(benchmark::State& state) {
    velm::Model const model = velm::Model::create();
    auto const all = population<sdl::ActualGate>(model, state.range(0));
    measure(state, fieldFloor(state.range(0)), [&](std::int64_t i) {
        benchmark::DoNotOptimize(all[static_cast<std::size_t>(i)]->getName().size());
    });
}

// A set getter over a set with k = N unresolved proxies; one read per operation, N reads.
void setGetterWithProxies(benchmark::State& state, int hold) {
    // `hold` is the resolution hold count in force during the timed reads. The two registered
    // variants pass 0 and 1, which shows what a read costs with resolution allowed and with it
    // held off.
    velm::Model const model = velm::Model::create();
    sdl::Interaction const owner = sdl::Interaction::create(model, {});
    std::int64_t const k = state.range(0);
    // Filled with resolution held off: the set getter would otherwise retry every proxy at each add.
    model->resolutionHoldCount() = 1;
    // The reference is taken once and used for all k adds, so the filling loop does not go through
    // the owner again for each proxy.
    auto& set = owner->getOwnedLifelinesMutable();
    for (std::int64_t i = 0; i < k; ++i) {
        // Gives each proxy an id of its own, missing-0, missing-1 and so on. The digits are ASCII,
        // so widening them char by char to UTF-16 is exact.
        std::string const digits = std::to_string(i);
        velm::ModelElement const proxy = model->createProxy(
            sdl::Lifeline::metaClass(),
            velm::ProxyId(u"missing-" + std::u16string(digits.begin(), digits.end()), u""));
        // The static_cast downcasts without a check. It relies on the proxy having been created
        // with Lifeline's metaclass just above; the two types must be changed together.
        set.addProxy(sdl::Lifeline(static_cast<sdl::Lifeline::Impl*>(proxy.impl())));
    }
    // Set only after the set is filled. Moving this line above the loop would bring the retries
    // back into the filling in the variant with hold 0.
    model->resolutionHoldCount() = hold;
    state.counters["proxies"] = static_cast<double>(k);
    // One read per iteration: its cost against k field writes shows whether it grows with k.
    double total = 0;
    for (auto _ : state) {
        auto const start = Clock::now();
        benchmark::DoNotOptimize(owner->getOwnedLifelines().size());
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    // Puts the count back to 0 once the reads are done, so the hold does not outlast the
    // measurement, whichever variant ran.
    model->resolutionHoldCount() = 0;
    state.counters["ns_per_read"] = total / static_cast<double>(state.iterations());
    // Read together with ns_per_read across the sizes: if a read costs the same whatever k is,
    // this counter falls tenfold from one size to the next; if a read visits all the proxies, it
    // stays about level.
    state.counters["ns_per_read_per_proxy"] = total / static_cast<double>(state.iterations() * k);
}

// N single adds to one collection, each in its own transaction.
void addsEachInItsOwn(benchmark::State& state) {
    std::int64_t const n = state.range(0);
    double const floor = pushFloor(n);
    double total = 0;
    // A fresh model and owner per iteration mean that each add inserts a lifeline the collection
    // does not hold yet. With a reused owner, the second iteration would add members that are
    // already there.
    for (auto _ : state) {
        // The model is made afresh each round; only the adds are timed.
        velm::Model const model = velm::Model::create();
        sdl::Interaction const owner = sdl::Interaction::create(model, {});
        auto const all = population<sdl::Lifeline>(model, n);
        auto const start = Clock::now();
        for (auto const& lifeline : all)
            owner->getOwnedLifelinesMutable().add(lifeline);
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_op"] = total / static_cast<double>(state.iterations() * n);
    state.counters["x_floor"] = state.counters["ns_per_op"] / floor;
}

// --- creation through builders ----------------------------------------------------------------------

// The same diagram as plain objects: made with new, linked by pointers.
struct PlainElement {
    // Base of the plain objects. The links between them are bare pointers that own nothing; the
    // flat list from plainDiagram is what the caller frees them by. The destructor must be virtual
    // because that caller deletes the derived objects through PlainElement*.
    std::u16string name;
    PlainElement* container = nullptr;
    virtual ~PlainElement() = default;
};
struct PlainLifeline : PlainElement {
    std::vector<PlainLifeline*> children;
};
struct PlainMessage : PlainElement {
    PlainElement* definition = nullptr;
    PlainElement* start = nullptr;
    PlainElement* end = nullptr;
};
struct PlainOperand : PlainElement {
    std::vector<PlainMessage*> messages;
};
struct PlainInteraction : PlainElement {
    PlainElement* root = nullptr;
    std::vector<PlainLifeline*> lifelines;
};

// The elements of one interaction with n lifelines and n messages (each with a definition and two
// message ends) under a root fragment with one operand.
std::int64_t diagramSize(std::int64_t n) {
    // The 3 are the interaction, the root fragment and the operand. Each of the n steps adds one
    // lifeline and four objects for a message, so n = 1000 gives 5003. plainDiagram, builtDiagram
    // and this formula must change together: the count is the divisor of the per-element figures
    // and is checked against the model.
    return 3 + n + 4 * n;
}

// Returns every object it allocates, and the caller must delete each entry once. Walking the links
// instead would be no substitute, as the definition and the ends of a message are reachable only
// through that message.
std::vector<PlainElement*> plainDiagram(std::int64_t n) {
    std::vector<PlainElement*> all;
    // Reserved to the exact final count, so the bookkeeping list does not regrow while the objects
    // are being timed.
    all.reserve(static_cast<std::size_t>(diagramSize(n)));
    auto* const interaction = new PlainInteraction;
    auto* const root = new PlainElement;
    auto* const operand = new PlainOperand;
    interaction->root = root;
    root->container = interaction;
    operand->container = root;
    all.insert(all.end(), {interaction, root, operand});
    for (std::int64_t i = 0; i < n; ++i) {
        auto* const lifeline = new PlainLifeline;
        lifeline->name = u"lifeline";
        lifeline->container = interaction;
        interaction->lifelines.push_back(lifeline);
        auto* const message = new PlainMessage;
        message->container = operand;
        operand->messages.push_back(message);
        message->definition = new PlainElement;
        message->start = new PlainElement;
        message->end = new PlainElement;
        // The back pointers are set here so that the floor writes a container link for the message
        // parts too, as it does for the lifelines and messages.
        for (PlainElement* part : {message->definition, message->start, message->end})
            part->container = message;
        all.insert(all.end(), {lifeline, message, message->definition, message->start, message->end});
    }
    return all;
}

// Builds the diagram of plainDiagram with builders and then creates it in one go. A parent takes
// its child builder by unique_ptr, so the single create() at the end starts from the outermost
// builder and covers the whole tree.
sdl::Interaction builtDiagram(velm::Model const& model, std::int64_t n) {
    sdl::Interaction::Builder interaction(model);
    interaction.doSetName(u"interaction");
    auto root = std::make_unique<sdl::RootCompositeFragment::Builder>(model);
    auto operand = std::make_unique<sdl::Operand::Builder>(model);
    for (std::int64_t i = 0; i < n; ++i) {
        auto lifeline = std::make_unique<sdl::Lifeline::Builder>(model);
        lifeline->doSetName(u"lifeline");
        // The lifeline's name has to be set before this line: std::move leaves the local pointer
        // null, and the builder can no longer be reached through it.
        interaction.doAddOwnedLifelines(std::move(lifeline));
        auto message = std::make_unique<sdl::Message::Builder>(model);
        message->doSetDefinition(std::make_unique<sdl::MessageDefinition::Builder>(model));
        message->doSetStart(std::make_unique<sdl::MessageEnd::Builder>(model));
        message->doSetEnd(std::make_unique<sdl::MessageEnd::Builder>(model));
        operand->doAddMessages(std::move(message));
    }
    // Order matters here: the operand gets its messages first, then moves into the root, and the
    // root then moves into the interaction. Each of these local pointers is null after its move.
    root->doAddOperands(std::move(operand));
    interaction.doSetRootFragment(std::move(root));
    // create() hands back a general element handle. The unchecked downcast holds because the
    // builder it is called on is an Interaction's.
    return sdl::Interaction(static_cast<sdl::Interaction::Impl*>(interaction.create({}).impl()));
}

std::size_t heapInUse() {
    // Blocks that the framework's pools keep for reuse still count as allocated for malloc, so
    // they are subtracted; otherwise memory left over from a destroyed model would look like
    // memory in use.
    return mallinfo2().uordblks - velm::pooledFreeBytes();
}

// Resident size of the process in bytes. The second number in statm is the resident page count, so
// 2500 pages of 4096 bytes give 10,240,000. The first number is read only to get past it. If the
// file cannot be opened or parsed the result is 0.
std::size_t residentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Time and memory per element of the plain floor and of the builders, in the same run; the memory is
// the heap in use while the diagram lives, and the growth of the resident size on the first round.
void createThroughBuilders(benchmark::State& state) {
    std::int64_t const n = state.range(0);
    double const elements = static_cast<double>(diagramSize(n));
    double floorTotal = 0, total = 0, floorHeap = 0, heap = 0, resident = 0;
    bool first = true;
    for (auto _ : state) {
        // Both heap figures are differences between two readings, one before the objects exist and
        // one while they are all alive. The second reading must therefore come before the deletes
        // below.
        std::size_t const heapBefore = heapInUse();
        auto const plainStart = Clock::now();
        std::vector<PlainElement*> plain = plainDiagram(n);
        floorTotal += std::chrono::duration<double, std::nano>(Clock::now() - plainStart).count();
        floorHeap += static_cast<double>(heapInUse() - heapBefore);
        // The plain objects go before the model's own baselines are taken, so they cannot count
        // towards the builders' side.
        for (PlainElement* element : plain)
            delete element;
        plain = {};

        velm::Model model = velm::Model::create();
        // Taken after the empty model exists, so the fixed cost of a model is not charged to its
        // elements.
        std::size_t const modelHeap = heapInUse();
        std::size_t const rssBefore = residentBytes();
        auto const start = Clock::now();
        // The timed part covers making and linking the builders as well as the final create(),
        // since both are needed to get a diagram this way.
        sdl::Interaction const made = builtDiagram(model, n);
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        heap += static_cast<double>(heapInUse() - modelHeap);
        // Resident size grows when pages are touched for the first time. Later rounds can run in
        // pages an earlier round has already touched, which would show little or no growth.
        if (first)
            resident = static_cast<double>(residentBytes() - rssBefore);
        first = false;
        benchmark::DoNotOptimize(made.get());
        // Guards the divisor: should the builders make more or fewer elements than diagramSize
        // says, the per-element figures would be wrong, so the case reports an error instead. The
        // comparison in double is exact for counts of this size.
        if (static_cast<double>(model->elementCount()) != elements)
            state.SkipWithError("the diagram does not hold the expected elements");
    }
    double const rounds = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * diagramSize(n));
    state.counters["elements"] = elements;
    state.counters["ns_per_element"] = total / rounds / elements;
    state.counters["floor_ns_per_element"] = floorTotal / rounds / elements;
    // Both totals cover the same rounds and the same number of elements, so the divisors cancel
    // and the raw sums can be divided directly.
    state.counters["x_floor"] = total / floorTotal;
    state.counters["heap_bytes_per_element"] = heap / rounds / elements;
    state.counters["floor_heap_bytes_per_element"] = floorHeap / rounds / elements;
    state.counters["x_floor_heap"] = heap / floorHeap;
    // Not divided by the rounds, unlike the heap figures, because it was sampled in a single
    // round.
    state.counters["rss_bytes_per_element"] = resident / elements;
}

// A lifeline tree n levels deep, each level one child builder of the one above, created in one unit:
// the creation recurses once per level, depth first.
void createDeepTreeThroughBuilders(benchmark::State& state) {
    // Linking the builders is left out of the time here, unlike in createThroughBuilders; only the
    // create() call on the topmost builder is measured.
    std::int64_t const n = state.range(0);
    double total = 0;
    for (auto _ : state) {
        velm::Model const model = velm::Model::create();
        auto top = std::make_unique<sdl::Lifeline::Builder>(model);
        // `at` points to the deepest builder so far. It stays valid although the owning unique_ptr
        // is moved into the parent, because the move hands over ownership and leaves the builder
        // at its address.
        sdl::Lifeline::Builder* at = top.get();
        for (std::int64_t i = 1; i < n; ++i) {
            auto child = std::make_unique<sdl::Lifeline::Builder>(model);
            // The raw pointer must be fetched before the move in the next line, after which
            // `child` is null.
            sdl::Lifeline::Builder* const next = child.get();
            at->doAddChildren(std::move(child));
            at = next;
        }
        auto const start = Clock::now();
        velm::ModelElement const made = top->create({});
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        benchmark::DoNotOptimize(made.impl());
        // The loop starts at 1 because `top` is the first level: n = 3 gives the top and two
        // children, three elements in all.
        if (static_cast<std::int64_t>(model->elementCount()) != n)
            state.SkipWithError("the tree does not hold the expected elements");
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_element"] = total / static_cast<double>(state.iterations() * n);
}

void registerAll() {
    struct Case {
        char const* name;
        void (*run)(benchmark::State&);
    };
    // `run` is a plain function pointer, so an entry that needs an extra argument, like the two
    // hold variants, wraps the call in a lambda without captures, which converts to such a
    // pointer.
    Case const cases[] = {
        {"setter/no_change", setterNoChange},
        {"setter/change_in_one_transaction", setterChangeInOneTransaction},
        {"setter/change_each_in_its_own", setterChangeEachInItsOwn},
        {"get/typed/LoopCompositeFragment.max", typedGetMax},
        {"get/reflective/LoopCompositeFragment.max", reflectiveGetMax},
        {"set/typed/LoopCompositeFragment.max", typedSetMax},
        {"set/reflective/LoopCompositeFragment.max", reflectiveSetMax},
        {"get/typed/ActualGate.name", typedGetName},
        {"get/reflective/ActualGate.name", reflectiveGetName},
        {"set_getter/proxies_hold_0", [](benchmark::State& s) { setGetterWithProxies(s, 0); }},
        {"set_getter/proxies_hold_1", [](benchmark::State& s) { setGetterWithProxies(s, 1); }},
        {"add/each_in_its_own_transaction", addsEachInItsOwn},
        {"create/through_builders/interaction_L_lifelines_M_messages", createThroughBuilders},
    };
    for (auto const& c : cases) {
        auto* bench = benchmark::RegisterBenchmark(c.name, c.run);
        for (std::int64_t n : {1000, 10000, 100000})
            bench->Arg(n);
        // A fixed count instead of the library's own choice, so each size runs the same five
        // rounds, whatever the speed of the case.
        bench->Iterations(5);
    }
    // Registered apart from the table because it has sizes of its own. The size is also the
    // recursion depth of the creation, so a larger one needs more stack and not just more time.
    benchmark::RegisterBenchmark("create/through_builders/deep_lifeline_tree", createDeepTreeThroughBuilders)
        ->Arg(1000)
        ->Arg(10000)
        ->Iterations(5);
}

// --- destruction -----------------------------------------------------------------------------------------

// The plain C++ shape of a lifeline with one child: what destroying one costs at the least is taking it
// out of its owner's set and freeing both.
struct PlainLifelineWithChild {
    // There is no destructor that frees `child`: deleting a parent leaves the child alive, so the
    // code using this struct deletes it separately, reading the pointer before the parent goes.
    PlainLifelineWithChild* child = nullptr;
    std::u16string name;
};

// An interaction with n lifelines, each with one child lifeline and covered by one message event: a
// reference into the lifeline from outside its subtree.
struct Lifelines {
    // Must stay the first member. Members are initialized in the order of declaration, and
    // `interaction` is created in this model.
    velm::Model model = velm::Model::create();
    sdl::Interaction interaction = sdl::Interaction::create(model, {});
    // Handles by index for the timed loop of destroyOneLifeline. The nested child lifelines are
    // not listed; they are reached through their parents.
    std::vector<sdl::Lifeline> lifelines;
    std::vector<sdl::MessageEvent> events;

    explicit Lifelines(std::int64_t n) {
        // One transaction around the whole construction, so that building n lifelines counts as
        // one change and not as several per lifeline.
        auto transaction = model->beginTransaction(false);
        for (std::int64_t i = 0; i < n; ++i) {
            sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
            lifeline->getChildrenMutable().add(sdl::Lifeline::create(model, {}));
            interaction->getOwnedLifelinesMutable().add(lifeline);
            sdl::MessageEvent const event = sdl::MessageEvent::create(model, {});
            event->setCoveredLifeline(lifeline);
            lifelines.push_back(lifeline);
            events.push_back(event);
        }
        transaction.commit();
    }
};

// Destroys n/10 lifelines (each with its child, each in a change of its own) out of a model of n; the
// time per lifeline must not grow with n.
void destroyOneLifeline(benchmark::State& state) {
    std::int64_t const n = state.range(0);
    // A tenth per round leaves enough for all rounds: with n = 1000, the floor's three rounds and
    // the three registered iterations each use up 300 of 1000. Past ten iterations the index below
    // would wrap around to lifelines already destroyed, so the registered count must stay at ten
    // or less.
    std::int64_t const perRound = n / 10;
    double floor = 0;
    {
        std::unordered_set<PlainLifelineWithChild*> owned;
        std::vector<PlainLifelineWithChild*> all;
        for (std::int64_t i = 0; i < n; ++i) {
            auto* const p = new PlainLifelineWithChild{new PlainLifelineWithChild{}, {}};
            owned.insert(p);
            all.push_back(p);
        }
        // Lives outside the lambda and is not reset between the rounds of timed(), so each round
        // frees objects that are still alive. Indexing by the lambda's argument would delete the
        // same ones again in round two.
        std::size_t next = 0;
        floor = timed(perRound, [&](std::int64_t) {
            PlainLifelineWithChild* const p = all[next++];
            owned.erase(p);
            delete p->child;
            delete p;
        });
        // Frees what the timed rounds did not reach, entries 300 to 999 for n = 1000. The ones
        // before `next` are already gone.
        for (std::size_t i = next; i < all.size(); ++i) {
            delete all[i]->child;
            delete all[i];
        }
    }
    // Built once, ahead of the loop, and not refilled: for n = 1000 the iterations start with
    // 1000, 900 and 800 lifelines.
    Lifelines model(n);
    std::size_t next = 0;
    double total = 0;
    for (auto _ : state) {
        auto const start = Clock::now();
        for (std::int64_t i = 0; i < perRound; ++i)
            model.lifelines[next++ % model.lifelines.size()]->destroy();
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * perRound);
    state.counters["ns_per_op"] = total / static_cast<double>(state.iterations() * perRound);
    state.counters["x_floor"] = state.counters["ns_per_op"] / floor;
}

// Destroys an interaction with n lifelines (each with a child) and n messages (each with a definition
// and two ends covering a lifeline) in its root fragment's operand, per element destroyed.
void destroyWholeInteraction(benchmark::State& state) {
    std::int64_t const n = state.range(0);
    // A lifeline counts twice, with its child, and a message four times, with its definition and
    // two ends; n = 1000 gives 6004. The same number sets how many plain structs the floor frees.
    std::int64_t const elements = 2 + 2 * n + 4 * n + 2; // interaction, root, lifelines, messages, operand
    double floorTotal = 0, total = 0;
    for (auto _ : state) {
        // Pausing affects the time the library reports, not the counters, which rest on the Clock
        // readings. That is why the floor can be timed inside the paused stretch.
        state.PauseTiming();
        std::vector<PlainLifelineWithChild*> plain;
        for (std::int64_t i = 0; i < elements; ++i)
            plain.push_back(new PlainLifelineWithChild{});
        auto const plainStart = Clock::now();
        for (auto* p : plain)
            delete p;
        floorTotal += std::chrono::duration<double, std::nano>(Clock::now() - plainStart).count();
        velm::Model const model = velm::Model::create();
        sdl::Interaction const interaction = sdl::Interaction::create(model, {});
        {
            auto transaction = model->beginTransaction(false);
            sdl::RootCompositeFragment const root = sdl::RootCompositeFragment::create(model, {});
            // The root and the operand are attached to the interaction, and all lifelines and
            // messages go below one or the other, so that the single destroy() at the end has the
            // whole tree under it.
            interaction->setRootFragment(root);
            sdl::Operand const operand = sdl::Operand::create(model, {});
            root->getOperandsMutable().add(operand);
            std::vector<sdl::Lifeline> lifelines;
            for (std::int64_t i = 0; i < n; ++i) {
                sdl::Lifeline const lifeline = sdl::Lifeline::create(model, {});
                lifeline->getChildrenMutable().add(sdl::Lifeline::create(model, {}));
                interaction->getOwnedLifelinesMutable().add(lifeline);
                lifelines.push_back(lifeline);
            }
            for (std::int64_t i = 0; i < n; ++i) {
                sdl::Message const message = sdl::Message::create(model, {});
                message->setDefinition(sdl::MessageDefinition::create(model, {}));
                sdl::MessageEvent const from = sdl::MessageEvent::create(model, {});
                sdl::MessageEvent const to = sdl::MessageEvent::create(model, {});
                from->setCoveredLifeline(lifelines[static_cast<std::size_t>(i)]);
                // Message i runs from lifeline i to the next one, and the last wraps around: for n
                // = 1000, message 999 ends at lifeline 0. Thus each top-level lifeline is covered
                // by exactly two events, and the destruction has references to deal with that
                // cross from one branch to another.
                to->setCoveredLifeline(lifelines[static_cast<std::size_t>((i + 1) % n)]);
                message->setStart(from);
                message->setEnd(to);
                operand->getMessagesMutable().add(message);
            }
            transaction.commit();
        }
        state.ResumeTiming();
        auto const start = Clock::now();
        interaction->destroy();
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    double const perElement = total / static_cast<double>(state.iterations() * elements);
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["ns_per_element"] = perElement;
    state.counters["x_floor"] =
        perElement / (floorTotal / static_cast<double>(state.iterations() * elements));
}

// Creates and destroys a chain of n nested lifelines, per level; the floor is a chain of plain
// structs made and freed without recursion.
void deepTree(benchmark::State& state) {
    std::int64_t const n = state.range(0);
    // The chain is built and freed as one operation of timed(), hence the division by n. The
    // figure covers both the allocation and the release of a level.
    double const floor = timed(1,
                               [&](std::int64_t) {
                                   PlainLifelineWithChild* top = new PlainLifelineWithChild{};
                                   PlainLifelineWithChild* last = top;
                                   for (std::int64_t i = 1; i < n; ++i)
                                       last = last->child = new PlainLifelineWithChild{};
                                   while (top) {
                                       // The link is read before the delete, since it lies in the
                                       // struct being freed. Going down in a loop keeps the stack
                                       // flat whatever the depth.
                                       PlainLifelineWithChild* const below = top->child;
                                       delete top;
                                       top = below;
                                   }
                               }) /
                         static_cast<double>(n);
    double created = 0, destroyed = 0;
    for (auto _ : state) {
        velm::Model const model = velm::Model::create();
        auto const start = Clock::now();
        sdl::Lifeline const top = sdl::Lifeline::create(model, {});
        sdl::Lifeline last = top;
        // The tree grows from the top down: each new lifeline is added to the one made just
        // before, so the adds happen at ever greater depth, and a cost that depends on depth shows
        // in create_ns_per_level.
        for (std::int64_t i = 1; i < n; ++i) {
            sdl::Lifeline const child = sdl::Lifeline::create(model, {});
            last->getChildrenMutable().add(child);
            last = child;
        }
        // One reading closes the creation and opens the destruction, so the two intervals meet
        // without a gap.
        auto const middle = Clock::now();
        top->destroy();
        auto const end = Clock::now();
        created += std::chrono::duration<double, std::nano>(middle - start).count();
        destroyed += std::chrono::duration<double, std::nano>(end - middle).count();
    }
    // Total levels over all iterations, the common divisor of the counters: 3 iterations at n =
    // 1000 make 3000.
    double const levels = static_cast<double>(state.iterations() * n);
    state.counters["create_ns_per_level"] = created / levels;
    state.counters["destroy_ns_per_level"] = destroyed / levels;
    state.counters["destroy_x_floor"] = destroyed / levels / floor;
}

void registerDestruction() {
    struct Case {
        char const* name;
        void (*run)(benchmark::State&);
        // Sizes are listed per case, unlike in registerAll, because the deep tree stops at 10000
        // levels while the other two go up to 100000.
        std::vector<std::int64_t> sizes;
    };
    Case const cases[] = {
        {"destroy/one_lifeline_of_n", destroyOneLifeline, {1000, 10000, 100000}},
        {"destroy/whole_interaction", destroyWholeInteraction, {1000, 10000, 100000}},
        {"destroy/deep_tree", deepTree, {1000, 10000}},
    };
    for (auto const& c : cases) {
        auto* bench = benchmark::RegisterBenchmark(c.name, c.run);
        for (std::int64_t n : c.sizes)
            bench->Arg(n);
        // destroyOneLifeline depends on this being small: every iteration uses up a tenth of its
        // lifelines for good.
        bench->Iterations(3);
    }
}

} // namespace

// A main of its own instead of BENCHMARK_MAIN, because the cases are registered at run time. Both
// registrations must come before RunSpecifiedBenchmarks, which runs only what is registered by
// then.
int main(int argc, char** argv) {
    registerAll();
    registerDestruction();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
