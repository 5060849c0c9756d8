// Drives the generic views of the model classes' element collections with steps read from the
// input: positional reads, inserts, replacements, removals and placements at any index, with any
// element (of another class or model, a proxy, none), between model changes and transactions.

#include "fuzz/Guard.hpp"
#include "fuzz/World.hpp"

#include <limits>

namespace {

// The view of a many-valued element property of an element of the pool, or null.
velm::GenericCollectionInterface* viewOf(fuzzing::World& world, velm::Value& holder) {
    velm::ModelElement const owner = world.element();
    if (!owner)
        return nullptr;
    // Mostly one of the owner's element collections; now and then any property, which may be none.
    std::vector<velm::meta::Property> collections;
    for (velm::meta::Property const& p : owner->getMetaClass()->getAllProperties())
        if (!p->isSingleValued() && sequencediagram::lang::syntax::boxes::isClassType(p->getType()))
            collections.push_back(p);
    velm::meta::Property const property =
        collections.empty() || world.input().ConsumeIntegralInRange(0, 7) == 0 ? world.propertyOf(owner)
                                                                               : world.pick(collections);
    holder = owner->getPropertyValue(property, fuzzing::Tag::FULL_ACCESS);
    if (holder.m_kind < 2 || holder.m_managed == 0 || holder.m_payload == nullptr ||
        !sequencediagram::lang::syntax::boxes::isClassType(holder.m_type))
        return nullptr;
    return static_cast<velm::ReferenceCollection const*>(holder.m_payload)->getGenericInterface();
}

// An index near the view's size, or now and then one far beyond it.
std::uint64_t index(FuzzedDataProvider& input, std::uint64_t size) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return input.ConsumeIntegral<std::uint64_t>();
    case 1:
        return std::uint64_t{1} << 32;
    case 2:
        return std::numeric_limits<std::uint64_t>::max();
    default:
        return input.ConsumeIntegralInRange<std::uint64_t>(0, size + 1);
    }
}

void viewStep(fuzzing::World& world) {
    FuzzedDataProvider& input = world.input();
    velm::Value holder;
    velm::GenericCollectionInterface* const view = viewOf(world, holder);
    if (view == nullptr)
        return;
    auto* const sequence = dynamic_cast<velm::GenericSequenceInterface*>(view);
    int const last = sequence != nullptr ? 10 : 4;
    switch (input.ConsumeIntegralInRange(0, last)) {
    case 0:
        view->genericAdd(world.element());
        return;
    case 1:
        view->genericRemove(world.element());
        return;
    case 2:
        view->genericClear();
        return;
    case 3:
        (void)view->genericContains(world.element());
        return;
    case 4:
        view->genericEnsureAt(world.element(), index(input, view->size()));
        return;
    case 5:
        (void)sequence->genericAt(index(input, view->size()));
        return;
    case 6:
        sequence->genericInsert(world.element(), index(input, view->size()));
        return;
    case 7:
        sequence->genericReplace(world.element(), index(input, view->size()));
        return;
    case 8:
        sequence->genericRemoveAt(index(input, view->size()));
        return;
    case 9:
        (void)sequence->genericIndexOf(world.element());
        return;
    default:
        (void)view->size();
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    fuzzing::World world(input);
    fuzzing::steps(
        48, [&] { return input.remaining_bytes(); },
        [&] {
            if (input.ConsumeIntegralInRange(0, 4) == 0)
                world.change();
            else
                viewStep(world);
        });
    return 0;
}
