#include "velm/Value.hpp"

#include "velm/Errors.hpp"

#include <utility>

namespace velm {

// --- ValueMeta ------------------------------------------------------------------------------------

void ValueMeta::refuseNoProperty() {
    reportException(messages::InvalidValue());
}

// --- Value ----------------------------------------------------------------------------------------

Value::Value(Value const& other)
    : ValueMeta(other)
    , m_deleter(other.m_deleter)
    , m_cloner(other.m_cloner)
    , m_comparator(other.m_comparator)
    , m_extractor(other.m_extractor)
    , m_hasher(other.m_hasher)
    , m_keepAlive(other.m_keepAlive)
    , m_held(other.m_held) {
    if (!other.m_payload)
        return;
    // A handle held in place was copied with the held element.
    if (other.holdsPayloadInPlace()) {
        m_payload = &m_held;
        return;
    }
    if (other.m_cloner) {
        m_payload = other.m_cloner(other.m_payload);
        return;
    }
    // A payload that the value owns but cannot clone would be freed twice by the two copies.
    if (other.m_deleter)
        reportException(messages::InvalidValue());
    // A reference to a live collection: both values refer to the same collection, neither owns it.
    m_payload = other.m_payload;
}

Value::Value(Value&& other) noexcept
    : ValueMeta(std::move(static_cast<ValueMeta&>(other)))
    , m_payload(std::exchange(other.m_payload, nullptr))
    , m_deleter(std::exchange(other.m_deleter, nullptr))
    , m_cloner(std::exchange(other.m_cloner, nullptr))
    , m_comparator(std::exchange(other.m_comparator, nullptr))
    , m_extractor(std::exchange(other.m_extractor, nullptr))
    , m_hasher(std::exchange(other.m_hasher, nullptr))
    , m_keepAlive(std::move(other.m_keepAlive))
    , m_held(std::move(other.m_held)) {
    // A handle held in place moved with the held element.
    if (m_payload == static_cast<void*>(&other.m_held))
        m_payload = &m_held;
}

Value& Value::operator=(Value other) noexcept {
    swap(other);
    return *this;
}

void Value::swap(Value& other) noexcept {
    using std::swap;
    if (this == &other)
        return;
    swap(m_type, other.m_type);
    swap(m_secondType, other.m_secondType);
    swap(m_property, other.m_property);
    swap(m_kind, other.m_kind);
    swap(m_flag, other.m_flag);
    swap(m_managed, other.m_managed);
    swap(m_deleter, other.m_deleter);
    swap(m_cloner, other.m_cloner);
    swap(m_comparator, other.m_comparator);
    swap(m_extractor, other.m_extractor);
    swap(m_hasher, other.m_hasher);
    swap(m_keepAlive, other.m_keepAlive);
    // A handle held in place changes values with the held element; any other payload is a pointer.
    bool const mineInPlace = holdsPayloadInPlace();
    bool const theirsInPlace = other.holdsPayloadInPlace();
    swap(m_held, other.m_held);
    swap(m_payload, other.m_payload);
    if (mineInPlace)
        other.m_payload = &other.m_held;
    if (theirsInPlace)
        m_payload = &m_held;
}

bool Value::equals(Value const& other) const {
    if (m_kind != other.m_kind || !(m_type == other.m_type))
        return false;
    if (!m_payload || !other.m_payload)
        return !m_payload && !other.m_payload;
    if (m_payload == other.m_payload)
        return true;
    Comparator const compare = m_comparator ? m_comparator : other.m_comparator;
    return compare ? compare(m_payload, other.m_payload) : false;
}

unsigned long Value::hash() const {
    return m_payload && m_hasher ? m_hasher(m_payload) : 0;
}

} // namespace velm
