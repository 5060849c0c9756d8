#pragma once

#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <string>

namespace velm {

// Names an element within its model: two UTF-16 strings (the element's UUID text and the dotted
// name of its class).
struct ElementId {
    std::u16string first;
    std::u16string second;

    friend bool operator==(ElementId const&, ElementId const&) = default;
};

// The key of an unresolved reference: the element's id, and the identity of the model it lives in
// when that is another model than the referring element's.
class ProxyId : public ElementId {
public:
    ProxyId() = default;
    ProxyId(std::u16string firstId, std::u16string secondId,
            boost::optional<std::u16string> model = boost::none)
        : ElementId{std::move(firstId), std::move(secondId)}
        , third(std::move(model)) {}

    boost::optional<std::u16string> third;

    friend bool operator==(ProxyId const&, ProxyId const&) = default;
};

// A hash of a proxy id that combines its parts; collections that need a fixed formula bring their own.
std::size_t hash_value(ProxyId const& id) noexcept;

namespace services::hashers {

template <class T, class Enable = void>
struct VELMHasher;

// The framework's hash of an element UUID.
template <>
struct VELMHasher<boost::uuids::uuid, void> {
    std::size_t operator()(boost::uuids::uuid const& uuid) const noexcept;
};

} // namespace services::hashers

} // namespace velm
