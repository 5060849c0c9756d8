// The fragment list: taking a fragment out of the list it is linked into, and linking a fragment in
// after or before this one (the reflective writes of `next` and `previous`).

#include "sequencediagram/lang/syntax/Fragment.hpp"

#include "model/anatomy/Anatomy.hpp"

namespace sequencediagram::lang::syntax {

void Fragment::Impl::remove() {
    anatomy::notYetAvailable("Fragment::Impl::remove");
}

void Fragment::Impl::setNext(Fragment const&) {
    anatomy::notYetAvailable("Fragment::Impl::setNext");
}

void Fragment::Impl::setPrevious(Fragment const&) {
    anatomy::notYetAvailable("Fragment::Impl::setPrevious");
}

} // namespace sequencediagram::lang::syntax
