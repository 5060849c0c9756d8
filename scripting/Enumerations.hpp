#pragma once

// What the scripting code knows of each enumeration E: its names and its metamodel enumeration,
// from the package's type list.

#include "sequencediagram/lang/syntax/Enumerations.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"

#include <velm/meta/Meta.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sequencediagram::lang::syntax::kbi {

template <class E>
struct EnumScripting;

#define SDL_ENUM(Name, tablePosition)                                                                        \
    template <>                                                                                              \
    struct EnumScripting<Name> {                                                                             \
        static constexpr char const shortName[] = #Name;                                                     \
        static constexpr char const dottedName[] = "sequencediagram.lang.syntax." #Name;                     \
        static constexpr std::size_t position = tablePosition;                                               \
        static velm::meta::Enum const& metaEnum() {                                                          \
            return MetaPackageSequencediagram_lang_syntax::getInstance()->Name();                            \
        }                                                                                                    \
    };
#include "metamodel/PackageTypes.def"

// The literals of E in the order of their values.
template <class E>
std::vector<velm::meta::EnumLiteral> literalsInOrder() {
    std::vector<velm::meta::EnumLiteral> literals;
    for (auto const& [name, literal] : EnumScripting<E>::metaEnum()->getLiterals())
        literals.push_back(literal);
    std::sort(literals.begin(), literals.end(),
              [](auto const& a, auto const& b) { return a->getValue() < b->getValue(); });
    return literals;
}

// Whether a literal of E carries `value`.
template <class E>
bool hasLiteral(std::int32_t value) {
    return static_cast<bool>(EnumScripting<E>::metaEnum()->getLiteralByValue(value));
}

} // namespace sequencediagram::lang::syntax::kbi
