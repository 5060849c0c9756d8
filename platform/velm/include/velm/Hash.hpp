#pragma once

#include <cstdint>

namespace velm::services::hashers {

// splitmix64's finaliser: every bit of the result depends on every bit of `value`, so that tables
// which take the low bits as the slot spread keys that differ in a few bits (sequential UUIDs, the
// addresses of objects a fixed size apart) as evenly as random ones.
constexpr std::uint64_t mixBits(std::uint64_t value) noexcept {
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    value ^= value >> 31;
    return value;
}

} // namespace velm::services::hashers
