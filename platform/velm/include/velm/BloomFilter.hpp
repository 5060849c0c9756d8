#pragma once

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velm {

// A counting Bloom filter of element UUIDs. Counters saturate and a saturated counter is never
// decremented, so the filter never denies a UUID that was added and not removed: `contains` false
// means absent; true means present or a false positive.
class SaturatedBloomFilter {
public:
    explicit SaturatedBloomFilter(std::size_t expectedElements = 1024);

    void add(boost::uuids::uuid const& uuid);
    void remove(boost::uuids::uuid const& uuid);
    bool contains(boost::uuids::uuid const& uuid) const;

private:
    static constexpr unsigned hashes = 4;
    static constexpr std::uint8_t saturated = 0xFF;

    std::size_t slot(boost::uuids::uuid const& uuid, unsigned k) const noexcept;

    std::vector<std::uint8_t> m_counters;
};

} // namespace velm
