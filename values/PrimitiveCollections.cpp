#include "values/PrimitiveCollections.hpp"

// The collections the library offers: strings in sequences, each enumeration in sequences and sets.
namespace velm {

template class PrimitiveSequence<std::u16string>;

#define SDL_ENUM(Name, position)                                                                             \
    template class PrimitiveSequence<sequencediagram::lang::syntax::Name>;                                   \
    template class PrimitiveSet<sequencediagram::lang::syntax::Name>;                                        \
    template AbstractOwnedCollection* createPrimitiveCollection<sequencediagram::lang::syntax::Name>(        \
        ModelElement const&, meta::Property const&);
#include "metamodel/PackageTypes.def"

} // namespace velm
