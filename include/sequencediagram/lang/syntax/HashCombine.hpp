#pragma once

// One step of the library's 64-bit hash combination: the 64-bit step of Boost's hash_combine
// (MurmurHash2 mixing of a value into a seed), written out so that stored and compared hashes do not
// follow whatever release of a library is installed.
//   k = value * M; k ^= k >> 47; k *= M; seed ^= k; seed *= M; seed += 0xe6546b64   (M = 0xc6a4a7935bd1e995)

#include <cstdint>

namespace sequencediagram::lang::syntax {

constexpr std::uint64_t combineHash(std::uint64_t seed, std::uint64_t value) noexcept {
    constexpr std::uint64_t multiplier = 0xc6a4a7935bd1e995ULL;
    std::uint64_t k = value * multiplier;
    k ^= k >> 47;
    k *= multiplier;
    seed ^= k;
    seed *= multiplier;
    seed += 0xe6546b64ULL;
    return seed;
}

} // namespace sequencediagram::lang::syntax
