#include "velm/BloomFilter.hpp"

#include "velm/Hash.hpp"

#include <algorithm>
#include <limits>

namespace velm {

namespace {

// About ten counters per expected element keep false positives near one percent with four hashes.
constexpr std::size_t countersPerElement = 10;
constexpr std::size_t minimumCounters = 64;

using services::hashers::mixBits;

std::uint64_t load(boost::uuids::uuid const& uuid, std::size_t offset) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value = (value << 8) | uuid.data[offset + i];
    return value;
}

} // namespace

SaturatedBloomFilter::SaturatedBloomFilter(std::size_t expectedElements) {
    std::size_t const cap = std::numeric_limits<std::size_t>::max() / countersPerElement;
    std::size_t const wanted = std::min(expectedElements, cap) * countersPerElement;
    m_counters.assign(std::max(wanted, minimumCounters), 0);
}

// Double hashing: slot k is (h1 + k * h2) modulo the size, with both hashes drawn from all the
// UUID's bytes and h2 odd. Adding and removing walk the same slots, so a slot met twice by one UUID
// is counted twice and released twice.
std::size_t SaturatedBloomFilter::slot(boost::uuids::uuid const& uuid, unsigned k) const noexcept {
    std::uint64_t const high = load(uuid, 0);
    std::uint64_t const low = load(uuid, 8);
    std::uint64_t const h1 = mixBits(high ^ mixBits(low));
    std::uint64_t const h2 = mixBits(low + 0x9e3779b97f4a7c15ULL + mixBits(high)) | 1U;
    std::uint64_t const combined = h1 + static_cast<std::uint64_t>(k) * h2;
    return static_cast<std::size_t>(combined % m_counters.size());
}

void SaturatedBloomFilter::add(boost::uuids::uuid const& uuid) {
    for (unsigned k = 0; k < hashes; ++k) {
        auto& counter = m_counters[slot(uuid, k)];
        if (counter != saturated)
            ++counter;
    }
}

// A saturated counter has lost count of its UUIDs and so stays set for good. Only a UUID that was
// added may be removed; a zero counter is left at zero rather than wrapped.
void SaturatedBloomFilter::remove(boost::uuids::uuid const& uuid) {
    for (unsigned k = 0; k < hashes; ++k) {
        auto& counter = m_counters[slot(uuid, k)];
        if (counter != saturated && counter != 0)
            --counter;
    }
}

bool SaturatedBloomFilter::contains(boost::uuids::uuid const& uuid) const {
    for (unsigned k = 0; k < hashes; ++k) {
        if (m_counters[slot(uuid, k)] == 0)
            return false;
    }
    return true;
}

} // namespace velm
