// The fragment list: taking a fragment out of the list it is linked into.

#include "sequencediagram/lang/syntax/Fragment.hpp"

#include "model/anatomy/Anatomy.hpp"

namespace sequencediagram::lang::syntax {

void Fragment::Impl::remove() {
    anatomy::notYetAvailable("Fragment::Impl::remove");
}

} // namespace sequencediagram::lang::syntax
