// The sequences of every model class of the package, compiled once here.
#include "collections/sequence/ElementSequence.hpp"

#include "sequencediagram/lang/syntax/All.hpp"

#define SDL_CLASS(Name, position, isAbstract, Superclass)                                                     \
    template class velm::ElementSequence<sequencediagram::lang::syntax::Name>;
#include "metamodel/PackageTypes.def"
