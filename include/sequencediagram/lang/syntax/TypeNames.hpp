#pragma once

// How the library's messages name a type: by its qualified name, empty for an unset type.

#include "sequencediagram/lang/syntax/Export.hpp"

#include <velm/Fwd.hpp>

#include <string>

namespace sequencediagram::lang::syntax::boxes {

// The qualified name of `type`; empty for an unset type.
SDL_API std::u16string qualifiedNameOf(velm::meta::Type const& type);

// Raises "CannotCastIncompatibleTypes" with the qualified name of `type`.
[[noreturn]] SDL_API void refuseCast(velm::meta::Type const& type);

} // namespace sequencediagram::lang::syntax::boxes
