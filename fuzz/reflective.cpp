// Drives the model classes' reflective faces with steps read from the input: setPropertyValue with
// values of any type and kind under every access tag, reads, invoke of any operation with any
// arguments, between creations, destructions, proxies and nested transactions.

#include "fuzz/Guard.hpp"
#include "fuzz/World.hpp"

namespace {

void reflectiveStep(fuzzing::World& world) {
    FuzzedDataProvider& input = world.input();
    int const choice = input.ConsumeIntegralInRange(0, 3);
    if (choice == 0) {
        world.change();
        return;
    }
    velm::ModelElement const element = world.element();
    if (!element)
        return;
    if (choice == 1) {
        velm::meta::Property const property = world.propertyOf(element);
        velm::Value const value = world.value(property->getType());
        element->setPropertyValue(property, value, world.tag());
    } else if (choice == 2) {
        velm::meta::Property const property = world.propertyOf(element);
        fuzzing::Tag const& tag = world.tag();
        if (element->hasPropertyValue(property, tag))
            (void)element->getPropertyValue(property, tag);
    } else {
        velm::meta::Operation const operation = world.operationOf(element);
        auto const& declared = operation->getArguments();
        std::vector<velm::Value> arguments;
        std::size_t const count = input.ConsumeIntegralInRange<std::size_t>(0, 2);
        for (std::size_t i = 0; i < count; ++i)
            arguments.push_back(world.value(i < declared.size() ? declared[i]->getType()
                                                                : world.pick(fuzzing::Catalog::get().types)));
        (void)element->invoke(operation, arguments);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    fuzzing::World world(input);
    fuzzing::steps(
        48, [&] { return input.remaining_bytes(); }, [&] { reflectiveStep(world); });
    return 0;
}
