#include "values/BaseMsgID.hpp"

namespace resource_core {

BaseMsgID::BaseMsgID(std::string_view catalog, std::string_view key, std::uint32_t argumentCount)
    : m_arguments(argumentCount, Argument(std::in_place_index<0>, 0L))
    , m_catalog(catalog)
    , m_key(key) {}

} // namespace resource_core
