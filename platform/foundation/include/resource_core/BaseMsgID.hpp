#pragma once

#include <foundation/core/except/IException.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace resource_core {

// A message identifier: the catalog and key of a message and its arguments in placeholder order.
// Each argument is a 64-bit integer, an 8-bit string or a UTF-16 string, and keeps its alternative
// through every copy. Each component's message classes derive from it and only fill it in.
class BaseMsgID {
public:
    using Argument = foundation::core::except::MsgArgument;

    // Starts with `argumentCount` arguments that each hold the integer 0; the message classes
    // replace them by position.
    BaseMsgID(std::string_view catalog, std::string_view key, std::uint32_t argumentCount)
        : m_arguments(argumentCount, Argument(std::in_place_index<0>, 0L))
        , m_catalog(catalog)
        , m_key(key) {}

    std::vector<Argument> const& arguments() const noexcept { return m_arguments; }
    std::string const& catalog() const noexcept { return m_catalog; }
    std::string const& key() const noexcept { return m_key; }

protected:
    void setArgument(std::size_t position, Argument value) { m_arguments.at(position) = std::move(value); }

private:
    std::vector<Argument> m_arguments;
    std::string m_catalog;
    std::string m_key;
};

} // namespace resource_core
