// Runs the evolution engine with the package's operations on a description read from the input:
// "<JSON text>\0<model steps>". The steps fill the source model with elements and property values
// first; the text then goes to the engine as a host would hand it over, with the first model as
// source and the second as target.

#include "fuzz/Guard.hpp"
#include "fuzz/World.hpp"

#include "sequencediagram/lang/syntax/evolution/Operations.hpp"

#include <tqnsv/Diagnostics.hpp>
#include <velm/evolution/Evolution.hpp>

#include <algorithm>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace ops = sequencediagram::lang::syntax::evolution;
    auto& registry = velm::evolution::NativeImplementationRegistry::getInstance();
    registry.registerImplementation(std::make_unique<ops::AddBackendElementOperation>());
    registry.registerImplementation(
        std::make_unique<ops::WarnWhenSeqAndStrictHaveMultipleOperandsOperation>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    auto const* const begin = reinterpret_cast<char const*>(data);
    auto const* const end = begin + size;
    auto const* const split = std::find(begin, end, '\0');
    std::string_view const description(begin, static_cast<std::size_t>(split - begin));
    auto const* const setup = split == end ? end : split + 1;

    FuzzedDataProvider input(reinterpret_cast<std::uint8_t const*>(setup),
                             static_cast<std::size_t>(end - setup));
    fuzzing::World world(input);
    fuzzing::steps(
        24, [&] { return input.remaining_bytes(); },
        [&] {
            velm::ModelElement const element = world.create();
            velm::meta::Property const property = world.propertyOf(element);
            element->setPropertyValue(property, world.value(property->getType()),
                                      fuzzing::Tag::PUBLIC_ACCESS);
        });

    auto const& package = *fuzzing::sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
    velm::evolution::Engine const engine(package.RootPackage(), package.RootPackage());
    tqnsv::WarningCollector warnings;
    // The engine documents the JSON library's parse and type errors for text that is not JSON and
    // arguments that are not strings.
    fuzzing::guarded<nlohmann::json::exception>(
        [&] { engine.runText(description, world.model(0), world.model(1)); });
    return 0;
}
