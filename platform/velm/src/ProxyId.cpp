#include "velm/ProxyId.hpp"

#include "velm/Hash.hpp"

#include <boost/container_hash/hash.hpp>

#include <cstdint>
#include <cstring>

namespace velm {

std::size_t hash_value(ProxyId const& id) noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, id.first);
    boost::hash_combine(seed, id.second);
    boost::hash_combine(seed, id.third.has_value());
    if (id.third)
        boost::hash_combine(seed, *id.third);
    return seed;
}

namespace services::hashers {

// The UUID's two halves, each multiplied by its own odd constant (independent steps, not one per
// byte), folded and finished by splitmix64's finaliser, so that every bit of the result depends on
// every byte: hash tables that take the low bits as the bucket then spread UUIDs that differ only in a
// few bytes (sequential or version-tagged ones) as evenly as random ones.
std::size_t VELMHasher<boost::uuids::uuid, void>::operator()(boost::uuids::uuid const& uuid) const noexcept {
    std::uint64_t high;
    std::uint64_t low;
    std::memcpy(&high, uuid.data, sizeof high);
    std::memcpy(&low, uuid.data + sizeof high, sizeof low);
    return static_cast<std::size_t>(mixBits((high * 0x9e3779b97f4a7c15ULL) ^ (low * 0xc2b2ae3d27d4eb4fULL)));
}

} // namespace services::hashers

} // namespace velm
