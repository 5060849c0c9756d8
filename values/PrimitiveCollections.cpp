/*
 * Explicitly instantiates the primitive collection templates, so the code of their members is
 * emitted here for the listed element types; there is no run-time logic besides.
 */
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"

// The collections the library offers: strings in sequences, each enumeration in sequences and sets.
namespace velm {

// An explicit instantiation covers a class's own members but not those inherited from a base
// class, so each template is named separately, with its exact storage type.
template class PrimitiveCollection<std::u16string, std::vector<std::u16string>>;
template class PrimitiveSequence<std::u16string>;

// Must be defined before the include below, whose SDL_ENUM entries expand it once per enumeration;
// `position` is unused here. The factory is a function template, so it needs its own instantiation
// for each Name.
#define SDL_ENUM(Name, position)                                                                             \
    template class PrimitiveCollection<sequencediagram::lang::syntax::Name,                                  \
                                       std::vector<sequencediagram::lang::syntax::Name>>;                    \
    template class PrimitiveCollection<sequencediagram::lang::syntax::Name,                                  \
                                       std::set<sequencediagram::lang::syntax::Name>>;                       \
    template class PrimitiveSetBase<sequencediagram::lang::syntax::Name,                                     \
                                    std::set<sequencediagram::lang::syntax::Name>>;                          \
    template class PrimitiveSequence<sequencediagram::lang::syntax::Name>;                                   \
    template class PrimitiveSet<sequencediagram::lang::syntax::Name>;                                        \
    template SDL_API AbstractOwnedCollection*                                                                \
    createPrimitiveCollection<sequencediagram::lang::syntax::Name>(ModelElement const&,                      \
                                                                   meta::Property const&);
#include "metamodel/PackageTypes.def"

} // namespace velm
