// The unordered element sets of every model class of the package, compiled once here.

#include "collections/set/UnorderedElementSet.hpp"

#include "sequencediagram/lang/syntax/All.hpp"

namespace velm {

#define SDL_CLASS(Name, position, isAbstract, Superclass)                                                    \
    template class UnorderedElementSet<sequencediagram::lang::syntax::Name>;
#include "metamodel/PackageTypes.def"

} // namespace velm
